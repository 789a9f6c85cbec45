// The run lists keep their runs in trees and answer in logarithmic time;
// here each tree-based operation of the run algebra is compared with a plain
// walk over a linked list, written step by step from the algorithm it must
// match, on seeded random inputs. Besides the runs, every result is checked
// through the per-site chains (the runs a vector time does not cover).
#include <gtest/gtest.h>

#include <algorithm>
#include <list>
#include <random>

#include "ovOperation/VectorMerge.h"
#include "ovOperation/VectorRuns.h"
#include "ArchiveBytes.h"

namespace orvo {
namespace {

using IRuns = std::vector<InsertionRunValue>;
using DRuns = std::vector<DeletionRunValue>;
using IModel = std::list<InsertionRunValue>;
using DModel = std::list<DeletionRunValue>;

int32 I32(int64 v) { return static_cast<int32>(v); }

// ---- the list walks

// Splits the run at it at 0 < k < count: it keeps k elements, a run with
// its stamp (and sequence number) and the rest follows it.
template <class L>
void SplitAt(L& list, typename L::iterator it, int64 k) {
  auto tail = *it;
  tail.position = I32(it->position + k);
  tail.count = I32(it->count - k);
  it->count = I32(k);
  list.insert(std::next(it), tail);
}

// Deletion runs shifted and split for insertions given in final positions.
DRuns WalkApplyInsertions(const DRuns& deletions, const IRuns& insertions) {
  DModel d(deletions.begin(), deletions.end());
  auto dr = d.begin();
  auto ir = insertions.begin();
  int64 total = 0;
  while (dr != d.end() && ir != insertions.end()) {
    const int64 k = ir->position - total - dr->position;
    if (k > 0) {  // the insertion lies after the deletion run's start
      if (k < dr->count) SplitAt(d, dr, k);
      dr->position = I32(dr->position + total);
      ++dr;
    } else {  // at or before its start
      total += ir->count;
      ++ir;
    }
  }
  for (; dr != d.end(); ++dr) dr->position = I32(dr->position + total);
  return {d.begin(), d.end()};
}

// Appends pieces in ascending order, extending the last run when it has the
// piece's stamp and ends where the piece begins.
struct WalkBuilder {
  DRuns runs;
  void Append(const DeletionRunValue& source, int64 begin, int64 end) {
    ASSERT_LT(begin, end);
    if (!runs.empty() && runs.back().Stamp() == source.Stamp() && runs.back().End() == begin) {
      runs.back().count = I32(end - runs.back().position);
    } else {
      runs.push_back({source.site, source.gsn, I32(begin), I32(end - begin)});
    }
  }
};

// The union of a and b in position order: a run wholly before the other
// list's current run whole with its own stamp; where two runs overlap, the
// part before the overlap with the stamp of its run, the overlap with b's
// stamp, the parts of a longer run between the other list's runs with its
// own; what is left of one list when the other is used up, whole.
DRuns WalkUnite(const DRuns& a, const DRuns& b) {
  WalkBuilder out;
  std::size_t ia = 0, ib = 0;
  int64 aStart = a.empty() ? 0 : a[0].position;  // the start of what is left of a's current run
  int64 bStart = b.empty() ? 0 : b[0].position;
  auto nextA = [&] {
    if (++ia < a.size()) aStart = a[ia].position;
  };
  auto nextB = [&] {
    if (++ib < b.size()) bStart = b[ib].position;
  };
  while (ia < a.size() && ib < b.size()) {
    const DeletionRunValue &ra = a[ia], &rb = b[ib];
    if (ra.End() <= bStart) {
      out.Append(ra, aStart, ra.End());
      nextA();
    } else if (rb.End() <= aStart) {
      out.Append(rb, bStart, rb.End());
      nextB();
    } else if (aStart < bStart) {  // a's part before the overlap
      out.Append(ra, aStart, bStart);
      aStart = bStart;
    } else if (bStart < aStart) {
      out.Append(rb, bStart, aStart);
      bStart = aStart;
    } else {  // the overlap
      const int64 end = std::min(ra.End(), rb.End());
      out.Append(rb, bStart, end);
      aStart = bStart = end;
      if (ra.End() == end) nextA();
      if (rb.End() == end) nextB();
    }
  }
  for (; ia < a.size(); nextA()) out.Append(a[ia], aStart, a[ia].End());
  for (; ib < b.size(); nextB()) out.Append(b[ib], bStart, b[ib].End());
  return out.runs;
}

// The list merged with other: the union of other and the list, the list's
// stamps holding where both cover a position.
DRuns WalkMergeWith(const DRuns& list, const DRuns& other) { return WalkUnite(other, list); }

// Keeps the runs v covers, moving down by the elements moved before them;
// the others go to out unchanged.
void WalkSplitByVectorTime(const IRuns& runs, const VectorTime& v, IRuns& kept, IRuns& out) {
  kept.clear();
  out.clear();
  int64 moved = 0;
  for (InsertionRunValue r : runs) {
    if (r.gsn < v.Get(r.site)) {
      r.position = I32(r.position - moved);
      kept.push_back(r);
    } else {
      out.push_back(r);
      moved += r.count;
    }
  }
}

// d and s both in final positions.
IRuns WalkInterleave(const IRuns& dst, const IRuns& src) {
  if (dst.empty()) return src;
  IModel d(dst.begin(), dst.end());
  auto dr = d.begin();
  std::size_t is = 0;
  while (is < src.size() && dr != d.end()) {
    const InsertionRunValue& s = src[is];
    if (s.position <= dr->position) {
      d.insert(dr, s);
      ++is;
    } else if (s.position - dr->position < dr->count) {
      SplitAt(d, dr, s.position - dr->position);
      ++dr;
    } else {
      ++dr;
    }
  }
  for (; is < src.size(); ++is) d.push_back(src[is]);
  return {d.begin(), d.end()};
}

// s in final positions, d's positions not counting them.
IRuns WalkMergeInsertRuns(const IRuns& dst, const IRuns& src) {
  if (dst.empty()) return src;
  IModel d(dst.begin(), dst.end());
  auto dr = d.begin();
  std::size_t is = 0;
  int64 total = 0;
  while (is < src.size() && dr != d.end()) {
    const InsertionRunValue& s = src[is];
    if (s.position - total <= dr->position) {
      d.insert(dr, s);
      total += s.count;
      ++is;
    } else {
      const int64 k = s.position - total - dr->position;
      if (k > 0 && k < dr->count) SplitAt(d, dr, k);
      dr->position = I32(dr->position + total);
      ++dr;
    }
  }
  for (; dr != d.end(); ++dr) dr->position = I32(dr->position + total);
  for (; is < src.size(); ++is) d.push_back(src[is]);
  return {d.begin(), d.end()};
}

// ---- random inputs

struct RunRandom {
  std::mt19937 rng;
  explicit RunRandom(unsigned seed) : rng(seed) {}
  int32 In(int32 lo, int32 hi) { return std::uniform_int_distribution<int32>(lo, hi)(rng); }
  bool OneIn(int32 n) { return In(1, n) == 1; }

