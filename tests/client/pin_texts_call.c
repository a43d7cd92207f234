/* One PIN dialog of the real program through the client library, with a caller's prompt, error line
 * and language: what the end-to-end tests start in place of a middleware.
 *
 *   pin_texts_call PROGRAM KEY_FILE MODE PROMPT ERROR CODE_PAGE
 *
 * MODE 9 (verify) or 14 (change); an empty PROMPT or ERROR sets none. Prints the library's description
 * of the result, a colon and the PIN(s) on one line; exits 0 on TP_ANSWERED, 1 on another result, 2
 * when a setter refuses (naming it on standard error). */
#include <tokenprompt/client.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char** argv)
{
    if (argc != 7) {
        fputs("usage: pin_texts_call PROGRAM KEY_FILE MODE PROMPT ERROR CODE_PAGE\n", stderr);
        return 2;
    }
    tp_client* client = tp_client_new();
    if (!client || tp_client_set_program(client, argv[1]) != 0 ||
        tp_client_set_key_file(client, argv[2]) != 0) {
        fputs("pin_texts_call: handle\n", stderr);
        return 2;
    }
    if (tp_client_set_pin_prompt(client, argv[4]) != 0 || tp_client_set_pin_error(client, argv[5]) != 0 ||
        tp_client_set_pin_language(client, atoi(argv[6])) != 0) {
        fputs("pin_texts_call: a text or the language is refused\n", stderr);
        return 2;
    }
    char first[TP_PIN_BUFFER_SIZE];
    char second[TP_PIN_BUFFER_SIZE];
    const int mode = atoi(argv[3]);
    tp_result result;
    if (mode == 14)
        result = tp_change_pin(client, first, sizeof first, second, sizeof second, 120000);
    else
        result = tp_verify_pin(client, first, sizeof first, 120000);
    if (mode == 14)
        printf("%s: %s %s\n", tp_result_string(result), first, second);
    else
        printf("%s: %s\n", tp_result_string(result), first);
    if (result != TP_ANSWERED && tp_client_error(client)[0])
        fprintf(stderr, "%s\n", tp_client_error(client));
    tp_client_free(client);
    return result == TP_ANSWERED ? 0 : 1;
}
