// Strict conversions of whole strings to numbers, for text typed by users.
//
// Leading spaces, tabs, line feeds and carriage returns are skipped; the rest
// must be exactly one number (trailing blanks included fail). Integers take a
// base as the C library does (0: by prefix, "0x" hexadecimal, "0" octal).
// Conversions use the classic "C" locale whatever the global locale. On
// failure the result is false, `error` holds "Empty string", "String doesn't
// represent a number" (or "... a floating point number") or "Out of range",
// and `value` is untouched; on success `error` is untouched.
#pragma once

#include "ovUtils/BasicTypes.h"
#include "ovUtils/xstring.h"

namespace orvo {

bool ParseFloat64(const xstring& text, float64& value, xstring& error);
bool ParseInt8(const xstring& text, int8& value, xstring& error, int base = 10);
bool ParseUInt8(const xstring& text, uint8& value, xstring& error, int base = 10);
bool ParseInt16(const xstring& text, int16& value, xstring& error, int base = 10);
bool ParseUInt16(const xstring& text, uint16& value, xstring& error, int base = 10);
bool ParseInt32(const xstring& text, int32& value, xstring& error, int base = 10);
bool ParseUInt32(const xstring& text, uint32& value, xstring& error, int base = 10);
// Values beyond the 64-bit range fail with "Out of range".
bool ParseInt64(const xstring& text, int64& value, xstring& error, int base = 10);
// As the C library: a leading '-' negates modulo 2^64.
bool ParseUInt64(const xstring& text, uint64& value, xstring& error, int base = 10);

}  // namespace orvo
