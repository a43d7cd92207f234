/* Tell the user that the PIN was wrong and two tries are left. */
#include <tokenprompt/client.h>
int main(void) {
    tp_client *client = tp_client_new(); /* NULL when out of memory */
    tp_result result = client ? tp_notice(client, TP_NOTICE_PIN_WRONG(2), 30000) : TP_SYSTEM_ERROR;
    tp_client_free(client);
    return result != TP_ANSWERED;
}
