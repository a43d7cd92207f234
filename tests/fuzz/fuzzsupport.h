// Shared pieces of the fuzz targets: a private scratch directory for the readers that take a path,
// and a check that turns a broken promise into a crash that libFuzzer records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace tokenprompt::fuzz {

// Aborts with the reason when a promise of the code under test does not hold.
inline void check(bool condition, const char* promise)
{
    if (!condition) {
        std::fprintf(stderr, "broken promise: %s\n", promise);
        std::abort();
    }
}

// Path of a file named name in a directory of this process's own (made once, removed at exit), so
// the targets never touch the fixed /tmp paths that the program and its tests use.
std::string scratchPath(const char* name);

// Replaces the file at path by exactly size bytes of data, mode 0600.
void writeScratchFile(const std::string& path, const std::uint8_t* data, std::size_t size);

} // namespace tokenprompt::fuzz
