// Rooms, the arena, room lists and home pages: their stored forms, rooms
// written by older versions, printed forms, and copies of the arena's maps.
#include <gtest/gtest.h>

#include <string>

#include "TesselFixtures.h"
#include "ovModel/gen/MImageRodObject.h"
#include "ovObject/ThreadState.h"
#include "ovObject/tests/ValueTestUtil.h"
#include "ovTessel/gen/MActivity.h"
#include "ovTessel/gen/MArena.h"
#include "ovTessel/gen/MHomePage.h"
#include "ovTessel/gen/MRoom.h"
#include "ovTessel/gen/MRoomList.h"
#include "ovTessel/gen/MUserAccounts.h"
#include "ovUtils/Exceptions.h"

namespace orvo {
namespace {

using test::Bytes;
using test::Concat;
using test::Hex;
using test::Made;
using test::ObjectForm;
using test::Printed;
using test::ReadObject;

using test::Id;

// New maps' trees live in the test's object space.
using RoomModel = test::TesselObjects;

// A room's name "abc", a 64 x 32 picture with no bytes, its title "t" and
// three activities: what rooms of rows 0 and 1 held before their tree.
const Bytes kOldRoomFields = Hex("03 61 62 63  40 00 00 00 20 00 00 00 00  01 74  03 01 05 01 06 01 07");

TEST_F(RoomModel, RoomsOfEveryRowReadTheirRoot) {
  struct Case {
    const char* what;
    Bytes record;
    OID root;
    Bytes written;
  };
  const Case cases[] = {
      {"row 0: the old fields and no root", Concat({{0x00}, kOldRoomFields}), OID{}, Hex("03 00")},
      {"row 1: the old fields, then the root", Concat({{0x01}, kOldRoomFields, Hex("01 08")}), OID{8, 1}, Hex("03 01 08")},
      {"row 2: the root alone", Hex("02 01 08"), OID{8, 1}, Hex("03 01 08")},
      {"row 3", Hex("03 01 08"), OID{8, 1}, Hex("03 01 08")},
  };
  for (const Case& c : cases) {
    Made<MRoom> room;
    ReadObject(*room, c.record);  // to the last byte
    EXPECT_EQ(room->GetRootActivity().GetOid(), c.root) << c.what;
    EXPECT_EQ(ObjectForm(*room), c.written) << c.what;
  }
  // Old records cut anywhere, and an old activity count beyond the bytes
  // left, are refused before anything is made of them.
  const Bytes row1 = Concat({{0x01}, kOldRoomFields, Hex("01 08")});
  for (size_t n = 1; n < row1.size(); ++n) {
    Made<MRoom> room;
    EXPECT_THROW(room->Deserialise(InputArchive(row1.data(), n)), EndOfStreamException) << n;
  }
  Made<MRoom> room;
  EXPECT_THROW(ReadObject(*room, Hex("00 00  00 00 00 00 00 00 00 00 00  00  F0 FF FF FF FF 01 05")),
               EndOfStreamException);
}

TEST_F(RoomModel, ListsPagesAndTheArenaInTheirStoredForm) {
  Made<MRoomList> list;
  EXPECT_EQ(ObjectForm(*list), Hex("03 00"));
  list->SetRooms(test::Vec({cref<MRoom>(OID{5, 1}), cref<MRoom>(OID{6, 1})}));
  EXPECT_EQ(ObjectForm(*list), Hex("03 02 01 05 01 06"));
  Made<MRoomList> listBack;
  ReadObject(*listBack, ObjectForm(*list));
  EXPECT_TRUE(*listBack == *list);

  Made<MHomePage> page;
  EXPECT_EQ(ObjectForm(*page), Hex("03  00 00 00 00 00 00 00 00 00  00  00"));
  page->SetBackdropImage(MImage{MPoint2i{4, 3}, cref<MImageRodObject>(OID{9, 2})});
  page->SetTitle(xstring("Hi"));
  page->SetRooms(test::Vec({cref<MRoom>(OID{5, 1})}));
  const Bytes pageForm = Hex("03  04 00 00 00 03 00 00 00 02 09  02 48 69  01 01 05");
  EXPECT_EQ(ObjectForm(*page), pageForm);
  Made<MHomePage> pageBack;
  ReadObject(*pageBack, pageForm);
  EXPECT_TRUE(*pageBack == *page);

  // A new arena's maps have trees without ids yet: written as null
  // references.
  Made<MArena> arena;
  EXPECT_EQ(ObjectForm(*arena), Hex("03 00 00 00"));
  arena->SetUserAccounts(cref<MUserAccounts>(OID{7, 1}));
  EXPECT_EQ(ObjectForm(*arena), Hex("03 01 07 00 00"));

  // Counts beyond the bytes left are refused before anything is allocated.
  Made<MRoomList> big;
  EXPECT_THROW(ReadObject(*big, Hex("03 F0 FF FF FF FF 01 05")), EndOfStreamException);
  Made<MHomePage> bigPage;
  EXPECT_THROW(ReadObject(*bigPage, Hex("03 00 00 00 00 00 00 00 00 00 00 F0 FF FF FF FF 01 05")),
               EndOfStreamException);
}

TEST_F(RoomModel, PrintedForms) {
  Made<MRoom> room;
  EXPECT_EQ(Printed(*room), "MRoom(null)");
  room->SetRootActivity(cref<MActivity>(OID{8, 1}));
  EXPECT_EQ(Printed(*room), "MRoom(00000001.00000008)");
  EXPECT_EQ(Printed(*Made<MRoomList>()), "MRoomList([])");
  Made<MHomePage> page;
  EXPECT_EQ(Printed(*page), "MHomePage(MImage(MPoint2i(0,0),null),,[])");
  page->SetTitle(xstring("Home"));
  page->SetRooms(test::Vec({cref<MRoom>(OID{5, 1})}));
  EXPECT_EQ(Printed(*page), "MHomePage(MImage(MPoint2i(0,0),null),Home,[00000001.00000005])");
  EXPECT_EQ(Printed(*Made<MArena>()), "MArena(null,{},{})");
}

// A copied arena owns trees of its own with the source's content; an
// assigned one has its trees' content replaced by the source's.
TEST_F(RoomModel, CopiesOfTheArenaOwnTheirTrees) {
  Made<MArena> arena;
  Made<MRoom> rooms[2];
  arena->GetRooms()[Id(1)] = cref<MRoom>(rooms[0].object);
  arena->GetRooms()[Id(2)] = cref<MRoom>(rooms[1].object);
  arena->GetHomePages()[Id(10)] = Id(2);
  arena->SetUserAccounts(cref<MUserAccounts>(OID{7, 1}));

  MArena_model copy(arena->GetModel());
  EXPECT_NE(&copy.Rooms.Tree(), &arena->GetRooms().Tree());
  EXPECT_NE(&copy.HomePages.Tree(), &arena->GetHomePages().Tree());
  EXPECT_TRUE(copy == arena->GetModel());
  EXPECT_EQ(copy.UserAccounts.GetOid(), (OID{7, 1}));
  copy.Rooms.Erase(Id(1));
  copy.HomePages[Id(11)] = Id(1);
  EXPECT_EQ(arena->GetRooms().size(), 2);
  EXPECT_EQ(arena->GetHomePages().size(), 1);

  MArena_model assigned;
  assigned.Rooms[Id(3)] = cref<MRoom>(rooms[0].object);
  const void* targetRooms = &assigned.Rooms.Tree();
  assigned = arena->GetModel();
  EXPECT_EQ(&assigned.Rooms.Tree(), targetRooms) << "the target keeps its trees";
  EXPECT_EQ(assigned.Rooms.size(), 2);
  EXPECT_EQ(assigned.Rooms.Find(Id(3)), nullptr);
  ASSERT_NE(assigned.HomePages.Find(Id(10)), nullptr);
  EXPECT_TRUE(*assigned.HomePages.Find(Id(10)) == Id(2));
  EXPECT_TRUE(assigned == arena->GetModel());
}

}  // namespace
}  // namespace orvo
