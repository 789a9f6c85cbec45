// Fixtures and helpers of the application's model tests: the module
// registered, with or without an object space of the test's own (maps keep
// their trees in it), or a store of the module's objects.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>

#include "ovModel/tests/ModelStoreOf.h"
#include "ovObject/CSpace.h"
#include "ovObject/Module.h"
#include "ovObject/ThreadState.h"
#include "ovObject/gen/CSpace.h"
#include "ovObject/gen/HPTime.h"
#include "ovObject/gen/MGuid.h"
#include "ovObject/gen/RegisterGcObject.h"
#include "ovObject/tests/ValueTestUtil.h"
#include "ovTessel/ActivityTree.h"
#include "ovTessel/OvTesselModule.h"
#include "ovTessel/TesselPiecePosition.h"
#include "ovTessel/gen/EAnimationMode.h"
#include "ovTessel/gen/ELineCap.h"
#include "ovTessel/gen/ELineEndType.h"
#include "ovTessel/gen/EPathVertexKind.h"
#include "ovTessel/gen/EPathVertexType.h"
#include "ovTessel/gen/MActivity.h"
#include "ovTessel/gen/MActivityVec.h"
#include "ovTessel/gen/MArena.h"
#include "ovTessel/gen/MChat.h"
#include "ovTessel/gen/MChatMessage.h"
#include "ovTessel/gen/MChatOverlaySettings.h"
#include "ovTessel/gen/MDrawingCanvas.h"
#include "ovTessel/gen/MGeLine.h"
#include "ovTessel/gen/MGePolygon.h"
#include "ovTessel/gen/MPolygon.h"
#include "ovTessel/gen/MRoom.h"
#include "ovTessel/gen/MTessel.h"
#include "ovTessel/gen/MTesselPieceJoin.h"
#include "ovTessel/gen/MTesselUser.h"
#include "ovTessel/gen/MUser.h"
#include "ovTessel/gen/MUserAccounts.h"
#include "ovTessel/gen/MUserSettings.h"
#include "ovTessel/gen/MUserTesselSettings.h"
#include "ovTessel/gen/PGePath.h"
#include "ovTessel/gen/PPathVertex.h"
#include "ovTessel/gen/TesselPiecePosition.h"
#include "ovUtils/Clock.h"

namespace orvo::test {

// The module registered; each test leaves no version row selected.
class TesselTypes : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterOvTesselModule(); }
  void TearDown() override { SetThreadVersionRow(VersionRow{}); }
};

// The same, with an object space of the test's own made current.
class TesselObjects : public TesselTypes {
 protected:
  CSpace space_;
  CSpaceSwitch current_{&space_};
};

using TesselStore = ModelStoreOf<&RegisterOvTesselModule>;

// A user or room id made from n.
inline MGuid Id(uint64 n) { return MGuid{n, ~n}; }

// Writes a new object of X, checks the bytes, reads them back into another
// new object and checks that it is equal and writes the same bytes.
template <class X>
void ExpectNewObjectForm(const Bytes& body, std::size_t bodySize, const char* what) {
  Made<X> x;
  const Bytes form = ObjectForm(*x);
  EXPECT_EQ(body.size(), bodySize) << what << ": the golden itself";
  EXPECT_EQ(form, Concat({{0x03}, body})) << what;
  Made<X> back;
  ReadObject(*back, form);
  EXPECT_TRUE(*back == *x) << what;
  EXPECT_EQ(ObjectForm(*back), form) << what;
}

// 1.0 as a float64.
inline const Bytes kOne64 = Hex("00 00 00 00 00 00 F0 3F");

// Goldens of the drawing records: an end style, a default stroke as every
// row up to 2 stores it (33 bytes), and a default line of row 2.
inline const Bytes kEndStyle = Hex("00 00 00 00  00 00 80 3F  00 00 80 3F  00 00 00 00");
inline const Bytes kStroke33 = Concat({{0x01}, Bytes(12, 0), Hex("00 00 80 3F  00 00 80 3F  00 00 00 00"),
                                       Hex("FF FF 00 00 00 00 00 00")});
inline const Bytes kRow2Line = Concat({{0x02}, kStroke33, Bytes(12, 0), kEndStyle, kEndStyle, Bytes(32, 0)});

