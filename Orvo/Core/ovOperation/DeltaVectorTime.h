// The vector-time delta at the head of every delta message: how far each
// site's entry of the sender's time moved since its last message.
//
//   compact entry count N; N times the site through the SiteId cache, then
//   the compact increment
//
// The reader keeps what it has accumulated keyed by SiteId, so a message
// can be checked on a copy before any site is numbered.
#pragma once

#include <utility>
#include <vector>

#include "ovOperation/IdCache.h"
#include "ovOperation/VectorTime.h"

namespace orvo {

class SiteIdMap;

using WireTimeDelta = std::vector<std::pair<SiteId, GSN>>;

// n pairs of a site through the SiteId cache and a compact number, as a
// Vdom and a vector-time delta carry them. A number beyond int32 or a
// SiteId given twice raises DeserialisationException (what names the
// pairs in the message); out is unchanged when this raises.
InputArchive ReadSiteGsnPairs(InputArchive in, SiteIdCache& cache, uint32 n, const char* what, WireTimeDelta& out);

// Raises DeserialisationException (what names the list) when ids holds
// one SiteId twice. Sorts ids.
void CheckDistinctSiteIds(std::vector<SiteId>& ids, const char* what);

// Writes the pairs (site number, increment) of deltas, sites known to
// sites (ProgrammingErrorException otherwise).
void WriteVectorTimeDelta(Archive& ar, SiteIdCache& cache, const SiteIdMap& sites, const VectorTime::DeltaList& deltas);
// Reads a delta. An increment beyond int32 or a SiteId given twice raises
// DeserialisationException; out is unchanged when this raises.
InputArchive ReadVectorTimeDelta(InputArchive in, SiteIdCache& cache, WireTimeDelta& out);
// Adds the increments to received. An entry that would pass the int32
// range raises DeserialisationException, received unchanged.
void AddVectorTimeDelta(FullVectorTime& received, const WireTimeDelta& delta);

}  // namespace orvo
