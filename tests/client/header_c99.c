/* The library's header compiles as C99 with every warning, and the library links and runs from C. */
#include <tokenprompt/client.h>

#include <errno.h>
#include <stdio.h>
#include <string.h>

#if !TP_CLIENT_CHECK_VERSION(0, 1, 0) || TP_CLIENT_CHECK_VERSION(TP_CLIENT_VERSION_MAJOR + 1, 0, 0)
#error "TP_CLIENT_CHECK_VERSION does not order versions"
#endif

int main(void)
{
    tp_row row = {"Payee", "Li Na", TP_ROW_EMPHASISED};
    tp_call* call;
    tp_client* client = tp_client_new();
    char pin[TP_PIN_BUFFER_SIZE];
    int failures = 0;
    if (!client)
        return 1;
    if (tp_client_set_program(client, "/nonexistent/tokenprompt") != 0)
        failures++;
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
    /* The loaded library is the one this header describes. */
    if (tp_client_version() != TP_CLIENT_VERSION)
        failures++;
    /* A call from C's own loop: done at once, its descriptor readable. */
    call = tp_call_start_notice(client, TP_NOTICE_PIN_WRONG(3), 1000);
    if (!call || tp_call_fd(call) < 3 || tp_call_process(call, 0) != TP_SYSTEM_ERROR)
        failures++;
    tp_call_free(call);
    memset(pin, 'x', sizeof pin);
    tp_wipe(pin, sizeof pin);
    if (pin[0] != 0 || pin[sizeof pin - 1] != 0)
        failures++;
    printf("error line: %s\n", tp_client_error(client));
    tp_client_free(client);
    return failures;
}
