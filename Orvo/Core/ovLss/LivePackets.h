// What a deletion needs to know of a live data packet, kept in memory: its
// live size (what its segment's utilisation loses) and, when its element
// continues, the seid of the next packet. Replacing or deleting an element
// then reads nothing of the old packet from the file.
//
// The store records every packet it writes, replays or moves; a packet it
// has not seen since it opened (written before, and not replayed) is not
// known, and a deletion reads its header from the file as before. The table
// holds at most kMaxEntries packets (about 16 bytes each); past that, new
// packets go unrecorded. The file's formats do not change.
//
// Not thread-safe: the store's users of it hold the segment writer mutex.
#pragma once

#include <cstddef>
#include <unordered_map>
#include <vector>

#include "ovLss/LssFormat.h"

namespace orvo {

class LivePackets {
 public:
  static constexpr std::size_t kMaxEntries = std::size_t{1} << 22;

  struct Info {
    int32 liveSize = 0;
    Seid next;  // zero when the element ends with the packet
  };

  // Records a packet; replaces what was known of the seid.
  void Set(Seid seid, const Info& info);
  // Finds and forgets a packet; false when it is not known.
  bool Take(Seid seid, Info& out);
  void Clear();
  std::size_t GetSize() const { return size_; }

 private:
  static constexpr uint32 kContinues = 0x80000000u;  // the size word's top bit

  struct Slot {
    uint64 seid = 0;  // 0: empty (no data packet has seid 0)
    uint32 sizeWord = 0;
  };
  std::size_t Home(uint64 seid) const;
  // The slot of a seid, or the empty slot where it would go.
  std::size_t Probe(uint64 seid) const;
  void Grow();
  void EraseSlot(std::size_t i);

  std::vector<Slot> slots_;  // open addressing, linear probing; a power of two long
  std::size_t size_ = 0;
  std::unordered_map<uint64, uint64> links_;  // the next seids of packets that continue
};

}  // namespace orvo
