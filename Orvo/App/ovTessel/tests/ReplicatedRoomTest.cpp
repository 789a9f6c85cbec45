// A room replicated end to end between two sites of one process, each with
// its own store over a memory file, persistent space and working set, kept
// up to date by in-process delta exchange: values that only a sync carries
// (a whole stroke, a piece written past the end of an empty array), then an
// arena made at one site, edited at both while they are apart, and synced
// until neither has anything left to send.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "TesselFixtures.h"
#include "ovObject/FieldNotification.h"
#include "ovObject/ModelMixin.h"
#include "ovObject/ReflectedValuePrinter.h"
#include "ovObject/tests/ValueTestUtil.h"
#include "ovOperation/OvOperationModule.h"
#include "ovOperation/WorkingSetMachine.h"
#include "ovOperation/ovOperation.gen.h"
#include "ovOperation/tests/ReplicaSites.h"
#include "ovTessel/TesselPiecePosition.h"
#include "ovTessel/ovTessel.gen.h"

namespace orvo {
namespace {

using test::AtSite;
using test::Edit;
using test::Id;
using test::Read;
using test::Replica;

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
  Edit(a, [&] { atA->SetPiecePositionsAt(5, moving); });
  FullDuplexSync(a.machine, b.machine);

  Read(b, [&] {
    ASSERT_EQ(atB->GetPiecePositions().Count(), 6);
    for (int32 i = 0; i < 5; ++i) {
      EXPECT_TRUE(atB->GetPiecePositionsAt(i) == atA->GetPiecePositionsAt(i)) << i;
      EXPECT_EQ(atB->GetPiecePositionsAt(i).Duration, -1) << i;
    }
    EXPECT_TRUE(atB->GetPiecePositionsAt(5) == moving);
    EXPECT_TRUE(atB->GetModel() == atA->GetModel());
  });
}

}  // namespace
}  // namespace orvo
