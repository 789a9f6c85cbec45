// A room replicated end to end between two sites of one process, each with
// its own store over a memory file, persistent space and working set, kept
// up to date by in-process delta exchange: values that only a sync carries
// (a whole stroke, a piece written past the end of an empty array), then an
// arena made at one site, edited at both while they are apart, and synced
// until neither has anything left to send.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "TesselFixtures.h"
#include "ovObject/FieldNotification.h"
#include "ovObject/ModelFieldNodes.h"
#include "ovObject/ModelMixin.h"
#include "ovObject/ReflectedValuePrinter.h"
#include "ovObject/tests/ValueTestUtil.h"
#include "ovOperation/OvOperationModule.h"
#include "ovOperation/WorkingSetMachine.h"
#include "ovOperation/gen/FullDuplexSync.h"
#include "ovOperation/gen/UTRoot.h"
#include "ovOperation/tests/ReplicaSites.h"
#include "ovPersistStore/MapFieldWrites.h"
#include "ovTessel/TesselPiecePosition.h"
#include "ovTessel/gen/EAnimationMode.h"
#include "ovTessel/gen/ELineCap.h"
#include "ovTessel/gen/ELineEndType.h"
#include "ovTessel/gen/MActivityVec.h"
#include "ovTessel/gen/MArena.h"
#include "ovTessel/gen/MChat.h"
#include "ovTessel/gen/MChatMessage.h"
#include "ovTessel/gen/MGeLine.h"
#include "ovTessel/gen/MRoom.h"
#include "ovTessel/gen/MStroke.h"
#include "ovTessel/gen/MTessel.h"
#include "ovTessel/gen/MTesselPieceJoin.h"
#include "ovTessel/gen/MTesselUser.h"
#include "ovTessel/gen/TesselPiecePosition.h"

