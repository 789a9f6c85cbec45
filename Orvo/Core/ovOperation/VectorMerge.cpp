#include "ovOperation/VectorMerge.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include "ovUtils/Exceptions.h"

namespace orvo {
namespace {

using DeletionWalk = RunWalk<DeletionRunValue>;

// Walks ascending, disjoint deletion runs alongside ascending ranges.
class CoverageCursor {
 public:
  explicit CoverageCursor(DeletionWalk runs) : runs_(runs) {}
  // The positions of [s, e) the runs cover; ranges must come in order.
  int64 Covered(int64 s, int64 e) {
    while (!runs_.Done() && (*runs_).End() <= s) runs_.Next();
    int64 covered = 0;
    for (DeletionWalk k = runs_; !k.Done(); k.Next()) {
      const DeletionRunValue run = *k;
      if (run.position >= e) break;
      covered += std::min<int64>(e, run.End()) - std::max<int64>(s, run.position);
    }
    return covered;
  }

 private:
  DeletionWalk runs_;
};

int64 LiveCount(const InsertionRunList& r, const DeletionRunList& d) {
  if (d.Empty() || r.Empty()) return r.ElementCount();  // a keystroke's record: no walk
  CoverageCursor cursor(d.Walk());
  int64 live = 0;
  for (auto w = r.Stretches(); !w.Done(); w.Next()) {
    const InsertionRunValue run = *w;
    live += run.count - cursor.Covered(run.position, run.End());
  }
  return live;
}

void CheckValueCount(int64 live, const RawBuffer& values, const VectorElementKind& kind) {
  if (live * kind.size != values.SizeBytes())
    ThrowDeserialisationException("Vector values do not match the live elements of the runs");
}

// One change the apply pass makes to the vector: count elements inserted
// (the next values) or erased at a live index of the vector as the changes
// before it left it.
struct VectorEdit {
  int32 index;
  int32 count;
  bool insert;
};

// The changes of the apply pass, in order (see ApplyMergedRuns). E counts
// the positions removed from the live count so far, so the live index of a
// final position p is p - local(p) - E. held is the vector's element count.
// Returns false when the vector does not hold the elements its history
// says it holds (an index beyond its end): the changes are then kept within
// its bounds.
//
// Every change starts at or after the end of the one before: between two
// of them the live index grows by the positions in between that neither the
// local deletions cover nor the pass removed, and E never passes the
// positions below p that the local deletions leave (received positions are
// never covered locally), so no index is negative; an index held back at
// the vector's end stays there.
bool PlanEdits(const InsertionRunList& insertions, const DeletionRunList& deletions, DeletionRunList& local,
               int64 held, std::vector<VectorEdit>& edits) {
  int64 E = 0;
  bool matched = true;
  int64 lastEnd = 0;
  // The live index of p, below which `covered` positions are covered locally.
  auto liveIndex = [&](int64 p, int64 covered) {
    const int64 i = p - covered - E;
    if (i < 0 || i > held) matched = false;
    return static_cast<int32>(std::clamp<int64>(i, 0, held));
  };
  auto add = [&](int32 i, int32 n, bool insert) {
    if (i < lastEnd) throw ProgrammingErrorException("ApplyMergedRuns : a change before the end of the one before");
    edits.push_back({i, n, insert});
    lastEnd = insert ? int64{i} + n : i;
    held += insert ? n : -n;
  };
  auto insert = [&](int64 s, int64 e) {
    add(liveIndex(s, local.CoveredBelow(s)), static_cast<int32>(e - s), true);
  };
  auto erase = [&](int64 s, int64 e) {
    const int64 coveredBelow = local.CoveredBelow(s);
    const int64 present = (e - s) - (local.CoveredBelow(e) - coveredBelow);
    if (present <= 0) return;
    const int32 i = liveIndex(s, coveredBelow);
    const int32 n = static_cast<int32>(std::min<int64>(present, held - i));
    if (n < present) matched = false;
    if (n > 0) add(i, n, false);
    E += present;
  };

  auto ir = insertions.Stretches();  // positions and counts only
  auto id = deletions.Walk();
  InsertionRunValue r = ir.Done() ? InsertionRunValue() : *ir;
  DeletionRunValue d = id.Done() ? DeletionRunValue() : *id;
  int64 pos = std::numeric_limits<int64>::min();
  constexpr int64 kNone = std::numeric_limits<int64>::max();
  while (!ir.Done() || !id.Done()) {
    const int64 rs = !ir.Done() ? std::max<int64>(pos, r.position) : kNone;
    const int64 ds = !id.Done() ? std::max<int64>(pos, d.position) : kNone;
    if (rs < ds) {  // inserted, not erased
      pos = std::min(r.End(), ds);
      insert(rs, pos);
    } else if (ds < rs) {  // erased local elements
      pos = std::min(d.End(), rs);
      erase(ds, pos);
    } else {  // inserted and erased by the sender: never shown
      pos = std::min(r.End(), d.End());
      E += pos - rs;
    }
    if (!ir.Done() && r.End() <= pos) {
      ir.Next();
      if (!ir.Done()) r = *ir;
    }
    if (!id.Done() && d.End() <= pos) {
      id.Next();
      if (!id.Done()) d = *id;
    }
  }
  return matched;
}

int64 ElementsIn(const RawBuffer& b, int32 size) { return b.SizeBytes() / size; }

// memmove that leaves a pointer of an empty buffer (null) alone.
void MoveBytes(void* to, const void* from, int64 bytes) {
  if (bytes > 0) std::memmove(to, from, static_cast<std::size_t>(bytes));
}

// The edits in one pass (they come in order: each at or after the end of
// the one before). Below the first edit nothing moves. The rest of the
// vector moves once: up by the most the insertions ever lead the erasures,
// which opens a gap the insertions fill and the erasures widen, and then
// down behind the gap as the pass goes; into a new buffer instead when the
// vector must grow beyond its capacity. Changes nothing when the vector
// would pass the largest size (std::length_error).
void ApplyEditsInOnePass(std::span<const VectorEdit> edits, const RawBuffer& values, RawBuffer& vector,
                         const VectorElementKind& kind) {
  if (edits.empty()) return;
  const int64 size = kind.size;
  const int64 old = ElementsIn(vector, kind.size);
  int64 inserted = 0, erased = 0, lead = 0;
  for (const VectorEdit& e : edits) {
    if (e.insert) {
      inserted += e.count;
      lead = std::max(lead, inserted - erased);
    } else {
      erased += e.count;
    }
  }
  const int64 first = edits.front().index;  // where the old and the new vector part
  const int64 newBytes = (old + inserted - erased) * size;
  constexpr int64 kMax = std::numeric_limits<ssize32>::max();
  if ((old + lead) * size > kMax) ThrowSizeOutOfRange();

  // The old elements from `first` on are read at from + k * size, the new
  // ones written at to.
  RawBuffer built;
  const bool inPlace = (old + lead) * size <= vector.CapacityBytes();
  const octet* from;
  octet* to;
  if (inPlace) {
    auto* base = static_cast<octet*>(vector.Data());
    MoveBytes(base + (first + lead) * size, base + first * size, (old - first) * size);
    from = base + (first + lead) * size;
    to = base + first * size;
  } else {
    // (The capacity grows as InsertGap grows it: by the new size.)
    built.ReserveExact(static_cast<ssize32>(std::min(kMax, vector.CapacityBytes() + newBytes)));
    auto* base = static_cast<octet*>(built.Data());
    MoveBytes(base, vector.Data(), first * size);
    from = static_cast<const octet*>(vector.Data()) + first * size;
    to = base + first * size;
  }
  const auto* next = static_cast<const octet*>(values.Data());
  int64 readOld = first;  // the next old element not yet taken
  int64 shift = 0;        // insertions less erasures so far
  for (const VectorEdit& e : edits) {
    const int64 at = e.index - shift;  // the edit's place among the old elements
    const int64 kept = (at - readOld) * size;
    MoveBytes(to, from, kept);
    to += kept;
    from += kept;
    readOld = at;
    const int64 bytes = e.count * size;
    if (e.insert) {
      MoveBytes(to, next, bytes);
      to += bytes;
      next += bytes;
      shift += e.count;
    } else {
      kind.Destroy(const_cast<octet*>(from), e.count);
      from += bytes;
      readOld += e.count;
      shift -= e.count;
    }
  }
  MoveBytes(to, from, (old - readOld) * size);
  if (inPlace) {
    vector.SetSizeBytes(static_cast<ssize32>(newBytes));
  } else {
    built.SetSizeBytes(static_cast<ssize32>(newBytes));
    vector.Steal(built);
  }
}

// Sorts order stably by key(order[i]), keys below 2^32, in passes of 11
// bits over the bits the largest key holds: linear in the elements.
template <class Key>
void RadixSort(std::vector<std::size_t>& order, Key key) {
  uint64 largest = 0;
  for (const std::size_t i : order) largest = std::max<uint64>(largest, key(i));
  constexpr int kBits = 11;
  std::vector<std::size_t> other(order.size());
  std::vector<std::size_t> counts(std::size_t{1} << kBits);
  for (int shift = 0; shift == 0 || (shift < 64 && (largest >> shift) != 0); shift += kBits) {
    std::fill(counts.begin(), counts.end(), 0);
    for (const std::size_t i : order) ++counts[(key(i) >> shift) & (counts.size() - 1)];
    std::size_t at = 0;
    for (std::size_t& c : counts) at += std::exchange(c, at);
    for (const std::size_t i : order) other[counts[(key(i) >> shift) & (counts.size() - 1)]++] = i;
    order.swap(other);
  }
}

}  // namespace

bool SelectRunsForPeer(VectorInsertionsAndDeletions& history, const VectorTime& known,
                       std::vector<InsertionRunValue>& insertions, std::vector<DeletionRunValue>& deletions) {
  history.insertions.RunsNotCoveredBy(known, insertions);
  history.deletions.RunsNotCoveredBy(known, deletions);
  return !insertions.empty() || !deletions.empty();
}

int64 LiveRangesOf(DeletionRunList& deletions, std::span<const InsertionRunValue> insertions,
                   std::vector<LiveRange>& out) {
  out.clear();
  int64 total = 0;
  auto emit = [&](int64 from, int64 covered, int64 to) {
    if (to <= from) return;
    out.push_back({static_cast<int32>(from - covered), static_cast<int32>(to - from)});
    total += to - from;
  };
  // A few runs (a keystroke's record) against many deletion runs: each run
  // finds the deletions it meets by a descent, not a walk from the start.
  if (insertions.size() * 16 < static_cast<std::size_t>(deletions.RunCount())) {
    for (const InsertionRunValue& run : insertions) {
      int64 from = run.position;
      int64 covered = deletions.CoveredBelow(from);
      deletions.ForEachRunIn(run.position, run.End(), [&](int64 start, int64 end) {
        const int64 s = std::max<int64>(start, run.position), e = std::min(end, run.End());
        emit(from, covered, s);
        covered += e - s;
        from = e;
      });
      emit(from, covered, run.End());
    }
    return total;
  }
  // One walk over the deletions beside the ascending runs.
  DeletionWalk d = deletions.Walk();
  int64 coveredBefore = 0;  // by the deletion runs before d
  for (const InsertionRunValue& run : insertions) {
    for (; !d.Done() && (*d).End() <= run.position; d.Next()) coveredBefore += (*d).count;
    int64 from = run.position;
    int64 covered = coveredBefore + (d.Done() ? 0 : std::max<int64>(0, from - (*d).position));
    for (DeletionWalk k = d; !k.Done(); k.Next()) {
      const DeletionRunValue x = *k;
      if (x.position >= run.End()) break;
      const int64 s = std::max<int64>(x.position, run.position), e = std::min(x.End(), run.End());
      emit(from, covered, s);
      covered += e - s;
      from = e;
    }
    emit(from, covered, run.End());
  }
  return total;
}

void GatherRawElements(const RawBuffer& vector, int32 size, std::span<const LiveRange> ranges, RawBuffer& out) {
  for (const LiveRange& r : ranges) {
    const int64 end = (int64{r.index} + r.count) * size;
    if (r.index < 0 || r.count < 0 || end > vector.SizeBytes())
      throw ProgrammingErrorException("GatherRawElements : range outside the vector");
    out.Append(static_cast<const octet*>(vector.Data()) + int64{r.index} * size, r.count * size);
  }
}

int64 CountLiveElements(const InsertionRunList& insertions, const DeletionRunList& deletions) {
  return LiveCount(insertions, deletions);
}

bool DropKnownInsertions(const VectorTime& common, InsertionRunList& insertions, const DeletionRunList& deletions,
                         RawBuffer& values, const VectorElementKind& kind) {
  CheckValueCount(LiveCount(insertions, deletions), values, kind);
  bool anyKnown = false;
  // (A stretch's GSN is the smallest of its runs.)
  for (auto w = insertions.Stretches(); !w.Done() && !anyKnown; w.Next())
    anyKnown = (*w).gsn < common.Get((*w).site);
  if (anyKnown) {
    const std::vector<InsertionRunValue> r = insertions.Values();
    std::vector<InsertionRunValue> kept;
    RawBuffer keptValues;
    CoverageCursor cursor(deletions.Walk());
    int64 offset = 0;
    for (const InsertionRunValue& run : r) {
      const int64 bytes = (run.count - cursor.Covered(run.position, run.End())) * kind.size;
      octet* at = static_cast<octet*>(values.Data()) + offset;
      if (run.gsn < common.Get(run.site)) {
        kind.Destroy(at, static_cast<int32>(bytes / kind.size));
      } else {
        kept.push_back(run);
        keptValues.Append(at, static_cast<ssize32>(bytes));
      }
      offset += bytes;
    }
    insertions.Assign(kept);
    values.Steal(keptValues);
  }
  return !insertions.Empty() || !deletions.Empty();
}

void CheckMergedPositions(const InsertionRunList& history, const InsertionRunList& received, int64 end) {
  end = std::max({end, history.End(), received.End()});
  if (end + history.ElementCount() + received.ElementCount() > kMaxVectorPosition)
    ThrowDeserialisationException("Vector history beyond the int32 range");
}

void TransformConcurrentRuns(InsertionRunList& history, const VectorTime& common, const SiteIdMap& map,
                             InsertionRunList& received, InsertionRunList& concurrent) {
  history.SplitByVectorTime(common, concurrent);
  TransformConcurrentInsertions(concurrent, map, received);
}

void FoldTransformedRuns(InsertionRunList& history, InsertionRunList& received, InsertionRunList& concurrent,
                         int32 nextSeq) {
  InterleaveRuns(received, concurrent);
  MergeInsertRuns(history, received);
  if (nextSeq > history.NextSequenceNumber()) history.SetNextSequenceNumber(nextSeq);
}

bool ApplyMergedRuns(const InsertionRunList& insertions, const DeletionRunList& deletions, DeletionRunList& local,
                     const RawBuffer& values, RawBuffer& vector, const VectorElementKind& kind,
                     IVectorEditSink* sink) {
  std::vector<VectorEdit> edits;
  const bool matched = PlanEdits(insertions, deletions, local, ElementsIn(vector, kind.size), edits);
  ApplyEditsInOnePass(edits, values, vector, kind);
  if (sink) {
    for (const VectorEdit& e : edits) {
      if (e.insert)
        sink->OnVectorInsert(e.index, e.count);
      else
        sink->OnVectorErase(e.index, e.count);
    }
  }
  return matched;
}

CutRecords::CutRecords(int32 site, GSN from, std::vector<InsertionRunValue> insertions,
                       std::vector<DeletionRunValue> deletions, RawBuffer& values, int32 size)
    : site_(site), from_(from), size_(size), insertions_(std::move(insertions)), deletions_(std::move(deletions)) {
  values_.Steal(values);
  const std::size_t n = insertions_.size();
  valueAt_.resize(n);
  left_.resize(n);
  tree_.assign(n + 1, 0);
  // Each run's first value: the elements no deletion covers before it.
  std::size_t d = 0;
  int64 live = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const InsertionRunValue& r = insertions_[i];
    valueAt_[i] = live;
    live += r.count;
    while (d < deletions_.size() && deletions_[d].End() <= r.position) ++d;
    for (std::size_t k = d; k < deletions_.size() && deletions_[k].position < r.End(); ++k)
      live -= std::min(r.End(), deletions_[k].End()) - std::max<int64>(r.position, deletions_[k].position);
    if (Key(r) >= 0) left_[i] = r.count;
  }
  for (std::size_t i = 1; i <= n; ++i) {  // the tree built in one pass
    tree_[i] += left_[i - 1];
    const std::size_t up = i + (i & (~i + 1));
    if (up <= n) tree_[up] += tree_[i];
  }
  const auto byKey = [&](auto& order, const auto& runs) {
    order.resize(runs.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // (Keys from -1 to a GSN: below 2^32 once one is added.)
    RadixSort(order, [&](std::size_t i) { return static_cast<uint64>(Key(runs[i]) + 1); });
  };
  byKey(insertionOrder_, insertions_);
  byKey(deletionOrder_, deletions_);
}

void CutRecords::CollectGsns(std::vector<GSN>& out) const {
  // Both orders by key, merged.
  const std::size_t first = out.size();
  std::size_t i = 0, d = 0;
  while (i < insertionOrder_.size() && Key(insertions_[insertionOrder_[i]]) < 0) ++i;
  while (d < deletionOrder_.size() && Key(deletions_[deletionOrder_[d]]) < 0) ++d;
  while (i < insertionOrder_.size() || d < deletionOrder_.size()) {
    const bool insertion =
        d == deletionOrder_.size() ||
        (i < insertionOrder_.size() && insertions_[insertionOrder_[i]].gsn <= deletions_[deletionOrder_[d]].gsn);
    out.push_back(insertion ? insertions_[insertionOrder_[i++]].gsn : deletions_[deletionOrder_[d++]].gsn);
  }
  std::inplace_merge(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(first), out.end());
}

int64 CutRecords::LeftBelow(std::size_t i) const {
  int64 sum = 0;
  for (; i > 0; i -= i & (~i + 1)) sum += tree_[i];
  return sum;
}

void CutRecords::Give(std::size_t i) {
  const int32 n = left_[i];
  left_[i] = 0;
  for (std::size_t k = i + 1; k < tree_.size(); k += k & (~k + 1)) tree_[k] -= n;
}

void CutRecords::Next(GSN upto, std::vector<InsertionRunValue>& insertions, std::vector<DeletionRunValue>& deletions,
                      RawBuffer& values) {
  if (upto <= lastCut_) throw ProgrammingErrorException("CutRecords::Next : a cut at or below the last one");
  lastCut_ = upto;
  std::vector<std::size_t> taken, takenDeletions;
  while (insertionNext_ < insertionOrder_.size() && Key(insertions_[insertionOrder_[insertionNext_]]) < upto)
    taken.push_back(insertionOrder_[insertionNext_++]);
  while (deletionNext_ < deletionOrder_.size() && Key(deletions_[deletionOrder_[deletionNext_]]) < upto)
    takenDeletions.push_back(deletionOrder_[deletionNext_++]);
  RadixSort(taken, [](std::size_t i) { return static_cast<uint64>(i); });
  RadixSort(takenDeletions, [](std::size_t i) { return static_cast<uint64>(i); });
  for (const std::size_t i : taken) Give(i);

  insertions.clear();
  for (const std::size_t i : taken) {
    InsertionRunValue r = insertions_[i];
    r.position = static_cast<int32>(r.position - LeftBelow(i));
    insertions.push_back(r);
  }
  // (A run is found by its start: the first run starting at or after p.)
  const auto firstFrom = [&](int64 p) {
    return static_cast<std::size_t>(std::partition_point(insertions_.begin(), insertions_.end(),
                                                         [p](const InsertionRunValue& r) { return r.position < p; }) -
                                    insertions_.begin());
  };
  deletions.clear();
  for (const std::size_t i : takenDeletions) {
    DeletionRunValue d = deletions_[i];
    const std::size_t first = firstFrom(d.position), end = firstFrom(d.End());
    const bool overlapped = first > 0 && left_[first - 1] > 0 && insertions_[first - 1].End() > d.position;
    const int64 below = LeftBelow(first);
    if (overlapped || LeftBelow(end) != below)
      ThrowDeserialisationException("A vector record holds a run inside a deletion run made before it");
    d.position = static_cast<int32>(d.position - below);
    deletions.push_back(d);
  }

  // The values, element by element of the runs given, as the deletions
  // cover them: below the cut (none), from it on (a zero element), none (the
  // record's next value).
  values.SetSizeBytes(0);
  const auto* all = static_cast<const octet*>(values_.Data());
  std::size_t d = 0;
  for (const std::size_t i : taken) {
    const InsertionRunValue& r = insertions_[i];
    int64 p = r.position, next = valueAt_[i];
    // (The runs given are spread over the record: the deletion runs before
    // the next one are passed by a search, not one by one.)
    d = static_cast<std::size_t>(
        std::partition_point(deletions_.begin() + static_cast<std::ptrdiff_t>(d), deletions_.end(),
                             [p](const DeletionRunValue& x) { return x.End() <= p; }) -
        deletions_.begin());
    for (std::size_t k = d; p < r.End();) {
      const bool covered = k < deletions_.size() && deletions_[k].position <= p;
      const int64 end = covered ? std::min(r.End(), deletions_[k].End())
                                : std::min(r.End(), k < deletions_.size() ? int64{deletions_[k].position} : r.End());
      const ssize32 bytes = static_cast<ssize32>((end - p) * size_);
      if (!covered) {
        values.Append(all + next * size_, bytes);
        next += end - p;
      } else if (Key(deletions_[k]) >= upto) {
        std::memset(values.InsertGap(values.SizeBytes(), bytes), 0, static_cast<std::size_t>(bytes));
      }
      p = end;
      if (covered && p >= deletions_[k].End()) ++k;
    }
  }
}

bool MergeRemoteVectorRuns(VectorInsertionsAndDeletions& history, const VectorTime& common, const SiteIdMap& map,
                           InsertionRunList& insertions, DeletionRunList& deletions, int32 nextSeq,
                           RawBuffer& values, RawBuffer& vector, const VectorElementKind& kind,
                           IVectorEditSink* sink) {
  // Checks first: nothing may change when the record cannot be applied.
  CheckMergedPositions(history.insertions, insertions, std::max(history.deletions.End(), deletions.End()));
  CheckValueCount(CountLiveElements(insertions, deletions), values, kind);

  if (history.insertions.Empty() && history.deletions.Empty() && vector.SizeBytes() == 0) {
    // A field that holds nothing yet takes the received history as it
    // stands, and the values, the live elements in order, as its vector:
    // one pass, told as one insertion.
    const int32 seq = std::max(history.insertions.NextSequenceNumber(), nextSeq);
    history.insertions = std::move(insertions);
    history.insertions.SetNextSequenceNumber(seq);
    // (The union with an empty list: the received one, whose touching runs
    // of one stamp are joined as every list keeps them.)
    history.deletions = std::move(deletions);
    deletions.Clear();
    const ssize32 bytes = values.SizeBytes();
    if (bytes > 0) {
      std::memcpy(vector.InsertGap(0, bytes), values.Data(), static_cast<std::size_t>(bytes));
      values.SetSizeBytes(0);
      if (sink) sink->OnVectorInsert(0, static_cast<int32>(bytes / kind.size));
    }
    return true;
  }
  InsertionRunList concurrent;
  TransformConcurrentRuns(history.insertions, common, map, insertions, concurrent);
  history.deletions.ApplyInsertions(insertions);
  deletions.ApplyInsertions(concurrent);
  const bool matched = ApplyMergedRuns(insertions, deletions, history.deletions, values, vector, kind, sink);
  values.SetSizeBytes(0);  // consumed; the buffer stays for the next record
  history.deletions.MergeWith(deletions);
  deletions.Clear();
  FoldTransformedRuns(history.insertions, insertions, concurrent, nextSeq);
  return matched;
}

}  // namespace orvo
