/* Verify the token PIN: the user has a minute to type it. */
#include <stdio.h>
#include <tokenprompt/client.h>
int main(void) {
    char pin[TP_PIN_BUFFER_SIZE];
    tp_client *client = tp_client_new();
    tp_result result = tp_verify_pin(client, pin, sizeof pin, 60000);
    printf("%s: %s\n", tp_result_string(result), pin); /* a middleware gives pin to the token */
    tp_client_free(client);
    return result != TP_ANSWERED;
}