// A new object of X, known to the collector.
template <class X>
X* NewModel() {
  const AnyInterface made = X::InitReflectedClass().CreateFn();
  RegisterGcObject(AsIObject(made));
  return static_cast<X*>(made.Object);
}

// The id of the arena's one room.
inline const MGuid kRoomId{0x5EED, 0x400};

// When the arena's first message was posted: 2026-12-15 10:00:00.1234567
// UTC, whose last digits a time printed to the millisecond leaves out.
inline constexpr int64 kFirstMessageTime = kFileTimeUnixEpoch + 1797328800 * kTicksPerSecond + 1234567;

// The arena of the end-to-end tests, made under the caller's transaction
// lock: accounts holding two users with their settings, user 1's home page,
// and a room whose activities are a 10 x 12 puzzle (every piece placed, one
// in ten moving, some joined, two users' states), a chat of three messages
// with overlay settings, and a drawing of a line, a polygon and a path of
// three vertices. Most fields hold other values than their defaults, and
// floating values ones that six digits do not show.
inline MArena* MakeArena() {
  auto* arena = NewModel<MArena>();
  auto* accounts = NewModel<MUserAccounts>();
  arena->SetUserAccounts(cref<MUserAccounts>(accounts));
  const char* names[] = {"Ann", "Bob"};
  for (uint64 u = 1; u <= 2; ++u) {
    auto* user = NewModel<MUser>();
    user->SetUserId(Id(u));
    user->SetName(xstring(names[u - 1]));
    user->SetColour(ColourHSLA{0.25f * u, 0.5f, 0.5f, 1});
    auto* settings = NewModel<MUserSettings>();
    auto* tesselSettings = NewModel<MUserTesselSettings>();
    tesselSettings->SetCurvatureFactor(0.5 * u);
    tesselSettings->SetMouseOnlyTestBoundingBoxOfPiece(false);
    tesselSettings->SetAcceleratePiecesMode(EAnimationMode::Runup);
    tesselSettings->SetDiagonalDesktopAnimationTime(2.0 * u / 3);
    tesselSettings->SetThrowPiece_Enable(true);
    tesselSettings->SetThrowPiece_Gamma(1.0 / 7);
    tesselSettings->SetSoundSettings_ConnectsPerSpecialSound(static_cast<int32>(250 * u));
    auto* overlay = NewModel<MChatOverlaySettings>();
    overlay->SetFontSize(static_cast<int32>(12 + u));
    overlay->SetShowMessageBubble(true);
    overlay->SetExpiryTimeSecs(12.3456789f * static_cast<float32>(u));
    settings->SetTesselSettings(cref<MUserTesselSettings>(tesselSettings));
    settings->SetChatSettings(cref<MChatOverlaySettings>(overlay));
    user->SetUserSettings(cref<MUserSettings>(settings));
    accounts->GetMap()[Id(u)] = cref<MUser>(user);
  }

  MRoom* room = CreateMRoom();
  arena->GetRooms()[kRoomId] = cref<MRoom>(room);
  arena->GetHomePages()[Id(1)] = kRoomId;
  auto* activities = static_cast<MActivityVec*>(room->GetRootActivity()->GetActivity().Get().Object);

  // A 10 x 12 puzzle: every piece placed, one in ten moving, some joined,
  // two users' states.
  auto* tessel = NewModel<MTessel>();
  tessel->SetConnectPieceTolerance(1.0 / 3);
  tessel->SetGeometryFactor(24.000000001);
  tessel->SetRandomNumberSeed(4242);
  tessel->SetEnableGhostImage(false);
  tessel->SetGhostAlpha(0.123456789f);
  tessel->SetIconSizeFactor(2.0f / 3);
  tessel->SetTesselBoard_DesktopAspect(16.0 / 9);
  for (int32 i = 0; i < 120; ++i) {
    TesselPiecePosition p;
    p.Pos = MPoint2d{i * 8.0, 1000 - i * 4.0};
    if (i % 10 == 0) {
      p.Mode = static_cast<int32>(EAnimationMode::Decelerate);
      p.Duration = 0.75;
      p.StartPos = MPoint2d{i * 2.0, 3};
      p.Curvature = (i / 10 - 5) / 8.0;  // float32 holds it exactly
    }
    tessel->SetPiecePositionsAt(i, p);
    tessel->SetPieceJoinsAt(i, MTesselPieceJoin{i % 4 == 0, i % 6 == 0});
  }
  for (uint64 u = 1; u <= 2; ++u) {
    auto* state = NewModel<MTesselUser>();
    state->SetUserId(Id(u));
    state->SetPieceIndexBeingMoved(static_cast<int32>(u * 7));
    state->SetNumPiecesConnected(static_cast<int32>(u));
    state->SetTotalNumPiecesConnected(static_cast<int32>(40 + u));
    state->SetCursorOffsettoPieceBeingMoved(MPoint2d{0.1 * u, -0.2});
    state->SetHomePos(MPoint2d{100.0 / 3, 200.0 / 3 * u});
    state->SetCursorPos(MPoint2d{1e-9, 12345.6789 * u});
    tessel->GetTesselUsers()[Id(u)] = cref<MTesselUser>(state);
  }

  auto* chat = NewModel<MChat>();
  chat->SetIconWidth(120);
  chat->SetFont_Family(xstring("Serif"));
  chat->SetFont_Size(10.5);
  chat->SetTextColour(ColourHSLA{0.1f, 0.2f, 0.3f, 0.9f});
  xvector<cref<MChatMessage>> messages;
  const char* texts[] = {"hello", "hi Ann", "shall we start?"};
  for (int32 m = 0; m < 3; ++m) {
    auto* message = NewModel<MChatMessage>();
    message->SetUserId(Id(1 + m % 2));
    message->SetTime(HPTime{kFirstMessageTime + m * 7654321});
    message->SetText(xstring(texts[m]));
    messages.PushBack(cref<MChatMessage>(message));
  }
  chat->SetMessages(messages);
  auto* chatOverlay = NewModel<MChatOverlaySettings>();
  chatOverlay->SetMaxNumRecentMessages(9);
  chat->SetOverlaySettings(cref<MChatOverlaySettings>(chatOverlay));

  auto* canvas = NewModel<MDrawingCanvas>();
  canvas->SetSize(MPoint2d{640.5, 480.1});
  canvas->SetAlpha(0.8f);
  auto* line = NewModel<MGeLine>();
  line->SetLine(MLine2d{MPoint2d{1, 2}, MPoint2d{30, 40}});
  line->SetStroke_Cap(ELineCap::Round);
  line->SetStroke_Width(1.1f);
  line->SetBeginStyle_Type(ELineEndType::StealthArrow);
  line->SetBeginStyle_Width(2.2f);
  auto* polygon = NewModel<MGePolygon>();
  polygon->SetPolygon(MPolygon{Vec({MPoint2d{0, 0}, MPoint2d{10, 0.1}, MPoint2d{5, 8}})});
  polygon->SetFill_Colour(ColourHSLA{0.7f, 0.6f, 0.5f, 0.4f});
  auto* path = NewModel<PGePath>();
  xvector<cref<PPathVertex>> vertices;
  for (int32 v = 0; v < 3; ++v) {
    auto* vertex = NewModel<PPathVertex>();
    vertex->SetPos(MPoint2d{v * 10.0, v * 5.0});
    vertex->SetType(EPathVertexType::Smooth);
    vertex->SetTrail(MPoint2d{v * 10.0 - 1.0 / 3, v * 5.0});
    vertex->SetLead(MPoint2d{v * 10.0 + 1.0 / 3, v * 5.0});
    vertex->SetKind(v == 0 ? EPathVertexKind::Open : v == 2 ? EPathVertexKind::Close : EPathVertexKind::Continue);
    vertices.PushBack(cref<PPathVertex>(vertex));
  }
  path->SetVertices(vertices);
  canvas->SetElements(Vec({pref<IPersistable>(line->AsIPersistable()),
                                 pref<IPersistable>(polygon->AsIPersistable()),
                                 pref<IPersistable>(path->AsIPersistable())}));

  activities->SetActivities(Vec(
      {cref<MActivity>(CreateMActivity(pref<IPersistable>(tessel->AsIPersistable()), xstring("Tessel"))),
       cref<MActivity>(CreateMActivity(pref<IPersistable>(chat->AsIPersistable()), xstring("Chat"))),
       cref<MActivity>(CreateMActivity(pref<IPersistable>(canvas->AsIPersistable()), xstring("Drawing")))}));
  return arena;
}

}  // namespace orvo::test
