// A whole arena through a store: users with their settings, a home room,
// and a room whose activity tree holds a puzzle, a chat and a drawing,
// written, the store closed and reopened, and every object read back as it
// was written.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "TesselFixtures.h"
#include "ovObject/CSpaceLock.h"
#include "ovObject/tests/ValueTestUtil.h"
#include "ovPersistStore/PSpace.h"
#include "ovTessel/ActivityTree.h"
#include "ovTessel/TesselPiecePosition.h"
#include "ovTessel/gen/ELineCap.h"
#include "ovTessel/gen/EPathVertexKind.h"
#include "ovTessel/gen/MActivity.h"
#include "ovTessel/gen/MActivityVec.h"
#include "ovTessel/gen/MArena.h"
#include "ovTessel/gen/MChat.h"
#include "ovTessel/gen/MDrawingCanvas.h"
#include "ovTessel/gen/MGeLine.h"
#include "ovTessel/gen/MRoom.h"
#include "ovTessel/gen/MTessel.h"
#include "ovTessel/gen/MUser.h"
#include "ovTessel/gen/PGePath.h"

namespace orvo {
namespace {

using test::Bytes;

using test::Id;
using test::kRoomId;
using test::MakeArena;

// Both members are plain copies, so a record outlives the store it was taken from, and the
// defaulted comparison lets two whole maps be compared with one EXPECT_EQ.
struct Stored {
  std::string cls;
  Bytes form;
  bool operator==(const Stored&) const = default;
};

// Every object reachable from the root (map trees and their nodes among
// them), by its OID: its class and its stored form.
std::map<OID, Stored> Reachable(ptr<IPersistable> root) {
  // Gathers just the references one object holds directly. Null ones are skipped, since there is
  // no object to dereference.
  struct Refs : IPrefVisitor {
    std::vector<ptr<IPersistable>> objects;
    void VisitPref(PrefBase& p) override {
      if (!p.GetOid().IsNull()) objects.push_back(DerefPref(p));
    }
  };
  std::map<OID, Stored> seen;
  // An explicit stack instead of recursion, so long chains of references don't deepen the call
  // stack. The order of visits doesn't matter because the result is keyed by OID.
  std::vector<ptr<IPersistable>> todo{root};
  while (!todo.empty()) {
    const ptr<IPersistable> o = todo.back();
    todo.pop_back();
    const OID oid = GetOid(o);
    EXPECT_FALSE(oid.IsNull());
    // An object with several holders is pushed once for each of them. Skipping those already
    // recorded keeps one entry per OID and ends the walk on cycles.
    if (seen.count(oid) != 0) continue;
    const ReflectedClass* c = AsIObject(o).GetReflectedClass();
    seen[oid] = Stored{c ? c->GetName() : "?", test::Written([&](Archive& ar) { o.Serialise(ar); })};
    Refs refs;
    o.VisitPrefs(refs);
    todo.insert(todo.end(), refs.objects.begin(), refs.objects.end());
  }
  return seen;
}

using StoredArena = test::TesselStore;

TEST_F(StoredArena, EveryObjectReadsBackAsWritten) {
  PSpace& s = Open(OM_OPEN_ALWAYS);
  {
    // The block ends the transaction before the objects are written out below.
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    ASSERT_TRUE(s.AddRoot("arena", MakeArena()->AsIPersistable()));
  }
  s.WriteDirtyObjectsToLss(false);
  // Declared outside the lock's block because it is compared again after the store is reopened.
  std::map<OID, Stored> written;
  {
    CSpaceLock lock(ECSpaceLockMode::Exclusive);
    written = Reachable(s.GetRoot("arena"));
  }
  // The model objects of the arena (beside the trees of its four maps).
  std::map<std::string, int> models;
  // rfind with position 0 tests for a prefix, and substr(6) drops "orvo::", so "orvo::MRoom" is
  // counted under "MRoom".
  for (const auto& [oid, o] : written)
    if (o.cls.rfind("orvo::M", 0) == 0 || o.cls.rfind("orvo::P", 0) == 0) ++models[o.cls.substr(6)];
  // The four MActivity are the room's root activity and the three it holds through MActivityVec.
  EXPECT_EQ(models, (std::map<std::string, int>{
                        {"MArena", 1}, {"MUserAccounts", 1}, {"MUser", 2}, {"MUserSettings", 2},
                        {"MUserTesselSettings", 2}, {"MChatOverlaySettings", 3}, {"MRoom", 1}, {"MActivity", 4},
                        {"MActivityVec", 1}, {"MTessel", 1}, {"MTesselUser", 2}, {"MChat", 1}, {"MChatMessage", 3},
                        {"MDrawingCanvas", 1}, {"MGeLine", 1}, {"MGePolygon", 1}, {"PGePath", 1}, {"PPathVertex", 3}}));
  // The counts above add up to 31, so anything beyond them is an object whose class name lacks
  // both prefixes.
  EXPECT_GT(written.size(), 31u) << "the maps' trees";

  PSpace& again = Open(OM_OPEN_EXISTING);
  // Held to the end of the test, as all the checks below read objects of the reopened space.
  CSpaceLock lock(ECSpaceLockMode::Exclusive);
  const ptr<IPersistable> root = again.GetRoot("arena");
  ASSERT_TRUE(root);
  // The OIDs are the keys, so this also requires each object to come back under the id it was
  // written with, with none lost or added.
  EXPECT_EQ(Reachable(root), written);

  // Bound from the root through the typed fields.
  auto* arena = static_cast<MArena*>(root.Object);
  ASSERT_NE(arena->GetHomePages().Find(Id(1)), nullptr);
  EXPECT_TRUE(*arena->GetHomePages().Find(Id(1)) == kRoomId);
  const cref<MUser>* bob = arena->GetUserAccounts()->GetMap().Find(Id(2));
  ASSERT_NE(bob, nullptr);
  EXPECT_EQ(test::Str((*bob)->GetName()), "Bob");
  EXPECT_EQ((*bob)->GetUserSettings()->GetChatSettings()->GetFontSize(), 14);
  const cref<MRoom>* room = arena->GetRooms().Find(kRoomId);
  ASSERT_NE(room, nullptr);
  MActivity* top = (*room)->GetRootActivity().Deref();
  EXPECT_EQ(test::Str(top->GetName()), "New Room");
  // The static_casts from here on check nothing at run time: they rely on the order puzzle, chat,
  // drawing at indices 0, 1 and 2.
  auto* activities = static_cast<MActivityVec*>(top->GetActivity().Deref().Object);
  ASSERT_EQ(activities->GetActivities().Count(), 3);
  std::vector<std::string> names;
  for (const cref<MActivity>& a : activities->GetActivities()) names.push_back(test::Str(a->GetName()));
  EXPECT_EQ(names, (std::vector<std::string>{"Tessel", "Chat", "Drawing"}));
  auto* tessel = static_cast<MTessel*>(activities->GetActivities()[0]->GetActivity().Deref().Object);
  EXPECT_EQ(tessel->GetPiecePositions().Count(), 120);
  // A default piece has duration -1, so 0.75 shows that a value set on this piece was read.
  EXPECT_EQ(tessel->GetPiecePositionsAt(30).Duration, 0.75);
  EXPECT_EQ(tessel->GetTesselUsers().size(), 2);
  auto* chat = static_cast<MChat*>(activities->GetActivities()[1]->GetActivity().Deref().Object);
  ASSERT_EQ(chat->GetMessages().Count(), 3);
  EXPECT_EQ(test::Str(chat->GetMessages()[2]->GetText()), "shall we start?");
  auto* canvas = static_cast<MDrawingCanvas*>(activities->GetActivities()[2]->GetActivity().Deref().Object);
  ASSERT_EQ(canvas->GetElements().Count(), 3);
  auto* line = static_cast<MGeLine*>(canvas->GetElements()[0].Deref().Object);
  // The stroke's cap and the line's own cap are separate fields. Their different values would
  // reveal one being read in place of the other.
  EXPECT_EQ(line->GetStroke().Cap, ELineCap::Round);
  EXPECT_EQ(line->GetCap(), ELineCap::Square);
  auto* path = static_cast<PGePath*>(canvas->GetElements()[2].Deref().Object);
  ASSERT_EQ(path->GetVertices().Count(), 3);
  EXPECT_EQ(path->GetVertices()[2]->GetKind(), EPathVertexKind::Close);
}

}  // namespace
}  // namespace orvo
