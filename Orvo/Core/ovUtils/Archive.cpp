/*
 * Reads and writes the binary form in which integers, counts and strings travel. Decoders over
 * memory take an InputArchive by value and return one advanced past what they read, so calls nest
 * or chain, and running out of bytes raises an end-of-stream exception. Archive gathers small
 * writes in its buffer and passes them to the sink on Flush, when the buffer is full or on
 * destruction; large runs go to the sink directly, after a flush that keeps the order. Its input
 * side serves appended pending bytes before it asks its source.
 */
#include "ovUtils/Archive.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <new>

#include "ovUtils/Exceptions.h"
#include "ovUtils/Streams.h"
#include "ovUtils/TextWriter.h"
#include "ovUtils/Trace.h"

namespace orvo {

void ThrowEndOfStream() { throw EndOfStreamException(); }

// ---------------------------------------------------------------------------
// Compact unsigned integers

octet* EncodeCompactUInt32(octet* out, uint32 v) noexcept {
  // The leading one bits of the first byte tell how many bytes follow, and value bytes go highest
  // first. 300 is 0x12C and becomes 0x81 0x2C.
  if (v < 0x80u) {
    out[0] = static_cast<octet>(v);
    return out + 1;
  }
  if (v < 0x4000u) {
    out[0] = static_cast<octet>(0x80u | (v >> 8));
    out[1] = static_cast<octet>(v);
    return out + 2;
  }
  if (v < 0x200000u) {
    out[0] = static_cast<octet>(0xC0u | (v >> 16));
    out[1] = static_cast<octet>(v >> 8);
    out[2] = static_cast<octet>(v);
    return out + 3;
  }
  if (v < 0x10000000u) {
    out[0] = static_cast<octet>(0xE0u | (v >> 24));
    out[1] = static_cast<octet>(v >> 16);
    out[2] = static_cast<octet>(v >> 8);
    out[3] = static_cast<octet>(v);
    return out + 4;
  }
  // The five-byte form keeps no value bits in its first byte; all 32 follow.
  out[0] = 0xF0;
  out[1] = static_cast<octet>(v >> 24);
  out[2] = static_cast<octet>(v >> 16);
  out[3] = static_cast<octet>(v >> 8);
  out[4] = static_cast<octet>(v);
  return out + 5;
}

namespace {

// Length of the compact form announced by its first byte.
inline std::size_t CompactLength(octet first) noexcept {
  // These bounds mirror the prefixes the encoder writes. Bytes above 0xF0 also count as five.
  if (first < 0x80) return 1;
  if (first < 0xC0) return 2;
  if (first < 0xE0) return 3;
  if (first < 0xF0) return 4;
  return 5;
}

// Decodes a compact form of length n (1..5) whose bytes are all present.
inline uint32 CompactValue(const octet* p, std::size_t n) noexcept {
  // The masks strip the length bits: 0x81 0x2C gives (1 << 8) | 0x2C = 300. The five-byte case
  // ignores p[0], so 0xF1 to 0xFF decode like 0xF0.
  switch (n) {
    case 1:
      return p[0];
    case 2:
      return (uint32(p[0] & 0x3F) << 8) | p[1];
    case 3:
      return (uint32(p[0] & 0x1F) << 16) | (uint32(p[1]) << 8) | p[2];
    case 4:
      return (uint32(p[0] & 0x0F) << 24) | (uint32(p[1]) << 16) | (uint32(p[2]) << 8) | p[3];
    default:
      return (uint32(p[1]) << 24) | (uint32(p[2]) << 16) | (uint32(p[3]) << 8) | p[4];
  }
}

}  // namespace

InputArchive DecodeLongCompactUInt32(InputArchive in, uint32& v) {
  // One byte must be there before the length can be read from it; the whole form is then required
  // before it is decoded.
  in.Require(1);
  const octet* p = in.GetCursor();
  const std::size_t n = CompactLength(p[0]);
  in.Require(n);
  v = CompactValue(p, n);
  return InputArchive(p + n, in.GetEnd());
}

InputArchive DecodeCompactUInt32WithEscape(InputArchive in, uint32& v, bool& escape) {
  in.Require(1);
  const octet first = *in.GetCursor();
  // The encoder never starts with a byte above 0xF0, which leaves those free as escapes. An escape
  // takes one byte, and v receives that byte itself.
  if (first > 0xF0) {
    v = first;
    escape = true;
    return in.Skip(1);
  }
  escape = false;
  return DecodeCompactUInt32(in, v);
}

InputArchive DecodeShortestCompactUInt32(InputArchive in, uint32& v) {
  const InputArchive after = DecodeCompactUInt32(in, v);
  const auto used = static_cast<std::size_t>(after.GetCursor() - in.GetCursor());
  // 0x80 0x05 decodes to 5 in two bytes where one would do, and is refused. The second test
  // catches five-byte forms that start with 0xF1 to 0xFF, whose length alone looks right.
  if (used != static_cast<std::size_t>(CompactUInt32Size(v)) || (used == 5 && *in.GetCursor() != 0xF0))
    ThrowDeserialisationException("Compact integer not in its shortest form");
  return after;
}

InputArchive DecodeCount(InputArchive in, uint32& count, std::size_t minElementBytes) {
  in = DecodeCompactUInt32(in, count);
  // At least 1, so the division below can't be by zero. Dividing also avoids the overflow that
  // count * per could have: with 16 bytes left and 4 per element, a count of 5 exceeds 4 and
  // throws before a caller allocates for it.
  const std::size_t per = std::max<std::size_t>(minElementBytes, 1);
  if (count > in.GetRemaining() / per) ThrowEndOfStream();
  return in;
}

InputArchive ReadSchemaVersion(InputArchive in, int32 maximum, int32& version) {
  uint32 v;
  in = DecodeCompactUInt32(in, v);
  // Values above 0x7FFFFFFF turn negative here and fail the lower bound. version is written only
  // when the check passes.
  const auto signedV = static_cast<int32>(v);
  if (signedV >= 1 && signedV <= maximum) {
    version = signedV;
    return in;
  }
  StringTextWriter w;
  w.WriteCStr("Bad schema (");
  w.WriteInt32(signedV);
  if (maximum == 1) {
    w.WriteCStr(") - should be 1");
  } else {
    w.WriteCStr(") - should be between 1 and ");
    w.WriteInt32(maximum);
  }
  throw DeserialisationException(w.ToXString());
}

namespace {

template <class C>
InputArchive ReadCounted(InputArchive in, basic_xstring<C>& s) {
  uint32 n;
  in = DecodeCount(in, n, sizeof(C));
  // n counts characters, not bytes. This keeps both n and n * sizeof(C) within ssize32, while
  // DecodeCount has already made sure that the bytes are present.
  if (n > static_cast<uint32>(std::numeric_limits<ssize32>::max()) / sizeof(C))
    ThrowDeserialisationException("String too long");
  s.Assign(reinterpret_cast<const C*>(in.GetCursor()), static_cast<ssize32>(n));
  return in.Skip(n * sizeof(C));
}

}  // namespace

InputArchive ReadXStringFromMemory(InputArchive in, xstring& s) { return ReadCounted(in, s); }
InputArchive ReadXString16FromMemory(InputArchive in, xstring16& s) { return ReadCounted(in, s); }

void SerialiseXString(Archive& ar, const xstring& s) {
  ar.WriteCompactUInt32(static_cast<uint32>(s.Length()));
  ar.WriteBuffer(s.Data(), static_cast<std::size_t>(s.Length()));
}

void SerialiseXString16(Archive& ar, const xstring16& s) {
  ar.WriteCompactUInt32(static_cast<uint32>(s.Length()));
  // The length prefix counts 16-bit units, so twice as many bytes follow, in the host's byte
  // order.
  ar.WriteBuffer(s.Data(), static_cast<std::size_t>(s.Length()) * 2);
}

// ---------------------------------------------------------------------------
// ArchiveInputSide

ArchiveInputSide::~ArchiveInputSide() { Release(); }

// Leaves an empty state in which a second call does no harm; Archive's destructor calls it before
// the member's own destructor does.
void ArchiveInputSide::Release() noexcept {
  std::free(pending_);
  pending_ = nullptr;
  pendingBegin_ = pendingEnd_ = capacity_ = 0;
}

// Unread bytes lie between pendingBegin_ and pendingEnd_. With capacity 16 and bytes 10 to 14
// unread, adding 8 slides the 4 to the front and ends at 12; adding 20 grows to max(32, 24) = 32.
// The bytes passed in must not lie in pending_ itself, which may be freed or moved before they are
// copied.
void ArchiveInputSide::AppendPending(const void* bytes, std::size_t n) {
  if (n == 0) return;
  const std::size_t count = GetPendingCount();
  if (pendingEnd_ + n > capacity_) {
    // Drop what was already read, then grow if it still doesn't fit.
    if (count + n > capacity_) {
      const std::size_t newCapacity = std::max(capacity_ * 2, count + n);
      auto* grown = static_cast<octet*>(std::malloc(newCapacity));
      // Thrown before anything changes, so the unread bytes survive a failed allocation.
      if (!grown) throw std::bad_alloc();
      if (count) std::memcpy(grown, pending_ + pendingBegin_, count);
      std::free(pending_);
      pending_ = grown;
      capacity_ = newCapacity;
    } else {
      // The two ranges may overlap, hence memmove.
      std::memmove(pending_, pending_ + pendingBegin_, count);
    }
    pendingBegin_ = 0;
    pendingEnd_ = count;
  }
  std::memcpy(pending_ + pendingEnd_, bytes, n);
  pendingEnd_ += n;
}

int ArchiveInputSide::Read(octet& b) {
  if (pendingBegin_ != pendingEnd_) {
    b = pending_[pendingBegin_++];
    // Going back to the start once everything is read makes the whole capacity usable again
    // without a move.
    if (pendingBegin_ == pendingEnd_) pendingBegin_ = pendingEnd_ = 0;
    return 1;
  }
  // Without a source, the end of the pending bytes is the end of input.
  if (!source_) return 0;
  return source_->ReadStream(&b, 1) == 1 ? 1 : 0;
}

octet ArchiveInputSide::ReadByte() {
  octet b;
  if (Read(b) != 1) ThrowEndOfStream();
  return b;
}

uint32 ReadCompactUInt32FromStream(Archive& ar) {
  ArchiveInputSide& in = ar.GetInputSide();
  const octet first = in.ReadByte();
  // Bytes are taken one at a time, and only as many as the first one announces, because a byte
  // read too far could not be put back. Each test checks the next length bit.
  if ((first & 0x80) == 0) return first;
  const octet second = in.ReadByte();
  if ((first & 0x40) == 0) return (uint32(first & 0x3F) << 8) | second;
  const octet third = in.ReadByte();
  if ((first & 0x20) == 0) return (uint32(first & 0x1F) << 16) | (uint32(second) << 8) | third;
  const octet fourth = in.ReadByte();
  if ((first & 0x10) == 0)
    return (uint32(first & 0x0F) << 24) | (uint32(second) << 16) | (uint32(third) << 8) | fourth;
  const octet fifth = in.ReadByte();
  return (uint32(second) << 24) | (uint32(third) << 16) | (uint32(fourth) << 8) | fifth;
}

// ---------------------------------------------------------------------------
// Archive

namespace {

// A null e stands for an exception of some other type. Failures of tracing itself are swallowed,
// since this runs in destructors and noexcept functions.
void TraceLostBytes(const IException* e) noexcept {
  try {
    Tracer t;
    t.WriteCStr("Archive: bytes lost on destruction");
    if (e) {
      t.WriteCStr(": ");
      e->Write(t);
    }
    t.Put('\n');
  } catch (...) {
  }
}

}  // namespace

Archive::~Archive() {
  // Unread input is dropped, while unsent output is still flushed, so the sink must outlive the
  // archive. A failure is traced because it must not leave the destructor.
  input_.Release();
  try {
    Flush();
  } catch (const IException& e) {
    TraceLostBytes(&e);
  } catch (...) {
    TraceLostBytes(nullptr);
  }
}

// If the archive's flush throws, the sink's is skipped.
void FlushArchiveAndSinkNoThrow(Archive& ar, IOutputStream& sink) noexcept {
  try {
    ar.Flush();
    sink.Flush();
  } catch (const IException& e) {
    TraceLostBytes(&e);
  } catch (...) {
    TraceLostBytes(nullptr);
  }
}

void Archive::Flush() {
  const std::size_t n = GetPendingCount();
  if (n == 0) return;
  // The buffer is emptied before the sink sees it: a sink that fails keeps
  // the failure, and the destructor doesn't pass the same bytes again.
  cursor_ = buffer_;
  WriteToSink(buffer_, n);
}

void Archive::WriteToSink(const octet* bytes, std::size_t n) {
  // The sink takes 32-bit counts; pass larger runs in pieces.
  constexpr std::size_t kMaxChunk = std::size_t(1) << 30;
  while (n > 0) {
    const std::size_t chunk = std::min(n, kMaxChunk);
    sink_->WriteStream(bytes, static_cast<ssize32>(chunk));
    // Advanced piece by piece, so after a throw it counts just the pieces the sink accepted.
    flushed_ += chunk;
    bytes += chunk;
    n -= chunk;
  }
}

void Archive::WriteCompactUInt32(uint32 v) {
  // Room gets the exact encoded size, the encoder writes in place, and its return value becomes
  // the new cursor.
  cursor_ = EncodeCompactUInt32(Room(static_cast<std::size_t>(CompactUInt32Size(v))), v);
}

void Archive::WriteBuffer(const void* bytes, std::size_t n) {
  if (n < kDirectWriteThreshold) {
    // After this flush the run must fit in the empty buffer, so kDirectWriteThreshold must not be
    // raised past what kBufferSize can hold.
    if (GetPendingCount() + n > kBufferSize) Flush();
    if (n != 0) std::memcpy(cursor_, bytes, n);
    cursor_ += n;
    return;
  }
  // Earlier buffered bytes have to reach the sink before this run, which bypasses the buffer.
  Flush();
  WriteToSink(static_cast<const octet*>(bytes), n);
}

void Archive::WriteStream(IInputStream& in) {
  Flush();
  // The copy bypasses the buffer too. If it throws, flushed_ doesn't include what was already
  // copied.
  flushed_ += CopyStream(*sink_, in);
}

}  // namespace orvo
