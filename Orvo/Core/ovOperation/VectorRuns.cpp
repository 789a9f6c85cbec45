#include "ovOperation/VectorRuns.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <type_traits>
#include <utility>

#include "ovOperation/SiteIdMap.h"
#include "ovUtils/Exceptions.h"
#include "ovUtils/TextWriter.h"

namespace orvo {

using runs::Located;
using runs::PlacedWalk;
using runs::RunNode;
using runs::RunTree;

namespace {

int32 CheckedInt32(int64 v) {
  if (v < 0 || v > kMaxVectorPosition) throw ProgrammingErrorException("Vector run position or count out of range");
  return static_cast<int32>(v);
}

RunNode* NewNode(RunStamp s, int64 count, int32 seq) {
  auto* x = new RunNode;
  x->site = s.site;
  x->gsn = s.gsn;
  x->count = CheckedInt32(count);
  x->seq = seq;
  return x;
}

// Checks a run read from a store or a peer against the end of the one
// before it.
void CheckReadRun(int64 position, int64 count, int64 previousEnd) {
  if (count < 1) ThrowDeserialisationException("Vector run of count 0");
  if (position < previousEnd) ThrowDeserialisationException("Vector runs not ascending and disjoint");
  if (position + count > kMaxVectorPosition) ThrowDeserialisationException("Vector run beyond the int32 range");
}

// A vector whose first N elements need no allocation: the few runs an edit
// or a record usually handles stay on the stack. T must be trivial.
template <class T, std::size_t N = 16>
class SmallVector {
 public:
  SmallVector() = default;
  SmallVector(const SmallVector&) = delete;
  SmallVector& operator=(const SmallVector&) = delete;

  void reserve(std::size_t n) {
    if (n > N && !onHeap_) Spill(n);
  }
  void push_back(const T& v) {
    if (!onHeap_) {
      if (size_ < N) {
        inline_[size_++] = v;
        return;
      }
      Spill(2 * N);
    }
    heap_.push_back(v);
    ++size_;
  }
  T* begin() noexcept { return onHeap_ ? heap_.data() : inline_; }
  T* end() noexcept { return begin() + size_; }
  std::size_t size() const noexcept { return size_; }
  std::span<T> Span() noexcept { return {begin(), size_}; }

