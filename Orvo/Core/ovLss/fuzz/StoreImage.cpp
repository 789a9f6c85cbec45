// Fuzz target: a store file built from the fuzz bytes. The bytes choose the
// values of a root block and a division (encoded with their real layout and
// CRC, so that every field reaches the store's checks) and the flush units
// of a few segments, whose headers carry the division's check-point id and
// consecutive sequence numbers and whose CRCs are sealed, so that the
// payloads (packets, deletions, commits, map nodes) reach the record
// parsers, recovery and the map. See StoreFuzzing.h for what must hold.
#include <cstdint>
#include <cstring>

#include "ovLss/LogRecords.h"
#include "ovLss/LssBytes.h"
#include "ovLss/LssFormat.h"
#include "ovLss/fuzz/StoreFuzzing.h"

using namespace orvo;

namespace {

// Takes the fuzz bytes one value at a time; zeros once they run out.
class Draw {
 public:
  Draw(const uint8_t* p, size_t n) : p_(p), end_(p + n) {}
  uint32 Byte() { return p_ < end_ ? *p_++ : 0; }
  uint32 U16() { return Byte() | Byte() << 8; }
  uint32 U32() { return U16() | U16() << 16; }
  // A value in [0, n).
  uint32 Below(uint32 n) { return n == 0 ? 0 : U16() % n; }
  size_t Left() const { return static_cast<size_t>(end_ - p_); }
  void Copy(octet* out, size_t n) {
    const size_t k = std::min(n, Left());
    std::memcpy(out, p_, k);
    p_ += k;
  }

 private:
  const uint8_t* p_;
  const uint8_t* end_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  Draw draw(data, size);
  // Small segments keep the whole file small.
  const int32 segSize = draw.Below(2) == 0 ? 0x1000 : 0x2000;
  const int32 numSegments = 1 + static_cast<int32>(draw.Below(6));

  // The division: every value from the bytes, the table small or large.
  DivisionBody body;
  body.sut.totalLiveBytes = static_cast<int32>(draw.U32());
  body.sut.isSmall = draw.Below(8) != 0;
  if (body.sut.isSmall) {
    body.sut.utilisation.assign(static_cast<size_t>(numSegments + 1), 0);
    for (size_t i = 1; i < body.sut.utilisation.size(); ++i)
      body.sut.utilisation[i] = static_cast<int32>(draw.Below(static_cast<uint32>(segSize) + 2)) - 1;
  } else {
    body.sut.numSegments = numSegments + 1;
    body.sut.pageSegIds.push_back(1 + static_cast<int32>(draw.Below(static_cast<uint32>(numSegments))));
  }
  const int32 rootChildren = static_cast<int32>(draw.Below(4));
  body.root.numChildren = rootChildren == 0 ? 0 : static_cast<int32>(draw.Below(kRpmFanOut)) + 1;
  for (int32 i = 0; i < rootChildren; ++i) {
    SegmentLocation& slot = body.root.slots[static_cast<size_t>(draw.Below(static_cast<uint32>(body.root.numChildren)))];
    slot = {1 + static_cast<int32>(draw.Below(static_cast<uint32>(numSegments))),
            static_cast<int32>(draw.Below(static_cast<uint32>(segSize)))};
  }
  body.root.levelWord = static_cast<int32>(draw.Below(16));
  body.lastCheckPoint = {1 + static_cast<int32>(draw.Below(static_cast<uint32>(numSegments))),
                         static_cast<int32>(draw.Below(4)) * kSectorSize};
  body.mssn = static_cast<int32>(draw.Byte());
  body.cpid.Data1 = draw.U32();
  body.numTransactions = draw.U16();
  body.numCheckPoints = static_cast<int32>(draw.Byte());
  const bool graceful = draw.Below(4) == 0;
  const bool writable = draw.Below(8) == 0;

  static std::vector<octet> image;  // kept from one input to the next
  image.assign(static_cast<size_t>(kRootBlockSize + int64{numSegments} * segSize), 0);
  EncodeRootHeaderFirstHalf(image.data(), segSize, kSectorSize);
  EncodeRootHeaderSecondHalf(image.data() + kRootHeaderHalfSize, graceful);
  const int32 sequence = static_cast<int32>(draw.Below(4));
  try {
    EncodeDivision(image.data() + DivisionFileOffset(DivisionForSequence(sequence)), sequence, body);
  } catch (const IException&) {
    return 0;  // too large for a division: nothing to try
  }

  // The segments: flush units of the check point's interval, their payloads
  // from the bytes, until the bytes run out.
  int32 fsn = 1;
  for (int32 seg = body.lastCheckPoint.segId, visited = 0; visited < numSegments && draw.Left() > 0; ++visited) {
    octet* segment = image.data() + SegmentFileOffset(seg, segSize);
    const int32 next = 1 + static_cast<int32>(draw.Below(static_cast<uint32>(numSegments)));
    int32 at = seg == body.lastCheckPoint.segId ? body.lastCheckPoint.offset : 0;
    while (draw.Left() > 0 && at + kFlushUnitHeaderSize < segSize) {
      const int32 room = segSize - at - kFlushUnitHeaderSize;
      const int32 payload = 1 + static_cast<int32>(draw.Below(static_cast<uint32>(std::min(room, 2048))));
      FlushUnitHeader h;
      h.cpid = body.cpid;
      h.fsn = draw.Below(16) == 0 ? static_cast<int32>(draw.Byte()) : fsn;
      h.size = payload;
      h.nextSegId = next;
      EncodeFlushUnitHeader(segment + at, h);
      draw.Copy(segment + at + kFlushUnitHeaderSize, static_cast<size_t>(payload));
      lss::StoreUInt32(segment + at, FlushUnitCrc(segment + at, payload));
      ++fsn;
      at += PaddedFlushUnitLength(payload, kSectorSize);
      if (draw.Below(8) == 0) break;  // the segment ends here
    }
    seg = next;
  }

  LssSettings settings;
  settings.segmentSize = segSize;
  settings.validateSUTDuringCheckPoint = true;
  fuzz::Exercise(image, {}, settings, writable);
  return 0;
}
