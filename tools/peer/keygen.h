// Making a fresh key file for the PIN cipher, shared by tokenprompt and the middleware.
#pragma once

#include <string>

namespace tokenprompt::peer {

// Writes 24 fresh random bytes from the kernel's generator as 48 lower-case hex digits and a line feed
// to a new file at path, mode 0600 and no extended ACL entries. With a group name, the key is shared with
// that group instead: owner root, mode 0640 (only root can make it). Never replaces or follows anything
// already at path (a file, a link, a FIFO). Returns false with a one-line reason in *problem when no key was
// written; a file that was created but could not be completed is removed again.
bool writeFreshKeyFile(const char* path, std::string* problem, const char* group = nullptr);

} // namespace tokenprompt::peer