 private:
  void Spill(std::size_t capacity) {
    heap_.reserve(capacity);
    heap_.assign(inline_, inline_ + size_);
    onHeap_ = true;
  }
  T inline_[N];
  std::vector<T> heap_;
  std::size_t size_ = 0;
  bool onHeap_ = false;
};

// Insertion runs keep their order of creation.
template <class Value>
constexpr bool kHasSeq = std::is_same_v<Value, InsertionRunValue>;

// A run with its absolute position.
struct PlacedRun {
  int64 position;
  RunNode* node;
};

// Insertion runs only: whether v, a run of one element, follows the runs of
// x (ending at end) as the next run of a unit node: the same site, the next
// GSN and sequence number, at x's end, x's last run of one element.
bool Continues(const RunNode& x, int64 end, const InsertionRunValue& v) noexcept {
  return v.count == 1 && v.position == end && v.site == x.site && (x.unit || x.count == 1) &&
         int64{v.gsn} == int64{x.LastGsn()} + 1 && int64{v.seq} == int64{x.seq} + x.Runs();
}

// Replaces the tree's runs by runs made from values (list order, positions
// absolute), unit nodes of the insertion runs that continue one another,
// which enter the site chains in one batch. Leaves the tree as it
// was when it raises. A tree with room for a chain per new run keeps its
// chains' storage, so a list that takes one record after another (a
// reader's) allocates only its nodes.
template <class Value, class MakeNode>
void BuildInto(RunTree& tree, std::span<const Value> values, MakeNode make) {
  if (values.size() <= 1 && tree.ChainCapacity() >= 1) {  // a keystroke's record
    RunNode* x = values.empty() ? nullptr : make(values[0]);
    tree.Clear();
    if (x) {
      x->gap = values[0].position;
      tree.LinkBefore(nullptr, x);
      tree.ChainAdd(x);  // within the room: no allocation
    }
    return;
  }
  SmallVector<RunNode*> nodes;
  nodes.reserve(values.size());
  try {
    int64 end = 0;
    for (const Value& v : values) {
      if constexpr (kHasSeq<Value>) {
        if (nodes.size() != 0 && Continues(*nodes.end()[-1], end, v)) {
          RunNode& last = *nodes.end()[-1];
          ++last.count;
          last.unit = true;
          end = v.End();
          continue;
        }
      }
      RunNode* x = make(v);
      nodes.push_back(x);
      x->gap = v.position - end;
      end = v.End();
    }
  } catch (...) {
    for (RunNode* x : nodes) delete x;
    throw;
  }
  if (nodes.size() <= tree.ChainCapacity()) {  // nothing below allocates
    tree.Clear();
    tree.Rebuild(nodes.Span());
    tree.ChainAddBatch(nodes.Span());
    return;
  }
  RunTree built;
  built.Rebuild(nodes.Span());
  built.ChainAddBatch(nodes.Span());
  tree = std::move(built);
}

// Gives the runs new absolute positions (one per run, in order) and
// rebalances; a unit node whose runs no longer follow one another is cut
// into pieces that do.
void RewritePositions(RunTree& tree, const std::vector<int64>& positions) {
  std::vector<RunNode*> nodes, out;
  tree.CollectNodes(nodes);
  out.reserve(nodes.size());
  int64 end = 0;
  std::size_t i = 0;
  for (RunNode* x : nodes) {
    x->gap = positions[i] - end;
    out.push_back(x);
    if (!x->unit) {
      end = positions[i++] + x->count;
      continue;
    }
    // Runs of one element each: a piece ends where the next run moved away.
    const int32 n = x->count;
    RunNode* piece = x;
    int32 first = 0;
    for (int32 k = 1; k <= n; ++k) {
      if (k < n && positions[i + k] == positions[i + k - 1] + 1) continue;
      if (first > 0) {
        RunNode* y = NewNode({x->site, x->gsn + first}, k - first, x->seq + first);
        y->gap = positions[i + first] - (positions[i + first - 1] + 1);
        out.push_back(y);
        piece = y;
      }
      piece->count = k - first;
      piece->unit = piece->count > 1;
      first = k;
    }
    end = positions[i + n - 1] + 1;
    // The pieces enter the chain behind the node they were cut from, which
    // held the largest GSN of them all; then each settles, in chain order.
    if (piece != x) {
      const std::size_t last = out.size() - 1;
      std::size_t at = last;
      while (out[at] != x) --at;
      for (std::size_t k = at + 1; k <= last; ++k) tree.ChainAddAfter(out[k - 1], out[k]);
      for (std::size_t k = at; k <= last; ++k) tree.ChainSettle(out[k]);
    }
    i += static_cast<std::size_t>(n);
  }
  tree.Rebuild(out);
}

InsertionRunValue InsertionValue(const RunNode* x, int64 pos) {
  return {x->site, x->gsn, static_cast<int32>(pos), x->count, x->seq};
}

DeletionRunValue DeletionValue(const RunNode* x, int64 pos) {
  return {x->site, x->gsn, static_cast<int32>(pos), x->count};
}

// The number of runs the nodes hold.
int32 CountRuns(const RunTree& tree) noexcept {
  int64 n = 0;
  for (PlacedWalk w = tree.Walk(); w.node; w.Advance()) n += w.node->Runs();
  return static_cast<int32>(n);
}

// Every run as a value, in list order.
template <class Value>
std::vector<Value> ValuesOf(const RunTree& tree) {
  std::vector<Value> out;
  out.reserve(static_cast<std::size_t>(tree.Size()));
  for (RunWalk<Value> w(tree.Walk()); !w.Done(); w.Next()) out.push_back(*w);
  return out;
}


// The stored form of a list: the number of runs, then each run's site,
// GSN, position and count, and an insertion run's creation order.
template <class Value>
void WriteRun(Archive& ar, const Value& v) {
  WriteCompactInt32(ar, v.site);
  WriteCompactInt32(ar, v.gsn);
  WriteCompactInt32(ar, v.position);
  WriteCompactInt32(ar, v.count);
  if constexpr (kHasSeq<Value>) WriteCompactInt32(ar, v.seq);
}

template <class Value>
void WriteRuns(Archive& ar, const RunTree& tree) {
  ar.WriteCompactUInt32(static_cast<uint32>(CountRuns(tree)));
  for (RunWalk<Value> w(tree.Walk()); !w.Done(); w.Next()) WriteRun(ar, *w);
}

template <class Value>
InputArchive ReadRuns(InputArchive in, std::vector<Value>& values) {
  uint32 n;
  in = DecodeCount(in, n, kHasSeq<Value> ? 5 : 4);  // a byte a number at least
  values.assign(n, Value{});
  for (Value& v : values) {
    in = ReadCompactInt32(in, v.site);
    in = ReadCompactInt32(in, v.gsn);
    in = ReadCompactInt32(in, v.position);
    in = ReadCompactInt32(in, v.count);
    if constexpr (kHasSeq<Value>) in = ReadCompactInt32(in, v.seq);
  }
  return in;
}

// Whether at least `enough` runs are not covered by v, counted from the
// site chains' ends.
bool AtLeastNotCovered(const RunTree& tree, const VectorTime& v, std::size_t enough) {
  std::size_t n = 0;
  for (const RunTree::SiteChain& c : tree.Chains()) {
    const GSN known = v.Get(c.site);
    for (const RunNode* x = c.tail; x && x->LastGsn() >= known; x = x->sitePrev)
      if (++n >= enough) return true;
  }
  return false;
}

// The nodes holding runs v does not cover, with their positions, in list
// order (a unit node may hold covered runs too).
void NotCoveredPlaced(RunTree& tree, const VectorTime& v, SmallVector<PlacedRun>& out) {
  // Each run found from the chains is located by a climb to the root (and
  // a splay when it lies deep), then sorted: when they are a good part of
  // the list (a peer that lacks most of the history), one walk over the
  // list in order costs less.
  constexpr std::size_t kWalkWhenOneIn = 16;
  if (AtLeastNotCovered(tree, v, static_cast<std::size_t>(tree.Size()) / kWalkWhenOneIn + 1)) {
    int32 site = 0;
    GSN known = 0;
    bool haveSite = false;
    for (PlacedWalk w = tree.Walk(); w.node; w.Advance()) {
      if (!haveSite || w.node->site != site) {
        site = w.node->site;
        known = v.Get(site);
        haveSite = true;
      }
      if (w.node->LastGsn() >= known) out.push_back({w.position, w.node});
    }
    return;
  }
  tree.ForEachNotCoveredBy(v, [&](RunNode* x) { out.push_back({0, x}); });
  for (PlacedRun& r : out) r.position = tree.Locate(r.node).position;
  std::sort(out.begin(), out.end(),
            [](const PlacedRun& a, const PlacedRun& b) { return a.position < b.position; });
}

// The runs v does not cover as values, in list order.
template <class Value, class F>
void NotCoveredValues(RunTree& tree, const VectorTime& v, std::vector<Value>& out, F value) {
  out.clear();
  if (!tree.AnyNotCoveredBy(v)) return;
  SmallVector<PlacedRun> placed;
  NotCoveredPlaced(tree, v, placed);
  out.reserve(placed.size());
  for (const PlacedRun& r : placed) {
    if (!r.node->unit) {
      out.push_back(value(r.node, r.position));
      continue;
    }
    const RunNode& x = *r.node;
    const GSN known = v.Get(x.site);
    for (int32 k = known > x.gsn ? known - x.gsn : 0; k < x.count; ++k) {
      Value e = value(r.node, r.position + k);
      e.gsn = x.gsn + k;
      e.count = 1;
      if constexpr (kHasSeq<Value>) e.seq = x.seq + k;
      out.push_back(e);
    }
  }
}

}  // namespace

// Access to the trees for the operations that span several lists.
struct RunAlgebra {
  static RunTree& Tree(InsertionRunList& l) { return l.tree_; }
  static RunTree& Tree(DeletionRunList& l) { return l.tree_; }
  static const RunTree& Tree(const InsertionRunList& l) { return l.tree_; }
  static const RunTree& Tree(const DeletionRunList& l) { return l.tree_; }

  // Splits r at 0 < k < count: r keeps k elements, a node with r's stamp and
  // sequence number follows it at once.
  // A unit node is cut between two of its runs: the second part starts at
  // the k-th run.
  static RunNode* Split(RunTree& tree, RunNode* r, int32 k) {
    if (k <= 0 || k >= r->count) throw ProgrammingErrorException("SplitRun : offset outside the run");
    const bool unit = r->unit;
    RunNode* e = unit ? NewNode({r->site, r->gsn + k}, r->count - k, r->seq + k) : NewNode(r->Stamp(), r->count - k, r->seq);
    e->unit = unit && e->count > 1;
    r->unit = unit && k > 1;
    tree.SetCount(r, k);
    tree.LinkBefore(RunTree::Next(r), e);
    tree.ChainAddAfter(r, e);
    if (unit) tree.ChainSettle(r);
    return e;
  }

