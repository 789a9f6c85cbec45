/*
 * Keeps two views of one numbering in step, a vector from number to SiteId and an ordered map
 * back, both touched only under the mutex. Times are translated through them entry by entry, and
 * CompareVdomTimes compares the translated times, so that its result does not depend on local
 * numbers.
 */
#include "ovOperation/SiteIdMap.h"

#include "ovUtils/Exceptions.h"
#include "ovUtils/TextWriter.h"

namespace orvo {

// The caller must hold mutex_, which is not recursive. One try_emplace both looks up and inserts;
// the placeholder 0 is replaced by the size after the append, so the first id gets 1.
int32 SiteIdMap::NumberLocked(const SiteId& id) {
  auto [it, inserted] = numbers_.try_emplace(id, 0);
  if (inserted) {
    ids_.push_back(id);
    it->second = static_cast<int32>(ids_.size());
    MarkDirty();
  }
  return it->second;
}

int32 SiteIdMap::GetSiteNumber(const SiteId& id) {
  std::lock_guard lock(mutex_);
  return NumberLocked(id);
}

int32 SiteIdMap::FindSiteNumber(const SiteId& id) const {
  std::lock_guard lock(mutex_);
  const auto it = numbers_.find(id);
  return it == numbers_.end() ? 0 : it->second;
}

bool SiteIdMap::GetSiteId(int32 n, SiteId& id) const {
  std::lock_guard lock(mutex_);
  if (n < 1 || static_cast<std::size_t>(n) > ids_.size()) return false;
  id = ids_[static_cast<std::size_t>(n) - 1];
  return true;
}

int32 SiteIdMap::Count() const {
  std::lock_guard lock(mutex_);
  return static_cast<int32>(ids_.size());
}

void SiteIdMap::MakeFullVectorTime(FullVectorTime& out, const VectorTime& vt) const {
  // Filling a copy keeps out intact if a later entry throws. GetSiteId locks for each entry, so
  // mutex_ must not be held here.
  FullVectorTime result = out;
  for (const VectorTime::Entry& e : vt.Entries()) {
    SiteId id;
    if (!GetSiteId(e.first, id)) {
      StringTextWriter w;
      w.WriteCStr("MakeFullVectorTime : unknown site number ");
      w.WriteInt32(e.first);
      throw ProgrammingErrorException(w.ToXString());
    }
    result.SetEntry(id, e.second);
  }
  out = static_cast<FullVectorTime&&>(result);
}

void SiteIdMap::MakeLocalVectorTime(const FullVectorTime& full, VectorTime& out) {
  for (const FullVectorTime::Entry& e : full.Entries()) {
    int32 s;
    {
      // Locked per entry: other threads may number ids in between, so new ids of one call need not
      // get consecutive numbers.
      std::lock_guard lock(mutex_);
      s = NumberLocked(e.first);
    }
    out.SetEntry(s, e.second);
  }
}

void SiteIdMap::Serialise(Archive& ar) {
  std::lock_guard lock(mutex_);
  ar.WriteCompactUInt32(1);
  ar.WriteCompactUInt32(static_cast<uint32>(ids_.size()));
  for (const SiteId& id : ids_) ar.WriteBytes16(&id);
}

InputArchive SiteIdMap::Deserialise(InputArchive in) {
  in = history::ReadSchema1(in);
  uint32 n = 0;
  in = DecodeCount(in, n, sizeof(SiteId));
  std::vector<SiteId> ids(n);
  std::map<SiteId, int32, SiteIdLess> numbers;
  for (uint32 i = 0; i < n; ++i) {
    in = ReadBytes(in, &ids[i], sizeof(SiteId));
    if (!numbers.emplace(ids[i], static_cast<int32>(i + 1)).second) history::ThrowCorruptMap("a SiteId is stored twice");
  }
  // All reading and checking was done on locals, so the lock covers only the two swaps, which
  // replace both views together.
  std::lock_guard lock(mutex_);
  ids_.swap(ids);
  numbers_.swap(numbers);
  return in;
}

int CompareVdomTimes(const SiteIdMap& map, const VectorTime& a, const VectorTime& b) {
  FullVectorTime fa, fb;
  map.MakeFullVectorTime(fa, a);
  map.MakeFullVectorTime(fb, b);
  auto ia = fa.Entries().begin(), ea = fa.Entries().end();
  auto ib = fb.Entries().begin(), eb = fb.Entries().end();
  for (;; ++ia, ++ib) {
    if (ia == ea) return ib == eb ? 0 : -1;
    if (ib == eb) return 1;
    const int c = CompareSiteIds(ia->first, ib->first);
    // The sign is reversed because the smaller SiteId wins: with A < B, {A:1} against {B:9} gives
    // 1, whatever the GSNs.
    if (c != 0) return c < 0 ? 1 : -1;
    if (ia->second != ib->second) return ia->second > ib->second ? 1 : -1;
  }
}

}  // namespace orvo
