// The histories of vector fields: which stretches of a vector's full
// history (every element ever inserted, erased ones included, at its
// extended position) were inserted by which operation, and which were
// erased; the recording of local edits into them; and the transformations
// with which received runs are re-based, shifted, interleaved and united
// with the local ones.
//
// Lists are kept as trees of runs (see RunTree.h): recording an edit costs
// O(log runs), and merging a run that nothing concurrent precedes costs
// O(log runs) as well, whatever the number of runs in the field (one per
// keystroke in a typed text). Runs read and written, and every value an
// operation gives, use absolute extended positions.
#pragma once

#include <limits>
#include <memory>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ovOperation/RunTree.h"
#include "ovOperation/VectorTime.h"

namespace orvo {

class SiteIdMap;

// The largest position or element count of a vector: positions are int32.
inline constexpr int64 kMaxVectorPosition = std::numeric_limits<int32>::max();

// One insertion run as values, at its absolute position.
struct InsertionRunValue {
  int32 site = 0;
  GSN gsn = 0;
  int32 position = 0;
  int32 count = 0;
  int32 seq = 0;  // order of creation of runs in the field's history
  RunStamp Stamp() const noexcept { return {site, gsn}; }
  int64 End() const noexcept { return int64{position} + count; }
  friend bool operator==(const InsertionRunValue&, const InsertionRunValue&) = default;
};

// One deletion run as values.
struct DeletionRunValue {
  int32 site = 0;
  GSN gsn = 0;
  int32 position = 0;
  int32 count = 0;
  RunStamp Stamp() const noexcept { return {site, gsn}; }
  int64 End() const noexcept { return int64{position} + count; }
  friend bool operator==(const DeletionRunValue&, const DeletionRunValue&) = default;
};

struct RunAlgebra;

// Walks a list's runs in list order as values, without copying the list;
// a unit node gives each of its runs. As a stretch walk it gives each node
// as one value instead: its position and count, the stamp and sequence
// number of its first run. The list must not change while the walk is in use.
template <class Value>
class RunWalk {
 public:
  RunWalk() = default;  // done
  explicit RunWalk(runs::PlacedWalk walk, bool stretches = false) noexcept : walk_(walk), stretches_(stretches) {}
  bool Done() const noexcept { return walk_.node == nullptr; }
  Value operator*() const noexcept {
    const runs::RunNode& x = *walk_.node;
    Value v;
    v.site = x.site;
    v.gsn = x.gsn + sub_;
    v.position = static_cast<int32>(walk_.position + sub_);
    v.count = x.unit && !stretches_ ? 1 : x.count;
    if constexpr (requires { v.seq; }) v.seq = x.seq + sub_;
    return v;
  }
  // In a stretch walk: whether the node stands for runs of one element
  // each, stamped and numbered one after another (see runs::RunNode::unit).
  bool Unit() const noexcept { return walk_.node->unit; }
  void Next() noexcept {
    if (walk_.node->unit && !stretches_ && ++sub_ < walk_.node->count) return;
    sub_ = 0;
    walk_.Advance();
  }

 private:
  runs::PlacedWalk walk_;
  int32 sub_ = 0;
  bool stretches_ = false;
};

class InsertionRunList;
class DeletionRunList;

// A run list's runs copied node by node: what the list's Serialise writes,
// written later from the copy, which needs nothing of the list. Begun under
// the lock that guards the list, it is taken a number of nodes at a time
// (CopySome), and the lock may be let go between two calls: the list may
// then change (the copy watches its tree, see runs::RunChangeLog). When
// complete, Refresh brings it, under the lock, to what the list holds then,
// copying again only the nodes changed since they were copied (all of
// them when the list was rebuilt or replaced whole). Before that, CatchUp
// copies again a number of the changed nodes at a time, under the lock,
// still watching, and Settle puts them in place without the lock; so the
// refresh has only what changed since the last catch-up to copy. So a
// history too long to copy in one hold of its space's lock is written from
// a copy without it (HistoryMapLeafNode::CopyForWriting).
class StoredRunsCopy {
 public:
  StoredRunsCopy() = default;
  StoredRunsCopy(StoredRunsCopy&& o) noexcept { *this = std::move(o); }
  StoredRunsCopy& operator=(StoredRunsCopy&& o) noexcept {
    if (this != &o) {
      EndWatch();
      nodes_ = std::move(o.nodes_);
      next_ = o.next_;
      started_ = o.started_;
      complete_ = o.complete_;
      seenEdits_ = o.seenEdits_;
      log_ = std::move(o.log_);
      skip_ = std::move(o.skip_);
      after_ = std::move(o.after_);
      refreshed_ = o.refreshed_;
      dropped_ = std::move(o.dropped_);
      stretches_ = std::move(o.stretches_);
      walkFrom_ = o.walkFrom_;
      lost_ = o.lost_;
      linked_ = o.linked_;
      pool_ = std::move(o.pool_);
      nextId_ = std::move(o.nextId_);
      dead_ = std::move(o.dead_);
      head_ = o.head_;
      index_ = std::move(o.index_);
      indexed_ = o.indexed_;
      copied_ = std::exchange(o.copied_, 0);  // a copy moved from holds nothing
      moved_ = std::exchange(o.moved_, 0);
      nextSeq_ = o.nextSeq_;
      insertions_ = o.insertions_;
    }
    return *this;
  }
  ~StoredRunsCopy() { EndWatch(); }

