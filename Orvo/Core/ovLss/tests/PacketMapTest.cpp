#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <vector>

#include "LssTestUtil.h"
#include "ovLss/LogRecords.h"
#include "ovLss/PacketMap.h"
#include "ovUtils/TextWriter.h"
#include "ovUtils/TraceLog.h"

namespace orvo {
namespace {

using test::MessageOf;

// Keeps node packets in memory, as the log would, and accounts for
// utilisation and reservations per segment.
class FakeMapStore : public IPacketMapStore {
 public:
  struct Packet {
    Seid seid;
    std::vector<octet> payload;
  };

  int32 LoadNodePacket(SegmentLocation at, Seid seid, int32 level, RpmNodeRecord& out) override {
    ++loads;
    const Packet& p = packets.at(Key(at));
    if (p.seid != seid) throw CorruptLSSException("Seid doesn't match in packet header");
    ReadRpmNodeRecord(p.payload.data(), p.payload.data() + p.payload.size(), level, out);
    return PacketLiveSize(0x60, static_cast<int32>(p.payload.size()));
  }
  void AddUtilisation(int32 segId, int32 delta) override { utilisation[segId] += delta; }
  void ReserveSegment(int32 segId) override { ++reservations[segId]; }
  SegmentLocation AppendNodePacket(Seid seid, const octet* payload, int32 size) override {
    const int32 live = PacketLiveSize(0x60, size);
    if (offset + live > kSegmentSize) {
      ++segId;
      offset = 0;
    }
    SegmentLocation at{segId, offset};
    offset += live;
    packets[Key(at)] = Packet{seid, std::vector<octet>(payload, payload + size)};
    appended.push_back(seid);
    return at;
  }

  int32 TotalUtilisation() const {
    int32 sum = 0;
    for (auto& [seg, u] : utilisation) sum += u;
    return sum;
  }

  static constexpr int32 kSegmentSize = 0x4000;
  std::map<std::pair<int32, int32>, Packet> packets;
  std::map<int32, int32> utilisation;
  std::map<int32, int32> reservations;
  std::vector<Seid> appended;
  int32 loads = 0;
  int32 segId = 1;
  int32 offset = 0;

 private:
  static std::pair<int32, int32> Key(SegmentLocation at) { return {at.segId, at.offset}; }
};

// The seid of the leaf that holds a data seid.
Seid LeafOf(Seid s) { return Seid::FromValue((uint64{0xFF} << 56) | (s.Value() >> 8)); }

class PacketMapTest : public ::testing::Test {
 protected:
  FakeMapStore store;
  RPM7 map{&store};

