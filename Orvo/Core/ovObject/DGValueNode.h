// A dependent node that caches one computed value: the rule every cached
// member, keyed node and run-time cached node follows.
//
// The value is computed (ComputeValue) on the first read and again on the
// first read after an input changed: once per invalidation, however often it
// is read. The fresh value is stored in place of the old one. With
// detectChange (the default for values that can be compared), a fresh value
// equal to the value held reports no change, so that the readers of a
// change-detecting node (flags DGF_NO_STALE_PROPAGATION) need not
// recompute; a node that held no value always reports a change. Without it,
// every recalculation counts as a change.
//
// What the value holds for the collector, the node's name and what happens
// to the node when it leaves the cache are each node's own.
#pragma once

#include <concepts>
#include <utility>

#include "ovObject/DGNode.h"

namespace orvo {

template <class T, bool detectChange = std::equality_comparable<T>>
class DGValueNode : public DGDepNode {
  static_assert(!detectChange || std::equality_comparable<T>, "change detection compares values");

 public:
  // The value, brought up to date first. The computation's exceptions
  // pass, and leave the value held as it was.
  const T& Get() {
    Evaluate();
    return value_;
  }
  // The value held, without bringing it up to date (T{} when none).
  const T& Held() const { return value_; }
  bool HoldsValue() const { return valid_; }

  bool Recalculate() final {
    T fresh = ComputeValue();
    bool changed = true;
    if constexpr (detectChange) changed = !(valid_ && fresh == value_);
    value_ = std::move(fresh);
    valid_ = true;
    return changed;
  }

 protected:
  DGValueNode() = default;
  // A node that starts with a value (a copy of another node's): it still
  // computes on its first read, and compares with this value.
  DGValueNode(T value, bool valid) : value_(std::move(value)), valid_(valid) {}

  // The fresh value; reads made meanwhile become the node's inputs.
  virtual T ComputeValue() = 0;
  // Lets go of the value held (on leaving the cache).
  void Release() {
    value_ = T{};
    valid_ = false;
  }

 private:
  T value_{};
  bool valid_ = false;
};

}  // namespace orvo
