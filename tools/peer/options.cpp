// The command line of tokenprompt-peer: subcommand, its arguments and the common options.
#include "options.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace tokenprompt::peer {
namespace {

// Turns argv into a PeerOptions in two stages. The loop in parsePeerOptions first sorts arguments
// into options, stored at once, and positionals. The first positional is then looked up in
// kCommands, and takeArguments checks the rest. Rules that tie an option to a command wait until
// after the loop, because options may stand before or after the command. Failures go through
// reject, and the options may then be partly filled, so a caller must not use them after false.
struct CommandInfo
{
    const char* name;
    Command command;
    // For notice the 0 is replaced by the code from the command line; keygen starts no program and
    // does not use it.
    int mode;
};

// A new command needs a row here and an enumerator, and a look at takeArguments, the two channel
// predicates at the end and the usage text.
constexpr CommandInfo kCommands[] = {
    {"verify", Command::Verify, 9}, {"set", Command::Set, 10},         {"change", Command::Change, 14},
    {"notice", Command::Notice, 0}, {"confirm", Command::Confirm, 13}, {"prompt", Command::Prompt, 11},
    {"wait", Command::Wait, 2057},  {"choose", Command::Choose, 2058}, {"keygen", Command::Keygen, 0},
};

// Writes *value only on success, so a default survives a refused text.
bool parseInt(const std::string& text, int* value)
{
    // strtol would read an empty text as 0 with end on the terminator, which the test below would
    // accept.
    if (text.empty())
        return false;
    // strtol sets errno on overflow but does not clear it on success, so an older error would look
    // like a failure here.
    errno = 0;
    char* end = nullptr;
    const long parsed = std::strtol(text.c_str(), &end, 10);
    // The whole text must be used and fit an int: "12x" stops at x and is refused, and so is
    // 2147483648, one above INT_MAX.
    if (errno != 0 || *end != '\0' || parsed < INT_MIN || parsed > INT_MAX)
        return false;
    *value = static_cast<int>(parsed);
    return true;
}

bool parseSeconds(const std::string& text, double* value)
{
    // The sign is refused up front, which also catches "-0". A negative result must not get
    // through, as values below 0 mean closing on standard input.
    if (text.empty() || text[0] == '-')
        return false;
    char* end = nullptr;
    const double parsed = std::strtod(text.c_str(), &end);
    // strtod also reads "inf" and "nan", and turns 1e999 into infinity; isfinite refuses them all.
    // The accepted range is 0 to 86400, both included.
    if (*end != '\0' || !std::isfinite(parsed) || parsed < 0 || parsed > 86400)
        return false;
    *value = parsed;
    return true;
}

// Returns false so that a caller can set the reason and leave in one statement.
bool reject(std::string* error, const std::string& reason)
{
    *error = reason;
    return false;
}

// Checks the positional arguments that follow the subcommand's name.
bool takeArguments(const std::vector<std::string>& args, PeerOptions* options, std::string* error)
{
    switch (options->command) {
    case Command::Notice:
        // parseInt stores straight into the mode, over the 0 from the table.
        if (args.size() != 1 || !parseInt(args[0], &options->mode))
            return reject(error, "notice needs exactly one mode code (a 32-bit integer)");
        return true;
    case Command::Confirm:
        // Both would supply the same transaction file. With neither, prepareFiles writes none.
        if (!options->fieldsFile.empty() && !args.empty())
            return reject(error, "confirm takes either --file or fields, not both");
        options->fields = args;
        return true;
    case Command::Prompt:
        if (args.size() > 1)
            return reject(error, "prompt takes at most one TEXT (quote it)");
        // The count decides, not the text: prompt "" writes an empty prompt file, while prompt
        // alone writes nothing.
        options->hasPromptText = args.size() == 1;
        if (options->hasPromptText)
            options->promptText = args[0];
        return true;
    case Command::Keygen:
        if (args.size() > 1)
            return reject(error, "keygen takes at most one FILE");
        // FILE and --key share the field keyFile, so giving both would silently drop one.
        if (!args.empty() && !options->keyFile.empty())
            return reject(error, "keygen takes either FILE or --key, not both");
        if (!args.empty())
            options->keyFile = args[0];
        return true;
    // Verify, set, change, wait and choose take no arguments of their own.
    default:
        if (!args.empty())
            return reject(error, "unexpected argument '" + args[0] + "'");
        return true;
    }
}

bool isKnownOption(const std::string& name)
{
    // Must match the chain in parsePeerOptions, whose last branch takes whatever name is left as
    // --file.
    for (const char* known : {"--id", "--program", "--key", "--close-after", "--file", "--group"}) {
        if (name == known)
            return true;
    }
    return false;
}

} // namespace