  // Whether this copy was begun from the list, wherever the list's bytes
  // have moved since (a list replaced by another one's runs still is).
  bool Watches(const InsertionRunList& list) const noexcept;
  bool Watches(const DeletionRunList& list) const noexcept;
  // Copies up to `budget` more nodes of the list this copy watches, less
  // what it copies from budget; answers whether the copy is complete.
  bool CopySome(const InsertionRunList& list, int64& budget);
  bool CopySome(const DeletionRunList& list, int64& budget);
  // The nodes still to copy, or to copy again: those not copied yet, and
  // those changed since they were copied (all of them after the list was
  // rebuilt or replaced whole). Under the lock.
  int64 StaleNodes(const InsertionRunList& list) const noexcept;
  int64 StaleNodes(const DeletionRunList& list) const noexcept;
  // Under the lock, still watching: copies again up to `budget` of the
  // nodes changed since they were copied (a list rebuilt or replaced whole
  // is copied again from its start, CopySome's way), less what it copies or
  // passes over from budget. Settle must follow, before the next call.
  void CatchUp(const InsertionRunList& list, int64& budget);
  void CatchUp(const DeletionRunList& list, int64& budget);
  // Without the lock (it needs nothing of the list): puts the nodes the
  // last CatchUp copied in place of what they were, at a cost of those
  // nodes (the first time, of the copy's nodes once more), and, while the
  // copy is not complete, makes room for `room` more nodes, so that a
  // CopySome or CatchUp of at most that budget moves none of those copied
  // before.
  void Settle(int64 room = 0);
  // Once complete: the copy holds what the list holds now, and the watch
  // ends. Costs the nodes changed since they were copied (or caught up).
  void Refresh(const InsertionRunList& list);
  void Refresh(const DeletionRunList& list);
  // Ends the watch (the list no longer notes its edits for this copy).
  void EndWatch() noexcept;
  // The nodes the last Refresh copied (the changed ones, or all).
  std::size_t RefreshedNodes() const noexcept { return refreshed_; }
  // The nodes copied since the copy began, by every call.
  int64 CopiedNodes() const noexcept { return copied_; }
  // The nodes copied before that a later call moved, having found the
  // copy's room full.
  int64 MovedNodes() const noexcept { return moved_; }
  // The bytes the list's Serialise wrote when the copy was complete (or
  // refreshed).
  void Serialise(Archive& ar) const;