  // Cuts the unit node r so that its k-th run is a node of its own, which
  // it returns.
  static RunNode* Isolate(RunTree& tree, RunNode* r, int32 k) {
    if (k > 0) r = Split(tree, r, k);
    if (r->count > 1) Split(tree, r, 1);
    return r;
  }

  // Inserts x at absolute position pos before next (null: at the end);
  // with shift, next and every later run move up by x's count.
  static void LinkAt(RunTree& tree, RunNode* next, RunNode* x, int64 pos, bool shift) {
    if (!next) {
      x->gap = pos - tree.TotalEnd();
      tree.LinkBefore(nullptr, x);
      return;
    }
    const Located n = tree.Locate(next);
    x->gap = pos - (n.position - next->gap);
    tree.LinkBefore(next, x);
    tree.SetGap(next, next->gap - x->gap - (shift ? 0 : x->count));
  }

  // Moves the runs of s into d at their positions (see InterleaveRuns and
  // MergeInsertRuns); s ends empty.
  static void MoveRunsInto(InsertionRunList& d, InsertionRunList& s, bool shift) {
    if (s.tree_.Empty()) return;
    if (d.tree_.Empty()) {
      d.tree_ = std::move(s.tree_);
      return;
    }
    if (s.tree_.Size() == 1) {  // one keystroke's run: no batch
      RunNode* x = s.tree_.First();
      s.tree_.Release();
      if (shift && JoinTyped(d.tree_, *x)) {
        delete x;
        return;
      }
      Place(d.tree_, x, x->gap, shift);
      d.tree_.ChainAdd(x);
      return;
    }
    SmallVector<PlacedRun> placed;
    placed.reserve(static_cast<std::size_t>(s.tree_.Size()));
    for (PlacedWalk w = s.tree_.Walk(); w.node; w.Advance()) placed.push_back({w.position, w.node});
    s.tree_.Release();
    SmallVector<RunNode*> nodes;
    nodes.reserve(placed.size());
    for (const PlacedRun& r : placed) {
      Place(d.tree_, r.node, r.position, shift);
      nodes.push_back(r.node);
    }
    d.tree_.ChainAddBatch(nodes.Span());
  }

  // x, a run of one element at position x.gap (the only node of its own
  // tree), joins the node that ends there when it continues that node's
  // runs (see Continues) and the node is its site's newest, so that the
  // site chain stays in order; every later run moves up by one, as when x
  // is placed with shift. Whether it joined.
  static bool JoinTyped(RunTree& tree, const RunNode& x) {
    if (x.unit || x.count != 1 || tree.Empty()) return false;
    const int64 pos = x.gap;
    const Located f = tree.FindFirst([pos](int64, int64 end) { return end > pos; });
    if (f.node && f.position < pos) return false;  // inside a run
    RunNode* prev = f.node ? RunTree::Prev(f.node) : tree.Last();
    const int64 prevEnd = f.node ? f.position - f.node->gap : tree.TotalEnd();
    if (!prev || prevEnd != pos || prev->siteNext != nullptr) return false;
    if (!Continues(*prev, pos, InsertionRunValue{x.site, x.gsn, static_cast<int32>(pos), 1, x.seq})) return false;
    tree.SetCount(prev, CheckedInt32(int64{prev->count} + 1));
    prev->unit = true;
    return true;
  }

  // Links x, taken from another tree, at pos, splitting the run pos falls
  // inside; with shift, every run from there on moves up by x's count.
  static void Place(RunTree& tree, RunNode* x, int64 pos, bool shift) {
    x->sitePrev = x->siteNext = nullptr;
    const Located f = tree.FindFirst([pos](int64, int64 end) { return end > pos; });
    RunNode* next = f.node;
    if (next && f.position < pos) next = Split(tree, f.node, static_cast<int32>(pos - f.position));
    LinkAt(tree, next, x, pos, shift);
  }

  // One received deletion run into the list: the union of the list and
  // the run, where the list's stamps hold on both, and touching runs of one
  // stamp joined (the list holds none before). Only the stretches of the
  // run that the list does not cover change anything; each is found by a
  // descent over the sums of gaps (the uncovered positions below a run), so
  // a run that the list mostly covers already costs O(log runs) per new
  // stretch, however many runs it spans. The list's runs keep their
  // identity, stamps and places in the site chains.
  static void MergeOne(DeletionRunList& list, const DeletionRunValue& d, std::vector<RunNode*>& added) {
    RunTree& tree = list.tree_;
    const RunStamp stamp = d.Stamp();
    const int64 de = d.End();
    int64 cur = d.position;
    int64 uncoveredBelow = cur - list.CoveredBelow(cur);
    while (cur < de) {
      // The run whose gap holds the first uncovered position at or after
      // cur (null: the positions after the last run).
      const Located x = tree.FindFirst([u = uncoveredBelow](int64 gapIncl, int64) { return gapIncl > u; });
      const int64 start = std::max(cur, x.node ? x.position - x.node->gap : tree.TotalEnd());
      const int64 end = x.node ? std::min(x.position, de) : de;
      if (start >= end) return;
      if (!x.node) return Cover(tree, x, start, end, stamp, added);
      // Covering the stretch leaves the end of x's run in place (the run
      // itself may be joined into the one before it).
      cur = x.End();
      uncoveredBelow = x.position - x.countBefore - (end - start);
      Cover(tree, x, start, end, stamp, added);
    }
  }

