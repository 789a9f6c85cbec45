// The store describing itself: statistics counted by walking every segment,
// and the sectioned text dump.
//
// Both first close the open flush unit, so that everything written so far
// lies in closed flush units, and then walk the segments with the segment
// writer mutex held: transactions, the flusher, the check-pointer and the
// cleaner wait, so the walk sees one consistent log (the cleaner cannot move
// a packet between the map lookup and the segment's sum). Neither may run
// inside a transaction of the calling thread.
#include "ovLss/LssDump.h"

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "ovLss/LogRecords.h"
#include "ovLss/LogStructuredStore.h"
#include "ovLss/PacketMap.h"
#include "ovLss/RAS.h"
#include "ovLss/RecoveryLog.h"
#include "ovLss/RootBlockFile.h"
#include "ovLss/SegmentCache.h"
#include "ovLss/SegmentUsageTable.h"
#include "ovLss/SegmentWriter.h"
#include "ovUtils/Crc32.h"
#include "ovUtils/Exceptions.h"
#include "ovUtils/Streams.h"
#include "ovUtils/TextWriter.h"

namespace orvo {

namespace {

// Holds the log still for a diagnostic: for a writable store the open flush
// unit is closed first (as the first step of a flush) and the segment
// writer mutex kept until the end. A read-only store's log does not move.
class LogSnapshot {
 public:
  explicit LogSnapshot(const LssDumpView& store) : writer_(store.writer) {
    if (writer_ == nullptr) return;
    writer_->Lock();
    try {
      end_ = writer_->CloseAndMarkTail().position;
    } catch (...) {
      writer_->Unlock();
      throw;
    }
  }
  ~LogSnapshot() {
    if (writer_ != nullptr) writer_->Unlock();
  }
  LogSnapshot(const LogSnapshot&) = delete;
  LogSnapshot& operator=(const LogSnapshot&) = delete;

  bool IsWritable() const { return writer_ != nullptr; }
  SegmentLocation End() const { return {end_.segId, end_.offset}; }

 private:
  SegmentWriter* writer_;
  LogPosition end_;
};

// Calls f(segId, data, utilisation, stop) for each segment with live bytes;
// f sets stop to end the walk.
template <class F>
void ForEachUsedSegment(const LssDumpView& store, F&& f) {
  SegmentUsageTable& sut = store.sut;
  const int32 numSegments = sut.GetNumSegments();
  for (int32 id = 1; id < numSegments; ++id) {
    const int32 utilisation = sut.GetUtilisation(id);
    if (utilisation <= 0) continue;
    const PinnedSegment segment = store.cache.PinSegment(id);
    bool stop = false;
    f(id, segment.Data(), utilisation, stop);
    if (stop) return;
  }
}

// Calls f(offset, header) for each valid flush unit of a segment image.
template <class F>
void ForEachFlushUnit(const LssDumpView& store, const octet* segment, F&& f) {
  ForEachValidFlushUnit(segment, store.sut.GetSegmentSize(), store.ras.GetSectorSize(),
                        [&](int32 offset, const FlushUnitHeader& h) {
                          f(offset, h);
                          return true;
                        });
}

// Counts the packets of the segments walked: a packet is live when the
// packet map places its seid exactly there.
class LssStatsLogRecordVisitor : public ILogRecordVisitor {
 public:
  LssStatsLogRecordVisitor(RPM7& map, LssStats& stats) : map_(map), stats_(stats) {}

  void VisitPacket(const PacketView& p) override {
    live_ = map_.Locate(p.seid) == p.location;
    if (!live_) {
      ++stats_.numObsoletePackets;
      return;
    }
    segmentLiveBytes_ += p.LiveSize();
    if (p.flags & kPacketMapNode)
      ++stats_.numLiveRPMPackets;
    else if (p.flags & kPacketHead)
      ++stats_.numSerialElements;
    else
      ++stats_.numLiveOverflowPackets;
  }

  // The live bytes found since the last call.
  int64 TakeSegmentLiveBytes() {
    const int64 n = segmentLiveBytes_;
    segmentLiveBytes_ = 0;
    return n;
  }

