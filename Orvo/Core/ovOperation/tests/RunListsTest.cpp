#include <gtest/gtest.h>

#include <array>
#include <random>

#include "ovOperation/SiteIdMap.h"
#include "ovOperation/VectorRuns.h"
#include "ovUtils/Exceptions.h"
#include "ArchiveBytes.h"

namespace orvo {
namespace {

using IRuns = std::vector<InsertionRunValue>;
using DRuns = std::vector<DeletionRunValue>;

InsertionRunList IList(const IRuns& runs, int32 next = 0) {
  InsertionRunList l;
  l.Assign(runs);
  l.SetNextSequenceNumber(next);
  return l;
}

DeletionRunList DList(const DRuns& runs) {
  DeletionRunList l;
  l.Assign(runs);
  return l;
}

TEST(InsertionRuns, InsertTable) {
  const RunStamp A{1, 0}, B{2, 0};
  struct Case {
    const char* what;
    IRuns before;
    RunStamp stamp;
    int32 position, count;
    IRuns after;
  } cases[] = {
      {"into an empty list", {}, A, 0, 3, {{1, 0, 0, 3, 0}}},
      {"past the end leaves a gap", {{1, 0, 0, 2, 0}}, B, 5, 1, {{1, 0, 0, 2, 0}, {2, 0, 5, 1, 1}}},
      {"at the end, same stamp", {{1, 0, 0, 3, 0}}, A, 3, 2, {{1, 0, 0, 5, 0}}},
      {"at the end, other stamp", {{1, 0, 0, 3, 0}}, B, 3, 2, {{1, 0, 0, 3, 0}, {2, 0, 3, 2, 1}}},
      {"inside another stamp splits",
       {{1, 0, 0, 4, 0}, {1, 1, 4, 1, 1}},
       B, 1, 2,
       {{1, 0, 0, 1, 0}, {2, 0, 1, 2, 2}, {1, 0, 3, 3, 0}, {1, 1, 6, 1, 1}}},
      {"at the start of another stamp", {{1, 0, 2, 3, 0}}, B, 2, 1, {{2, 0, 2, 1, 1}, {1, 0, 3, 3, 0}}},
      {"before a run", {{1, 0, 4, 3, 0}}, B, 1, 1, {{2, 0, 1, 1, 1}, {1, 0, 5, 3, 0}}},
      {"inside a run of the same stamp grows it", {{1, 0, 0, 4, 0}, {2, 0, 4, 1, 1}}, A, 2, 3,
       {{1, 0, 0, 7, 0}, {2, 0, 7, 1, 1}}},
      {"at an end where the next run has the stamp", {{2, 0, 0, 2, 1}, {1, 0, 2, 2, 0}}, A, 2, 1,
       {{2, 0, 0, 2, 1}, {1, 0, 2, 3, 0}}},
      {"at an end before a touching run of the stamp", {{1, 0, 0, 2, 0}, {2, 0, 2, 2, 1}}, B, 2, 1,
       {{1, 0, 0, 2, 0}, {2, 0, 2, 3, 1}}},
  };
  for (const Case& c : cases) {
    InsertionRunList l = IList(c.before, static_cast<int32>(c.before.size()));
    l.Insert(c.stamp, c.position, c.count);
    EXPECT_EQ(l.Values(), c.after) << c.what;
  }
  InsertionRunList l;
  l.Insert(A, 0, 1);
  EXPECT_EQ(l.NextSequenceNumber(), 1);
}

TEST(DeletionRuns, RecordAndExtendedPositionTable) {
  const RunStamp S{3, 7};
  struct Case {
    const char* what;
    DRuns before;
    int32 p, n;
    DRuns after;
  } cases[] = {
      {"into nothing", {}, 2, 3, {{3, 7, 2, 3}}},
      {"after every run", {{1, 0, 1, 2}}, 3, 1, {{1, 0, 1, 2}, {3, 7, 5, 1}}},
      {"before a run, not touching", {{1, 0, 5, 2}}, 1, 2, {{3, 7, 1, 2}, {1, 0, 5, 2}}},
      {"touching a run's left side", {{1, 0, 5, 2}}, 3, 2, {{3, 7, 3, 2}, {1, 0, 5, 2}}},
      {"touching a run's right side", {{1, 0, 5, 2}}, 5, 1, {{1, 0, 5, 2}, {3, 7, 7, 1}}},
      {"bridging two runs", {{1, 0, 2, 1}, {1, 1, 5, 2}}, 2, 2, {{1, 0, 2, 1}, {3, 7, 3, 2}, {1, 1, 5, 2}}},
      {"before and after a run in one", {{1, 0, 4, 2}}, 3, 2, {{3, 7, 3, 1}, {1, 0, 4, 2}, {3, 7, 6, 1}}},
      {"touching runs of its own stamp", {{3, 7, 1, 1}, {3, 7, 4, 1}}, 1, 2, {{3, 7, 1, 4}}},
  };
  for (const Case& c : cases) {
    DeletionRunList l = DList(c.before);
    l.Record(S, c.p, c.n);
    EXPECT_EQ(l.Values(), c.after) << c.what;
  }

  // One before and one after an existing run, in two operations: each
  // tombstone keeps the stamp of the erasure that made it (one stamped by a
  // later erasure would lie beyond every cut of the history between them).
  DeletionRunList l = DList({{1, 0, 4, 2}});
  l.Record({2, 1}, 3, 1);
  l.Record({2, 2}, 3, 1);
  EXPECT_EQ(l.Values(), (DRuns{{2, 1, 3, 1}, {1, 0, 4, 2}, {2, 2, 6, 1}}));

  // New elements go after the tombstones at their place; later runs shift.
  DeletionRunList t = DList({{1, 0, 2, 2}, {1, 1, 6, 1}});
  EXPECT_EQ(t.ToExtendedPosition(2, 3), 4);
  EXPECT_EQ(t.Values(), (DRuns{{1, 0, 2, 2}, {1, 1, 9, 1}}));
  EXPECT_EQ(t.ToExtendedPosition(1, 1), 1);
  EXPECT_EQ(t.Values(), (DRuns{{1, 0, 3, 2}, {1, 1, 10, 1}}));
  EXPECT_EQ(t.ToExtendedPosition(9, 1), 12);
  EXPECT_EQ(t.CoveredBelow(4), 1);
  EXPECT_EQ(t.CoveredBelow(100), 3);
}

TEST(RunAlgebraTest, SplitByVectorTime) {
  // A time covering every run moves nothing.
  InsertionRunList l = IList({{4, 2, 10, 5, 7}}, 8);
  VectorTime all;
  all.Set(4, 3);
  InsertionRunList out = IList({{1, 1, 0, 1, 0}});
  l.SplitByVectorTime(all, out);
  EXPECT_TRUE(out.Empty());
  EXPECT_EQ(out.NextSequenceNumber(), 8);
  EXPECT_EQ(l.Values(), (IRuns{{4, 2, 10, 5, 7}}));

  // An empty time moves every run (a GSN is never below 0).
  InsertionRunList s = IList({{1, 0, 0, 2, 0}, {2, 5, 2, 3, 1}, {1, 1, 9, 1, 2}}, 3);
  s.SplitByVectorTime(VectorTime(), out);
  EXPECT_TRUE(s.Empty());
  EXPECT_EQ(out.Values(), (IRuns{{1, 0, 0, 2, 0}, {2, 5, 2, 3, 1}, {1, 1, 9, 1, 2}}));

  // Partly covered: the kept runs are re-based as if the others never were.
  InsertionRunList p = IList({{1, 0, 0, 2, 0}, {2, 0, 2, 3, 1}, {1, 1, 5, 1, 2}, {2, 1, 8, 2, 3}}, 4);
  VectorTime v;
  v.Set(1, 2);  // site 1 covered, site 2 not
  p.SplitByVectorTime(v, out);
  EXPECT_EQ(p.Values(), (IRuns{{1, 0, 0, 2, 0}, {1, 1, 2, 1, 2}}));
  EXPECT_EQ(out.Values(), (IRuns{{2, 0, 2, 3, 1}, {2, 1, 8, 2, 3}}));
  EXPECT_EQ(p.MaxGsn(2), -1);
  EXPECT_EQ(out.MaxGsn(2), 1);
}

TEST(RunAlgebraTest, TiesPutTheSmallerSiteIdFirst) {
  SiteIdMap map;
  SiteId small{}, big{};
  reinterpret_cast<octet*>(&small)[7] = 1;
  reinterpret_cast<octet*>(&big)[7] = 2;
  const int32 S = map.GetSiteNumber(big) == 1 ? map.GetSiteNumber(small) : 0;  // big is 1, small 2
  const int32 Bg = 1;
  ASSERT_EQ(S, 2);
  {
    InsertionRunList a = IList({{Bg, 0, 3, 2, 0}});
    InsertionRunList b = IList({{S, 0, 3, 4, 0}});
    TransformConcurrentInsertions(a, map, b);
    EXPECT_EQ(a.Values(), (IRuns{{Bg, 0, 7, 2, 0}}));
    EXPECT_EQ(b.Values(), (IRuns{{S, 0, 3, 4, 0}}));
  }
  {
    InsertionRunList a = IList({{S, 0, 3, 2, 0}});
    InsertionRunList b = IList({{Bg, 0, 3, 4, 0}, {Bg, 1, 9, 1, 1}});
    TransformConcurrentInsertions(a, map, b);
    EXPECT_EQ(a.Values(), (IRuns{{S, 0, 3, 2, 0}}));
    EXPECT_EQ(b.Values(), (IRuns{{Bg, 0, 5, 4, 0}, {Bg, 1, 11, 1, 1}}));
  }
  {  // equal keys: the second list's runs first
    InsertionRunList a = IList({{S, 0, 0, 1, 4}});
    InsertionRunList b = IList({{S, 1, 0, 2, 4}});
    TransformConcurrentInsertions(a, map, b);
    EXPECT_EQ(a.Values(), (IRuns{{S, 0, 2, 1, 4}}));
    EXPECT_EQ(b.Values(), (IRuns{{S, 1, 0, 2, 4}}));
  }
  {  // different places: no tie, each counts the other's earlier elements
    InsertionRunList a = IList({{S, 0, 1, 1, 0}, {S, 0, 6, 2, 1}});
    InsertionRunList b = IList({{Bg, 0, 4, 3, 0}});
    TransformConcurrentInsertions(a, map, b);
    EXPECT_EQ(a.Values(), (IRuns{{S, 0, 1, 1, 0}, {S, 0, 9, 2, 1}}));
    EXPECT_EQ(b.Values(), (IRuns{{Bg, 0, 5, 3, 0}}));
  }
  InsertionRunList unknown = IList({{7, 0, 0, 1, 0}});
  InsertionRunList other = IList({{S, 0, 0, 1, 0}});
  EXPECT_THROW(TransformConcurrentInsertions(unknown, map, other), ProgrammingErrorException);
}

TEST(RunAlgebraTest, PushTieKeyFolds) {
  auto key = [](octet b, int32 seq) {
    TieKey k;
    reinterpret_cast<octet*>(&k.site)[7] = b;
    k.seq = seq;
    k.runs = 1;
    return k;
  };
  TieKeyList keys;
  PushTieKey(keys, key(5, 1));
  PushTieKey(keys, key(7, 2));
  ASSERT_EQ(keys.size(), 2u);
  PushTieKey(keys, key(6, 3));  // 7's key has seq 2 < 3: it absorbs the new key
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[1].runs, 2);
  PushTieKey(keys, key(1, 0));  // absorbs both, being older
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].runs, 4);
  EXPECT_EQ(keys[0].seq, 0);
}

