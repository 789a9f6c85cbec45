/*
 * Drives simulated sites through local edits, queued writes and deliveries, then compares the
 * vectors, histories and vector times they end with. The random tests draw their choices from one
 * generator per seed, so a failing seed can be run again by itself. Network holds the sites and
 * their directed links; an edit reaches another site only through a Write on a link followed by a
 * Deliver on the same link. Two functions here, TailMovingApplyPass and TailMovingMerge, serve as
 * the yardstick for the library's merge, which must give the same vectors, histories and told
 * edits. The last test merges one record in pieces with CutRecords and expects the state that
 * merging it whole gives.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <limits>
#include <cstring>
#include <map>
#include <random>
#include <string>

#include "KernelSim.h"
#include "ovUtils/Exceptions.h"

namespace orvo {
namespace {

using sim::Link;
using sim::Message;
using sim::Site;

// Takes the low eight bits of one draw for each of the 16 octets. The calls advance the caller's
// generator, so adding or moving one changes every later choice of that seed.
SiteId SiteIdFrom(std::mt19937& rng) {
  SiteId id;
  for (int i = 0; i < 16; ++i) reinterpret_cast<octet*>(&id)[i] = static_cast<octet>(rng());
  return id;
}

// Owns the sites and keeps raw pointers to them and to their links in edges. Both stay valid as
// more are added, because sites and links are each held by unique_ptr and the vectors move only
// the pointers.
struct Network {
  std::vector<std::unique_ptr<Site>> sites;
  struct Edge {
    Site* from;
    Link* link;
  };
  std::vector<Edge> edges;

  // Adds two edges, a to b and then b to a, so networks connected in the same order have matching
  // edge indices. Both sites must already be in sites.
  void Connect(int a, int b) {
    edges.push_back({sites[a].get(), &sites[a]->ConnectTo(*sites[b])});
    edges.push_back({sites[b].get(), &sites[b]->ConnectTo(*sites[a])});
  }
  // Lets the edge's writer write once (queued).
  bool Write(const Edge& e) {
    // A fresh message for each write, since the queue takes its buffers over by the move.
    Message m;
    if (!e.from->Write(*e.link, m)) return false;
    e.link->queue.push_back(std::move(m));
    return true;
  }
  // Hands the oldest queued message to the link's peer, or returns false on an empty queue. The
  // link goes along because the reader adds up the time deltas per link, which works only if
  // messages are read in the order they were written.
  bool Deliver(const Edge& e, IVectorEditSink* sink = nullptr) {
    if (e.link->queue.empty()) return false;
    Message m = std::move(e.link->queue.front());
    e.link->queue.pop_front();
    e.link->peer->Read(*e.from, *e.link, m, sink);
    return true;
  }
  // Repeats rounds of one write per edge and then all deliveries until a round does neither. News
  // travels one hop a round: on a line of three sites an edit at site 0 reaches site 1 in the
  // first round, and site 2 only in the second, since site 1 had already written when it read the
  // news.
  void Quiesce() {
    for (bool busy = true; busy;) {
      busy = false;
      for (const Edge& e : edges) busy |= Write(e);
      for (const Edge& e : edges)
        while (Deliver(e)) busy = true;
    }
  }
};

// What every inserted element was: the insertion it belongs to, its index
// in it, and whether it was erased somewhere.
struct Insertion {
  SiteId site;
  // The site's time counts its transactions, so after the one with GSN g it stands at g + 1. A
  // time t therefore covers this insertion when t.Get(site) > gsn.
  GSN gsn;
  FullVectorTime knew;  // the inserting site's time, this insertion included
  int32 count;
};

// Each element is a unique int32 id, so the final vector alone tells which insertion every element
// came from, its place there and whether it should still exist.
TEST(KernelSimulator, ConvergesOverSeededInterleavings) {
  for (uint32 seed = 1; seed <= 100; ++seed) {
    std::mt19937 rng(seed);
    Network net;
    // Three to five sites. Nine successive seeds from 3 on pair each size with each topology: seed
    // 7 gives 3 + 1 = 4 sites and 7 / 3 % 3 = 2, a mesh.
    const int n = 3 + static_cast<int>(seed % 3);
    for (int i = 0; i < n; ++i) net.sites.push_back(std::make_unique<Site>(SiteIdFrom(rng), 4));
    const int topology = static_cast<int>(seed / 3 % 3);
    for (int i = 1; i < n; ++i) {
      if (topology == 0) net.Connect(0, i);  // star
      if (topology == 1) net.Connect(i - 1, i);  // line
      if (topology == 2)
        for (int j = 0; j < i; ++j) net.Connect(j, i);  // mesh
    }

    std::vector<Insertion> insertions;
    std::map<int32, std::pair<int32, int32>> element;  // id -> insertion, index
    std::vector<bool> erased;                           // by id
    int32 nextId = 0;
    for (int step = 0; step < 400; ++step) {
      // Of ten equal outcomes four edit, three write and three deliver, so messages pile up and
      // sites often edit without knowing each other's latest changes.
      const int action = std::uniform_int_distribution<int>(0, 9)(rng);
      if (action < 4) {  // a local edit
        Site& s = *net.sites[std::uniform_int_distribution<int>(0, n - 1)(rng)];
        const int32 count = s.ElementCount();
        // An empty vector has nothing to erase, so it gets an insertion; otherwise two edits in
        // three insert, and the text tends to grow.
        if (count == 0 || std::uniform_int_distribution<int>(0, 2)(rng) != 0) {
          const int32 k = std::uniform_int_distribution<int32>(1, 3)(rng);
          std::vector<int32> ids;
          for (int32 j = 0; j < k; ++j) {
            // insertions.size() is the index that the entry pushed after the edit will get, so the
            // ids must be registered before that push.
            element[nextId] = {static_cast<int32>(insertions.size()), j};
            erased.push_back(false);
            ids.push_back(nextId++);
          }
          s.Insert(std::uniform_int_distribution<int32>(0, count)(rng), ids.data(), k);
          // The time is read after Insert and so includes the insertion itself. The GSN is a
          // placeholder until the next line derives it from that time: a site's first transaction
          // leaves its time at 1, which gives GSN 0.
          insertions.push_back({s.Id(), 0, s.FullTime(), k});
          insertions.back().gsn = insertions.back().knew.Get(s.Id()) - 1;
        } else {
          const int32 p = std::uniform_int_distribution<int32>(0, count - 1)(rng);
          const int32 k = std::uniform_int_distribution<int32>(1, std::min(2, count - p))(rng);
          // The ids have to be read before Erase takes them out of the vector. Another site may
          // erase the same id before it hears of this; setting the flag twice does no harm.
          for (int32 j = 0; j < k; ++j) erased[static_cast<const int32*>(s.Vector().Data())[p + j]] = true;
          s.Erase(p, k);
        }
      } else if (action < 7) {
        // Writing with nothing new, or delivering from an empty queue, returns false and simply
        // uses up the step.
        net.Write(net.edges[std::uniform_int_distribution<std::size_t>(0, net.edges.size() - 1)(rng)]);
      } else {
        net.Deliver(net.edges[std::uniform_int_distribution<std::size_t>(0, net.edges.size() - 1)(rng)]);
      }
    }
    // Sites need agree only once every message has been written and read, so nothing is compared
    // before this.
    net.Quiesce();

    SCOPED_TRACE(seed);
    Site& first = *net.sites[0];
    std::vector<int32> result(static_cast<const int32*>(net.sites[0]->Vector().Data()),
                              static_cast<const int32*>(net.sites[0]->Vector().Data()) + first.ElementCount());
    for (auto& s : net.sites) {
      ASSERT_EQ(s->ElementCount(), first.ElementCount());
      ASSERT_EQ(0, std::memcmp(s->Vector().Data(), net.sites[0]->Vector().Data(), static_cast<std::size_t>(s->Vector().SizeBytes())));
      // Times are compared with SiteIds because each site numbers the others in its own map, in
      // the order it met them.
      ASSERT_EQ(s->FullTime(), net.sites[0]->FullTime());
    }
    // Every inserted, never-erased element appears once; erased ones never.
    std::vector<int> seen(erased.size(), 0);
    for (int32 id : result) ++seen[static_cast<std::size_t>(id)];
    for (std::size_t id = 0; id < erased.size(); ++id) ASSERT_EQ(seen[id], erased[id] ? 0 : 1) << id;
    // One insertion's elements stay in order, and only elements inserted by
    // operations that knew it come between them.
    std::map<int32, int32> lastIndex;  // insertion -> index of its last element seen
    std::map<int32, std::size_t> firstPos;
    for (std::size_t i = 0; i < result.size(); ++i) {
      const auto [ins, idx] = element[result[i]];
      auto it = lastIndex.find(ins);
      if (it != lastIndex.end()) {
        // The index must grow but may skip: if the middle one of three elements was erased, 0 is
        // followed by 2.
        ASSERT_LT(it->second, idx);
      }
      lastIndex[ins] = idx;
      // emplace leaves an existing entry alone, so this keeps the position of the insertion's
      // first surviving element.
      firstPos.emplace(ins, i);
    }
    for (std::size_t i = 0; i < result.size(); ++i) {
      const int32 z = element[result[i]].first;
      // Looks for insertions x that have a survivor before position i and another after it, which
      // means that the element at i stands inside x.
      for (const auto& [x, from] : firstPos) {
        if (x == z || from > i) continue;
        // x began before i; if x also continues after i, z must know x.
        bool after = false;
        for (std::size_t k = i + 1; k < result.size() && !after; ++k) after = element[result[k]].first == x;
        if (after) {
          // If x has GSN 4, the site that inserted z must have had a time of at least 5 for x's
          // site. A lower time means that the two were concurrent, and then neither may split the
          // other.
          ASSERT_GT(insertions[z].knew.Get(insertions[x].site), insertions[x].gsn)
              << "insertion " << z << " landed inside concurrent insertion " << x;
        }
      }
    }
  }
}

// The run of the smaller SiteId must come first at both sites, whichever of them made which
// insertion. The ids differ in one octet, and the two rounds swap them between the sites.
TEST(KernelSimulator, ConcurrentInsertsAtOnePlaceOrderBySiteId) {
  SiteId small{}, big{};
  reinterpret_cast<octet*>(&small)[7] = 0x10;
  reinterpret_cast<octet*>(&big)[7] = 0x20;
  for (bool smallFirst : {true, false}) {
    Site a(smallFirst ? small : big, 1), b(smallFirst ? big : small, 1);
    Link& ab = a.ConnectTo(b);
    Link& ba = b.ConnectTo(a);
    a.Insert(0, "xy", 2);
    Message m;
    ASSERT_TRUE(a.Write(ab, m));
    b.Read(a, ab, m);
    a.Insert(1, "AAA", 3);  // both at live position 1
    b.Insert(1, "BB", 2);
    Message ma, mb;
    // Both messages are written before either is read, which keeps the two insertions concurrent.
    ASSERT_TRUE(a.Write(ab, ma));
    ASSERT_TRUE(b.Write(ba, mb));
    b.Read(a, ab, ma);
    a.Read(b, ba, mb);
    const std::string expect = smallFirst ? "xAAABBy" : "xBBAAAy";
    for (Site* s : {&a, &b})
      EXPECT_EQ(std::string(static_cast<const char*>(s->Vector().Data()), 7), expect) << smallFirst;
  }
}

// The erased ranges "bcd" and "cde" share "cd". Each site must take out only what it still holds,
// a the "e" and b the "b", so that both end with "af".
TEST(KernelSimulator, ADeletionMadeAtTwoSitesErasesOnce) {
  SiteId ia{}, ib{};
  reinterpret_cast<octet*>(&ia)[0] = 1;
  reinterpret_cast<octet*>(&ib)[0] = 2;
  Site a(ia, 1), b(ib, 1);
  Link& ab = a.ConnectTo(b);
  Link& ba = b.ConnectTo(a);
  a.Insert(0, "abcdef", 6);
  Message m;
  ASSERT_TRUE(a.Write(ab, m));
  b.Read(a, ab, m);
  a.Erase(1, 3);  // "aef"
  b.Erase(2, 3);  // "abf"
  Message ma, mb;
  ASSERT_TRUE(a.Write(ab, ma));
  ASSERT_TRUE(b.Write(ba, mb));
  b.Read(a, ab, ma);
  a.Read(b, ba, mb);
  for (Site* s : {&a, &b}) {
    ASSERT_EQ(s->ElementCount(), 2);
    EXPECT_EQ(std::string(static_cast<const char*>(s->Vector().Data()), 2), "af");
  }
  // a now holds b's operation, which b need not be sent back: a message of
  // vector time only, then none.
  ASSERT_TRUE(a.Write(ab, ma));
  // Reading b's message marked only links to other peers as pending, so the link back to b carries
  // the time without a record. Write clears the reused message first, so this is not the flag of
  // the earlier one.
  EXPECT_FALSE(ma.hasRecord);
  EXPECT_FALSE(a.Write(ab, ma));
}


// ---- the apply pass against the one it replaced

// The apply pass as it was before it went in one pass: each change moved
// the vector's tail at once and was told at once.
bool TailMovingApplyPass(const InsertionRunList& insertions, const DeletionRunList& deletions,
                         DeletionRunList& local, const RawBuffer& values, RawBuffer& vector,
                         const VectorElementKind& kind, IVectorEditSink* sink) {
  const int32 size = kind.size;
  // Counts the positions passed so far that the received deletions take away and the local
  // deletions do not cover: old elements erased by this pass, and received ones that arrive
  // already deleted.
  int64 E = 0;
  int64 valueOffset = 0;
  bool matched = true;
  // Turns a position that counts deleted elements into an index in the vector as it stands now.
  // Position 10 with 3 locally deleted below it and E = 2 is index 5. An index outside 0..held
  // means that the vector does not fit its history; it is clamped so that the edit stays in
  // bounds, and the pass reports false.
  auto liveIndex = [&](int64 p, int64 covered) {
    const int64 i = p - covered - E, held = vector.SizeBytes() / size;
    if (i < 0 || i > held) matched = false;
    return static_cast<int32>(std::clamp<int64>(i, 0, held));
  };
  // Values hold the live received elements in position order, so a running offset finds the next
  // ones. The vector grows at once, which is why liveIndex needs no count of what was inserted.
  auto insert = [&](int64 s, int64 e) {
    const int32 n = static_cast<int32>(e - s);
    const int32 i = liveIndex(s, local.CoveredBelow(s));
    octet* dst = vector.InsertGap(i * size, n * size);
    std::memcpy(dst, static_cast<const octet*>(values.Data()) + valueOffset, static_cast<std::size_t>(n) * size);
    valueOffset += int64{n} * size;
    if (sink) sink->OnVectorInsert(i, n);
  };
  auto erase = [&](int64 s, int64 e) {
    const int64 coveredBelow = local.CoveredBelow(s);
    // Leaves out positions that local deletions have already emptied. For s = 4 and e = 9 with 6
    // and 7 deleted here, 5 - 2 = 3 elements remain, and they lie side by side in the vector.
    const int64 present = (e - s) - (local.CoveredBelow(e) - coveredBelow);
    if (present <= 0) return;
    const int32 i = liveIndex(s, coveredBelow);
    // A vector shorter than its history says may hold fewer than present elements from i on; only
    // those are erased, and the pass reports the mismatch.
    const int32 n = static_cast<int32>(std::min<int64>(present, vector.SizeBytes() / size - i));
    if (n < present) matched = false;
    if (n > 0) {
      // The elements are destroyed before Erase closes the gap over them.
      kind.Destroy(static_cast<octet*>(vector.Data()) + int64{i} * size, n);
      vector.Erase(i * size, n * size);
      if (sink) sink->OnVectorErase(i, n);
    }
    // Adds present and not n: positions follow the history, even where the vector held fewer
    // elements.
    E += present;
  };
  auto ir = insertions.Stretches();
  auto id = deletions.Walk();
  InsertionRunValue r = ir.Done() ? InsertionRunValue() : *ir;
  DeletionRunValue d = id.Done() ? DeletionRunValue() : *id;
  // Starts below every position, so the first run's own start wins the max below. Later pos lies
  // inside a run that was only partly used, and that run goes on from there.
  int64 pos = std::numeric_limits<int64>::min();
  constexpr int64 kNone = std::numeric_limits<int64>::max();
  while (!ir.Done() || !id.Done()) {
    // A finished list counts as starting at kNone, which lets the other list's runs pass whole.
    // With insertion [2, 6) and deletion [4, 8) the steps are: insert 2..4, skip 4..6, erase 6..8.
    const int64 rs = !ir.Done() ? std::max<int64>(pos, r.position) : kNone;
    const int64 ds = !id.Done() ? std::max<int64>(pos, d.position) : kNone;
    if (rs < ds) {
      pos = std::min(r.End(), ds);
      insert(rs, pos);
    } else if (ds < rs) {
      pos = std::min(d.End(), rs);
      erase(ds, pos);
    } else {
      // Received elements that the sender had already deleted: no values came for them and nothing
      // is told, but their positions still count in E so that later indices come out right.
      pos = std::min(r.End(), d.End());
      E += pos - rs;
    }
    // A run is left only once pos has reached its end, and one step may finish a run of both
    // lists.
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

// MergeRemoteVectorRuns over that pass.
bool TailMovingMerge(VectorInsertionsAndDeletions& history, const VectorTime& common, const SiteIdMap& map,
                     InsertionRunList& insertions, DeletionRunList& deletions, int32 nextSeq, RawBuffer& values,
                     RawBuffer& vector, const VectorElementKind& kind, IVectorEditSink* sink) {
  CheckMergedPositions(history.insertions, insertions, std::max(history.deletions.End(), deletions.End()));
  // Values carry only elements that the record's own deletions leave alive: a run of 5 with 2 of
  // them deleted brings 3. The check stands ahead of the merging steps, so a wrong count raises
  // before the vector is edited.
  if (CountLiveElements(insertions, deletions) * kind.size != values.SizeBytes())
    ThrowDeserialisationException("Vector values do not match the live elements of the runs");
  // With no local runs there is nothing to transform against, so the received runs become the
  // history as they are and the values are copied in one piece.
  if (history.insertions.Empty() && history.deletions.Empty() && vector.SizeBytes() == 0) {
    // Read before the assignment below replaces the list that holds the local number.
    const int32 seq = std::max(history.insertions.NextSequenceNumber(), nextSeq);
    history.insertions = std::move(insertions);
    history.insertions.SetNextSequenceNumber(seq);
    history.deletions.MergeWith(deletions);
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
  // Received and local runs must be brought into one space of positions before the pass can
  // compare them. The received insertions are transformed first, then each side's deletions are
  // moved past the insertions that the other side did not know.
  TransformConcurrentRuns(history.insertions, common, map, insertions, concurrent);
  history.deletions.ApplyInsertions(insertions);
  deletions.ApplyInsertions(concurrent);
  const bool matched = TailMovingApplyPass(insertions, deletions, history.deletions, values, vector, kind, sink);
  values.SetSizeBytes(0);
  // Only after the pass, which needs the local deletions by themselves to tell which of the
  // received ones still have an element to erase.
  history.deletions.MergeWith(deletions);
  deletions.Clear();
  FoldTransformedRuns(history.insertions, insertions, concurrent, nextSeq);
  return matched;
}

// Every change told, in order: {1 insert / 0 erase, index, count}.
struct EditLog final : IVectorEditSink {
  std::vector<std::array<int32, 3>> edits;
  void OnVectorInsert(int32 first, int32 count) override { edits.push_back({1, first, count}); }
  void OnVectorErase(int32 first, int32 count) override { edits.push_back({0, first, count}); }
};

// Copies the buffer into a vector, so that EXPECT_EQ compares length and content and can print
// both.
std::vector<octet> BytesOf(const RawBuffer& b) {
  const auto* p = static_cast<const octet*>(b.Data());
  return {p, p + b.SizeBytes()};
}

TEST(OnePassApply, MergesAsTheTailMovingPassDidOverSeededInterleavings) {
  // Two networks of the same sites live through the same edits, writes and
  // deliveries; one merges with the tail-moving pass. After every delivery
  // their vectors, histories and told changes must agree.
  for (uint32 seed = 1; seed <= 60; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    const int n = 3 + static_cast<int>(seed % 2);
    std::vector<SiteId> ids;
    // Drawn once for both networks: SiteIds decide the order of concurrent insertions, so the
    // twins must share them.
    for (int i = 0; i < n; ++i) ids.push_back(SiteIdFrom(rng));
    Network nets[2];
    for (int k = 0; k < 2; ++k) {
      for (int i = 0; i < n; ++i) {
        nets[k].sites.push_back(std::make_unique<Site>(ids[static_cast<std::size_t>(i)], 4));
        if (k == 1) nets[k].sites.back()->SetMerge(&TailMovingMerge);
      }
      for (int i = 1; i < n; ++i)
        for (int j = 0; j < i; ++j) nets[k].Connect(j, i);
    }
    // Every inserted element gets its own value, so two elements in the wrong order cannot look
    // equal.
    int32 nextValue = 0;
    for (int step = 0; step < 500; ++step) {
      const int action = std::uniform_int_distribution<int>(0, 9)(rng);
      if (action < 5) {
        const int at = std::uniform_int_distribution<int>(0, n - 1)(rng);
        // Sizes are read from the first network only. The second has the same ones, since both get
        // the same edits and an assertion after each delivery ends the test at the first
        // difference.
        const int32 count = nets[0].sites[static_cast<std::size_t>(at)]->ElementCount();
        if (count == 0 || std::uniform_int_distribution<int>(0, 2)(rng) != 0) {
          const int32 p = std::uniform_int_distribution<int32>(0, count)(rng);
          std::vector<int32> v(std::uniform_int_distribution<std::size_t>(1, 6)(rng));
          for (int32& x : v) x = nextValue++;
          for (Network& net : nets) net.sites[static_cast<std::size_t>(at)]->Insert(p, v.data(), static_cast<int32>(v.size()));
        } else {
          const int32 p = std::uniform_int_distribution<int32>(0, count - 1)(rng);
          const int32 k = std::uniform_int_distribution<int32>(1, std::min(5, count - p))(rng);
          for (Network& net : nets) net.sites[static_cast<std::size_t>(at)]->Erase(p, k);
        }
      } else if (action < 7) {
        const std::size_t e = std::uniform_int_distribution<std::size_t>(0, nets[0].edges.size() - 1)(rng);
        for (Network& net : nets) net.Write(net.edges[e]);
      } else {
        const std::size_t e = std::uniform_int_distribution<std::size_t>(0, nets[0].edges.size() - 1)(rng);
        EditLog logs[2];
        // An empty queue leaves both logs empty, and the comparisons then just repeat on unchanged
        // sites.
        for (int k = 0; k < 2; ++k) nets[k].Deliver(nets[k].edges[e], &logs[k]);
        ASSERT_EQ(logs[0].edits, logs[1].edits) << "step " << step;
        Site& a = *nets[0].edges[e].link->peer;
        Site& b = *nets[1].edges[e].link->peer;
        ASSERT_EQ(BytesOf(a.Vector()), BytesOf(b.Vector())) << "step " << step;
        ASSERT_TRUE(a.History() == b.History()) << "step " << step;
      }
    }
  }
}

TEST(OnePassApply, AppliesAsTheTailMovingPassDidToVectorsThatDoNotMatchTheirHistory) {
  // Seeded random passes: received insertions and deletions and local
  // deletions over one space of final positions; the vector holds the old
  // elements the local deletions leave, or a few more or fewer (a value
  // that does not match its history, whose edits are kept within bounds).
  // Elements are destroyed through the kind, which logs them.
  struct DestroyLog {
    std::vector<int32> destroyed;
    // The context arrives as a pointer to const but is the log of the result under test, which is
    // not a const object, so casting const away to append is allowed.
    static void Destroy(void* first, int32 n, const void* context) {
      auto& log = *static_cast<DestroyLog*>(const_cast<void*>(context));
      for (int32 i = 0; i < n; ++i) log.destroyed.push_back(static_cast<const int32*>(first)[i]);
    }
  };
  int mismatched = 0;
  for (uint32 seed = 1; seed <= 400; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    auto chance = [&](int percent) { return std::uniform_int_distribution<int>(0, 99)(rng) < percent; };
    const int32 positions = std::uniform_int_distribution<int32>(0, 60)(rng);
    std::vector<InsertionRunValue> received;
    std::vector<DeletionRunValue> erasedThere, erasedHere;
    std::vector<int32> oldValues, values;
    int32 gsn = 0, seq = 0, next = 1000;
    std::vector<bool> receivedAt(static_cast<std::size_t>(positions)), there(static_cast<std::size_t>(positions));
    // Each position is a received insertion, an old element erased here or an old element still
    // held. Independently of that, the sender may have deleted it, so the lists overlap in every
    // combination.
    for (int32 p = 0; p < positions; ++p) {
      receivedAt[static_cast<std::size_t>(p)] = chance(35);
      there[static_cast<std::size_t>(p)] = chance(30);
      if (receivedAt[static_cast<std::size_t>(p)]) {
        // A run goes on only while positions touch, and even then a new one starts in 30 of 100
        // cases, which yields adjacent runs with different GSNs. The run is pushed with count 0
        // and the next line counts this position.
        if (received.empty() || received.back().End() != p || chance(30))
          received.push_back({1, gsn++, p, 0, seq++});
        ++received.back().count;
        // Elements that the sender deleted bring no value, as in a real record.
        if (!there[static_cast<std::size_t>(p)]) values.push_back(next++);
      } else if (chance(30)) {
        if (erasedHere.empty() || erasedHere.back().End() != p) erasedHere.push_back({2, gsn++, p, 0});
        ++erasedHere.back().count;
      } else {
        oldValues.push_back(next++);
      }
      if (there[static_cast<std::size_t>(p)]) {
        if (erasedThere.empty() || erasedThere.back().End() != p || chance(20)) erasedThere.push_back({1, gsn++, p, 0});
        ++erasedThere.back().count;
      }
    }
    if (chance(30)) {  // the vector does not hold what its history says
      // Elements are dropped or added at the end. Surplus ones are not noticed by the tail-moving
      // pass; missing ones are, once an edit reaches beyond what is left.
      const int32 change = std::uniform_int_distribution<int32>(-3, 3)(rng);
      if (change < 0) oldValues.resize(static_cast<std::size_t>(std::max<int32>(0, static_cast<int32>(oldValues.size()) + change)));
      for (int32 k = 0; k < change; ++k) oldValues.push_back(next++);
    }
    InsertionRunList ins;
    DeletionRunList del;
    ins.Assign(received);
    del.Assign(erasedThere);
    RawBuffer vals;
    vals.Append(values.data(), static_cast<ssize32>(values.size() * sizeof(int32)));
    struct Result {
      RawBuffer vector;
      DeletionRunList local;
      EditLog told;
      DestroyLog destroyed;
      bool matched = true;
    } results[2];
    // Each pass gets its own vector, local deletions and logs. The received runs and values are
    // shared, so the comparison relies on neither pass changing them.
    for (int k = 0; k < 2; ++k) {
      Result& r = results[k];
      r.vector.Append(oldValues.data(), static_cast<ssize32>(oldValues.size() * sizeof(int32)));
      r.local.Assign(erasedHere);
      const VectorElementKind kind{4, &DestroyLog::Destroy, &r.destroyed};
      r.matched = k == 0 ? ApplyMergedRuns(ins, del, r.local, vals, r.vector, kind, &r.told)
                         : TailMovingApplyPass(ins, del, r.local, vals, r.vector, kind, &r.told);
    }
    EXPECT_EQ(results[0].matched, results[1].matched);
    EXPECT_EQ(BytesOf(results[0].vector), BytesOf(results[1].vector));
    EXPECT_EQ(results[0].told.edits, results[1].told.edits);
    EXPECT_EQ(results[0].destroyed.destroyed, results[1].destroyed.destroyed);
    // About 400 * 0.3 * 3/7 = 51 seeds ask for a shorter vector, and only those where an edit
    // passes its end count here.
    mismatched += results[1].matched ? 0 : 1;
  }
  EXPECT_GT(mismatched, 20);  // the inputs reach the vectors that do not match
}

TEST(CutRecords, MergedOneAfterAnotherTheyLeaveTheReceiverAsTheWholeRecord) {
  // A site types and erases at random (erasures that touch join into one
  // run stamped by the last); two twins hold its text from some point on
  // and made edits of their own meanwhile. One twin merges the site's next
  // record whole, the other merges it cut at random cuts, each with the
  // time of its cut: both end alike, and each cut record's values match its
  // runs. Every twentieth history is long: GSNs and records of thousands of
  // runs (the cuts sort them by digits of 11 bits).
  for (uint32 seed = 1; seed <= 120; ++seed) {
    SCOPED_TRACE(seed);
    const bool longer = seed % 20 == 0;
    std::mt19937 rng(seed);
    const SiteId ia = SiteIdFrom(rng), ib = SiteIdFrom(rng);
    // The twins share one SiteId, so concurrent insertions order alike and their histories can be
    // compared directly. The links lead only from a to them, so a does not learn of their edits.
    Site a(ia, 1), whole(ib, 1), cut(ib, 1);
    Link& toWhole = a.ConnectTo(whole);
    Link& toCut = a.ConnectTo(cut);
    const auto edit = [&](Site& s, int n) {
      for (int i = 0; i < n; ++i) {
        const int32 count = s.ElementCount();
        if (count == 0 || std::uniform_int_distribution<int>(0, 3)(rng) != 0) {
          const char c = static_cast<char>('a' + std::uniform_int_distribution<int>(0, 25)(rng));
          const int32 k = std::uniform_int_distribution<int32>(1, 3)(rng);
          const std::string text(static_cast<std::size_t>(k), c);
          s.Insert(std::uniform_int_distribution<int32>(0, count)(rng), text.data(), k);
        } else {
          const int32 p = std::uniform_int_distribution<int32>(0, count - 1)(rng);
          s.Erase(p, std::uniform_int_distribution<int32>(1, std::min(3, count - p))(rng));
        }
      }
    };
    // 2100 transactions take the GSNs past 2047, the largest that fits in one digit of 11 bits.
    edit(a, longer ? 2100 : 20);
    Message m;
    ASSERT_TRUE(a.Write(toWhole, m));
    whole.Read(a, toWhole, m);
    ASSERT_TRUE(a.Write(toCut, m));
    cut.Read(a, toCut, m);
    const uint64 twinSeed = rng();
    for (Site* twin : {&whole, &cut}) {  // the same edits at both
      // edit draws from the shared generator, so it is reseeded for each twin and then put back.
      // Both twins thus make the same edits, and the draws after them do not depend on how many
      // there were.
      std::mt19937 saved = rng;
      rng.seed(static_cast<uint32>(twinSeed));
      edit(*twin, std::uniform_int_distribution<int>(0, 6)(rng));
      rng = saved;
    }
    edit(a, longer ? 4000 : 150);
    ASSERT_TRUE(a.Write(toWhole, m));
    whole.Read(a, toWhole, m);

    // The same record, cut.
    ASSERT_TRUE(a.Write(toCut, m));
    VectorTime received;  // the sender's time: the message brings all of it
    cut.Map().MakeLocalVectorTime(a.FullTime(), received);
    const int32 site = cut.Map().GetSiteNumber(ia);
    // The record covers the GSNs from `from` up to but not including `to`. After 20 and then 150
    // edits these are 20 and 170.
    const GSN from = cut.Time().Get(site), to = received.Get(site);
    std::vector<InsertionRunValue> ins;
    std::vector<DeletionRunValue> del;
    for (const auto& x : m.insertions) ins.push_back({cut.Map().GetSiteNumber(x.site), x.gsn, x.position, x.count, x.seq});
    for (const auto& x : m.deletions) del.push_back({cut.Map().GetSiteNumber(x.site), x.gsn, x.position, x.count});
    RawBuffer values;
    values.Append(m.values.data(), static_cast<ssize32>(m.values.size()));
    // ins and del are moved in here and serve again below as the output of each Next.
    CutRecords cuts(site, from, std::move(ins), std::move(del), values, 1);
    std::vector<GSN> at;
    // Each GSN inside the range is a cut with a chance of one in ten, in rising order. `to` closes
    // the list, so the rest of the record is merged too, and with no cut drawn it goes in whole.
    for (GSN g = from + 1; g < to; ++g)
      if (std::uniform_int_distribution<int>(0, 9)(rng) == 0) at.push_back(g);
    at.push_back(to);
    VectorTime time = received;
    for (const GSN g : at) {
      cuts.Next(g, ins, del, values);
      // The time of a cut at g covers the operations with a GSN below g, as if the sender had
      // written its message at that moment.
      time.Set(site, g);
      InsertionRunList insertions;
      DeletionRunList deletions;
      insertions.Assign(ins);
      deletions.Assign(del);
      // Elements are one byte long here, so the number of live elements is also the number of
      // bytes.
      ASSERT_EQ(CountLiveElements(insertions, deletions), values.SizeBytes()) << "cut at " << g;
      VectorTime common;
      common.Meet(cut.Time(), time);
      const VectorElementKind kind{1};
      // The same steps as in Site::Read: known insertions are dropped against the common time, and
      // the merge runs only if something is left.
      if (DropKnownInsertions(common, insertions, deletions, values, kind))
        MergeRemoteVectorRuns(cut.History(), common, cut.Map(), insertions, deletions, m.nextSeq, values,
                              cut.Vector(), kind, nullptr);
      // Also done when nothing was merged: the next cut's common time must count this one as held.
      cut.TakeTime(time);
    }
    EXPECT_EQ(BytesOf(cut.Vector()), BytesOf(whole.Vector()));
    EXPECT_TRUE(cut.History() == whole.History());
    // Local site numbers can be compared here because both twins entered the same ids in the same
    // order, their own first and then the sender's.
    EXPECT_EQ(cut.Time(), whole.Time());
  }
}

}  // namespace
}  // namespace orvo
