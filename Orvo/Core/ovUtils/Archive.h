// Binary archives: the buffered writer `Archive` and the bounded reader
// `InputArchive`, with the compact unsigned integer codec that every binary
// format of the system uses for counts, lengths and identifiers.
//
// Fixed-width scalars are stored raw, little-endian. A compact unsigned
// integer takes one to five bytes; its payload is big-endian:
//
//   0 .. 0x7F                 0xxxxxxx
//   0x80 .. 0x3FFF            10xxxxxx xxxxxxxx
//   0x4000 .. 0x1FFFFF        110xxxxx + 2 bytes
//   0x200000 .. 0xFFFFFFF     1110xxxx + 3 bytes
//   0x10000000 .. 0xFFFFFFFF  0xF0     + 4 bytes
//
// Writers always choose the shortest form; readers decode by the first byte.
//
// Every reader is bounded. An `InputArchive` carries both its cursor and the
// end of the bytes it may read; each decode checks what is left before it
// reads, and every count is checked against the bytes left before anything is
// allocated for it. Short input raises `EndOfStreamException`; malformed input
// raises `DeserialisationException`. No reader ever reads past its end.
#pragma once

#include <bit>
#include <cstring>
#include <type_traits>

#include "ovUtils/BasicTypes.h"
#include "ovUtils/xstring.h"

namespace orvo {

static_assert(std::endian::native == std::endian::little,
              "archives copy scalars in host order, which must be little-endian");

class Archive;
class IInputStream;
class IOutputStream;

// Raise `EndOfStreamException`; kept out of line so that the checks inlined
// into every reader stay small.
[[noreturn]] void ThrowEndOfStream();

// ---------------------------------------------------------------------------
// InputArchive

// A read position inside bytes held in memory, together with the end of
// those bytes. Passed and returned by value: every reader takes the archive
// and returns the one just past what it consumed.
class InputArchive {
 public:
  constexpr InputArchive() noexcept = default;
  constexpr InputArchive(const octet* begin, const octet* end) noexcept : cursor_(begin), end_(end) {}
  // The size bytes at data. (A template, so that a literal 0 can't pass for
  // a null end pointer.)
  template <class N, std::enable_if_t<std::is_integral_v<N>, int> = 0>
  InputArchive(const void* data, N size) noexcept
      : cursor_(static_cast<const octet*>(data)),
        end_(static_cast<const octet*>(data) + static_cast<std::size_t>(size)) {}

  const octet* GetCursor() const noexcept { return cursor_; }
  const octet* GetEnd() const noexcept { return end_; }
  std::size_t GetRemaining() const noexcept { return static_cast<std::size_t>(end_ - cursor_); }
  bool AtEnd() const noexcept { return cursor_ == end_; }

  // Raises `EndOfStreamException` unless at least n bytes are left.
  void Require(std::size_t n) const {
    if (n > GetRemaining()) ThrowEndOfStream();
  }

  // The archive n bytes further on (checked).
  InputArchive Skip(std::size_t n) const {
    Require(n);
    return InputArchive(cursor_ + n, end_);
  }

  // The next n bytes as an archive of their own (checked), for reading a
  // record whose length is known. `Skip(n)` gives the position after it.
  InputArchive Take(std::size_t n) const {
    Require(n);
    return InputArchive(cursor_, cursor_ + n);
  }

  friend bool operator==(const InputArchive& a, const InputArchive& b) noexcept {
    return a.cursor_ == b.cursor_ && a.end_ == b.end_;
  }

