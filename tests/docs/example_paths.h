/* Forced into the examples of docs/examples when the tests build them (-include): a new handle starts
 * the program and reads the key file of this build, which the tests name in TOKENPROMPT_BIN and
 * TOKENPROMPT_KEY_FILE, instead of the installed ones. The examples' own text stays as the guide shows it. */
#ifndef TOKENPROMPT_EXAMPLE_PATHS_H
#define TOKENPROMPT_EXAMPLE_PATHS_H

#include <stdlib.h>
#include <tokenprompt/client.h>

static inline tp_client* tp_example_client_new(void)
{
    tp_client* client = (tp_client_new)();
    const char* program = getenv("TOKENPROMPT_BIN");
    const char* key_file = getenv("TOKENPROMPT_KEY_FILE");
    if (client && program && tp_client_set_program(client, program) != 0)
        abort();
    if (client && key_file && tp_client_set_key_file(client, key_file) != 0)
        abort();
    return client;
}
#define tp_client_new() tp_example_client_new()

#endif