namespace orvo {
namespace {

using test::Edit;
using test::Id;
using test::Read;
using test::Replica;

// Under UTRoot's key "arena" of the site's working set: the arena's place,
// written there by a recorded insertion, and read back from there.
const char kArenaKey[] = "arena";
Path ArenaPath() {
  Path path = Path::MakeIndex(0);
  const test::Bytes key = test::Written([](Archive& ar) { SerialiseXString(ar, xstring(kArenaKey)); });
  path.Append(key.data(), static_cast<ssize32>(key.size()));
  return path;
}
void PlaceArena(Replica& r, MArena* arena) {
  UTRoot& root = r.machine->GetUTRoot();
  const pref<IObject> ref(arena->AsIPersistable());
  InsertIntoVectorField16(ArenaPath(), &root.GetMap()[xstring(kArenaKey)], 0, &ref, 1, root.AsIObject());
}
MArena* ArenaAt(Replica& r) {
  const xvector<pref<IObject>>* placed = r.machine->GetUTRoot().GetMap().Find(xstring(kArenaKey));
  if (placed == nullptr || placed->Count() != 1) return nullptr;
  return static_cast<MArena*>(DerefPref((*placed)[0]).Object);
}

// The puzzle and the chat of the arena's room.
struct Room {
  MTessel* tessel = nullptr;
  MChat* chat = nullptr;
};
Room RoomOf(MArena* arena) {
  const cref<MRoom>* room = arena->GetRooms().Find(test::kRoomId);
  if (room == nullptr) return {};
  auto* activities = static_cast<MActivityVec*>((*room)->GetRootActivity()->GetActivity().Deref().Object);
  return Room{static_cast<MTessel*>(activities->GetActivities()[0]->GetActivity().Deref().Object),
              static_cast<MChat*>(activities->GetActivities()[1]->GetActivity().Deref().Object)};
}

bool IsApplicationClass(const ReflectedClass& c) {
  const auto& classes = GetOvTesselModule().GetClassRegistry();
  return std::find(classes.begin(), classes.end(), &c) != classes.end();
}

// Every occurrence of `from` in text replaced by `to`.
void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// The application's objects reached from root through references, depth
// first in the order their holders visit them, each once. Objects of other
// classes (the trees of maps) are walked through.
std::vector<ptr<IPersistable>> ApplicationObjects(ptr<IPersistable> root) {
  struct Walk : IPrefVisitor {
    std::vector<ptr<IPersistable>> objects;
    std::set<OID> seen;
    void VisitPref(PrefBase& p) override {
      if (!p.GetOid().IsNull()) Enter(DerefPref(p));
    }
    void Enter(ptr<IPersistable> o) {
      if (!seen.insert(GetOid(o)).second) return;
      const ReflectedClass* c = AsIObject(o).GetReflectedClass();
      if (c != nullptr && IsApplicationClass(*c)) objects.push_back(o);
      o.VisitPrefs(*this);
    }
  } walk;
  walk.Enter(root);
  return walk.objects;
}

// The stored form of o with every reference it holds replaced by a place:
// one to the n-th object of the walk by OID (n + 1, 1), any other (a map's
// tree) by OID (0xFFFFFFFF, 0), so that two stores, which number the same
// objects apart, write the same bytes for the same state. Every field is
// in it, floating values with all their bits and times with all their
// ticks. Read into a fresh object of o's class, whose references are
// replaced and which is written again.
test::Bytes PlacedForm(ptr<IPersistable> o, const std::map<OID, uint32>& places) {
  const test::Bytes form = test::Written([&](Archive& ar) { o.Serialise(ar); });
  const ReflectedClass& c = *AsIObject(o).GetReflectedClass();
  const ptr<IPersistable> copy = QueryIPersistable(AsIObject(c.CreateFn()));
  EXPECT_TRUE(copy.Deserialise(InputArchive(form.data(), form.size())).AtEnd()) << c.GetName();
  struct Placer : IPrefVisitor {
    const std::map<OID, uint32>* places;
    void VisitPref(PrefBase& p) override {
      const OID oid = p.GetOid();
      if (oid.IsNull()) return;
      const auto at = places->find(oid);
      p.SetOid(at == places->end() ? OID{0xFFFFFFFF, 0} : OID{at->second + 1, 1});
    }
  } placer;
  placer.places = &places;
  copy.VisitPrefs(placer);
  const test::Bytes placed = test::Written([&](Archive& ar) { copy.Serialise(ar); });
  AsIObject(copy).Destroy();
  return placed;
}

// The state of the application's objects reached from root, in the order
// of the walk: for each its place "#n", class, placed stored form in hex
// (exact) and printed form (which walks the maps' entries), where a
// reference to one of them reads "#n". Two sites that hold the same state
// give the same text.
std::string GraphState(ptr<IPersistable> root) {
  const std::vector<ptr<IPersistable>> objects = ApplicationObjects(root);
  std::map<OID, uint32> places;
  for (std::size_t n = 0; n < objects.size(); ++n) places[GetOid(objects[n])] = static_cast<uint32>(n);
  // A reference prints its OID, then, when it holds its object, ":" and
  // the object's class and address.
  std::vector<std::pair<std::string, std::string>> printedPlaces;
  for (std::size_t n = 0; n < objects.size(); ++n) {
    const ptr<IPersistable> o = objects[n];
    const std::string oid = test::Text([&](TextWriter& w) { Print(w, GetOid(o)); });
    xstring object;
    AppendObjectDescription(object, AsIObject(o));
    printedPlaces.push_back({oid + ':' + test::Str(object), '#' + std::to_string(n)});
    printedPlaces.push_back({oid, '#' + std::to_string(n)});
  }
  std::string out;
  for (std::size_t n = 0; n < objects.size(); ++n) {
    const ptr<IPersistable> o = objects[n];
    const ReflectedClass& c = *AsIObject(o).GetReflectedClass();
    out += '#' + std::to_string(n) + ' ' + c.GetName() + ' ';
    static const char kDigits[] = "0123456789abcdef";
    for (const octet b : PlacedForm(o, places)) {
      out += kDigits[b >> 4];
      out += kDigits[b & 15];
    }
    std::string text = test::Text([&](TextWriter& w) { WriteReflectedClassValue(w, c, o.Object); });
    for (const auto& [printed, place] : printedPlaces) ReplaceAll(text, printed, place);
    out += '\n' + text + '\n';
  }
  return out;
}

// Whether two positions hold the same bits in every member, Curvature
// among them (their operator== leaves it out).
bool SameBits(const TesselPiecePosition& a, const TesselPiecePosition& b) {
  auto bits = [](float64 v) { return std::bit_cast<uint64>(v); };
  return a.Mode == b.Mode && bits(a.Pos.x) == bits(b.Pos.x) && bits(a.Pos.y) == bits(b.Pos.y) &&
         bits(a.Duration) == bits(b.Duration) && bits(a.Curvature) == bits(b.Curvature) &&
         bits(a.StartPos.x) == bits(b.StartPos.x) && bits(a.StartPos.y) == bits(b.StartPos.y);
}

class ReplicatedRoom : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    RegisterOvOperationModule();
    RegisterOvTesselModule();
  }
  void TearDown() override {
    sites_.CloseAll();
    SetThreadVersionRow(VersionRow{});
  }