 private:
  const octet* cursor_ = nullptr;
  const octet* end_ = nullptr;
};

// Fixed-width scalars: the raw little-endian bytes of any arithmetic or
// enumeration type.
template <class T>
inline InputArchive ReadScalar(InputArchive in, T& value) {
  static_assert(std::is_arithmetic_v<T> || std::is_enum_v<T>);
  static_assert(!std::is_same_v<T, bool>, "use ReadBool");
  in.Require(sizeof(T));
  std::memcpy(&value, in.GetCursor(), sizeof(T));
  return InputArchive(in.GetCursor() + sizeof(T), in.GetEnd());
}

inline InputArchive ReadByte(InputArchive in, octet& v) { return ReadScalar(in, v); }
inline InputArchive ReadInt16(InputArchive in, int16& v) { return ReadScalar(in, v); }
inline InputArchive ReadInt32(InputArchive in, int32& v) { return ReadScalar(in, v); }
inline InputArchive ReadInt64(InputArchive in, int64& v) { return ReadScalar(in, v); }
inline InputArchive ReadFloat32(InputArchive in, float32& v) { return ReadScalar(in, v); }
inline InputArchive ReadFloat64(InputArchive in, float64& v) { return ReadScalar(in, v); }

// One byte; any value other than 0 reads as true.
inline InputArchive ReadBool(InputArchive in, bool& v) {
  octet b;
  in = ReadByte(in, b);
  v = b != 0;
  return in;
}

inline InputArchive ReadInt32Pair(InputArchive in, int32& first, int32& second) {
  return ReadInt32(ReadInt32(in, first), second);
}

// n raw bytes into dst.
inline InputArchive ReadBytes(InputArchive in, void* dst, std::size_t n) {
  in.Require(n);
  if (n != 0) std::memcpy(dst, in.GetCursor(), n);
  return InputArchive(in.GetCursor() + n, in.GetEnd());
}

// 16 raw bytes (an identifier).
inline InputArchive ReadBytes16(InputArchive in, void* dst) { return ReadBytes(in, dst, 16); }

// ---------------------------------------------------------------------------
// Compact unsigned integers

inline constexpr int kMaxCompactUInt32Size = 5;

// Number of bytes of the compact form of v.
constexpr int CompactUInt32Size(uint32 v) noexcept {
  return v < 0x80u ? 1 : v < 0x4000u ? 2 : v < 0x200000u ? 3 : v < 0x10000000u ? 4 : 5;
}

// Writes the compact form of v at out (which must have room for
// `kMaxCompactUInt32Size` bytes) and returns the end of what it wrote.
octet* EncodeCompactUInt32(octet* out, uint32 v) noexcept;

// Reads one compact integer of two or more bytes; `DecodeCompactUInt32` keeps
// the one-byte case inline.
InputArchive DecodeLongCompactUInt32(InputArchive in, uint32& v);

// Reads one compact integer. The low four bits of a five-byte form's first
// byte are ignored (0xF0 to 0xFF all announce four more bytes).
inline InputArchive DecodeCompactUInt32(InputArchive in, uint32& v) {
  const octet* p = in.GetCursor();
  if (p != in.GetEnd() && *p < 0x80) {
    v = *p;
    return InputArchive(p + 1, in.GetEnd());
  }
  return DecodeLongCompactUInt32(in, v);
}

// As `DecodeCompactUInt32`, except that a first byte from 0xF1 to 0xFF is
// consumed alone and returned as v with escape set. 0xF0 is the ordinary
// five-byte form.
InputArchive DecodeCompactUInt32WithEscape(InputArchive in, uint32& v, bool& escape);

// As `DecodeCompactUInt32`, but only the shortest form is accepted; any other
// raises `DeserialisationException`. For bytes that are compared or hashed as
// keys, where two spellings of one number would be two different keys.
InputArchive DecodeShortestCompactUInt32(InputArchive in, uint32& v);

// Reads a compact count of elements that each take at least minElementBytes
// in the input (at least 1), and raises `EndOfStreamException` when the bytes
// left cannot hold that many. Every reader of a counted sequence uses this
// before sizing anything by the count.
InputArchive DecodeCount(InputArchive in, uint32& count, std::size_t minElementBytes = 1);

// Reads a compact schema number and accepts 1 <= version <= maximum; any
// other number raises `DeserialisationException` ("Bad schema (...").
InputArchive ReadSchemaVersion(InputArchive in, int32 maximum, int32& version);

// A compact byte count, then the bytes. The string is unchanged when this raises.
InputArchive ReadXStringFromMemory(InputArchive in, xstring& s);
// A compact count of 16-bit units, then each unit little-endian.
InputArchive ReadXString16FromMemory(InputArchive in, xstring16& s);

// ---------------------------------------------------------------------------
// Archive

// The hook through which an archive may write object-id high parts in a form
// of its owner's choosing (see the persistent references).
class IItemSerialiser {
 public:
  virtual void Serialise(Archive& ar, const uint32* oidHigh) = 0;

 protected:
  ~IItemSerialiser() = default;
};

// The input side of an archive: bytes obtained one at a time, first from the
// pending bytes supplied by the owner, then from a source stream.
class ArchiveInputSide {
 public:
  ArchiveInputSide() noexcept = default;
  ~ArchiveInputSide();
  ArchiveInputSide(const ArchiveInputSide&) = delete;
  ArchiveInputSide& operator=(const ArchiveInputSide&) = delete;

  void SetSource(IInputStream* source) noexcept { source_ = source; }
  IInputStream* GetSource() const noexcept { return source_; }

  // Queues bytes to be read before anything from the source.
  void AppendPending(const void* bytes, std::size_t n);
  std::size_t GetPendingCount() const noexcept { return pendingEnd_ - pendingBegin_; }

  // Obtains one byte: returns 1 and sets b, or 0 when none is left.
  int Read(octet& b);
  // Obtains one byte or raises `EndOfStreamException`.
  octet ReadByte();

  // Frees the pending bytes.
  void Release() noexcept;

 private:
  IInputStream* source_ = nullptr;
  octet* pending_ = nullptr;
  std::size_t pendingBegin_ = 0;
  std::size_t pendingEnd_ = 0;
  std::size_t capacity_ = 0;
};

// A buffered binary writer over an output stream. Writes collect in a
// 4096-byte buffer that is passed to the sink when it cannot take the next
// write, on `Flush` and on destruction; runs of 1025 bytes or more bypass the
// buffer. Errors of the sink surface from the write that flushes, or from
// `Flush`; the destructor traces them instead of raising.
class Archive {
 public:
  static constexpr std::size_t kBufferSize = 4096;
  static constexpr std::size_t kDirectWriteThreshold = 1025;