  // Covers [start, end), uncovered and inside the gap before x's run (after
  // the last run when x has no node), with stamp: a touching neighbour of
  // that stamp grows, else a new run is linked, which goes to added and
  // enters the site chains with the others once the merge is done. (Only a
  // run after every new one is ever joined away: stretches come in
  // position order.)
  static void Cover(RunTree& tree, const Located& x, int64 start, int64 end, RunStamp stamp,
                    std::vector<RunNode*>& added) {
    RunNode* next = x.node;
    RunNode* prev = next ? RunTree::Prev(next) : tree.Last();
    const int64 prevEnd = next ? x.position - next->gap : tree.TotalEnd();
    const bool joinPrev = prev && prevEnd == start && prev->Stamp() == stamp;
    const bool joinNext = next && end == x.position && next->Stamp() == stamp;
    const int64 n = end - start;
    if (joinPrev && joinNext) {  // the stretch closes the gap between two runs of the stamp
      const int32 count = CheckedInt32(prev->count + n + next->count);
      tree.ChainRemove(next);
      tree.Unlink(next);  // the run after it keeps its gap: prev now ends where next ended
      delete next;
      tree.SetCount(prev, count);
    } else if (joinPrev) {
      tree.SetCount(prev, CheckedInt32(prev->count + n));
      if (next) tree.SetGap(next, next->gap - n);
    } else if (joinNext) {
      tree.SetCount(next, CheckedInt32(next->count + n));
      tree.SetGap(next, next->gap - n);
    } else {
      RunNode* y = NewNode(stamp, n, 0);
      y->gap = start - prevEnd;
      tree.LinkBefore(next, y);
      if (next) tree.SetGap(next, x.position - end);
      added.push_back(y);
    }
  }
};

// ---- InsertionRunList

InsertionRunList& InsertionRunList::operator=(const InsertionRunList& o) {
  if (this != &o) {
    const std::vector<InsertionRunValue> values = o.Values();
    BuildInto<InsertionRunValue>(tree_, values, [](const InsertionRunValue& v) {
      return NewNode(v.Stamp(), v.count, v.seq);
    });
    nextSeq_ = o.nextSeq_;
  }
  return *this;
}

void InsertionRunList::Insert(RunStamp s, int32 position, int32 count) {
  if (count < 1) return;
  const int64 P = position;
  Located r = tree_.FindFirst([P](int64, int64 end) { return end >= P; });
  if (r.node && r.node->unit && P >= r.position) {
    // The run of s that the insertion touches grows: a node of its own
    // first. (Runs of other stamps split the unit node as any other.)
    const int64 k = s.site == r.node->site ? int64{s.gsn} - r.node->gsn : -1;
    const int64 at = P - r.position;
    if (k >= 0 && k < r.node->count && (k == at || k + 1 == at)) {
      RunNode* x = RunAlgebra::Isolate(tree_, r.node, static_cast<int32>(k));
      tree_.SetCount(x, CheckedInt32(int64{x->count} + count));
      return;
    }
  }
  RunNode* next = nullptr;  // the new run goes before it (null: at the end)
  if (!r.node) {
    next = nullptr;
  } else if (P < r.position) {
    next = r.node;
  } else if (!r.node->unit && r.node->Stamp() == s) {
    tree_.SetCount(r.node, CheckedInt32(int64{r.node->count} + count));
    return;
  } else if (P == r.position) {
    next = r.node;
  } else if (P < r.End()) {
    next = RunAlgebra::Split(tree_, r.node, static_cast<int32>(P - r.position));
  } else {
    next = RunTree::Next(r.node);
    if (next && next->gap == 0 && next->Stamp() == s) {
      if (next->unit) next = RunAlgebra::Isolate(tree_, next, 0);
      tree_.SetCount(next, CheckedInt32(int64{next->count} + count));
      return;
    }
    // A keystroke typed after the site's last one: its run of one element
    // follows that node's runs (see Continues), which it joins, as a list
    // read whole would hold them. Only the newest node of its site's chain
    // grows, so the chain stays in order.
    RunNode& last = *r.node;
    if (count == 1 && P == r.End() && last.siteNext == nullptr &&
        Continues(last, P, InsertionRunValue{s.site, s.gsn, position, 1, nextSeq_})) {
      tree_.SetCount(&last, CheckedInt32(int64{last.count} + 1));
      last.unit = true;
      ++nextSeq_;
      return;
    }
  }
  RunNode* x = NewNode(s, count, nextSeq_);
  RunAlgebra::LinkAt(tree_, next, x, P, true);
  tree_.ChainAdd(x);
  ++nextSeq_;
}

InsertionRunList::Run* InsertionRunList::SplitRun(Run* r, int32 offset) {
  return RunAlgebra::Split(tree_, r, offset);
}

void InsertionRunList::SplitByVectorTime(const VectorTime& v, InsertionRunList& out) {
  out.Clear();
  out.nextSeq_ = nextSeq_;
  if (!tree_.AnyNotCoveredBy(v)) return;
  SmallVector<PlacedRun> placed;
  NotCoveredPlaced(tree_, v, placed);
  for (PlacedRun& r : placed) {  // the covered runs of a unit node stay
    const GSN known = v.Get(r.node->site);
    if (r.node->gsn >= known) continue;
    const int32 k = known - r.node->gsn;
    r.node = RunAlgebra::Split(tree_, r.node, k);
    r.position += k;
  }
  SmallVector<RunNode*> moved;
  moved.reserve(placed.size());
  for (const auto& [pos, x] : placed) {
    tree_.ChainRemove(x);
    RunNode* next = RunTree::Next(x);
    const int64 gap = x->gap;
    tree_.Unlink(x);
    if (next) tree_.SetGap(next, next->gap + gap);  // later runs move down by x's count
    moved.push_back(x);
  }
  int64 end = 0;
  for (const auto& [pos, x] : placed) {
    x->gap = pos - end;
    out.tree_.LinkBefore(nullptr, x);
    end = pos + x->count;
  }
  out.tree_.ChainAddBatch(moved.Span());
}

void InsertionRunList::Assign(std::span<const InsertionRunValue> runs) {
  int64 end = 0;
  for (const InsertionRunValue& v : runs) {
    CheckReadRun(v.position, v.count, end);
    end = v.End();
  }
  BuildInto<InsertionRunValue>(tree_, runs, [](const InsertionRunValue& v) {
    return NewNode(v.Stamp(), v.count, v.seq);
  });
}

int64 InsertionRunList::NodesToAssign(std::span<const InsertionRunValue> runs) noexcept {
  // (BuildInto's joining, on one node standing for the last one made.)
  RunNode last;
  int64 nodes = 0, end = 0;
  for (const InsertionRunValue& v : runs) {
    if (nodes != 0 && Continues(last, end, v)) {
      ++last.count;
      last.unit = true;
    } else {
      ++nodes;
      last.site = v.site;
      last.gsn = v.gsn;
      last.count = v.count;
      last.seq = v.seq;
      last.unit = false;
    }
    end = v.End();
  }
  return nodes;
}

void InsertionRunList::Clear() noexcept { tree_.Clear(); }

std::vector<InsertionRunValue> InsertionRunList::Values() const {
  return ValuesOf<InsertionRunValue>(tree_);
}

void InsertionRunList::RunsNotCoveredBy(const VectorTime& v, std::vector<InsertionRunValue>& out) {
  NotCoveredValues(tree_, v, out, InsertionValue);
}

GSN InsertionRunList::MaxGsn(int32 site) const noexcept {
  for (const RunTree::SiteChain& c : tree_.Chains())
    if (c.site == site) return c.tail->LastGsn();
  return -1;
}

int32 InsertionRunList::RunCount() const noexcept { return CountRuns(tree_); }

void InsertionRunList::Serialise(Archive& ar) const {
  WriteCompactInt32(ar, nextSeq_);
  WriteRuns<InsertionRunValue>(ar, tree_);
}

StoredRunsCopy InsertionRunList::BeginStoredCopy() const {
  StoredRunsCopy c;
  c.insertions_ = true;
  c.nextSeq_ = nextSeq_;
  c.Begin(tree_);
  return c;
}

// ---- StoredRunsCopy

void StoredRunsCopy::Begin(const RunTree& tree) {
  nodes_.reserve(static_cast<std::size_t>(tree.Size()));
  log_ = std::make_shared<runs::RunChangeLog>();
  tree.Watch(log_);
}

bool StoredRunsCopy::Watches(const InsertionRunList& list) const noexcept {
  return log_ && list.tree_.WatchedBy() == log_.get();
}

bool StoredRunsCopy::Watches(const DeletionRunList& list) const noexcept {
  return log_ && list.tree_.WatchedBy() == log_.get();
}

bool StoredRunsCopy::CopySome(const InsertionRunList& list, int64& budget) { return CopySome(list.tree_, budget); }

bool StoredRunsCopy::CopySome(const DeletionRunList& list, int64& budget) { return CopySome(list.tree_, budget); }

bool StoredRunsCopy::CopySome(const RunTree& tree, int64& budget) {
  if (complete_) return true;
  if (!started_) {
    started_ = true;
    next_ = tree.First();
  } else if (log_->edits != seenEdits_) {
    if (log_->whole) {
      // Nothing copied is known to stand: Refresh copies it all.
      complete_ = true;
      return true;
    }
    // Changed since the last slice: go on after the last node copied that
    // is unchanged (still linked where it was). Unchanged nodes keep their
    // order, so every one of them is copied once; the changed ones copied
    // are taken as they are at Refresh.
    std::size_t k = nodes_.size();
    while (k > 0 && log_->Touched(nodes_[k - 1].at)) --k;
    next_ = k == 0 ? tree.First() : RunTree::Next(nodes_[k - 1].at);
  }
  for (; next_ != nullptr && budget > 0; next_ = RunTree::Next(next_), --budget) {
    if (nodes_.size() == nodes_.capacity()) moved_ += static_cast<int64>(nodes_.size());
    nodes_.push_back(Copy(next_));
    ++copied_;
  }
  seenEdits_ = log_->edits;
  complete_ = next_ == nullptr;
  return complete_;
}

void StoredRunsCopy::Refresh(const InsertionRunList& list) {
  nextSeq_ = list.nextSeq_;
  Refresh(list.tree_);
}

void StoredRunsCopy::Refresh(const DeletionRunList& list) { Refresh(list.tree_); }

int64 StoredRunsCopy::StaleNodes(const InsertionRunList& list) const noexcept { return StaleNodes(list.tree_); }

int64 StoredRunsCopy::StaleNodes(const DeletionRunList& list) const noexcept { return StaleNodes(list.tree_); }

void StoredRunsCopy::CatchUp(const InsertionRunList& list, int64& budget) { CatchUp(list.tree_, budget); }

void StoredRunsCopy::CatchUp(const DeletionRunList& list, int64& budget) { CatchUp(list.tree_, budget); }

int64 StoredRunsCopy::StaleNodes(const RunTree& tree) const noexcept {
  if (!log_) return 0;
  if (lost_ || log_->whole) return tree.Size();
  const auto changed = static_cast<int64>(log_->changed.size());
  if (complete_) return changed;
  return std::max<int64>(0, int64{tree.Size()} - static_cast<int64>(nodes_.size())) + changed;
}

void StoredRunsCopy::CatchUp(const RunTree& tree, int64& budget) {
  if (!log_ || budget <= 0) return;
  Settle();  // done by the caller without the lock; here in case it was not
  if (complete_ && (lost_ || log_->whole)) {
    // Nothing copied is known to stand: copied again from the start, in
    // slices, with the log begun anew.
    nodes_.clear();
    walkFrom_ = nullptr;
    lost_ = false;
    DropLinks();
    log_->whole = false;
    log_->changed.clear();
    log_->unlinked.clear();
    started_ = complete_ = false;
  }
  if (!complete_) {
    CopySome(tree, budget);
    return;
  }
  CopyChangedStretches(budget);
}

void StoredRunsCopy::CopyChangedStretches(int64& budget) {
  // The copies of the nodes unlinked since go; each changed node is copied
  // again with the stretch of changed ones it is in, which goes after the
  // unchanged node before it (copied once, unchanged: see Refresh), and
  // leaves the log. A stretch cut short by the budget goes on at the next
  // catch-up, after its last node copied (then unchanged, or changed
  // again: the walk back finds where the stretch begins then).
  auto& changed = log_->changed;
  dropped_.merge(log_->unlinked);
  while (budget > 0 && !changed.empty()) {
    const RunNode* x = walkFrom_ != nullptr && changed.count(walkFrom_) != 0 ? walkFrom_ : *changed.begin();
    walkFrom_ = nullptr;
    const RunNode* before = RunTree::Prev(x);
    for (; before != nullptr && changed.count(before) != 0 && budget > 0; --budget) {
      x = before;
      before = RunTree::Prev(x);
    }
    std::vector<Node> stretch;
    if (before == nullptr || changed.count(before) == 0) {
      for (; x != nullptr && budget > 0 && changed.count(x) != 0; x = RunTree::Next(x), --budget) {
        stretch.push_back(Copy(x));
        changed.erase(x);
        dropped_.insert(x);
      }
    }
    if (x != nullptr && changed.count(x) != 0) walkFrom_ = x;  // the budget ran out
    if (stretch.empty()) continue;
    copied_ += static_cast<int64>(stretch.size());
    stretches_.emplace_back(before, std::move(stretch));
  }
  seenEdits_ = log_->edits;
}

std::size_t StoredRunsCopy::Probe(const RunNode* x) const noexcept {
  const std::size_t mask = index_.size() - 1;
  std::size_t s = AddressHome(x, mask);
  while (index_[s] != kNoId && At(index_[s]).at != x) s = (s + 1) & mask;
  return s;
}

uint32 StoredRunsCopy::Find(const RunNode* x) const noexcept { return index_.empty() ? kNoId : index_[Probe(x)]; }

uint32 StoredRunsCopy::Index(const RunNode* x, uint32 id) {
  if ((indexed_ + 1) * 4 > index_.size() * 3) {
    // Twice the room, every current copy indexed again.
    std::vector<uint32> old(std::max<std::size_t>(64, index_.size() * 2), kNoId);
    old.swap(index_);
    indexed_ = 0;
    for (const uint32 k : old)
      if (k != kNoId) Index(At(k).at, k);
  }
  // (A copy made again takes the place of the one before: the new one is
  // current.)
  uint32& slot = index_[Probe(x)];
  if (slot == kNoId) ++indexed_;
  return std::exchange(slot, id);
}

void StoredRunsCopy::BeginLinks() {
  const auto n = static_cast<uint32>(nodes_.size());
  nextId_.resize(n);
  for (uint32 i = 0; i < n; ++i) nextId_[i] = i + 1 < n ? i + 1 : kNoId;
  dead_.assign(n, 0);
  head_ = n > 0 ? 0 : kNoId;
  std::size_t slots = 64;
  while (slots * 3 < (std::size_t{n} + 1) * 4) slots *= 2;
  index_.assign(slots, kNoId);
  indexed_ = 0;
  // A node changed while the copy was made may have been copied twice
  // (see CopySome): only its last copy can stand, until it is caught up.
  for (uint32 i = 0; i < n; ++i)
    if (const uint32 was = Index(nodes_[i].at, i); was != kNoId) dead_[was] = 1;
  linked_ = true;
}

void StoredRunsCopy::DropLinks() noexcept {
  linked_ = false;
  pool_.clear();
  nextId_.clear();
  dead_.clear();
  index_.clear();
  indexed_ = 0;
  head_ = kNoId;
}

void StoredRunsCopy::Link() {
  if (!linked_) BeginLinks();
  for (const RunNode* x : dropped_) {
    const uint32 id = Find(x);
    if (id != kNoId) dead_[id] = 1;
  }
  for (auto& [before, stretch] : stretches_) {
    // The stretch goes right after the current copy of the node before it
    // (or first); one that finds none has no place: the whole list is
    // copied again.
    uint32 after = kNoId;
    if (before != nullptr) {
      after = Find(before);
      if (after == kNoId || dead_[after] != 0) {
        lost_ = true;
        break;
      }
    }
    const auto first = static_cast<uint32>(nodes_.size() + pool_.size());
    for (const Node& n : stretch) {
      const auto id = static_cast<uint32>(nodes_.size() + pool_.size());
      pool_.push_back(n);
      nextId_.push_back(id + 1);
      dead_.push_back(0);
      if (const uint32 was = Index(n.at, id); was != kNoId) dead_[was] = 1;
    }
    uint32& link = before != nullptr ? nextId_[after] : head_;
    nextId_.back() = link;
    link = first;
  }
  dropped_.clear();
  stretches_.clear();
}

void StoredRunsCopy::Settle(int64 room) {
  if (started_ && !complete_ && room > 0) {
    // The list may have grown since the copy's room was made: a slice that
    // found it full would move every node copied so far while it holds the
    // lock (at a million nodes, tens of milliseconds).
    const std::size_t need = nodes_.size() + static_cast<std::size_t>(room);
    if (need > nodes_.capacity()) nodes_.reserve(std::max(need, 2 * nodes_.capacity()));
  }
  if (stretches_.empty() && dropped_.empty()) return;
  Link();
}

void StoredRunsCopy::Refresh(const RunTree& tree) {
  Settle();
  skip_.clear();
  after_.clear();
  refreshed_ = 0;
  if (log_ && !complete_) {
    int64 all = std::numeric_limits<int64>::max();
    CopySome(tree, all);
  }
  if (log_ && linked_ && !lost_ && !log_->whole) {
    // After catch-ups: what changed since the last one is put in place as
    // they put theirs (a stretch that finds no place: copied whole below).
    const int64 before = copied_;
    int64 all = std::numeric_limits<int64>::max();
    CopyChangedStretches(all);
    Link();
    refreshed_ = static_cast<std::size_t>(copied_ - before);
    copied_ = before;
  }
  if (!log_ || lost_ || log_->whole) {
    nodes_.clear();
    nodes_.reserve(static_cast<std::size_t>(tree.Size()));
    for (const RunNode* x = tree.First(); x != nullptr; x = RunTree::Next(x)) nodes_.push_back(Copy(x));
    refreshed_ = nodes_.size();
    lost_ = false;
    DropLinks();
  } else if (!linked_) {
    // Every node linked now is either changed (in the log) or copied once,
    // unchanged. Each stretch of changed ones goes after the unchanged node
    // before it; the nodes copied that changed or left are skipped.
    const auto& changed = log_->changed;
    for (const RunNode* x : changed) {
      const RunNode* before = RunTree::Prev(x);
      if (before != nullptr && changed.count(before) != 0) continue;  // not the first of its stretch
      std::vector<Node>& stretch = after_[before];
      for (const RunNode* y = x; y != nullptr && changed.count(y) != 0; y = RunTree::Next(y)) stretch.push_back(Copy(y));
      refreshed_ += stretch.size();
    }
    skip_ = std::move(log_->changed);
    skip_.merge(log_->unlinked);
  }
  copied_ += static_cast<int64>(refreshed_);
  complete_ = true;
  EndWatch();
}

void StoredRunsCopy::EndWatch() noexcept {
  if (!log_) return;
  log_->ended.store(true, std::memory_order_relaxed);
  log_.reset();
}

template <class F>
void StoredRunsCopy::ForEachNode(F f) const {
  if (linked_) {
    for (uint32 id = head_; id != kNoId; id = nextId_[id])
      if (dead_[id] == 0) f(At(id));
    return;
  }
  if (skip_.empty() && after_.empty()) {
    for (const Node& n : nodes_) f(n);
    return;
  }
  const auto stretch = [&](const RunNode* before) {
    const auto it = after_.find(before);
    if (it != after_.end())
      for (const Node& n : it->second) f(n);
  };
  stretch(nullptr);
  for (const Node& n : nodes_) {
    if (skip_.count(n.at) != 0) continue;
    f(n);
    stretch(n.at);
  }
}

void StoredRunsCopy::Serialise(Archive& ar) const {
  if (insertions_) WriteCompactInt32(ar, nextSeq_);
  int64 runs = 0;
  ForEachNode([&](const Node& n) { runs += n.unit ? n.count : 1; });
  ar.WriteCompactUInt32(static_cast<uint32>(static_cast<int32>(runs)));
  int64 end = 0;
  ForEachNode([&](const Node& n) {
    const auto position = static_cast<int32>(end + n.gap);
    end = int64{position} + n.count;
    if (!insertions_) {
      WriteRun(ar, DeletionRunValue{n.site, n.gsn, position, n.count});
    } else if (!n.unit) {
      WriteRun(ar, InsertionRunValue{n.site, n.gsn, position, n.count, n.seq});
    } else {
      for (int32 k = 0; k < n.count; ++k) WriteRun(ar, InsertionRunValue{n.site, n.gsn + k, position + k, 1, n.seq + k});
    }
  });
}

InputArchive InsertionRunList::Deserialise(InputArchive in) {
  int32 next;
  in = ReadCompactInt32(in, next);
  std::vector<InsertionRunValue> values;
  in = ReadRuns(in, values);
  Assign(values);
  nextSeq_ = next;
  return in;
}

// ---- DeletionRunList

DeletionRunList& DeletionRunList::operator=(const DeletionRunList& o) {
  if (this != &o) {
    const std::vector<DeletionRunValue> values = o.Values();
    BuildInto<DeletionRunValue>(tree_, values,
                                [](const DeletionRunValue& v) { return NewNode(v.Stamp(), v.count, 0); });
  }
  return *this;
}

void DeletionRunList::Record(RunStamp s, int32 p, int32 n) {
  if (n < 1) return;
  // The erased elements' extended span: from live element p to live
  // element p + n - 1, the tombstones between them included.
  const auto extendedOf = [this](int64 live) {
    const Located r = tree_.FindFirst([live](int64 l, int64) { return l > live; });
    return live + (r.node ? r.countBefore : tree_.TotalCount());
  };
  const int64 first = extendedOf(p), end = extendedOf(int64{p} + n - 1) + 1;
  // Only the positions no run covers take the stamp: a tombstone keeps the
  // stamp of the erasure that made it. (A run stamped by a later erasure
  // that swallowed an earlier one's would move that one past every cut of
  // this site's history between the two: a message ending at such a cut
  // would send the element as a placeholder and cover the earlier erasure
  // with its time, so the peer never erased it.)
  std::vector<RunNode*> added;
  try {
    RunAlgebra::MergeOne(*this, DeletionRunValue{s.site, s.gsn, CheckedInt32(first), CheckedInt32(end - first)}, added);
  } catch (...) {
    tree_.ChainAddBatch(added);
    throw;
  }
  tree_.ChainAddBatch(added);
}

int32 DeletionRunList::ToExtendedPosition(int32 p, int32 n) {
  const Located r = tree_.FindFirst([p](int64 live, int64) { return live > p; });
  if (!r.node) return CheckedInt32(p + tree_.TotalCount());
  const int32 result = CheckedInt32(p + r.countBefore);
  if (n > 0) tree_.SetGap(r.node, r.node->gap + n);
  return result;
}

void DeletionRunList::ApplyInsertions(const InsertionRunList& insertions) {
  if (tree_.Empty()) return;
  const RunTree& from = RunAlgebra::Tree(insertions);
  for (PlacedWalk i = from.Walk(); i.node; i.Advance()) {
    const int64 point = i.position;
    const Located d = tree_.FindFirst([point](int64, int64 end) { return end > point; });
    if (!d.node) break;
    RunNode* target = d.node;
    if (d.position < point) target = RunAlgebra::Split(tree_, d.node, static_cast<int32>(point - d.position));
    tree_.SetGap(target, target->gap + i.node->count);
  }
}

void DeletionRunList::MergeWith(const DeletionRunList& other) {
  if (&other == this) return;
  if (tree_.Empty()) {
    // The union is the other list with its touching runs of one stamp
    // joined, built in one go.
    Assign(other.Values());
    return;
  }
  // One ordered pass: the runs in position order, each found from where
  // the one before left the tree, and the new runs entered into the site
  // chains in one batch, sorted by GSN. (Linked one by one, each searched
  // its chain back from the end: a history's runs come in position order,
  // their GSNs in any order, so a long one cost a walk over its chain per
  // run.)
  std::vector<RunNode*> added;
  try {
    for (PlacedWalk d = other.tree_.Walk(); d.node; d.Advance())
      RunAlgebra::MergeOne(*this, DeletionValue(d.node, d.position), added);
  } catch (...) {
    tree_.ChainAddBatch(added);
    throw;
  }
  tree_.ChainAddBatch(added);
}

DeletionRunList::Run* DeletionRunList::SplitRun(Run* r, int32 offset) { return RunAlgebra::Split(tree_, r, offset); }

DeletionRunList::Run* DeletionRunList::InsertAfter(Run* after, RunStamp s, int32 position, int32 count) {
  RunNode* x = NewNode(s, count, 0);
  RunAlgebra::LinkAt(tree_, after ? RunTree::Next(after) : tree_.First(), x, position, false);
  tree_.ChainAdd(x);
  return x;
}

void DeletionRunList::EraseRange(Run* first, Run* last) {
  for (RunNode* x = first;;) {
    RunNode* next = RunTree::Next(x);
    const int64 span = x->gap + x->count;
    tree_.ChainRemove(x);
    tree_.Unlink(x);
    const bool done = x == last;
    delete x;
    if (next) tree_.SetGap(next, next->gap + span);  // later runs keep their positions
    if (done || !next) break;
    x = next;
  }
}

void DeletionRunList::Assign(std::span<const DeletionRunValue> runs) {
  bool touching = false;  // runs of one stamp that must be joined
  int64 end = 0;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    CheckReadRun(runs[i].position, runs[i].count, end);
    end = runs[i].End();
    touching |= i > 0 && runs[i - 1].Stamp() == runs[i].Stamp() && runs[i - 1].End() == runs[i].position;
  }
  auto make = [](const DeletionRunValue& v) { return NewNode(v.Stamp(), v.count, 0); };
  if (!touching) {
    BuildInto<DeletionRunValue>(tree_, runs, make);
    return;
  }
  std::vector<DeletionRunValue> joined;
  joined.reserve(runs.size());
  for (const DeletionRunValue& v : runs) {
    if (!joined.empty() && joined.back().Stamp() == v.Stamp() && joined.back().End() == v.position)
      joined.back().count += v.count;
    else
      joined.push_back(v);
  }
  BuildInto<DeletionRunValue>(tree_, joined, make);
}

