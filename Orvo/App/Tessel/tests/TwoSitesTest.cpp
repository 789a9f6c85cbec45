// Two sites of one data set, each with its own store and working set, kept
// in step by in-process delta exchange: edits of a room made apart, event
// texts posted apart, a user arriving at the other site, who gets an item
// of the arena page's menu, and a puzzle board that goes away at one site.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Tessel/activities/ActivityVecViews.h"
#include "Tessel/activities/EditActivitiesTable.h"
#include "Tessel/chat/Chat.h"
#include "Tessel/puzzle/TesselApp.h"
#include "Tessel/puzzle/TesselModel.h"
#include "Tessel/puzzle/TesselViewModels.h"
#include "Tessel/shell/ArenaPages.h"
#include "Tessel/world/Menus.h"
#include "TesselTesting.h"
#include "ovControls/containers/MenuTable.h"
#include "ovControls/scrolling/ScrollView.h"
#include "ovTessel/gen/MActivity.h"
#include "ovTessel/gen/MChat.h"
#include "ovTessel/gen/MChatMessage.h"
#include "ovTessel/gen/MTessel.h"
#include "ovTessel/gen/MTesselUser.h"

namespace orvo {
namespace {

using test::Edit;
using test::Id;
using test::Read;
using test::Replica;
using test::Str;

class TwoSites : public test::TesselTypes {
 protected:
  void SetUp() override {
    a_ = test::InitArena(atA_, Id(1), "Ann", true, usersA_);
    ASSERT_NE(a_, nullptr);
    Sync();
    b_ = test::InitArena(atB_, Id(2), "Bob", false, usersB_);
    ASSERT_NE(b_, nullptr) << "the arena reached B";
    Sync();
  }
  void TearDown() override { sites_.CloseAll(); }

  void Sync() { ASSERT_GT(test::SyncUntilQuiet(atA_, atB_), 0) << "the sites still had operations to send"; }

  // The root vector of user 1's home room at a site.
  static MActivityVec* HomeVec(Arena* arena) {
    return test::VecOf(arena->GetHomeRoom(Id(1))->GetRoomModel()->GetRootActivity().Deref());
  }
  // The puzzle of the first activity of that room.
  static MTessel* TesselAt(Arena* arena) {
    MActivity* node = HomeVec(arena)->GetActivities()[0].Deref();
    return static_cast<MTessel*>(node->GetActivity().Deref().Object);
  }
  // That puzzle's manager at B (a collector root until the test removes
  // it), its view stack shown by the host with the board made and created.
  TesselApp* ShowPuzzleAtB(test::ViewHost& host) {
    TesselApp* app = Edit(atB_, [&] {
      TesselApp* made = TesselApp::Make(b_->GetHomeRoom(Id(1)), TesselAt(b_));
      AddGcRoot(made->AsIObject());
      return made;
    });
    host.Show(CreateTesselViewStack(app), Box2d{0, 0, 400, 300});
    host.Paint();  // makes and links the board
    host.Paint();  // its creation, in the pending work before the paint
    return app;
  }

