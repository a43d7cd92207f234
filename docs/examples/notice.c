/* Tell the user that the PIN was wrong and two tries are left (notice 2). */
#include <tokenprompt/client.h>
int main(void) {
    tp_client *client = tp_client_new();
    tp_result result = tp_notice(client, 2, 30000);
    tp_client_free(client);
    return result != TP_ANSWERED;
}
