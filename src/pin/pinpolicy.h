// The rules a new token PIN must meet: its strength grade and the weak-PIN test.
#pragma once

namespace tokenprompt {

// Shortest and longest PIN, in characters (bytes of the PIN's Latin-1 form).
inline constexpr int kMinPinLength = 6;
inline constexpr int kMaxPinLength = 20;

// The notice box's code for each rule a PIN can fail.
inline constexpr unsigned kNoticeWeakPin = 2003;
inline constexpr unsigned kNoticeConfirmDiffers = 2005;
inline constexpr unsigned kNoticeSameAsOld = 2006;
inline constexpr unsigned kNoticeInvalidCharacters = 2016;
inline constexpr unsigned kNoticeLengthError = 2017;
inline constexpr unsigned kNoticePlusInNewPin = 2018;
inline constexpr unsigned kNoticeKeysSetAside = 2019;

// True for a character that a PIN may hold: printable Latin-1, U+0020 to U+007E and U+00A0 to U+00FF.
// The answer carries each as the one byte of the same value. Other characters it cannot carry, and
// control characters are refused too: none can be typed (only pasted), and a U+0000 would end the
// answer's text early.
constexpr bool isPinCharacter(char32_t c)
{
    return (c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xFF);
}

// The byte that a change answer puts between the old and the new PIN. A new PIN may not hold it, so
// that the last one in a change answer always ends the old PIN, whatever an old PIN holds.
inline constexpr unsigned char kPinSeparator = '+';

// True when one of the first n bytes is the separator: such a PIN is refused as a new PIN.
bool holdsPinSeparator(const unsigned char* bytes, int n);

// Grades the first len bytes: 0 when len is outside 6..20, else 1 (weak), 2 (medium) or 3 (strong),
// from which of upper-case letters, lower-case letters, digits and ASCII punctuation occur.
// Other bytes (controls, space, DEL, 0x80..0xFF) count for no class.
int checkPassword(const unsigned char* bytes, int len);

// True when the first n bytes must be refused as a new PIN: empty, all one byte, two different
// bytes, an arithmetic run of any step (rising, falling, across classes), or, at length 6 only,
// exactly one of the two deny-list PINs of the build. False for a negative n.
bool isContinousIncOrDec(const unsigned char* bytes, int n);

} // namespace tokenprompt