  test::NumberedIdentifiers ids_;  // sites ordered as they are made
  test::ReplicaSet sites_;
  Replica& first_ = sites_.Add({.dataSetMaster = true});
  Replica& second_ = sites_.Add();
};

// A stroke assigned whole at A is 93 bytes on the wire. B's thread has just
// read a line of row 2, whose stroke is 33 bytes; B still reads all 93.
TEST_F(ReplicatedRoom, AWholeStrokeArrivesWholeAfterTheReaderReadAnOlderLine) {
  Replica &a = first_, &b = second_;
  MGeLine* atA = test::NewObject<MGeLine>(a);
  MGeLine* atB = test::ShareObject(a, atA, b);
  const auto [fromA, atBEnd] = test::ConnectDelta(a, b);

  MStroke sent;
  sent.Width = 3;
  sent.Cap = ELineCap::Round;
  sent.EndStyle.Type = ELineEndType::OpenDiamond;
  Edit(a, [&] { atA->SetStroke(sent); });
  test::Bytes message;
  ASSERT_TRUE(test::WriteDelta(fromA, message));

  test::Made<MGeLine> older;
  test::ReadObject(*older, test::kRow2Line);
  const TIN tin = GetOvTesselModule().GetTin();
  ASSERT_EQ(GetThreadModuleVersion(tin), 2);
  EXPECT_TRUE(test::ReadDelta(atBEnd, message)) << "read to its end";
  Read(b, [&] {
    EXPECT_TRUE(atB->GetStroke() == sent);
    EXPECT_TRUE(atB->GetModel() == atA->GetModel());
  });
}

// Element 5 written into an empty piece array at A: B's array grows with
// the same default pieces before it, and the two puzzles are equal.
TEST_F(ReplicatedRoom, APieceWrittenPastTheEndOfAnEmptyArrayGrowsItAlikeAtBothSites) {
  Replica &a = first_, &b = second_;
  MTessel* atA = test::NewObject<MTessel>(a);
  MTessel* atB = test::ShareObject(a, atA, b);
  TesselPiecePosition moving;
  moving.Mode = static_cast<int32>(EAnimationMode::Accelerate);
  moving.Pos = MPoint2d{4, 8};
  moving.Duration = 2;
  moving.StartPos = MPoint2d{1, 1};
  moving.Curvature = 0.375;
  Edit(a, [&] { atA->SetPiecePositionsAt(5, moving); });
  FullDuplexSync(a.machine, b.machine);

  Read(b, [&] {
    ASSERT_EQ(atB->GetPiecePositions().Count(), 6);
    for (int32 i = 0; i < 5; ++i) {
      EXPECT_TRUE(SameBits(atB->GetPiecePositionsAt(i), atA->GetPiecePositionsAt(i))) << i;
      EXPECT_EQ(atB->GetPiecePositionsAt(i).Duration, -1) << i;
    }
    EXPECT_TRUE(SameBits(atB->GetPiecePositionsAt(5), moving));
    EXPECT_TRUE(atB->GetModel() == atA->GetModel());
  });
}

// What one site does to the room while the two are apart: moves its range
// of pieces in a few transactions, sets joins among them, adds its own
// user's state and posts its messages.
struct SiteEdits {
  int32 firstPiece, lastPiece;
  uint64 user;
  std::vector<std::string> messages;
  std::map<int32, TesselPiecePosition> moved;
};

