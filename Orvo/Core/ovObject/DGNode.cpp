#include "ovObject/DGNode.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>

#include "ovObject/DGSystem.h"
#include "ovObject/IObjectVisitor.h"

namespace orvo {

// Dirty and stale marks spread over arbitrarily long chains of dependents,
// so they walk an explicit stack instead of recursing on the C++ stack.
// Small walks stay in the inline area.
class DGNodeStack {
 public:
  DGNodeStack() = default;
  DGNodeStack(const DGNodeStack&) = delete;
  DGNodeStack& operator=(const DGNodeStack&) = delete;

  bool IsEmpty() const { return size_ == 0; }
  DGDepNode* Pop() { return data_[--size_]; }
  void Push(DGDepNode* node) {
    if (size_ == capacity_) Grow();
    data_[size_++] = node;
  }

 private:
  void Grow() {
    size_t capacity = capacity_ * 2;
    std::unique_ptr<DGDepNode*[]> bigger(new DGDepNode*[capacity]);
    std::memcpy(bigger.get(), data_, size_ * sizeof(DGDepNode*));
    heap_ = std::move(bigger);
    data_ = heap_.get();
    capacity_ = capacity;
  }

  static constexpr size_t kInline = 32;
  DGDepNode* inline_[kInline];
  DGDepNode** data_ = inline_;
  size_t size_ = 0;
  size_t capacity_ = kInline;
  std::unique_ptr<DGDepNode*[]> heap_;
};

struct DGGraphOps {
  // Records a read of `input` by `dependent`: appended to the dependent's
  // inputs (so they stay oldest first) and prepended to the input's
  // dependents.
  static void LinkEdge(DGSystem& system, DGBaseNode* input, DGDepNode* dependent) {
    DGEdge* e = system.NewEdge();
    *e = DGEdge{input, dependent->lastInput_, nullptr, dependent, nullptr, input->dependents_};
    if (dependent->lastInput_) {
      dependent->lastInput_->nextInput = e;
    } else {
      dependent->inputs_ = e;
    }
    dependent->lastInput_ = e;
    if (input->dependents_) input->dependents_->previousDependent = e;
    input->dependents_ = e;
  }

  static void UnlinkFromInput(DGEdge* e) {
    if (e->previousDependent) {
      e->previousDependent->nextDependent = e->nextDependent;
    } else {
      e->input->dependents_ = e->nextDependent;
    }
    if (e->nextDependent) e->nextDependent->previousDependent = e->previousDependent;
  }

  static void UnlinkFromDependent(DGEdge* e) {
    DGDepNode* d = e->dependent;
    if (e->previousInput) {
      e->previousInput->nextInput = e->nextInput;
    } else {
      d->inputs_ = e->nextInput;
    }
    if (e->nextInput) {
      e->nextInput->previousInput = e->previousInput;
    } else {
      d->lastInput_ = e->previousInput;
    }
  }

  // Edges go back to the spare edges of the system whose list holds the
  // dependent (a node with inputs is listed, except after its system is
  // gone).
  static void FreeEdge(DGEdge* e) {
    if (DGSystem* system = e->dependent->system_) {
      system->FreeEdge(e);
    } else {
      delete e;
    }
  }

  // Forgets every recorded input of a node.
  static void DeleteInputs(DGDepNode* node) {
    DGEdge* e = node->inputs_;
    node->inputs_ = node->lastInput_ = nullptr;
    while (e) {
      DGEdge* next = e->nextInput;
      UnlinkFromInput(e);
      FreeEdge(e);
      e = next;
    }
  }

  // Forgets every recorded read of a node by its dependents.
  static void DeleteDependentEdges(DGBaseNode* node) {
    while (DGEdge* e = node->dependents_) {
      node->dependents_ = e->nextDependent;
      UnlinkFromDependent(e);
      FreeEdge(e);
    }
  }

  static void PushDependents(const DGBaseNode* node, DGNodeStack& stack, int32 unlessFlagsAll) {
    for (DGEdge* e = node->dependents_; e; e = e->nextDependent) {
      if ((e->dependent->flags_ & unlessFlagsAll) != unlessFlagsAll) stack.Push(e->dependent);
    }
  }

