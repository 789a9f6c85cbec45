// Per-thread stacks of temporaries kept alive for the garbage collector.
//
// A thread that holds framework objects outside any reachable structure
// (objects under construction, temporaries that live across calls) pushes
// them on its current CSpaceStack, which is a collector root of the thread's
// space, and pops them when done. Stacks nest per thread and are closed in
// reverse order; a closed stack is freed by the next collection that finds
// it unreachable.
#pragma once

#include <mutex>

#include "ovObject/DoubleLinkedList.h"
#include "ovObject/IObject.h"
#include "ovUtils/BasicTypes.h"

namespace orvo {

class CSpaceStack : public IObjectBaseMixin<CSpaceStack> {
 public:
  static constexpr ssize32 kChunkSize = 1024;

  explicit CSpaceStack(CSpaceStack* previous) : previous_(previous) {}
  ~CSpaceStack() override;

  CSpaceStack* GetPrevious() const { return previous_; }

  void Push(const AnyInterface& object);
  // Drops the n most recently pushed entries. Popping more than were pushed
  // raises ProgrammingErrorException.
  void Pop(ssize32 n);

  ssize32 GetCount() const;
  ssize32 GetNumChunks() const;
  bool HasSpareChunk() const;

  // Hands every entry, oldest first, to the visitor as a strong reference.
  void VisitObjects(IObjectVisitor& visitor);

 private:
  struct Chunk : NodeBase {
    AnyInterface Entries[kChunkSize];
    ssize32 End = 0;  // index after the last used entry
  };

  CSpaceStack* previous_;
  mutable std::mutex mutex_;
  DoubleLinkedList<Chunk> chunks_;
  Chunk* spare_ = nullptr;
  ssize32 count_ = 0;
};

// Opens a new stack for the calling thread in the thread's space: it is
// registered for collection, made a root and becomes the thread's current
// stack.
void OpenCSpaceStack();
// Closes the thread's current stack: its previous one becomes current and
// the closed one stops being a root.
void CloseCSpaceStack();
// Push onto / pop from the thread's current stack. Raises
// ProgrammingErrorException when the thread has none open.
void CSpaceStack_Push(ptr<IObject> object);
void CSpaceStack_Pop(ssize32 n);

}  // namespace orvo
