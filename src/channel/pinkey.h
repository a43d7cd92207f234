// The key shared with the middleware: read from the key file once per process and wiped at exit.
#pragma once

#include <cstddef>
#include <string>

namespace tokenprompt {

// Three-key Triple DES: K1, K2, K3 of 8 bytes each.
inline constexpr std::size_t kDes3KeySize = 24;

// Reads and checks a key file as PinKey::load does, into key (wiped when it fails): for a process
// that holds keys of its own, such as the middleware's library. Thread-safe.
bool readKeyFile(const char* path, unsigned char key[kDes3KeySize], std::string* problem);

class PinKey
{
public:
    // Reads the key file: 48 hex digits (either case, white space around them allowed), accepted only
    // from a regular file owned by this user or root that only its owner may read and write, or from
    // a file of root's with mode 0640 (shared with one group), and without extended ACL entries. On failure
    // returns false and sets *problem to one line naming the file and what is wrong, never the key.
    static bool load(const char* path, std::string* problem);
    static bool isLoaded();
    static const unsigned char* bytes();
    static void wipe();
};

} // namespace tokenprompt