TEST(RunAlgebraTest, UnionInterleaveAndMerge) {
  // Overlaps carry the second list's stamp; neighbouring pieces of one stamp join.
  DeletionRunList a = DList({{1, 0, 0, 4}, {1, 0, 8, 2}});
  DeletionRunList b = DList({{2, 0, 2, 4}, {1, 0, 10, 1}});
  DeletionRunList u;
  {
    DeletionRunBuilder builder(u);
    UniteDeletionRuns(builder, a, b);
  }
  EXPECT_EQ(u.Values(), (DRuns{{1, 0, 0, 2}, {2, 0, 2, 4}, {1, 0, 8, 3}}));
  DeletionRunList m = b;
  m.MergeWith(a);
  EXPECT_EQ(m, u);

  // Deletions shift and split for insertions in final positions.
  DeletionRunList d = DList({{1, 0, 2, 4}, {1, 1, 8, 1}});
  d.ApplyInsertions(IList({{2, 0, 0, 1, 0}, {2, 1, 4, 2, 1}}));
  EXPECT_EQ(d.Values(), (DRuns{{1, 0, 3, 1}, {1, 0, 6, 3}, {1, 1, 11, 1}}));

  // Interleave: both final; merge: the destination does not count them yet.
  InsertionRunList dst = IList({{1, 0, 0, 3, 0}, {1, 1, 5, 2, 1}});
  InsertionRunList src = IList({{2, 0, 3, 1, 0}, {2, 1, 8, 1, 1}});
  InterleaveRuns(dst, src);
  EXPECT_TRUE(src.Empty());
  EXPECT_EQ(dst.Values(), (IRuns{{1, 0, 0, 3, 0}, {2, 0, 3, 1, 0}, {1, 1, 5, 2, 1}, {2, 1, 8, 1, 1}}));
  InsertionRunList base = IList({{1, 0, 0, 4, 0}, {1, 1, 6, 2, 1}});
  InsertionRunList incoming = IList({{2, 0, 2, 1, 0}, {2, 1, 8, 2, 1}});
  MergeInsertRuns(base, incoming);
  EXPECT_EQ(base.Values(),
            (IRuns{{1, 0, 0, 2, 0}, {2, 0, 2, 1, 0}, {1, 0, 3, 2, 0}, {1, 1, 7, 1, 1}, {2, 1, 8, 2, 1}, {1, 1, 10, 1, 1}}));
}

