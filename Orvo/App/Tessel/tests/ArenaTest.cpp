// The arena and its rooms at run time: finding or making the shared root,
// home rooms, run-time rooms and their lifetime, the rooms the arena page
// offers, and event texts posted into rooms' events logs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Tessel/activities/RoomList.h"
#include "Tessel/chat/Chat.h"
#include "Tessel/puzzle/TesselCommands.h"
#include "ovImage/MagickImage.h"
#include "TesselTesting.h"
#include "ovObject/FieldNotification.h"
#include "ovObject/GeneratedCode.h"
#include "ovObject/ReflectedValuePrinter.h"
#include "ovObject/ReflectionExceptions.h"
#include "ovOperation/WorkingSet.h"
#include "ovOperation/gen/UTRoot.h"
#include "ovTessel/gen/MActivity.h"
#include "ovTessel/gen/MActivityVec.h"
#include "ovTessel/gen/MArena.h"
#include "ovTessel/gen/MChat.h"
#include "ovTessel/gen/MChatMessage.h"
#include "ovTessel/gen/MRoom.h"
#include "ovTessel/gen/MRoomList.h"
#include "ovTessel/gen/MTessel.h"
#include "ovTessel/gen/MUserAccounts.h"
#include "ovUtils/testing/TraceCapture.h"
#include "ovView/tests/TestImages.h"

