// A stand-in for tokenprompt in the peer's tests: answers as the environment variable FAKE_ACTION says.
//   pin:<text>     enciphers text with the key file FAKE_KEY and sends it on the reply channel
//   raw:<text>     sends text as it is on the reply channel
//   listen         makes the close channel and exits 0 on "close" (3 on anything else)
//   choose:<path>  writes path to the file chooser's result file
//   exit:<n>       sends nothing and exits with n;  abort: ends by SIGABRT
#include "channel/pinkey.h"
#include "channel/replychannel.h"
#include "platform/paths.h"
#include "platform/safefile.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace tokenprompt;

namespace {

int listenForClose()
{
    ::unlink(paths::kChannel);
    // As the real view makes it: only its own account may read what is written there.
    ::mkfifo(paths::kChannel, 0600);
    const int fd = ::open(paths::kChannel, O_RDONLY | O_NONBLOCK);
    char buffer[20] = {};
    ssize_t n = 0;
    for (int tries = 0; tries < 600 && n <= 0; ++tries) {
        n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            ::usleep(50000);
    }
    ::close(fd);
    ::unlink(paths::kChannel);
    return n == 5 && std::memcmp(buffer, "close", 5) == 0 ? 0 : 3;
}

} // namespace

int main(int argc, char** argv)
{
    std::printf("fake args:");
    for (int i = 1; i < argc; ++i)
        std::printf(" %s", argv[i]);
    std::printf("\n");
    std::fflush(stdout);
    if (argc != 4)
        return 255;

    const char* env = std::getenv("FAKE_ACTION");
    const std::string action = env ? env : "";
    const int requestId = std::atoi(argv[1]);
    if (action.rfind("pin:", 0) == 0) {
        std::string problem;
        if (!PinKey::load(std::getenv("FAKE_KEY"), &problem))
            return 1;
        unsigned char plaintext[64] = {};
        std::strncpy(reinterpret_cast<char*>(plaintext), action.c_str() + 4, 63);
        ReplyChannel(requestId).sendEnciphered(plaintext);
    } else if (action.rfind("raw:", 0) == 0) {
        ReplyChannel(requestId).send(action.c_str() + 4, action.size() - 4);
    } else if (action == "listen") {
        return listenForClose();
    } else if (action.rfind("choose:", 0) == 0) {
        replaceFileAtomically(paths::kChooseFileResult, action.c_str() + 7, action.size() - 7);
    } else if (action.rfind("exit:", 0) == 0) {
        return std::atoi(action.c_str() + 5);
    } else if (action == "abort") {
        std::abort();
    }
    return 0;
}
