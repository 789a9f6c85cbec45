// The in-memory form of a run list: a counted B+tree of runs in position
// order, each run holding its gap to the run before it, so that shifting
// every later run is a change to one gap. The runs sit in leaves of up to
// kRunTreeWidth slots, which keep copies of their runs' gaps and counts;
// the leaves are linked in list order, and each inner node keeps, for each
// of its children, the sums of gaps and counts below it. The run at an
// extended or a live position is found by one descent that reads a few
// contiguous nodes and writes nothing (no RunNode is read but the one
// found); an edit changes one leaf and the sums on its way to the root,
// and splits a full node or joins a sparse one with its neighbour, so
// every node but the root stays at least half full.
//
// A node of an insertion list may stand for several runs (a unit node):
// runs of one element each whose GSNs, positions and sequence numbers follow
// one another, as typing makes them, kept as one node.
//
// Beside the tree every site has a chain of its nodes in ascending last GSN,
// so that the runs a vector time does not cover are found from the chains'
// ends without a walk over the list.
//
// Nothing in a tree points at the tree object itself (its leaves and inner
// nodes point at one another, never at it): a list may be moved as raw
// bytes.
//
// A tree may be watched by a change log (a copy of it taken a part at a
// time, see StoredRunsCopy): every node linked, unlinked or changed is
// noted there. The content of a linked node changes only through SetGap
// and SetCount (a caller that sets a linked node's stamp or unit flag calls
// one of them on it too; its gap and count are copied in its leaf, so a
// linked node's gap and count are never written but through them);
// Rebuild, Clear, Release and Swap note the whole tree changed.
#pragma once

#include <atomic>
#include <memory>
#include <span>
#include <vector>

#include "ovOperation/PointerSet.h"
#include "ovOperation/VectorTime.h"

namespace orvo::runs {

struct RunLeaf;

struct RunNode {
  RunLeaf* leaf = nullptr;      // the leaf holding it, while linked
  RunNode* sitePrev = nullptr;  // the site's chain, ascending by GSN
  RunNode* siteNext = nullptr;
  int64 gap = 0;  // position - end of the previous run (position for the first)
  int32 site = 0;
  GSN gsn = 0;
  int32 count = 0;
  int32 seq = 0;  // insertion runs only
  // Insertion runs only: the node stands for `count` runs of one element,
  // the i-th stamped {site, gsn + i} with sequence number seq + i. Never set
  // on a node of one element.
  bool unit = false;

  // The stamp of the first run, and the largest GSN of the node's runs.
  RunStamp Stamp() const noexcept { return {site, gsn}; }
  GSN LastGsn() const noexcept { return unit ? gsn + count - 1 : gsn; }
  int32 Runs() const noexcept { return unit ? count : 1; }
};

// The slots of a leaf and the children of an inner node.
inline constexpr int32 kRunTreeWidth = 32;

struct RunInner;

struct RunTreePart {
  RunInner* parent = nullptr;
  int32 n = 0;  // slots or children used
};

// Runs in list order, with copies of their gaps and counts.
struct RunLeaf : RunTreePart {
  RunLeaf* prev = nullptr;
  RunLeaf* next = nullptr;
  RunNode* node[kRunTreeWidth];
  int64 gap[kRunTreeWidth];
  int32 count[kRunTreeWidth];
};

// Children in list order, with the sums of gaps and counts below each.
struct RunInner : RunTreePart {
  RunTreePart* child[kRunTreeWidth];
  int64 sumGap[kRunTreeWidth];
  int64 sumCount[kRunTreeWidth];
};

// A node with its absolute place.
struct Located {
  RunNode* node = nullptr;
  int64 position = 0;     // extended position of the run's first element
  int64 countBefore = 0;  // elements of the runs before it
  int64 End() const noexcept { return position + node->count; }
  // Position minus the elements of earlier runs (for deletion runs, the live
  // position at which the run sits).
  int64 Live() const noexcept { return position - countBefore; }
};

// Walks a tree's runs in list order with their absolute positions; the
// tree must not change meanwhile.
struct PlacedWalk {
  RunNode* node = nullptr;
  int64 position = 0;

  PlacedWalk() = default;
  explicit PlacedWalk(RunNode* first) noexcept
      : node(first), position(first ? first->gap : 0), leaf_(first ? first->leaf : nullptr) {}
  int64 End() const noexcept { return position + node->count; }
  void Advance() noexcept;

