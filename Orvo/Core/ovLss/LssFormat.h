// The bytes of a store file: the root block with its header and its two
// alternately written divisions, and the records kept inside a division (the
// segment usage table and the root of the packet map; packet-map nodes use the
// same record inside their packets).
//
//   0x00000   root header (2048 bytes)
//   0x00800   division A (0x7C00 bytes)
//   0x08400   division B (0x7C00 bytes)
//   0x10000   segment 1, segment 2, ... (segmentSize bytes each)
//
// All integers are little-endian. Every decoder here is bounded: it reads only
// the bytes it was given and checks each count against the bytes left before
// using it. Damage raises CorruptLSSException ("LSS is corrupt : ..." for what
// lies inside a division or packet).
#pragma once

#include <array>
#include <compare>
#include <optional>
#include <vector>

#include "ovUtils/BasicTypes.h"
#include "ovUtils/Guid.h"

namespace orvo {

class Archive;

// ---------------------------------------------------------------------------
// Serial-element ids

// A 64-bit serial-element id, stored as SeidLow then SeidHigh. SeidHigh tells
// the three ranges apart: the store's users (1 to 0x7FFFFFFF), overflow
// packets of long elements (0x80000000 to 0xFEFFFFFF) and packet-map nodes
// (0xFF000000 and above).
struct Seid {
  uint32 low = 0;
  uint32 high = 0;

  constexpr Seid() = default;
  constexpr Seid(uint32 seidLow, uint32 seidHigh) : low(seidLow), high(seidHigh) {}

  static constexpr Seid FromValue(uint64 v) { return Seid(static_cast<uint32>(v), static_cast<uint32>(v >> 32)); }
  constexpr uint64 Value() const { return (static_cast<uint64>(high) << 32) | low; }
  constexpr bool IsZero() const { return (low | high) == 0; }

  friend constexpr bool operator==(Seid a, Seid b) = default;
  friend constexpr std::strong_ordering operator<=>(Seid a, Seid b) { return a.Value() <=> b.Value(); }
};

inline constexpr uint32 kOverflowSeidBit = 0x80000000u;
inline constexpr uint32 kFirstMapNodeSeidHigh = 0xFF000000u;

constexpr bool IsUserSeidHigh(uint32 high) { return high >= 1 && high < kOverflowSeidBit; }
constexpr bool IsOverflowSeidHigh(uint32 high) { return high >= kOverflowSeidBit && high < kFirstMapNodeSeidHigh; }
constexpr bool IsMapNodeSeidHigh(uint32 high) { return high >= kFirstMapNodeSeidHigh; }

// The packet-map root's own seid; the child at index i of a node with seid p
// has seid (p << 8) | i.
inline constexpr Seid kRootNodeSeid{0xFFFFFFFFu, 0xFFFFFFFFu};
constexpr Seid ChildNodeSeid(Seid parent, int32 index) {
  return Seid::FromValue((parent.Value() << 8) | static_cast<uint8>(index));
}

// ---------------------------------------------------------------------------
// Places in the file

// A place in the log: a segment id (from 1; 0 names no segment) and a byte
// offset inside that segment.
struct SegmentLocation {
  int32 segId = 0;
  int32 offset = 0;

  constexpr bool IsEmpty() const { return segId == 0 && offset == 0; }
  friend constexpr bool operator==(SegmentLocation a, SegmentLocation b) = default;
};

inline constexpr int32 kSectorSize = 512;
inline constexpr int32 kRootBlockSize = 0x10000;
inline constexpr int32 kRootHeaderSize = 2048;
inline constexpr int32 kRootHeaderHalfSize = 1024;
inline constexpr int32 kRootHeaderSchema = 2;
inline constexpr int32 kDefaultSegmentSize = 0x80000;
// Files grow in whole steps of this many bytes of total length.
inline constexpr int64 kFileGrowthStep = 0x80000;

// Bounds on a segment size, whether it comes from the settings or from a file:
// a whole number of sectors, large enough for a flush unit holding a
// packet-map node and small enough to be allocated as one buffer.
inline constexpr int32 kMinSegmentSize = 0x1000;
inline constexpr int32 kMaxSegmentSize = 0x4000000;
constexpr bool IsValidSegmentSize(int64 size) {
  return size >= kMinSegmentSize && size <= kMaxSegmentSize && size % kSectorSize == 0;
}

constexpr int64 SegmentFileOffset(int32 segId, int32 segmentSize) {
  return kRootBlockSize + static_cast<int64>(segId - 1) * segmentSize;
}

// ---------------------------------------------------------------------------
// Root header

inline constexpr char kLssMagic[12] = "QUOLVEX-LSS";  // 11 characters and a zero byte

struct RootHeader {
  int32 schema = kRootHeaderSchema;
  int32 rootHeaderSize = kRootHeaderSize;
  int32 rootBlockSize = kRootBlockSize;
  int32 segmentSize = kDefaultSegmentSize;
  int32 diskSectorSize = kSectorSize;
  // The byte as stored: 1 after an orderly close, 0 while open or after a
  // crash; any other value is damage.
  octet gracefulShutdown = 0;
};

// Bytes 0 to 1023 of the header (written once, when the file is created).
void EncodeRootHeaderFirstHalf(octet* out, int32 segmentSize, int32 diskSectorSize);
// Bytes 1024 to 2047 of the header (written whenever gracefulShutdown changes).
void EncodeRootHeaderSecondHalf(octet* out, bool gracefulShutdown);

// ---------------------------------------------------------------------------
// Divisions

inline constexpr int32 kDivisionSize = 0x7C00;
inline constexpr int64 kDivisionAOffset = 2048;
inline constexpr int64 kDivisionBOffset = kDivisionAOffset + kDivisionSize;
inline constexpr int32 kDivisionBodyOffset = 8;
inline constexpr int32 kDivisionMsn2Offset = kDivisionSize - 4;
inline constexpr int32 kDivisionBodyCapacity = kDivisionMsn2Offset - kDivisionBodyOffset;
inline constexpr int32 kDivisionSchema = 4;

enum class EDivision { A, B };

// The sequence number that follows `last`, wrapping like a 32-bit counter.
constexpr int32 NextDivisionSequence(int32 last) { return static_cast<int32>(static_cast<uint32>(last) + 1u); }
// Even sequence numbers go to division A, odd ones to division B.
constexpr EDivision DivisionForSequence(int32 sequence) {
  return (static_cast<uint32>(sequence) & 1u) == 0 ? EDivision::A : EDivision::B;
}
constexpr int64 DivisionFileOffset(EDivision d) { return d == EDivision::A ? kDivisionAOffset : kDivisionBOffset; }

// What the two sequence copies and the CRC of one division say.
struct DivisionState {
  bool valid = false;
  uint32 recordedCrc = 0;
  uint32 calculatedCrc = 0;
  int32 msn1 = 0;
  int32 msn2 = 0;
  bool blank = false;  // every byte zero
};

// `division` points at kDivisionSize bytes.
DivisionState InspectDivision(const octet* division);

// The valid division with the greater sequence number (signed), B when both
// are valid with equal numbers, none when neither is valid.
std::optional<EDivision> ChooseDivision(const DivisionState& a, const DivisionState& b);

// Sets both sequence copies, then the CRC over bytes 4 to kDivisionSize - 1.
void SealDivision(octet* division, int32 sequence);

// The segment usage table as the division stores it: either the small table
// (the live bytes of every segment, entry 0 unused) or the large one (the
// number of segments and the segment that holds each page of entries).
struct SutRecord {
  int64 totalLiveBytes = 0;
  bool isSmall = true;
  std::vector<int32> utilisation;  // small table
  int32 numSegments = 0;           // large table
  std::vector<int32> pageSegIds;   // large table

