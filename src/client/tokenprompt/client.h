/* libtokenprompt-client: the middleware's side of tokenprompt as a C library.
 *
 * Each call starts tokenprompt as a child with a private channel (pipes passed as descriptors, see
 * tokenprompt(1), "Private channel"), waits for its answer within the caller's timeout, and reaps it.
 * Nothing is made or read at a fixed path in /tmp. A call either blocks until it is done or is driven
 * from the caller's own main loop through one descriptor (tp_call_start_*, tp_call_fd,
 * tp_call_process): the same calls, with the same guarantees.
 *
 * Guarantees, for every call:
 * - no call blocks longer than its timeout plus a bounded end of the child: end of file on its
 *   control channel, then SIGTERM after TP_KILL_GRACE_MS, then SIGKILL after TP_KILL_GRACE_MS more;
 * - the library's own child is a relay that never runs another program: it starts tokenprompt as its
 *   child, waits for it and reports its end through a socket. The relay has no exit signal, so the
 *   caller gets no SIGCHLD for it, and it is reaped through a pidfd, never with waitpid(-1): results do
 *   not depend on the caller's SIGCHLD policy (default, ignored, SA_NOCLDWAIT, a handler that reaps
 *   with waitpid(-1), which never finds it), and the library never reaps one of the caller's children.
 *   The caller's signal handlers and mask are left alone; SIGPIPE is never raised in the caller;
 * - every descriptor the library opens is close-on-exec and none is 0, 1 or 2; the child starts
 *   with default signal dispositions, an empty signal mask, and only the descriptors it needs; its
 *   standard error is drained, and its last line kept (escaped) for tp_client_error();
 * - PIN bytes and the ciphertext are wiped from every buffer of the library on every path;
 * - a handle is used by one thread at a time and serves one call at a time; several threads may each
 *   use a handle of their own. tp_client_cancel() alone may be called from another thread or a
 *   signal handler;
 * - an open status view ends when its handle is freed or the caller's process ends (and every child
 *   it forked without exec, which holds copies of the view's descriptors);
 * - a handle and its calls belong to the process that made them: in a child forked from it every
 *   call fails with TP_SYSTEM_ERROR and errno ECHILD, tp_client_cancel() does nothing, and
 *   tp_client_free() and tp_call_free() release nothing, so the child can neither take the parent's
 *   answer nor end its view; a child makes a handle of its own;
 * - a handle holds one descriptor; a call six more while it runs (and up to six for tp_call_fd), an
 *   open view at most seven and one thread;
 * - the library never ends its caller: no exception leaves it (out of memory is a NULL handle, or
 *   TP_SYSTEM_ERROR with ENOMEM), and it never raises a signal in the caller. Its only thread, one per
 *   open status view, drains that view's standard error until tp_view_close(); it starts with every
 *   signal blocked, so none of the caller's handlers runs on it.
 */
#ifndef TOKENPROMPT_CLIENT_H
#define TOKENPROMPT_CLIENT_H

#include <stddef.h>
#include <sys/types.h>

/* The version of this header; tp_client_version() gives the loaded library's. */
#define TP_CLIENT_VERSION_MAJOR 0
#define TP_CLIENT_VERSION_MINOR 1
#define TP_CLIENT_VERSION_PATCH 0
/* One number that orders versions: TP_CLIENT_VERSION_NUMBER(0, 1, 0) is 0x000100. */
#define TP_CLIENT_VERSION_NUMBER(major, minor, patch) (((major) << 16) | ((minor) << 8) | (patch))
#define TP_CLIENT_VERSION                                                                                    \
    TP_CLIENT_VERSION_NUMBER(TP_CLIENT_VERSION_MAJOR, TP_CLIENT_VERSION_MINOR, TP_CLIENT_VERSION_PATCH)
/* Non-zero when this header is of that version or a later one:
 * #if TP_CLIENT_CHECK_VERSION(0, 1, 0) ... #endif */
#define TP_CLIENT_CHECK_VERSION(major, minor, patch)                                                         \
    (TP_CLIENT_VERSION >= TP_CLIENT_VERSION_NUMBER(major, minor, patch))

