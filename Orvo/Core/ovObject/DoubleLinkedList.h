// Intrusive doubly linked list. Elements derive from NodeBase and are linked
// and unlinked in constant time without allocation. The first element is the
// oldest (least recently used), the last the newest.
#pragma once

#include <utility>

#include "ovUtils/BasicTypes.h"

namespace orvo {

class NodeBase {
 public:
  NodeBase() = default;
  NodeBase(const NodeBase&) = delete;
  NodeBase& operator=(const NodeBase&) = delete;

  NodeBase* GetPrevious() const { return previous_; }
  NodeBase* GetNext() const { return next_; }

 private:
  template <class T>
  friend class DoubleLinkedList;
  NodeBase* previous_ = nullptr;  // toward the first (least recently used) end
  NodeBase* next_ = nullptr;
};

template <class T>
class DoubleLinkedList {
 public:
  DoubleLinkedList() = default;
  DoubleLinkedList(const DoubleLinkedList&) = delete;
  DoubleLinkedList& operator=(const DoubleLinkedList&) = delete;

  T* GetFirst() const { return static_cast<T*>(first_); }
  T* GetLast() const { return static_cast<T*>(last_); }
  int32 GetCount() const { return count_; }
  bool IsEmpty() const { return count_ == 0; }

  static T* Next(const T* node) { return static_cast<T*>(node->NodeBase::next_); }

  void Append(T* node) {
    NodeBase* n = node;
    n->previous_ = last_;
    n->next_ = nullptr;
    if (last_) {
      last_->next_ = n;
    } else {
      first_ = n;
    }
    last_ = n;
    ++count_;
  }

  void Unlink(T* node) {
    NodeBase* n = node;
    if (n->previous_) {
      n->previous_->next_ = n->next_;
    } else {
      first_ = n->next_;
    }
    if (n->next_) {
      n->next_->previous_ = n->previous_;
    } else {
      last_ = n->previous_;
    }
    n->previous_ = n->next_ = nullptr;
    --count_;
  }

  void Swap(DoubleLinkedList& other) {
    std::swap(first_, other.first_);
    std::swap(last_, other.last_);
    std::swap(count_, other.count_);
  }

  void MoveToLast(T* node) {
    if (static_cast<NodeBase*>(node) == last_) return;
    Unlink(node);
    Append(node);
  }

 private:
  NodeBase* first_ = nullptr;
  NodeBase* last_ = nullptr;
  int32 count_ = 0;
};

}  // namespace orvo
