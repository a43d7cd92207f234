// Opening files in world-writable /tmp without being led astray by links or other users' files.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace tokenprompt {

// Opens a FIFO for a non-blocking write without following a link. Returns the descriptor, or -1
// when nothing reads it, the path is missing or a link, or it is not a FIFO of a trusted owner
// (isTrustedOwner: this user, root or the middleware's account).
int openOwnedFifoForWriting(const char* path);

// Opens an existing regular file of a trusted owner, without following a link, for reading ("rb")
// or for reading and writing ("r+b"); for reading and writing it must also have exactly one hard
// link. Returns nullptr for anything else; the file is untouched.
std::FILE* openOwnedRegularFile(const char* path, bool readWrite);

// Opens an installed file for reading ("rb"): a regular file of a trusted owner that neither its group
// nor others may write, opened without following a link. Returns nullptr for anything else.
std::FILE* openInstalledFile(const char* path);

// Reads from the file's position to its end.
std::string readToEnd(std::FILE* file);

// Reads from the file's position up to its end, but never more than limit bytes.
std::string readAtMost(std::FILE* file, std::size_t limit);

// Replaces the file at path by one holding exactly the given bytes: they go to a new file in the
// same directory, which is then renamed over path, so a link planted there is replaced, never
// followed, and readers never see a half-written file. The new file gets the mode a plain create
// would give (0666 less the umask). Returns false, with errno telling why, when the file could not
// be written; path is then left as it was.
bool replaceFileAtomically(const char* path, const char* data, std::size_t size);

} // namespace tokenprompt
