/*
 * Collects the changes still to be sent to a peer. Sets absorb repeats, while the queues keep each
 * creation and opened space with its stamp.
 */
#include "ovOperation/PendingSends.h"

#include <algorithm>

namespace orvo {

void PendingSends::AddPrepared(const PreparedObjects& prepared, RunStamp stamp) {
  objects.insert(prepared.moved.begin(), prepared.moved.end());
  refVectors.insert(prepared.refVectors.begin(), prepared.refVectors.end());
  // All objects of one preparation carry the same stamp.
  for (const OID& oid : prepared.created) creations.push_back(StampedOid{stamp, oid});
  for (const OidHigh high : prepared.newRodOidHighs) rodOidHighs.push_back(StampedOidHigh{stamp, high});
}

bool PendingSends::RemoveCreation(OID oid) {
  const auto it = std::find_if(creations.begin(), creations.end(), [&](const StampedOid& c) { return c.oid == oid; });
  if (it == creations.end()) return false;
  creations.erase(it);
  return true;
}

bool PendingSends::Empty() const {
  // A collection left out of this test could hold sends that go unnoticed.
  return assignments.empty() && offsets.empty() && vectors.empty() && refVectors.empty() && refFields.empty() &&
         objects.empty() && creations.empty() && rodOidHighs.empty();
}

void PendingSends::Clear() { *this = PendingSends(); }

}  // namespace orvo
