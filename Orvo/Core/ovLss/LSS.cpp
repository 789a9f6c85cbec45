#include "ovLss/LSS.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>

#include "ovLss/LssBytes.h"
#include "ovLss/LssDump.h"
#include "ovLss/RAS.h"
#include "ovUtils/Clock.h"
#include "ovUtils/Exceptions.h"
#include "ovUtils/Trace.h"

namespace orvo {

namespace {

// Whole sectors of one segment read straight from the file, for a packet
// whose segment is not in the cache (such a segment lies whole in the file).
class SectorRead {
 public:
  // Reads the sectors that hold [offset, offset + n) of the segment, as far
  // as the segment goes.
  SectorRead(IRAS& ras, int32 segId, int32 segmentSize, int32 offset, int64 n) : ras_(ras) {
    const int32 sector = ras.GetSectorSize();
    from_ = offset / sector * sector;
    size_ = static_cast<int32>(std::min<int64>(segmentSize, lss::RoundUp(int64{offset} + n, sector))) - from_;
    bytes_ = static_cast<octet*>(ras.AllocBuffer(size_));
    try {
      ras.Read(bytes_, SegmentFileOffset(segId, segmentSize) + from_, size_);
    } catch (...) {
      ras.FreeBuffer(bytes_);
      throw;
    }
  }
  ~SectorRead() { ras_.FreeBuffer(bytes_); }
  SectorRead(const SectorRead&) = delete;
  SectorRead& operator=(const SectorRead&) = delete;

  // The segment offset of the first byte read, and how many were read.
  int32 From() const { return from_; }
  int32 Size() const { return size_; }
  bool Holds(int32 offset, int32 n) const { return offset >= from_ && int64{offset} + n <= int64{from_} + size_; }
  // The byte read from a segment offset inside the range.
  const octet* At(int32 offset) const { return bytes_ + (offset - from_); }