 private:
  // Where node was last seen (checked before use).
  const RunLeaf* leaf_ = nullptr;
  int32 slot_ = 0;
};

// What changed in a watched tree since the watch began. Written by the
// tree's edits and read by the watcher, both under the lock that guards the
// tree; the watcher ends the watch, which the tree then drops at its next
// edit.
struct RunChangeLog {
  // Nodes linked or changed since, and still linked; nodes unlinked since
  // (their addresses only: they may be freed, even reused).
  PointerSet<RunNode> changed;
  PointerSet<RunNode> unlinked;
  // The tree was rebuilt, cleared or swapped: nothing of it is known.
  bool whole = false;
  uint64 edits = 0;
  std::atomic<bool> ended{false};

  bool Touched(const RunNode* x) const noexcept { return changed.count(x) != 0 || unlinked.count(x) != 0; }
};

class RunTree {
 public:
  struct SiteChain {
    int32 site;
    RunNode* head;
    RunNode* tail;
  };

  RunTree() = default;
  ~RunTree() { Clear(); }
  RunTree(RunTree&& o) noexcept { Swap(o); }
  RunTree& operator=(RunTree&& o) noexcept {
    if (this != &o) {
      Clear();
      Swap(o);
    }
    return *this;
  }
  RunTree(const RunTree&) = delete;
  RunTree& operator=(const RunTree&) = delete;
  // Swaps the runs; each tree keeps its watch, which notes the whole tree
  // changed.
  void Swap(RunTree& o) noexcept;

  // Notes the tree's edits in log from now on (see RunChangeLog), in place
  // of any log it had. A watch changes nothing of the runs: a const tree
  // may be watched.
  void Watch(std::shared_ptr<RunChangeLog> log) const noexcept { log_ = std::move(log); }
  const RunChangeLog* WatchedBy() const noexcept {
    return log_ && !log_->ended.load(std::memory_order_relaxed) ? log_.get() : nullptr;
  }

  bool Empty() const noexcept { return root_ == nullptr; }
  int32 Size() const noexcept { return size_; }
  int64 TotalCount() const noexcept { return totalCount_; }
  int64 TotalGap() const noexcept { return totalGap_; }
  // End of the last run.
  int64 TotalEnd() const noexcept { return TotalCount() + TotalGap(); }

  RunNode* First() const noexcept { return head_ ? head_->node[0] : nullptr; }
  RunNode* Last() const noexcept { return tail_ ? tail_->node[tail_->n - 1] : nullptr; }
  static RunNode* Next(const RunNode* x) noexcept;
  static RunNode* Prev(const RunNode* x) noexcept;

  // x's place.
  Located Locate(RunNode* x) const noexcept;
  PlacedWalk Walk() const noexcept { return PlacedWalk(First()); }

  // The first run for which pred(live, end) holds, where live is the sum of
  // the gaps up to the run's (the run's included) and end the extended
  // position of the run's end, and the predicate is false then true along
  // the list. One descent that changes nothing: each level picks the first
  // child whose last run satisfies pred.
  template <class Pred>
  Located FindFirst(Pred pred) const noexcept {
    if (!root_ || !pred(totalGap_, TotalEnd())) return {};
    const RunTreePart* x = root_;
    int64 baseGap = 0, baseCount = 0;
    for (int32 h = height_; h > 0; --h) {
      const auto* in = static_cast<const RunInner*>(x);
      x = in->child[FirstEntry(pred, in->n, in->sumGap, in->sumCount, baseGap, baseCount)];
    }
    const auto* leaf = static_cast<const RunLeaf*>(x);
    const int32 i = FirstEntry(pred, leaf->n, leaf->gap, leaf->count, baseGap, baseCount);
    return {leaf->node[i], baseGap + leaf->gap[i] + baseCount, baseCount};
  }

  // Raw structure edits: the gaps are left as they are, so the absolute
  // positions of later runs move unless the caller fixes the next gap.
  void LinkBefore(RunNode* next, RunNode* x) noexcept;  // next null: at the end
  void Unlink(RunNode* x) noexcept;                     // x stays allocated
  void SetGap(RunNode* x, int64 gap) noexcept;
  void SetCount(RunNode* x, int32 count) noexcept;

  // Replaces the tree by the nodes given in list order (gaps already set),
  // leaves filled to three quarters. Leaves the site chains alone.
  void Rebuild(std::span<RunNode* const> nodes) noexcept;
  // The nodes in list order.
  void CollectNodes(std::vector<RunNode*>& out) const;
  // Frees every node and the chains.
  void Clear() noexcept;
  // Forgets every node and the chains without freeing them (after the
  // caller took the nodes elsewhere).
  void Release() noexcept {
    NoteWhole();
    FreeStructure();
    chains_.clear();
  }