void EditApart(Replica& r, SiteEdits& edits, std::mt19937& random) {
  const Room room = Read(r, [&] { return RoomOf(ArenaAt(r)); });
  // Coordinates in quarters: float32 on the wire carries them exactly.
  auto coordinate = [&] { return static_cast<float64>(random() % 8000) / 4; };
  for (int32 i = edits.firstPiece; i <= edits.lastPiece; ++i) {
    TesselPiecePosition p;
    p.Pos = MPoint2d{coordinate(), coordinate()};
    if (random() % 3 == 0) {
      p.Mode = static_cast<int32>(EAnimationMode::Decelerate);
      p.Duration = 0.5;
      p.StartPos = MPoint2d{coordinate(), coordinate()};
      p.Curvature = static_cast<float64>(static_cast<int32>(random() % 33) - 16) / 8;
    }
    edits.moved[i] = p;
  }
  const int32 transactions = 1 + static_cast<int32>(random() % 3);
  const int32 count = edits.lastPiece - edits.firstPiece + 1;
  for (int32 t = 0; t < transactions; ++t)
    Edit(r, [&] {
      for (int32 i = edits.firstPiece + count * t / transactions; i < edits.firstPiece + count * (t + 1) / transactions; ++i)
        room.tessel->SetPiecePositionsAt(i, edits.moved[i]);
    });
  Edit(r, [&] {
    for (int32 i = edits.firstPiece; i <= edits.lastPiece; i += 1 + static_cast<int32>(random() % 4))
      room.tessel->SetPieceJoinsAt(i, MTesselPieceJoin{random() % 2 == 0, random() % 2 == 0});
    auto* state = test::NewModel<MTesselUser>();
    state->SetUserId(Id(edits.user));
    state->SetPieceIndexBeingMoved(edits.firstPiece);
    state->SetNumPiecesConnected(static_cast<int32>(edits.user));
    gen::AssignMapEntry(MTessel::ModelPath_TesselUsers(), room.tessel->GetTesselUsers(), Id(edits.user),
                        cref<MTesselUser>(state), room.tessel->AsIObject());
  });
  for (std::size_t m = 0; m < edits.messages.size(); ++m)
    Edit(r, [&] {
      auto* message = test::NewModel<MChatMessage>();
      message->SetUserId(Id(edits.user));
      // A minute after the arena's messages, at ticks of the user's own.
      message->SetTime(HPTime{test::kFirstMessageTime + (60 + static_cast<int64>(m)) * kTicksPerSecond +
                              static_cast<int64>(edits.user * 1111 + m * 37)});
      message->SetText(xstring(edits.messages[m].c_str()));
      const cref<MChatMessage> ref(message);
      room.chat->InsertIntoMessages(room.chat->GetMessages().Count(), &ref, 1);
    });
}

std::vector<std::string> TextsOf(MChat* chat) {
  std::vector<std::string> texts;
  for (const cref<MChatMessage>& m : chat->GetMessages()) texts.push_back(test::Str(m->GetText()));
  return texts;
}

// Whether `part` appears in `whole` in its own order.
bool InOrder(const std::vector<std::string>& part, const std::vector<std::string>& whole) {
  auto at = whole.begin();
  for (const std::string& p : part) {
    at = std::find(at, whole.end(), p);
    if (at == whole.end()) return false;
    ++at;
  }
  return true;
}

// The arena made at A reaches B. Then, apart, A moves pieces 0-59 and B
// 40-99, each sets joins and adds its user's state, A posts two messages
// and B three. Synced until nothing is left to send, both puzzles are
// equal, every piece both moved holds one site's move at both, bit for
// bit, both chats hold the five new messages in one order, and the two
// graphs hold the same state in every field. The seed draws the moves,
// splits them into transactions and decides whether A's site is the first
// made.
class ReplicatedArena : public ReplicatedRoom, public ::testing::WithParamInterface<uint32> {};