TEST(RunListForms, RoundTripsAndChecks) {
  VectorInsertionsAndDeletions h;
  h.insertions = IList({{1, -1, 0, 2, 0}, {300, 5, 2, 1, 1}}, 2);
  h.deletions = DList({{1, 2, 0, 1}});
  const Bytes bytes = WriteToBytes([&](Archive& ar) { h.Serialise(ar); });
  // A negative GSN is the five-byte compact of its 32-bit pattern.
  const Bytes expected{0x02, 0x02, 0x01, 0xF0, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x02, 0x00, 0x81, 0x2C, 0x05,
                       0x02, 0x01, 0x01, 0x01, 0x01, 0x02, 0x00, 0x01};
  EXPECT_EQ(bytes, expected);
  VectorInsertionsAndDeletions back;
  EXPECT_TRUE(back.Deserialise(ArchiveOf(bytes)).AtEnd());
  EXPECT_EQ(back, h);

  // Touching deletion runs of one stamp read as one.
  DeletionRunList joined;
  joined.Deserialise(ArchiveOf(Bytes{0x02, 0x01, 0x01, 0x00, 0x02, 0x01, 0x01, 0x02, 0x01}));
  EXPECT_EQ(joined.Values(), (DRuns{{1, 1, 0, 3}}));

  const Bytes bad[] = {
      {0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00},                          // count 0
      {0x00, 0x02, 0x01, 0x00, 0x04, 0x02, 0x00, 0x01, 0x00, 0x05, 0x01, 0x01},  // overlapping
      {0x00, 0x01, 0x01, 0x00, 0xF0, 0x7F, 0xFF, 0xFF, 0xFF, 0x01, 0x00},  // past int32
      {0x00, 0x01, 0x01, 0x00, 0xF0, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x00},  // negative position
  };
  for (const Bytes& b : bad) {
    InsertionRunList l = h.insertions;
    EXPECT_THROW(l.Deserialise(ArchiveOf(b)), DeserialisationException);
    EXPECT_EQ(l, h.insertions);
  }
  InsertionRunList l;
  EXPECT_THROW(l.Deserialise(ArchiveOf(Bytes{0x00, 0x02, 0x01, 0x00, 0x00, 0x01, 0x00})), EndOfStreamException);
}