bool parsePeerOptions(int argc, char** argv, PeerOptions* options, std::string* error)
{
    std::vector<std::string> positional;
    bool closeAfterGiven = false;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Only two leading dashes make an option, so a negative mode code such as in "notice -5"
        // stays positional.
        if (optionsEnded || arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
            positional.push_back(arg);
            continue;
        }
        // Only the first "--" is dropped; after it everything is positional, so "confirm -- --id"
        // has the field --id.
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        // Returns at once without needing a command; later arguments are not looked at, but a
        // mistake before --help is still reported. The caller must test help before the command.
        if (arg == "--help") {
            options->help = true;
            return true;
        }
        std::string value;
        // Splits at the first equals sign, so --key=a=b names the file a=b.
        const std::string::size_type equals = arg.find('=');
        if (equals != std::string::npos) {
            value = arg.substr(equals + 1);
            arg.resize(equals);
        }
        if (!isKnownOption(arg))
            return reject(error, "unknown option " + arg);
        if (equals == std::string::npos) {
            if (i + 1 >= argc)
                return reject(error, "option " + arg + " needs a value");
            // Takes the next argument whatever it looks like: "--key --id" sets the key file to
            // --id. The increment keeps the loop from reading it again.
            value = argv[++i];
        }
        if (arg == "--id") {
            if (!parseInt(value, &options->requestId))
                return reject(error, "--id needs a 32-bit integer, not '" + value + "'");
        } else if (arg == "--program") {
            options->program = value;
        } else if (arg == "--key") {
            options->keyFile = value;
        } else if (arg == "--group") {
            options->keyGroup = value;
        } else if (arg == "--close-after") {
            if (!parseSeconds(value, &options->closeAfterSeconds))
                return reject(error, "--close-after needs a number of seconds, not '" + value + "'");
            closeAfterGiven = true;
        } else {
            options->fieldsFile = value;
        }
        // Elsewhere an empty string means "not given", so an empty value would be ignored without
        // a word. --close-after is left out because parseSeconds has already refused an empty
        // text.
        if (value.empty() && arg != "--close-after")
            return reject(error, "option " + arg + " needs a non-empty value");
    }

    if (positional.empty())
        return reject(error, "no command given");
    const CommandInfo* info = nullptr;
    for (const CommandInfo& candidate : kCommands) {
        if (positional[0] == candidate.name)
            info = &candidate;
    }
    if (!info)
        return reject(error, "unknown command '" + positional[0] + "'");
    options->command = info->command;
    options->mode = info->mode;

    // A flag records the option, whereas --file and --group below can be tested by their text,
    // which is never empty when given. --id, --program and --key pass with any command.
    if (closeAfterGiven && !usesCloseChannel(options->command))
        return reject(error, "--close-after applies to confirm, prompt and wait only");
    if (!options->fieldsFile.empty() && options->command != Command::Confirm)
        return reject(error, "--file applies to confirm only");
    if (!options->keyGroup.empty() && options->command != Command::Keygen)
        return reject(error, "--group applies to keygen only");
    // Drops the command's name, so that args[0] in takeArguments is the first real argument.
    positional.erase(positional.begin());
    return takeArguments(positional, options, error);
}

