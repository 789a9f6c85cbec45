/*
 * Codes the site entries that moved and adds a received list to a time kept by SiteId. Writing
 * turns local site numbers into SiteIds; reading fills a separate list that AddVectorTimeDelta
 * applies in a later step.
 */
#include "ovOperation/DeltaVectorTime.h"

#include <algorithm>
#include <limits>
#include <string>

#include "ovOperation/SiteIdMap.h"
#include "ovUtils/Exceptions.h"

namespace orvo {

void WriteVectorTimeDelta(Archive& ar, SiteIdCache& cache, const SiteIdMap& sites, const VectorTime::DeltaList& deltas) {
  ar.WriteCompactUInt32(static_cast<uint32>(deltas.size()));
  for (const auto& [s, increment] : deltas) {
    SiteId id;
    if (!sites.GetSiteId(s, id)) throw ProgrammingErrorException("A vector time names a site the site map does not know");
    WriteCachedSiteId(ar, cache, id);
    ar.WriteCompactUInt32(static_cast<uint32>(increment));
  }
}

void CheckDistinctSiteIds(std::vector<SiteId>& ids, const char* what) {
  // Sorting puts equal ids side by side, the only place where adjacent_find looks.
  std::sort(ids.begin(), ids.end(), SiteIdLess());
  if (std::adjacent_find(ids.begin(), ids.end()) != ids.end()) {
    const std::string message = std::string(what) + ": one SiteId twice";
    ThrowDeserialisationException(message.c_str());
  }
}

InputArchive ReadSiteGsnPairs(InputArchive in, SiteIdCache& cache, uint32 n, const char* what, WireTimeDelta& out) {
  WireTimeDelta read(n);
  for (auto& [id, g] : read) {
    uint32 v;
    in = ReadCachedSiteId(in, cache, id);
    in = DecodeCompactUInt32(in, v);
    // Tested before the cast: 2147483647 passes, while 2147483648 would turn negative.
    if (v > static_cast<uint32>(std::numeric_limits<GSN>::max())) {
      const std::string message = std::string(what) + ": a number beyond the int32 range";
      ThrowDeserialisationException(message.c_str());
    }
    g = static_cast<GSN>(v);
  }
  std::vector<SiteId> ids;
  ids.reserve(n);
  // The ids are copied so that the sort leaves the pairs in stream order.
  for (const auto& e : read) ids.push_back(e.first);
  CheckDistinctSiteIds(ids, what);
  out = std::move(read);
  return in;
}

InputArchive ReadVectorTimeDelta(InputArchive in, SiteIdCache& cache, WireTimeDelta& out) {
  uint32 n;
  in = DecodeCount(in, n, 2);  // a slot byte and an increment at least
  return ReadSiteGsnPairs(in, cache, n, "Vector-time delta", out);
}

void AddVectorTimeDelta(FullVectorTime& received, const WireTimeDelta& delta) {
  for (const auto& [id, increment] : delta) {
    // All entries are checked before one is changed. This needs distinct ids, as ReadSiteGsnPairs
    // ensures: two increments for one id would each be tested against the same old entry.
    if (int64{received.Get(id)} + increment > std::numeric_limits<GSN>::max()) {
      ThrowDeserialisationException("A vector-time entry beyond the int32 range");
    }
  }
  for (const auto& [id, increment] : delta) received.SetEntry(id, received.Get(id) + increment);
}

}  // namespace orvo