  // Few sites and GSNs, so that runs of one stamp meet often.
  RunStamp Stamp(int32 gsns = 4) { return {In(1, 3), In(0, gsns - 1)}; }

  // Ascending, disjoint runs from from on; gaps may be 0.
  DRuns Deletions(int32 runs, int32 from, int32 maxGap, int32 maxCount, int32 gsns = 4) {
    DRuns out;
    int32 at = from + In(0, maxGap);
    for (int32 i = 0; i < runs; ++i) {
      const RunStamp s = Stamp(gsns);
      const int32 n = In(1, maxCount);
      out.push_back({s.site, s.gsn, at, n});
      at += n + In(0, maxGap);
    }
    return out;
  }
  IRuns Insertions(int32 runs, int32 maxGap, int32 maxCount) {
    IRuns out;
    int32 at = In(0, maxGap);
    for (int32 i = 0; i < runs; ++i) {
      const RunStamp s = Stamp();
      const int32 n = In(1, maxCount);
      out.push_back({s.site, s.gsn, at, n, In(0, 9)});
      at += n + In(0, maxGap);
    }
    return out;
  }
  VectorTime Time() {
    VectorTime v;
    for (int32 site = 1; site <= 3; ++site) v.Set(site, In(0, 5));
    return v;
  }
};

DeletionRunList MakeList(const DRuns& runs) {
  DeletionRunList l;
  l.Assign(runs);
  return l;
}

InsertionRunList MakeList(const IRuns& runs, int32 next = 0) {
  InsertionRunList l;
  l.Assign(runs);
  l.SetNextSequenceNumber(next);
  return l;
}

template <class Value>
std::vector<Value> NotCovered(const std::vector<Value>& runs, const VectorTime& v) {
  std::vector<Value> out;
  for (const Value& r : runs)
    if (r.gsn >= v.Get(r.site)) out.push_back(r);
  return out;
}

// The site chains agree with the runs.
template <class List>
void ExpectChainsMatch(List& list, RunRandom& random, const char* what) {
  const auto runs = list.Values();
  for (int k = 0; k < 2; ++k) {
    const VectorTime v = random.Time();
    std::remove_const_t<decltype(runs)> found;
    list.RunsNotCoveredBy(v, found);
    EXPECT_EQ(found, NotCovered(runs, v)) << what;
    EXPECT_EQ(list.HasRunsNotCoveredBy(v), !found.empty()) << what;
  }
}

TEST(RunAlgebraDifferential, DeletionListsMatchTheListWalks) {
  for (unsigned seed = 0; seed < 100; ++seed) {
    SCOPED_TRACE(seed);
    RunRandom random(seed);
    DeletionRunList list = MakeList(random.Deletions(random.In(0, 12), 0, 3, 5));
    DRuns model = list.Values();
    DeletionRunList other;  // takes one list after another, as a reader's does
    for (int step = 0; step < 40 && list.End() < 2000; ++step) {
      const int32 span = I32(list.End()) + 4;
      switch (random.In(0, 3)) {
        case 0: {  // insertions in final positions
          const IRuns ins = random.Insertions(random.In(0, 6), span / 4, 4);
          list.ApplyInsertions(MakeList(ins));
          model = WalkApplyInsertions(model, ins);
          break;
        }
        case 1: {  // another list, anywhere
          other.Assign(random.Deletions(random.In(0, 8), 0, span / 6, 6));
          const DRuns otherRuns = other.Values();
          ExpectChainsMatch(other, random, "a list assigned again");
          DeletionRunList united;
          {
            DeletionRunBuilder builder(united);
            UniteDeletionRuns(builder, other, list);
          }
          list.MergeWith(other);
          model = WalkMergeWith(model, otherRuns);
          EXPECT_EQ(other.Values(), otherRuns);
          EXPECT_EQ(united.Values(), model) << "UniteDeletionRuns";
          ExpectChainsMatch(united, random, "UniteDeletionRuns");
          break;
        }
        default: {  // one long run over many runs of the list, as a burst of
                    // erasures re-sent with each keystroke is; new stamps
                    // leave a piece per merge
          const int32 from = random.In(0, span);
          const DRuns runs{{random.In(1, 3), random.In(0, 40), from, random.In(1, 30)}};
          other.Assign(runs);
          list.MergeWith(other);
          model = WalkMergeWith(model, runs);
          break;
        }
      }
      ASSERT_EQ(list.Values(), model) << "step " << step;
      ExpectChainsMatch(list, random, "deletions");
    }
    // A list merged with itself and with an empty list stays as it is.
    list.MergeWith(list);
    list.MergeWith(DeletionRunList());
    EXPECT_EQ(list.Values(), model);
  }
}

// A long history's deletion runs come in position order with their GSNs in
// any order (erasures at random places); merged in one pass, whose new runs
// enter the site chains in one batch, the list ends as merging them one at a
// time leaves it (each new run linked into its chain on its own), and its
// chains still find every run a vector time does not cover, also when only
// a few are left (found from the chains' ends, not by a walk).
TEST(RunAlgebraDifferential, DeletionRunsOutOfGsnOrderMergedInOnePassEndAsMergedOneByOne) {
  constexpr int32 kGsns = 1000;
  for (unsigned seed = 0; seed < 30; ++seed) {
    SCOPED_TRACE(seed);
    RunRandom random(seed);
    const DeletionRunList local = MakeList(random.Deletions(random.In(0, 200), 0, 6, 4, kGsns));
    const DRuns received = random.Deletions(random.In(1, 400), 0, 5, 5, kGsns);
    const DeletionRunList other = MakeList(received);
    DeletionRunList whole = local, oneByOne = local;
    whole.MergeWith(other);
    for (const DeletionRunValue& run : other.Values()) oneByOne.MergeWith(MakeList(DRuns{run}));
    const DRuns model = WalkMergeWith(local.Values(), other.Values());
    ASSERT_EQ(whole.Values(), oneByOne.Values());
    ASSERT_EQ(whole.Values(), model);
    for (int k = 0; k < 6; ++k) {
      VectorTime v;
      for (int32 site = 1; site <= 3; ++site) v.Set(site, k < 3 ? random.In(kGsns - 8, kGsns) : random.In(0, kGsns));
      DRuns found;
      whole.RunsNotCoveredBy(v, found);
      EXPECT_EQ(found, NotCovered(model, v)) << "time " << k;
    }
  }
}

TEST(RunAlgebraDifferential, InsertionListsMatchTheListWalks) {
  for (unsigned seed = 0; seed < 400; ++seed) {
    SCOPED_TRACE(seed);
    RunRandom random(seed);
    {
      const IRuns runs = random.Insertions(random.In(0, 12), 2, 4);
      InsertionRunList list = MakeList(runs, 12);
      InsertionRunList out = MakeList(random.Insertions(2, 1, 2));
      const VectorTime v = random.Time();
      list.SplitByVectorTime(v, out);
      IRuns kept, moved;
      WalkSplitByVectorTime(runs, v, kept, moved);
      EXPECT_EQ(list.Values(), kept) << "SplitByVectorTime";
      EXPECT_EQ(out.Values(), moved) << "SplitByVectorTime";
      EXPECT_EQ(out.NextSequenceNumber(), 12);
      ExpectChainsMatch(list, random, "SplitByVectorTime, kept");
      ExpectChainsMatch(out, random, "SplitByVectorTime, moved");
    }
    {
      // Both in final positions: the runs of one tiling, dealt to two lists.
      IRuns d, s;
      for (const InsertionRunValue& r : random.Insertions(random.In(0, 14), 2, 4))
        (random.OneIn(2) ? d : s).push_back(r);
      InsertionRunList dst = MakeList(d), src = MakeList(s);
      InterleaveRuns(dst, src);
      EXPECT_TRUE(src.Empty());
      EXPECT_EQ(dst.Values(), WalkInterleave(d, s)) << "InterleaveRuns";
      ExpectChainsMatch(dst, random, "InterleaveRuns");
    }
    {
      // The destination does not count the source's runs: any two lists.
      const IRuns d = random.Insertions(random.In(0, 10), 2, 5);
      const IRuns s = random.Insertions(random.In(0, 8), 4, 3);
      InsertionRunList dst = MakeList(d), src = MakeList(s);
      MergeInsertRuns(dst, src);
      EXPECT_TRUE(src.Empty());
      EXPECT_EQ(dst.Values(), WalkMergeInsertRuns(d, s)) << "MergeInsertRuns";
      ExpectChainsMatch(dst, random, "MergeInsertRuns");
      for (int32 site = 1; site <= 3; ++site) {
        GSN max = -1;
        for (const InsertionRunValue& r : dst.Values())
          if (r.site == site) max = std::max(max, r.gsn);
        EXPECT_EQ(dst.MaxGsn(site), max);
      }
    }
  }
}

// The live ranges a writer sends: per insertion run, each stretch that no
// deletion covers, at its live index, found element by element.
std::vector<LiveRange> WalkLiveRanges(const DRuns& deletions, const IRuns& insertions) {
  const auto covered = [&](int64 p) {
    return std::any_of(deletions.begin(), deletions.end(), [p](const DeletionRunValue& d) {
      return d.position <= p && p < d.End();
    });
  };
  const auto coveredBelow = [&](int64 p) {
    int64 n = 0;
    for (const DeletionRunValue& d : deletions) n += std::clamp<int64>(p - d.position, 0, d.count);
    return n;
  };
  std::vector<LiveRange> out;
  for (const InsertionRunValue& r : insertions) {
    for (int64 p = r.position; p < r.End();) {
      if (covered(p)) {
        ++p;
        continue;
      }
      const int64 start = p;
      while (p < r.End() && !covered(p)) ++p;
      out.push_back({I32(start - coveredBelow(start)), I32(p - start)});
    }
  }
  return out;
}

TEST(RunAlgebraDifferential, LiveRangesMatchTheElementWalk) {
  for (unsigned seed = 0; seed < 300; ++seed) {
    SCOPED_TRACE(seed);
    RunRandom random(seed);
    // Runs of both kinds side by side, touching, inside one another and
    // beyond the other list's end; in half the seeds a keystroke's few runs
    // against many deletion runs (each run finds its deletions by descent).
    const bool few = seed % 2 == 1;
    const DRuns d = random.Deletions(few ? random.In(40, 80) : random.In(0, 12), random.In(0, 6), 4, 6);
    const IRuns ins = few ? random.Insertions(random.In(1, 2), 60, 12) : random.Insertions(random.In(0, 14), 3, 5);
    DeletionRunList deletions = MakeList(d);
    std::vector<LiveRange> ranges{{7, 7}};  // replaced
    const int64 total = LiveRangesOf(deletions, ins, ranges);
    const std::vector<LiveRange> expected = WalkLiveRanges(deletions.Values(), ins);
    EXPECT_EQ(ranges, expected);
    int64 sum = 0;
    for (const LiveRange& r : expected) sum += r.count;
    EXPECT_EQ(total, sum);
  }
}

// ---- copies taken a few nodes at a time while the lists change

// The live elements of a history: those no deletion run covers.
int32 LiveCount(VectorInsertionsAndDeletions& h) {
  return I32(std::max<int64>(0, h.insertions.ElementCount() - h.deletions.CoveredBelow(h.deletions.End())));
}

// A keystroke typed or erased at a drawn live position, as a text records it.
void Keystroke(VectorInsertionsAndDeletions& h, RunRandom& random) {
  const int32 site = random.In(1, 3);
  const GSN gsn = std::max(h.insertions.MaxGsn(site), GSN{10}) + 1;
  const int32 cursor = random.In(0, LiveCount(h));
  if (random.OneIn(4) && cursor > 0) {
    h.deletions.Record({site, gsn}, cursor - 1, 1);
    return;
  }
  h.insertions.Insert({site, gsn}, h.deletions.ToExtendedPosition(cursor, 1), 1);
}

// One edit of each kind a history takes, drawn.
void Edit(VectorInsertionsAndDeletions& h, RunRandom& random) {
  switch (random.In(0, 8)) {
    case 0:
    case 1:
      Keystroke(h, random);
      break;
    case 2:
      h.deletions.Record(random.Stamp(), random.In(0, 40), random.In(1, 5));
      break;
    case 3: {
      InsertionRunList received = MakeList(random.Insertions(random.In(1, 6), 4, 3));
      MergeInsertRuns(h.insertions, received);
      break;
    }
    case 4: {
      InsertionRunList concurrent;
      h.insertions.SplitByVectorTime(random.Time(), concurrent);
      break;
    }
    case 5:
      h.deletions.MergeWith(MakeList(random.Deletions(random.In(1, 5), 0, 6, 3)));
      break;
    case 6:
      h.deletions.ApplyInsertions(MakeList(random.Insertions(random.In(1, 4), 6, 2)));
      break;
    case 7:
      h.insertions.SetNextSequenceNumber(h.insertions.NextSequenceNumber() + 1);
      break;
    case 8:  // now and then replaced whole
      if (!random.OneIn(4)) return Keystroke(h, random);
      if (random.OneIn(2)) {
        h.insertions = MakeList(random.Insertions(random.In(0, 30), 3, 4), 40);
      } else {
        h.deletions.Assign(random.Deletions(random.In(0, 20), 0, 5, 3));
      }
      break;
  }
}

Bytes StoredBytes(const VectorInsertionsAndDeletions& h) {
  return WriteToBytes([&](Archive& ar) { h.Serialise(ar); });
}

Bytes CopyBytes(const VectorInsertionsAndDeletions::Copy& c) {
  return WriteToBytes([&](Archive& ar) { c.Serialise(ar); });
}

// A history of up to 60 insertion runs and 40 deletion runs, drawn.
VectorInsertionsAndDeletions SmallHistory(RunRandom& random) {
  VectorInsertionsAndDeletions h;
  h.insertions = MakeList(random.Insertions(random.In(0, 60), 3, 4), 10);
  h.deletions = MakeList(random.Deletions(random.In(0, 40), 0, 5, 3));
  return h;
}

// A history of 3,000 insertion runs and 1,000 deletion runs, drawn.
VectorInsertionsAndDeletions LongHistory(RunRandom& random) {
  VectorInsertionsAndDeletions h;
  h.insertions = MakeList(random.Insertions(3000, 2, 3), 10);
  h.deletions = MakeList(random.Deletions(1000, 0, 8, 2));
  return h;
}

// A history's copy, taken a few nodes at a time with edits of every kind
// between the steps (and after the last), then refreshed, writes what the
// history's Serialise writes then.
TEST(RunAlgebraDifferential, CopiesTakenWhileTheListsChangeWriteThemAsTheyAreWhenRefreshed) {
  for (unsigned seed = 0; seed < 300; ++seed) {
    SCOPED_TRACE(seed);
    RunRandom random(seed);
    VectorInsertionsAndDeletions h = SmallHistory(random);
    VectorInsertionsAndDeletions::Copy copy = h.BeginStoredCopy();
    const int64 slice = random.In(1, 8);
    bool complete = false;
    for (int32 steps = random.In(1, 40); steps > 0 || !complete; --steps) {
      int64 budget = slice;
      complete = copy.CopySome(h, budget);
      if (random.OneIn(3) || steps < -200) continue;
      for (int32 n = random.In(1, 3); n > 0; --n) Edit(h, random);
    }
    for (int32 n = random.In(0, 2); n > 0; --n) Edit(h, random);
    ASSERT_TRUE(copy.Watches(h));
    copy.Refresh(h);
    EXPECT_EQ(CopyBytes(copy), StoredBytes(h));
    EXPECT_FALSE(copy.Watches(h)) << "the watch ends with the refresh";
    Edit(h, random);
    Edit(h, random);  // no longer followed
  }
}

// A long list that takes a keystroke between every two slices of its copy:
// the refresh copies again only the nodes the keystrokes changed.
TEST(RunAlgebraDifferential, ARefreshCopiesOnlyWhatChangedSinceItWasCopied) {
  RunRandom random(3);
  VectorInsertionsAndDeletions h = LongHistory(random);
  VectorInsertionsAndDeletions::Copy copy = h.BeginStoredCopy();
  int32 keystrokes = 0;
  for (;;) {
    int64 budget = 50;
    if (copy.CopySome(h, budget)) break;
    Keystroke(h, random);
    ++keystrokes;
  }
  EXPECT_GT(keystrokes, 60);
  copy.Refresh(h);
  EXPECT_EQ(CopyBytes(copy), StoredBytes(h));
  const std::size_t again = copy.insertions.RefreshedNodes() + copy.deletions.RefreshedNodes();
  EXPECT_LE(again, static_cast<std::size_t>(4 * keystrokes));
  EXPECT_GT(again, 0u);
}

// A complete copy caught up a few nodes at a time (each catch-up copying
// at most its budget), with edits of every kind between the catch-ups, then
// refreshed, writes what the history's Serialise writes then. With edits
// after the last catch-up too; or without: then the catch-ups end with
// nothing stale, and the refresh copies nothing again.
TEST(RunAlgebraDifferential, CatchUpsBetweenEditsCopyAtMostTheirBudgetAndTheRefreshWritesTheListsAsTheyAre) {
  for (unsigned seed = 0; seed < 600; ++seed) {
    SCOPED_TRACE(seed);
    RunRandom random(seed);
    VectorInsertionsAndDeletions h = SmallHistory(random);
    VectorInsertionsAndDeletions::Copy copy = h.BeginStoredCopy();
    const int64 slice = random.In(1, 8);
    for (int64 budget = slice; !copy.CopySome(h, budget); budget = slice) Edit(h, random);
    const bool settle = !random.OneIn(5);  // else the next CatchUp settles what the last one copied
    for (int32 round = random.In(0, 30); round > 0; --round) {
      for (int32 n = random.In(0, 3); n > 0; --n) Edit(h, random);
      const int64 before = copy.CopiedNodes();
      int64 budget = slice;
      copy.CatchUp(h, budget);
      ASSERT_LE(copy.CopiedNodes() - before, slice);
      ASSERT_GE(budget, 0);
      if (settle) copy.Settle();
    }
    const bool editsLast = seed % 2 == 0;
    if (editsLast) {
      for (int32 n = random.In(1, 3); n > 0; --n) Edit(h, random);
    } else {
      for (int32 round = 0; copy.StaleNodes(h) > 0; ++round) {
        ASSERT_LT(round, 1000);
        int64 budget = slice;
        copy.CatchUp(h, budget);
        copy.Settle();
      }
    }
    ASSERT_TRUE(copy.Watches(h));
    const int64 before = copy.CopiedNodes();
    copy.Refresh(h);
    if (!editsLast) {
      EXPECT_EQ(copy.CopiedNodes(), before) << "nothing left to copy again";
    }
    EXPECT_EQ(CopyBytes(copy), StoredBytes(h));
  }
}

// A long list into which many nodes are typed between every two catch-ups
// (more than a catch-up's budget) and then a keystroke: the catch-ups come
// down to the keystrokes' changes, and the refresh copies only those.
TEST(RunAlgebraDifferential, CatchUpsTakeALongListsChangesASliceAtATime) {
  RunRandom random(4);
  VectorInsertionsAndDeletions h = LongHistory(random);
  VectorInsertionsAndDeletions::Copy copy = h.BeginStoredCopy();
  for (int64 budget = 200; !copy.CopySome(h, budget); budget = 200) Keystroke(h, random);
  for (int32 k = 0; k < 300; ++k) Keystroke(h, random);
  EXPECT_GT(copy.StaleNodes(h), 200) << "more changed than a slice";
  int32 rounds = 0;
  for (; copy.StaleNodes(h) > 200; ++rounds) {
    ASSERT_LT(rounds, 20);
    const int64 before = copy.CopiedNodes();
    int64 budget = 200;
    copy.CatchUp(h, budget);
    EXPECT_LE(copy.CopiedNodes() - before, 200);
    copy.Settle();
    Keystroke(h, random);
  }
  EXPECT_GT(rounds, 1);
  const int64 before = copy.CopiedNodes();
  copy.Refresh(h);
  EXPECT_LE(copy.CopiedNodes() - before, 200);
  EXPECT_EQ(CopyBytes(copy), StoredBytes(h));
}

// A long list typed into faster than its copy is taken (more nodes between
// two slices than a slice copies), as a merge grows a history while the
// store's writer copies it: when the copy makes room for the next slice
// between the holds (Settle with the slice), no slice moves the nodes
// copied before it; without (no room asked for), some slice finds the room
// full and moves them all. Either way the refresh writes the lists as
// they are.
TEST(RunAlgebraDifferential, ACopyOfAGrowingListMakesRoomForItsNextSliceBetweenItsHolds) {
  constexpr int64 kSlice = 200;
  for (const int64 room : {kSlice, int64{0}}) {
    SCOPED_TRACE(room);
    RunRandom random(5);
    VectorInsertionsAndDeletions h = LongHistory(random);
    VectorInsertionsAndDeletions::Copy copy = h.BeginStoredCopy();
    int32 holds = 0;
    for (int64 budget = kSlice; !copy.CopySome(h, budget); budget = kSlice) {
      ASSERT_LT(++holds, 1000);
      copy.Settle(room);
      if (holds <= 20)
        for (int32 k = 0; k < 3 * kSlice; ++k) Keystroke(h, random);
    }
    EXPECT_GT(holds, 20);
    if (room > 0) {
      EXPECT_EQ(copy.MovedNodes(), 0) << "no slice moved what was copied before it";
    } else {
      EXPECT_GT(copy.MovedNodes(), kSlice) << "a slice found the room full";
    }
    copy.Refresh(h);
    EXPECT_EQ(CopyBytes(copy), StoredBytes(h));
  }
}

}  // namespace
}  // namespace orvo
