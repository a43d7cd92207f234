/* tokenprompt-pkcs11-test: a PKCS#11 module for the end-to-end tests that puts the PIN dialog in front of
 * a software token, as a middleware's module does in front of a card reader with a PIN pad.
 *
 * It loads the backend module (TOKENPROMPT_PKCS11_BACKEND, else SoftHSM's) and hands every call to it,
 * with two differences: every token reports a protected authentication path, and C_Login without a PIN
 * asks the user for it through the client library, then logs in to the backend with the PIN typed.
 * The dialog runs TOKENPROMPT_BIN with TOKENPROMPT_KEY_FILE when they are set (the test build's
 * program and key), and waits TOKENPROMPT_PKCS11_TIMEOUT_MS (default: a minute) for the answer.
 * Each dialog's result goes to standard error as one line ("PIN dialog: result N (...), errno E", N a
 * tp_result), for the tests to tell the ends apart. */
#include <dlfcn.h>
#include <errno.h>
#include <limits.h>
#include <p11-kit/pkcs11.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <tokenprompt/client.h>

#define DEFAULT_BACKEND "/usr/lib/softhsm/libsofthsm2.so"
#define DEFAULT_TIMEOUT_MS 60000

#define EXPORTED __attribute__((visibility("default")))

static CK_FUNCTION_LIST_PTR backend; /* the backend's own list, set once */
static CK_FUNCTION_LIST functions;   /* the backend's list with this module's entries */
static pthread_once_t load_once = PTHREAD_ONCE_INIT;
static CK_RV load_result = CKR_GENERAL_ERROR;

static CK_RV prompt_get_token_info(CK_SLOT_ID slot, CK_TOKEN_INFO_PTR info)
{
    CK_RV rv = backend->C_GetTokenInfo(slot, info);
    if (rv == CKR_OK)
        info->flags |= CKF_PROTECTED_AUTHENTICATION_PATH;
    return rv;
}

static int timeout_ms(void)
{
    const char* text = getenv("TOKENPROMPT_PKCS11_TIMEOUT_MS");
    if (!text || !*text)
        return DEFAULT_TIMEOUT_MS;
    char* end = NULL;
    errno = 0;
    long value = strtol(text, &end, 10);
    if (errno || *end || value > INT_MAX || value < INT_MIN)
        return DEFAULT_TIMEOUT_MS;
    return (int)value;
}

/* A handle for one dialog, with the program and key file the environment names; NULL on failure. */
static tp_client* new_client(void)
{
    tp_client* client = tp_client_new();
    if (!client)
        return NULL;
    const char* program = getenv("TOKENPROMPT_BIN");
    const char* key_file = getenv("TOKENPROMPT_KEY_FILE");
    if ((program && *program && tp_client_set_program(client, program) != 0) ||
        (key_file && *key_file && tp_client_set_key_file(client, key_file) != 0)) {
        tp_client_free(client);
        return NULL;
    }
    return client;
}

/* What the host is told when the dialog gave no PIN. */
static CK_RV no_pin_result(tp_result result)
{
    switch (result) {
    case TP_CANCELLED:
    case TP_ABORTED:
    case TP_TIMED_OUT:
        return CKR_FUNCTION_CANCELED;
    default:
        return CKR_FUNCTION_FAILED;
    }
}

/* CKR_OK when the user is to be asked, else what C_Login answers with somebody logged in already. */
static CK_RV already_logged_in(CK_SESSION_HANDLE session, CK_USER_TYPE user)
{
    if (user != CKU_USER && user != CKU_SO)
        return CKR_OK; /* a context-specific login is asked for each operation */
    CK_SESSION_INFO info;
    CK_RV rv = backend->C_GetSessionInfo(session, &info);
    if (rv != CKR_OK)
        return rv;
    switch (info.state) {
    case CKS_RO_USER_FUNCTIONS:
    case CKS_RW_USER_FUNCTIONS:
        return user == CKU_USER ? CKR_USER_ALREADY_LOGGED_IN : CKR_USER_ANOTHER_ALREADY_LOGGED_IN;
    case CKS_RW_SO_FUNCTIONS:
        return user == CKU_SO ? CKR_USER_ALREADY_LOGGED_IN : CKR_USER_ANOTHER_ALREADY_LOGGED_IN;
    default:
        return CKR_OK;
    }
}

static CK_RV prompt_login(CK_SESSION_HANDLE session, CK_USER_TYPE user, CK_UTF8CHAR_PTR pin, CK_ULONG pin_len)
{
    if (pin)
        return backend->C_Login(session, user, pin, pin_len);
    /* Hosts log in again for each object they open (GnuTLS does, with a protected authentication path),
     * as a card reader's module is asked to: the token answers for itself, the user is not asked again. */
    CK_RV logged_in = already_logged_in(session, user);
    if (logged_in != CKR_OK)
        return logged_in;

    tp_client* client = new_client();
    if (!client) {
        fprintf(stderr, "tokenprompt-pkcs11-test: no client handle\n");
        return CKR_HOST_MEMORY;
    }
    char typed[TP_PIN_BUFFER_SIZE];
    tp_result result = tp_verify_pin(client, typed, sizeof typed, timeout_ms());
    fprintf(stderr, "tokenprompt-pkcs11-test: PIN dialog: result %d (%s), errno %d%s%s\n", (int)result,
            tp_result_string(result), tp_client_errno(client), *tp_client_error(client) ? ": " : "",
            tp_client_error(client));
    tp_client_free(client);

    CK_RV rv = no_pin_result(result);
    if (result == TP_ANSWERED)
        rv = backend->C_Login(session, user, (CK_UTF8CHAR_PTR)typed, strlen(typed));
    explicit_bzero(typed, sizeof typed);
    return rv;
}

static void load_backend(void)
{
    const char* path = getenv("TOKENPROMPT_PKCS11_BACKEND");
    if (!path || !*path)
        path = DEFAULT_BACKEND;
    /* Never unloaded: a host may call into the list until it ends. */
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        fprintf(stderr, "tokenprompt-pkcs11-test: %s\n", dlerror());
        return;
    }
    /* POSIX guarantees that dlsym's object pointer holds a function's address; ISO C has no cast for it. */
    void* symbol = dlsym(library, "C_GetFunctionList");
    CK_C_GetFunctionList get_list = NULL;
    memcpy(&get_list, &symbol, sizeof get_list);
    if (!get_list || get_list(&backend) != CKR_OK || !backend) {
        fprintf(stderr, "tokenprompt-pkcs11-test: %s has no function list\n", path);
        return;
    }
    functions = *backend;
    functions.C_GetFunctionList = C_GetFunctionList;
    functions.C_GetTokenInfo = prompt_get_token_info;
    functions.C_Login = prompt_login;
    load_result = CKR_OK;
}

EXPORTED CK_RV C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR list)
{
    if (!list)
        return CKR_ARGUMENTS_BAD;
    pthread_once(&load_once, load_backend);
    if (load_result != CKR_OK)
        return load_result;
    *list = &functions;
    return CKR_OK;
}
