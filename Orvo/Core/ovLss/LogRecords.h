// The log inside the segments: flush units (a 32-byte header and a payload of
// records, padded to the sector size) and the records of a payload: packets
// (pieces of serial elements and of the packet map), deletions and commits.
//
// Flush unit:   uint32 crc | 16-byte cpid | int32 fsn | int32 size | int32 nextSegId | payload
//               (the CRC covers bytes 4 to 31 + size)
// Packet:       flags | uint32 seidLow | uint32 seidHigh | int32 size | payload [| next seid]
// Deletion:     1 | uint32 seidLow | uint32 seidHigh
// Commit:       3 | int64 transaction number | int64 commit time (2 alone is the older form)
#pragma once

#include <unordered_set>

#include "ovLss/LssFormat.h"

namespace orvo {

// ---------------------------------------------------------------------------
// Flush units

inline constexpr int32 kFlushUnitHeaderSize = 32;

struct FlushUnitHeader {
  uint32 crc = 0;
  Guid cpid;
  int32 fsn = 0;
  int32 size = 0;
  int32 nextSegId = 0;
};

void EncodeFlushUnitHeader(octet* at, const FlushUnitHeader& h);
FlushUnitHeader DecodeFlushUnitHeader(const octet* at);

// CRC of a flush unit whose header is at `flushUnit`: bytes 4 to 31 + size.
uint32 FlushUnitCrc(const octet* flushUnit, int32 payloadSize);

// The bytes a flush unit takes in its segment: header and payload, rounded up
// to the sector size.
constexpr int32 PaddedFlushUnitLength(int32 payloadSize, int32 sectorSize) {
  return (kFlushUnitHeaderSize + payloadSize + sectorSize - 1) / sectorSize * sectorSize;
}

// Reads the flush unit at `offset` of a segment image. It is valid when its
// header lies inside the segment, its size is positive, its payload ends
// inside the segment and its CRC matches.
bool ReadValidFlushUnit(const octet* segment, int32 segmentSize, int32 offset, FlushUnitHeader& out);

// The 32-byte record that ends a finished delta file: laid out like a flush
// unit header with CRC 0xFFFFFFFF, the next interval's cpid and -1 for the
// fsn, the size and the next segment id.
void EncodeDeltaEndRecord(octet* at, const Guid& nextCpid);

// ---------------------------------------------------------------------------
// Records

enum ELogRecordType : octet {
  kPacketRecord = 0,
  kDeleteRecord = 1,
  kOldCommitRecord = 2,
  kCommitRecord = 3,
};

inline constexpr int32 kPacketHeaderSize = 13;
inline constexpr int32 kPacketTrailerSize = 8;
inline constexpr int32 kDeleteRecordSize = 9;
inline constexpr int32 kOldCommitRecordSize = 1;
inline constexpr int32 kCommitRecordSize = 17;

// Packet flags, the high bits of a packet's first byte.
inline constexpr octet kPacketChainContinues = 0x80;  // an 8-byte next-packet seid follows the payload
inline constexpr octet kPacketHead = 0x40;            // the first packet of a serial element
inline constexpr octet kPacketMapNode = 0x20;         // holds a packet-map node
inline constexpr octet kPacketCleanerCopy = 0x10;     // copied here by the segment cleaner

// Bytes a packet takes in the log and counts in its segment's utilisation.
constexpr int32 PacketLiveSize(octet flags, int32 size) {
  return kPacketHeaderSize + size + ((flags & kPacketChainContinues) ? kPacketTrailerSize : 0);
}

// A packet as it lies in a segment buffer.
struct PacketView {
  SegmentLocation location;
  octet flags = 0;
  Seid seid;
  int32 size = 0;
  const octet* payload = nullptr;
  Seid next;  // zero unless the chain continues

  bool ContinuesChain() const { return (flags & kPacketChainContinues) != 0; }
  int32 LiveSize() const { return PacketLiveSize(flags, size); }
};

void EncodePacketHeader(octet* at, octet flags, Seid seid, int32 size);
void EncodeDeleteRecord(octet* at, Seid seid);

struct CommitRecord {
  int64 transactionNumber = 0;
  int64 commitTime = 0;  // an HPTime
};
void EncodeCommitRecord(octet* at, const CommitRecord& c);
// Whether a commit carries its transaction's number: the older one-byte
// form (read as all zero) carries none.
constexpr bool IsNumbered(const CommitRecord& c) { return c.transactionNumber != 0 || c.commitTime != 0; }

// Reads the packet header at `at` of a segment image: the record type must
// be 0 ("Bad type in packet header") and the whole packet must lie inside the
// segment ("Packet extends past end of segment").
PacketView ReadPacketHeader(const octet* segment, int32 segmentSize, SegmentLocation at);
// The same checks on the 13 header bytes of the packet at `at` alone: the
// view has neither payload nor next-packet seid. The packet's next-packet
// seid, when the chain continues, is the 8 bytes at offset + 13 + size.
PacketView DecodePacketHeader(const octet* header, int32 segmentSize, SegmentLocation at);
Seid DecodeNextPacketSeid(const octet* trailer);

class ILogRecordVisitor {
 public:
  virtual ~ILogRecordVisitor() = default;
  virtual void VisitPacket(const PacketView& packet) = 0;
  // A transaction's end; `at` is the commit record's place. The older
  // one-byte form reports a zero CommitRecord.
  virtual void VisitCommit(SegmentLocation at, const CommitRecord& commit) { (void)at, (void)commit; }
  virtual void VisitDelete(Seid seid) { (void)seid; }
};

// Parses the records of the payload of the valid flush unit at `offset` of
// segment `segId` (the payload starts 32 bytes after it), in order. A record
// that is damaged or does not fit in the payload raises CorruptLSSException;
// with packetsOnly, deletions and commits are skipped.
void ParseLogRecords(const octet* segment, int32 segId, int32 offset, const FlushUnitHeader& unit,
                     ILogRecordVisitor& visitor, bool packetsOnly = false);

// Visits the valid flush units of a segment image from offset 0, stopping at
// the first invalid one or when `visit(offset, header)` returns false.
// Returns the offset where the walk stopped.
template <class F>
int32 ForEachValidFlushUnit(const octet* segment, int32 segmentSize, int32 sectorSize, F&& visit) {
  int32 offset = 0;
  FlushUnitHeader h;
  while (offset < segmentSize && ReadValidFlushUnit(segment, segmentSize, offset, h)) {
    if (!visit(offset, h)) break;
    offset += PaddedFlushUnitLength(h.size, sectorSize);
  }
  return offset;
}

// Where the sound flush units from a segment image's start end: the bytes
// before it may be read as log.
inline int32 SoundFlushUnitsEnd(const octet* segment, int32 segmentSize, int32 sectorSize) {
  return ForEachValidFlushUnit(segment, segmentSize, sectorSize, [](int32, const FlushUnitHeader&) { return true; });
}

// Follows the packets of one serial element and refuses a chain that meets a
// packet twice or has more packets than a file of the given size can hold.
class PacketChainGuard {
 public:
  explicit PacketChainGuard(int64 fileSize);
  // Call for each packet of the chain, the head included.
  void Visit(Seid packetSeid);

 private:
  int64 maxPackets_;
  std::unordered_set<uint64> seen_;
};

}  // namespace orvo
