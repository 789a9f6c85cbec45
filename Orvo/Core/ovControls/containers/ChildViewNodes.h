// The children of a container model cached one dependency-graph node per
// child key (an index, or a (row, column) cell), each made on the first
// request for its key and kept in an ordered map. A node's value is its
// child view: recalculating asks the owner for a new view and hands it to
// the owner's assignment (one of the Assign functions of ContainerViews.h,
// which unlinks the view it replaces and gives a new one the container's
// context); evicting the node unlinks a view still in a window and removes
// the node from its map, so that the key is made again on its next request.
//
// Node names read "<name>(3)" or "<name>(1,2)".
#pragma once

#include <sys/types.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ovControls/ChildViewSlot.h"
#include "ovObject/ModelMixin.h"
#include "ovView/IView.h"

namespace orvo {

// "<name>(3)" for an index, "<name>(1,2)" for a (row, column) cell.
template <class K>
std::string KeyedNodeName(const char* name, const K& key) {
  std::string s = name;
  s += '(';
  if constexpr (requires { key.first; key.second; }) {
    s += std::to_string(key.first);
    s += ',';
    s += std::to_string(key.second);
  } else {
    s += std::to_string(key);
  }
  s += ')';
  return s;
}

template <class K>
class ChildViewNodes {
 public:
  // A new view for the key (may be null).
  using MakeFn = ptr<IView> (*)(void* owner, const K& key);
  // Stores view in slot as the container's Assign functions do.
  using AssignFn = void (*)(void* owner, const K& key, ptr<IView>& slot, ptr<IView> view);

  class Node final : public DGDepNode {
   public:
    Node(ChildViewNodes& nodes, K key) : nodes_(nodes), key_(std::move(key)) {}

    bool Recalculate() override {
      nodes_.assign_(nodes_.owner_.mixin, key_, view, nodes_.make_(nodes_.owner_.mixin, key_));
      return true;
    }
    // A view in a window stays cached.
    bool CanEvict() override { return !view || view.IsEvictable(); }
    void OnEvict() override {
      DropChildView(view);
      nodes_.map_.erase(key_);
    }
    xstring GetDescription() override { return xstring(nodes_.Describe(key_).c_str()); }
    void VisitObjects(IObjectVisitor& visitor) override {
      VisitPtr(visitor, nodes_.owner_.Object());
      VisitPtr(visitor, view);
    }

    ptr<IView> view;

   private:
    ChildViewNodes& nodes_;
    K key_;
  };
  using Map = std::map<K, std::unique_ptr<Node>>;

  ChildViewNodes(gen::NodeOwner owner, const char* name, MakeFn make, AssignFn assign)
      : owner_(owner), name_(name), make_(make), assign_(assign) {}
  ChildViewNodes(const ChildViewNodes&) = delete;
  ChildViewNodes& operator=(const ChildViewNodes&) = delete;
  ~ChildViewNodes() { EvictAll(); }

  // The key's view, brought up to date (the read is recorded).
  ptr<IView> Get(const K& key) {
    Node& n = At(key);
    n.Evaluate();
    return n.view;
  }
  // The key's node, made when missing (not evaluated).
  Node& At(const K& key) {
    auto it = map_.find(key);
    if (it == map_.end()) it = map_.emplace(key, std::make_unique<Node>(*this, key)).first;
    return *it->second;
  }
  Node* Find(const K& key) {
    auto it = map_.find(key);
    return it == map_.end() ? nullptr : it->second.get();
  }
  const Map& Nodes() const { return map_; }

  // Every view held, in key order.
  void VisitViews(IViewVisitor& visitor) {
    for (auto& [k, n] : map_)
      if (n->view) visitor.Visit(n->view);
  }

  // Exchanges the views of two keys (making their nodes when missing, and
  // bringing them up to date first); the readers of both are told. Each
  // view's context is then the other key's: `rekey` moves it (the context
  // of a view the container did not give one is left alone).
  template <class Rekey>
  void Swap(const K& a, const K& b, Rekey rekey) {
    if (a == b) return;
    Node& na = At(a);
    Node& nb = At(b);
    na.Evaluate();
    nb.Evaluate();
    std::swap(na.view, nb.view);
    rekey(na.view, a);
    rekey(nb.view, b);
    for (Node* n : {&na, &nb}) {
      n->MarkDependentsDirty();
      n->MarkDependentsStale();
    }
  }

  // Evicts every node (each removes itself); nodes never listed are dropped.
  void EvictAll() {
    std::vector<Node*> all;
    for (auto& [k, n] : map_) all.push_back(n.get());
    for (Node* n : all) n->Evict();
    map_.clear();
  }

 private:
  std::string Describe(const K& key) const { return KeyedNodeName(name_, key); }

  gen::NodeOwner owner_;
  const char* name_;
  MakeFn make_;
  AssignFn assign_;
  Map map_;
};

}  // namespace orvo
