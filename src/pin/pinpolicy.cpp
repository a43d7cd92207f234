// The rules a new token PIN must meet: its strength grade and the weak-PIN test.
#include "pin/pinpolicy.h"

#include "tokenprompt_config.h"

#include <cstring>

namespace tokenprompt {
namespace {

// Each class has a bit of its own, so checkPassword can OR the classes of all bytes into one mask
// and countBits can count the distinct ones.
constexpr int kUpper = 1;
constexpr int kLower = 2;
constexpr int kDigit = 4;
constexpr int kSpecial = 8;

int classOf(unsigned char c)
{
    if (c >= 'A' && c <= 'Z')
        return kUpper;
    if (c >= 'a' && c <= 'z')
        return kLower;
    if (c >= '0' && c <= '9')
        return kDigit;
    if ((c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
        (c >= 0x7B && c <= 0x7E))
        return kSpecial;
    return 0;
}

int countBits(int classes)
{
    int count = 0;
    // Each turn clears the lowest set bit: 13 (upper, digit, special) becomes 12, then 8, then 0,
    // which counts 3.
    for (; classes; classes &= classes - 1)
        ++count;
    return count;
}

bool isDenied(const unsigned char* bytes, int n)
{
    // The size includes the terminating zero, hence the + 1.
    static_assert(sizeof tokenprompt::config::kWeakPin1 == kMinPinLength + 1, "deny-list PINs are 6 bytes");
    static_assert(sizeof tokenprompt::config::kWeakPin2 == kMinPinLength + 1, "deny-list PINs are 6 bytes");
    // The length is tested first, so memcmp never reads past the end of a shorter PIN.
    return n == kMinPinLength && (std::memcmp(bytes, tokenprompt::config::kWeakPin1, kMinPinLength) == 0 ||
                                  std::memcmp(bytes, tokenprompt::config::kWeakPin2, kMinPinLength) == 0);
}

} // namespace

int checkPassword(const unsigned char* bytes, int len)
{
    if (len < kMinPinLength || len > kMaxPinLength)
        return 0;
    int classes = 0;
    for (int i = 0; i < len; ++i)
        classes |= classOf(bytes[i]);

    if (classes == kDigit)
        return 1;
    // Letters alone grade 2 even in a single case: "abcdefgh" has one class, which the count below
    // would grade 1.
    if ((classes & (kUpper | kLower)) && !(classes & (kDigit | kSpecial)))
        return 2;
    const int k = countBits(classes);
    if (k == 2)
        return 2;
    // The 1 is left for punctuation alone, or for bytes of no class at all, such as six spaces.
    return k >= 3 ? 3 : 1;
}

bool isContinousIncOrDec(const unsigned char* bytes, int n)
{
    if (n == 0)
        return true;
    if (n < 0)
        return false;

    // A single byte passes as all equal, so bytes[1] exists wherever the step is taken below.
    bool allEqual = true;
    for (int i = 1; i < n && allEqual; ++i)
        allEqual = bytes[i] == bytes[0];
    if (allEqual)
        return true;
    if (n == 2)
        return true;

    // Taken as int so that a falling run has a negative step: "987654" gives -1, "acegik" gives 2.
    const int step = static_cast<int>(bytes[1]) - static_cast<int>(bytes[0]);
    bool run = true;
    for (int k = 2; k < n && run; ++k)
        run = static_cast<int>(bytes[k]) - static_cast<int>(bytes[k - 1]) == step;
    if (run)
        return true;

    return isDenied(bytes, n);
}

bool holdsPinSeparator(const unsigned char* bytes, int n)
{
    // Without the n > 0 test, a negative n would turn into a huge size in the cast.
    return n > 0 && std::memchr(bytes, kPinSeparator, static_cast<std::size_t>(n)) != nullptr;
}

} // namespace tokenprompt
