/*
 * Translates the log's flush units and records between raw bytes and structs, and refuses bytes
 * that do not hold together. Reading a log takes two stages: ReadValidFlushUnit checks a unit's
 * bounds and CRC and answers false for a bad one, then ParseLogRecords walks the payload and hands
 * its records to a visitor, raising CorruptLSSException on damage. A single packet can also be
 * read at a known location, without its flush unit. Payload pointers lead into the segment image,
 * so they last no longer than it does.
 */
#include "ovLss/LogRecords.h"

#include <cstring>

#include "ovLss/LssBytes.h"
#include "ovUtils/Crc32.h"
#include "ovUtils/Exceptions.h"

namespace orvo {

using namespace lss;

namespace {

[[noreturn]] void ThrowCorrupt(const char* text) { throw CorruptLSSException(text); }

constexpr int32 kFsnOffset = 20;
constexpr int32 kSizeOffset = 24;
constexpr int32 kNextSegIdOffset = 28;

Seid LoadSeid(const octet* p) { return Seid(LoadUInt32(p), LoadUInt32(p + 4)); }
void StoreSeid(octet* p, Seid s) {
  StoreUInt32(p, s.low);
  StoreUInt32(p + 4, s.high);
}

// The header checks of a packet met while parsing a payload.
bool IsSoundPacketHeader(octet flags, Seid seid, int32 size) {
  if (seid.IsZero() || size < 0) return false;
  // A map node's seid is exempt from the range rules below. Other packets need a nonzero high half
  // outside the map-node range, and a head flag that is set exactly when IsUserSeidHigh holds.
  if (flags & kPacketMapNode) return true;
  if (seid.high == 0 || IsMapNodeSeidHigh(seid.high)) return false;
  bool head = (flags & kPacketHead) != 0;
  return head == IsUserSeidHigh(seid.high);
}

}  // namespace

// ---------------------------------------------------------------------------
// Flush units

void EncodeFlushUnitHeader(octet* at, const FlushUnitHeader& h) {
  StoreUInt32(at, h.crc);
  std::memcpy(at + 4, &h.cpid, sizeof(Guid));
  StoreInt32(at + kFsnOffset, h.fsn);
  StoreInt32(at + kSizeOffset, h.size);
  StoreInt32(at + kNextSegIdOffset, h.nextSegId);
}

FlushUnitHeader DecodeFlushUnitHeader(const octet* at) {
  FlushUnitHeader h;
  h.crc = LoadUInt32(at);
  std::memcpy(&h.cpid, at + 4, sizeof(Guid));
  h.fsn = LoadInt32(at + kFsnOffset);
  h.size = LoadInt32(at + kSizeOffset);
  h.nextSegId = LoadInt32(at + kNextSegIdOffset);
  return h;
}

uint32 FlushUnitCrc(const octet* flushUnit, int32 payloadSize) {
  // The checksum leaves out its own four bytes: with a payload of 100 it covers 28 + 100 = 128
  // bytes.
  return Crc32(flushUnit + 4, kFlushUnitHeaderSize - 4 + static_cast<int64>(payloadSize));
}

bool ReadValidFlushUnit(const octet* segment, int32 segmentSize, int32 offset, FlushUnitHeader& out) {
  if (offset < 0 || static_cast<int64>(offset) + kFlushUnitHeaderSize > segmentSize) return false;
  const octet* unit = segment + offset;
  out = DecodeFlushUnitHeader(unit);
  // Also turns away a delta end record, whose size is -1, before the size is used as a length.
  if (out.size <= 0) return false;
  if (static_cast<int64>(offset) + kFlushUnitHeaderSize + out.size > segmentSize) return false;
  return FlushUnitCrc(unit, out.size) == out.crc;
}

void EncodeDeltaEndRecord(octet* at, const Guid& nextCpid) {
  FlushUnitHeader h;
  h.crc = 0xFFFFFFFFu;
  h.cpid = nextCpid;
  h.fsn = -1;
  h.size = -1;
  h.nextSegId = -1;
  EncodeFlushUnitHeader(at, h);
}

// ---------------------------------------------------------------------------
// Records

void EncodePacketHeader(octet* at, octet flags, Seid seid, int32 size) {
  at[0] = flags;
  StoreSeid(at + 1, seid);
  StoreInt32(at + 9, size);
}

void EncodeDeleteRecord(octet* at, Seid seid) {
  at[0] = kDeleteRecord;
  StoreSeid(at + 1, seid);
}

void EncodeCommitRecord(octet* at, const CommitRecord& c) {
  at[0] = kCommitRecord;
  StoreInt64(at + 1, c.transactionNumber);
  StoreInt64(at + 9, c.commitTime);
}

PacketView DecodePacketHeader(const octet* header, int32 segmentSize, SegmentLocation at) {
  if (at.offset < 0 || static_cast<int64>(at.offset) + kPacketHeaderSize > segmentSize)
    ThrowCorrupt("LSS is corrupt : Packet extends past end of segment");
  if ((header[0] & 3) != kPacketRecord) ThrowCorrupt("LSS is corrupt : Bad type in packet header");
  PacketView v;
  v.location = at;
  v.flags = header[0];
  v.seid = LoadSeid(header + 1);
  v.size = LoadInt32(header + 9);
  if (v.size < 0) ThrowCorrupt("LSS is corrupt : Bad packet header");
  // The size alone first: 13 + size + 8 must not overflow.
  if (v.size > segmentSize || static_cast<int64>(at.offset) + v.LiveSize() > segmentSize)
    ThrowCorrupt("LSS is corrupt : Packet extends past end of segment");
  return v;
}

Seid DecodeNextPacketSeid(const octet* trailer) { return LoadSeid(trailer); }

PacketView ReadPacketHeader(const octet* segment, int32 segmentSize, SegmentLocation at) {
  if (at.offset < 0 || static_cast<int64>(at.offset) + kPacketHeaderSize > segmentSize)
    ThrowCorrupt("LSS is corrupt : Packet extends past end of segment");
  PacketView v = DecodePacketHeader(segment + at.offset, segmentSize, at);
  v.payload = segment + at.offset + kPacketHeaderSize;
  // The trailer lies inside the segment, because the LiveSize already checked counts its 8 bytes.
  if (v.ContinuesChain()) v.next = LoadSeid(v.payload + v.size);
  return v;
}

// The unit must have passed ReadValidFlushUnit, as the bounds here come from its size. Parsing
// ends after unit.size bytes, so the padding behind them is not taken for records.
void ParseLogRecords(const octet* segment, int32 segId, int32 offset, const FlushUnitHeader& unit,
                     ILogRecordVisitor& visitor, bool packetsOnly) {
  const int32 begin = offset + kFlushUnitHeaderSize;
  const int64 end = static_cast<int64>(begin) + unit.size;
  int64 pos = begin;
  auto require = [&](int64 n) {
    if (pos + n > end) ThrowCorrupt("LSS is corrupt : Log record runs past the end of its flush unit");
  };
  while (pos < end) {
    const octet* p = segment + pos;
    SegmentLocation at{segId, static_cast<int32>(pos)};
    switch (p[0] & 3) {
      case kPacketRecord: {
        if (pos + kPacketHeaderSize > end) ThrowCorrupt("LSS is corrupt : Bad packet header");
        PacketView v;
        v.location = at;
        v.flags = p[0];
        v.seid = LoadSeid(p + 1);
        v.size = LoadInt32(p + 9);
        // The order matters: a negative or oversized size is refused before LiveSize adds up to 21
        // to it, which could overflow int32.
        if (!IsSoundPacketHeader(v.flags, v.seid, v.size) || v.size > end - pos || pos + v.LiveSize() > end)
          ThrowCorrupt("LSS is corrupt : Bad packet header");
        v.payload = p + kPacketHeaderSize;
        if (v.ContinuesChain()) v.next = LoadSeid(v.payload + v.size);
        visitor.VisitPacket(v);
        // A continuing packet with 100 payload bytes takes 13 + 100 + 8 = 121; without the
        // trailer, 113.
        pos += v.LiveSize();
        break;
      }
      case kDeleteRecord:
        require(kDeleteRecordSize);
        // packetsOnly silences the visitor only; the bounds check and the step past the record
        // stay, or the next packet would not be found.
        if (!packetsOnly) visitor.VisitDelete(LoadSeid(p + 1));
        pos += kDeleteRecordSize;
        break;
      case kOldCommitRecord:
        // One byte long, so the loop condition already proves that it fits.
        if (!packetsOnly) visitor.VisitCommit(at, CommitRecord{});
        pos += kOldCommitRecordSize;
        break;
      // Only type 3 gets here, since the mask leaves 0 to 3.
      default: {
        require(kCommitRecordSize);
        CommitRecord c{LoadInt64(p + 1), LoadInt64(p + 9)};
        if (!packetsOnly) visitor.VisitCommit(at, c);
        pos += kCommitRecordSize;
        break;
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Chains

PacketChainGuard::PacketChainGuard(int64 fileSize) : maxPackets_(fileSize / kPacketHeaderSize + 1) {}

void PacketChainGuard::Visit(Seid packetSeid) {
  // insert reports false for a seid already seen, so a cycle ends at its first repeat. The count
  // below stops long chains without repeats: a 1300-byte file allows 1300 / 13 + 1 = 101 packets,
  // and the 102nd raises.
  if (!seen_.insert(packetSeid.Value()).second) ThrowCorrupt("LSS is corrupt : Packet chain is cyclic");
  if (static_cast<int64>(seen_.size()) > maxPackets_) ThrowCorrupt("LSS is corrupt : Packet chain is too long");
}

}  // namespace orvo
