/*
 * Keeps version vectors as vectors of key and value pairs sorted by key, so lookups and updates
 * use binary search. VectorTime is keyed by a 32-bit site number and FullVectorTime by a 16-byte
 * SiteId ordered through CompareSiteIds. The setters insert at the lower bound to preserve the
 * order, while the deserialisers accept pairs in any order and sort them before installing them.
 */
#include "ovOperation/VectorTime.h"

#include <algorithm>
#include <cstring>

namespace orvo {
namespace {

struct Halves {
  uint64 low, high;
};

// Copies with memcpy, which avoids alignment and aliasing trouble. Each half is read in host byte
// order, so the resulting SiteId order is numeric per half, not bytewise on a little-endian
// machine.
Halves SplitSiteId(const SiteId& id) noexcept {
  Halves h;
  std::memcpy(&h.low, &id, 8);
  std::memcpy(&h.high, reinterpret_cast<const octet*>(&id) + 8, 8);
  return h;
}

template <class Entries, class Key>
auto LowerBound(Entries& entries, const Key& key) {
  return std::lower_bound(entries.begin(), entries.end(), key,
                          [](const auto& e, const Key& k) { return e.first < k; });
}

// Sorts pairs read in stored order by key, keeping the first of each key.
template <class Entry, class Less>
void SortKeepingFirst(std::vector<Entry>& v, Less less) {
  // Stability matters: equal keys stay in read order, so unique then keeps the earliest. For
  // example (3,7), (1,2), (3,9) becomes (1,2), (3,7).
  std::stable_sort(v.begin(), v.end(), [&](const Entry& a, const Entry& b) { return less(a.first, b.first); });
  auto same = [&](const Entry& a, const Entry& b) { return !less(a.first, b.first) && !less(b.first, a.first); };
  v.erase(std::unique(v.begin(), v.end(), same), v.end());
}

}  // namespace

int CompareSiteIds(const SiteId& a, const SiteId& b) noexcept {
  const Halves x = SplitSiteId(a), y = SplitSiteId(b);
  if (x.low != y.low) return x.low < y.low ? -1 : 1;
  if (x.high != y.high) return x.high < y.high ? -1 : 1;
  return 0;
}

// ---- VectorTime

void VectorTime::Set(int32 site, GSN value) {
  auto it = LowerBound(entries_, site);
  const bool present = it != entries_.end() && it->first == site;
  // Zero and negative values remove the entry, or do nothing if the site is absent.
  if (value <= 0) {
    if (present) entries_.erase(it);
  } else if (present) {
    it->second = value;
  } else {
    entries_.insert(it, Entry(site, value));
  }
}

// Unlike Set, stores zero and negative values as given instead of erasing the entry.
void VectorTime::SetEntry(int32 site, GSN value) {
  auto it = LowerBound(entries_, site);
  if (it != entries_.end() && it->first == site)
    it->second = value;
  else
    entries_.insert(it, Entry(site, value));
}

int64 VectorTime::Sum() const noexcept {
  // Adds up in 64 bits so that totals beyond the 32-bit range still fit.
  int64 sum = 0;
  for (const Entry& e : entries_) sum += e.second;
  return sum;
}

// Checks just the sites stored here, so an empty vector is dominated by any other.
bool VectorTime::IsDominatedBy(const VectorTime& other) const noexcept {
  for (const Entry& e : entries_)
    if (other.Get(e.first) < e.second) return false;
  return true;
}

void VectorTime::MergeMax(const VectorTime& other) {
  for (const Entry& e : other.entries_)
    if (Get(e.first) < e.second) Set(e.first, e.second);
}

void VectorTime::Meet(const VectorTime& a, const VectorTime& b) {
  // Clearing entries_ would destroy an operand that is this object, so the result is built in a
  // temporary and swapped in.
  if (this == &a || this == &b) {
    VectorTime out;
    out.Meet(a, b);
    entries_.swap(out.entries_);
    return;
  }
  entries_.clear();
  for (const Entry& e : a.entries_) {
    // SetEntry and deserialisation can leave such values; the minimum could not be positive, so
    // the lookup is skipped.
    if (e.second <= 0) continue;
    const GSN m = std::min(e.second, b.Get(e.first));
    // Appending keeps the result sorted because a is walked in key order.
    if (m > 0) entries_.emplace_back(e.first, m);
  }
}

void VectorTime::Delta(const VectorTime& base, DeltaList& out) const {
  out.clear();
  for (const Entry& e : entries_) {
    const GSN b = base.Get(e.first);
    // Only advances are listed: 7 here against 4 in base yields 3, while equal or lower values
    // yield nothing.
    if (b < e.second) out.emplace_back(e.first, e.second - b);
  }
}

void SerialiseVectorTime(Archive& ar, const VectorTime& vt) {
  ar.WriteCompactUInt32(static_cast<uint32>(vt.Entries().size()));
  for (const VectorTime::Entry& e : vt.Entries()) {
    WriteCompactInt32(ar, e.first);
    WriteCompactInt32(ar, e.second);
  }
}

InputArchive DeserialiseVectorTime(InputArchive in, VectorTime& vt) {
  uint32 n;
  in = DecodeCount(in, n, 2);
  std::vector<VectorTime::Entry> entries;
  entries.reserve(n);
  for (uint32 i = 0; i < n; ++i) {
    VectorTime::Entry e;
    in = ReadCompactInt32(in, e.first);
    in = ReadCompactInt32(in, e.second);
    entries.push_back(e);
  }
  SortKeepingFirst(entries, [](int32 a, int32 b) { return a < b; });
  // Swapping last leaves vt unchanged if reading or sorting throws.
  vt.entries_.swap(entries);
  return in;
}

// ---- FullVectorTime

GSN FullVectorTime::Get(const SiteId& id) const noexcept {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), id,
                             [](const Entry& e, const SiteId& k) { return CompareSiteIds(e.first, k) < 0; });
  // An absent site reads as 0, the same as one stored with value 0.
  return it != entries_.end() && it->first == id ? it->second : 0;
}

void FullVectorTime::SetEntry(const SiteId& id, GSN value) {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), id,
                             [](const Entry& e, const SiteId& k) { return CompareSiteIds(e.first, k) < 0; });
  if (it != entries_.end() && it->first == id)
    it->second = value;
  else
    entries_.insert(it, Entry(id, value));
}

void SerialiseFullVectorTime(Archive& ar, const FullVectorTime& vt) {
  ar.WriteCompactUInt32(static_cast<uint32>(vt.Entries().size()));
  for (const FullVectorTime::Entry& e : vt.Entries()) {
    ar.WriteBytes16(&e.first);
    WriteCompactInt32(ar, e.second);
  }
}

InputArchive DeserialiseFullVectorTime(InputArchive in, FullVectorTime& vt) {
  uint32 n;
  in = DecodeCount(in, n, 17);
  std::vector<FullVectorTime::Entry> entries;
  entries.reserve(n);
  for (uint32 i = 0; i < n; ++i) {
    FullVectorTime::Entry e;
    in = ReadBytes16(in, &e.first);
    in = ReadCompactInt32(in, e.second);
    entries.push_back(e);
  }
  // Get and SetEntry search with CompareSiteIds, so stored order cannot be relied on and
  // duplicates must go.
  SortKeepingFirst(entries, SiteIdLess());
  vt.entries_.swap(entries);
  return in;
}

}  // namespace orvo
