#include "ovLss/FileScan.h"

#include <algorithm>
#include <limits>

#include "ovLss/LogReader.h"

namespace orvo {

namespace {

class CommitNumbers final : public ILogRecordVisitor {
 public:
  void VisitPacket(const PacketView&) override {}
  void VisitCommit(SegmentLocation, const CommitRecord& c) override {
    if (!IsNumbered(c)) return;  // the older form tells nothing
    if (unit_.commits++ == 0) unit_.first = c.transactionNumber;
    unit_.last = c.transactionNumber;
  }
  FoundUnit& Unit() { return unit_; }

 private:
  FoundUnit unit_;
};

// A sound unit at offset whose header names what a unit of the log may
// name. The header is looked at before the CRC is computed, so that bytes
// that are no unit rarely cost one.
bool SoundUnitAt(const octet* segment, int32 segId, int32 segSize, int32 offset, int32 maxNextSegId,
                 FlushUnitHeader& h) {
  if (offset > segSize - kFlushUnitHeaderSize) return false;
  h = DecodeFlushUnitHeader(segment + offset);
  if (h.size <= 0 || h.size > segSize - offset - kFlushUnitHeaderSize || h.fsn < 1 || h.nextSegId < 1 ||
      h.nextSegId > maxNextSegId || h.nextSegId == segId)
    return false;
  return FlushUnitCrc(segment + offset, h.size) == h.crc;
}

}  // namespace

FileUnits ScanFileUnits(LogReader& reader, int64 fileSize, int32 segSize, int32 sectorSize, int32 maxNextSegId,
                        const Guid& cpid, int64 from) {
  FileUnits found;
  const int64 segments = std::max<int64>(0, fileSize - kRootBlockSize + segSize - 1) / segSize;
  const auto last = static_cast<int32>(std::min<int64>(segments, std::numeric_limits<int32>::max() - 1));
  found.readable.assign(static_cast<std::size_t>(last) + 1, 0);
  for (int32 segId = 1; segId <= last; ++segId) {
    const octet* segment = reader.Segment(segId);
    bool fromStart = true;  // every unit so far is sound and follows the one before
    int32 offset = 0;
    while (offset <= segSize - kFlushUnitHeaderSize) {
      FlushUnitHeader h;
      if (!SoundUnitAt(segment, segId, segSize, offset, maxNextSegId, h)) {
        fromStart = false;
        offset += sectorSize;
        continue;
      }
      CommitNumbers numbers;
      ParseLogRecords(segment, segId, offset, h, numbers);
      FoundUnit& unit = numbers.Unit();
      unit.at = {segId, offset};
      unit.length = PaddedFlushUnitLength(h.size, sectorSize);
      unit.cpid = h.cpid;
      unit.fsn = h.fsn;
      unit.nextSegId = h.nextSegId;
      found.highest = std::max(found.highest, unit.last);
      unit.size = h.size;
      if (unit.commits == 0 || unit.last >= from || unit.cpid == cpid) {
        found.at.emplace(PlaceKey(unit.at), found.units.size());
        found.units.push_back(unit);
      }
      offset += unit.length;
      if (fromStart) found.readable[segId] = std::min(offset, segSize);
    }
  }
  return found;
}

}  // namespace orvo