 private:
  friend class InsertionRunList;
  friend class DeletionRunList;
  struct Node {
    const runs::RunNode* at;  // the node copied (an address only, once the lock is let go)
    int64 gap;
    int32 site;
    GSN gsn;
    int32 count;
    int32 seq;
    bool unit;
  };
  void Begin(const runs::RunTree& tree);
  bool CopySome(const runs::RunTree& tree, int64& budget);
  void Refresh(const runs::RunTree& tree);
  int64 StaleNodes(const runs::RunTree& tree) const noexcept;
  void CatchUp(const runs::RunTree& tree, int64& budget);
  // Copies again up to budget of the changed nodes, in stretches (see
  // stretches_), and notes the copies they replace (dropped_).
  void CopyChangedStretches(int64& budget);
  // Puts what the catch-ups copied in place (see linked_).
  void Link();
  void BeginLinks();
  void DropLinks() noexcept;  // the copies in nodes_ alone, in their order
  const Node& At(uint32 id) const noexcept {
    return id < nodes_.size() ? nodes_[id] : pool_[id - nodes_.size()];
  }
  // The slot of index_ that holds x's current copy, or the free one where
  // it would go (index_ not empty).
  std::size_t Probe(const runs::RunNode* x) const noexcept;
  uint32 Find(const runs::RunNode* x) const noexcept;
  // Makes id the current copy of x; answers the one it was (kNoId: none).
  uint32 Index(const runs::RunNode* x, uint32 id);
  static constexpr uint32 kNoId = ~uint32{0};
  static Node Copy(const runs::RunNode* x) noexcept {
    return {x, x->gap, x->site, x->gsn, x->count, x->seq, x->unit};
  }
  template <class F>
  void ForEachNode(F f) const;

  std::vector<Node> nodes_;
  const runs::RunNode* next_ = nullptr;  // the next node to copy
  bool started_ = false;
  bool complete_ = false;
  uint64 seenEdits_ = 0;  // the log's edits when the last slice ended
  std::shared_ptr<runs::RunChangeLog> log_;
  // After Refresh: the nodes copied that changed or left since, and the
  // changed nodes that follow an unchanged one (null: the first ones) in
  // list order, as they are now.
  PointerSet<runs::RunNode> skip_;
  std::unordered_map<const runs::RunNode*, std::vector<Node>> after_;
  std::size_t refreshed_ = 0;
  // After CatchUp, until Settle: the nodes whose copies it dropped (copied
  // again, or unlinked), and the stretches of nodes it copied again, each
  // after the unchanged node before it (null: the first ones).
  PointerSet<runs::RunNode> dropped_;
  std::vector<std::pair<const runs::RunNode*, std::vector<Node>>> stretches_;
  // A changed node that a catch-up walked back to, in search of the first
  // of its stretch, when its budget ran out: the next one goes on from
  // there, if it is still changed.
  const runs::RunNode* walkFrom_ = nullptr;
  // A stretch that Settle found no place for: copied again whole.
  bool lost_ = false;
  // Once a catch-up was put in place: the copies made again are in pool_,
  // and the list's order is kept as links between copies (nodes_ are ids 0
  // to n - 1, pool_'s go on from n): head_ and nextId_[id], the last one's
  // kNoId; a copy replaced or unlinked since is dead_. index_ finds the
  // current copy of a node (open addressing: each slot an id, the copy's
  // address its key; indexed_ of them used). So a catch-up is put in
  // place at the cost of what it copied, not of the whole copy again.
  bool linked_ = false;
  std::vector<Node> pool_;
  std::vector<uint32> nextId_;
  std::vector<uint8> dead_;
  uint32 head_ = kNoId;
  std::vector<uint32> index_;
  std::size_t indexed_ = 0;
  int64 copied_ = 0;
  int64 moved_ = 0;
  int32 nextSeq_ = 0;
  bool insertions_ = false;  // the next sequence number and each run's go too
};

// The runs of inserted elements of one vector field, ascending and disjoint.
class InsertionRunList {
 public:
  using Run = runs::RunNode;

  InsertionRunList() = default;
  InsertionRunList(InsertionRunList&&) noexcept = default;
  InsertionRunList& operator=(InsertionRunList&&) noexcept = default;
  // Deep copies, the next sequence number included.
  InsertionRunList(const InsertionRunList& o) { *this = o; }
  InsertionRunList& operator=(const InsertionRunList& o);

  // The sequence number the next run this list creates gets.
  int32 NextSequenceNumber() const noexcept { return nextSeq_; }
  void SetNextSequenceNumber(int32 n) noexcept { nextSeq_ = n; }

