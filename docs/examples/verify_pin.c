/* Verify the token PIN: the user has a minute to type it. */
#include <tokenprompt/client.h>
int main(void) {
    char pin[TP_PIN_BUFFER_SIZE];
    tp_client *client = tp_client_new(); /* NULL when out of memory */
    tp_result result = client ? tp_verify_pin(client, pin, sizeof pin, 60000) : TP_SYSTEM_ERROR;
    /* on TP_ANSWERED a middleware gives pin to the token here; it never prints or logs it */
    tp_wipe(pin, sizeof pin);
    tp_client_free(client);
    return result != TP_ANSWERED;
}
