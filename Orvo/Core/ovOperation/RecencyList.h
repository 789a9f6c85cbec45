// The order of use of a small cache's slots: a doubly linked list threaded
// through an array of {previous, next} index pairs (-1 for none), from the
// least recently used slot (the head) to the most recently used (the tail).
// The 255-entry id caches of the delta streams keep one each and reuse the
// head's slot when they are full.
#pragma once

#include "ovOperation/UndoNotes.h"
#include "ovUtils/BasicTypes.h"
#include "ovUtils/xvector.h"

namespace orvo {

class RecencyList {
 public:
  struct Node {
    int32 previous = -1;
    int32 next = -1;
  };

  // Adds a slot as the most recently used one and answers its index (the
  // count before the call).
  int32 Append();
  // Makes slot i the most recently used one. i must be a slot of the list
  // (ProgrammingErrorException otherwise).
  void Touch(int32 i);

  // From Mark on, Append and Touch note what they change: Undo takes the
  // list back to the marked order, Keep forgets the notes. Marks do not
  // nest; a copy is not marked.
  void Mark() { undo_.Mark(); }
  void Undo() noexcept;
  void Keep() noexcept { undo_.Clear(); }

  int32 Head() const { return head_; }
  int32 Tail() const { return tail_; }
  int32 Count() const { return nodes_.Count(); }
  const Node& At(int32 i) const { return nodes_[i]; }

 private:
  // A touched slot and its previous slot before the touch; an appended
  // slot with kAppended.
  struct Change {
    int32 slot;
    int32 previous;
  };
  static constexpr int32 kAppended = -2;

  xvector<Node> nodes_;
  int32 head_ = -1;
  int32 tail_ = -1;
  UndoNotes<Change> undo_;
};

}  // namespace orvo
