// Conversions between UTF-8 and UTF-16.
//
// UTF-8 input is decoded strictly: overlong forms, encoded surrogates, values
// above U+10FFFF and truncated sequences make the strict conversions fail
// without touching their output. UTF-16 input is never rejected: an unpaired
// surrogate becomes U+FFFD.
#pragma once

#include "ovUtils/BasicTypes.h"
#include "ovUtils/xstring.h"

namespace orvo {

// n UTF-8 bytes into out. Invalid input returns false and leaves out
// unchanged; n = 0 frees out and returns true.
bool Utf8ToUtf16(const xchar* utf8, ssize32 n, xstring16& out);
// NUL-terminated UTF-8 into out, with a zero unit kept just past the size.
bool Utf8zToUtf16(const xchar* utf8z, xstring16& out);
// As Utf8zToUtf16; invalid input gives an empty string.
xstring16 Utf8zToXString16(const xchar* utf8z);
// As Utf8ToUtf16; invalid input gives an empty string.
xstring16 MakeWideString(const xstring& utf8);

// n UTF-16 units into out (replacing its content); n = 0 frees out.
void Utf16ToUtf8(const xchar16* utf16, ssize32 n, xstring& out);
// NUL-terminated UTF-16 into out, with a NUL kept just past the size.
void Utf16zToUtf8(const xchar16* utf16z, xstring& out);
xstring XStringFromUtf16z(const xchar16* utf16z);

// n bytes into n units: bytes below 0x80 are widened, the others become '?'.
void AsciiToUtf16(const xchar* bytes, ssize32 n, xstring16& out);

// Whether n bytes are well-formed UTF-8 by the rules above.
bool IsValidUtf8(const xchar* utf8, ssize32 n);
// Replaces each byte of every ill-formed sequence among n bytes (by the rules
// above) with `replacement`, so that the bytes become well-formed UTF-8 and
// every offset into them stays where it was. Answers how many were replaced.
ssize32 ReplaceIllFormedUtf8(xchar* utf8, ssize32 n, xchar replacement);

}  // namespace orvo
