#include "ovOperation/RecencyList.h"

#include "ovUtils/Exceptions.h"

namespace orvo {

int32 RecencyList::Append() {
  const int32 i = nodes_.Count();
  undo_.Note({i, kAppended});
  Node n;
  n.previous = tail_;
  nodes_.PushBack(n);
  if (tail_ < 0) {
    head_ = i;
  } else {
    nodes_[tail_].next = i;
  }
  tail_ = i;
  return i;
}

void RecencyList::Touch(int32 i) {
  if (i < 0 || i >= nodes_.Count()) throw ProgrammingErrorException("RecencyList::Touch of a slot it does not hold");
  Node& n = nodes_[i];
  if (n.next < 0) return;  // the tail already
  undo_.Note({i, n.previous});
  if (n.previous < 0) {
    head_ = n.next;
  } else {
    nodes_[n.previous].next = n.next;
  }
  nodes_[n.next].previous = n.previous;
  n.previous = tail_;
  n.next = -1;
  nodes_[tail_].next = i;
  tail_ = i;
}

void RecencyList::Undo() noexcept {
  std::vector<Change>& changes = undo_.Notes();
  // Undone latest first: each change's slot is the tail again when its turn
  // comes, the list being as the change left it.
  for (auto it = changes.rbegin(); it != changes.rend(); ++it) {
    const int32 i = it->slot;
    tail_ = nodes_[i].previous;
    if (tail_ < 0) {
      head_ = -1;
    } else {
      nodes_[tail_].next = -1;
    }
    if (it->previous == kAppended) {
      nodes_.PopBack();
      continue;
    }
    // Back after the slot that preceded it (at the head when none did).
    const int32 previous = it->previous;
    const int32 next = previous < 0 ? head_ : nodes_[previous].next;
    nodes_[i].previous = previous;
    nodes_[i].next = next;
    if (previous < 0) {
      head_ = i;
    } else {
      nodes_[previous].next = i;
    }
    if (next < 0) {
      tail_ = i;
    } else {
      nodes_[next].previous = i;
    }
  }
  undo_.Clear();
}

}  // namespace orvo
