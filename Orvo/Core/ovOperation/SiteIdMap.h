// The sites a replica has met, numbered densely from 1 in the order it first
// met each SiteId. Site numbers are local to one replica; only SiteIds cross
// a connection. Readers and writers on several threads share one map, so
// every operation takes the map's mutex.
//
// The map is a persistent object of its working set. Its body:
//
//   compact schema 1, compact count, then each SiteId as 16 raw bytes in
//   site-number order
#pragma once

#include <map>
#include <mutex>
#include <vector>

#include "ovOperation/HistoryMap.h"
#include "ovOperation/VectorTime.h"

namespace orvo {

const ReflectedClass& GetReflectedClass_SiteIdMap();

class SiteIdMap : public HistoryObject<SiteIdMap> {
 public:
  static const ReflectedClass& Record() { return GetReflectedClass_SiteIdMap(); }

  SiteIdMap() = default;
  SiteIdMap(const SiteIdMap&) = delete;
  SiteIdMap& operator=(const SiteIdMap&) = delete;

  // The number of id: the known one, or the next one (the count after
  // appending id), which marks the map dirty.
  int32 GetSiteNumber(const SiteId& id);
  // The number of id, or 0 when it is not known; numbers nothing.
  int32 FindSiteNumber(const SiteId& id) const;
  // True and the SiteId of site number n when 1 <= n <= Count().
  bool GetSiteId(int32 n, SiteId& id) const;
  int32 Count() const;

  // For every entry (s, g) of vt, out's entry of s's SiteId becomes g (other
  // entries of out stay). Every site number of vt must be known: an unknown
  // one raises ProgrammingErrorException and leaves out unchanged.
  void MakeFullVectorTime(FullVectorTime& out, const VectorTime& vt) const;
  // For every entry (id, g) of full, out's entry of id's site number becomes
  // g, also when g is 0; ids met for the first time get new numbers.
  void MakeLocalVectorTime(const FullVectorTime& full, VectorTime& out);

  void VisitObjects(IObjectVisitor&) {}
  void VisitPrefs(IPrefVisitor&) {}
  void Serialise(Archive& ar);
  // Accepts schema 1 only; a SiteId stored twice is corrupt data
  // (CorruptLSSException), and the map is then unchanged.
  InputArchive Deserialise(InputArchive in);

 private:
  int32 NumberLocked(const SiteId& id);

  mutable std::mutex mutex_;
  std::vector<SiteId> ids_;  // ids_[n - 1] is site n
  std::map<SiteId, int32, SiteIdLess> numbers_;
};

// The total order that decides between concurrent assignments: a and b are
// turned into SiteId-keyed times and walked together; at the first
// difference the side holding a smaller SiteId, or the larger GSN for the
// same SiteId, is the greater; a proper prefix is smaller. -1, 0 or +1.
int CompareVdomTimes(const SiteIdMap& map, const VectorTime& a, const VectorTime& b);

}  // namespace orvo
