// A text document between two sites, its view in a real window at the
// first: text typed through the X server is the document's, a recorded
// insertion per character, judged against a golden with its caret; after a
// sync the second site's document holds it. Then both sites type at the
// same place at once (the second through its own view model, as its text
// box would): after the sites sync both hold the same text, and it keeps
// every character of both, each site's in its own order.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "TesselSeat.h"
#include "Tessel/activities/Activity.h"
#include "Tessel/media/TextDoc.h"
#include "ovControls/tests/ScrollingTestModels.h"
#include "ovControls/tests/gui/ControlFixture.h"
#include "ovControls/tests/gui/TwoSiteSeat.h"
#include "ovOperation/WorkingSetMachine.h"
#include "ovOperation/tests/ReplicaSites.h"
#include "ovPersistStore/Pref.h"
#include "ovTessel/ActivityTree.h"
#include "ovTessel/gen/MActivity.h"
#include "ovTessel/gen/MTextDoc.h"

namespace orvo::test {
namespace text_doc_seat_test {

std::string StringOf(const xstring& s) { return std::string(s.begin(), s.end()); }

// The window shows the document's view at site A; B is the peer.
class TextDocSeat : public WithTesselModule<TwoSiteSeatFixture> {
 protected:
  static std::string TextAt(Replica& r, MTextDoc* doc) {
    return Read(r, [&] { return StringOf(doc->GetModel().Text); });
  }
};

TEST_F(TextDocSeat, TypedTextReachesThePeerAndTypingAtOnePlaceAtBothSitesKeepsEveryCharacter) {
  MTextDoc* atA = NewObject<MTextDoc>(a_);
  Read(a_, [&] { ASSERT_TRUE(a_.space->AddRoot("text", atA->AsIPersistable())); });
  MTextDoc* atB = ShareObject(a_, atA, b_);

  // The view as a room builds it: the node's activity's view.
  ptr<IView> view;
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    MActivity* node = CreateMActivity(pref<IPersistable>(atA->AsIPersistable()), xstring("Text"));
    Activity* activity = Activity::Make(nullptr, node, FindActivityModel(*node));
    AddGcRoot(activity->AsIObject());
    view = activity->GetModel().CreateView(*activity);
  }
  ASSERT_TRUE(view);
  Show(view, {20, 20, 220, 50});
  auto* box = static_cast<TextBox*>(view.Object);
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    box->UseBlinkTimer(std::make_unique<ManualTimer>(timer_));
  }
  ASSERT_TRUE(Click(view, {30, 10}, [&] { return Holds([&] { return box->GetHasKeyboardFocus(); }); }));
  GSN batches = RecordedBatches(a_);
  ASSERT_TRUE(Text("Hello world", [&] { return Holds([&] { return StringOf(atA->GetText()) == "Hello world"; }); }));
  EXPECT_EQ(RecordedBatches(a_) - batches, 11u) << "one recorded insertion a character";
  EXPECT_TRUE(Holds([&] { return box->GetCaretPos2() == 11; }));
  // Black text of size 13 inside margins of 3, the caret after it.
  ExpectGolden("text-doc-typed", {2, 6, {{"the caret", 75, 3, 3, 17, 0}}});

  ASSERT_GT(SyncUntilQuiet(a_, b_), 0);
  EXPECT_EQ(TextAt(b_, atB), "Hello world");

  // At once: B types "xy" at the end through a model of its own, A types
  // "AB" there through the window.
  Edit(b_, [&] {
    TextDocViewModel* atBModel = TextDocViewModel::Make(TextDoc::Make(nullptr, atB));
    atBModel->InsertText(11, "x", 1);
    atBModel->InsertText(12, "y", 1);
  });
  ASSERT_TRUE(Text("AB", [&] { return Holds([&] { return StringOf(atA->GetText()) == "Hello worldAB"; }); }));
  EXPECT_EQ(TextAt(b_, atB), "Hello worldxy");

  ASSERT_GT(SyncUntilQuiet(a_, b_), 0);
  const std::string merged = TextAt(a_, atA);
  EXPECT_EQ(TextAt(b_, atB), merged);
  ASSERT_EQ(merged.size(), 15u) << merged;
  EXPECT_EQ(merged.substr(0, 11), "Hello world");
  const std::string tail = merged.substr(11);
  EXPECT_LT(tail.find('A'), tail.find('B')) << tail;
  EXPECT_LT(tail.find('x'), tail.find('y')) << tail;
  EXPECT_EQ(tail.find_first_not_of("ABxy"), std::string::npos) << tail;
  // The view shows what the document holds.
  EXPECT_EQ(Holds([&] { return StringOf(box->Model().AccessText()); }), merged);
}

}  // namespace text_doc_seat_test
}  // namespace orvo::test
