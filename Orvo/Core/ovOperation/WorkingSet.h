// The persistent state of a working set: the root object that holds its
// OID-space map, its site map, its operation history and its UTRoot, and
// that remembers this replica's site (its SiteId's number, its sequence
// number and its own OID space) across runs.
//
// A working set takes a new site, a new sequence and a new OID space on
// first use and after every start of its store that incremented the store's
// MSSN (a start after a crash, or one that forced it); the old site stays in
// the SiteIdMap and in every vector time.
//
// Every operation runs under the object-space lock of the working set's
// persistent space, with that space current on the calling thread.
#pragma once

#include <vector>

#include "ovObject/ObjectValueOps.h"
#include "ovOperation/HistoryMap.h"
#include "ovOperation/VectorTime.h"
#include "ovPersistStore/OidSpace.h"
#include "ovUtils/xstring.h"

namespace orvo {

class CompOps;
class OidSpaceMap;
class SiteIdMap;
class UTRoot;
class WorkingSetMachine;
class WorkingSetMgr;

const ReflectedClass& GetReflectedClass_WorkingSet();

// ---- new identifiers

// A new identifier of a site, an OID space or a data set (NewGuid).
Guid NewIdentifier();
// While a source is set, NewIdentifier answers source(context) instead:
// tests make identifiers, and so the order of sites, predictable. Null
// restores NewGuid.
using IdentifierSource = Guid (*)(void* context);
void SetIdentifierSource(IdentifierSource source, void* context);

// The OID space of every replica's UTRoot, whose object has OidLow 0 in it:
// {fab10000-0000-0000-0000-7574726f6f74}.
OidSpaceGuid UTRootOidSpaceGuid();

class WorkingSet : public HistoryObject<WorkingSet> {
 public:
  static const ReflectedClass& Record() { return GetReflectedClass_WorkingSet(); }

  PrefBase oidSpaceMap;           // OidSpaceMap
  PrefBase siteIdMap;             // SiteIdMap
  PrefBase compOps;               // CompOps
  WorkingSetMachine* machine = nullptr;  // the open machine, not stored
  bool siteChecked = false;       // not stored
  int32 siteMssn = -1;            // the store's MSSN when the site was taken
  int32 siteNumber = 0;
  xstring name;                   // given at every opening, not stored
  Guid dataSetId;                 // zero: none
  int32 reservedCount = 0;
  VectorTime reservedTime;
  std::vector<octet> reservedBytes;
  OidSpaceGuid oidSpaceGuid;      // the site's own OID space
  OidHigh ownOidHigh = 0;
  GSN gsn = 0;                    // the site's next sequence number
  PrefBase utRoot;                // UTRoot
  int32 mgrSlot = -1;             // slot in the manager; -1 until first opened
  OidHigh rodOidHigh = 0;         // where objects replicated on demand get OIDs

  WorkingSet() = default;
  WorkingSet(const WorkingSet&) = delete;
  WorkingSet& operator=(const WorkingSet&) = delete;

  // The referenced objects; a null reference raises DerefNullPrefException.
  OidSpaceMap& GetOidSpaceMap() const;
  SiteIdMap& GetSiteIdMap() const;
  CompOps& GetCompOps() const;
  UTRoot& GetUTRoot() const;

  // Builds a new working set: its OID-space map, site map and history, its
  // UTRoot made persistent at {0, the UTRoot space's OidHigh}, and its site.
  void OnCreate(bool local);

  // Once per load: when the store's MSSN differs from siteMssn, takes a new
  // SiteId (and its number), gsn 0, a new own OID space, and no space for
  // objects replicated on demand. A working set that has a manager slot maps
  // the new own space to it at once.
  void EnsureSite();

  // Remembers the machine and puts it in the manager's slot of the working
  // set. The first time (no slot yet): a data-set master takes a new data
  // set id, the working set takes a new slot, and every OID space known to
  // it is mapped to the slot (those of objects replicated on demand to -1).
  // A working set that has a machine already raises
  // ProgrammingErrorException.
  void AttachMachine(WorkingSetMachine* m, bool dataSetMaster);
  // Forgets the machine and clears the manager's slot.
  void DetachMachine();

  // Maps the OID spaces met since the last call: those of objects
  // replicated on demand to -1, the others to the working set's slot.
  // Spaces met before the working set has a slot stay listed for its first
  // opening.
  void RegisterNewOidSpaces();
  // A new OID space for objects replicated on demand, made by the stamp's
  // site; the manager maps it to -1.
  OidHigh NewRodOidSpace(RunStamp stamp);
  // A new OID for an object replicated on demand, in rodOidHigh (a new
  // space the first time).
  OID AllocateRodOid();

  void VisitObjects(IObjectVisitor& v);
  void VisitPrefs(IPrefVisitor& v);
  // Schema 5: see WorkingSet.cpp for the items; older schemas lack the
  // last ones, which keep their constructed values.
  void Serialise(Archive& ar);
  InputArchive Deserialise(InputArchive in);
};

}  // namespace orvo