  test::NumberedIdentifiers ids_;
  test::ReplicaSet sites_;
  Replica& atA_ = sites_.Add({.dataSetMaster = true});
  Replica& atB_ = sites_.Add();
  test::TempDir usersA_, usersB_;
  Arena* a_ = nullptr;
  Arena* b_ = nullptr;
};

TEST_F(TwoSites, AUserArrivingAtTheOtherSiteHasARoomInTheList) {
  // B's user came after A's list was read: the list follows.
  Read(atA_, [&] {
    const xvector<UserRoom>& rooms = a_->GetAvailableRooms();
    ASSERT_EQ(rooms.Count(), 2);
    EXPECT_EQ(rooms[1].user->GetUserId(), Id(2));
    EXPECT_EQ(Str(rooms[1].user->GetName()), "Bob");
    EXPECT_EQ(a_->GetHomeRoomId(Id(2)), Read(atB_, [&] { return b_->GetHomeRoomId(Id(2)); }));
  });
  CachedNode<int64> offered(xstring("offered"), {}, [&] { return int64{a_->GetAvailableRooms().Count()}; });
  Read(atA_, [&] { EXPECT_EQ(offered.Get(), 2); });
  // The arena page's menu of home rooms shown at A before C arrives.
  test::OnSite onA(atA_);
  test::ViewHost host;
  HomeRoomsMenuModel* menu = nullptr;
  const ptr<IView> control = Edit(atA_, [&] {
    menu = new HomeRoomsMenuModel(a_);
    RegisterGcObject(menu->AsIObject());
    return CreateMenuCtrlView(menu->AsMenuModel());
  });
  ASSERT_TRUE(control);
  host.Show(control, Box2d{0, 0, 300, 200});
  host.Paint();
  auto table = [&]() -> MenuTableCtrlModel& {
    const ptr<IView> scroll = static_cast<SimpleScrollModel*>(control.GetViewModel().Object)->CreateView();
    return *static_cast<MenuTableCtrlModel*>(scroll.GetViewModel().Object);
  };
  Edit(atA_, [&] { EXPECT_EQ(table().GetNumRows(), 2); });
  Replica& atC = sites_.Add();
  ASSERT_GT(test::SyncUntilQuiet(atA_, atC), 0);
  test::TempDir usersC;
  ASSERT_NE(test::InitArena(atC, Id(3), "Cy", false, usersC), nullptr);
  ASSERT_GT(test::SyncUntilQuiet(atA_, atC), 0);
  Read(atA_, [&] {
    EXPECT_TRUE(offered.IsStale());
    EXPECT_EQ(offered.Get(), 3);
    offered.Evict();
  });
  host.Paint();
  Edit(atA_, [&] {
    EXPECT_EQ(table().GetNumRows(), 3);
    EXPECT_EQ(Str(menu->GetItemText(2)), "Cy");
    EXPECT_TRUE(table().GetCellView(2, 0));
  });
}

// A duplicates the first child while B removes it: both end with the same
// children in one order.
TEST_F(TwoSites, ADuplicateAndARemovalMadeApartConverge) {
  Edit(atA_, [&] {
    for (const char* label : {"x", "y"}) AppendActivity(*HomeVec(a_), cref<MActivity>(test::Leaf(label)));
  });
  Sync();
  ASSERT_EQ(Read(atB_, [&] { return test::Labels(*HomeVec(b_)); }), (std::vector<std::string>{"x", "y"}));
  EXPECT_TRUE(Edit(atA_, [&] { return DuplicateActivity(*HomeVec(a_), 0); }));
  EXPECT_TRUE(Edit(atB_, [&] { return RemoveActivity(*HomeVec(b_), 0); }));
  Sync();
  const std::vector<std::string> atA = Read(atA_, [&] { return test::Labels(*HomeVec(a_)); });
  EXPECT_EQ(Read(atB_, [&] { return test::Labels(*HomeVec(b_)); }), atA);
  EXPECT_EQ(atA, (std::vector<std::string>{"x", "y"})) << "the copy stays, the original goes";
}

// Two texts posted at A and three at B, apart, show in one order at both,
// each site's in its own order.
TEST_F(TwoSites, EventTextsPostedApartShowInOneOrder) {
  Edit(atA_, [&] { AppendActivity(*HomeVec(a_), cref<MActivity>(CreateEventsActivity())); });
  Sync();
  const TRoomId room = Read(atA_, [&] { return a_->GetHomeRoomId(Id(1)); });
  const std::vector<std::string> fromA = {"entered the room", "set random piece positions"};
  const std::vector<std::string> fromB = {"entered the room", "shuffled", "left the room"};
  for (const std::string& text : fromA) Edit(atA_, [&] { a_->GetRoom(room)->PostEventMessage(xstring(text.c_str())); });
  for (const std::string& text : fromB) Edit(atB_, [&] { b_->GetRoom(room)->PostEventMessage(xstring(text.c_str())); });
  Sync();
  auto textsAt = [&](Replica& r, Arena* arena) {
    return Read(r, [&] {
      std::vector<std::pair<std::string, MGuid>> texts;
      MChat* log = FindChatActivity(arena->GetRoom(room)->GetRootActivity(), true);
      for (const auto& m : log->GetMessages()) texts.push_back({Str(m->GetText()), m->GetUserId()});
      return texts;
    });
  };
  const auto atA = textsAt(atA_, a_);
  EXPECT_EQ(textsAt(atB_, b_), atA);
  ASSERT_EQ(atA.size(), 5u);
  std::vector<std::string> byA, byB;
  for (const auto& [text, user] : atA) (user == Id(1) ? byA : byB).push_back(text);
  EXPECT_EQ(byA, fromA);
  EXPECT_EQ(byB, fromB);
}

// Bob leaves a puzzle at B while dragging a piece, with his home and cursor
// on the board: destroying his board resets his record, and A sees it
// without a drag, a home or a cursor.
TEST_F(TwoSites, ABoardGoneAtOneSiteLeavesNoIconOrDragOfItsUserAtTheOther) {
  Edit(atA_, [&] {
    MTessel* model = CreateTesselModel();
    AppendActivity(*HomeVec(a_), cref<MActivity>(CreateMActivity(pref<IPersistable>(model->AsIPersistable()),
                                                                 xstring("Tessel"))));
  });
  Sync();
  auto bobAt = [&](Replica& r, Arena* arena) {
    return Read(r, [&] {
      const cref<MTesselUser>* found = TesselAt(arena)->GetTesselUsers().Find(Id(2));
      return found != nullptr ? found->Deref() : nullptr;
    });
  };
  {
    test::OnSite on(atB_);
    test::ViewHost host;
    TesselApp* app = ShowPuzzleAtB(host);
    Edit(atB_, [&] {
      MTesselUser* bob = app->GetUserRecord();
      ASSERT_NE(bob, nullptr) << "made when his board was created";
      bob->SetPieceIndexBeingMoved(7);
      bob->SetHomePos(MPoint2d{0.3, 0.4});
      bob->SetCursorPos(MPoint2d{0.5, 0.6});
    });
    Sync();
    MTesselUser* atA = bobAt(atA_, a_);
    ASSERT_NE(atA, nullptr);
    EXPECT_EQ(Read(atA_, [&] { return atA->GetPieceIndexBeingMoved(); }), 7);
    // The host goes: the board is unlinked and destroyed.
    Edit(atB_, [&] { RemoveGcRoot(app->AsIObject()); });
  }
  Sync();
  MTesselUser* atA = bobAt(atA_, a_);
  ASSERT_NE(atA, nullptr);
  Read(atA_, [&] {
    EXPECT_EQ(atA->GetPieceIndexBeingMoved(), -1);
    EXPECT_EQ(atA->GetHomePos(), (MPoint2d{-1, -1}));
    EXPECT_EQ(atA->GetCursorPos(), (MPoint2d{-1, -1}));
  });
}

// A join made at A is heard at B as another user's snap: once for each
// change, while B's settings let him hear it, and only while some join
// exists; a join B makes himself is not another user's.
TEST_F(TwoSites, AJoinAtAIsHeardAtBOnceWhileHisSettingsAllow) {
  Edit(atA_, [&] {
    AppendActivity(*HomeVec(a_), cref<MActivity>(CreateMActivity(pref<IPersistable>(CreateTesselModel()->AsIPersistable()),
                                                                 xstring("Tessel"))));
  });
  Sync();
  test::OnSite on(atB_);
  test::ViewHost host;
  TesselApp* app = ShowPuzzleAtB(host);
  TesselView* board = Read(atB_, [&] { return app->GetView(); });
  ASSERT_NE(board, nullptr);
  // The sounds B plays, kept under his lock (his animation thread may be
  // the one that builds the groups).
  std::vector<const Sound*> heard;
  Edit(atB_, [&] { board->Drag().playSound = [&heard](const Sound& sound) { heard.push_back(&sound); }; });
  const Sound* remote = &board->Sounds()->remoteSnap;
  // B's board has its groups, as its drawing and its status text read them
  // (this board has no textures, so its drawing stops before them).
  Read(atB_, [&] { (void)board->GetGroups(); });
  const auto joinAt = [&](Replica& site, Arena* arena, int32 piece, bool joined) {
    Edit(site, [&] { SetPieceJoinedOnRight(TesselAt(arena), piece, joined); });
  };
  const auto hearsRemoteSnaps = [&](bool on) {
    Edit(atB_, [&] { board->GetSettings()->SetSoundSettings_EnableRemoteSnapSounds(on); });
  };
  const struct {
    const char* what;
    std::function<void()> change;
    std::size_t heard;  // remote snaps heard at B so far
  } steps[] = {
      {"a join at A", [&] { joinAt(atA_, a_, 0, true); }, 1},
      {"nothing changed", [] {}, 1},
      {"a join at B", [&] { joinAt(atB_, b_, 3, true); }, 1},
      {"a join at A, B's remote snaps off",
       [&] {
         hearsRemoteSnaps(false);
         joinAt(atA_, a_, 6, true);
       },
       1},
      {"a join at A, B's remote snaps on again",
       [&] {
         hearsRemoteSnaps(true);
         joinAt(atA_, a_, 1, true);
       },
       2},
      {"A takes one join apart, others stay", [&] { joinAt(atA_, a_, 1, false); }, 3},
      {"A takes the last joins apart",
       [&] {
         for (int32 piece : {0, 3, 6}) joinAt(atA_, a_, piece, false);
       },
       3},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    test::SyncUntilQuiet(atA_, atB_);
    // B's board builds its groups, then reads them again.
    for (int i = 0; i < 2; ++i) Read(atB_, [&] { (void)board->GetGroups(); });
    Read(atB_, [&] {
      EXPECT_EQ(heard, std::vector<const Sound*>(step.heard, remote));
    });
  }
  Edit(atB_, [&] { RemoveGcRoot(app->AsIObject()); });
}

// A renames the second child through its row of the edit-activities table
// and moves the first down; B sees both.
TEST_F(TwoSites, ARenameAndAMoveMadeInTheTableAtAShowAtB) {
  Edit(atA_, [&] {
    for (const char* label : {"x", "y", "z"}) AppendActivity(*HomeVec(a_), cref<MActivity>(test::Leaf(label)));
  });
  Sync();
  Edit(atA_, [&] {
    auto* table = new EditActivitiesTableModel(HomeVec(a_));
    RegisterGcObject(table->AsIObject());
    table->SetSelectedItem(1);
    table->SetEnableEditName(true);
    auto* row = new ActivityNameViewModel(table, 1, nullptr);
    RegisterGcObject(row->AsIObject());
    row->InsertText(1, "!", 1);
    EXPECT_TRUE(row->Commit());
    EXPECT_TRUE(MoveActivityDown(*HomeVec(a_), 0));
  });
  Sync();
  Read(atB_, [&] {
    EXPECT_EQ(test::Labels(*HomeVec(b_)), (std::vector<std::string>{"y", "x", "z"}));
    EXPECT_EQ(Str(HomeVec(b_)->GetActivities()[0]->GetName()), "y!");
  });
}

// A shared selection of 2 set at A: the child a slide show shows is child 2
// at both sites, whatever B's own selection.
TEST_F(TwoSites, ASharedSelectionShowsTheSameChildAtBothSites) {
  Edit(atA_, [&] {
    for (const char* label : {"x", "y", "z"}) AppendActivity(*HomeVec(a_), cref<MActivity>(test::Leaf(label)));
    HomeVec(a_)->SetLayoutType(EActivityVecLayoutType::SlideShow);
    HomeVec(a_)->SetSelectedActivity(2);
  });
  Sync();
  for (auto [site, arena] : {std::pair{&atA_, a_}, std::pair{&atB_, b_}}) {
    Edit(*site, [&] {
      MActivity* root = arena->GetHomeRoom(Id(1))->GetRoomModel()->GetRootActivity().Deref();
      Activity* activity = Activity::Make(nullptr, root, FindActivityModel(*root));
      ActivityVec* vec = ActivityVec::Of(*activity);
      vec->ActivityVecState_model_mixin::SetSelectedActivity(0);
      const int64 shown = vec->GetShownChild();
      ASSERT_EQ(shown, 2);
      EXPECT_EQ(test::LabelOf(vec->GetActivities()[static_cast<ssize32>(shown)]->GetNode()), "z");
    });
  }
}

}  // namespace
}  // namespace orvo