std::vector<DeletionRunValue> DeletionRunList::Values() const {
  return ValuesOf<DeletionRunValue>(tree_);
}

void DeletionRunList::RunsNotCoveredBy(const VectorTime& v, std::vector<DeletionRunValue>& out) {
  NotCoveredValues(tree_, v, out, DeletionValue);
}

int64 DeletionRunList::CoveredBelow(int64 x) {
  const Located r = tree_.FindFirst([x](int64, int64 end) { return end > x; });
  if (!r.node) return tree_.TotalCount();
  return r.countBefore + std::max<int64>(0, x - r.position);
}

void DeletionRunList::Serialise(Archive& ar) const {
  WriteRuns<DeletionRunValue>(ar, tree_);
}

StoredRunsCopy DeletionRunList::BeginStoredCopy() const {
  // (A deletion node is never a unit: one run a node.)
  StoredRunsCopy c;
  c.Begin(tree_);
  return c;
}

InputArchive DeletionRunList::Deserialise(InputArchive in) {
  std::vector<DeletionRunValue> values;
  in = ReadRuns(in, values);
  Assign(values);
  return in;
}

// ---- DeletionRunBuilder and the union

DeletionRunBuilder::DeletionRunBuilder(DeletionRunList& list)
    : list_(list), last_(list.tree_.Last()), lastEnd_(list.tree_.TotalEnd()) {}

