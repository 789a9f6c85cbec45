// Users, their settings and the accounts of all users in their stored forms;
// copies of the models that hold maps; and a whole puzzle through a store.
#include <gtest/gtest.h>

#include <string>

#include "TesselFixtures.h"
#include "ovObject/CSpaceLock.h"
#include "ovObject/tests/ValueTestUtil.h"
#include "ovTessel/TesselPiecePosition.h"
#include "ovTessel/gen/MTessel.h"
#include "ovTessel/gen/MTesselPieceJoin.h"
#include "ovTessel/gen/MTesselSoundSettings.h"
#include "ovTessel/gen/MTesselUser.h"
#include "ovTessel/gen/MThrowPieceSettings.h"
#include "ovTessel/gen/MUser.h"
#include "ovTessel/gen/MUserAccounts.h"
#include "ovTessel/gen/MUserSettings.h"
#include "ovTessel/gen/MUserTesselSettings.h"
#include "ovTessel/gen/TesselPiecePosition.h"
#include "ovUtils/Random.h"

namespace orvo {
namespace {

using test::Bytes;
using test::Concat;
using test::Hex;
using test::Made;
using test::ObjectForm;

using test::Id;

using UserModel = test::TesselObjects;

// Compares new objects byte for byte with literal forms, then reads two of them back. The smaller
// settings come first because their bytes are reused inside the form that contains them, so a
// changed default there breaks both checks.
TEST_F(UserModel, NewSettingsAndUsersInTheirStoredForm) {
  const Bytes sound = Hex("01 01 00 64 00 00 00 00");
  EXPECT_EQ(test::Serialised(MTesselSoundSettings{}), sound);
  // 57 bytes: one, then 16, 16 and 24.
  const Bytes throwPiece = Concat({{0x00}, Hex("7B 14 AE 47 E1 7A A4 3F  00 00 00 00 00 00 D0 3F"),
                                   Hex("00 00 00 00 00 00 59 40  00 00 00 00 00 00 F8 3F"),
                                   Hex("00 00 00 00 00 00 F0 3F  00 00 00 00 00 00 14 40  00 00 00 00 00 00 14 40")});
  EXPECT_EQ(test::Serialised(MThrowPieceSettings{}), throwPiece);
  const Bytes tesselSettings =
      Concat({Hex("01 04 00 00 00"), Bytes(8, 0), Hex("00 00 00 00 00 00 08 40"), throwPiece, sound});
  // 5 + 8 + 8 bytes of its own, then the 57 and 8 of the two nested settings. The 03 that starts
  // the object form is not counted.
  ASSERT_EQ(tesselSettings.size(), 86u);
  Made<MUserTesselSettings> ts;
  EXPECT_EQ(ObjectForm(*ts), Concat({{0x03}, tesselSettings}));

  Made<MUserSettings> settings;
  EXPECT_EQ(ObjectForm(*settings), Hex("03 00 00"));

  Made<MUser> user;
  user->SetName(xstring("ab"));
  // The name is stored as its length, 2, and its two characters. The id was never set, so its
  // sixteen bytes are zero.
  EXPECT_EQ(ObjectForm(*user), Concat({{0x03}, Bytes(16, 0), Hex("02 61 62"), {0x00}, Bytes(9, 0), Bytes(12, 0),
                                       Hex("00 00 80 3F")}));

  // Each reads back what it wrote.
  Made<MUserTesselSettings> tsBack;
  // A value other than the new object's, so the equality below holds only if Deserialise really
  // overwrites the field.
  tsBack->SetCurvatureFactor(2);
  const Bytes tsForm = ObjectForm(*ts);
  // AtEnd also catches a reader that stops short of the last byte, which comparing the objects
  // could miss.
  EXPECT_TRUE(tsBack->Deserialise(InputArchive(tsForm.data(), tsForm.size())).AtEnd());
  EXPECT_TRUE(*tsBack == *ts);
  Made<MUser> userBack;
  const Bytes userForm = ObjectForm(*user);
  EXPECT_TRUE(userBack->Deserialise(InputArchive(userForm.data(), userForm.size())).AtEnd());
  EXPECT_TRUE(*userBack == *user);

  // No printer: the types' print entries are empty.
  for (const ReflectedClass* c : {&MTesselUser::InitReflectedClass(), &MUserSettings::InitReflectedClass(),
                                  &MUser::InitReflectedClass(), &MUserAccounts::InitReflectedClass()})
    EXPECT_EQ(c->Ops.Print, nullptr) << c->GetName();
  // The contrast to the loop above: a type with a printer does fill the entry.
  EXPECT_NE(MUserTesselSettings::InitReflectedClass().Ops.Print, nullptr);
}

// Copies of the models that hold maps own trees of their own.
TEST_F(UserModel, CopiesOfMapsOwnTheirTrees) {
  Made<MTessel> t;
  Made<MTesselUser> users[3];
  for (int i = 0; i < 3; ++i) {
    users[i]->SetUserId(Id(i + 1));
    t->GetTesselUsers()[Id(i + 1)] = cref<MTesselUser>(users[i].object);
  }
  MTessel_model copy(t->GetModel());
  // Equal contents would not reveal a shared tree, so the addresses are compared as well.
  EXPECT_NE(&copy.TesselUsers.Tree(), &t->GetTesselUsers().Tree());
  EXPECT_EQ(copy.TesselUsers.size(), 3);
  EXPECT_TRUE(copy == t->GetModel());
  // Erasing from the copy leaves it two users while the source keeps three.
  copy.TesselUsers.Erase(Id(2));
  EXPECT_EQ(copy.TesselUsers.size(), 2);
  EXPECT_EQ(t->GetTesselUsers().size(), 3);
  // Assignment to an existing model is checked apart from copy construction, since it starts from
  // a map that already exists.
  MTessel_model assigned;
  assigned = t->GetModel();
  EXPECT_NE(&assigned.TesselUsers.Tree(), &t->GetTesselUsers().Tree());
  EXPECT_EQ(assigned.TesselUsers.size(), 3);

  Made<MUserAccounts> accounts;
  Made<MUser> ann;
  accounts->GetMap()[Id(7)] = cref<MUser>(ann.object);
  MUserAccounts_model accountsCopy(accounts->GetModel());
  // The same user goes in under a second key: the copy then has keys 7 and 8, the source still
  // only 7.
  accountsCopy.Map[Id(8)] = cref<MUser>(ann.object);
  EXPECT_EQ(accountsCopy.Map.size(), 2);
  EXPECT_EQ(accounts->GetMap().size(), 1);

  // A puzzle whose map holds its users' objects prints without calling
  // their (absent) printer.
  const std::string printed = test::Printed(t->GetModel());
  // rfind from position 0 can match only at the start, so this tests a prefix and leaves the rest
  // of the text open.
  EXPECT_EQ(printed.rfind("MTessel(MTesselBoard(0.5625,2.5,", 0), 0u) << printed;
}

// A puzzle of 1,000 pieces with its joins and users, written to a store and
// read back after the store is reopened.
using PuzzleStore = test::TesselStore;

// Builds the puzzle under a transaction lock, writes it out after that lock is released, then
// reopens the store and compares what it reads with arrays kept from before.
TEST_F(PuzzleStore, AThousandPiecesReadBackEqual) {
  PSpace& s = Open(OM_OPEN_ALWAYS);
  // Declared outside the block because they are the expected values once the store has been
  // reopened.
  DynArray<TesselPiecePosition> positions;
  DynArray<MTesselPieceJoin> joins;
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    auto* t = New<MTessel>();
    IsaacRandom random;
    // A fixed seed gives the same positions on every run.
    random.Seed(42, 0, 0, 0);
    // Sixteenths below 4,096: values a float32 holds exactly.
    auto next = [&] { return static_cast<float64>(random.Next() % 65536) / 16; };
    for (int32 i = 0; i < 1000; ++i) {
      TesselPiecePosition p;
      // Braces evaluate left to right, so the order of the two draws is defined.
      p.Pos = MPoint2d{next(), next()};
      if (i % 10 == 0) {
        p.Mode = 1 + i % 5;
        p.Duration = 0.5;
        p.Curvature = -0.25;
        p.StartPos = MPoint2d{next(), next()};
      }
      t->SetPiecePositionsAt(i, p);
      // The two flags follow different periods, so all four combinations occur: piece 1 has
      // neither, 3 the first, 7 the second, 21 both.
      t->SetPieceJoinsAt(i, MTesselPieceJoin{i % 3 == 0, i % 7 == 0});
    }
    for (uint64 u = 1; u <= 3; ++u) {
      auto* user = New<MTesselUser>();
      user->SetUserId(Id(u));
      // Each user gets a count equal to its number, which lets the lookup at the end tell one from
      // another.
      user->SetNumPiecesConnected(static_cast<int32>(u));
      t->GetTesselUsers()[Id(u)] = cref<MTesselUser>(user);
    }
    positions = t->GetPiecePositions();
    joins = t->GetPieceJoins();
    // The root's name is the key by which the reopened store finds the puzzle.
    ASSERT_TRUE(s.AddRoot("tessel", t->AsIPersistable()));
  }
  s.WriteDirtyObjectsToLss(false);

  PSpace& again = Open(OM_OPEN_EXISTING);
  CSpaceLock lock(ECSpaceLockMode::Exclusive);
  // The cast is unchecked: the type must be the one added under this name.
  auto* t = static_cast<MTessel*>(again.GetRoot("tessel").Object);
  ASSERT_NE(t, nullptr);
  // Asserted first, since the loop below indexes up to piece 990.
  ASSERT_EQ(t->GetPiecePositions().Count(), 1000);
  EXPECT_TRUE(t->GetPiecePositions() == positions);
  for (int32 i = 0; i < 1000; i += 10) EXPECT_EQ(t->GetPiecePositionsAt(i).Curvature, -0.25) << i;
  EXPECT_TRUE(t->GetPieceJoins() == joins);
  ASSERT_EQ(t->GetTesselUsers().size(), 3);
  // Find gives null for an absent key, so the pointer is asserted before it is followed.
  const cref<MTesselUser>* second = t->GetTesselUsers().Find(Id(2));
  ASSERT_NE(second, nullptr);
  EXPECT_EQ((*second)->GetNumPiecesConnected(), 2);
}

}  // namespace
}  // namespace orvo