 protected:
  bool live_ = false;  // of the packet last visited

 private:
  RPM7& map_;
  LssStats& stats_;
  int64 segmentLiveBytes_ = 0;
};

void FillFromStore(const LssDumpView& store, LssStats& stats) {
  stats = LssStats{};
  stats.numCheckPoints = store.numCheckPoints;
  stats.numRecoveries = store.mssn;
  stats.numTransactions = store.numTransactions;
  stats.segmentSize = store.sut.GetSegmentSize();
}

void WriteDashes(TextWriter& w, int32 n) {
  for (int32 i = 0; i < n; ++i) w.Put('-');
}

// A percentage with 3 significant digits.
void WritePercent(TextWriter& w, float64 percent) {
  std::ostream& s = w.Stream();
  const std::streamsize precision = s.precision(3);
  const std::ios_base::fmtflags flags = s.flags();
  s.unsetf(std::ios_base::floatfield);
  w.WriteFloat64(percent);
  s.flags(flags);
  s.precision(precision);
}

// The size of a whole serial element, read back packet by packet.
int64 SerialElementSize(const LssDumpView& store, Seid seid) {
  ICloseableInputStream* in = store.elements.ReadSerialElement(seid.low, seid.high);
  if (in == nullptr) return 0;
  struct Closer {
    ICloseableInputStream* in;
    ~Closer() { in->Close(); }
  } closer{in};
  std::vector<octet> chunk(8192);
  int64 size = 0;
  for (ssize32 n; (n = in->ReadStream(chunk.data(), static_cast<ssize32>(chunk.size()))) > 0;) size += n;
  return size;
}

// Prints the packets of the segments walked, as far as the options ask.
class DumpLSSLogRecordVisitor : public LssStatsLogRecordVisitor {
 public:
  // Prints live packets with `live`, every packet with `all`.
  DumpLSSLogRecordVisitor(const LssDumpView& store, LssStats& stats, TextWriter& w, bool live, bool all)
      : LssStatsLogRecordVisitor(store.map, stats), store_(store), w_(w), liveOnly_(live), all_(all) {}

  void VisitPacket(const PacketView& p) override {
    LssStatsLogRecordVisitor::VisitPacket(p);
    if (!all_ && !(liveOnly_ && live_)) return;
    const bool mapNode = (p.flags & kPacketMapNode) != 0;
    const bool head = (p.flags & kPacketHead) != 0 && !mapNode;
    w_ << "      " << (live_ ? 'Y' : 'N') << "    " << (head ? 'Y' : 'N') << "    " << (mapNode ? "RPM " : "Data")
       << "  ";
    WriteSeid(w_, p.seid);
    w_ << "  ";
    WriteHex8(w_, static_cast<uint32>(p.location.offset));
    w_ << "  ";
    WriteHex8(w_, static_cast<uint32>(p.LiveSize()));
    if (live_ && head) {
      w_ << "  ";
      WriteHex16(w_, static_cast<uint64>(SerialElementSize(store_, p.seid)));
    }
    if (p.ContinuesChain()) {
      w_ << "  Next Seid = ";
      WriteSeid(w_, p.next);
    }
    w_ << '\n';
  }

