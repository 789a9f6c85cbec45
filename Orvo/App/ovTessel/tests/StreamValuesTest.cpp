// Values of the application's model types on replication streams: the
// coder that carries assigned values reads them in their newest form, and a
// path into a piece array grows it with default pieces, as a local write
// past its end does.
#include <gtest/gtest.h>

#include "TesselFixtures.h"
#include "ovObject/Module.h"
#include "ovObject/tests/ValueTestUtil.h"
#include "ovOperation/DeltaValueCoder.h"
#include "ovTessel/TesselPiecePosition.h"
#include "ovTessel/gen/EAnimationMode.h"
#include "ovTessel/gen/ELineCap.h"
#include "ovTessel/gen/ELineEndType.h"
#include "ovTessel/gen/MGeLine.h"
#include "ovTessel/gen/MStroke.h"
#include "ovTessel/gen/MTessel.h"
#include "ovTessel/gen/TesselPiecePosition.h"
#include "ovUtils/Exceptions.h"

namespace orvo {
namespace {

using test::Bytes;
using test::Made;
using test::ReadObject;

using StreamValues = test::TesselObjects;

// A stroke assigned whole travels on a replication stream in its newest
// form. The stream's reader takes all 93 bytes even when the thread's last
// object record was a line of row 2, whose stroke is 33 bytes.
TEST_F(StreamValues, AStrokeOnAStreamReadsWholeAfterAnOlderRecord) {
  Made<MGeLine> line;
  ReadObject(*line, test::kRow2Line);
  const TIN tin = GetOvTesselModule().GetTin();
  ASSERT_EQ(GetThreadModuleVersion(tin), 2);

  const ReflectedClass& lineClass = MGeLine::InitReflectedClass();
  const ReflectionByteCode strokeType = GetModelFieldByteCode(lineClass, lineClass.GetModelField(0));
  MStroke sent;
  sent.Width = 3;
  sent.Cap = ELineCap::Round;
  sent.EndStyle.Type = ELineEndType::OpenDiamond;
  const Bytes wire = test::Written([&](Archive& ar) { WriteValueByByteCode(ar, &sent, strokeType); });
  ASSERT_EQ(wire.size(), 93u);
  const InputArchive in(wire.data(), wire.size());

  MStroke received;
  EXPECT_TRUE(ReadValueByByteCode(in, &received, strokeType).AtEnd());
  EXPECT_TRUE(received == sent);
  EXPECT_TRUE(SkipValueByByteCode(in, strokeType).AtEnd());
  // Into the line's field through its path, as a remote assignment lands.
  const auto field = ResolvePath(Path::MakeIndex0(), line->AsIObject(), false);
  ASSERT_TRUE(field.has_value());
  EXPECT_TRUE(ReadValueByByteCode(in, field->address, field->type).AtEnd());
  EXPECT_TRUE(line->GetStroke() == sent);
  EXPECT_EQ(GetThreadModuleVersion(tin), 2) << "the record's row stays the thread's";
}

// Element 5 written into an empty piece array: at the writer the setter
// grows the array with default pieces; at the receiver the path to the
// element does the same, so both arrays are equal.
TEST_F(StreamValues, APathPastTheEndOfThePiecesGrowsThemWithDefaultPieces) {
  TesselPiecePosition moving;
  moving.Mode = static_cast<int32>(EAnimationMode::Accelerate);
  moving.Pos = MPoint2d{4, 8};
  moving.Duration = 2;
  moving.StartPos = MPoint2d{1, 1};
  Made<MTessel> writer, receiver;
  writer->SetPiecePositionsAt(5, moving);

  const ReflectedClass& tessel = MTessel::InitReflectedClass();
  const ReflectedModelField& positions = tessel.GetModelField(7);
  ASSERT_STREQ(positions.Name, "PiecePositions");
  const Path path = Path::MakeIndices({7, 5});
  const auto field = ResolvePath(path, receiver->AsIObject(), true);
  ASSERT_TRUE(field.has_value());
  const Bytes wire = test::Written([&](Archive& ar) { WriteValueByByteCode(ar, &moving, field->type); });
  EXPECT_TRUE(ReadValueByByteCode(InputArchive(wire.data(), wire.size()), field->address, field->type).AtEnd());

  ASSERT_EQ(receiver->GetPiecePositions().Count(), 6);
  EXPECT_TRUE(receiver->GetPiecePositions() == writer->GetPiecePositions());
  for (int32 i = 0; i < 5; ++i) EXPECT_EQ(receiver->GetPiecePositionsAt(i).Duration, -1) << i;
  EXPECT_TRUE(receiver->GetModel() == writer->GetModel());

  // A peer's index may grow the array by fewer than 2^20 pieces at a time.
  EXPECT_THROW(ResolvePath(Path::MakeIndices({7, 6 + kMaxDynArrayGrowth}), receiver->AsIObject(), true),
               DeserialisationException);
  EXPECT_EQ(receiver->GetPiecePositions().Count(), 6);
}

}  // namespace
}  // namespace orvo