  // Records the insertion of count elements at extended position by the
  // operation stamped s: a run of the same stamp that the insertion touches
  // grows, a run it falls inside is split, and every later run shifts.
  void Insert(RunStamp s, int32 position, int32 count);
  // Splits r in two at 0 < offset < r's count; both keep the stamp and
  // sequence number. Returns the second part.
  Run* SplitRun(Run* r, int32 offset);
  // Keeps the runs v covers (re-based as if the others had never been
  // inserted) and moves the others, unchanged, to out (emptied first; its
  // next sequence number becomes this list's).
  void SplitByVectorTime(const VectorTime& v, InsertionRunList& out);
  // Replaces the runs by the given ones (list order), checked as
  // Deserialise checks them; unchanged when this raises.
  void Assign(std::span<const InsertionRunValue> runs);
  // The nodes a list assigned the given runs holds (runs that continue one
  // another share one), without making them.
  static int64 NodesToAssign(std::span<const InsertionRunValue> runs) noexcept;
  void Clear() noexcept;

  bool Empty() const noexcept { return tree_.Empty(); }
  // Whether a copy watches the list (StoredRunsCopy): its edits then cost
  // more, each noted for the copy.
  bool Watched() const noexcept { return tree_.WatchedBy() != nullptr; }
  // The number of runs (a walk over the nodes), and of nodes holding them.
  int32 RunCount() const noexcept;
  int32 NodeCount() const noexcept { return tree_.Size(); }
  // Elements in runs, and the end of the last run.
  int64 ElementCount() const noexcept { return tree_.TotalCount(); }
  int64 End() const noexcept { return tree_.TotalEnd(); }
  // The runs in list order.
  std::vector<InsertionRunValue> Values() const;
  RunWalk<InsertionRunValue> Walk() const noexcept { return RunWalk<InsertionRunValue>(tree_.Walk()); }
  // The nodes in list order, as stretches (see RunWalk): for what needs
  // positions and counts only, or the smallest GSN of each node.
  RunWalk<InsertionRunValue> Stretches() const noexcept { return RunWalk<InsertionRunValue>(tree_.Walk(), true); }
  // Whether a run's GSN is at least v.Get(its site), and those runs in list
  // order. Found from the per-site chains, without a walk over the list.
  bool HasRunsNotCoveredBy(const VectorTime& v) const noexcept { return tree_.AnyNotCoveredBy(v); }
  void RunsNotCoveredBy(const VectorTime& v, std::vector<InsertionRunValue>& out);
  // Calls f(stretch, unit) for each node that holds a run v does not cover,
  // in no particular order, without its position (see RunWalk): from the
  // chains' ends, without a walk over the list.
  template <class F>
  void ForEachStretchNotCoveredBy(const VectorTime& v, F f) const {
    tree_.ForEachNotCoveredBy(v, [&](const Run* x) { f(InsertionRunValue{x->site, x->gsn, 0, x->count, x->seq}, x->unit); });
  }
  // The largest GSN of the site's runs, or -1 without runs of the site.
  GSN MaxGsn(int32 site) const noexcept;

  // Stored form: compact next sequence number, compact run count, then per
  // run in list order compact site number, GSN, position, count and
  // sequence number (negative values as their 32-bit pattern).
  void Serialise(Archive& ar) const;
  // A copy of the runs as they are now, taken node by node through its
  // CopySome.
  StoredRunsCopy BeginStoredCopy() const;
  // Runs must be ascending and disjoint, counts at least 1, positions from 0
  // and ends within int32 (DeserialisationException otherwise). Unchanged
  // when this raises.
  InputArchive Deserialise(InputArchive in);

  friend bool operator==(const InsertionRunList& a, const InsertionRunList& b) {
    return a.nextSeq_ == b.nextSeq_ && a.Values() == b.Values();
  }

 private:
  friend struct RunAlgebra;
  friend class StoredRunsCopy;
  runs::RunTree tree_;
  int32 nextSeq_ = 0;
};

// The runs of erased elements of one vector field, ascending and disjoint.
// A deletion run has no live width: it sits between two present elements.
class DeletionRunList {
 public:
  using Run = runs::RunNode;

  DeletionRunList() = default;
  DeletionRunList(DeletionRunList&&) noexcept = default;
  DeletionRunList& operator=(DeletionRunList&&) noexcept = default;
  DeletionRunList(const DeletionRunList& o) { *this = o; }
  DeletionRunList& operator=(const DeletionRunList& o);