 private:
  const LssDumpView& store_;
  TextWriter& w_;
  bool liveOnly_;
  bool all_;
};

void WriteStatistics(TextWriter& w, const LssStats& s) {
  w << "\nNum check points          = " << s.numCheckPoints << "\nNum recoveries            = " << s.numRecoveries
    << "\nNum transactions          = " << s.numTransactions << "\nSegment size              = "
    << s.segmentSize / 1024 << " kB" << "\nNum serial elements       = " << s.numSerialElements
    << "\nNum live overflow packets = " << s.numLiveOverflowPackets
    << "\nNum live RPM packets      = " << s.numLiveRPMPackets
    << "\nNum obsolete packets      = " << s.numObsoletePackets << "\nTotal utilisation         = ";
  WriteHex16(w, static_cast<uint64>(s.totalLiveBytes));
  w << " = " << s.totalLiveBytes << "\nFile size                 = ";
  WriteHex16(w, static_cast<uint64>(s.fileSize));
  w << " = " << s.fileSize << "\n  % utilisation           = ";
  WritePercent(w, s.fileSize > 0 ? static_cast<float64>(s.totalLiveBytes) * 100 / static_cast<float64>(s.fileSize) : 0);
  w << "%\n";
}

void WriteRootBlock(const LssDumpView& store, TextWriter& w) {
  w << '\n';
  try {
    WriteRootBlockDiagnostics(w, RootBlockFile(store.ras).Read());
  } catch (const IException& e) {
    w << "Root block unreadable : ";
    e.Write(w);
    w << '\n';
  }
}

void WriteSeidAllocation(const LssDumpView& store, TextWriter& w) {
  RPM7& map = store.map;
  w << "\nSeid allocation info\nNext SeidHigh = ";
  WriteHex8(w, static_cast<uint32>(map.GetNextSeidHigh()));
  w << '\n';
  map.WriteSeidAllocationInfo(w);
}

void WriteSegmentList(TextWriter& w, const std::vector<int32>& ids) {
  w << '[';
  for (size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) w << ' ';
    w << ids[i];
  }
  w << "]\n";
}

void WriteSegmentUsage(const LssDumpView& store, TextWriter& w) {
  SegmentUsageTable& sut = store.sut;
  w << "\nSUT\n  Segment Id       Utilisation       % Utilisation\n  ";
  WriteDashes(w, 48);
  w << '\n';
  const int32 numSegments = sut.GetNumSegments();
  for (int32 id = 1; id < numSegments; ++id) {
    const int32 u = sut.GetUtilisation(id);
    w << "  ";
    WriteHex8(w, static_cast<uint32>(id));
    w << "         ";
    WriteHex8(w, static_cast<uint32>(u));
    w << "          ";
    WritePercent(w, static_cast<float64>(u) * 100 / store.sut.GetSegmentSize());
    w << "%\n";
  }
  w << "  Total utilisation = ";
  WriteHex16(w, static_cast<uint64>(sut.GetTotalLiveBytes()));
  w << "\n  FSS               = ";
  WriteSegmentList(w, sut.GetFreeList());
  w << "  delta-FSS         = ";
  WriteSegmentList(w, sut.GetPendingFreeList());
}

void WriteFlushUnitTable(const LssDumpView& store, TextWriter& w) {
  w << "\nFlush units\n      segid          range        crc                  check point id             fsn    "
       "nextsegid  size\n";
  WriteDashes(w, 109);
  w << '\n';
  ForEachUsedSegment(store, [&](int32 id, const octet* data, int32, bool&) {
    ForEachFlushUnit(store, data, [&](int32 offset, const FlushUnitHeader& h) {
      const int32 end = offset + PaddedFlushUnitLength(h.size, store.ras.GetSectorSize());
      char text[96];
      std::snprintf(text, sizeof text, "%11d  [%08x,%08x)  %08x  ", id, static_cast<unsigned>(offset),
                    static_cast<unsigned>(end), static_cast<unsigned>(h.crc));
      w << text << GuidToString(h.cpid);
      std::snprintf(text, sizeof text, " %6d  %10d  %08x\n", h.fsn, h.nextSegId, static_cast<unsigned>(h.size));
      w << text;
    });
  });
}

void WritePacketHeading(TextWriter& w) {
  w << "      Live Head  Type         Seid          Offset    Packet   Serial Elt\n"
       "                                                      Size      Size\n";
  WriteDashes(w, 109);
  w << '\n';
}

// Walks the segments with the dump visitor: counts every packet into the
// record and prints what the options ask for.
void WriteSegments(const LssDumpView& store, LssStats& stats, TextWriter& w, const LssDumpOptions& options) {
  const bool packets = options.livePackets || options.allPackets;
  DumpLSSLogRecordVisitor visitor(store, stats, w, options.livePackets, options.allPackets);
  const int32 segmentSize = store.sut.GetSegmentSize();
  const int32 sectorSize = store.ras.GetSectorSize();
  ForEachUsedSegment(store, [&](int32 id, const octet* data, int32 utilisation, bool& stop) {
    if (options.segments) {
      w << "\nSegment " << id << "  Utilisation = ";
      WriteHex8(w, static_cast<uint32>(utilisation));
      w << "  (";
      WritePercent(w, static_cast<float64>(utilisation) * 100 / segmentSize);
      w << "%)\n";
    }
    ForEachFlushUnit(store, data, [&](int32 offset, const FlushUnitHeader& h) {
      if (options.segments) {
        w << "  Flush Unit : ";
        WriteFlushUnit(w, id, offset, h, segmentSize, sectorSize);
        w << '\n';
      }
      if (packets) WritePacketHeading(w);
      ParseLogRecords(data, id, offset, h, visitor, true);
    });
    const int64 live = visitor.TakeSegmentLiveBytes();
    stats.totalLiveBytes += live;
    if (live != utilisation) {
      w << "ERROR : Sum of sizes of live segments = ";
      WriteHex16(w, static_cast<uint64>(live));
      w << " != ";
      WriteHex8(w, static_cast<uint32>(utilisation));
      w << '\n';
      stop = true;
    }
  });
}

// CRC-32 over the bytes of every user serial element, in increasing seid
// order: the order in which the packet map lists them from the root down
// (the root's children, then seven levels more).
uint32 CrcOfAllData(const LssDumpView& store) {
  uint32 crc = kCrc32Init;
  std::vector<octet> chunk(8192);
  std::vector<Seid> level{kRootNodeSeid};
  for (int32 depth = 0; depth < 8; ++depth) {
    std::vector<Seid> next;
    for (Seid node : level) store.map.GetChildSeids(next, node, false);
    level.swap(next);
  }
  for (Seid seid : level) {
    ICloseableInputStream* in = store.elements.ReadSerialElement(seid.low, seid.high);
    if (in == nullptr) continue;
    struct Closer {
      ICloseableInputStream* in;
      ~Closer() { in->Close(); }
    } closer{in};
    for (ssize32 n; (n = in->ReadStream(chunk.data(), static_cast<ssize32>(chunk.size()))) > 0;)
      crc = Crc32Update(crc, chunk.data(), n);
  }
  return ~crc;
}

}  // namespace