  // ---- site chains (ordered by each node's last GSN)
  void ChainAdd(RunNode* x);                   // searching from the chain's end
  // Links x after at (of x's site), where a node split from at belongs.
  void ChainAddAfter(RunNode* at, RunNode* x);
  // Moves x back to its place after its last GSN dropped (the first part of
  // a unit node split, or the pieces cut from one after they were linked
  // behind it, each settled in chain order), searching from where it is.
  void ChainSettle(RunNode* x) noexcept;
  void ChainRemove(RunNode* x) noexcept;
  void ChainAddBatch(std::span<RunNode*> nodes);  // any order; sorts the span
  const std::vector<SiteChain>& Chains() const noexcept { return chains_; }
  // How many site chains fit without allocating.
  std::size_t ChainCapacity() const noexcept { return chains_.capacity(); }
  // Whether some run's GSN is at least v.Get(its site).
  bool AnyNotCoveredBy(const VectorTime& v) const noexcept;
  // Calls f(node) for each node holding such a run, in no particular order
  // (a unit node may hold covered runs too).
  template <class F>
  void ForEachNotCoveredBy(const VectorTime& v, F f) const {
    for (const SiteChain& c : chains_) {
      const GSN known = v.Get(c.site);
      for (RunNode* x = c.tail; x && x->LastGsn() >= known; x = x->sitePrev) f(x);
    }
  }

 private:
  // A node whose children or slots fall below this many after a removal
  // takes some of a neighbour's or joins it.
  static constexpr int32 kMinFill = kRunTreeWidth / 2;

  // The first of a node's n entries (sums of gaps and counts) whose last
  // run satisfies pred, the last when no earlier one does; the sums of the
  // entries before it are added to baseGap and baseCount.
  template <class Pred, class Count>
  static int32 FirstEntry(Pred& pred, int32 n, const int64* gaps, const Count* counts, int64& baseGap,
                          int64& baseCount) noexcept {
    int32 i = 0;
    for (; i < n - 1; ++i) {
      const int64 g = baseGap + gaps[i], c = baseCount + counts[i];
      if (pred(g, g + c)) break;
      baseGap = g;
      baseCount = c;
    }
    return i;
  }
  static int32 SlotOf(const RunNode* x) noexcept;
  static int32 IndexOf(const RunInner* p, const RunTreePart* c) noexcept;
  // Adds the differences to the sums above leaf.
  void AddUp(RunLeaf* leaf, int64 dGap, int64 dCount) noexcept;
  // Inserts c (sums sg, sc) as the i-th child of p, splitting p when full.
  void InsertChild(RunInner* p, int32 i, RunTreePart* c, int64 sg, int64 sc) noexcept;
  // Links the new node after old (just split from it) in old's parent.
  void LinkSplit(RunTreePart* old, int64 oldGap, int64 oldCount, RunTreePart* added, int64 addedGap,
                 int64 addedCount) noexcept;
  // Fixes x after it lost a child or slot: removes it when empty, takes from
  // or joins a neighbour when sparse, drops a root of one child.
  void Rebalance(RunTreePart* x, int32 level) noexcept;
  void RemoveChild(RunInner* p, int32 i, int32 level) noexcept;
  void FreeStructure() noexcept;
  SiteChain& ChainOf(int32 site);
  std::vector<SiteChain>::iterator FindChain(int32 site) noexcept;

  // The edits a watch notes; a watch that ended is dropped.
  bool Watched() const noexcept {
    if (!log_) return false;
    if (!log_->ended.load(std::memory_order_relaxed)) return true;
    log_.reset();
    return false;
  }
  void NoteChanged(const RunNode* x) noexcept;
  void NoteUnlinked(const RunNode* x) noexcept;
  void NoteWhole() const noexcept;

  RunTreePart* root_ = nullptr;
  int32 height_ = 0;  // inner levels above the leaves
  int32 size_ = 0;
  RunLeaf* head_ = nullptr;
  RunLeaf* tail_ = nullptr;
  int64 totalGap_ = 0;
  int64 totalCount_ = 0;
  std::vector<SiteChain> chains_;  // ascending by site
  mutable std::shared_ptr<RunChangeLog> log_;
};

}  // namespace orvo::runs
