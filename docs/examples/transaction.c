/* Show the transaction while the user confirms it on the token, then close the view (here after 3 s). */
#include <tokenprompt/client.h>
#include <unistd.h>
int main(void) {
    const tp_row rows[] = {{"Payee", "Li Na", 0}, {"Amount", "100.00", TP_ROW_EMPHASISED}};
    tp_client *client = tp_client_new(); /* NULL when out of memory */
    tp_result result = client ? tp_view_transaction(client, rows, 2, 10000) : TP_SYSTEM_ERROR;
    sleep(3); /* a middleware waits for the token here; the view is on screen once TP_ANSWERED */
    if (result == TP_ANSWERED)
        result = tp_view_close(client, 2000); /* TP_ANSWERED: it ended on "close" */
    tp_client_free(client);
    return result != TP_ANSWERED;
}
