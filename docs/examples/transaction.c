/* Show the transaction while the user confirms it on the token, then close the view (here after 3 s). */
#include <tokenprompt/client.h>
#include <unistd.h>
int main(void) {
    const tp_row rows[] = {{"Payee", "Li Na", 0}, {"Amount", "100.00", 1}};
    tp_client *client = tp_client_new();
    tp_result result = tp_view_transaction(client, rows, 2, 10000); /* returns once it is on screen */
    sleep(3); /* a middleware waits for the token here */
    if (result == TP_ANSWERED)
        result = tp_view_close(client, 2000); /* TP_ANSWERED: it ended on "close" */
    tp_client_free(client);
    return result != TP_ANSWERED;
}
