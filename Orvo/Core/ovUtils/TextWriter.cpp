/*
 * Turns numbers, characters and text into padded, escaped and indented output. A TextWriter
 * formats integers, booleans and pointers itself and sends the characters to its stream's buffer,
 * applying the stream's width, fill and flags; floating point goes through the stream's own
 * operators. The stream buffer gathers characters in a put area and adds the indentation only when
 * that area is flushed to the target. Indentation must therefore change only after a flush, which
 * IndentScope takes care of. StringTextWriter ends the same chain in memory.
 */
#include "ovUtils/TextWriter.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <locale>
#include <ostream>

#include "ovUtils/ClassicLocale.h"
#include "ovUtils/IndentingStream.h"

namespace orvo {

// ---------------------------------------------------------------------------
// Integer formatting

namespace {

const char kLowerDigits[] = "0123456789abcdef";
const char kUpperDigits[] = "0123456789ABCDEF";

// Digits of an unsigned value in base 8 or 16 (shift 3 or 4), most
// significant first; returns the end of the text written.
char* WritePow2Digits(uint64 v, int shift, bool upper, char* out) {
  const char* digits = upper ? kUpperDigits : kLowerDigits;
  // A 64-bit value has at most 22 octal digits, so this holds either base. Digits arrive lowest
  // first and are copied out backwards.
  char tmp[24];
  int n = 0;
  const uint64 mask = (1u << shift) - 1;
  do {
    tmp[n++] = digits[v & mask];
    v >>= shift;
  } while (v);
  while (n) *out++ = tmp[--n];
  return out;
}

char* WriteDecimalDigits(uint64 v, char* out) {
  char tmp[24];
  int n = 0;
  // The body runs before the test, so zero still gives one digit. The largest value has 20 digits.
  do {
    tmp[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v);
  while (n) *out++ = tmp[--n];
  return out;
}

// `bits` is the value's unsigned bit pattern of its own width; `negative`
// and `magnitude` its decimal sign and magnitude.
int FormatInteger(uint64 bits, bool isSigned, bool negative, uint64 magnitude, char* out,
                  FormatFlags flags) {
  char* p = out;
  int prefix = 0;
  switch (flags & FormatFlag::BaseMask) {
    case FormatFlag::Oct:
      // Zero is printed bare in both bases, as with printf's # flag: neither a doubled 0 nor 0x0.
      if ((flags & FormatFlag::ShowBase) && bits != 0) *p++ = '0';
      p = WritePow2Digits(bits, 3, false, p);
      break;
    case FormatFlag::Hex:
      if ((flags & FormatFlag::ShowBase) && bits != 0) {
        *p++ = '0';
        *p++ = (flags & FormatFlag::UpperCase) ? 'X' : 'x';
        prefix = 2;
      }
      p = WritePow2Digits(bits, 4, (flags & FormatFlag::UpperCase) != 0, p);
      break;
    default:
      if (negative) {
        *p++ = '-';
        prefix = 1;
      } else if (isSigned && (flags & FormatFlag::ShowPos)) {
        *p++ = '+';
        prefix = 1;
      }
      p = WriteDecimalDigits(magnitude, p);
      break;
  }
  *p = 0;
  return prefix;
}

template <class S, class U>
int FormatSigned(S v, char* out, FormatFlags flags) {
  // Negation happens in the unsigned type because -v would overflow for the lowest value. For
  // int16 -32768 the bits are 0x8000; the 16-bit operands are subtracted as int, and the cast back
  // to U gives 32768. Passing bits in the value's own width also makes hex print 8000 rather than
  // a sign-extended 64-bit pattern.
  U bits = static_cast<U>(v);
  // The magnitude of the most negative value still fits the unsigned type.
  uint64 magnitude = v < 0 ? static_cast<U>(U(0) - bits) : bits;
  return FormatInteger(bits, true, v < 0, magnitude, out, flags);
}

}  // namespace

int FormatInt16(int16 v, char* out, FormatFlags f) { return FormatSigned<int16, uint16>(v, out, f); }
int FormatInt32(int32 v, char* out, FormatFlags f) { return FormatSigned<int32, uint32>(v, out, f); }
int FormatInt64(int64 v, char* out, FormatFlags f) { return FormatSigned<int64, uint64>(v, out, f); }
int FormatUInt16(uint16 v, char* out, FormatFlags f) { return FormatInteger(v, false, false, v, out, f); }
int FormatUInt32(uint32 v, char* out, FormatFlags f) { return FormatInteger(v, false, false, v, out, f); }
int FormatUInt64(uint64 v, char* out, FormatFlags f) { return FormatInteger(v, false, false, v, out, f); }

// ---------------------------------------------------------------------------
// Escapes

namespace {

struct EscapePair {
  char c;
  char letter;
};
// One table serves both directions, so each char and each letter may appear only once; a lookup
// returns the first match.
constexpr EscapePair kEscapes[] = {
    {0, '0'},    {7, 'a'},     {8, 'b'},     {9, 't'},     {10, 'n'},    {11, 'v'},
    {12, 'f'},   {13, 'r'},    {'"', '"'},   {'\'', '\''}, {'?', '?'},   {'\\', '\\'},
};

}  // namespace

char CharToEscapeLetter(char c) {
  for (const EscapePair& e : kEscapes)
    if (e.c == c) return e.letter;
  return 0;
}

// Returns int because the letter '0' stands for char 0, so 0 cannot mean "not found".
int EscapeLetterToChar(char letter) {
  for (const EscapePair& e : kEscapes)
    if (e.letter == letter) return static_cast<unsigned char>(e.c);
  return -1;
}

// ---------------------------------------------------------------------------
// Indenting stream

IndentingOutputStreamAsStreambuf::IndentingOutputStreamAsStreambuf(IOutputStream* target)
    : target_(target) {
  setp(putArea_, putArea_ + kPutAreaSize);
}

IndentingOutputStreamAsStreambuf::~IndentingOutputStreamAsStreambuf() {
  if (!flushOnDestroy_) return;
  try {
    FlushPutArea();
  } catch (...) {
    // A destructor cannot report a failing target; the text is lost.
  }
}

void IndentingOutputStreamAsStreambuf::WriteIndented(const char* begin, const char* end) {
  if (indentation_ < 1) {
    // The flag follows the text here too: a line begun without indentation
    // must not get spaces in its middle when the indentation is raised.
    if (end > begin) {
      target_->WriteStream(begin, static_cast<ssize32>(end - begin));
      atLineStart_ = end[-1] == '\n';
    }
    return;
  }
  static const char kSpaces[128] = {
#define ORVO_SPACES8 ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '
#define ORVO_SPACES32 ORVO_SPACES8, ORVO_SPACES8, ORVO_SPACES8, ORVO_SPACES8
      ORVO_SPACES32, ORVO_SPACES32, ORVO_SPACES32, ORVO_SPACES32
#undef ORVO_SPACES32
#undef ORVO_SPACES8
  };
  // pending marks the start of the text not yet sent. With indentation 2, "a\nb\n" at a line start
  // goes out as two spaces, "a\n", two spaces, "b\n". The spaces wait for the next line's first
  // char, so a final newline is not followed by stray spaces, and the next line uses the
  // indentation in force when it is written.
  const char* pending = begin;
  for (const char* p = begin; p != end; ++p) {
    if (atLineStart_) {
      if (p > pending) target_->WriteStream(pending, static_cast<ssize32>(p - pending));
      pending = p;
      // Wide indentation goes out in blocks: 300 spaces are written as 128, 128 and 44.
      for (int32 left = indentation_; left > 0; left -= 128)
        target_->WriteStream(kSpaces, std::min<int32>(left, 128));
      atLineStart_ = false;
    }
    if (*p == '\n') atLineStart_ = true;
  }
  if (end > pending) target_->WriteStream(pending, static_cast<ssize32>(end - pending));
}

void IndentingOutputStreamAsStreambuf::FlushPutArea() {
  // Stays false if the target throws, so the destructor does not call a failing target again. The
  // next flush that succeeds sets it back.
  flushOnDestroy_ = false;
  const char* b = pbase();
  const char* e = pptr();
  // The area is marked empty before its bytes are written, while b and e still address them. After
  // a throw the same text is thus not sent twice.
  setp(putArea_, putArea_ + kPutAreaSize);
  WriteIndented(b, e);
  flushOnDestroy_ = true;
}

// Runs when the put area is full. Flushing first makes room for c; for eof there is only the
// flush. not_eof is needed because returning eof itself would report failure.
IndentingOutputStreamAsStreambuf::int_type IndentingOutputStreamAsStreambuf::overflow(int_type c) {
  FlushPutArea();
  if (!traits_type::eq_int_type(c, traits_type::eof())) {
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
  }
  return traits_type::not_eof(c);
}

std::streamsize IndentingOutputStreamAsStreambuf::xsputn(const char* s, std::streamsize n) {
  std::streamsize done = 0;
  while (done < n) {
    std::streamsize room = epptr() - pptr();
    // Text longer than the put area passes through it in several rounds, each filling the room
    // left. That limit also keeps chunk small enough for pbump, which takes an int.
    if (room == 0) {
      FlushPutArea();
      room = epptr() - pptr();
    }
    std::streamsize chunk = std::min(room, n - done);
    std::memcpy(pptr(), s + done, static_cast<size_t>(chunk));
    pbump(static_cast<int>(chunk));
    done += chunk;
  }
  return n;
}

int IndentingOutputStreamAsStreambuf::sync() {
  // The put area must be emptied first, or the target would flush without the latest text.
  FlushPutArea();
  target_->Flush();
  return 0;
}

IndentingOutputStreamToOStream::IndentingOutputStreamToOStream(IOutputStream* target)
    : std::ostream(nullptr), buffer_(target) {
  // The base is constructed before buffer_, so it starts with a null buffer, which sets badbit.
  // Attaching the real one here also clears that state.
  rdbuf(&buffer_);
  imbue(std::locale::classic());
}

// ---------------------------------------------------------------------------
// TextWriter

std::ostream& TextWriter::Stream() const { return *stream_; }

FormatFlags TextWriter::IntegerFlags() const {
  std::ios_base::fmtflags f = stream_->flags();
  FormatFlags r = FormatFlag::Dec;
  // A cleared base field, which SetBase leaves for an unsupported base, matches neither test and
  // formats as decimal.
  std::ios_base::fmtflags base = f & std::ios_base::basefield;
  if (base == std::ios_base::oct) r = FormatFlag::Oct;
  if (base == std::ios_base::hex) r = FormatFlag::Hex;
  if (f & std::ios_base::showbase) r |= FormatFlag::ShowBase;
  if (f & std::ios_base::showpos) r |= FormatFlag::ShowPos;
  if (f & std::ios_base::uppercase) r |= FormatFlag::UpperCase;
  return r;
}

void TextWriter::WriteFill(int64 count) {
  char block[64];
  std::memset(block, stream_->fill(), sizeof block);
  for (; count > 0; count -= 64) stream_->rdbuf()->sputn(block, std::min<int64>(count, 64));
}

void TextWriter::Write(const char* chars, int64 n) { WritePadded(chars, 0, n); }

void TextWriter::WritePadded(const char* chars, int64 prefix, int64 n) {
  std::streambuf* sb = stream_->rdbuf();
  int64 width = stream_->width();
  // The width holds for one item, so it is cleared before anything is written and cannot leak into
  // the next.
  stream_->width(0);
  int64 fill = width > n ? width - n : 0;
  std::ios_base::fmtflags adjust = stream_->flags() & std::ios_base::adjustfield;
  if (fill == 0) {
    sb->sputn(chars, n);
  } else if (adjust == std::ios_base::left) {
    sb->sputn(chars, n);
    WriteFill(fill);
  } else if (adjust == std::ios_base::internal) {
    // Writing -42 with width 6, fill '0' and prefix 1 gives "-", three zeros and "42": -00042.
    prefix = std::clamp<int64>(prefix, 0, n);
    sb->sputn(chars, prefix);
    WriteFill(fill);
    sb->sputn(chars + prefix, n - prefix);
  } else {
    // Also the case when no adjustment flag is set.
    WriteFill(fill);
    sb->sputn(chars, n);
  }
}

void TextWriter::WriteUnformatted(const char* chars, int64 n) {
  if (n < 1) return;
  stream_->rdbuf()->sputn(chars, n);
}

void TextWriter::Put(char c) {
  if (stream_->width() > 0)
    Write(&c, 1);
  else
    stream_->rdbuf()->sputc(c);
}

// Null counts as empty text; a pending width is still filled and reset.
void TextWriter::WriteCStr(const char* z) { Write(z, z ? static_cast<int64>(std::strlen(z)) : 0); }

// Goes through Put char by char, so a pending width pads the first char alone, not the range as a
// whole.
void TextWriter::WriteRange(const char* begin, const char* end) {
  for (; begin != end; ++begin) Put(*begin);
}

template <class V>
void TextWriter::WriteInteger(V v, int (*format)(V, char*, FormatFlags)) {
  char buf[kFormatBufferSize];
  int prefix = format(v, buf, IntegerFlags());
  WritePadded(buf, prefix, static_cast<int64>(std::strlen(buf)));
}

void TextWriter::WriteInt16(int16 v) { WriteInteger(v, FormatInt16); }
void TextWriter::WriteUInt16(uint16 v) { WriteInteger(v, FormatUInt16); }
void TextWriter::WriteInt32(int32 v) { WriteInteger(v, FormatInt32); }
void TextWriter::WriteUInt32(uint32 v) { WriteInteger(v, FormatUInt32); }
void TextWriter::WriteInt64(int64 v) { WriteInteger(v, FormatInt64); }
void TextWriter::WriteUInt64(uint64 v) { WriteInteger(v, FormatUInt64); }

// The numeric form follows the integer flags: with showpos, true prints as +1.
void TextWriter::WriteBool(bool v) {
  if (stream_->flags() & std::ios_base::boolalpha)
    WriteCStr(v ? "true" : "false");
  else
    WriteInt32(v ? 1 : 0);
}

void TextWriter::WritePointer(const void* p) {
  constexpr int kDigits = 2 * sizeof(void*);
  uintptr_t v = reinterpret_cast<uintptr_t>(p);
  char buf[kDigits];
  // Filled from the last digit back, which keeps leading zeros. No NUL is needed, as the length is
  // passed along.
  for (int i = kDigits - 1; i >= 0; --i, v >>= 4) buf[i] = kUpperDigits[v & 15];
  Write(buf, kDigits);
}

void TextWriter::WriteHexBytes(const void* bytes, int64 n) {
  const octet* b = static_cast<const octet*>(bytes);
  // An integer stored little-endian reads in normal digit order this way: 0x1234, held as bytes 34
  // 12, prints as 1234.
  for (int64 i = n - 1; i >= 0; --i) {
    Put(kLowerDigits[b[i] >> 4]);
    Put(kLowerDigits[b[i] & 15]);
  }
}

void TextWriter::WriteEscapedChar(char c) {
  if (char letter = CharToEscapeLetter(c)) {
    Put('\\');
    Put(letter);
  } else if (!IsPrintableChar(c)) {
    // Unsigned, so that a char from 0x80 up shifts to an index of 8 to 15 instead of a negative
    // one.
    unsigned char u = static_cast<unsigned char>(c);
    Put('\\');
    Put('x');
    Put(kLowerDigits[u >> 4]);
    Put(kLowerDigits[u & 15]);
  } else {
    Put(c);
  }
}

void TextWriter::WriteQuotedChar(const char* begin, const char* end) {
  if (begin == end) {
    WriteCStr("EOS");
    return;
  }
  Put('\'');
  WriteEscapedChar(*begin);
  Put('\'');
}

void TextWriter::WriteFloat32(float32 v) { *stream_ << v; }
void TextWriter::WriteFloat64(float64 v) { *stream_ << v; }

void TextWriter::SetWidth(int64 width) { stream_->width(width); }
int64 TextWriter::GetWidth() const { return stream_->width(); }
void TextWriter::SetPrecision(int64 precision) { stream_->precision(precision); }
void TextWriter::SetFill(char c) { stream_->fill(c); }
void TextWriter::Flush() { stream_->flush(); }

void TextWriter::SetBase(int base) {
  std::ios_base::fmtflags f = base == 8    ? std::ios_base::oct
                              : base == 10 ? std::ios_base::dec
                              : base == 16 ? std::ios_base::hex
                                           : std::ios_base::fmtflags(0);
  // The mask makes setf clear the old base bits first; two bases set together would match neither.
  stream_->setf(f, std::ios_base::basefield);
}

TextWriter& WriteEndLine(TextWriter& w) {
  w.Put('\n');
  w.Flush();
  return w;
}

IndentScope::IndentScope(TextWriter& w, int32 n) : writer_(w), n_(n) {
  writer_.Flush();
  writer_.IndentingStream().Buffer().AddIndentation(n_);
}

IndentScope::~IndentScope() {
  try {
    writer_.Flush();
  } catch (...) {
    // The text stays with the writer; only the indentation must be restored.
  }
  writer_.IndentingStream().Buffer().AddIndentation(-n_);
}

// ---------------------------------------------------------------------------
// StringTextWriter and conversions

StringTextWriter::StringTextWriter() : ownStream_(new IndentingOutputStreamToOStream(&adapter_)) {
  SetStream(ownStream_);
}

// Runs while adapter_ and buffer_ still exist, since the stream's buffer may flush leftover text
// into them as it is destroyed.
StringTextWriter::~StringTextWriter() { delete ownStream_; }

void StringTextWriter::GetString(xstring& out) {
  // Text may still sit in the stream's put area; without this flush the tail would be missing from
  // the result. The line state is kept: if the text taken ends in mid-line, the next text
  // continues that line without indentation.
  Flush();
  xstring text;
  text.ResizeExact(buffer_.GetSize());
  buffer_.CopyTo(text.Data());
  buffer_.Resize(0);
  buffer_.SetPosition(0);
  out = static_cast<xstring&&>(text);
}

xstring StringTextWriter::ToXString() {
  xstring r;
  GetString(r);
  return r;
}

xstring Int32ToXString(int32 v) {
  char buf[kFormatBufferSize];
  FormatInt32(v, buf, FormatFlag::Dec);
  return xstring(buf);
}

xstring UInt16ToXString(uint16 v) {
  char buf[kFormatBufferSize];
  FormatUInt16(v, buf, FormatFlag::Dec);
  return xstring(buf);
}

void FormatToXString(xstring& out, const char* format, ...) {
  char buf[5000];
  // uselocale affects the calling thread only, so other threads keep their locale. The previous
  // one is put back right after formatting.
  locale_t previous = uselocale(ClassicLocale());
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  uselocale(previous);
  // vsnprintf returns the length the full text needs, so a result of 6000 is limited to the 4999
  // chars present in buf. An error, reported as a negative value, gives an empty string.
  if (n < 0) n = 0;
  out.Assign(buf, std::min<int>(n, sizeof buf - 1));
}

}  // namespace orvo
