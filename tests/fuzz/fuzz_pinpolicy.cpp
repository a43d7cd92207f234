// The PIN rules on arbitrary bytes and every length up to the longest PIN and beyond: grades stay
// in range and follow the length rule, and nothing reads past the bytes it is given.
#include "fuzzsupport.h"

#include "pin/pinpolicy.h"

#include <algorithm>
#include <vector>

using tokenprompt::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const int longest = static_cast<int>(std::min<std::size_t>(size, tokenprompt::kMaxPinLength + 4));
    for (int len = 0; len <= longest; ++len) {
        // A copy of exactly len bytes, so that a read past them is caught.
        const std::vector<unsigned char> pin(data, data + len);
        const int grade = tokenprompt::checkPassword(pin.data(), len);
        const bool lengthOk = len >= tokenprompt::kMinPinLength && len <= tokenprompt::kMaxPinLength;
        check(lengthOk ? grade >= 1 && grade <= 3 : grade == 0, "a grade is 0 exactly outside 6..20");
        const bool refused = tokenprompt::isContinousIncOrDec(pin.data(), len);
        check(len > 0 || refused, "an empty PIN is refused");
        check(len != 1 || refused, "a PIN of one byte is refused");
    }
    check(!tokenprompt::isContinousIncOrDec(data, -1), "a negative length is not refused");
    return 0;
}
