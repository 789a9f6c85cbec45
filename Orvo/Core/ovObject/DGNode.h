// Nodes of the dependency graph.
//
// An independent node (DGIndepNode) stands for a stored value; a dependent
// node (DGDepNode) caches a value computed from other nodes. Reading a node
// while another is being evaluated records an edge from the node read (the
// input) to the node under evaluation (the dependent). Invalidating an input
// marks everything that depends on it dirty (an input may have changed) and
// stale (must recalculate), except below a node flagged
// DGF_NO_STALE_PROPAGATION: its readers stay merely dirty, check their inputs
// when next read, and recalculate only if that node's recalculation reports
// a change. Nothing recalculates until it is read.
//
// Reads work on the dependency-graph system of the calling thread's object
// space; a node remembers the system whose list it joined, so that evicting
// or destroying it needs no current space. Everything runs under the lock of
// the space.
#pragma once

#include "ovObject/DoubleLinkedList.h"
#include "ovUtils/BasicTypes.h"
#include "ovUtils/xstring.h"

namespace orvo {

class DGBaseNode;
class DGDepNode;
class DGSystem;
class IObjectVisitor;

// Raised when the evaluation of a node reads, directly or through other
// nodes, the node itself. It stands outside the IException family.
struct CycleException {};

// One recorded read: `input` was read while `dependent` was being evaluated.
// Each edge sits in two lists: the dependent's inputs (oldest first) and the
// input's dependents.
struct DGEdge {
  DGBaseNode* input;
  DGEdge* previousInput;
  DGEdge* nextInput;
  DGDepNode* dependent;
  DGEdge* previousDependent;
  DGEdge* nextDependent;
};

// Node flags.
enum : int32 {
  DGF_DEPENDENT = 0x01,         // the node is a DGDepNode
  DGF_DIRTY = 0x02,             // an input may have changed
  DGF_STALE = 0x04,             // must recalculate; its inputs were dropped
  DGF_EVALUATING = 0x08,        // being evaluated
  DGF_CYCLE = 0x10,             // the last recalculation met a cycle
  DGF_IN_LRU = 0x20,            // linked in the least-recently-used list
  DGF_NO_STALE_PROPAGATION = 0x80,  // dependents become stale only on a real change
};

class DGBaseNode : public NodeBase {
 public:
  DGBaseNode(const DGBaseNode&) = delete;
  DGBaseNode& operator=(const DGBaseNode&) = delete;
  // Owners evict their nodes before destroying them; a node still linked is
  // detached here so that no edge or list entry is left dangling.
  virtual ~DGBaseNode();

  // The node leaves the least-recently-used list for good: release the
  // cached value. May destroy the node.
  virtual void OnEvict() {}
  // Whether eviction may drop this node (agents answer false).
  virtual bool CanEvict() { return true; }
  // A readable name for diagnostics; by default the node's address.
  virtual xstring GetDescription();
  // Hands every object the cached value references, and the node's owner,
  // to the visitor.
  virtual void VisitObjects(IObjectVisitor& visitor);
  // The node's value is no longer valid.
  virtual void Invalidate() = 0;

  // Records a read of this node: touches it in the least-recently-used list
  // and, while a node is being evaluated, makes that node depend on it.
  void ReadBarrier();
  // Drops the node from its least-recently-used list and its cache:
  // invalidates it, unlinks it, then calls OnEvict (after which nothing of
  // the node is used). Does nothing to a node that is not in a list.
  void Evict();

  // Marks every dependent that is not yet dirty as dirty, transitively,
  // calling OnInvalidated of each.
  void MarkDependentsDirty();
  // Makes every dirty, not yet stale dependent stale (and so on down unless
  // a dependent stops the propagation), dropping their recorded inputs.
  void MarkDependentsStale();

  int32 GetFlags() const { return flags_; }
  void SetFlags(int32 flags) { flags_ = flags; }
  bool IsDependent() const { return (flags_ & DGF_DEPENDENT) != 0; }
  bool IsDirty() const { return (flags_ & DGF_DIRTY) != 0; }
  bool IsStale() const { return (flags_ & DGF_STALE) != 0; }
  bool IsInLruList() const { return (flags_ & DGF_IN_LRU) != 0; }
  bool HasDependents() const { return dependents_ != nullptr; }
  // Number of recorded reads of this node by dependents (edges, not nodes).
  ssize32 CountDependentEdges() const;

 protected:
  explicit DGBaseNode(int32 flags) : flags_(flags) {}

 private:
  friend class DGDepNode;
  friend class DGSystem;
  friend struct DGGraphOps;

  int32 flags_;
  DGEdge* dependents_ = nullptr;
  DGSystem* system_ = nullptr;  // whose list holds the node (with DGF_IN_LRU)
};

class DGIndepNode : public DGBaseNode {
 public:
  DGIndepNode() : DGBaseNode(0) {}
  // Marks every node that depends on this one dirty, and its dependents
  // stale as far as staleness propagates, so that they recalculate when
  // next read.
  void InvalidateDependents();
  void Invalidate() override { InvalidateDependents(); }
};

class DGDepNode : public DGBaseNode {
 public:
  DGDepNode() : DGBaseNode(DGF_DEPENDENT | DGF_DIRTY | DGF_STALE) {}

  // Recomputes the cached value; answers whether it changed. Reads made
  // meanwhile are recorded as the node's inputs.
  virtual bool Recalculate() = 0;
  // Called once each time the node becomes dirty.
  virtual void OnInvalidated() {}
  // Marks the node dirty (with everything that depends on it) and stale.
  void Invalidate() override;

  // Reads the node and brings its value up to date first when needed.
  // Throws CycleException while the node is part of a read cycle.
  void Evaluate();

  bool HasInputs() const { return inputs_ != nullptr; }
  ssize32 CountInputEdges() const;

  ~DGDepNode() override;

 private:
  friend class DGSystem;
  friend struct DGGraphOps;

  DGEdge* inputs_ = nullptr;      // oldest recorded read first
  DGEdge* lastInput_ = nullptr;
};

}  // namespace orvo