DeletionRunBuilder::~DeletionRunBuilder() {
  try {
    Finish();
  } catch (...) {
    // Only allocation can fail here; the runs stay in the list, outside the
    // site chains.
  }
}

void DeletionRunBuilder::Append(RunStamp stamp, int64 begin, int64 end) {
  if (begin >= end) return;
  RunTree& tree = list_.tree_;
  if (last_ && last_->Stamp() == stamp && lastEnd_ == begin) {
    tree.SetCount(last_, CheckedInt32(last_->count + (end - begin)));
  } else {
    RunNode* x = NewNode(stamp, end - begin, 0);
    x->gap = begin - lastEnd_;
    tree.LinkBefore(nullptr, x);
    added_.push_back(x);
    last_ = x;
  }
  lastEnd_ = end;
}

void DeletionRunBuilder::Finish() {
  if (added_.empty()) return;
  list_.tree_.ChainAddBatch(added_);
  added_.clear();
}

void UniteDeletionRuns(DeletionRunBuilder& builder, const DeletionRunList& a, const DeletionRunList& b) {
  const std::vector<DeletionRunValue> va = a.Values(), vb = b.Values();
  std::size_t ia = 0, ib = 0;
  int64 cur = std::numeric_limits<int64>::min();
  for (;;) {
    while (ia < va.size() && va[ia].End() <= cur) ++ia;
    while (ib < vb.size() && vb[ib].End() <= cur) ++ib;
    if (ia == va.size() && ib == vb.size()) break;
    const int64 as = ia < va.size() ? std::max<int64>(cur, va[ia].position) : std::numeric_limits<int64>::max();
    const int64 bs = ib < vb.size() ? std::max<int64>(cur, vb[ib].position) : std::numeric_limits<int64>::max();
    if (bs <= as) {  // b's run holds everywhere it reaches
      builder.Append(vb[ib].Stamp(), bs, vb[ib].End());
      cur = vb[ib].End();
    } else {
      const int64 end = std::min(va[ia].End(), bs);
      builder.Append(va[ia].Stamp(), as, end);
      cur = end;
    }
  }
  builder.Finish();
}