TEST(RunListForms, LargeListsFindTheRunsAVectorTimeLacks) {
  // Lists read whole (as from a store or a peer) enter their runs into the
  // site chains in one batch; small and large batches, GSNs of any sign and
  // in any order along the list.
  std::mt19937 rng(7);
  for (const int32 n : {5, 1500, 20000}) {
    IRuns values;
    int32 at = 0;
    for (int32 i = 0; i < n; ++i) {
      const int32 site = std::uniform_int_distribution<int32>(1, 3)(rng);
      const GSN gsn = std::uniform_int_distribution<int32>(-1, 3 * n)(rng);
      at += std::uniform_int_distribution<int32>(0, 1)(rng);
      values.push_back({site, gsn, at, 1, i});
      ++at;
    }
    InsertionRunList list = IList(values);
    for (int32 site = 1; site <= 3; ++site) {
      GSN most = -1;
      for (const InsertionRunValue& v : values)
        if (v.site == site) most = std::max(most, v.gsn);
      EXPECT_EQ(list.MaxGsn(site), most) << n;
    }
    // Times that lack every run, none, a few (found from the site chains)
    // and many (found by a walk over the list).
    const std::vector<std::array<GSN, 3>> times{
        {-1, -1, -1}, {3 * n + 1, 3 * n + 1, 3 * n + 1}, {3 * n - 50, 3 * n + 1, 3 * n - 50}, {n, 2 * n, 0}, {2 * n, 0, 3 * n + 1}};
    for (const std::array<GSN, 3>& known : times) {
      VectorTime v;
      for (int32 site = 1; site <= 3; ++site) v.Set(site, known[static_cast<std::size_t>(site - 1)]);
      IRuns expected;
      for (const InsertionRunValue& r : values)
        if (r.gsn >= v.Get(r.site)) expected.push_back(r);
      IRuns lacking;
      list.RunsNotCoveredBy(v, lacking);
      EXPECT_EQ(lacking, expected) << n << " " << known[0];
      EXPECT_EQ(list.HasRunsNotCoveredBy(v), !expected.empty());
    }
  }
}

