// The dependency-graph nodes of the application's run-time objects. Each
// caches one value computed by a function of its owner: computed on first
// read, again when read after something the computation read changed. It is
// named for diagnostics, keeps its owner and what its value holds alive for
// the collector while it is cached, and may be told when it leaves the
// cache (the nodes that live in their owner's map remove themselves then).
#pragma once

#include <concepts>
#include <functional>
#include <utility>

#include "ovObject/DGNode.h"
#include "ovObject/IObject.h"
#include "ovObject/IObjectVisitor.h"
#include "ovUtils/xstring.h"

namespace orvo {

template <class T>
class CachedNode final : public DGDepNode {
 public:
  using Compute = std::function<T()>;
  using VisitValue = std::function<void(IObjectVisitor&, const T&)>;

  CachedNode(xstring description, ptr<IObject> owner, Compute compute, VisitValue visit = {})
      : description_(std::move(description)),
        owner_(owner),
        compute_(std::move(compute)),
        visit_(std::move(visit)) {}

  // The value, brought up to date first. The computation's exceptions pass.
  const T& Get() {
    Evaluate();
    return value_;
  }
  // The value held, without bringing it up to date (T{} when none).
  const T& Held() const { return value_; }
  bool HoldsValue() const { return valid_; }

  // Called once each time the node leaves the cache, after its value was
  // released; it may delete the node.
  std::function<void(CachedNode&)> onEvicted;

  bool Recalculate() override {
    T fresh = compute_();
    bool changed = true;
    if constexpr (std::equality_comparable<T>) changed = !(valid_ && fresh == value_);
    value_ = std::move(fresh);
    valid_ = true;
    return changed;
  }
  void OnEvict() override {
    value_ = T{};
    valid_ = false;
    if (onEvicted) {
      const auto evicted = onEvicted;  // the call may delete the node
      evicted(*this);
    }
  }
  xstring GetDescription() override { return description_; }
  void VisitObjects(IObjectVisitor& visitor) override {
    VisitPtr(visitor, owner_);
    if (valid_ && visit_) visit_(visitor, value_);
  }

 private:
  xstring description_;
  ptr<IObject> owner_;
  Compute compute_;
  VisitValue visit_;
  T value_{};
  bool valid_ = false;
};

// Drops every node of an owner's map (of node pointers) whose nodes remove
// themselves from it when they are evicted (their onEvicted): a cached node
// is evicted, one in no cache (it never held a value) is removed and deleted
// here. The map ends empty.
template <class Map>
void EvictNodesOf(Map& nodes) {
  while (!nodes.empty()) {
    const auto first = nodes.begin();
    auto* node = first->second;
    if (node->IsInLruList()) {
      node->Evict();
    } else {
      nodes.erase(first);
      delete node;
    }
  }
}

}  // namespace orvo