  // A new map over the same packets, opened from the root record.
  std::unique_ptr<RPM7> Reopen(const RpmNodeRecord& root) {
    auto m = std::make_unique<RPM7>(&store);
    m->LoadRoot(root);
    return m;
  }
};

// --- Allocation ------------------------------------------------------------

TEST_F(PacketMapTest, CountersOfANewMap) {
  EXPECT_EQ(map.AllocateSeidHigh(), 1u);
  EXPECT_EQ(map.AllocateSeidHigh(), 2u);
  EXPECT_EQ(map.AllocateSeid(1), Seid(0, 1));
  EXPECT_EQ(map.AllocateSeid(1), Seid(1, 1));
  EXPECT_EQ(map.GetNextSeidLow(1), 2u);
  EXPECT_EQ(map.GetNextSeidLow(2), 0u);
}

TEST_F(PacketMapTest, ReserveSeidKeepsTheCounterAhead) {
  EXPECT_TRUE(map.ReserveSeid(5, 1));
  EXPECT_EQ(map.AllocateSeid(1), Seid(6, 1));
  EXPECT_FALSE(map.ReserveSeid(3, 1));
  EXPECT_FALSE(map.ReserveSeid(6, 1));
  EXPECT_TRUE(map.ReserveSeid(7, 1));
  // The SeidHigh counter moves past a reserved space.
  EXPECT_TRUE(map.ReserveSeid(0, 40));
  EXPECT_EQ(map.AllocateSeidHigh(), 41u);
}

TEST_F(PacketMapTest, WritingAnExplicitSeidMovesTheCountersPastIt) {
  map.SetLocation(Seid(10, 3), {1, 0});
  EXPECT_EQ(map.AllocateSeidHigh(), 4u);
  EXPECT_EQ(map.GetNextSeidLow(3), 11u);
  map.SetLocation(Seid(4, 3), {1, 64});
  EXPECT_EQ(map.GetNextSeidLow(3), 11u);
  // Overflow seids move their own space's counter but not SeidHigh's.
  map.SetLocation(Seid(2, 0x80000003u), {1, 128});
  EXPECT_EQ(map.GetNextSeidLow(0x80000003u), 3u);
  EXPECT_EQ(map.GetNextSeidHigh(), 5);
}

TEST_F(PacketMapTest, AUsedUpSeidSpaceRaisesAndNeverWraps) {
  const std::string overflow = "Serious error : Seid space overflow";
  EXPECT_TRUE(map.ReserveSeid(0xFFFFFFFDu, 1));
  EXPECT_EQ(map.AllocateSeid(1), Seid(0xFFFFFFFEu, 1));
  // Raising again and again: the counter never comes back to ids in use.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(MessageOf<CorruptLSSException>([&] { map.AllocateSeid(1); }), overflow);
  EXPECT_FALSE(map.ReserveSeid(0xFFFFFFFFu, 1));

  // An element written with the last SeidLow uses its space up too.
  map.SetLocation(Seid(0xFFFFFFFFu, 2), {1, 0});
  EXPECT_EQ(MessageOf<CorruptLSSException>([&] { map.AllocateSeid(2); }), overflow);

  // The SeidHigh counter: 0x7FFFFFFF is the last user space.
  map.SetLocation(Seid(0, 0x7FFFFFFEu), {1, 64});
  EXPECT_EQ(MessageOf<CorruptLSSException>([&] { map.AllocateSeidHigh(); }), overflow);
  EXPECT_EQ(MessageOf<CorruptLSSException>([&] { map.AllocateSeidHigh(); }), overflow);
}

TEST_F(PacketMapTest, CountersSurviveACheckPoint) {
  map.AllocateSeidHigh();
  map.AllocateSeidHigh();
  map.AllocateSeid(2);
  map.ReserveSeid(0xFFFFFFFEu, 5);
  auto m = Reopen(map.WriteDirty());
  EXPECT_EQ(m->AllocateSeidHigh(), 6u);  // the reservation of space 5 moved it
  EXPECT_EQ(m->AllocateSeid(2), Seid(1, 2));
  EXPECT_EQ(MessageOf<CorruptLSSException>([&] { m->AllocateSeid(5); }), "Serious error : Seid space overflow");
}

TEST_F(PacketMapTest, MapNodeSeidsCannotBeAllocated) {
  EXPECT_EQ(MessageOf<ProgrammingErrorException>([&] { map.AllocateSeid(0xFF000000u); }),
            "AllocateSeid() : Bad seid");
  EXPECT_EQ(MessageOf<ProgrammingErrorException>([&] { map.AllocateSeid(0); }), "AllocateSeid() : Bad seid");
}

TEST_F(PacketMapTest, MixingTheTwoAllocatorsOnASpaceIsReported) {
  test::TraceCapture trace;
  uint32 low = 0;
  map.AllocateSeidNear(low, 1);
  map.AllocateSeid(1);
  map.AllocateSeid(2);
  map.AllocateSeidNear(low, 2);
  const std::string text = trace.Text();
  std::size_t reports = 0;
  for (std::size_t at = 0; (at = text.find("AllocateSeid and AllocateSeidNear mixed", at)) != std::string::npos; ++at)
    ++reports;
  EXPECT_EQ(reports, 2u) << text;
}

// --- AllocateSeidNear ----------------------------------------------------

TEST_F(PacketMapTest, NearFillsTheHintsLeafThenMovesToAHintedNewLeaf) {
  uint32 low = 0;
  for (uint32 i = 0; i < 255; ++i) {
    low = 0;
    ASSERT_TRUE(map.AllocateSeidNear(low, 1));
    ASSERT_EQ(low, i);
  }
  low = 7;  // any SeidLow of the leaf
  ASSERT_TRUE(map.AllocateSeidNear(low, 1));
  EXPECT_EQ(low, 255u);

  // The leaf is full: a new leaf next to it, recorded as its hint.
  low = 0;
  ASSERT_TRUE(map.AllocateSeidNear(low, 1));
  EXPECT_EQ(low, 0x100u);
  low = 3;
  ASSERT_TRUE(map.AllocateSeidNear(low, 1));
  EXPECT_EQ(low, 0x101u);  // through the full leaf's hint
}

TEST_F(PacketMapTest, NearSkipsAHintedLeafThatIsBusyWithItsOwnAllocations) {
  struct Case {
    uint32 direct;  // allocations made with a hint inside the hinted leaf
    uint32 viaHint;
    uint32 expected;  // SeidLow of the next allocation through the full leaf
  };
  // The hinted leaf is refused only with more than 76 slots used and an
  // allocation count above 12.
  const Case cases[] = {
      {13, 63, 0x14C},  // 76 used
      {12, 65, 0x14D},  // 77 used, count 12
      {13, 64, 0x200},  // 77 used, count 13: a new leaf
  };
  for (const Case& c : cases) {
    FakeMapStore s;
    RPM7 m(&s);
    for (int i = 0; i < 256; ++i) {
      uint32 low = 0;
      m.AllocateSeidNear(low, 1);
    }
    for (uint32 i = 0; i < c.viaHint; ++i) {
      uint32 low = 0;
      ASSERT_TRUE(m.AllocateSeidNear(low, 1));
      ASSERT_EQ(low, 0x100 + i);
    }
    for (uint32 i = 0; i < c.direct; ++i) {
      uint32 low = 0x100;
      ASSERT_TRUE(m.AllocateSeidNear(low, 1));
      ASSERT_EQ(low, 0x100 + c.viaHint + i);
    }
    uint32 low = 0;
    ASSERT_TRUE(m.AllocateSeidNear(low, 1));
    EXPECT_EQ(low, c.expected) << c.direct << " " << c.viaHint;
  }
}

TEST_F(PacketMapTest, NearMakesLevelOneNodesWhenTheParentIsFull) {
  const uint32 h = 1;
  // Level-1 node (0,0) with 256 leaves, its last leaf full.
  map.SetLocation(Seid(0x0000FFFF, h), {1, 0});
  uint32 low = 0x0000FF00;
  ASSERT_TRUE(map.AllocateSeidNear(low, h));
  EXPECT_EQ(low, 0x00010000u);  // a new level-1 node (0,1) and its first leaf

  // The hinted leaf full, the hinted level-1 node with 127 children: used.
  map.SetLocation(Seid(0x000100FF, h), {1, 64});
  map.SetLocation(Seid(0x00017EFF, h), {1, 128});
  low = 0x0000FF00;
  ASSERT_TRUE(map.AllocateSeidNear(low, h));
  EXPECT_EQ(low, 0x00017F00u);

  // With 128 children it is not: another level-1 node.
  map.SetLocation(Seid(0x00017FFF, h), {1, 192});
  low = 0x0000FF00;
  ASSERT_TRUE(map.AllocateSeidNear(low, h));
  EXPECT_EQ(low, 0x00020000u);
}

TEST_F(PacketMapTest, NearFailsWhenTheSpaceHasNoRoomForANode) {
  map.SetLocation(Seid(0xFFFFFFFFu, 1), {1, 0});
  uint32 low = 0xFFFFFF00u;
  EXPECT_FALSE(map.AllocateSeidNear(low, 1));
}

// --- Locations -------------------------------------------------------------

TEST_F(PacketMapTest, LocateSetAndRemove) {
  const Seid a(0x01020304, 7), b(0x01020305, 7), c(0x10, 0x80000007u);
  map.SetLocation(a, {2, 512});
  map.SetLocation(b, {3, 1024});
  map.SetLocation(c, {3, 2048});
  EXPECT_EQ(map.Locate(a), (SegmentLocation{2, 512}));
  EXPECT_EQ(map.Locate(b), (SegmentLocation{3, 1024}));
  EXPECT_EQ(map.Locate(c), (SegmentLocation{3, 2048}));
  EXPECT_EQ(map.Locate(Seid(0x01020306, 7)), SegmentLocation{});
  map.SetLocation(a, {4, 0});
  EXPECT_EQ(map.Locate(a), (SegmentLocation{4, 0}));

  EXPECT_TRUE(map.Remove(a));
  EXPECT_FALSE(map.Remove(a));
  EXPECT_EQ(map.Locate(a), SegmentLocation{});
  EXPECT_FALSE(map.Remove(Seid(0, 99)));

  // The leaf counts its highest used slot + 1 and keeps it after removals.
  std::vector<Seid> children;
  ASSERT_TRUE(map.GetChildSeids(children, LeafOf(b), false));
  EXPECT_EQ(children, std::vector<Seid>{b});
  EXPECT_TRUE(map.Remove(b));
  children.clear();
  ASSERT_TRUE(map.GetChildSeids(children, LeafOf(b), false));
  EXPECT_TRUE(children.empty());
}

TEST_F(PacketMapTest, PinnedLocateReservesTheSegment) {
  map.SetLocation(Seid(1, 1), {5, 0});
  map.Locate(Seid(1, 1), true);
  map.Locate(Seid(1, 1), false);
  map.Locate(Seid(2, 1), true);
  EXPECT_EQ(store.reservations, (std::map<int32, int32>{{5, 1}}));
}

TEST_F(PacketMapTest, LocatingAMissingPathCreatesNothing) {
  map.SetLocation(Seid(1, 0x01000000), {1, 0});
  map.WriteDirty();
  ASSERT_FALSE(map.IsDirty());
  // The root slot 2 has no level-6 node.
  EXPECT_EQ(map.Locate(Seid(1, 0x02000000)), SegmentLocation{});
  EXPECT_FALSE(map.Remove(Seid(1, 0x02000000)));
  EXPECT_EQ(map.GetLoadedChild(2), nullptr);
  EXPECT_EQ(map.GetNumChildren(), 2);
  EXPECT_FALSE(map.IsDirty());
}

TEST_F(PacketMapTest, DirtyMarksRunUpToTheRoot) {
  const Seid s(0x01020304, 0x05060708);
  map.SetLocation(s, {1, 0});
  map.WriteDirty();
  map.SetLocation(s, {1, 512});
  // Every node on the path is dirty, nothing beside it.
  RPMNode* node = &map;
  for (int32 level = 7; level >= 0; --level) {
    ASSERT_NE(node, nullptr);
    EXPECT_TRUE(node->IsDirty()) << level;
    EXPECT_EQ(node->GetLevel(), level);
    if (level == 0) break;
    const int32 index = static_cast<int32>((s.Value() >> (8 * level)) & 0xFF);
    node = static_cast<RPMi*>(node)->GetLoadedChild(index);
  }
  EXPECT_EQ(static_cast<RPM0*>(node)->GetSeid(), LeafOf(s));
}

TEST_F(PacketMapTest, WriteDirtyWritesChildrenBeforeParentsAndAccountsForTheirPackets) {
  const Seid a(0x0102, 1), b(0x0203, 1);
  map.SetLocation(a, {9, 0});
  map.SetLocation(b, {9, 64});
  RpmNodeRecord root = map.WriteDirty();
  // Two leaves, then the level-1 .. level-6 nodes of their shared path.
  ASSERT_EQ(store.appended.size(), 8u);
  EXPECT_EQ(store.appended[0], LeafOf(a));
  EXPECT_EQ(store.appended[1], LeafOf(b));
  for (size_t i = 2; i < store.appended.size(); ++i)
    EXPECT_EQ(store.appended[i].Value(), LeafOf(a).Value() >> (8 * (i - 1)) | (~uint64{0} << (64 - 8 * i)));
  EXPECT_EQ(root.numChildren, 1);
  EXPECT_FALSE(root.slots[0].IsEmpty());
  // A node packet's live size: 13 bytes of header and its record.
  int32 total = 0;
  for (auto& [key, p] : store.packets) total += kPacketHeaderSize + static_cast<int32>(p.payload.size());
  EXPECT_EQ(store.TotalUtilisation(), total);
  // The leaves' packets are located through their parents' slots.
  EXPECT_EQ(map.Locate(LeafOf(a)), (SegmentLocation{1, 0}));

  // Rewriting one leaf gives back its old packet and its ancestors' packets.
  map.SetLocation(a, {9, 128});
  map.WriteDirty();
  int32 live = 0;
  for (auto& [key, p] : store.packets)
    if (map.Locate(p.seid) == SegmentLocation{key.first, key.second}) live += kPacketHeaderSize + static_cast<int32>(p.payload.size());
  EXPECT_EQ(store.TotalUtilisation(), live);
  EXPECT_EQ(store.appended.size(), 8u + 7u);
  EXPECT_FALSE(map.IsDirty());
}

TEST_F(PacketMapTest, AReopenedMapLoadsNodesOnDemand) {
  std::map<uint64, SegmentLocation> model;
  for (uint32 i = 0; i < 300; ++i) {
    Seid s(i * 7919u, 1 + i % 3);
    model[s.Value()] = SegmentLocation{1 + static_cast<int32>(i % 5), static_cast<int32>(i) * 16};
    map.SetLocation(s, model[s.Value()]);
  }
  ASSERT_TRUE(map.Remove(Seid(7919u, 2)));
  model.erase(Seid(7919u, 2).Value());
  auto m = Reopen(map.WriteDirty());
  EXPECT_EQ(store.loads, 0);
  for (auto& [v, at] : model) EXPECT_EQ(m->Locate(Seid::FromValue(v)), at);
  EXPECT_EQ(m->Locate(Seid(7919u, 2)), SegmentLocation{});
  EXPECT_GT(store.loads, 0);
  std::vector<uint32> lows;
  m->GetSeidLows(lows, 1);
  std::vector<uint32> expected;
  for (auto& [v, at] : model)
    if (Seid::FromValue(v).high == 1) expected.push_back(Seid::FromValue(v).low);
  EXPECT_EQ(lows, expected);
}

TEST_F(PacketMapTest, ANodePacketOfAnotherSeidIsCorrupt) {
  map.SetLocation(Seid(1, 0x01000000), {1, 0});
  map.SetLocation(Seid(1, 0x02000000), {1, 64});
  RpmNodeRecord root = map.WriteDirty();
  // Swap the packets of the two level-6 nodes.
  std::swap(root.slots[1], root.slots[2]);
  auto m = Reopen(root);
  EXPECT_EQ(MessageOf<CorruptLSSException>([&] { m->Locate(Seid(1, 0x01000000)); }),
            "Seid doesn't match in packet header");
}

TEST_F(PacketMapTest, ChildSeidsOfTheRootLeaveOutOverflowAndMapSeids) {
  map.SetLocation(Seid(1, 0x05000000), {1, 0});
  map.SetLocation(Seid(1, 0x85000000), {1, 64});
  std::vector<Seid> children;
  ASSERT_TRUE(map.GetChildSeids(children, kRootNodeSeid, false));
  EXPECT_EQ(children, std::vector<Seid>{ChildNodeSeid(kRootNodeSeid, 5)});
  children.clear();
  ASSERT_TRUE(map.GetChildSeids(children, kRootNodeSeid, true));
  EXPECT_EQ(children, (std::vector<Seid>{ChildNodeSeid(kRootNodeSeid, 5), ChildNodeSeid(kRootNodeSeid, 0x85)}));
  EXPECT_FALSE(map.GetChildSeids(children, ChildNodeSeid(kRootNodeSeid, 6), false));
}

TEST_F(PacketMapTest, RecursingThroughChildSeidsEnumeratesEveryDataSeidInOrder) {
  const std::vector<Seid> seids{Seid(0, 1), Seid(5, 1), Seid(0x100, 1), Seid(3, 0x7FFFFFFF), Seid(9, 0x01000000)};
  for (Seid s : seids) map.SetLocation(s, {1, 0});
  map.SetLocation(Seid(1, 0x80000001u), {1, 0});
  auto m = Reopen(map.WriteDirty());
  std::vector<Seid> level{kRootNodeSeid};
  for (int i = 0; i < 8; ++i) {
    std::vector<Seid> next;
    for (Seid s : level) ASSERT_TRUE(m->GetChildSeids(next, s, false));
    level = next;
  }
  std::vector<Seid> sorted = seids;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(level, sorted);
}

// --- Eviction --------------------------------------------------------------

TEST_F(PacketMapTest, EvictionDropsCleanLeavesNotUsedRecently) {
  for (uint32 i = 0; i < 10; ++i) map.SetLocation(Seid(i << 8, 1), {1, static_cast<int32>(i) * 16});
  map.WriteDirty();
  map.SetLocation(Seid((9u << 8) | 1, 1), {2, 0});  // leaf 9 dirty
  for (int i = 0; i < 250; ++i) map.Locate(Seid(0, 1));
  map.Evict();

  // Walk down to the level-1 node of space 1.
  RPMNode* node = &map;
  for (int32 level = 7; level > 1; --level) {
    const int32 index = static_cast<int32>((Seid(0, 1).Value() >> (8 * level)) & 0xFF);
    node = static_cast<RPMi*>(node)->GetLoadedChild(index);
    ASSERT_NE(node, nullptr) << level;
  }
  auto* level1 = static_cast<RPMi*>(node);
  EXPECT_NE(level1->GetLoadedChild(0), nullptr);  // used recently
  for (int32 i = 1; i < 9; ++i) EXPECT_EQ(level1->GetLoadedChild(i), nullptr) << i;
  EXPECT_NE(level1->GetLoadedChild(9), nullptr);  // dirty

  // Dropped leaves load again.
  const int32 loads = store.loads;
  EXPECT_EQ(map.Locate(Seid(3u << 8, 1)), (SegmentLocation{1, 48}));
  EXPECT_EQ(store.loads, loads + 1);
}

TEST_F(PacketMapTest, EvictionDropsWholeCleanSubTrees) {
  map.SetLocation(Seid(1, 1), {1, 0});
  map.SetLocation(Seid(1, 0x02000000), {1, 64});
  map.WriteDirty();
  for (int i = 0; i < 201; ++i) map.Locate(Seid(1, 1));
  map.Evict();
  EXPECT_NE(map.GetLoadedChild(0), nullptr);
  EXPECT_EQ(map.GetLoadedChild(2), nullptr);
  EXPECT_EQ(map.Locate(Seid(1, 0x02000000)), (SegmentLocation{1, 64}));
}

// Leaves keep what a deletion needs of their data packets beside the
// locations: the live size and the next packet of a continuing element. A
// slot emptied or set without them, and a leaf loaded again from the log,
// know nothing.
TEST_F(PacketMapTest, LeavesKnowTheLivePacketsTheyWereGiven) {
  const Seid single(1, 1), head(2, 1), overflow(1, 0x80000001u), evicted(5u << 8, 1);
  map.SetLocation(single, {1, 0}, {100, Seid()});
  map.SetLocation(head, {1, 512}, {4000, overflow});
  map.SetLocation(overflow, {2, 0}, {300, Seid()});
  map.SetLocation(evicted, {1, 1024}, {50, Seid()});
  auto known = [&](Seid s) {
    LivePacket p;
    map.Locate(s, false, &p);
    return std::pair{p.liveSize, p.next};
  };
  EXPECT_EQ(known(single), (std::pair{100, Seid()}));
  EXPECT_EQ(known(head), (std::pair{4000, overflow}));
  EXPECT_EQ(known(overflow), (std::pair{300, Seid()}));

  // Replaced by a packet that ends its element, then by one of unknown size.
  map.SetLocation(head, {1, 1536}, {200, Seid()});
  EXPECT_EQ(known(head), (std::pair{200, Seid()}));
  map.SetLocation(head, {1, 2048});
  EXPECT_EQ(known(head), (std::pair{0, Seid()}));
  // Removed, and set again without what is known of it.
  ASSERT_TRUE(map.Remove(single));
  map.SetLocation(single, {1, 0});
  EXPECT_EQ(known(single), (std::pair{0, Seid()}));

  // A clean leaf not used lately leaves memory; loaded again, it has the
  // location and nothing more.
  map.WriteDirty();
  for (uint32 i = 0; i <= RPM7::kEvictionAge; ++i) map.Locate(single);
  map.Evict();
  LivePacket p;
  EXPECT_EQ(map.Locate(evicted, false, &p), (SegmentLocation{1, 1024}));
  EXPECT_EQ(p.liveSize, 0);
}

// The map remembers the last leaf and level-3 node it reached; whatever
// drops loaded nodes must make it descend again, never use a node that went.
TEST(PacketMapFingers, NodesDroppedAfterALookupAreReachedAgain) {
  const Seid a(0x0102, 1);
  struct Map {
    FakeMapStore store;
    RPM7 map{&store};
  };
  struct Case {
    const char* name;
    std::function<void(Map&, const RpmNodeRecord&)> drop;
    SegmentLocation after;  // where a lies then
    uint32 nextLow;         // the space's next SeidLow then
  };
  const std::vector<Case> cases{
      // Lookups in another space age space 1's clean sub-tree out.
      {"eviction",
       [](Map& t, const RpmNodeRecord&) {
         for (uint32 i = 0; i <= RPM7::kEvictionAge; ++i) t.map.Locate(Seid(1, 2));
         t.map.Evict();
       },
       {4, 64},
       0x0103},
      {"the leaf's removal", [&](Map& t, const RpmNodeRecord&) { ASSERT_TRUE(t.map.Remove(LeafOf(a))); },
       {}, 0x0103},
      {"loading a root", [](Map& t, const RpmNodeRecord& root) { t.map.LoadRoot(root); }, {4, 64}, 0x0103},
      {"clearing", [](Map& t, const RpmNodeRecord&) { t.map.Clear(); }, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Map t;
    t.map.SetLocation(a, {4, 64});
    t.map.SetLocation(Seid(1, 2), {4, 128});
    const RpmNodeRecord root = t.map.WriteDirty();
    ASSERT_EQ(t.map.Locate(a), (SegmentLocation{4, 64}));
    ASSERT_EQ(t.map.GetNextSeidLow(1), 0x0103u);
    c.drop(t, root);
    const int32 loads = t.store.loads;
    EXPECT_EQ(t.map.Locate(a), c.after);
    if (!c.after.IsEmpty()) {
      EXPECT_GT(t.store.loads, loads) << "the dropped leaf was not loaded again";
    }
    EXPECT_EQ(t.map.GetNextSeidLow(1), c.nextLow);
  }
}

TEST_F(PacketMapTest, PrintShowsTheNodesFields) {
  map.AllocateSeidHigh();
  map.SetLocation(Seid(0x10, 1), {1, 0});
  StringTextWriter w;
  EXPECT_TRUE(map.PrintNode(ChildNodeSeid(ChildNodeSeid(ChildNodeSeid(ChildNodeSeid(kRootNodeSeid, 0), 0), 0), 1), w));
  EXPECT_EQ(test::Str(w.ToXString()),
            "level_ = 3\nindex_ = 1\nseid_ = ffffffff.00000001\nisDirty_ = 1\ntotalPacketSize_ = 0\n"
            "numChildren_ = 1\nnextSeidLow_ = 00000011\n");
  StringTextWriter none;
  EXPECT_FALSE(map.PrintNode(ChildNodeSeid(kRootNodeSeid, 9), none));
  EXPECT_TRUE(test::Str(none.ToXString()).empty());
}

}  // namespace
}  // namespace orvo
