/*
 * Creates, finds, randomly edits and prints the note shared by the tests. Seeding makes the object
 * persistent and binds it to a root name, through which a later lookup reaches it. Editing draws
 * every choice from one seeded generator and bounds positions by a sequence's current size, so the
 * edits depend on the seed and on the lengths found. The digest flattens the fields into one
 * string.
 */
#include "ovWorkingSetIpc/tests/peer/NoteEdits.h"

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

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
  // Comes before MakeObjectPersist, so that the note's OID is allocated under the working set's
  // own high part.
  space.SetOidHighForOidAllocations(machine.GetWorkingSet().ownOidHigh, false);
  space.MakeObjectPersist(0, note->AsIPersistable());
  space.AddRoot(root, note->AsIPersistable());
  return note;
}

SNote* FindNote(PSpace& space, const char* root) { return static_cast<SNote*>(space.GetRoot(root).Object); }

namespace {

// A position in [0, size], or a range of 1 to 3 elements inside [0, size)
// (size > 0), drawn from r.
ssize32 DrawPosition(std::mt19937& r, size_t size) { return ssize32(r() % (size + 1)); }
// The end is exclusive and never passes size: with size 5 and from 3, min(3, 2) allows a length of
// 1 or 2, so the end is 4 or 5.
std::pair<ssize32, ssize32> DrawRange(std::mt19937& r, size_t size) {
  const ssize32 from = ssize32(r() % size);
  return {from, from + ssize32(1 + r() % std::min<size_t>(3, size - size_t(from)))};
}

std::string DrawWord(std::mt19937& r) {
  std::string w(size_t(1 + r() % 4), 'a');
  for (char& c : w) c = char('a' + r() % 26);
  return w;
}

}  // namespace

void EditNote(SNote* note, uint32 seed, int32 n) {
  std::mt19937 r(seed);
  for (int32 i = 0; i < n; ++i) {
    // Taken anew in each pass, so every edit is its own transaction and the size read below still
    // holds when the edit is applied.
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    // Inserts outnumber erases two to one, so both sequences grow slowly.
    const bool erase = r() % 3 == 0;
    switch (r() % 4) {
      case 0:
        note->SetCount(int32(r() % 1000));
        break;
      case 1:
        note->SetTitle(xstring((DrawWord(r) + DrawWord(r)).c_str()));
        break;
      case 2: {
        const size_t size = size_t(note->GetText().Length());
        // An empty text gets an insert instead, since DrawRange would compute a remainder by zero.
        if (erase && size > 0) {
          const auto [from, to] = DrawRange(r, size);
          note->EraseFromText(from, to);
        } else {
          const std::string w = DrawWord(r);
          note->InsertIntoText(DrawPosition(r, size), w.data(), ssize32(w.size()));
        }
        break;
      }
      default: {
        const size_t size = size_t(note->GetNumbers().Count());
        if (erase && size > 0) {
          const auto [from, to] = DrawRange(r, size);
          // Takes a count where EraseFromText takes an end: the range {3, 5} passes 2 here.
          note->EraseFromNumbers(from, to - from);
        } else {
          std::vector<int32> v(1 + r() % 3);
          for (int32& x : v) x = int32(r() % 100);
          note->InsertIntoNumbers(DrawPosition(r, size), v.data(), ssize32(v.size()));
        }
        break;
      }
    }
  }
}

std::string NoteDigest(SNote* note) {
  const xstring& title = note->GetTitle();
  const xstring& text = note->GetText();
  // Iterator pairs keep a zero character inside Title or Text, where a C string would end at it.
  std::string d = std::to_string(note->GetCount()) + " " + std::string(title.begin(), title.end()) + " [" +
                  std::string(text.begin(), text.end()) + "]";
  for (int32 x : note->GetNumbers()) d += " " + std::to_string(x);
  return d;
}

}  // namespace orvo::sessiontest