// Decides by command, not by mode code: "notice 9" runs mode 9 without a key or a reply FIFO. For
// the commands listed, main loads the key and creates the FIFO.
bool usesReplyChannel(Command command)
{
    return command == Command::Verify || command == Command::Set || command == Command::Change;
}

// For these commands main makes a CloseSender before the start. It goes by command too, so "notice
// 13" is left to end without a "close".
bool usesCloseChannel(Command command)
{
    return command == Command::Confirm || command == Command::Prompt || command == Command::Wait;
}

const char* peerUsage()
{
    // A raw string: backslashes print as they stand, and a closing parenthesis directly followed
    // by a double quote would end the text. Modes, defaults and exit statuses are repeated here by
    // hand and must change together with the code.
    return R"(Usage: tokenprompt-peer [OPTIONS] COMMAND [ARGUMENTS]

Plays the middleware's side of one tokenprompt interaction: prepares the channel or
file, starts "tokenprompt <id> <mode> x", reports what came back on standard output,
and exits with the program's exit status.

Commands:
  verify            mode 9: verify PIN; reports the deciphered PIN
  set               mode 10: set PIN; reports the deciphered PIN
  change            mode 14: change PIN; reports the old and the new PIN
  notice MODE       runs any mode code (a notice box) and reports its status
  confirm [FIELD..] mode 13: writes /tmp/keyInfo (one FIELD per line, or --file),
                    then closes the view through the close channel
  prompt [TEXT]     mode 11: writes TEXT to /tmp/keyInfo.txt if given, then closes
  wait              mode 2057: key-generation wait view, then closes
  choose            mode 2058: file chooser; after status 0 reports the chosen path
  keygen [FILE]     writes a fresh random key to FILE (default: the --key file, else
                    the key file tokenprompt was built with), mode 0600; never over
                    an existing file or through a link; starts no program

Options:
  --id N            request id (default 1); the reply channel is /tmp/Q5200MERAN_N
  --program PATH    the program to start (default: tokenprompt next to this tool,
                    else tokenprompt from PATH)
  --key FILE        key file holding the 48 hex digits of the Triple DES key
                    (default: the key file tokenprompt was built with)
  --close-after S   confirm/prompt/wait: write "close" S seconds (a decimal number)
                    after the close channel is ready; by default "close" is written
                    once a line, or end of file, arrives on standard input
  --file F          confirm: copy F byte for byte to /tmp/keyInfo
  --group NAME      keygen (as root): share the key with group NAME: owner root,
                    mode 0640, for a middleware and desktop users in that group
  --help            print this text
  Option values may also be given as --option=VALUE; "--" ends the options.

Output (standard output, one item per line, "status:" always last):
  answer: none                  nothing was written on the reply channel
  answer: close                 exactly the 5 bytes "close"
  answer: malformed (N bytes)   a length that is not a multiple of 8 (or over 256)
  pin: BYTES                    verify/set: the PIN, trailing zero padding stripped
  old: BYTES                    change: the text before the last '+' ...
  new: BYTES                    ... and after it (no '+' at all: "pin: BYTES")
  key: FILE                     keygen: the key file was written (no status line)
  path: BYTES                   choose: content of /tmp/.qz_chooseFile after status 0
                                (no readable file there: "answer: none")
  signal: N                     the program was ended by signal N
  status: N                     the program's exit status (128+N after signal N)
  BYTES are escaped: printable ASCII as it is, except a backslash as \\; every
  other byte as \x and two lower-case hex digits.
The program's own standard output is sent to standard error; its standard input is
/dev/null. Diagnostics of the tool go to standard error.

Exit status: the program's exit status; 2 for a bad command line; 125 when the
exchange cannot be prepared (key file, reply FIFO, transaction or prompt file);
126 when the program cannot be run, 127 when it is not found. keygen: 0 when the
key file was written, 1 when not.
)";
}

} // namespace tokenprompt::peer
