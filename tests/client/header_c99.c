/* The library's header compiles as C99 with every warning, and the library links and runs from C. */
#include <tokenprompt/client.h>

#include <errno.h>
#include <stdio.h>
#include <string.h>

/* The count of checks that did not hold becomes the exit status, so 0 means that all held. A
   handle that cannot be made ends the run at once with 1. */
int main(void)
{
    tp_row row = {"Payee", "Li Na", 0};
    tp_client* client = tp_client_new();
    char pin[TP_PIN_BUFFER_SIZE];
    int failures = 0;
    if (!client)
        return 1;
    if (tp_client_set_program(client, "/nonexistent/tokenprompt") != 0)
        failures++;
    /* A length of 4 is refused although the array behind it is large enough: the call goes by the
       size it is told. */
    if (tp_verify_pin(client, pin, 4, 1000) != TP_INVALID)
        failures++;
    if (tp_notice(client, 3, 1000) != TP_SYSTEM_ERROR || tp_client_errno(client) != ENOENT)
        failures++;
    if (tp_view_transaction(client, &row, 1, 1000) != TP_SYSTEM_ERROR)
        failures++;
    if (strcmp(tp_result_string(TP_TIMED_OUT), "timed out") != 0)
        failures++;
    if (tp_client_use_session(client, NULL) != -1)
        failures++;
    printf("error line: %s\n", tp_client_error(client));
    tp_client_free(client);
    return failures;
}
