/*
 * Converts a whole string to a number through the C library's functions that take a locale. The
 * text is first copied into a Terminated, then converted, and the value is written only if the
 * conversion stopped exactly at the text's end. The integer functions share ParseInteger, which
 * also checks the range of the target type.
 */
#include "ovUtils/NumberParsing.h"

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <string>

#include "ovUtils/ClassicLocale.h"

namespace orvo {

namespace {

constexpr const char kEmpty[] = "Empty string";
constexpr const char kNotNumber[] = "String doesn't represent a number";
constexpr const char kNotFloat[] = "String doesn't represent a floating point number";
constexpr const char kOutOfRange[] = "Out of range";

// The text made NUL-terminated, with the leading blanks skipped.
struct Terminated {
  // start and end point into buffer, so an instance must stay where it was built. Text made of
  // blanks alone leaves start equal to end and counts as empty.
  explicit Terminated(const xstring& text) : buffer(text.Data(), static_cast<std::size_t>(text.Length())) {
    std::size_t i = 0;
    while (i < buffer.size() &&
           (buffer[i] == ' ' || buffer[i] == '\t' || buffer[i] == '\n' || buffer[i] == '\r'))
      ++i;
    start = buffer.c_str() + i;
    end = buffer.c_str() + buffer.size();
  }
  bool Empty() const { return start == end; }
  std::string buffer;
  const char* start;
  const char* end;
};

bool Fail(xstring& error, const char* message) {
  error = message;
  return false;
}

// Converts with conv (strtoll_l or strtoull_l), then checks that the whole
// text was consumed and that the value lies in [lo, hi].
template <class Wide, class T, class Conv>
bool ParseInteger(const xstring& text, T& value, xstring& error, int base, Conv conv, Wide lo, Wide hi) {
  Terminated t(text);
  if (t.Empty()) return Fail(error, kEmpty);
  char* stop = nullptr;
  // A successful conversion doesn't clear errno, so an ERANGE left by an earlier call would look
  // like an overflow here.
  errno = 0;
  const Wide v = conv(t.start, &stop, base, ClassicLocale());
  const bool overflow = errno == ERANGE;
  // The form is judged before the range: for an int8, "300x" is not a number while "300" is out of
  // range. A NUL inside the text fails here too, as the conversion stops before end.
  if (stop == t.start || stop != t.end) return Fail(error, kNotNumber);
  // An overflowing value comes back clamped to the limit of Wide, which the bounds of a 64-bit T
  // let through; only ERANGE reveals it.
  if (overflow || v < lo || v > hi) return Fail(error, kOutOfRange);
  value = static_cast<T>(v);
  return true;
}

template <class T>
bool ParseSigned(const xstring& text, T& value, xstring& error, int base) {
  // Unsigned types up to 32 bits fit in long long as well, so a minus sign survives to the range
  // check: for a uint8, "-1" is below 0 and "256" above 255.
  return ParseInteger<long long>(text, value, error, base, strtoll_l,
                                 static_cast<long long>(std::numeric_limits<T>::min()),
                                 static_cast<long long>(std::numeric_limits<T>::max()));
}

}  // namespace

bool ParseFloat64(const xstring& text, float64& value, xstring& error) {
  Terminated t(text);
  if (t.Empty()) return Fail(error, kEmpty);
  char* stop = nullptr;
  const double v = strtod_l(t.start, &stop, ClassicLocale());
  if (stop == t.start || stop != t.end) return Fail(error, kNotFloat);
  value = v;
  return true;
}

bool ParseInt8(const xstring& text, int8& value, xstring& error, int base) {
  return ParseSigned(text, value, error, base);
}
bool ParseUInt8(const xstring& text, uint8& value, xstring& error, int base) {
  return ParseSigned(text, value, error, base);
}
bool ParseInt16(const xstring& text, int16& value, xstring& error, int base) {
  return ParseSigned(text, value, error, base);
}
bool ParseUInt16(const xstring& text, uint16& value, xstring& error, int base) {
  return ParseSigned(text, value, error, base);
}
bool ParseInt32(const xstring& text, int32& value, xstring& error, int base) {
  return ParseSigned(text, value, error, base);
}
bool ParseUInt32(const xstring& text, uint32& value, xstring& error, int base) {
  return ParseSigned(text, value, error, base);
}
bool ParseInt64(const xstring& text, int64& value, xstring& error, int base) {
  return ParseSigned(text, value, error, base);
}
bool ParseUInt64(const xstring& text, uint64& value, xstring& error, int base) {
  return ParseInteger<unsigned long long>(text, value, error, base, strtoull_l, 0ull,
                                          std::numeric_limits<unsigned long long>::max());
}

}  // namespace orvo
