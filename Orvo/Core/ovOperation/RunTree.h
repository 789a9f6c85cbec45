// The in-memory form of a run list: a splay tree of runs in position order,
// each run holding its gap to the run before it, so that shifting every
// later run is a change to one gap, and each subtree its sums of gaps and
// counts, so that the run at an extended or a live position is found in
// logarithmic (amortised) time. Edits near the last one, as typing makes
// them, stay cheap: edits splay what they change to the root, and a search
// that ends within a few levels of the root leaves the tree as it is.
//
// A node of an insertion list may stand for several runs (a unit node):
// runs of one element each whose GSNs, positions and sequence numbers follow
// one another, as typing makes them, kept as one node.
//
// Beside the tree every site has a chain of its nodes in ascending last GSN,
// so that the runs a vector time does not cover are found from the chains'
// ends without a walk over the list.
//
// Nothing in a tree points at the tree object itself: a list may be moved
// as raw bytes.
//
// A tree may be watched by a change log (a copy of it taken a part at a
// time, see StoredRunsCopy): every node linked, unlinked or changed is
// noted there. The content of a linked node changes only through SetGap
// and SetCount (a caller that sets a linked node's stamp or unit flag calls
// one of them on it too); Rebuild, Clear, Release and Swap note the whole
// tree changed.
#pragma once

#include <atomic>
#include <memory>
#include <span>
#include <unordered_set>
#include <vector>

#include "ovOperation/VectorTime.h"

namespace orvo::runs {

struct RunNode {
  RunNode* parent = nullptr;
  RunNode* left = nullptr;
  RunNode* right = nullptr;
  RunNode* sitePrev = nullptr;  // the site's chain, ascending by GSN
  RunNode* siteNext = nullptr;
  int64 gap = 0;       // position - end of the previous run (position for the first)
  int64 sumGap = 0;    // over the subtree
  int64 sumCount = 0;  // over the subtree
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

// Walks a tree's runs in list order with their absolute positions, without
// splaying; the tree must not change meanwhile.
struct PlacedWalk {
  RunNode* node = nullptr;
  int64 position = 0;

  PlacedWalk() = default;
  explicit PlacedWalk(RunNode* first) noexcept : node(first), position(first ? first->gap : 0) {}
  int64 End() const noexcept { return position + node->count; }
  void Advance() noexcept;
};

// What changed in a watched tree since the watch began. Written by the
// tree's edits and read by the watcher, both under the lock that guards the
// tree; the watcher ends the watch, which the tree then drops at its next
// edit.
struct RunChangeLog {
  // Nodes linked or changed since, and still linked; nodes unlinked since
  // (their addresses only: they may be freed, even reused).
  std::unordered_set<const RunNode*> changed;
  std::unordered_set<const RunNode*> unlinked;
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
  int64 TotalCount() const noexcept { return root_ ? root_->sumCount : 0; }
  int64 TotalGap() const noexcept { return root_ ? root_->sumGap : 0; }
  // End of the last run.
  int64 TotalEnd() const noexcept { return TotalCount() + TotalGap(); }

  RunNode* First() const noexcept;
  RunNode* Last() const noexcept;
  static RunNode* Next(const RunNode* x) noexcept;
  static RunNode* Prev(const RunNode* x) noexcept;

  // x's place (splaying x when it lies deep).
  Located Locate(RunNode* x) noexcept;
  PlacedWalk Walk() const noexcept { return PlacedWalk(First()); }

  // The first run for which pred(live, position, end) holds, where the
  // predicate is false then true along the list. A descent deeper than
  // ShortDescent splays what it finds; a short one (near the last edit)
  // leaves the tree as it was.
  template <class Pred>
  Located FindFirst(Pred pred) noexcept {
    RunNode* x = root_;
    RunNode* last = nullptr;
    int64 baseGap = 0, baseCount = 0;
    Located best;
    int depth = 0;
    while (x) {
      ++depth;
      last = x;
      const int64 gapIncl = baseGap + SumGap(x->left) + x->gap;
      const int64 before = baseCount + SumCount(x->left);
      const int64 pos = gapIncl + before;
      if (pred(gapIncl, pos, pos + x->count)) {
        best = {x, pos, before};
        x = x->left;
      } else {
        baseGap = gapIncl;
        baseCount = before + x->count;
        x = x->right;
      }
    }
    if (depth > ShortDescent()) {
      // Splaying the deepest node visited pays for the descent; the node
      // found then comes to the root.
      Splay(last);
      if (best.node && best.node != last) Splay(best.node);
    }
    return best;
  }

  // Raw structure edits: the gaps are left as they are, so the absolute
  // positions of later runs move unless the caller fixes the next gap.
  void LinkBefore(RunNode* next, RunNode* x) noexcept;  // next null: at the end
  void Unlink(RunNode* x) noexcept;                     // x stays allocated
  void SetGap(RunNode* x, int64 gap) noexcept;
  void SetCount(RunNode* x, int32 count) noexcept;

  // Replaces the tree by the nodes given in list order (gaps already set),
  // balanced. Leaves the site chains alone.
  void Rebuild(std::span<RunNode* const> nodes) noexcept;
  // The nodes in list order.
  void CollectNodes(std::vector<RunNode*>& out) const;
  // Frees every node and the chains.
  void Clear() noexcept;
  // Forgets every node and the chains without freeing them (after the
  // caller took the nodes elsewhere).
  void Release() noexcept {
    NoteWhole();
    root_ = nullptr;
    size_ = 0;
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
  // The depth up to which a search does not splay. Such a search costs
  // O(1) and changes nothing; deeper ones splay, which pays for them, so
  // the amortised bounds of splaying hold.
  static constexpr int ShortDescent() noexcept { return 6; }
  static int64 SumGap(const RunNode* x) noexcept { return x ? x->sumGap : 0; }
  static int64 SumCount(const RunNode* x) noexcept { return x ? x->sumCount : 0; }
  static void Update(RunNode* x) noexcept {
    x->sumGap = x->gap + SumGap(x->left) + SumGap(x->right);
    x->sumCount = x->count + SumCount(x->left) + SumCount(x->right);
  }
  void Rotate(RunNode* x) noexcept;
  void Splay(RunNode* x) noexcept;
  // Whether x lies no deeper than a search goes without splaying.
  static bool Shallow(const RunNode* x) noexcept;
  static RunNode* BuildRange(RunNode* const* nodes, std::size_t n, RunNode* parent) noexcept;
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

  RunNode* root_ = nullptr;
  int32 size_ = 0;
  std::vector<SiteChain> chains_;  // ascending by site
  mutable std::shared_ptr<RunChangeLog> log_;
};

}  // namespace orvo::runs