// ---- VectorInsertionsAndDeletions

void VectorInsertionsAndDeletions::Serialise(Archive& ar) const {
  insertions.Serialise(ar);
  deletions.Serialise(ar);
}

InputArchive VectorInsertionsAndDeletions::Deserialise(InputArchive in) {
  InsertionRunList i;
  DeletionRunList d;
  in = i.Deserialise(in);
  in = d.Deserialise(in);
  insertions = std::move(i);
  deletions = std::move(d);
  return in;
}

// ---- tie keys and the transformations

void PushTieKey(TieKeyList& keys, TieKey e) {
  while (!keys.empty() && CompareSiteIds(e.site, keys.back().site) < 0) {
    TieKey& t = keys.back();
    if (t.seq < e.seq) {
      t.runs += e.runs;
      return;
    }
    e.runs += t.runs;
    keys.pop_back();
  }
  keys.push_back(e);
}

std::size_t BuildTieKeys(const SiteIdMap& map, TieKeyList& keys, std::span<const InsertionRunValue> runs,
                         std::size_t first) {
  keys.clear();
  std::size_t i = first;
  do {
    SiteId id;
    if (!map.GetSiteId(runs[i].site, id)) {
      StringTextWriter w;
      w.WriteCStr("BuildTieKeys : unknown site number ");
      w.WriteInt32(runs[i].site);
      throw ProgrammingErrorException(w.ToXString());
    }
    PushTieKey(keys, TieKey{id, runs[i].seq, 1});
    ++i;
  } while (i < runs.size() && runs[i].position == runs[i - 1].End());
  return i;
}

