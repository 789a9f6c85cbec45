// The persistent map of a store between the local OidHigh of every known OID
// space and the space's OidSpaceGuid, the same on every replica. The
// replication engine translates the OidHighs of the object ids it sends and
// receives through it.
//
// Its body:
//
//   compact schema 1, compact pair count, then each pair in OidHigh order
//   as 20 raw bytes: the OidHigh (4 bytes, little-endian) and the guid's 16
//
// Printed:
//
//   OidSpaceMap
//       {(00000002,{guid}),(00000005,{guid})}
//       {({guid},00000002),({guid},00000005)}
//
// (the pairs by OidHigh, then by guid). Every operation takes the map's
// mutex: the GUI thread and the threads that read and write deltas share it.
#pragma once

#include <map>
#include <mutex>
#include <vector>

#include "ovPersistStore/OidSpace.h"
#include "ovPersistStore/Persistable.h"
#include "ovPersistStore/gen/OidHigh.h"
#include "ovPersistStore/gen/OidSpaceGuid.h"
#include "ovPersistStore/gen/OidSpaceMap.h"
#include "ovPersistStore/gen/OnGarbageCollectPersistable.h"

namespace orvo {

class TextWriter;

class OidSpaceMap final
    : public OidSpaceMap_interface_mixin<OidSpaceMap, PersistableMixin<OidSpaceMap, IObjectBaseMixin<OidSpaceMap>>> {
 public:
  OidSpaceMap() = default;
  OidSpaceMap(const OidSpaceMap&) = delete;
  OidSpaceMap& operator=(const OidSpaceMap&) = delete;

  // The guid recorded for the high; false (guid untouched) when none is.
  bool FindOidSpaceGuid(OidHigh high, OidSpaceGuid& guid) const;
  // The high recorded for the guid; false (high untouched) when none is.
  bool FindOidHigh(const OidSpaceGuid& guid, OidHigh& high) const;
  // The high recorded for the guid. A guid met for the first time gets a new
  // seid space of the thread's persistent space's store
  // (ProgrammingErrorException when the thread has none); the pair is
  // recorded, its high joins the recorded highs, and the map is marked
  // dirty in its persistent space.
  OidHigh GetOrAllocateOidHigh(const OidSpaceGuid& guid);
  // The highs entered since the map was last read, in order of entry.
  std::vector<OidHigh> GetRecordedHighs() const;
  // The same, which the map then forgets.
  std::vector<OidHigh> TakeRecordedHighs();
  // Forgets one recorded high; the others stay recorded.
  void ForgetRecordedHigh(OidHigh high);
  // Every known high, ascending.
  std::vector<OidHigh> GetOidHighs() const;
  ssize_t GetCount() const;

  void Print(TextWriter& w) const;

  // ---- IObject and IPersistable
  void OnGarbageCollect() { OnGarbageCollectPersistable(AsIPersistable()); }
  void VisitPrefs(IPrefVisitor&) {}
  bool RepresentsSubTree() { return true; }
  void Serialise(Archive& ar);
  // Accepts schema 1; the pairs replace the map's (CorruptLSSException when
  // an OidHigh or a guid occurs twice), and the recorded highs are emptied.
  InputArchive Deserialise(InputArchive in);
  void OnCreate(bool) {}

 private:
  // Guids in the order of their 16 bytes.
  struct GuidLess {
    bool operator()(const OidSpaceGuid& a, const OidSpaceGuid& b) const;
  };

  std::map<OidHigh, OidSpaceGuid> byHigh_;
  mutable std::mutex mutex_;
  std::map<OidSpaceGuid, OidHigh, GuidLess> byGuid_;
  std::vector<OidHigh> recorded_;
};

}  // namespace orvo
