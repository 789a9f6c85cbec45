#include "ovObject/CSpaceStack.h"

#include "ovObject/CSpace.h"
#include "ovObject/CSpaceLock.h"
#include "ovObject/IObjectVisitor.h"
#include "ovObject/ThreadState.h"
#include "ovUtils/Exceptions.h"

namespace orvo {

CSpaceStack::~CSpaceStack() {
  for (Chunk* c = first_; c;) {
    Chunk* next = c->Next;
    delete c;
    c = next;
  }
  delete spare_;
}

void CSpaceStack::Push(const AnyInterface& object) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!last_ || last_->End == kChunkSize) {
    Chunk* chunk = spare_ ? spare_ : new Chunk;
    spare_ = nullptr;
    chunk->End = 0;
    chunk->Previous = last_;
    chunk->Next = nullptr;
    if (last_) {
      last_->Next = chunk;
    } else {
      first_ = chunk;
    }
    last_ = chunk;
  }
  last_->Entries[last_->End++] = object;
  ++count_;
}

void CSpaceStack::Pop(ssize32 n) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (n < 0 || n > count_) throw ProgrammingErrorException("CSpaceStack_Pop: more entries popped than pushed");
  count_ -= n;
  while (n > 0) {
    const ssize32 take = n < last_->End ? n : last_->End;
    last_->End -= take;
    n -= take;
    if (last_->End > 0) break;
    Chunk* empty = last_;
    last_ = empty->Previous;
    if (last_) {
      last_->Next = nullptr;
    } else {
      first_ = nullptr;
    }
    if (spare_) {
      delete empty;
    } else {
      spare_ = empty;
    }
  }
}

ssize32 CSpaceStack::GetCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return count_;
}

ssize32 CSpaceStack::GetNumChunks() const {
  std::lock_guard<std::mutex> lock(mutex_);
  ssize32 n = 0;
  for (const Chunk* c = first_; c; c = c->Next) ++n;
  return n;
}

bool CSpaceStack::HasSpareChunk() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return spare_ != nullptr;
}

void CSpaceStack::VisitObjects(IObjectVisitor& visitor) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const Chunk* c = first_; c; c = c->Next) {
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
