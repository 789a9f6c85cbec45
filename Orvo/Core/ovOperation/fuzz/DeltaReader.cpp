// Fuzz target over the reader of delta messages, as a peer's connection
// reaches it: one replica (a store over the memory file with an open
// working set holding one object of the test model, in an OID space whose
// guid is all 0x11 bytes, OidLow 1) reads each input through a fresh
// DeltaRW. Every input must either apply or be refused with one of the
// framework's exceptions, and a refused one must leave the replica as it
// was: its object, vector time, site map, OID-space map and histories.
// Seeds: messages of the exchange tests, vector records of the string, the
// numbers and the points written as the vector section lays them out,
// object sections creating a tree of objects of every field kind, and one
// placing objects in the holder's vector, reference and set.

#include <cstdlib>
#include <cstring>
#include <string>

#include "ovLss/MemRAS.h"
#include "ovObject/CSpace.h"
#include "ovObject/CSpaceLock.h"
#include "ovObject/ThreadState.h"
#include "ovOperation/DeltaRW.h"
#include "ovOperation/OperationRecords.h"
#include "ovOperation/OvOperationModule.h"
#include "ovOperation/SiteIdMap.h"
#include "ovOperation/WorkingSet.h"
#include "ovOperation/WorkingSetMachine.h"
#include "ovOperation/tests/ReplicaModel.gen.h"
#include "ovPersistStore/OidSpaceMap.h"
#include "ovPersistStore/OvPersistStoreModule.h"
#include "ovPersistStore/PSpace.h"
#include "ovPersistStore/PersistStore.h"
#include "ovPersistStore/ThreadPSpace.h"
#include "ovUtils/Exceptions.h"
#include "ovUtils/ManualClock.h"
#include "ovUtils/TextWriter.h"

using namespace orvo;
using replicatest::RHolder;

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

struct Receiver {
  ManualClock clock;
  PersistStore* store = nullptr;
  PSpace* space = nullptr;
  WorkingSetMachine* machine = nullptr;
  RHolder* holder = nullptr;

  Receiver() {
    RegisterOvPersistStoreModule();
    RegisterOvOperationModule();
    replicatest::RegisterTypes_ovReplicaModel();
    PersistStoreSettings settings;
    settings.lssSettings.segmentSize = 0x10000;
    settings.startObjectDeletion = false;
    MemRAS().SetSize(0);
    LssEnvironment e;
    e.clock = &clock;
    store = OpenPersistStore("memfile", OM_CREATE_ALWAYS, settings, e);
    space = OpenPSpace(store, "H", OM_CREATE_ALWAYS, nullptr);
    SetThreadPSpace(space);
    SetThreadCSpace(space->GetCSpace());
    CSpaceLock lock(ECSpaceLockMode::Exclusive);
    machine = OpenWorkingSetMachine("WS", true);
    machine->GetSiteId();
    const OidSpaceGuid guid{0x11111111, 0x1111, 0x1111, {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11}};
    const OidHigh high = machine->GetOidSpaceMap().GetOrAllocateOidHigh(guid);
    machine->GetWorkingSet().RegisterNewOidSpaces();
    holder = new RHolder();
    RegisterGcObject(holder->AsIObject());
    Check(space->MakeObjectPersistWithGivenOID(holder->AsIPersistable(), OID{1, high}, false));
  }

  // What a refused message must leave as it was.
  std::string Snapshot() {
    StringTextWriter w;
    w << holder->GetCount() << " " << holder->GetTitle() << " " << holder->GetTotal() << " "
      << int32{holder->GetSmall()} << " ";
    Print(w, holder->GetTags());
    w << "\n";
    CompOps& c = machine->GetCompOps();
    for (const auto& [s, g] : c.time.Entries()) w << s << ":" << g << " ";
    w << c.operationCount << "\n" << machine->GetSiteIdMap().Count() << "\n";
    machine->GetOidSpaceMap().Print(w);
    FieldIdToVdomMap& vdoms = c.GetAssignOps().GetMap();
    for (auto it = vdoms.begin(), end = vdoms.end(); it != end; ++it) {
      Print(w, it.key());
      for (const auto& [s, g] : it.value().times.Entries()) w << " " << s << ":" << g;
      w << " @" << it.value().site << "\n";
    }
    FieldIdToOffsetOpsOnInt64FieldMap& offsets = c.GetOffsetOps().GetMap();
    for (auto it = offsets.begin(), end = offsets.end(); it != end; ++it) {
      Print(w, it.key());
      for (const auto& [s, op] : it.value().Entries()) w << " " << s << ":" << op.gsn << "=" << op.offset;
      w << "\n";
    }
    w << holder->GetText().Length() << " " << holder->GetNumbers().Count() << " " << holder->GetPoints().Count()
      << "\n";
    FieldIdToVectorInsertionsAndDeletionsMap& vectors = c.GetVectorOps().GetMap();
    for (auto it = vectors.begin(), end = vectors.end(); it != end; ++it) {
      Print(w, it.key());
      w << " " << it.value().insertions.RunCount() << "/" << it.value().deletions.RunCount() << "\n";
    }
    w << static_cast<int32>(c.GetRodOidHighs().Entries().size());
    const xstring s = w.ToXString();
    return std::string(s.begin(), s.end());
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Receiver* const r = new Receiver();
  CSpaceLock lock(ECSpaceLockMode::Exclusive);
  DeltaRW* rw = r->machine->CreateDeltaRW(AnyInterface{});
  rw->Init(FullVectorTime());
  const std::string before = r->Snapshot();
  bool applied = false;
  try {
    rw->DeserialiseNextDelta(InputArchive(data, size), applied);
  } catch (const IException&) {
    Check(r->Snapshot() == before);
    Check(rw->IsBroken());
  }
  Check(!r->machine->ApplyingRemoteOperation());
  rw->Close();
  return 0;
}