  // Records the erasure of the live range [p, p + n) by the operation
  // stamped s: the positions of the range that no run covers take s, the
  // tombstones inside it keep their stamps, and touching runs of s join.
  void Record(RunStamp s, int32 p, int32 n);
  // The extended position of a local insertion of n elements at live
  // position p (after the tombstones at p), shifting the later runs by n.
  int32 ToExtendedPosition(int32 p, int32 n);
  // Shifts and splits the runs for insertions given in final positions.
  void ApplyInsertions(const InsertionRunList& insertions);
  // This list becomes its union with other; where both cover a position,
  // this list's stamp stays, and touching runs of one stamp join (as every
  // operation but the plain list ones keeps them). Costs O(log runs) per run
  // of other and per stretch it adds, however many runs it spans.
  void MergeWith(const DeletionRunList& other);

  // The plain list operations.
  Run* SplitRun(Run* r, int32 offset);
  // Inserts {s, position, count} after `after` (at the head when null);
  // other runs keep their positions.
  Run* InsertAfter(Run* after, RunStamp s, int32 position, int32 count);
  // Removes the runs from first to last; other runs keep their positions.
  void EraseRange(Run* first, Run* last);
  // Replaces the runs by the given ones, checked as Deserialise checks them
  // (touching runs of one stamp are joined).
  void Assign(std::span<const DeletionRunValue> runs);
  void Clear() noexcept { tree_.Clear(); }

  bool Empty() const noexcept { return tree_.Empty(); }
  bool Watched() const noexcept { return tree_.WatchedBy() != nullptr; }
  int32 RunCount() const noexcept { return tree_.Size(); }
  int64 ElementCount() const noexcept { return tree_.TotalCount(); }
  int64 End() const noexcept { return tree_.TotalEnd(); }
  std::vector<DeletionRunValue> Values() const;
  RunWalk<DeletionRunValue> Walk() const noexcept { return RunWalk<DeletionRunValue>(tree_.Walk()); }
  bool HasRunsNotCoveredBy(const VectorTime& v) const noexcept { return tree_.AnyNotCoveredBy(v); }
  void RunsNotCoveredBy(const VectorTime& v, std::vector<DeletionRunValue>& out);
  // As InsertionRunList's (a deletion node is never a unit).
  template <class F>
  void ForEachStretchNotCoveredBy(const VectorTime& v, F f) const {
    tree_.ForEachNotCoveredBy(v, [&](const Run* x) { f(DeletionRunValue{x->site, x->gsn, 0, x->count}, false); });
  }
  // The number of covered positions below extended position x.
  int64 CoveredBelow(int64 x);
  // x minus the covered positions below it.
  int64 LiveIndexOf(int64 x) { return x - CoveredBelow(x); }
  // Calls f(start, end) for every run that meets [s, e), in order.
  template <class F>
  void ForEachRunIn(int64 s, int64 e, F f) {
    runs::Located r = tree_.FindFirst([s](int64, int64 end) { return end > s; });
    for (Run* x = r.node; x;) {
      const int64 pos = r.position;
      if (pos >= e) break;
      const int64 end = pos + x->count;
      f(pos, end);
      x = runs::RunTree::Next(x);
      if (x) r.position = end + x->gap;
    }
  }

  // Stored form: compact run count, then per run compact site number, GSN,
  // position and count. Reading checks as the insertion runs do, and joins
  // touching runs of one stamp (the form every operation here keeps).
  void Serialise(Archive& ar) const;
  StoredRunsCopy BeginStoredCopy() const;
  InputArchive Deserialise(InputArchive in);

  friend bool operator==(const DeletionRunList& a, const DeletionRunList& b) { return a.Values() == b.Values(); }

 private:
  friend struct RunAlgebra;
  friend class DeletionRunBuilder;
  friend class StoredRunsCopy;
  runs::RunTree tree_;
};

// Builds a deletion list by appending pieces in ascending order.
class DeletionRunBuilder {
 public:
  // Appends after the list's last run.
  explicit DeletionRunBuilder(DeletionRunList& list);
  ~DeletionRunBuilder();
  DeletionRunBuilder(const DeletionRunBuilder&) = delete;
  DeletionRunBuilder& operator=(const DeletionRunBuilder&) = delete;

  // Extends the last run when it has the stamp and ends at begin; otherwise
  // appends {stamp, begin, end - begin}. Nothing when begin >= end.
  void Append(RunStamp stamp, int64 begin, int64 end);
  // Enters the appended runs into the list's site chains (also done on
  // destruction).
  void Finish();

