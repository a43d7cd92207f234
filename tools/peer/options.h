// The command line of tokenprompt-peer: subcommand, its arguments and the common options.
#pragma once

#include <string>
#include <vector>

namespace tokenprompt::peer {

enum class Command
{
    Verify,
    Set,
    Change,
    Notice,
    Confirm,
    Prompt,
    Wait,
    Choose,
    Keygen,
};

struct PeerOptions
{
    Command command = Command::Verify;
    int mode = 0; // the mode code passed to the program
    int requestId = 1;
    std::string program;             // empty: next to the peer, else from PATH
    std::string keyFile;             // empty: the build-time key file (keygen: the file to write)
    std::string keyGroup;            // keygen: the group that shares the key; empty: none
    double closeAfterSeconds = -1;   // below 0: close on a line (or EOF) on standard input
    std::string fieldsFile;          // confirm: copied to the transaction file
    std::vector<std::string> fields; // confirm: one line each in the transaction file
    bool hasPromptText = false;      // prompt: whether TEXT was given
    std::string promptText;
    bool help = false;
};

// Parses argv; returns false with a one-line reason in *error on bad arguments.
bool parsePeerOptions(int argc, char** argv, PeerOptions* options, std::string* error);

// The usage text printed by --help and after a bad command line.
const char* peerUsage();

// Whether the command answers on the reply channel, and whether it is ended through the close channel.
bool usesReplyChannel(Command command);
bool usesCloseChannel(Command command);

} // namespace tokenprompt::peer
