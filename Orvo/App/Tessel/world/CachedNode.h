// The dependency-graph nodes of the application's run-time objects. Each
// caches one value computed by a function of its owner: computed on first
// read, again when read after something the computation read changed. It is
// named for diagnostics, keeps its owner and what its value holds alive for
// the collector while it is cached, and may be told when it leaves the
// cache (the nodes that live in their owner's map remove themselves then).
#pragma once

#include <functional>
#include <utility>

#include "ovObject/DGValueNode.h"
#include "ovObject/IObject.h"
#include "ovObject/IObjectVisitor.h"
#include "ovUtils/xstring.h"

namespace orvo {

template <class T>
class CachedNode final : public DGValueNode<T> {
 public:
  using Compute = std::function<T()>;
  using VisitValue = std::function<void(IObjectVisitor&, const T&)>;

  CachedNode(xstring description, ptr<IObject> owner, Compute compute, VisitValue visit = {})
      : description_(std::move(description)),
        owner_(owner),
        compute_(std::move(compute)),
        visit_(std::move(visit)) {}

  // Called once each time the node leaves the cache, after its value was
  // released; it may delete the node.
  std::function<void(CachedNode&)> onEvicted;

  void OnEvict() override {
    this->Release();
    if (onEvicted) {
      const auto evicted = onEvicted;  // the call may delete the node
      evicted(*this);
    }
  }
  xstring GetDescription() override { return description_; }
  void VisitObjects(IObjectVisitor& visitor) override {
    VisitPtr(visitor, owner_);
    if (this->HoldsValue() && visit_) visit_(visitor, this->Held());
  }

 private:
  T ComputeValue() override { return compute_(); }

  xstring description_;
  ptr<IObject> owner_;
  Compute compute_;
  VisitValue visit_;
};

// The node of `key` in an owner's map (of node pointers): made by `make` (a
// new node) on first use and entered in the map; once evicted, the node
// leaves the map and is deleted.
template <class Map, class Make>
typename Map::mapped_type KeyedNodeOf(Map& nodes, const typename Map::key_type& key, Make make) {
  auto found = nodes.find(key);
  if (found == nodes.end()) {
    const typename Map::mapped_type node = make();
    node->onEvicted = [&nodes, key](auto& evicted) {
      nodes.erase(key);
      delete &evicted;
    };
    found = nodes.emplace(key, node).first;
  }
  return found->second;
}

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