void GetStoreStats(const LssDumpView& store, LssStats& stats) {
  {
    LogSnapshot snapshot(store);
    FillFromStore(store, stats);  // the counters move only under the segment writer mutex
    LssStatsLogRecordVisitor visitor(store.map, stats);
    ForEachUsedSegment(store, [&](int32 id, const octet* data, int32, bool&) {
      ForEachFlushUnit(store, data,
                       [&](int32 offset, const FlushUnitHeader& h) { ParseLogRecords(data, id, offset, h, visitor, true); });
      stats.totalLiveBytes += visitor.TakeSegmentLiveBytes();
    });
  }
  stats.fileSize = store.ras.GetSize();
}

void DumpStore(const LssDumpView& store, LssStats& stats, TextWriter& w, const LssDumpOptions& options) {
  WriteDashes(w, 109);
  w << '\n';
  for (int32 i = 0; i < 53; ++i) w.Put(' ');
  w << "LSS\n";
  {
    LogSnapshot snapshot(store);
    FillFromStore(store, stats);
    if (snapshot.IsWritable()) {
      w << "\nSegment writer end of log position = ";
      WriteLogPosition(w, snapshot.End());
      w << '\n';
    }
    if (options.recoveryLog) w << "\nRecovery log:\n" << store.recoveryLog;
    if (options.rootBlock) WriteRootBlock(store, w);
    if (options.seidAllocation) WriteSeidAllocation(store, w);
    if (options.segmentUsageTable) WriteSegmentUsage(store, w);
    if (options.flushUnitTable) WriteFlushUnitTable(store, w);
    WriteSegments(store, stats, w, options);
    stats.fileSize = store.ras.GetSize();
    if (options.statistics) WriteStatistics(w, stats);
    if (options.crcOfAllData) {
      w << "\n32 bit CRC on all objects in the store = ";
      WriteHex8(w, CrcOfAllData(store));
      w << '\n';
    }
  }
  WriteDashes(w, 109);
  w << '\n';
}

}  // namespace orvo
