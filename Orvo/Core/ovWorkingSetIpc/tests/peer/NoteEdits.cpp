#include "ovWorkingSetIpc/tests/peer/NoteEdits.h"

#include <random>

#include "ovObject/CSpaceLock.h"
#include "ovObject/ObjectSpace.h"
#include "ovOperation/WorkingSet.h"
#include "ovOperation/WorkingSetMachine.h"
#include "ovPersistStore/PSpace.h"

namespace orvo::sessiontest {

SNote* SeedNote(PSpace& space, WorkingSetMachine& machine, const char* root) {
  machine.GetSiteId();
  const AnyInterface made = SNote::InitReflectedClass().CreateFn();
  RegisterGcObject(AsIObject(made));
  auto* note = static_cast<SNote*>(made.Object);
  space.SetOidHighForOidAllocations(machine.GetWorkingSet().ownOidHigh, false);
  space.MakeObjectPersist(0, note->AsIPersistable());
  space.AddRoot(root, note->AsIPersistable());
  return note;
}

SNote* FindNote(PSpace& space, const char* root) { return static_cast<SNote*>(space.GetRoot(root).Object); }

void EditNote(SNote* note, uint32 seed, int32 n) {
  std::mt19937 r(seed);
  for (int32 i = 0; i < n; ++i) {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    if (r() % 2 == 0) {
      note->SetCount(int32(r() % 1000));
    } else {
      std::string w(size_t(1 + r() % 8), 'a');
      for (char& c : w) c = char('a' + r() % 26);
      note->SetTitle(xstring(w.c_str()));
    }
  }
}

std::string NoteDigest(SNote* note) {
  const xstring& t = note->GetTitle();
  return std::to_string(note->GetCount()) + " " + std::string(t.begin(), t.end());
}

}  // namespace orvo::sessiontest
