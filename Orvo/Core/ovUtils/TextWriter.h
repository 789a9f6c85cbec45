// Human-readable output: every printable type writes itself to a TextWriter.
//
// A TextWriter formats over a standard output stream whose format state
// (base, flags, width, precision, fill) it honours, but it formats integers,
// booleans and pointers itself, and its stream is imbued with the classic
// "C" locale, so numbers never depend on the global locale. Callers that need
// more of the stream's flags include <ostream> and use Stream().
#pragma once

#include <iosfwd>

#include "ovUtils/BasicTypes.h"
#include "ovUtils/PagedBuffer.h"
#include "ovUtils/SubString.h"
#include "ovUtils/xstring.h"

namespace orvo {

class IndentingOutputStreamToOStream;

// Format flags of the integer formatters.
using FormatFlags = uint32;
struct FormatFlag {
  static constexpr FormatFlags Dec = 0;
  static constexpr FormatFlags Oct = 1;
  static constexpr FormatFlags Hex = 2;
  static constexpr FormatFlags BaseMask = 3;
  static constexpr FormatFlags ShowBase = 4;
  static constexpr FormatFlags ShowPos = 8;
  static constexpr FormatFlags UpperCase = 16;
};

// Integer formatters: write a NUL-terminated text into out (kFormatBufferSize
// bytes suffice) and return the length of its prefix ("-", "+", "0x" or "0X")
// that internal adjustment keeps left of the fill. Octal and hex print the
// unsigned bit pattern of the value's own width; octal's leading '0' of
// showbase is not a prefix.
constexpr int kFormatBufferSize = 36;
int FormatInt16(int16 value, char* out, FormatFlags flags);
int FormatUInt16(uint16 value, char* out, FormatFlags flags);
int FormatInt32(int32 value, char* out, FormatFlags flags);
int FormatUInt32(uint32 value, char* out, FormatFlags flags);
int FormatInt64(int64 value, char* out, FormatFlags flags);
int FormatUInt64(uint64 value, char* out, FormatFlags flags);

// C escape letters: 0 '0', 7 'a', 8 'b', 9 't', 10 'n', 11 'v', 12 'f',
// 13 'r'; '"', '\'', '?' and '\\' stand for themselves. CharToEscapeLetter
// gives 0 for a char without one; EscapeLetterToChar gives -1 for a letter
// that is none.
char CharToEscapeLetter(char c);
int EscapeLetterToChar(char letter);

class TextWriter {
 public:
  explicit TextWriter(IndentingOutputStreamToOStream* stream) : stream_(stream) {}
  TextWriter(const TextWriter&) = delete;
  TextWriter& operator=(const TextWriter&) = delete;

  std::ostream& Stream() const;
  IndentingOutputStreamToOStream& IndentingStream() const { return *stream_; }

  // n chars honouring width and fill (fill after the text for left
  // adjustment, before it otherwise); the width is reset to 0.
  void Write(const char* chars, int64 n);
  // As Write, but internal adjustment puts the fill after the first
  // `prefix` chars.
  void WritePadded(const char* chars, int64 prefix, int64 n);
  // Straight to the stream buffer: no padding, the width is left as it is.
  void WriteUnformatted(const char* chars, int64 n);
  void Put(char c);
  void WriteCStr(const char* z);
  void WriteRange(const char* begin, const char* end);
  void WriteString(SubString s) { Write(s.Begin, s.Length()); }

  void WriteInt16(int16 v);
  void WriteUInt16(uint16 v);
  void WriteInt32(int32 v);
  void WriteUInt32(uint32 v);
  void WriteInt64(int64 v);
  void WriteUInt64(uint64 v);
  // "true"/"false" with boolalpha, else 1/0.
  void WriteBool(bool v);
  // The address as upper-case hex digits, two per byte of a pointer, no prefix.
  void WritePointer(const void* p);
  // The bytes from the last to the first, two lower-case hex digits each.
  void WriteHexBytes(const void* bytes, int64 n);
  // c, or its C escape ("\n", "\x01"...).
  void WriteEscapedChar(char c);
  // The first char quoted and escaped; "EOS" for an empty range.
  void WriteQuotedChar(const char* begin, const char* end);
  // Standard stream formatting, honouring precision and notation.
  void WriteFloat32(float32 v);
  void WriteFloat64(float64 v);

  void SetWidth(int64 width);
  int64 GetWidth() const;
  void SetPrecision(int64 precision);
  // 8, 10 or 16; anything else clears the base.
  void SetBase(int base);
  void SetFill(char c);
  void Flush();

 protected:
  TextWriter() = default;
  void SetStream(IndentingOutputStreamToOStream* stream) { stream_ = stream; }

 private:
  FormatFlags IntegerFlags() const;
  template <class V>
  void WriteInteger(V v, int (*format)(V, char*, FormatFlags));
  void WriteFill(int64 count);

  IndentingOutputStreamToOStream* stream_ = nullptr;
};

// '\n', then a flush of the stream.
TextWriter& WriteEndLine(TextWriter& w);

inline TextWriter& operator<<(TextWriter& w, TextWriter& (*manip)(TextWriter&)) { return manip(w); }
inline TextWriter& operator<<(TextWriter& w, const char* z) { w.WriteCStr(z); return w; }
inline TextWriter& operator<<(TextWriter& w, char c) { w.Put(c); return w; }
inline TextWriter& operator<<(TextWriter& w, SubString s) { w.WriteString(s); return w; }
inline TextWriter& operator<<(TextWriter& w, const xstring& s) { w.Write(s.Data(), s.Length()); return w; }
inline TextWriter& operator<<(TextWriter& w, int16 v) { w.WriteInt16(v); return w; }
inline TextWriter& operator<<(TextWriter& w, uint16 v) { w.WriteUInt16(v); return w; }
inline TextWriter& operator<<(TextWriter& w, int32 v) { w.WriteInt32(v); return w; }
inline TextWriter& operator<<(TextWriter& w, uint32 v) { w.WriteUInt32(v); return w; }
inline TextWriter& operator<<(TextWriter& w, int64 v) { w.WriteInt64(v); return w; }
inline TextWriter& operator<<(TextWriter& w, uint64 v) { w.WriteUInt64(v); return w; }
inline TextWriter& operator<<(TextWriter& w, bool v) { w.WriteBool(v); return w; }
inline TextWriter& operator<<(TextWriter& w, float32 v) { w.WriteFloat32(v); return w; }
inline TextWriter& operator<<(TextWriter& w, float64 v) { w.WriteFloat64(v); return w; }
inline TextWriter& operator<<(TextWriter& w, const void* p) { w.WritePointer(p); return w; }

// Indents the writer's lines by n more spaces for its lifetime.
class IndentScope {
 public:
  IndentScope(TextWriter& w, int32 n);
  ~IndentScope();
  IndentScope(const IndentScope&) = delete;
  IndentScope& operator=(const IndentScope&) = delete;

 private:
  TextWriter& writer_;
  int32 n_;
};

// A TextWriter that collects its text in memory.
class StringTextWriter : public TextWriter {
 public:
  StringTextWriter();
  ~StringTextWriter();

  // Take the text written since the last call out of the writer.
  void GetString(xstring& out);
  xstring ToXString();

 private:
  PagedBuffer buffer_;
  PagedBufferToOutputStreamAdapter adapter_{&buffer_};
  IndentingOutputStreamToOStream* ownStream_;
};

// One value in decimal.
xstring Int32ToXString(int32 v);
xstring UInt16ToXString(uint16 v);
// printf-style formatting in the classic locale; output longer than 4999
// chars is cut.
void FormatToXString(xstring& out, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace orvo