  friend bool operator==(const SutRecord&, const SutRecord&) = default;
};

// Entries of the large table held by one page segment.
constexpr int32 SutEntriesPerPage(int32 segmentSize) { return segmentSize / 4; }

// A packet-map node's stored fields. The level word is nextSeidLow_ for nodes
// of level 3 and nextSeidHigh_ for the root (level 7); other levels have none.
inline constexpr int32 kRpmFanOut = 256;
inline constexpr int32 kRpmNodeSchema = 3;

struct RpmNodeRecord {
  int32 numChildren = 0;  // highest used slot + 1
  std::array<SegmentLocation, kRpmFanOut> slots{};
  int32 allocationHint = 0;
  int32 allocationCount = 0;
  int32 levelWord = 0;

  friend bool operator==(const RpmNodeRecord&, const RpmNodeRecord&) = default;
};

constexpr bool RpmLevelHasWord(int32 level) { return level == 3 || level == 7; }

// The body of a division, as written by a check point.
struct DivisionBody {
  int32 schema = kDivisionSchema;
  SutRecord sut;
  RpmNodeRecord root;  // level 7: its level word is nextSeidHigh_
  SegmentLocation lastCheckPoint;
  int32 mssn = 0;
  Guid cpid;
  int64 numTransactions = 0;
  int32 numCheckPoints = 0;
};

// Writers. They write the newest schemas.
void WriteSutRecord(Archive& ar, const SutRecord& sut);
void WriteRpmNodeRecord(Archive& ar, const RpmNodeRecord& node, int32 level);

// Fills a whole division (kDivisionSize bytes): the body (schema 4), zeros
// after it, both sequence copies and the CRC. Raises BufferOverflowException
// when the body does not fit in its kDivisionBodyCapacity bytes.
void EncodeDivision(octet* division, int32 sequence, const DivisionBody& body);

// Readers over [p, end). They return the position after the record. Damage
// raises CorruptLSSException; an unknown schema raises
// DeserialisationException (see CheckLssSchema).
const octet* ReadSutRecord(const octet* p, const octet* end, int32 segmentSize, SutRecord& out);
const octet* ReadRpmNodeRecord(const octet* p, const octet* end, int32 level, RpmNodeRecord& out);

// Reads the body area of a division (kDivisionBodyCapacity bytes at
// kDivisionBodyOffset). Accepts division schemas 1 and 4.
DivisionBody DecodeDivisionBody(const octet* bodyArea, int32 segmentSize);

// The schema test shared by the division and its records: accepts 1 to
// `newest`, else raises DeserialisationException "Bad schema (...".
void CheckLssSchema(int32 schema, int32 newest);

// ---------------------------------------------------------------------------
// The whole root block

struct RootBlock {
  RootHeader header;
  DivisionState divisionA;
  DivisionState divisionB;
  EDivision current = EDivision::B;  // the division in force
  int32 sequence = 0;                // its sequence number
  DivisionBody body;
  // The body of the other division as far as it still reads (it may fail
  // its check): none when it does not.
  std::optional<DivisionBody> otherBody;
};

// Checks and reads a root block (kRootBlockSize bytes) of a file of
// `fileSize` bytes on a store whose sector size is `sectorSize`, in this
// order: file size, magic, header schema, header and block sizes, sector
// size, segment size, the divisions, the chosen body. The other division's
// body is read too, where it reads, whatever its check says.
RootBlock DecodeRootBlock(const octet* rootBlock, int64 fileSize, int32 sectorSize);

}  // namespace orvo