#ifdef __cplusplus
extern "C" {
#endif

/* How a call ended. Later versions may add results: a caller treats any value it does not know as a
 * failure. */
typedef enum tp_result
{
    TP_ANSWERED = 0,     /* the user answered: PIN typed, notice dismissed, file chosen, view open/closed */
    TP_CANCELLED = 1,    /* the user cancelled (Cancel, Escape, the chooser's Cancel) */
    TP_TIMED_OUT = 2,    /* the timeout passed; the window was ended */
    TP_ABORTED = 3,      /* tp_client_cancel() ended the window */
    TP_DIED = 4,         /* the program ended without an answer: tp_client_exit_status/_signal say how */
    TP_CANNOT_SHOW = 5,  /* the program could not show its window: tp_client_error() has its line */
    TP_BUSY = 6,         /* this handle has a status view open (only tp_view_close() may be called) or a
                          * call that is not done */
    TP_INVALID = 7,      /* a bad argument: a row that cannot be shown as given, a buffer too small;
                          * tp_client_error() says which and why */
    TP_SYSTEM_ERROR = 8, /* the library failed: tp_client_errno() says why, tp_client_error() says what.
                          * ENOENT, EACCES, ...: the program could not be run (the line starts
                          * "program "); ENOENT, EACCES, EINVAL: the key file is missing, unreadable,
                          * malformed or unsafe (the line starts "key file "); EMFILE: too few
                          * descriptors (a call needs a limit of at least 35); EPROTO: the answer is
                          * not one of the dialog's (another key?); ENOMEM: out of memory */
    TP_PENDING = 9       /* tp_call_process() only: the call is not done yet */
} tp_result;

/* A buffer for one PIN: at most 20 bytes (Latin-1) and a terminating zero. */
#define TP_PIN_BUFFER_SIZE 21
/* Time between the end of the control channel and SIGTERM, and between SIGTERM and SIGKILL, when a
 * child must be ended. */
#define TP_KILL_GRACE_MS 500

/* The notice codes of tp_notice(), as tokenprompt(1) lists them; any other code that is not the mode
 * of another window shows an empty notice. */
enum
{
    TP_NOTICE_PIN_LOCKED = 0,
    /* 1 to 5: the PIN was wrong, that many tries are left: TP_NOTICE_PIN_WRONG(tries_left) */
    TP_NOTICE_CONNECTION_FAILED = 6, /* try another cable or computer */
    TP_NOTICE_PIN_LENGTH_WRONG = 7,
    TP_NOTICE_PIN_CHARACTERS_INVALID = 8,
    TP_NOTICE_PLUG_IN_AGAIN = 12,
    TP_NOTICE_PIN_UPDATED = 8001,
    TP_NOTICE_PIN_UPDATE_FAILED = 8002
};
#define TP_NOTICE_PIN_WRONG(tries_left) (tries_left)

typedef struct tp_client tp_client;

/* The version of the loaded library, as TP_CLIENT_VERSION gives it for the header. */
unsigned int tp_client_version(void);

/* A new handle: the installed program, the installed key file, the caller's environment.
 * NULL with errno when out of memory (ENOMEM) or descriptors (EMFILE: it holds one, an eventfd). */
tp_client* tp_client_new(void);
/* Ends any open view (as tp_view_close with a short timeout) and the call in progress (as a cancel
 * does: that call is TP_ABORTED, and still to be freed with tp_call_free), reaps, wipes, frees. NULL
 * is allowed. */
void tp_client_free(tp_client* client);

/* Settings; each returns 0, or -1 with errno set (EINVAL, ENOMEM). */
int tp_client_set_program(tp_client* client, const char* path);  /* default: the installed tokenprompt */
int tp_client_set_key_file(tp_client* client, const char* path); /* default: the installed key file */
/* The child's environment, NULL-terminated "NAME=value" strings copied now; NULL: the caller's own. */
int tp_client_set_environment(tp_client* client, const char* const* envp);
/* For a middleware running as root: start the program in a user's graphical session, as that user,
 * with that session's DISPLAY or WAYLAND_DISPLAY, XAUTHORITY, XDG_RUNTIME_DIR and
 * DBUS_SESSION_BUS_ADDRESS (found through logind; a bus address only when it lists unix:path= and
 * unix:abstract= addresses alone). session_id NULL: the active graphical session of seat0; a remote
 * session is refused. -1 with errno ENOENT when there is none, EPERM when not root. Every later call
 * checks the session again: still open and (session_id NULL) still seat0's active one, else that call
 * returns TP_SYSTEM_ERROR with ENOENT and starts nothing. The program is cut off from the caller: a
 * session and process group of its own (no controlling terminal), a fresh session keyring, no
 * capability (ambient set cleared, securebits reset; a call that cannot ensure it returns
 * TP_SYSTEM_ERROR with EPERM); its whole process group is ended with it. */
int tp_client_use_session(tp_client* client, const char* session_id);
/* For a middleware running as root without logind: start the program as the account uid, with its
 * primary group and its supplementary groups (from the passwd and group databases, looked up now),
 * cut off from the caller as tp_client_use_session says (a session, keyring and process group of its
 * own, no capability). Its environment is the one tp_client_set_environment gives (DISPLAY or
 * WAYLAND_DISPLAY, XAUTHORITY, XDG_RUNTIME_DIR, ...), never the caller's own: without one it gets an
 * empty environment. Naming the caller's own account (root naming 0) runs the program as the caller,
 * as without this call. -1 with errno EPERM when the caller is not root and names another account,
 * ENOENT when uid has no passwd entry, EINVAL after tp_client_use_session (one or the other); on an
 * error the handle is unchanged. */
int tp_client_set_user(tp_client* client, uid_t uid);

/* The PIN dialogs' texts (tp_verify_pin, tp_set_pin, tp_change_pin), passed to the program over the
 * private channel. prompt and error: UTF-8 on one line (no control character, line or paragraph
 * separator, no bidirectional embedding, override or isolate U+202A-U+202E, U+2066-U+2069), at most
 * 256 bytes; NULL or "" for none. The dialog shows them as plain text (never markup), with every
 * invisible character as a visible mark, below its own heading (never in the window title); the error
 * line stands out and screen readers read it, then the prompt, as the dialog opens. The prompt stays for
 * every later PIN dialog of the handle; the error line is shown by the next PIN dialog only (every PIN dialog
 * forgets it, whatever its result; a call refused before the program starts, such as TP_INVALID or TP_BUSY,
 * leaves it to the next one). code_page: the catalogue language of the PIN dialogs (1033 English, 2052
 * Chinese, ...); 0 for the program's own. A language without an installed catalogue makes the call
 * TP_CANNOT_SHOW. Each returns 0, or -1 with errno EINVAL (a text that breaks the rules, a code page beyond
 * 99999) or ENOMEM; on an error the handle is unchanged. */
int tp_client_set_pin_prompt(tp_client* client, const char* prompt);
int tp_client_set_pin_error(tp_client* client, const char* error);
int tp_client_set_pin_language(tp_client* client, int code_page);

/* From another thread or a signal handler: ends the window of the call in progress (its result is
 * TP_ABORTED). Async-signal-safe. A cancel is never lost: made while no call runs (just before a call
 * starts, say), it ends the next call of the handle, which then returns TP_ABORTED without starting
 * the program. Every call takes all cancels made before it returns, whatever its result, so a cancel
 * ends one call at most; a call that returns TP_INVALID or TP_BUSY takes none. */
void tp_client_cancel(tp_client* client);

/* About the last call's end (also after TP_TIMED_OUT and TP_ABORTED: how the ended child ended).
 * Every call starts by forgetting the last one's. */
int tp_client_exit_status(const tp_client* client); /* the program's exit status, or -1 */
int tp_client_signal(const tp_client* client);      /* the signal that ended it, or 0 */
/* One line of well-formed UTF-8: the program's last line on standard error (control characters,
 * line separators, bidirectional controls and other invisible characters, bytes that are not UTF-8 and
 * the backslash escaped as \xhh and \\; cut between whole escapes at 512 bytes), or what TP_INVALID
 * or TP_SYSTEM_ERROR was about; or "" */
const char* tp_client_error(const tp_client* client);
int tp_client_errno(const tp_client* client); /* errno of TP_SYSTEM_ERROR, or 0 */

/* PIN dialogs. On TP_ANSWERED the PIN stands in the caller's buffer(s), zero-terminated; on every
 * other result the buffers hold zeros. Each buffer needs at least TP_PIN_BUFFER_SIZE bytes.
 * timeout_ms < 0: no timeout. The key file is read before the dialog shows. A change answer is split
 * at its last '+' (a new PIN never holds one; an old PIN may). */
tp_result tp_verify_pin(tp_client* client, char* pin, size_t pin_size, int timeout_ms);
tp_result tp_set_pin(tp_client* client, char* new_pin, size_t new_size, int timeout_ms);
tp_result tp_change_pin(tp_client* client, char* old_pin, size_t old_size, char* new_pin, size_t new_size,
                        int timeout_ms);
/* Zeros size bytes at buffer in a way the compiler cannot leave out, for the caller's PIN buffers once
 * the token has the PIN. NULL is allowed. */
void tp_wipe(void* buffer, size_t size);

/* A notice box by its code (TP_NOTICE_*, the notice modes of tokenprompt(1)); TP_ANSWERED when
 * dismissed. TP_INVALID for the mode of a PIN dialog, a status view or the file chooser. */
tp_result tp_notice(tp_client* client, int mode, int timeout_ms);

/* The file chooser: on TP_ANSWERED the chosen path (UTF-8, zero-terminated) in path; TP_INVALID when
 * it does not fit in path_size bytes. */
tp_result tp_choose_file(tp_client* client, char* path, size_t path_size, int timeout_ms);

/* One row of the transaction view. label and value are well-formed UTF-8 without control characters
 * (C0, DEL, C1, U+2028, U+2029, the bidirectional controls U+202A-U+202E and U+2066-U+2069) and
 * without the word "black", nor a combining mark on anything but a letter (on a digit, a sign or a
 * blank it would change how a number reads), nor two blanks in a row, nor the mathematical styled letters
 * and digits U+1D400-U+1D7FF (they look bold in a plain row); the label holds no ':'. Each of label
 * and value holds at most 1024 UTF-16 units (a character beyond U+FFFF counts two), as the view cuts a longer
 * field; a row takes one line of at most 2046 bytes (label, ':', value, 5 more when emphasised, a line feed);
 * at most 1000 rows. A row that cannot be shown exactly as given makes the call TP_INVALID, and nothing is
 * started. */
typedef struct tp_row
{
    const char* label;
    const char* value;
    unsigned int flags; /* TP_ROW_EMPHASISED or 0; every other bit is reserved for later versions and
                         * must be 0 (TP_INVALID otherwise). The struct never grows: a row that needs
                         * more than bits will come with a type and a function of its own. */
} tp_row;
/* Shown in bold, read as important. */
#define TP_ROW_EMPHASISED 1u

/* Status views. Each opens the window and returns TP_ANSWERED once it is on screen and listening
 * (timeout_ms bounds that wait); the window stays until tp_view_close() or tp_client_free(). */
tp_result tp_view_transaction(tp_client* client, const tp_row* rows, size_t row_count, int timeout_ms);
/* prompt: UTF-8, at most 4096 bytes, no control character but the line feed; NULL: the built-in text. */
tp_result tp_view_press_ok(tp_client* client, const char* prompt, int timeout_ms);
tp_result tp_view_key_generation(tp_client* client, int timeout_ms);
/* Ends this handle's open view and reaps it: TP_ANSWERED when it ended on "close", TP_DIED when it
 * had ended before, TP_TIMED_OUT when it did not end on "close" within timeout_ms (it is then ended
 * all the same), TP_INVALID when no view is open. */
tp_result tp_view_close(tp_client* client, int timeout_ms);

/* Calls driven from the caller's own loop (the pattern of poll(2)-based main loops): one start for
 * each call above, with the same arguments, which returns once the program has started (a few
 * milliseconds) without waiting for its window; the call goes on while the caller waits for its
 * descriptor and processes it. A blocking call is exactly its start, then tp_call_process(call, -1),
 * then tp_call_free. The buffers given to a start belong to the call until it is done (they hold
 * zeros until then) or freed. A handle serves one call at a time: a start (or a blocking call) while
 * another call of the handle is not done is refused with TP_BUSY; two windows at once take two
 * handles. tp_client_cancel() on the handle ends its call (TP_ABORTED); the deadline, the bounded end,
 * the results and what tp_client_exit_status() and the others say after a call are those of the
 * blocking calls. Each start returns the call, also one that is done at once (TP_INVALID, TP_BUSY, a
 * TP_SYSTEM_ERROR of the start, a cancel made before it), whose descriptor is then readable at once;
 * NULL with errno when client is NULL (EINVAL) or out of memory or descriptors (ENOMEM, EMFILE). */
typedef struct tp_call tp_call;

tp_call* tp_call_start_verify_pin(tp_client* client, char* pin, size_t pin_size, int timeout_ms);
tp_call* tp_call_start_set_pin(tp_client* client, char* new_pin, size_t new_size, int timeout_ms);
tp_call* tp_call_start_change_pin(tp_client* client, char* old_pin, size_t old_size, char* new_pin,
                                  size_t new_size, int timeout_ms);
tp_call* tp_call_start_notice(tp_client* client, int mode, int timeout_ms);
tp_call* tp_call_start_choose_file(tp_client* client, char* path, size_t path_size, int timeout_ms);
tp_call* tp_call_start_view_transaction(tp_client* client, const tp_row* rows, size_t row_count,
                                        int timeout_ms);
tp_call* tp_call_start_view_press_ok(tp_client* client, const char* prompt, int timeout_ms);
tp_call* tp_call_start_view_key_generation(tp_client* client, int timeout_ms);
tp_call* tp_call_start_view_close(tp_client* client, int timeout_ms);
/* One descriptor (an epoll set; poll it for POLLIN, never read it) that is readable whenever the call
 * has something to do, its deadline and the bounded end's stages included, and stays readable once
 * the call is done. The same descriptor for the call's whole life; closed by tp_call_free. */
int tp_call_fd(const tp_call* call);
/* Does what the call has to do, waiting up to wait_ms for it (0: not at all; < 0: until the call is
 * done). TP_PENDING while the call is not done, then its result, again at every later call. */
tp_result tp_call_process(tp_call* call, int wait_ms);
/* Frees a call. One that is not done is ended first, as a cancel ends it (TP_ABORTED), which may
 * take up to twice TP_KILL_GRACE_MS: a caller that must not wait cancels and processes it until it is
 * done instead. NULL is allowed. */
void tp_call_free(tp_call* call);

/* A short English description of a result, for logs. */
const char* tp_result_string(tp_result result);

#ifdef __cplusplus
}
#endif

#endif