  explicit Archive(IOutputStream* sink) noexcept : cursor_(buffer_), sink_(sink) {}
  ~Archive();
  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;

  // Passes the pending bytes to the sink (the sink itself is not flushed).
  void Flush();

  // Bytes written so far: those passed to the sink plus those pending.
  uint64 GetPosition() const noexcept { return flushed_ + GetPendingCount(); }
  std::size_t GetPendingCount() const noexcept { return static_cast<std::size_t>(cursor_ - buffer_); }
  IOutputStream* GetSink() const noexcept { return sink_; }

  IItemSerialiser* GetItemSerialiser() const noexcept { return itemSerialiser_; }
  void SetItemSerialiser(IItemSerialiser* s) noexcept { itemSerialiser_ = s; }

  ArchiveInputSide& GetInputSide() noexcept { return input_; }

  template <class T>
  void WriteScalar(T value) {
    static_assert(std::is_arithmetic_v<T> || std::is_enum_v<T>);
    std::memcpy(Room(sizeof(T)), &value, sizeof(T));
    cursor_ += sizeof(T);
  }

  void WriteByte(octet v) { WriteScalar(v); }
  void WriteInt16(int16 v) { WriteScalar(v); }
  void WriteInt32(int32 v) { WriteScalar(v); }
  void WriteInt64(int64 v) { WriteScalar(v); }
  void WriteFloat32(float32 v) { WriteScalar(v); }
  void WriteFloat64(float64 v) { WriteScalar(v); }
  void WriteInt32Pair(int32 first, int32 second) {
    octet* p = Room(8);
    std::memcpy(p, &first, 4);
    std::memcpy(p + 4, &second, 4);
    cursor_ += 8;
  }
  // 16 raw bytes (an identifier).
  void WriteBytes16(const void* bytes) {
    std::memcpy(Room(16), bytes, 16);
    cursor_ += 16;
  }

  void WriteCompactUInt32(uint32 v);

  // n raw bytes.
  void WriteBuffer(const void* bytes, std::size_t n);

  // The whole remaining content of the stream.
  void WriteStream(IInputStream& in);

  // Writes the items of [first, last) straight into the buffer: `put(p,
  // item)` writes one item's bytes at p, at most maxItemSize of them
  // (0 < maxItemSize <= kBufferSize), and answers the end of what it wrote.
  // The room left is checked once per item, and the buffer passed to the
  // sink only when an item might not fit.
  template <class It, class Put>
  void WriteEach(It first, It last, std::size_t maxItemSize, Put&& put) {
    while (first != last) {
      octet* p = Room(maxItemSize);
      octet* const limit = buffer_ + (kBufferSize - maxItemSize);
      do {
        p = put(p, *first);
        ++first;
      } while (first != last && p <= limit);
      cursor_ = p;
    }
  }

 private:
  // A pointer to k free bytes at the cursor, flushing first when fewer are
  // free; k is at most kBufferSize.
  octet* Room(std::size_t k) {
    if (kBufferSize - GetPendingCount() < k) Flush();
    return cursor_;
  }
  void WriteToSink(const octet* bytes, std::size_t n);

  octet buffer_[kBufferSize];
  octet* cursor_;
  IOutputStream* sink_;
  uint64 flushed_ = 0;
  IItemSerialiser* itemSerialiser_ = nullptr;
  ArchiveInputSide input_;
};

// Passes the archive's pending bytes to the sink and flushes the sink; a
// failure is traced, never raised. For destructors.
void FlushArchiveAndSinkNoThrow(Archive& ar, IOutputStream& sink) noexcept;

template <class TStream>
struct ArchiveStreamMember {
  TStream stream;
};

// An archive together with the stream it writes to, which it owns. On
// destruction the pending bytes go to the stream and the stream is flushed.
template <class TStream>
class ArchiveOnStream : private ArchiveStreamMember<TStream>, public Archive {
 public:
  template <class... Args>
  explicit ArchiveOnStream(Args&&... args)
      : ArchiveStreamMember<TStream>{TStream(static_cast<Args&&>(args)...)}, Archive(&this->stream) {}
  ~ArchiveOnStream() { FlushArchiveAndSinkNoThrow(*this, this->stream); }

  TStream& GetStream() noexcept { return this->stream; }
};

void SerialiseXString(Archive& ar, const xstring& s);
void SerialiseXString16(Archive& ar, const xstring16& s);

// Reads a compact integer byte by byte from the archive's input side; raises
// `EndOfStreamException` when a byte cannot be obtained.
uint32 ReadCompactUInt32FromStream(Archive& ar);

}  // namespace orvo