namespace orvo {
namespace {

using test::Id;
using test::Str;

class ArenaTest : public test::TesselSite {
 protected:
  // The working set's root entry "Arena".
  const xvector<pref<IObject>>* ArenaEntry() {
    return site_->machine->GetUTRoot().GetModel().Map.Find(xstring("Arena"));
  }
  // A new room under the id, recorded as Init records its home room.
  MRoom* AddRoom(Arena& arena, const TRoomId& id) {
    return InTransaction([&] {
      MRoom* room = CreateMRoom();
      Path path = MArena::ModelPath_Rooms();
      path.Append(&id, 16);
      gen::AssignField(path, &arena.GetArenaRoot()->GetModel().Rooms[id], cref<MRoom>(room),
                       arena.GetArenaRoot()->AsIObject());
      return room;
    });
  }
  // The messages of an events log.
  static std::vector<std::string> Texts(MChat* chat) {
    std::vector<std::string> texts;
    for (const auto& m : chat->GetMessages()) texts.push_back(Str(m->GetText()));
    return texts;
  }
  static MChat* ChatOf(MActivity* node) { return static_cast<MChat*>(node->GetActivity().Deref().Object); }
};

// What the home room of a new data set holds: the root's layout, and each
// child's name with the class of its activity.
struct Seeded {
  EActivityVecLayoutType layout;
  std::vector<std::string> children;
  MTessel* puzzle = nullptr;
};
Seeded SeededRoom(Arena& arena, const TUserId& user) {
  Seeded seeded;
  MActivityVec* vec = test::VecOf(arena.GetHomeRoom(user)->GetRoomModel()->GetRootActivity().Deref());
  seeded.layout = vec->GetLayoutType();
  for (const auto& child : vec->GetActivities()) {
    const ptr<IPersistable> activity = child->GetActivity().Deref();
    const ReflectedClass* c = AsIObject(activity).GetReflectedClass();
    seeded.children.push_back(Str(child->GetName()) + ":" + c->Name);
    if (c == &MTessel::InitReflectedClass()) seeded.puzzle = static_cast<MTessel*>(activity.Object);
  }
  return seeded;
}

// A host that makes the data set (a service, or a program that listens, as
// the run command's first start does) seeds its home room from the
// configuration: a slide show over the puzzle of its piece counts and
// geometry factor, a chat and the events log. The puzzle's picture is the
// configured one, else (with a trace line) the installed one; a program
// that is no host, and a host that finds its data set, seed nothing.
struct SeedCase {
  const char* name;
  bool isService;
  bool listens;
  const char* image;  // a file name in the test's folder
  std::vector<std::string> children;
  MPoint2i pictureSize;
  bool traced;
};

const std::vector<std::string> kSeeded{"Tessel:orvo::MTessel", "Chat:orvo::MChat", "Events:orvo::MChat"};

class SeedTest : public ArenaTest, public ::testing::WithParamInterface<SeedCase> {};

TEST_P(SeedTest, AServiceMakingTheDataSetSeedsItsHomeRoom) {
  const SeedCase& c = GetParam();
  test::TempDir files;
  MagickImage picture = test::MakeImage(64, 48, [](int x, int y) { return test::Bgro{x * 4, y * 5, 100, 0}; });
  picture.Image().magick("PNG");
  picture.Image().write(files / "picture.png");
  files.Write("garbage.png", "not a picture");
  TesselConfig config = ConfigOf("Sol", true);
  config.service = c.isService;
  config.listen = c.listens;
  config.numRows = 3;
  config.numCols = 4;
  config.geometryFactor = 20;
  const std::string image = files / c.image;
  config.image = xstring(image.c_str());
  SetConfiguredTesselPicture(config.image);

  test::TraceCapture trace;
  Arena* arena = InitArena(Id(1), config);
  ASSERT_NE(arena, nullptr);
  const std::string traced = trace.Text();
  EXPECT_EQ(traced.find("Couldn't read the tessel image " + image + ": ") != std::string::npos, c.traced) << traced;
  Locked([&] {
    const Seeded seeded = SeededRoom(*arena, Id(1));
    EXPECT_EQ(seeded.layout, c.children.empty() ? EActivityVecLayoutType::Stack : EActivityVecLayoutType::SlideShow);
    EXPECT_EQ(seeded.children, c.children);
    if (seeded.puzzle == nullptr) return;
    MTessel& puzzle = *seeded.puzzle;
    EXPECT_EQ(puzzle.GetNumRows(), 3);
    EXPECT_EQ(puzzle.GetNumCols(), 4);
    EXPECT_EQ(puzzle.GetGeometryFactor(), 20);
    EXPECT_EQ(puzzle.GetImage_Size(), c.pictureSize);
    EXPECT_NE(puzzle.GetImage_Ref().Get(), nullptr) << "the encoded picture";
    EXPECT_EQ(puzzle.GetPiecePositions().Count(), 12) << "laid out for the configured grid";
  });
  EXPECT_GT(site_->machine->HistoryBufferSize(), 0) << "recorded with the start-up's batch";

  // A second start finds the data set and writes nothing.
  spy_->calls.clear();
  Arena* again = InitArena(Id(1), config);
  ASSERT_NE(again, nullptr);
  EXPECT_TRUE(spy_->Of("BeforeAssign").empty());
  Locked([&] { EXPECT_EQ(SeededRoom(*again, Id(1)).children, c.children); });
  SetConfiguredTesselPicture(xstring());
}

INSTANTIATE_TEST_SUITE_P(
    Seeds, SeedTest,
    ::testing::Values(
        SeedCase{"AServiceWithAReadablePicture", true, false, "picture.png", kSeeded, {64, 48}, false},
        SeedCase{"AListeningProgram", false, true, "picture.png", kSeeded, {64, 48}, false},
        SeedCase{"AMissingPicture", true, false, "missing.png", kSeeded, {1024, 768}, true},
        SeedCase{"AFileOfNoPicture", false, true, "garbage.png", kSeeded, {1024, 768}, true},
        SeedCase{"NoHost", false, false, "picture.png", {}, {}, false}),
    [](const ::testing::TestParamInfo<SeedCase>& info) { return std::string(info.param.name); });

// The first start with create on an empty store makes the arena, its
// accounts and the user's home room: a root node "New Room" over an empty
// vector, under a new id.
TEST_F(ArenaTest, TheFirstStartMakesTheArenaAndAHomeRoom) {
  Arena* arena = InitArena(Id(1));
  ASSERT_NE(arena, nullptr);
  Locked([&] {
    const xvector<pref<IObject>>* entry = ArenaEntry();
    ASSERT_NE(entry, nullptr);
    ASSERT_EQ(entry->Count(), 1);
    MArena* root = arena->GetArenaRoot();
    EXPECT_EQ(DerefPref((*entry)[0]).Object, root);
    EXPECT_EQ(FindArenaRoot(*site_->machine), root);
    MUserAccounts* accounts = root->GetUserAccounts().Get();
    ASSERT_NE(accounts, nullptr);
    EXPECT_EQ(accounts->GetMap().size(), 1);
    ASSERT_EQ(root->GetRooms().size(), 1);
    const TRoomId home = arena->GetHomeRoomId(Id(1));
    EXPECT_NE(home, TRoomId{});
    const cref<MRoom>* room = root->GetRooms().Find(home);
    ASSERT_NE(room, nullptr);
    MActivity* top = (*room)->GetRootActivity().Deref();
    EXPECT_EQ(Str(top->GetName()), "New Room");
    EXPECT_TRUE(test::VecOf(top)->GetActivities().Empty());
    EXPECT_EQ(arena->GetHomeRoomId(Id(2)), TRoomId{});
    EXPECT_EQ(arena->GetHomeRoom(Id(2)), nullptr);
  });
  EXPECT_GT(site_->machine->HistoryBufferSize(), 0) << "recorded";

  // A second start of the user finds it all and writes nothing.
  spy_->calls.clear();
  Arena* again = InitArena(Id(1));
  ASSERT_NE(again, nullptr);
  EXPECT_TRUE(spy_->Of("BeforeAssign").empty());
  Locked([&] {
    EXPECT_EQ(again->GetArenaRoot(), arena->GetArenaRoot());
    EXPECT_EQ(ArenaEntry()->Count(), 1);
    EXPECT_EQ(again->GetArenaRoot()->GetRooms().size(), 1);
  });
}

TEST_F(ArenaTest, WithoutAnArenaAStartThatDoesNotCreateFails) {
  EXPECT_EQ(InitArena(Id(1), "Ann", false), nullptr);
  Locked([&] {
    EXPECT_EQ(FindArenaRoot(*site_->machine), nullptr);
    ASSERT_NE(ArenaEntry(), nullptr) << "the lookup adds the entry";
    EXPECT_TRUE(ArenaEntry()->Empty());
  });
}

// What a peer placed under "Arena" must be an arena.
TEST_F(ArenaTest, AnArenaEntryHoldingAnotherClassIsRefused) {
  InTransaction([&] {
    UTRoot& root = site_->machine->GetUTRoot();
    const pref<IObject> room(CreateMRoom()->AsIPersistable());
    const octet steps[] = {0, 5, 'A', 'r', 'e', 'n', 'a'};
    InsertIntoVectorField16(Path(steps, 7), &root.GetModel().Map[xstring("Arena")], 0, &room, 1, root.AsIObject());
  });
  Locked([&] { EXPECT_THROW(FindArenaRoot(*site_->machine), TypeMismatchException); });
}

// Every user with a home room is offered, in user-id order; the list
// follows a user who arrives later. A room is one Room until the nodes are
// evicted; an id without room stays without Room until then.
TEST_F(ArenaTest, RoomsAreOfferedByUserAndKeptUntilEvicted) {
  Arena* arena = InitArena(Id(2), "Bob");
  CachedNode<int64> offered(xstring("offered"), {}, [&] { return int64{arena->GetAvailableRooms().Count()}; });
  Locked([&] { EXPECT_EQ(offered.Get(), 1); });
  InitArena(Id(1), "Ann");
  Locked([&] {
    EXPECT_TRUE(offered.IsStale()) << "a new account and home page";
    EXPECT_EQ(offered.Get(), 2);
    const xvector<UserRoom>& rooms = arena->GetAvailableRooms();
    ASSERT_EQ(rooms.Count(), 2);
    EXPECT_EQ(rooms[0].user->GetUserId(), Id(1));
    EXPECT_EQ(rooms[1].user->GetUserId(), Id(2));
    EXPECT_EQ(rooms[0].room, arena->GetHomeRoom(Id(1)));
    EXPECT_EQ(rooms[1].room->GetRoomModel(), arena->GetArenaRoot()->GetRooms().Find(arena->GetHomeRoomId(Id(2)))->Get());

    Room* room = arena->GetHomeRoom(Id(1));
    EXPECT_EQ(arena->GetRoom(arena->GetHomeRoomId(Id(1))), room);
    EXPECT_EQ(arena->GetRoom(Id(77)), nullptr);
  });
  AddRoom(*arena, Id(77));
  Locked([&] {
    EXPECT_EQ(arena->GetRoom(Id(77)), nullptr) << "found without observing";
    Room* before = arena->GetHomeRoom(Id(1));
    arena->EvictCachedNodes();
    ASSERT_NE(arena->GetRoom(Id(77)), nullptr);
    EXPECT_NE(arena->GetHomeRoom(Id(1)), before) << "a new Room";
    EXPECT_EQ(arena->GetRoom(Id(77))->GetRoomModel()->GetRootActivity()->GetName(), xstring("New Room"));
  });
  offered.Evict();
}

// A room's root Activity is one object until the room's root changes; a
// room has its own printed state.
TEST_F(ArenaTest, ARoomsRootActivityFollowsItsRoot) {
  Arena* arena = InitArena(Id(1));
  Locked([&] {
    Room* room = arena->GetHomeRoom(Id(1));
    Activity* root = room->GetRootActivity();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(room->GetRootActivity(), root);
    EXPECT_EQ(root->GetRoom(), room);
    EXPECT_EQ(Str(root->GetNode()->GetName()), "New Room");
    InTransaction([&] { room->GetRoomModel()->SetRootActivity(cref<MActivity>(CreateNodeActivity())); });
    Activity* other = room->GetRootActivity();
    EXPECT_NE(other, root);
    EXPECT_EQ(Str(other->GetNode()->GetName()), "New node");
    InTransaction([&] { room->GetRoomModel()->SetRootActivity(cref<MActivity>()); });
    EXPECT_EQ(room->GetRootActivity(), nullptr);

    room->SetShowSettingsMenu(true);
    StringTextWriter w;
    WriteReflectedClassValue(w, *room->GetReflectedClass(), room);
    const std::string printed = Str(w.ToXString());
    EXPECT_NE(printed.find("Room(0,false,false,true)"), std::string::npos) << printed;
  });
}

// Event texts go, as the local user, into the first events log of a room's
// tree, depth first; a room without one gets nothing; the arena posts only
// into the rooms that have a Room.
TEST_F(ArenaTest, EventsGoToTheFirstEventsLogOfTheRoomsThatAreOpen) {
  Arena* arena = InitArena(Id(1));
  AddRoom(*arena, Id(50));
  AddRoom(*arena, Id(60));
  MChat *inner = nullptr, *outer = nullptr, *other = nullptr, *chat = nullptr;
  InTransaction([&] {
    // Home room: [chat, node [events inner], events outer]; room 50: [events other]; room 60: no log.
    MActivityVec* home = test::VecOf(arena->GetHomeRoom(Id(1))->GetRoomModel()->GetRootActivity().Deref());
    MActivity* chatNode = CreateChatActivity();
    chat = ChatOf(chatNode);
    MActivity* nested = CreateNodeActivity();
    MActivity* innerNode = CreateEventsActivity();
    MActivity* outerNode = CreateEventsActivity();
    inner = ChatOf(innerNode);
    outer = ChatOf(outerNode);
    AppendActivity(*test::VecOf(nested), cref<MActivity>(innerNode));
    for (MActivity* n : {chatNode, nested, outerNode}) AppendActivity(*home, cref<MActivity>(n));
    MActivity* otherNode = CreateEventsActivity();
    other = ChatOf(otherNode);
    AppendActivity(*test::VecOf(arena->GetRoom(Id(50))->GetRoomModel()->GetRootActivity().Deref()),
                   cref<MActivity>(otherNode));
  });
  Locked([&] {
    Room* home = arena->GetHomeRoom(Id(1));
    EXPECT_EQ(FindChatActivity(home->GetRootActivity(), true), inner);
    EXPECT_EQ(FindChatActivity(home->GetRootActivity(), false), chat);
    EXPECT_EQ(FindChatActivity(nullptr, true), nullptr);
    arena->EvictCachedNodes();
    arena->GetHomeRoom(Id(1));
    arena->GetRoom(Id(60));
  });
  InTransaction([&] { arena->PostEventMessage(xstring("entered the room")); });
  Locked([&] {
    EXPECT_EQ(Texts(inner), (std::vector<std::string>{"entered the room"}));
    EXPECT_EQ(inner->GetMessages()[0]->GetUserId(), Id(1));
    EXPECT_TRUE(Texts(outer).empty());
    EXPECT_TRUE(Texts(other).empty()) << "room 50 has no Room";
    EXPECT_TRUE(Texts(chat).empty());
  });
  InTransaction([&] { arena->GetRoom(Id(50))->PostEventMessage(xstring("set random piece positions")); });
  Locked([&] { EXPECT_EQ(Texts(other), (std::vector<std::string>{"set random piece positions"})); });
}

// A collection keeps what the cached nodes hold: the rooms, their root
// activities, their managers and the children's activities stay as they
// were.
TEST_F(ArenaTest, ACollectionKeepsWhatTheNodesHold) {
  Arena* arena = InitArena(Id(1));
  InTransaction([&] {
    MActivityVec* home = test::VecOf(arena->GetHomeRoom(Id(1))->GetRoomModel()->GetRootActivity().Deref());
    for (const char* label : {"a", "b"}) AppendActivity(*home, cref<MActivity>(test::Leaf(label)));
  });
  struct Seen {
    Room* room;
    Activity* root;
    ActivityVec* manager;
    std::vector<Activity*> children;
  };
  auto look = [&] {
    return Locked([&] {
      Room* room = arena->GetHomeRoom(Id(1));
      Activity* root = room->GetRootActivity();
      ActivityVec* manager = ActivityVec::Of(*root);
      const xvector<Activity*>& children = manager->GetActivities();
      return Seen{room, root, manager, std::vector<Activity*>(children.begin(), children.end())};
    });
  };
  const Seen before = look();
  ASSERT_EQ(before.children.size(), 2u);
  site_->space->GetCSpace()->SynchronousGc();
  const Seen after = look();
  EXPECT_EQ(after.room, before.room);
  EXPECT_EQ(after.root, before.root);
  EXPECT_EQ(after.manager, before.manager);
  EXPECT_EQ(after.children, before.children);
  Locked([&] {
    EXPECT_EQ(test::LabelOf(after.children[1]->GetNode()), "b");
    EXPECT_EQ(after.children[0]->GetRoom(), after.room);
  });
}

TEST_F(ArenaTest, ARoomListIsAnActivityWithoutView) {
  Arena* arena = InitArena(Id(1));
  Locked([&] {
    auto* list = test::NewModel<MRoomList>();
    MActivity* node = CreateMActivity(pref<IPersistable>(list->AsIPersistable()), xstring("Rooms"));
    Room* room = arena->GetHomeRoom(Id(1));
    Activity* activity = Activity::Make(room, node, FindActivityModel(*node));
    const ptr<IActivity> model = activity->GetModel();
    ASSERT_TRUE(model);
    EXPECT_FALSE(model.HasChildActivities());
    EXPECT_TRUE(model.EnableChatOverlay(*activity));
    EXPECT_FALSE(model.CreateView(*activity));
    auto* manager = static_cast<RoomList*>(activity->GetActivityMgr().Object);
    EXPECT_EQ(manager->GetReflectedClass(), &RoomList::Record());
    EXPECT_EQ(manager->GetList(), list);
    EXPECT_EQ(manager->GetRoom(), room);
    EXPECT_EQ(model.GetNumStabs(*activity), 0);
    EXPECT_EQ(Str(model.GetStabName(*activity, 0)), "Rooms");
  });
}

}  // namespace
}  // namespace orvo
