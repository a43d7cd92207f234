/* Change the token PIN: the old one and the new one, typed twice, within two minutes. */
#include <tokenprompt/client.h>
int main(void) {
    char old_pin[TP_PIN_BUFFER_SIZE], new_pin[TP_PIN_BUFFER_SIZE];
    tp_client *client = tp_client_new(); /* NULL when out of memory */
    tp_result result = client ? tp_change_pin(client, old_pin, sizeof old_pin, new_pin, sizeof new_pin, 120000)
                              : TP_SYSTEM_ERROR;
    /* on TP_ANSWERED a middleware gives both to the token here; both hold zeros on any other result */
    tp_wipe(old_pin, sizeof old_pin);
    tp_wipe(new_pin, sizeof new_pin);
    tp_client_free(client);
    return result != TP_ANSWERED;
}
