/*
 * Converts the root block of a store between raw bytes and records, and does the same for the
 * segment usage table and packet-map nodes. Encoding sends a DivisionBody through an Archive into
 * a zeroed buffer, which is sealed last with its sequence copies and CRC. Decoding checks the
 * header first, then inspects both divisions, chooses one and reads its body with the checks that
 * the header's segment size makes possible. No state is kept between calls. Each writer and its
 * reader must list the same fields in the same order, so a change to one needs the same change in
 * the other.
 */
#include "ovLss/LssFormat.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "ovLss/LssBytes.h"
#include "ovUtils/Archive.h"
#include "ovUtils/Crc32.h"
#include "ovUtils/Exceptions.h"
#include "ovUtils/File.h"

namespace orvo {

using namespace lss;

namespace {

constexpr char kBeginMarker[] = "LSS-BEGIN-DIV";
constexpr char kEndMarker[] = "LSS-END-DIV";
// The terminating zero is left out of the stored marker, so this is 13 for the begin marker and 11
// for the end marker.
constexpr int32 kBeginMarkerLength = sizeof(kBeginMarker) - 1;
constexpr int32 kEndMarkerLength = sizeof(kEndMarker) - 1;
constexpr int32 kSutSchema = 1;

// Header field offsets.
constexpr int32 kSchemaOffset = 12;
constexpr int32 kRootHeaderSizeOffset = 16;
constexpr int32 kRootBlockSizeOffset = 20;
constexpr int32 kSegmentSizeOffset = 24;
constexpr int32 kSectorSizeOffset = 28;

// Being noreturn lets ReadRecord end in its catch block without a return value.
[[noreturn]] void ThrowCorrupt(const std::string& text) { throw CorruptLSSException(text.c_str()); }

// Runs a bounded read of stored bytes, turning "ran out of bytes" into
// corruption of the named record.
template <class F>
auto ReadRecord(const char* what, F&& read) {
  try {
    return read();
  } catch (const EndOfStreamException&) {
    // Only running out of bytes is translated here. Other exceptions, such as the schema error of
    // CheckLssSchema, reach the caller unchanged.
    ThrowCorrupt(std::string("LSS is corrupt : ") + what + " runs past the end of its data");
  }
}

bool ReadMarker(InputArchive& in, const char* marker, int32 length) {
  int32 n = 0;
  in = ReadInt32(in, n);
  // A wrong length fails before any marker byte is looked at, so a damaged length never decides
  // how much is compared or skipped.
  if (n != length) return false;
  // GetCursor exposes raw memory to memcmp, so the bytes must be known to be there first.
  in.Require(static_cast<std::size_t>(length));
  bool same = std::memcmp(in.GetCursor(), marker, static_cast<std::size_t>(length)) == 0;
  in = in.Skip(static_cast<std::size_t>(length));
  return same;
}

void WriteMarker(Archive& ar, const char* marker, int32 length) {
  ar.WriteInt32(length);
  ar.WriteBuffer(marker, static_cast<std::size_t>(length));
}

// Reads two schema words, one before the total and one after the small/large flag, then either
// table. The result is the archive advanced past the record, which lets the caller continue with
// the next field.
InputArchive ReadSut(InputArchive in, int32 segmentSize, SutRecord& out) {
  int32 schema = 0;
  in = ReadInt32(in, schema);
  CheckLssSchema(schema, kSutSchema);
  octet isSmall = 0;
  in = ReadInt64(in, out.totalLiveBytes);
  in = ReadByte(in, isSmall);
  out.isSmall = isSmall != 0;
  in = ReadInt32(in, schema);
  CheckLssSchema(schema, kSutSchema);

  int32 count = 0;
  in = ReadInt32(in, count);
  // A negative count must be refused before the casts to size_t below, which would turn it into a
  // huge number.
  if (count < 0) ThrowCorrupt("LSS is corrupt : Bad segment usage table");
  // Clearing the fields of both forms keeps a reused record from mixing old entries with the form
  // read now.
  out.numSegments = 0;
  out.utilisation.clear();
  out.pageSegIds.clear();
  if (out.isSmall) {
    // Checked before the resize, so a damaged count raises an error instead of causing a large
    // allocation.
    in.Require(static_cast<std::size_t>(count) * 4);
    out.utilisation.resize(static_cast<std::size_t>(count));
    for (int32& u : out.utilisation) {
      in = ReadInt32(in, u);
      if (u < 0 || u > segmentSize) ThrowCorrupt("LSS is corrupt : Bad segment usage table");
    }
    return in;
  }
  out.numSegments = count;
  int32 pages = 0;
  in = ReadInt32(in, pages);
  // Held as int64 so that the rounding sum below cannot overflow when count is near the int32
  // limit.
  int64 perPage = SutEntriesPerPage(segmentSize);
  // The page count must be the segment count divided by the entries per page, rounded up. With
  // 0x80000-byte segments a page holds 131072 entries, so 131072 segments need 1 page and 131073
  // need 2.
  if (pages < 0 || pages != (count + perPage - 1) / perPage) ThrowCorrupt("LSS is corrupt : Bad segment usage table");
  in.Require(static_cast<std::size_t>(pages) * 4);
  out.pageSegIds.resize(static_cast<std::size_t>(pages));
  for (int32& id : out.pageSegIds) {
    in = ReadInt32(in, id);
    // Segment ids start at 1, and 0 names no segment, so each page must have a real place.
    if (id < 1) ThrowCorrupt("LSS is corrupt : Bad segment usage table");
  }
  return in;
}

InputArchive ReadRpmNode(InputArchive in, int32 level, RpmNodeRecord& out) {
  int32 schema = 0;
  in = ReadInt32(in, schema);
  CheckLssSchema(schema, kRpmNodeSchema);
  in = ReadInt32(in, out.numChildren);
  // The slots array has 256 entries, so this bound must hold before the loop indexes it.
  if (out.numChildren < 0 || out.numChildren > kRpmFanOut) ThrowCorrupt("LSS is corrupt : Bad packet-map node");
  // Slots from numChildren upwards are not stored and must read as empty, even when the record is
  // reused.
  out.slots.fill(SegmentLocation{});
  for (int32 i = 0; i < out.numChildren; ++i) in = ReadInt32Pair(in, out.slots[i].segId, out.slots[i].offset);
  out.allocationHint = 0;
  out.allocationCount = 0;
  out.levelWord = 0;
  // Schema 1 ends after the slots, schema 2 adds the hint and schema 3 the count; fields an older
  // record lacks stay 0. The level word depends on the level alone and follows whichever of these
  // are present.
  if (schema >= 2) in = ReadInt32(in, out.allocationHint);
  if (schema >= 3) in = ReadInt32(in, out.allocationCount);
  if (RpmLevelHasWord(level)) in = ReadInt32(in, out.levelWord);
  return in;
}

void WriteDivisionBody(Archive& ar, const DivisionBody& body) {
  WriteMarker(ar, kBeginMarker, kBeginMarkerLength);
  ar.WriteInt32(kDivisionSchema);
  WriteSutRecord(ar, body.sut);
  WriteRpmNodeRecord(ar, body.root, 7);
  ar.WriteInt32Pair(body.lastCheckPoint.segId, body.lastCheckPoint.offset);
  ar.WriteInt32(body.mssn);
  ar.WriteBytes16(&body.cpid);
  ar.WriteInt64(body.numTransactions);
  ar.WriteInt32(body.numCheckPoints);
  WriteMarker(ar, kEndMarker, kEndMarkerLength);
}

// The first 4 bytes hold the CRC itself and are left out. Both sequence copies and the zeros after
// the body are covered.
uint32 DivisionCrc(const octet* division) { return Crc32(division + 4, kDivisionSize - 4); }

}  // namespace

// Zero and negative schemas are refused as well as newer ones. Schema 5 with newest 4 gives "Bad
// schema (5) - should be between 1 and 4".
void CheckLssSchema(int32 schema, int32 newest) {
  if (schema >= 1 && schema <= newest) return;
  std::string text = "Bad schema (" + std::to_string(schema) + ") - should be ";
  text += newest == 1 ? std::string("1") : "between 1 and " + std::to_string(newest);
  ThrowDeserialisationException(text.c_str());
}

// ---------------------------------------------------------------------------
// Root header

void EncodeRootHeaderFirstHalf(octet* out, int32 segmentSize, int32 diskSectorSize) {
  // The magic fills bytes 0 to 11 and the five integers bytes 12 to 31; the rest of the half stays
  // zero.
  std::memset(out, 0, kRootHeaderHalfSize);
  std::memcpy(out, kLssMagic, sizeof(kLssMagic));
  StoreInt32(out + kSchemaOffset, kRootHeaderSchema);
  StoreInt32(out + kRootHeaderSizeOffset, kRootHeaderSize);
  StoreInt32(out + kRootBlockSizeOffset, kRootBlockSize);
  StoreInt32(out + kSegmentSizeOffset, segmentSize);
  StoreInt32(out + kSectorSizeOffset, diskSectorSize);
}

// The flag has a half of its own, so changing it does not rewrite the sizes in the first half.
void EncodeRootHeaderSecondHalf(octet* out, bool gracefulShutdown) {
  std::memset(out, 0, kRootHeaderHalfSize);
  out[0] = gracefulShutdown ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Divisions

DivisionState InspectDivision(const octet* division) {
  DivisionState s;
  s.recordedCrc = LoadUInt32(division);
  s.calculatedCrc = DivisionCrc(division);
  s.msn1 = LoadInt32(division + 4);
  s.msn2 = LoadInt32(division + kDivisionMsn2Offset);
  // The copies sit at opposite ends of the division, at bytes 4 and 31740, so a division written
  // only in part can show up as unequal copies as well as by its CRC.
  s.valid = s.msn1 == s.msn2 && s.recordedCrc == s.calculatedCrc;
  s.blank = std::all_of(division, division + kDivisionSize, [](octet b) { return b == 0; });
  return s;
}

std::optional<EDivision> ChooseDivision(const DivisionState& a, const DivisionState& b) {
  if (a.valid && b.valid) return a.msn1 > b.msn1 ? EDivision::A : EDivision::B;
  // A single valid division is used whatever its sequence number.
  if (a.valid) return EDivision::A;
  if (b.valid) return EDivision::B;
  return std::nullopt;
}

void SealDivision(octet* division, int32 sequence) {
  StoreInt32(division + 4, sequence);
  StoreInt32(division + kDivisionMsn2Offset, sequence);
  // The CRC must come last because it covers both sequence copies stored above.
  StoreUInt32(division, DivisionCrc(division));
}

void WriteSutRecord(Archive& ar, const SutRecord& sut) {
  ar.WriteInt32(kSutSchema);
  ar.WriteInt64(sut.totalLiveBytes);
  ar.WriteByte(sut.isSmall ? 1 : 0);
  ar.WriteInt32(kSutSchema);
  // The form decides what the count means: the number of utilisation entries in the small table,
  // the number of segments in the large one, where the page count follows separately.
  if (sut.isSmall) {
    ar.WriteInt32(static_cast<int32>(sut.utilisation.size()));
    for (int32 u : sut.utilisation) ar.WriteInt32(u);
  } else {
    ar.WriteInt32(sut.numSegments);
    ar.WriteInt32(static_cast<int32>(sut.pageSegIds.size()));
    for (int32 id : sut.pageSegIds) ar.WriteInt32(id);
  }
}

void WriteRpmNodeRecord(Archive& ar, const RpmNodeRecord& node, int32 level) {
  ar.WriteInt32(kRpmNodeSchema);
  ar.WriteInt32(node.numChildren);
  for (int32 i = 0; i < node.numChildren; ++i) ar.WriteInt32Pair(node.slots[i].segId, node.slots[i].offset);
  ar.WriteInt32(node.allocationHint);
  ar.WriteInt32(node.allocationCount);
  if (RpmLevelHasWord(level)) ar.WriteInt32(node.levelWord);
}

void EncodeDivision(octet* division, int32 sequence, const DivisionBody& body) {
  // Clearing first makes the bytes after a short body zero, which the CRC then covers.
  std::memset(division, 0, kDivisionSize);
  {
    BufferToOutputStreamAdapter sink(division + kDivisionBodyOffset, kDivisionBodyCapacity);
    Archive ar(&sink);
    WriteDivisionBody(ar, body);
    ar.Flush();  // raises BufferOverflowException when the body does not fit
  }
  // Sealing waits until the body has been flushed into the buffer, since the CRC is taken over
  // those bytes. When the flush raises, the division is left unsealed.
  SealDivision(division, sequence);
}

const octet* ReadSutRecord(const octet* p, const octet* end, int32 segmentSize, SutRecord& out) {
  return ReadRecord("Segment usage table record",
                    [&] { return ReadSut(InputArchive(p, end), segmentSize, out).GetCursor(); });
}

const octet* ReadRpmNodeRecord(const octet* p, const octet* end, int32 level, RpmNodeRecord& out) {
  return ReadRecord("Packet-map node record", [&] { return ReadRpmNode(InputArchive(p, end), level, out).GetCursor(); });
}

DivisionBody DecodeDivisionBody(const octet* bodyArea, int32 segmentSize) {
  return ReadRecord("Root block division", [&] {
    DivisionBody body;
    InputArchive in(bodyArea, bodyArea + kDivisionBodyCapacity);
    if (!ReadMarker(in, kBeginMarker, kBeginMarkerLength))
      ThrowCorrupt(std::string("LSS is corrupt : Root block division must begin with string '") + kBeginMarker + "'");
    in = ReadInt32(in, body.schema);
    // These two lie inside the range 1 to 4 that CheckLssSchema accepts, so they have to be
    // refused before it.
    if (body.schema == 2 || body.schema == 3) ThrowCorrupt("LSS schema 2,3 no longer supported");
    CheckLssSchema(body.schema, kDivisionSchema);
    in = ReadSut(in, segmentSize, body.sut);
    in = ReadRpmNode(in, 7, body.root);
    in = ReadInt32Pair(in, body.lastCheckPoint.segId, body.lastCheckPoint.offset);
    in = ReadInt32(in, body.mssn);
    in = ReadBytes16(in, &body.cpid);
    // A schema 1 body goes straight from the cpid to the end marker, and both counters keep their
    // default of 0.
    if (body.schema >= kDivisionSchema) {
      in = ReadInt64(in, body.numTransactions);
      in = ReadInt32(in, body.numCheckPoints);
    }
    if (!ReadMarker(in, kEndMarker, kEndMarkerLength))
      ThrowCorrupt(std::string("LSS is corrupt : Root block division must end with string '") + kEndMarker + "'");
    return body;
  });
}

// ---------------------------------------------------------------------------
// Root block

RootBlock DecodeRootBlock(const octet* block, int64 fileSize, int32 sectorSize) {
  if (fileSize < kRootBlockSize) ThrowCorrupt("File too small - cannot read LSS root block");
  if (std::memcmp(block, kLssMagic, sizeof(kLssMagic)) != 0)
    ThrowCorrupt(std::string("A valid LSS must contain '") + kLssMagic + "' at the start of the root block");

  RootBlock rb;
  RootHeader& h = rb.header;
  h.schema = LoadInt32(block + kSchemaOffset);
  h.rootHeaderSize = LoadInt32(block + kRootHeaderSizeOffset);
  h.rootBlockSize = LoadInt32(block + kRootBlockSizeOffset);
  h.segmentSize = LoadInt32(block + kSegmentSizeOffset);
  h.diskSectorSize = LoadInt32(block + kSectorSizeOffset);
  // Kept as the raw byte rather than a bool, so that a value other than 0 or 1 remains visible to
  // the caller.
  h.gracefulShutdown = block[kRootHeaderHalfSize];
  if (h.schema != kRootHeaderSchema)
    ThrowCorrupt("LSS root block schema [" + std::to_string(h.schema) + "] invalid. Required schema [2]");
  if (h.rootHeaderSize != kRootHeaderSize || h.rootBlockSize != kRootBlockSize)
    ThrowCorrupt("LSS root block specifies incompatible root block header size");
  if (h.diskSectorSize != sectorSize) ThrowCorrupt("LSS root block specifies incompatible disk sector size");
  // Must precede the body: ReadSut bounds entries by the segment size and divides by a page size
  // derived from it, which would be 0 for a size below 4.
  if (!IsValidSegmentSize(h.segmentSize)) ThrowCorrupt("LSS root block specifies invalid segment size");

  rb.divisionA = InspectDivision(block + kDivisionAOffset);
  rb.divisionB = InspectDivision(block + kDivisionBOffset);
  std::optional<EDivision> chosen = ChooseDivision(rb.divisionA, rb.divisionB);
  if (!chosen) ThrowCorrupt("LSS is corrupt : Both divisions in root block are invalid");
  rb.current = *chosen;
  // Either copy would do, as a chosen division is valid and so has equal ones.
  rb.sequence = (*chosen == EDivision::A ? rb.divisionA : rb.divisionB).msn1;
  // The root block starts the file, so a division's file offset is also its offset in this buffer.
  rb.body = DecodeDivisionBody(block + DivisionFileOffset(*chosen) + kDivisionBodyOffset, h.segmentSize);
  const EDivision other = *chosen == EDivision::A ? EDivision::B : EDivision::A;
  // Trouble in the division not chosen must not stop the opening. An all-zero one, for instance,
  // fails at its begin marker, whose length reads as 0 instead of 13, and otherBody stays empty.
  try {
    rb.otherBody = DecodeDivisionBody(block + DivisionFileOffset(other) + kDivisionBodyOffset, h.segmentSize);
  } catch (const IException&) {
    // Unreadable: the opening decides what that means.
  }
  return rb;
}

}  // namespace orvo