 private:
  DeletionRunList& list_;
  DeletionRunList::Run* last_ = nullptr;
  int64 lastEnd_ = 0;
  std::vector<DeletionRunList::Run*> added_;
};

// Appends the union of a and b to the builder, in position order; where both
// cover a position, b's stamp holds.
void UniteDeletionRuns(DeletionRunBuilder& builder, const DeletionRunList& a, const DeletionRunList& b);

// The history of one vector of plain values.
struct VectorInsertionsAndDeletions {
  InsertionRunList insertions;
  DeletionRunList deletions;

  // Whether the history holds an operation v does not cover.
  bool HasOperationsNotCoveredBy(const VectorTime& v) const noexcept {
    return insertions.HasRunsNotCoveredBy(v) || deletions.HasRunsNotCoveredBy(v);
  }
  void Serialise(Archive& ar) const;
  InputArchive Deserialise(InputArchive in);
  // Both lists' copies, which write what Serialise writes; begun and taken
  // a number of nodes at a time, then refreshed (see StoredRunsCopy).
  struct Copy {
    StoredRunsCopy insertions, deletions;
    bool Watches(const VectorInsertionsAndDeletions& h) const noexcept {
      return insertions.Watches(h.insertions) && deletions.Watches(h.deletions);
    }
    bool CopySome(const VectorInsertionsAndDeletions& h, int64& budget) {
      return insertions.CopySome(h.insertions, budget) && deletions.CopySome(h.deletions, budget);
    }
    int64 StaleNodes(const VectorInsertionsAndDeletions& h) const noexcept {
      return insertions.StaleNodes(h.insertions) + deletions.StaleNodes(h.deletions);
    }
    void CatchUp(const VectorInsertionsAndDeletions& h, int64& budget) {
      insertions.CatchUp(h.insertions, budget);
      if (budget > 0) deletions.CatchUp(h.deletions, budget);
    }
    void Settle(int64 room = 0) {
      insertions.Settle(room);
      deletions.Settle(room);
    }
    int64 CopiedNodes() const noexcept { return insertions.CopiedNodes() + deletions.CopiedNodes(); }
    int64 MovedNodes() const noexcept { return insertions.MovedNodes() + deletions.MovedNodes(); }
    void Refresh(const VectorInsertionsAndDeletions& h) {
      insertions.Refresh(h.insertions);
      deletions.Refresh(h.deletions);
    }
    void EndWatch() noexcept {
      insertions.EndWatch();
      deletions.EndWatch();
    }
    void Serialise(Archive& ar) const {
      insertions.Serialise(ar);
      deletions.Serialise(ar);
    }
  };
  Copy BeginStoredCopy() const { return {insertions.BeginStoredCopy(), deletions.BeginStoredCopy()}; }
  friend bool operator==(const VectorInsertionsAndDeletions&, const VectorInsertionsAndDeletions&) = default;
};

// A tie key: the SiteId of a run and its sequence number, standing for a
// number of consecutive runs of a chain.
struct TieKey {
  SiteId site;
  int32 seq = 0;
  int32 runs = 0;
  friend bool operator==(const TieKey&, const TieKey&) = default;
};
using TieKeyList = std::vector<TieKey>;

// Folds e into the keys: while e's SiteId is smaller than the last key's,
// a last key with a smaller sequence number absorbs e (and e is not
// appended), else e absorbs the last key, which is removed.
void PushTieKey(TieKeyList& keys, TieKey e);
// keys := the folded keys of runs[first] and the runs that follow it, each
// starting where the one before ended. Returns the index after that chain.
// Raises ProgrammingErrorException for a site number the map does not hold.
std::size_t BuildTieKeys(const SiteIdMap& map, TieKeyList& keys, std::span<const InsertionRunValue> runs,
                         std::size_t first);

// a and b are concurrent insertion histories over one base; afterwards each
// run's position counts the elements of the other list placed before it.
// Runs at one position are ordered by their tie keys, the smaller SiteId
// first; on equal keys b's runs first.
void TransformConcurrentInsertions(InsertionRunList& a, const SiteIdMap& map, InsertionRunList& b);
// Merges s into d, both in final positions; s ends empty.
void InterleaveRuns(InsertionRunList& d, InsertionRunList& s);
// Inserts the runs of s, given in final positions, into d, whose positions
// do not count them yet; s ends empty.
void MergeInsertRuns(InsertionRunList& d, InsertionRunList& s);

}  // namespace orvo
