#include "ovLss/LivePackets.h"

namespace orvo {

std::size_t LivePackets::Home(uint64 seid) const {
  uint64 h = seid * 0x9E3779B97F4A7C15ull;  // seids of one space differ in their low bits
  h ^= h >> 29;
  return static_cast<std::size_t>(h) & (slots_.size() - 1);
}

std::size_t LivePackets::Probe(uint64 seid) const {
  std::size_t i = Home(seid);
  while (slots_[i].seid != 0 && slots_[i].seid != seid) i = (i + 1) & (slots_.size() - 1);
  return i;
}

void LivePackets::Grow() {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(old.empty() ? 1024 : old.size() * 2, Slot{});
  for (const Slot& s : old)
    if (s.seid != 0) slots_[Probe(s.seid)] = s;
}

void LivePackets::Set(Seid seid, const Info& info) {
  const uint64 key = seid.Value();
  if (key == 0 || info.liveSize < 0) return;
  if ((size_ + 1) * 2 > slots_.size()) {
    if (size_ >= kMaxEntries) {
      // Full: a packet not known already goes unrecorded.
      Info ignored;
      Take(seid, ignored);
      return;
    }
    Grow();
  }
  const std::size_t i = Probe(key);
  if (slots_[i].seid == 0) ++size_;
  slots_[i] = {key, static_cast<uint32>(info.liveSize) | (info.next.IsZero() ? 0u : kContinues)};
  if (info.next.IsZero())
    links_.erase(key);
  else
    links_[key] = info.next.Value();
}

bool LivePackets::Take(Seid seid, Info& out) {
  const uint64 key = seid.Value();
  if (key == 0 || slots_.empty()) return false;
  const std::size_t i = Probe(key);
  if (slots_[i].seid == 0) return false;
  const uint32 word = slots_[i].sizeWord;
  out.liveSize = static_cast<int32>(word & ~kContinues);
  out.next = Seid();
  if ((word & kContinues) != 0) {
    auto link = links_.find(key);
    if (link != links_.end()) {
      out.next = Seid::FromValue(link->second);
      links_.erase(link);
    }
  }
  EraseSlot(i);
  return true;
}

// Backward-shift deletion: the entries after the hole that would not be
// found past it move up, so no tombstones are needed.
void LivePackets::EraseSlot(std::size_t i) {
  const std::size_t mask = slots_.size() - 1;
  std::size_t hole = i;
  for (std::size_t j = (i + 1) & mask; slots_[j].seid != 0; j = (j + 1) & mask) {
    const std::size_t home = Home(slots_[j].seid);
    // Does j's home lie cyclically in (hole, j]? Then it stays.
    if (((j - home) & mask) < ((j - hole) & mask)) continue;
    slots_[hole] = slots_[j];
    hole = j;
  }
  slots_[hole] = Slot{};
  --size_;
}

void LivePackets::Clear() {
  slots_.clear();
  links_.clear();
  size_ = 0;
}

}  // namespace orvo
