// Typed runs (one element each, consecutive GSNs, positions and sequence
// numbers) are held as one node when a list is built whole (from a store or
// a peer) or recorded keystroke by keystroke, and as a node per run when
// runs are placed one by one among runs already in final positions
// (InterleaveRuns). Both forms of a list must answer and transform alike:
// here each operation runs on the two forms of the same runs, with the
// edits landing at and inside the typed stretches' boundaries.
#include <gtest/gtest.h>

#include <random>
#include <span>
#include <vector>

#include "ovOperation/SiteIdMap.h"
#include "ovOperation/VectorRuns.h"
#include "ArchiveBytes.h"

namespace orvo {
namespace {

using CoalescedIRuns = std::vector<InsertionRunValue>;

struct TypingRandom {
  std::mt19937 rng;
  GSN next[4] = {0, 0, 0, 0};  // per site 1..3
  explicit TypingRandom(unsigned seed) : rng(seed) {}
  int32 In(int32 lo, int32 hi) { return std::uniform_int_distribution<int32>(lo, hi)(rng); }

  // A burst of typing at one site, one transaction a keystroke; now and
  // then a paste (several elements, one GSN) or a second insertion of the
  // last keystroke's transaction right after it.
  void Type(InsertionRunList& l) {
    const int32 site = In(1, 3);
    int32 at = In(0, static_cast<int32>(l.End()));
    for (int32 k = In(1, 8); k > 0; --k) {
      const RunStamp s{site, next[site]++};
      const int32 n = In(0, 9) == 0 ? In(2, 3) : 1;
      l.Insert(s, at, n);
      at += n;
      if (In(0, 15) == 0) {
        l.Insert(s, at, 1);
        ++at;
      }
    }
  }
  // A stamp for a new edit: a new GSN, or one some run holds (whose
  // insertion next to it grows that run).
  RunStamp Stamp(const CoalescedIRuns& runs) {
    if (runs.empty() || In(0, 2) == 0) {
      const int32 site = In(1, 3);
      return {site, next[site]++};
    }
    return runs[static_cast<std::size_t>(In(0, static_cast<int32>(runs.size()) - 1))].Stamp();
  }
  // A position at a run's boundary, or anywhere.
  int32 Position(const CoalescedIRuns& runs, int64 end) {
    if (runs.empty() || In(0, 3) == 0) return In(0, static_cast<int32>(end));
    const InsertionRunValue& r = runs[static_cast<std::size_t>(In(0, static_cast<int32>(runs.size()) - 1))];
    return In(0, 1) == 0 ? r.position : static_cast<int32>(r.End());
  }
  // Any time, or one that lacks a site's last few runs only (whose runs a
  // list finds from its site chains rather than by a walk).
  VectorTime Time() {
    VectorTime v;
    const bool recent = In(0, 1) == 0;
    for (int32 site = 1; site <= 3; ++site) v.Set(site, recent ? next[site] - In(0, 3) : In(0, next[site]));
    return v;
  }
};

// The list built whole from the runs of l: typed runs as unit nodes.
InsertionRunList Whole(const InsertionRunList& l) {
  InsertionRunList w;
  w.Assign(l.Values());
  w.SetNextSequenceNumber(l.NextSequenceNumber());
  return w;
}

// The list of l's runs with a node for each.
InsertionRunList PerRun(const InsertionRunList& l) {
  InsertionRunList p;
  for (const InsertionRunValue& v : l.Values()) {
    InsertionRunList one;
    one.Assign(std::span(&v, 1));
    InterleaveRuns(p, one);
  }
  p.SetNextSequenceNumber(l.NextSequenceNumber());
  return p;
}

void ExpectSameAnswers(InsertionRunList& a, InsertionRunList& b, TypingRandom& random, const char* what) {
  ASSERT_EQ(a.Values(), b.Values()) << what;
  EXPECT_EQ(a.RunCount(), b.RunCount()) << what;
  EXPECT_EQ(a.ElementCount(), b.ElementCount()) << what;
  for (int32 site = 1; site <= 3; ++site) EXPECT_EQ(a.MaxGsn(site), b.MaxGsn(site)) << what;
  for (int k = 0; k < 4; ++k) {
    const VectorTime v = random.Time();
    CoalescedIRuns fa, fb;
    a.RunsNotCoveredBy(v, fa);
    b.RunsNotCoveredBy(v, fb);
    EXPECT_EQ(fa, fb) << what;
    EXPECT_EQ(a.HasRunsNotCoveredBy(v), b.HasRunsNotCoveredBy(v)) << what;
  }
  const Bytes ba = WriteToBytes([&](Archive& ar) { a.Serialise(ar); });
  const Bytes bb = WriteToBytes([&](Archive& ar) { b.Serialise(ar); });
  EXPECT_EQ(ba, bb) << what;
}

TEST(CoalescedRuns, TypedStretchesActAsTheirRunsUnderEveryOperation) {
  SiteIdMap map;
  for (octet b : {9, 4, 6}) {  // site numbers 1..3 with SiteIds out of order
    SiteId id{};
    reinterpret_cast<octet*>(&id)[7] = b;
    map.GetSiteNumber(id);
  }
  int64 recordedNodes = 0, wholeNodes = 0, perRunNodes = 0;
  for (unsigned seed = 0; seed < 300; ++seed) {
    SCOPED_TRACE(seed);
    TypingRandom random(seed);
    InsertionRunList recorded;
    for (int k = random.In(2, 12); k > 0; --k) random.Type(recorded);
    InsertionRunList built = Whole(recorded);
    InsertionRunList perRun = PerRun(recorded);
    recordedNodes += recorded.NodeCount();
    wholeNodes += built.NodeCount();
    perRunNodes += perRun.NodeCount();
    // (Counted without making them, as a merge into an empty field decides
    // whether to take a record whole.)
    EXPECT_EQ(InsertionRunList::NodesToAssign(recorded.Values()), built.NodeCount());
    ExpectSameAnswers(recorded, built, random, "built whole");
    ExpectSameAnswers(recorded, perRun, random, "placed run by run");
    for (int step = 0; step < 12; ++step) {
      const CoalescedIRuns runs = recorded.Values();
      switch (random.In(0, 5)) {
        case 0: {  // a local insertion
          const RunStamp s = random.Stamp(runs);
          const int32 p = random.Position(runs, recorded.End());
          const int32 n = random.In(1, 3);
          recorded.Insert(s, p, n);
          perRun.Insert(s, p, n);
          ExpectSameAnswers(recorded, perRun, random, "Insert");
          break;
        }
        case 1: {  // the runs a time covers stay, the others move
          const VectorTime v = random.Time();
          InsertionRunList ra, pa;
          recorded.SplitByVectorTime(v, ra);
          perRun.SplitByVectorTime(v, pa);
          ExpectSameAnswers(recorded, perRun, random, "SplitByVectorTime, kept");
          ExpectSameAnswers(ra, pa, random, "SplitByVectorTime, moved");
          break;
        }
        case 2: {  // concurrent runs of another replica, ties included
          InsertionRunList other;
          for (int k = random.In(1, 3); k > 0; --k) random.Type(other);
          InsertionRunList otherWhole = Whole(other);
          TransformConcurrentInsertions(recorded, map, other);
          TransformConcurrentInsertions(perRun, map, otherWhole);
          ExpectSameAnswers(recorded, perRun, random, "TransformConcurrentInsertions");
          ExpectSameAnswers(other, otherWhole, random, "TransformConcurrentInsertions, other");
          // Both in final positions now: interleaved.
          InterleaveRuns(recorded, other);
          InterleaveRuns(perRun, otherWhole);
          ExpectSameAnswers(recorded, perRun, random, "InterleaveRuns");
          break;
        }
        case 3: {  // received runs placed into the history
          InsertionRunList src;
          for (int k = random.In(1, 2); k > 0; --k) random.Type(src);
          InsertionRunList srcWhole = Whole(src);
          MergeInsertRuns(recorded, src);
          MergeInsertRuns(perRun, srcWhole);
          ExpectSameAnswers(recorded, perRun, random, "MergeInsertRuns");
          break;
        }
        case 4: {  // deletions shifted for the runs, as in final positions
          DeletionRunList da, db;
          std::vector<DeletionRunValue> d;
          for (int32 at = random.In(0, 3); at < recorded.End(); at += random.In(2, 9))
            d.push_back({random.In(1, 3), random.In(0, 9), at, 1});
          da.Assign(d);
          db.Assign(d);
          da.ApplyInsertions(recorded);
          db.ApplyInsertions(perRun);
          EXPECT_EQ(da.Values(), db.Values()) << "ApplyInsertions";
          break;
        }
        default: {  // read back from the stored form, and copied
          const Bytes bytes = WriteToBytes([&](Archive& ar) { perRun.Serialise(ar); });
          InsertionRunList back;
          back.Deserialise(ArchiveOf(bytes));
          ExpectSameAnswers(recorded, back, random, "read back");
          InsertionRunList copy = perRun;
          ExpectSameAnswers(recorded, copy, random, "copied");
          perRun = std::move(back);
          break;
        }
      }
      if (::testing::Test::HasFatalFailure()) return;
      EXPECT_EQ(InsertionRunList::NodesToAssign(recorded.Values()), Whole(recorded).NodeCount());
    }
  }
  // The typing made stretches that the recorded and the whole lists hold as
  // single nodes (about half as many nodes as runs).
  EXPECT_LT(wholeNodes * 3, perRunNodes * 2);
  EXPECT_LT(recordedNodes * 3, perRunNodes * 2);
}

// Recording joins a keystroke to the node whose runs it continues (the
// site's newest node, whose end it is typed at, with the next GSN and
// sequence number) and nothing else.
TEST(CoalescedRuns, RecordedKeystrokesJoinTheNodeTheyContinue) {
  struct Edit {
    RunStamp stamp;
    int32 position, count;
  };
  const struct Case {
    const char* what;
    std::vector<Edit> edits;
    int32 nodes;
    CoalescedIRuns runs;
  } cases[] = {
      {"typing", {{{1, 10}, 0, 1}, {{1, 11}, 1, 1}, {{1, 12}, 2, 1}}, 1,
       {{1, 10, 0, 1, 0}, {1, 11, 1, 1, 1}, {1, 12, 2, 1, 2}}},
      {"a GSN skipped", {{{1, 10}, 0, 1}, {{1, 12}, 1, 1}}, 2, {{1, 10, 0, 1, 0}, {1, 12, 1, 1, 1}}},
      {"another site's keystroke between", {{{1, 10}, 0, 1}, {{2, 0}, 1, 1}, {{1, 11}, 2, 1}}, 3,
       {{1, 10, 0, 1, 0}, {2, 0, 1, 1, 1}, {1, 11, 2, 1, 2}}},
      {"typed before the node", {{{1, 10}, 0, 1}, {{1, 11}, 0, 1}}, 2, {{1, 11, 0, 1, 1}, {1, 10, 1, 1, 0}}},
      {"a paste after it", {{{1, 10}, 0, 1}, {{1, 11}, 1, 2}}, 2, {{1, 10, 0, 1, 0}, {1, 11, 1, 2, 1}}},
      {"typed after a paste", {{{1, 10}, 0, 2}, {{1, 11}, 2, 1}}, 2, {{1, 10, 0, 2, 0}, {1, 11, 2, 1, 1}}},
      {"a keystroke's transaction inserting twice", {{{1, 10}, 0, 1}, {{1, 11}, 1, 1}, {{1, 11}, 2, 1}}, 2,
       {{1, 10, 0, 1, 0}, {1, 11, 1, 2, 1}}},
  };
  for (const Case& c : cases) {
    InsertionRunList l;
    for (const Edit& e : c.edits) l.Insert(e.stamp, e.position, e.count);
    EXPECT_EQ(l.NodeCount(), c.nodes) << c.what;
    EXPECT_EQ(l.Values(), c.runs) << c.what;
    EXPECT_EQ(l.NextSequenceNumber(), static_cast<int32>(c.runs.size())) << c.what;
  }
}

// A received keystroke's run, merged on its own, joins the node it
// continues under the same conditions; the runs are those of placing it.
TEST(CoalescedRuns, AReceivedKeystrokeJoinsTheNodeItContinues) {
  // "abcd" typed at site 1, GSNs 10..13, sequence numbers 0..3.
  const CoalescedIRuns typed{{1, 10, 0, 1, 0}, {1, 11, 1, 1, 1}, {1, 12, 2, 1, 2}, {1, 13, 3, 1, 3}};
  const auto with = [&](std::initializer_list<InsertionRunValue> more) {
    CoalescedIRuns runs = typed;
    runs.insert(runs.end(), more);
    return runs;
  };
  const struct Case {
    const char* what;
    CoalescedIRuns before;
    InsertionRunValue received;
    CoalescedIRuns after;
    int32 nodes;
  } cases[] = {
      {"the next keystroke", typed, {1, 14, 4, 1, 4}, with({{1, 14, 4, 1, 4}}), 1},
      {"a sequence number skipped", typed, {1, 14, 4, 1, 5}, with({{1, 14, 4, 1, 5}}), 2},
      {"another site's", typed, {2, 0, 4, 1, 4}, with({{2, 0, 4, 1, 4}}), 2},
      {"inside the stretch", typed, {1, 14, 3, 1, 4},
       {{1, 10, 0, 1, 0}, {1, 11, 1, 1, 1}, {1, 12, 2, 1, 2}, {1, 14, 3, 1, 4}, {1, 13, 4, 1, 3}}, 3},
      {"before a run at the same position", with({{2, 0, 4, 1, 9}}), {1, 14, 4, 1, 4},
       with({{1, 14, 4, 1, 4}, {2, 0, 5, 1, 9}}), 2},
      {"after a node that is not its site's newest", with({{1, 20, 6, 1, 7}}), {1, 14, 4, 1, 4},
       with({{1, 14, 4, 1, 4}, {1, 20, 7, 1, 7}}), 3},
  };
  for (const Case& c : cases) {
    InsertionRunList l;
    l.Assign(c.before);
    InsertionRunList one;
    one.Assign(std::span(&c.received, 1));
    MergeInsertRuns(l, one);
    EXPECT_EQ(l.Values(), c.after) << c.what;
    EXPECT_EQ(l.NodeCount(), c.nodes) << c.what;
    EXPECT_TRUE(one.Empty()) << c.what;
  }
}

TEST(CoalescedRuns, ATypedStretchSplitsAtItsRunsWhereOtherEditsLand) {
  // "abcd" typed at site 1, GSNs 10..13, sequence numbers 0..3: one node.
  const CoalescedIRuns typed{{1, 10, 0, 1, 0}, {1, 11, 1, 1, 1}, {1, 12, 2, 1, 2}, {1, 13, 3, 1, 3}};
  struct Case {
    const char* what;
    RunStamp stamp;
    int32 position, count;
    CoalescedIRuns after;
  } cases[] = {
      {"another stamp inside", {2, 0}, 2, 1,
       {{1, 10, 0, 1, 0}, {1, 11, 1, 1, 1}, {2, 0, 2, 1, 4}, {1, 12, 3, 1, 2}, {1, 13, 4, 1, 3}}},
      {"another stamp at the start", {2, 0}, 0, 2,
       {{2, 0, 0, 2, 4}, {1, 10, 2, 1, 0}, {1, 11, 3, 1, 1}, {1, 12, 4, 1, 2}, {1, 13, 5, 1, 3}}},
      {"another stamp at the end", {2, 0}, 4, 1,
       {{1, 10, 0, 1, 0}, {1, 11, 1, 1, 1}, {1, 12, 2, 1, 2}, {1, 13, 3, 1, 3}, {2, 0, 4, 1, 4}}},
      {"the last run's stamp at the end grows it", {1, 13}, 4, 2,
       {{1, 10, 0, 1, 0}, {1, 11, 1, 1, 1}, {1, 12, 2, 1, 2}, {1, 13, 3, 3, 3}}},
      {"a middle run's stamp after it grows it", {1, 11}, 2, 1,
       {{1, 10, 0, 1, 0}, {1, 11, 1, 2, 1}, {1, 12, 3, 1, 2}, {1, 13, 4, 1, 3}}},
      {"the first run's stamp before it grows it", {1, 10}, 0, 1,
       {{1, 10, 0, 2, 0}, {1, 11, 2, 1, 1}, {1, 12, 3, 1, 2}, {1, 13, 4, 1, 3}}},
      {"the next keystroke at the end", {1, 14}, 4, 1,
       {{1, 10, 0, 1, 0}, {1, 11, 1, 1, 1}, {1, 12, 2, 1, 2}, {1, 13, 3, 1, 3}, {1, 14, 4, 1, 4}}},
  };
  for (const Case& c : cases) {
    InsertionRunList l;
    l.Assign(typed);
    l.SetNextSequenceNumber(4);
    ASSERT_EQ(l.NodeCount(), 1) << c.what;
    l.Insert(c.stamp, c.position, c.count);
    EXPECT_EQ(l.Values(), c.after) << c.what;
    EXPECT_EQ(l.MaxGsn(1), c.stamp.site == 1 ? std::max<GSN>(13, c.stamp.gsn) : 13) << c.what;
  }

  // A time that covers the first two runs keeps them and moves the rest.
  InsertionRunList l;
  l.Assign(typed);
  VectorTime v;
  v.Set(1, 12);
  InsertionRunList moved;
  l.SplitByVectorTime(v, moved);
  EXPECT_EQ(l.Values(), (CoalescedIRuns{{1, 10, 0, 1, 0}, {1, 11, 1, 1, 1}}));
  EXPECT_EQ(moved.Values(), (CoalescedIRuns{{1, 12, 2, 1, 2}, {1, 13, 3, 1, 3}}));
  EXPECT_EQ(l.MaxGsn(1), 11);
  EXPECT_EQ(moved.MaxGsn(1), 13);
  CoalescedIRuns lacking;
  InsertionRunList whole;
  whole.Assign(typed);
  whole.RunsNotCoveredBy(v, lacking);
  EXPECT_EQ(lacking, (CoalescedIRuns{{1, 12, 2, 1, 2}, {1, 13, 3, 1, 3}}));
  EXPECT_EQ(whole.RunCount(), 4);

  // A long list, whose runs a time lacks are found from the site chains:
  // 40 runs of site 2, the typed stretch, and a run of GSN 12 elsewhere (the
  // transaction that typed "c" also inserted there). Splitting the stretch
  // inside must leave its first part behind that run in site 1's chain.
  CoalescedIRuns longer;
  for (int32 i = 0; i < 40; ++i) longer.push_back({2, i, 2 * i, 2, i});
  for (const InsertionRunValue& r : typed) longer.push_back({1, r.gsn, 80 + r.position, 1, 40 + r.seq});
  longer.push_back({1, 12, 90, 2, 44});
  InsertionRunList big;
  big.Assign(longer);
  big.SetNextSequenceNumber(45);
  big.Insert({3, 0}, 82, 1);  // between the typed runs of GSNs 11 and 12
  VectorTime recent;
  recent.Set(1, 12);
  recent.Set(2, 40);
  recent.Set(3, 1);
  CoalescedIRuns found;
  big.RunsNotCoveredBy(recent, found);
  EXPECT_EQ(found, (CoalescedIRuns{{1, 12, 83, 1, 42}, {1, 13, 84, 1, 43}, {1, 12, 91, 2, 44}}));
  EXPECT_TRUE(big.HasRunsNotCoveredBy(recent));
  recent.Set(1, 14);
  big.RunsNotCoveredBy(recent, found);
  EXPECT_TRUE(found.empty());
  EXPECT_EQ(big.MaxGsn(1), 13);
}

}  // namespace
}  // namespace orvo