 private:
  IRAS& ras_;
  octet* bytes_;
  int32 from_;
  int32 size_;
};

// Bytes read at first for a packet of the map: a full node's packet fits.
constexpr int64 kNodePacketGuess = 4096;

// A packet read from a segment must lie inside the sound flush units that
// begin it (see SegmentBuffer::GetReadable): any other bytes may be damage.
void CheckReadable(const PacketView& v, int32 readable) {
  if (int64{v.location.offset} + v.LiveSize() > readable)
    throw CorruptLSSException("LSS is corrupt : Packet lies outside the sound flush units of its segment");
}

}  // namespace

LSS::LSS(std::unique_ptr<IRAS> ras, const char* deltasDirPath, bool& createdNew, bool rawDevice,
         const LssSettings& settings, bool readOnly, const LssEnvironment& environment)
    : LssSettings(settings),
      ras_(std::move(ras)),
      rawDevice_(rawDevice),
      sut_(*ras_, settings.segmentSize),
      cache_(*ras_, settings.segmentSize, failure_),
      deltas_(deltasDirPath, ras_->GetSectorSize(), *environment.files),
      segmentWriter_({*ras_, cache_, sut_, deltas_, failure_, *environment.clock}, *this,
                     [this] { checkPointer_.Wake(); }),
      txn_(*this),
      map_(this),
      readOnly_(readOnly),
      rootBlock_(*ras_),
      checkPointer_(*environment.clock),
      cleaner_(*environment.clock) {
  if (!IsValidSegmentSize(segmentSize)) throw ProgrammingErrorException("LSS() : Bad segment size");
  cache_.SetMaxNumSegmentsInCache(maxNumSegmentsInCache);
  if (readOnly_) ras_->DisableWrites();
  createdNew = !readOnly_ && RootBlockFile::HoldsNoStore(*ras_);
  try {
    if (createdNew)
      Create();
    else
      Open();
    failure_.Rethrow();
  } catch (...) {
    StopThreads();
    throw;
  }
}

LSS::~LSS() = default;

void LSS::Sync() {
  try {
    ras_->Sync();
  } catch (...) {
    // After a failed sync the file's state is unknown: nothing more may be
    // reported as durable.
    failure_.RecordCurrent();
    throw;
  }
}

void LSS::SetMaxNumSegmentsInCache(int32 n) { cache_.SetMaxNumSegmentsInCache(n); }

uint32 LSS::AllocateSeidHigh() { return map_.AllocateSeidHigh(); }
Seid LSS::AllocateSeid(uint32 seidHigh) { return map_.AllocateSeid(seidHigh); }
bool LSS::ReserveSeid(uint32 seidLow, uint32 seidHigh) { return map_.ReserveSeid(seidLow, seidHigh); }
uint32 LSS::GetNextSeidLow(uint32 seidHigh) { return map_.GetNextSeidLow(seidHigh); }
bool LSS::AllocateSeidNear(uint32& seidLow, uint32 seidHigh) { return map_.AllocateSeidNear(seidLow, seidHigh); }
void LSS::GetSeidLows(std::vector<uint32>& out, uint32 seidHigh) { map_.GetSeidLows(out, seidHigh); }

bool LSS::GetChildSeids(std::vector<Seid>& out, uint32 seidLow, uint32 seidHigh, bool all) {
  return map_.GetChildSeids(out, Seid(seidLow, seidHigh), all);
}

bool LSS::DumpRPMNode(uint32 seidLow, uint32 seidHigh, TextWriter& w) {
  return map_.PrintNode(Seid(seidLow, seidHigh), w);
}

// Both close the open flush unit: inside the caller's own transaction that
// would cut a packet being written in two.
void LSS::GetStats(LssStats& stats) {
  if (txn_.IsOwnedByThisThread()) throw ProgrammingErrorException("GetStats() : Called inside a transaction");
  failure_.Rethrow();
  GetStoreStats(DumpView(xstring()), stats);
}

void LSS::Dump(LssStats& stats, TextWriter& w, const LssDumpOptions& options) {
  if (txn_.IsOwnedByThisThread()) throw ProgrammingErrorException("Dump() : Called inside a transaction");
  failure_.Rethrow();
  DumpStore(DumpView(options.recoveryLog ? GetRecoveryLog() : xstring()), stats, w, options);
}

LssDumpView LSS::DumpView(const xstring& recoveryLog) {
  return LssDumpView{*this, readOnly_ ? nullptr : &segmentWriter_, map_, sut_, cache_, *ras_,
                     numCheckPoints_, mssn_, numTransactions_, recoveryLog};
}

bool LSS::SerialElementExists(uint32 seidLow, uint32 seidHigh) {
  failure_.Rethrow();
  return IsUserSeidHigh(seidHigh) && !map_.Locate(Seid(seidLow, seidHigh)).IsEmpty();
}

ILssTransaction* LSS::OpenTransaction() {
  failure_.Rethrow();
  if (txn_.IsOwnedByThisThread())
    throw ProgrammingErrorException("OpenTransaction() : Transaction already opened by this thread");
  txn_.Open();
  return &txn_;
}

ICloseableInputStream* LSS::ReadSerialElement(uint32 seidLow, uint32 seidHigh) {
  failure_.Rethrow();
  if (!IsUserSeidHigh(seidHigh)) return nullptr;
  ElementRead read;
  PinnedPacket head;
  if (!BeginReadAtHead(Seid(seidLow, seidHigh), "ReadSerialElement() : Currenly writing given serial element", read,
                       head))
    return nullptr;
  return new ReadSerialElementStream(*this, std::move(read), std::move(head));
}

IContiguousSerialElement* LSS::ReadContiguousSerialElement(uint32 seidLow, uint32 seidHigh) {
  failure_.Rethrow();
  if (!IsUserSeidHigh(seidHigh)) return nullptr;
  ElementRead read;
  PinnedPacket head;
  if (!BeginReadAtHead(Seid(seidLow, seidHigh), "ReadContiguousSerialElement() : Currenly writing given serial element",
                       read, head))
    return nullptr;
  // An element of one packet is handed out in place, its segment pinned.
  if (!head.view.ContinuesChain()) return new ContiguousSerialElement(std::move(read), std::move(head));
  std::vector<octet> bytes;
  {
    PacketChainReader chain(*this, std::move(head));
    do {
      const PacketView& v = chain.Current().view;
      if (static_cast<int64>(bytes.size()) + v.size > std::numeric_limits<int32>::max())
        throw CorruptLSSException("LSS is corrupt : Serial element too large");
      bytes.insert(bytes.end(), v.payload, v.payload + v.size);
    } while (chain.Next());
  }
  return new ContiguousSerialElement(std::move(read), std::move(bytes));
}

void LSS::CheckLocation(SegmentLocation at) {
  if (at.segId < 1 || at.segId >= sut_.GetNumSegments() || at.offset < 0 || at.offset >= GetSegmentSize())
    throw CorruptLSSException("LSS is corrupt : Bad packet location");
}

bool LSS::BeginRead(Seid seid, const char* whenWriting) {
  switch (seidUse_.BeginRead(seid)) {
    case SeidUse::ERead::Started:
      return true;
    case SeidUse::ERead::BeingWritten:
      throw ProgrammingErrorException(whenWriting);
    case SeidUse::ERead::BeingDeleted:
      break;  // as good as gone
  }
  return false;
}

bool LSS::BeginReadAtHead(Seid seid, const char* whenWriting, ElementRead& read, PinnedPacket& head) {
  if (!BeginRead(seid, whenWriting)) return false;
  ElementRead started(seidUse_, seid);
  PinnedPacket packet;
  if (!PinPacket(seid, packet)) return false;
  if (!(packet.view.flags & kPacketHead)) throw CorruptLSSException("LSS corrupt : Packet is not the head of a chain");
  read = std::move(started);
  head = std::move(packet);
  return true;
}

bool LSS::PinPacket(Seid seid, PinnedPacket& out) {
  const SegmentLocation at = map_.Locate(seid, true);
  if (at.IsEmpty()) return false;
  PinnedPacket packet;
  packet.reservation = SegmentReservation(sut_, at.segId);
  CheckLocation(at);
  packet.segment = cache_.PinSegment(at.segId);
  packet.view = ReadPacketHeader(packet.segment.Data(), GetSegmentSize(), at);
  CheckReadable(packet.view, packet.segment.Get()->GetReadable());
  if (packet.view.seid != seid) throw CorruptLSSException("Seid doesn't match in packet header");
  out = std::move(packet);
  return true;
}

bool LSS::DeleteChain(Seid seid) {
  LivePacket packet;
  SegmentLocation at = map_.Locate(seid, false, &packet);
  if (at.IsEmpty()) return false;
  for (Seid s = seid;;) {
    CheckLocation(at);
    if (packet.liveSize == 0) {
      const PacketView v = ReadHeaderForDelete(at);
      if (v.seid != s) throw CorruptLSSException("Seid doesn't match in packet header");
      packet = {v.LiveSize(), v.next};
    }
    if (!map_.Remove(s)) throw CorruptLSSException("LSS is corrupt : Packet missing in RPM");
    sut_.AddUtilisation(at.segId, -packet.liveSize);
    if (packet.next.IsZero()) return true;
    // Only overflow packets continue a chain; anything else would take
    // packets of other elements or of the map with it.
    if (!IsOverflowSeidHigh(packet.next.high))
      throw CorruptLSSException("LSS is corrupt : Next Seid invalid in packet chain");
    s = packet.next;
    at = map_.Locate(s, false, &packet);
    if (at.IsEmpty()) throw CorruptLSSException("LSS is corrupt : Packet missing in chain");
  }
}

// A deletion needs only a packet's size, flags and next-packet seid. A
// segment that has left the cache is not loaded whole for one packet:
// replacing elements here and there would read half a megabyte for every
// 13-byte header. Deletions that walk through a segment of small packets
// (the second in a row in the same uncached segment, after a packet under a
// sixteenth of a segment) load it, so that the many after them find it in
// the cache: reading a whole segment costs about as much as a dozen header
// reads, so it pays only where many packets share the segment.
PacketView LSS::ReadHeaderForDelete(SegmentLocation at) {
  PinnedSegment segment = cache_.PinIfCached(at.segId);
  if (!segment && at.segId == lastUncachedDelete_.segId && lastUncachedDelete_.liveSize < GetSegmentSize() / 16)
    segment = cache_.PinSegment(at.segId);
  if (!segment) {
    const PacketView v = ReadHeaderFromFile(at);
    lastUncachedDelete_ = {at.segId, v.LiveSize()};
    return v;
  }
  lastUncachedDelete_ = {};
  PacketView v = ReadPacketHeader(segment.Data(), GetSegmentSize(), at);
  CheckReadable(v, segment.Get()->GetReadable());
  v.payload = nullptr;  // the buffer does not stay pinned
  return v;
}

PacketView LSS::ReadHeaderFromFile(SegmentLocation at) {
  const int32 segSize = GetSegmentSize();
  const SectorRead head(*ras_, at.segId, segSize, at.offset, kPacketHeaderSize);
  PacketView v = DecodePacketHeader(head.At(at.offset), segSize, at);
  if (v.ContinuesChain()) {
    const int32 trailer = at.offset + kPacketHeaderSize + v.size;  // inside the segment: checked above
    if (head.Holds(trailer, kPacketTrailerSize)) {
      v.next = DecodeNextPacketSeid(head.At(trailer));
    } else {
      const SectorRead more(*ras_, at.segId, segSize, trailer, kPacketTrailerSize);
      v.next = DecodeNextPacketSeid(more.At(trailer));
    }
  }
  return v;
}

void LSS::AppendDelete(Seid seid) {
  segmentWriter_.EnsureRoom(kRoomForDelete);
  EncodeDeleteRecord(segmentWriter_.GetWritePointer(), seid);
  segmentWriter_.Advance(kDeleteRecordSize);
}

void LSS::AppendCommit() {
  segmentWriter_.EnsureRoom(kRoomForCommit);
  EncodeCommitRecord(segmentWriter_.GetWritePointer(), CommitRecord{numTransactions_, HighResClock::Now().m_ticks});
  segmentWriter_.Advance(kCommitRecordSize);
  ++numTransactions_;
}

// --- The packet map's store -------------------------------------------------

int32 LSS::LoadNodePacket(SegmentLocation at, Seid seid, int32 level, RpmNodeRecord& out) {
  CheckLocation(at);
  // Called under the packet map's mutex, which readers holding pins may be
  // waiting for: never wait for a buffer here. A segment that is not in the
  // cache lies whole in the file, so it is read from there instead (whole:
  // the flush units before the packet show that its bytes are sound), or,
  // while an opening that read the file whole knows where the sound units
  // of each segment end, only the packet's sectors.
  const PinnedSegment cached = cache_.PinSegment(at.segId, false);
  std::optional<SectorRead> read;
  const octet* bytes;
  int32 readable;
  if (cached) {
    bytes = cached.Data();
    readable = cached.Get()->GetReadable();
  } else if (opening_ != nullptr) {
    const int32 segSize = GetSegmentSize();
    read.emplace(*ras_, at.segId, segSize, at.offset, kNodePacketGuess);
    PacketView v = DecodePacketHeader(read->At(at.offset), segSize, at);
    CheckReadable(v, ReadableOf(*opening_, at.segId));
    if (!read->Holds(at.offset, v.LiveSize())) {
      read.reset();
      read.emplace(*ras_, at.segId, segSize, at.offset, v.LiveSize());
    }
    if (v.seid != seid) throw CorruptLSSException("Seid doesn't match in packet header");
    const octet* payload = read->At(at.offset) + kPacketHeaderSize;
    ReadRpmNodeRecord(payload, payload + v.size, level, out);
    return v.LiveSize();
  } else {
    read.emplace(*ras_, at.segId, GetSegmentSize(), 0, GetSegmentSize());
    bytes = read->At(0);
    readable = SoundFlushUnitsEnd(bytes, GetSegmentSize(), ras_->GetSectorSize());
  }
  const PacketView v = ReadPacketHeader(bytes, GetSegmentSize(), at);
  CheckReadable(v, readable);
  if (v.seid != seid) throw CorruptLSSException("Seid doesn't match in packet header");
  ReadRpmNodeRecord(v.payload, v.payload + v.size, level, out);
  return v.LiveSize();
}

void LSS::AddUtilisation(int32 segId, int32 delta) { sut_.AddUtilisation(segId, delta); }

void LSS::ReserveSegment(int32 segId) { sut_.Reserve(segId); }

// A packet of the map is written whole into one segment: when it does not
// fit in the rest of the current one, the log moves on first.
SegmentLocation LSS::AppendNodePacket(Seid seid, const octet* payload, int32 size) {
  const int32 liveSize = kPacketHeaderSize + size;
  if (liveSize > GetSegmentSize() - kFlushUnitHeaderSize)
    throw CorruptLSSException("Indivisble packet won't fit into a segment");
  segmentWriter_.EnsureRoom(std::max(kRoomForMapPacket, liveSize));
  const SegmentLocation at{segmentWriter_.GetCurrentSegId(), segmentWriter_.GetWriteOffset()};
  octet* p = segmentWriter_.GetWritePointer();
  EncodePacketHeader(p, kPacketHead | kPacketMapNode, seid, size);
  std::memcpy(p + kPacketHeaderSize, payload, static_cast<std::size_t>(size));
  segmentWriter_.Advance(liveSize);
  return at;
}

// ---------------------------------------------------------------------------

ILogStructuredStore* OpenLSS(const char* path, const char* deltasDirPath, bool& createdNew, EOpenMode openMode,
                             const LssSettings& settings, const LssEnvironment& environment) {
  std::unique_ptr<IRAS> ras = environment.makeRAS(path, openMode, settings);
  auto* store = new LSS(std::move(ras), deltasDirPath, createdNew, IsRawDevicePath(path), settings,
                        IsReadOnlyOpenMode(openMode), environment);
  if (!store->GetOpenRepair().empty()) {
    Tracer t;
    t << "Store " << path << ": " << store->GetOpenRepair().c_str() << '\n';
  }
  return store;
}

}  // namespace orvo
