/* Change the token PIN: the old one and the new one, typed twice, within two minutes. */
#include <stdio.h>
#include <tokenprompt/client.h>
int main(void) {
    char old_pin[TP_PIN_BUFFER_SIZE], new_pin[TP_PIN_BUFFER_SIZE];
    tp_client *client = tp_client_new();
    tp_result result = tp_change_pin(client, old_pin, sizeof old_pin, new_pin, sizeof new_pin, 120000);
    printf("%s: %s %s\n", tp_result_string(result), old_pin, new_pin); /* empty unless answered */
    tp_client_free(client);
    return result != TP_ANSWERED;
}