void TransformConcurrentInsertions(InsertionRunList& a, const SiteIdMap& map, InsertionRunList& b) {
  if (a.Empty()) return;
  const std::vector<InsertionRunValue> va = a.Values(), vb = b.Values();
  std::vector<int64> pa(va.size()), pb(vb.size());
  int64 sumA = 0, sumB = 0;
  std::size_t ia = 0, ib = 0;
  auto takeA = [&] {
    pa[ia] = va[ia].position + sumB;
    sumA += va[ia++].count;
  };
  auto takeB = [&] {
    pb[ib] = vb[ib].position + sumA;
    sumB += vb[ib++].count;
  };
  TieKeyList ka, kb;
  while (ia < va.size() && ib < vb.size()) {
    const int64 c = (vb[ib].position + sumA) - (va[ia].position + sumB);
    if (c > 0) {
      takeA();
    } else if (c < 0) {
      takeB();
    } else {
      const std::size_t endA = BuildTieKeys(map, ka, va, ia);
      const std::size_t endB = BuildTieKeys(map, kb, vb, ib);
      std::size_t x = 0, y = 0;
      while (x < ka.size() && y < kb.size()) {
        if (CompareSiteIds(ka[x].site, kb[y].site) < 0) {
          for (int32 k = 0; k < ka[x].runs && ia < endA; ++k) takeA();
          ++x;
        } else {
          for (int32 k = 0; k < kb[y].runs && ib < endB; ++k) takeB();
          ++y;
        }
      }
      if (x == ka.size())
        while (ib < endB) takeB();
      if (y == kb.size())
        while (ia < endA) takeA();
    }
  }
  for (; ib < vb.size(); ++ib) pb[ib] = vb[ib].position + sumA;
  for (; ia < va.size(); ++ia) pa[ia] = va[ia].position + sumB;
  for (std::size_t i = 0; i < va.size(); ++i) CheckedInt32(pa[i] + va[i].count);
  for (std::size_t i = 0; i < vb.size(); ++i) CheckedInt32(pb[i] + vb[i].count);
  RewritePositions(RunAlgebra::Tree(a), pa);
  RewritePositions(RunAlgebra::Tree(b), pb);
}

void InterleaveRuns(InsertionRunList& d, InsertionRunList& s) { RunAlgebra::MoveRunsInto(d, s, false); }

void MergeInsertRuns(InsertionRunList& d, InsertionRunList& s) { RunAlgebra::MoveRunsInto(d, s, true); }

}  // namespace orvo
