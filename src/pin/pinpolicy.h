// The rules a new token PIN must meet: its strength grade and the weak-PIN test.
#pragma once

namespace tokenprompt {

// Shortest and longest PIN, in characters (bytes of the PIN's Latin-1 form).
inline constexpr int kMinPinLength = 6;
inline constexpr int kMaxPinLength = 20;

// Grades the first len bytes: 0 when len is outside 6..20, else 1 (weak), 2 (medium) or 3 (strong),
// from which of upper-case letters, lower-case letters, digits and ASCII punctuation occur.
// Other bytes (controls, space, DEL, 0x80..0xFF) count for no class.
int checkPassword(const unsigned char* bytes, int len);

// True when the first n bytes must be refused as a new PIN: empty, all one byte, two different
// bytes, an arithmetic run of any step (rising, falling, across classes), or, at length 6 only,
// exactly one of the two deny-list PINs of the build. False for a negative n.
bool isContinousIncOrDec(const unsigned char* bytes, int n);

} // namespace tokenprompt