  // Every node on the stack that is not dirty becomes dirty, hears of it
  // through OnInvalidated, and passes the mark on to its dependents.
  static void MarkDirty(DGNodeStack& stack) {
    while (!stack.IsEmpty()) {
      DGDepNode* n = stack.Pop();
      if (n->flags_ & DGF_DIRTY) continue;
      n->flags_ |= DGF_DIRTY;
      n->OnInvalidated();
      PushDependents(n, stack, DGF_DIRTY);
    }
  }

  // Every dirty, not yet stale node on the stack becomes stale, passes the
  // mark on to its dependents unless it stops propagation, and drops its
  // recorded inputs.
  static void MarkStale(DGNodeStack& stack) {
    while (!stack.IsEmpty()) {
      DGDepNode* n = stack.Pop();
      if ((n->flags_ & (DGF_DIRTY | DGF_STALE)) != DGF_DIRTY) continue;
      n->flags_ |= DGF_STALE;
      if (!(n->flags_ & DGF_NO_STALE_PROPAGATION)) PushDependents(n, stack, DGF_STALE);
      DeleteInputs(n);
    }
  }
};

// ---------------------------------------------------------------------------

DGBaseNode::~DGBaseNode() {
  if (dependents_) {
    // A dependent must not keep a cached value computed from a node that is
    // gone, nor an edge to it.
    MarkDependentsDirty();
    MarkDependentsStale();
    DGGraphOps::DeleteDependentEdges(this);
  }
  if (flags_ & DGF_IN_LRU) {
    flags_ &= ~DGF_IN_LRU;
    system_->lru_.Unlink(this);
  }
}

xstring DGBaseNode::GetDescription() {
  char text[2 * sizeof(void*) + 1];
  std::snprintf(text, sizeof text, "%0*" PRIXPTR, static_cast<int>(2 * sizeof(void*)),
                reinterpret_cast<uintptr_t>(this));
  return xstring(text);
}

void DGBaseNode::VisitObjects(IObjectVisitor&) {}

ssize32 DGBaseNode::CountDependentEdges() const {
  ssize32 n = 0;
  for (const DGEdge* e = dependents_; e; e = e->nextDependent) ++n;
  return n;
}

void DGBaseNode::ReadBarrier() {
  DGSystem& system = GetThreadDGSystem();
  system.Touch(this);
  DGDepNode* reader = system.nodeUnderEvaluation_;
  if (reader && reader != this) DGGraphOps::LinkEdge(system, this, reader);
}

void DGBaseNode::Evict() {
  if (flags_ & DGF_IN_LRU) system_->EvictNode(this);
}

void DGBaseNode::MarkDependentsDirty() {
  DGNodeStack stack;
  DGGraphOps::PushDependents(this, stack, DGF_DIRTY);
  DGGraphOps::MarkDirty(stack);
}

void DGBaseNode::MarkDependentsStale() {
  DGNodeStack stack;
  DGGraphOps::PushDependents(this, stack, DGF_STALE);
  DGGraphOps::MarkStale(stack);
}

// ---------------------------------------------------------------------------

void DGIndepNode::InvalidateDependents() {
  if (!HasDependents()) return;
  MarkDependentsDirty();
  MarkDependentsStale();
}

// ---------------------------------------------------------------------------

DGDepNode::~DGDepNode() { DGGraphOps::DeleteInputs(this); }

ssize32 DGDepNode::CountInputEdges() const {
  ssize32 n = 0;
  for (const DGEdge* e = inputs_; e; e = e->nextInput) ++n;
  return n;
}

void DGDepNode::Invalidate() {
  DGNodeStack stack;
  if (!(flags_ & DGF_DIRTY)) {
    stack.Push(this);
    DGGraphOps::MarkDirty(stack);
  }
  stack.Push(this);
  DGGraphOps::MarkStale(stack);
  // A node that stops propagation still owes its direct readers the mark.
  if (dependents_) MarkDependentsStale();
}

void DGDepNode::Evaluate() {
  ReadBarrier();
  DGSystem& system = GetThreadDGSystem();
  DGDepNode* const reader = system.nodeUnderEvaluation_;

  if (flags_ & DGF_EVALUATING) {
    if (!(flags_ & DGF_CYCLE)) MarkDependentsStale();
    throw CycleException();
  }

  if (flags_ & DGF_DIRTY) {
    flags_ |= DGF_EVALUATING;
    try {
      if (!(flags_ & DGF_STALE)) {
        // Bring the inputs up to date, oldest read first, and stop as soon
        // as one of them reports a change: that makes this node stale and
        // drops its input edges, so no edge is held across the call.
        system.nodeUnderEvaluation_ = nullptr;
        for (DGEdge* e = inputs_; e;) {
          DGBaseNode* input = e->input;
          if (input->flags_ & DGF_DEPENDENT) {
            try {
              static_cast<DGDepNode*>(input)->Evaluate();
            } catch (const CycleException&) {
            }
          }
          if (flags_ & DGF_STALE) break;
          e = e->nextInput;
        }
      }
      if (flags_ & DGF_STALE) {
        system.nodeUnderEvaluation_ = this;
        bool changed;
        try {
          changed = Recalculate() || (flags_ & DGF_CYCLE);
          flags_ &= ~DGF_CYCLE;
        } catch (const CycleException&) {
          changed = !(flags_ & DGF_CYCLE);
          flags_ |= DGF_CYCLE;
        }
        if (changed) MarkDependentsStale();
      }
    } catch (...) {
      // The node stays dirty (and stale when its recalculation failed), so
      // the next read retries. What a failed recalculation read is not kept:
      // a stale node has no inputs.
      system.nodeUnderEvaluation_ = reader;
      flags_ &= ~DGF_EVALUATING;
      if (flags_ & DGF_STALE) DGGraphOps::DeleteInputs(this);
      throw;
    }
    system.nodeUnderEvaluation_ = reader;
    flags_ &= ~(DGF_DIRTY | DGF_STALE | DGF_EVALUATING);
  }

  if (flags_ & DGF_CYCLE) throw CycleException();
}

// ---------------------------------------------------------------------------

DGSystem::~DGSystem() {
  while (DGBaseNode* node = lru_.GetFirst()) {
    node->flags_ &= ~DGF_IN_LRU;
    node->system_ = nullptr;
    lru_.Unlink(node);
  }
  while (DGEdge* e = spareEdges_) {
    spareEdges_ = e->nextInput;
    delete e;
  }
}

DGEdge* DGSystem::NewEdge() {
  DGEdge* e = spareEdges_;
  if (!e) return new DGEdge;
  spareEdges_ = e->nextInput;
  --numSpareEdges_;
  return e;
}

void DGSystem::FreeEdge(DGEdge* e) {
  if (numSpareEdges_ >= kMaxSpareEdges) {
    delete e;
    return;
  }
  e->nextInput = spareEdges_;
  spareEdges_ = e;
  ++numSpareEdges_;
}

void DGSystem::Touch(DGBaseNode* node) {
  if (node->flags_ & DGF_IN_LRU) {
    if (node->system_ == this) {
      lru_.MoveToLast(node);
      return;
    }
    node->system_->lru_.Unlink(node);  // read in another space now
  }
  node->flags_ |= DGF_IN_LRU;
  node->system_ = this;
  lru_.Append(node);
}

void DGSystem::EvictNode(DGBaseNode* node) {
  node->Invalidate();
  node->flags_ &= ~DGF_IN_LRU;
  node->system_ = nullptr;
  lru_.Unlink(node);
  node->OnEvict();
}

void DGSystem::EvictAll() {
  while (DGBaseNode* node = lru_.GetFirst()) EvictNode(node);
}

int32 DGSystem::TryEvict(int32 max) {
  int32 n = lru_.GetCount();
  if (max >= n || n <= 0) return n;
  for (int32 examined = 0; examined < n && lru_.GetCount() > max; ++examined) {
    DGBaseNode* node = lru_.GetFirst();
    if (node->CanEvict()) {
      EvictNode(node);
    } else {
      lru_.MoveToLast(node);
    }
  }
  return lru_.GetCount();
}

void DGSystem::VisitObjects(IObjectVisitor& visitor) {
  dgiNodeMap_.ForEachObject([&](ptr<IObject> object) { VisitPtr(visitor, object); });
  dataModelFields_.ForEachObject([&](ptr<IObject> object) { VisitPtr(visitor, object); });
  for (DGBaseNode* node = lru_.GetFirst(); node; node = GetMoreRecentlyUsed(node)) node->VisitObjects(visitor);
}

}  // namespace orvo
