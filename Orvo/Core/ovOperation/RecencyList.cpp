#include "ovOperation/RecencyList.h"

#include "ovUtils/Exceptions.h"

namespace orvo {

int32 RecencyList::Append() {
  const int32 i = nodes_.Count();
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

}  // namespace orvo