// The naive model: every element ever inserted, in order, with its
// insertion stamp and, once erased, its erasure's GSN.
struct ModelElement {
  GSN inserted;
  GSN erased = -1;
};

TEST(RunListsDifferential, LocalEditsMatchTheModel) {
  std::mt19937 rng(25);
  VectorInsertionsAndDeletions h;
  std::vector<ModelElement> model;
  int32 live = 0;
  for (GSN g = 0; g < 10000; ++g) {
    const RunStamp s{1, g};
    const bool insert = live == 0 || std::uniform_int_distribution<int>(0, 9)(rng) < 6;
    if (insert) {
      const int32 p = std::uniform_int_distribution<int32>(0, live)(rng);
      const int32 n = std::uniform_int_distribution<int32>(1, 4)(rng);
      const int32 ext = h.deletions.ToExtendedPosition(p, n);
      h.insertions.Insert(s, ext, n);
      // The model's place: after the p-th live element and the tombstones
      // that follow it.
      std::size_t at = 0;
      for (int32 seen = 0; at < model.size(); ++at) {
        if (model[at].erased >= 0) continue;
        if (seen++ == p) break;
      }
      ASSERT_EQ(static_cast<std::size_t>(ext), at) << g;
      model.insert(model.begin() + static_cast<std::ptrdiff_t>(at), static_cast<std::size_t>(n), ModelElement{g});
      live += n;
    } else {
      const int32 p = std::uniform_int_distribution<int32>(0, live - 1)(rng);
      const int32 n = std::uniform_int_distribution<int32>(1, std::min(3, live - p))(rng);
      h.deletions.Record(s, p, n);
      int32 seen = 0;
      for (ModelElement& e : model) {
        if (e.erased >= 0) continue;
        if (seen >= p && seen < p + n) e.erased = g;
        if (++seen >= p + n) break;
      }
      live -= n;
    }
    if (g % 1000 != 999) continue;
    // Insertion runs tile the history with the stamp of every element.
    int64 at = 0;
    for (const InsertionRunValue& r : h.insertions.Values()) {
      ASSERT_EQ(r.position, at);
      for (int32 k = 0; k < r.count; ++k) ASSERT_EQ(model[static_cast<std::size_t>(at + k)].inserted, r.gsn);
      at += r.count;
    }
    ASSERT_EQ(static_cast<std::size_t>(at), model.size());
    // Deletion runs are the maximal stretches of tombstones of one erasure.
    DRuns expected;
    for (std::size_t i = 0; i < model.size(); ++i) {
      if (model[i].erased < 0) continue;
      if (!expected.empty() && expected.back().End() == static_cast<int64>(i) &&
          expected.back().gsn == model[i].erased) {
        expected.back().count++;
      } else {
        expected.push_back({1, model[i].erased, static_cast<int32>(i), 1});
      }
    }
    ASSERT_EQ(h.deletions.Values(), expected) << g;
    const Bytes bytes = WriteToBytes([&](Archive& ar) { h.Serialise(ar); });
    VectorInsertionsAndDeletions back;
    back.Deserialise(ArchiveOf(bytes));
    ASSERT_EQ(back, h);
  }
}

}  // namespace
}  // namespace orvo
