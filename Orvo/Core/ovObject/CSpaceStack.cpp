/*
 * Keeps temporaries reachable in a list of fixed-size chunks, filled and emptied at its end.
 * Opening a stack roots it in the thread's space and makes it current; pushes and pops then go to
 * it until closing restores the previous one. A mutex in each stack guards its chunks and count.
 */
#include "ovObject/CSpaceStack.h"

#include "ovObject/CSpace.h"
#include "ovObject/CSpaceLock.h"
#include "ovObject/IObjectVisitor.h"
#include "ovObject/ThreadState.h"
#include "ovUtils/Exceptions.h"

namespace orvo {

CSpaceStack::~CSpaceStack() {
  // The list links live in the chunk itself, so it is unlinked before it is deleted.
  while (Chunk* c = chunks_.GetFirst()) {
    chunks_.Unlink(c);
    delete c;
  }
  delete spare_;
}

void CSpaceStack::Push(const AnyInterface& object) {
  std::lock_guard<std::mutex> lock(mutex_);
  Chunk* last = chunks_.GetLast();
  // Every linked chunk but the last is full, so entry 1025 starts a second chunk.
  if (!last || last->End == kChunkSize) {
    last = spare_ ? spare_ : new Chunk;
    spare_ = nullptr;
    last->End = 0;
    chunks_.Append(last);
  }
  last->Entries[last->End++] = object;
  ++count_;
}

void CSpaceStack::Pop(ssize32 n) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Checked before anything changes, so a refused pop leaves the stack as it was.
  if (n < 0 || n > count_) throw ProgrammingErrorException("CSpaceStack_Pop: more entries popped than pushed");
  // What was popped may be garbage now, which the collector must not take
  // for a space at rest.
  if (n > 0) {
    if (CSpace* space = GetSysState()->Space) space->NoteUnlockedChange();
  }
  count_ -= n;
  while (n > 0) {
    Chunk* last = chunks_.GetLast();
    // With 1030 entries, Pop(10) takes 6 from the second chunk, unlinks it, then takes 4 from the
    // first, whose End becomes 1020.
    const ssize32 take = n < last->End ? n : last->End;
    last->End -= take;
    n -= take;
    if (last->End > 0) break;
    chunks_.Unlink(last);
    if (spare_) {
      delete last;
    } else {
      // One emptied chunk is kept, so pushes and pops around a chunk boundary do not allocate each
      // time.
      spare_ = last;
    }
  }
}

ssize32 CSpaceStack::GetCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return count_;
}

ssize32 CSpaceStack::GetNumChunks() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return chunks_.GetCount();
}

bool CSpaceStack::HasSpareChunk() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return spare_ != nullptr;
}

void CSpaceStack::VisitObjects(IObjectVisitor& visitor) {
  // Held for the whole walk and not recursive: the visitor must not call back into this stack's
  // locking methods.
  std::lock_guard<std::mutex> lock(mutex_);
  for (const Chunk* c = chunks_.GetFirst(); c; c = DoubleLinkedList<Chunk>::Next(c)) {
    for (ssize32 i = 0; i < c->End; ++i) VisitPtr(visitor, c->Entries[i]);
  }
}

namespace {

CSpaceStack& RequireThreadCSpaceStack() {
  CSpaceStack* stack = GetThreadCSpaceStack();
  if (!stack) throw ProgrammingErrorException("No object-space stack is open on this thread");
  return *stack;
}

}  // namespace

void OpenCSpaceStack() {
  CSpace& space = RequireThreadCSpace();
  CSpaceLock lock(&space, ECSpaceLockMode::Exclusive);
  auto* stack = new CSpaceStack(GetThreadCSpaceStack());
  space.RegisterGcObject(stack->AsIObject());
  space.AddGcRoot(stack->AsIObject());
  // Made current last, so a failure while registering or rooting leaves the previous stack in use.
  SetThreadCSpaceStack(stack);
}

void CloseCSpaceStack() {
  CSpaceStack& stack = RequireThreadCSpaceStack();
  SetThreadCSpaceStack(stack.GetPrevious());
  // The space it was opened in, even if the thread has switched since.
  stack.GetSysState()->Space->RemoveGcRoot(stack.AsIObject());
}

void CSpaceStack_Push(ptr<IObject> object) { RequireThreadCSpaceStack().Push(object); }
void CSpaceStack_Pop(ssize32 n) { RequireThreadCSpaceStack().Pop(n); }

}  // namespace orvo
