// Vector times: how many write transactions of each site a replica holds.
//
// Inside one replica sites are named by local site numbers (dense, from 1,
// given out by its SiteIdMap); `VectorTime` is keyed by them. Between
// replicas sites are named by their 16-byte `SiteId`; `FullVectorTime` is
// keyed by those and is the form that crosses a connection.
//
// An operation stamped (site s, GSN g) is held by a vector time V when
// g < V.Get(s): an entry counts the site's transactions, a GSN numbers them
// from 0.
#pragma once

#include <utility>
#include <vector>

#include "ovUtils/Archive.h"
#include "ovUtils/BasicTypes.h"
#include "ovUtils/Guid.h"

namespace orvo {

// Sequence number of one site's write transaction; the first is 0.
using GSN = int32;

// The identity of one site (a replica's working set while its store keeps
// its identity).
using SiteId = Guid;

// Site order: bytes 0 to 7 as an unsigned little-endian 64-bit integer, then
// bytes 8 to 15 the same way. Returns -1, 0 or +1.
int CompareSiteIds(const SiteId& a, const SiteId& b) noexcept;

struct SiteIdLess {
  bool operator()(const SiteId& a, const SiteId& b) const noexcept { return CompareSiteIds(a, b) < 0; }
};

// An operation's stamp: the site number of the working set that made it and
// that site's GSN for it.
struct RunStamp {
  int32 site = 0;
  GSN gsn = 0;
  friend bool operator==(const RunStamp&, const RunStamp&) = default;
};

// Map site number -> GSN, ascending by site number. An absent site counts
// as 0. `Set` removes entries of 0 or less; the readers and
// `SiteIdMap::MakeLocalVectorTime` may leave entries of 0, which count as
// absent everywhere.
class VectorTime {
 public:
  using Entry = std::pair<int32, GSN>;  // site number, GSN
  using DeltaList = std::vector<Entry>;

  GSN Get(int32 site) const noexcept {
    // A vector time holds few sites: a scan of the ascending entries.
    for (const Entry& e : entries_)
      if (e.first >= site) return e.first == site ? e.second : 0;
    return 0;
  }
  // value <= 0 removes the entry; otherwise inserts or replaces it.
  void Set(int32 site, GSN value);
  // Inserts or replaces the entry whatever its value (0 included).
  void SetEntry(int32 site, GSN value);

  // The sum of all entries, in 64 bits (it feeds a 64-bit operation count).
  int64 Sum() const noexcept;

  // Whether every entry (s, g) has other.Get(s) >= g.
  bool IsDominatedBy(const VectorTime& other) const noexcept;
  // The per-site maximum with other.
  void MergeMax(const VectorTime& other);
  // This becomes the per-site minimum of a and b, keeping positive entries.
  void Meet(const VectorTime& a, const VectorTime& b);
  // out := the pairs (s, g - base.Get(s)) of this time's entries (s, g) with
  // base.Get(s) < g, in ascending site order.
  void Delta(const VectorTime& base, DeltaList& out) const;

  const std::vector<Entry>& Entries() const noexcept { return entries_; }
  bool Empty() const noexcept { return entries_.empty(); }
  void Clear() noexcept { entries_.clear(); }

  friend bool operator==(const VectorTime&, const VectorTime&) = default;

 private:
  friend InputArchive DeserialiseVectorTime(InputArchive in, VectorTime& vt);
  std::vector<Entry> entries_;
};

// Map SiteId -> GSN, ascending in site order.
class FullVectorTime {
 public:
  using Entry = std::pair<SiteId, GSN>;

  // The entry of id, or 0 when absent.
  GSN Get(const SiteId& id) const noexcept;
  // Inserts or replaces the entry of id (0 included).
  void SetEntry(const SiteId& id, GSN value);

  const std::vector<Entry>& Entries() const noexcept { return entries_; }
  bool Empty() const noexcept { return entries_.empty(); }
  void Clear() noexcept { entries_.clear(); }

  friend bool operator==(const FullVectorTime& a, const FullVectorTime& b) { return a.entries_ == b.entries_; }

 private:
  friend InputArchive DeserialiseFullVectorTime(InputArchive in, FullVectorTime& vt);
  std::vector<Entry> entries_;
};

// Persistent form: compact count, then per entry compact site number and
// compact GSN. Values are written as the 32-bit pattern of the int32.
void SerialiseVectorTime(Archive& ar, const VectorTime& vt);
// Reads the persistent form into vt, replacing it; a site stored twice keeps
// its first value. vt is unchanged when this raises.
InputArchive DeserialiseVectorTime(InputArchive in, VectorTime& vt);

// Connection form: compact count, then per entry the SiteId's 16 bytes and
// the compact GSN.
void SerialiseFullVectorTime(Archive& ar, const FullVectorTime& vt);
InputArchive DeserialiseFullVectorTime(InputArchive in, FullVectorTime& vt);

// Compact form of an int32 field of the stored records: its 32-bit pattern,
// so a negative value takes five bytes.
inline void WriteCompactInt32(Archive& ar, int32 v) { ar.WriteCompactUInt32(static_cast<uint32>(v)); }
inline InputArchive ReadCompactInt32(InputArchive in, int32& v) {
  uint32 u;
  in = DecodeCompactUInt32(in, u);
  v = static_cast<int32>(u);
  return in;
}

}  // namespace orvo
