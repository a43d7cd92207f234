// Benchmark: what reading a transaction file of many short lines costs in heap and time.
// Usage: bench_transactionfile [lines]   (default 200000; run it on a build without sanitizers)
#include "views/transactionfile.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <string>
#include <unistd.h>

// Heap in use, including the large blocks that malloc serves with mmap.
static std::size_t heapInUse()
{
    const struct mallinfo2 info = ::mallinfo2();
    return info.uordblks + info.hblkhd;
}

int main(int argc, char* argv[])
{
    const long lines = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 200000;
    char path[] = "/tmp/bench-transaction-XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0 || lines <= 0)
        return 1;
    std::FILE* out = ::fdopen(fd, "w");
    for (long i = 0; i < lines; ++i)
        std::fprintf(out, "Field%ld:%ld\n", i % 100, i);
    const long fileBytes = std::ftell(out);
    std::fclose(out);

    const std::size_t heapBefore = heapInUse();
    const auto start = std::chrono::steady_clock::now();
    const std::vector<tokenprompt::TransactionRow> rows = tokenprompt::readTransactionFile(path).rows;
    const auto elapsed = std::chrono::steady_clock::now() - start;
    const std::size_t heapUsed = heapInUse() - heapBefore;
    ::unlink(path);

    std::printf("lines %ld, file %ld bytes, rows %zu\n", lines, fileBytes, rows.size());
    std::printf("heap held by the rows: %zu bytes (%.1f per file byte, %.1f per line)\n", heapUsed,
                static_cast<double>(heapUsed) / static_cast<double>(fileBytes),
                static_cast<double>(heapUsed) / static_cast<double>(lines));
    std::printf("read time: %.1f ms\n", std::chrono::duration<double, std::milli>(elapsed).count());
    return 0;
}
