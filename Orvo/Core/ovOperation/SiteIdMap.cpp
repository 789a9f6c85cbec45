#include "ovOperation/SiteIdMap.h"

#include "ovUtils/Exceptions.h"
#include "ovUtils/TextWriter.h"

namespace orvo {

int32 SiteIdMap::NumberLocked(const SiteId& id) {
  auto [it, inserted] = numbers_.try_emplace(id, 0);
  if (inserted) {
    ids_.push_back(id);
    it->second = static_cast<int32>(ids_.size());
  }
  return it->second;
}

int32 SiteIdMap::GetSiteNumber(const SiteId& id) {
  std::lock_guard lock(mutex_);
  return NumberLocked(id);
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
      std::lock_guard lock(mutex_);
      s = NumberLocked(e.first);
    }
    out.SetEntry(s, e.second);
  }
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
    if (c != 0) return c < 0 ? 1 : -1;
    if (ia->second != ib->second) return ia->second > ib->second ? 1 : -1;
  }
}

}  // namespace orvo
