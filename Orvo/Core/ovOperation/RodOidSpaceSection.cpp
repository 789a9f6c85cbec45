// The section of a delta message that lists the OID spaces opened for
// objects replicated on demand:
//
//   OidHigh through the OidHigh coder (never 0; a compact 0 ends it)
//   the site that opened it through the SiteId cache
//   that site's compact GSN then
#include <limits>

#include "ovOperation/DeltaSections.h"
#include "ovOperation/OidHighCoder.h"
#include "ovOperation/SiteIdMap.h"
#include "ovUtils/Exceptions.h"

namespace orvo {

void WriteRodOidSpaceSection(DeltaSectionWriter& w) {
  for (const StampedOidHigh& e : w.pending.rodOidHighs) {
    if (e.stamp.gsn < w.known.Get(e.stamp.site) || w.Beyond(e.stamp)) continue;
    SiteId id;
    if (!w.sites.GetSiteId(e.stamp.site, id)) throw ProgrammingErrorException("An OID space names a site the site map does not know");
    ++w.records;
    w.oidHighs.Write(w.ar, e.high);
    WriteCachedSiteId(w.ar, w.caches.siteIds, id);
    w.ar.WriteCompactUInt32(static_cast<uint32>(e.stamp.gsn));
  }
  w.ar.WriteCompactUInt32(0);
  w.pending.rodOidHighs.clear();
}

void ReadRodOidSpaceSection(DeltaSectionReader& r, RodOidHighs& rod) {
  for (;;) {
    OidHigh high = 0;
    r.in = r.oidHighs->Read(r.in, high);
    if (high == 0) return;
    SiteId id;
    uint32 gsn = 0;
    r.in = ReadCachedSiteId(r.in, *r.siteIds, id);
    r.in = DecodeCompactUInt32(r.in, gsn);
    if (gsn > static_cast<uint32>(std::numeric_limits<int32>::max())) ThrowDeserialisationException("An OID space's GSN passes the int32 range");
    if (r.checking) continue;
    const RunStamp stamp{r.sites->GetSiteNumber(id), static_cast<GSN>(gsn)};
    // (Known already: one sent again by a site that holds back an earlier
    // operation of that site.)
    if (stamp.gsn < r.current->Get(stamp.site) || rod.Contains(high)) continue;
    rod.Add(stamp, high);
    r.applied->rodOidHighs.push_back(StampedOidHigh{stamp, high});
  }
}

void FillRodOidSpaceSection(std::deque<StampedOidHigh>& pending, const RodOidHighs& rod, const VectorTime& peer) {
  for (const RodOidHighs::Entry& e : rod.Entries()) {
    const RunStamp stamp{static_cast<int32>(e.site), static_cast<GSN>(e.gsn)};
    if (stamp.gsn >= peer.Get(stamp.site)) pending.push_back(StampedOidHigh{stamp, e.high});
  }
}

}  // namespace orvo
