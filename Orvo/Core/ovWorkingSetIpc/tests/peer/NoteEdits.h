// The note that the replicas of the sessions' tests share, and the edits
// they make of it.
#pragma once

#include <string>

#include "ovUtils/BasicTypes.h"
#include "ovWorkingSetIpc/tests/peer/SessionModel.gen.h"

namespace orvo {

class PSpace;
class WorkingSetMachine;

namespace sessiontest {

// Makes the working set's note: an SNote in the machine's own OID space,
// the space's root of that name. Under the space's exclusive lock, with the
// space current.
SNote* SeedNote(PSpace& space, WorkingSetMachine& machine, const char* root = "note");
// The space's note of that root, or null.
SNote* FindNote(PSpace& space, const char* root = "note");
// n transactions, each of one edit drawn from the seed: an assignment of
// Count or Title, or an insert or erase at a drawn position of Text or
// Numbers. Each takes the thread's space's lock in Transaction mode.
void EditNote(SNote* note, uint32 seed, int32 n);
// The note's fields as text: Count, Title, Text in brackets, then Numbers.
// Under the space's lock.
std::string NoteDigest(SNote* note);

}  // namespace sessiontest
}  // namespace orvo