TEST_P(ReplicatedArena, EditsMadeApartConvergeAtBothSites) {
  std::mt19937 random(GetParam());
  const bool aFirst = GetParam() % 2 == 1;
  Replica& a = aFirst ? first_ : second_;
  Replica& b = aFirst ? second_ : first_;

  Edit(a, [&] { PlaceArena(a, test::MakeArena()); });
  const DynArray<TesselPiecePosition> before = Read(a, [&] { return RoomOf(ArenaAt(a)).tessel->GetPiecePositions(); });
  ASSERT_GT(test::SyncUntilQuiet(a, b), 0) << "the sites still had operations to send";
  const std::string made = Read(a, [&] { return GraphState(ArenaAt(a)->AsIPersistable()); });
  ASSERT_NE(Read(b, [&] { return ArenaAt(b); }), nullptr) << "the arena reached B";
  EXPECT_EQ(Read(b, [&] { return GraphState(ArenaAt(b)->AsIPersistable()); }), made);

  SiteEdits atA{0, 59, 3, {"ready?", "go"}, {}};
  SiteEdits atB{40, 99, 4, {"wait", "now", "done"}, {}};
  EditApart(a, atA, random);
  EditApart(b, atB, random);
  EXPECT_GT(test::SyncUntilQuiet(a, b), 0) << "the sites still had operations to send";
  EXPECT_EQ(test::TimeOf(a), test::TimeOf(b));

  const Room ra = Read(a, [&] { return RoomOf(ArenaAt(a)); });
  const Room rb = Read(b, [&] { return RoomOf(ArenaAt(b)); });
  ASSERT_TRUE(ra.tessel && rb.tessel && ra.chat && rb.chat);
  const DynArray<TesselPiecePosition> pa = Read(a, [&] { return ra.tessel->GetPiecePositions(); });
  const DynArray<TesselPiecePosition> pb = Read(b, [&] { return rb.tessel->GetPiecePositions(); });
  ASSERT_EQ(pa.Count(), 120);
  ASSERT_EQ(pb.Count(), 120);
  for (int32 i = 0; i < 120; ++i) {
    EXPECT_TRUE(SameBits(pa[i], pb[i])) << "piece " << i;
    const bool byA = atA.moved.count(i) != 0 && SameBits(pa[i], atA.moved[i]);
    const bool byB = atB.moved.count(i) != 0 && SameBits(pa[i], atB.moved[i]);
    if (i < 40) EXPECT_TRUE(byA) << "piece " << i;
    else if (i < 60) EXPECT_TRUE(byA != byB) << "piece " << i << " holds one site's move";
    else if (i < 100) EXPECT_TRUE(byB) << "piece " << i;
    else EXPECT_TRUE(SameBits(pa[i], before[i])) << "piece " << i;
  }
  // The puzzles: equal joins, and the same state below them.
  EXPECT_TRUE(Read(a, [&] { return ra.tessel->GetPieceJoins(); }) == Read(b, [&] { return rb.tessel->GetPieceJoins(); }));
  EXPECT_EQ(Read(a, [&] { return GraphState(ra.tessel->AsIPersistable()); }),
            Read(b, [&] { return GraphState(rb.tessel->AsIPersistable()); }));
  for (uint64 u = 1; u <= 4; ++u) {
    auto stateAt = [&](Replica& r, MTessel* tessel) {
      return Read(r, [&] {
        const cref<MTesselUser>* state = tessel->GetTesselUsers().Find(Id(u));
        return state == nullptr ? test::Bytes{} : test::ObjectForm(*state->Deref());
      });
    };
    const test::Bytes x = stateAt(a, ra.tessel);
    EXPECT_FALSE(x.empty()) << "user " << u;
    EXPECT_EQ(stateAt(b, rb.tessel), x) << "user " << u;
  }

  const std::vector<std::string> texts = Read(a, [&] { return TextsOf(ra.chat); });
  EXPECT_EQ(Read(b, [&] { return TextsOf(rb.chat); }), texts);
  ASSERT_EQ(texts.size(), 8u);
  EXPECT_EQ(std::vector<std::string>(texts.begin(), texts.begin() + 3),
            (std::vector<std::string>{"hello", "hi Ann", "shall we start?"}));
  EXPECT_TRUE(InOrder(atA.messages, texts));
  EXPECT_TRUE(InOrder(atB.messages, texts));

  const std::string printed = Read(a, [&] { return GraphState(ArenaAt(a)->AsIPersistable()); });
  EXPECT_EQ(Read(b, [&] { return GraphState(ArenaAt(b)->AsIPersistable()); }), printed);
  EXPECT_NE(printed, made);
}

INSTANTIATE_TEST_SUITE_P(Seeds, ReplicatedArena, ::testing::Values(1u, 2u, 3u, 4u));

}  // namespace
}  // namespace orvo
