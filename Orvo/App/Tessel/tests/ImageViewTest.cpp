// The image activity without a screen (its picture on screen is the window
// tests'): what its activity answers, the settings tab's labels, a view that
// asks for exactly its picture's size and decodes it only when the picture
// object changes, and a picture replicated on demand that reaches a second
// site after the view was made.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Tessel/activities/ActivityVec.h"
#include "Tessel/media/ImageView.h"
#include "Tessel/media/MediaActivities.h"
#include "TesselTesting.h"
#include "ovControls/tests/PropertyGridTesting.h"
#include "ovModel/gen/MImageRodObject.h"
#include "ovOperation/tests/RodTestSites.h"
#include "ovTessel/gen/MActivity.h"
#include "ovTessel/gen/MActivityVec.h"
#include "ovTessel/gen/PImageBackdrop.h"
#include "ovView/tests/TestImages.h"

namespace orvo::test {
namespace image_view_test {

// A picture of w x h pixels, its left half black and its right half white,
// encoded as PNG into a new image object.
MImageRodObject* NewPicture(int w, int h) {
  MagickImage picture = MakeImage(w, h, [w](int x, int) { return x < w / 2 ? Bgro{0, 0, 0, 0} : Bgro{255, 255, 255, 0}; });
  picture.Image().magick("PNG");
  auto* object = NewRegistered<MImageRodObject>();
  EXPECT_TRUE(SetImageRodData(picture, *object));
  return object;
}

// The labels of a settings grid's rows.
std::vector<std::string> RowLabelsOf(ptr<IView> view) {
  std::vector<std::string> labels;
  auto* grid = view ? ModelOfClass<ReflectedClassInstanceGridLayoutModel>(view.GetViewModel()) : nullptr;
  if (grid == nullptr) return labels;
  for (int64 r = 0; r < grid->GetNumRows(); ++r) labels.push_back(Str(grid->GetRowLabel(r)));
  return labels;
}

class ImageActivityTest : public TesselSite {
 protected:
  // A new image node and its run-time activity, both collector roots.
  void MakeNode() {
    InTransaction([&] {
      node_ = CreateImageActivity();
      AddGcRoot(node_->AsIObject());
      activity_ = Activity::Make(nullptr, node_, FindActivityModel(*node_));
      AddGcRoot(activity_->AsIObject());
      model_ = static_cast<PImageBackdrop*>(node_->GetActivity().Deref().Object);
    });
  }
  ImageView& View(ptr<IView> v) { return *static_cast<ImageView*>(v.Object); }
  Point2d Suggested(ptr<IView> v) {
    return Locked([&] { return Point2d{v.GetSuggestedWidth(), v.GetSuggestedHeight()}; });
  }

  MActivity* node_ = nullptr;
  Activity* activity_ = nullptr;
  PImageBackdrop* model_ = nullptr;
};

// The activity's answers, and a new node's settings tab: the four fields
// under their labels, whatever tab is asked for.
TEST_F(ImageActivityTest, ANewNodeShowsNothingAndItsTabEditsTheFourFields) {
  MakeNode();
  ViewHost host;
  const ptr<IView> view = InTransaction([&] {
    const ptr<IActivity> a = activity_->GetModel();
    EXPECT_FALSE(a.HasChildActivities());
    xvector<Activity*> children;
    a.GetChildActivities(*activity_, children);
    EXPECT_EQ(children.Count(), 0);
    EXPECT_TRUE(a.EnableChatOverlay(*activity_));
    EXPECT_EQ(a.GetNumStabs(*activity_), 0);
    EXPECT_EQ(Str(a.GetStabName(*activity_, 0)), "");
    EXPECT_FALSE(a.CreateActionsMenu(*activity_));
    auto* mgr = static_cast<ImageMgr*>(activity_->GetActivityMgr().Object);
    EXPECT_EQ(mgr->GetModel(), model_);
    for (int64 tab : {-1, 0, 3}) {
      EXPECT_EQ(RowLabelsOf(a.CreateStabView(*activity_, tab)),
                (std::vector<std::string>{"Image", "Repeat pattern", "Colour (black)", "Colour (white)"}))
          << tab;
    }
    EXPECT_EQ(Str(GetImageSettingsGuiPolicy()->GetClassFieldDisplayName(GetReflectedClass_MChat(), 0)), "");
    EXPECT_EQ(GetImageSettingsGuiPolicy(), GetImageSettingsGuiPolicy());
    return a.CreateView(*activity_);
  });
  ASSERT_TRUE(view);
  host.Show(view, {10, 10, 200, 100});
  host.Paint();
  EXPECT_EQ(Suggested(view), (Point2d{0, 0}));
  Locked([&] {
    EXPECT_EQ(view.GetMinWidth(), 0);
    EXPECT_EQ(view.GetMaxHeight(), 0);
    EXPECT_EQ(view.GetSizeCaps(), ESizeCaps::FixedWidthFixedHeight);
    EXPECT_FALSE(View(view).GetImagePtr());
  });
  EXPECT_EQ(View(view).GetNumDecodes(), 0);
}

// A 300 x 200 picture asks for exactly 300 x 200, whatever box it is shown
// in; the picture is decoded again only when its object changes (colours
// and the repeat flag do not), and after the view's destruction.
TEST_F(ImageActivityTest, APictureAsksForItsSizeAndIsDecodedOnlyWhenItsObjectChanges) {
  MakeNode();
  ViewHost host;
  MImageRodObject* first = InTransaction([&] { return NewPicture(300, 200); });
  InTransaction([&] { model_->SetImage_Ref(cref<MImageRodObject>(first)); });
  const ptr<IView> view = InTransaction([&] { return activity_->GetModel().CreateView(*activity_); });
  host.Show(view, {0, 0, 120, 90});
  host.Paint();
  Locked([&] {
    EXPECT_EQ((Point2d{view.GetSuggestedWidth(), view.GetSuggestedHeight()}), (Point2d{300, 200}));
    EXPECT_EQ((Point2d{view.GetMinWidth(), view.GetMinHeight()}), (Point2d{300, 200}));
    EXPECT_EQ((Point2d{view.GetMaxWidth(), view.GetMaxHeight()}), (Point2d{300, 200}));
    EXPECT_EQ(View(view).GetImagePtr().Object, first);
  });
  EXPECT_EQ(View(view).GetNumDecodes(), 1);

  struct Step {
    const char* what;
    std::function<void()> edit;
    int32 decodes;
    Point2d size;
  };
  MImageRodObject* second = nullptr;
  const Step steps[] = {
      {"colours and repeat", [&] {
         model_->SetColour1(ColourHSL{0, 1, 0.5f});
         model_->SetColour2(ColourHSLA{0, 0, 1, 0.5f});
         model_->SetRepeatPattern(true);
       }, 1, {300, 200}},
      {"the same object again", [&] { model_->SetImage_Ref(cref<MImageRodObject>(first)); }, 1, {300, 200}},
      {"another object", [&] {
         second = NewPicture(40, 30);
         model_->SetImage_Ref(cref<MImageRodObject>(second));
       }, 2, {40, 30}},
      {"no picture", [&] { model_->SetImage_Ref(cref<MImageRodObject>()); }, 2, {0, 0}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    InTransaction(s.edit);
    host.Window().BeginEvent();
    host.Paint();
    EXPECT_EQ(Suggested(view), s.size);
    EXPECT_EQ(View(view).GetNumDecodes(), s.decodes);
  }

  // The view's destruction drops both nodes.
  InTransaction([&] { model_->SetImage_Ref(cref<MImageRodObject>(second)); });
  host.Paint();
  EXPECT_EQ(Suggested(view), (Point2d{40, 30}));
  const int32 before = View(view).GetNumDecodes();
  InTransaction([&] { host.Show(activity_->GetModel().CreateView(*activity_), {0, 0, 10, 10}); });
  host.Window().BeginEvent();
  Locked([&] {
    EXPECT_TRUE(View(view).Lifecycle().calledOnDestroyView);
    (void)View(view).GetImageTexture();
  });
  EXPECT_EQ(View(view).GetNumDecodes(), before + 1) << "evaluated again after its eviction";
}

// ---- two sites

// The picture's object is replicated on demand: the second site learns of
// the node by a delta and asks for the picture once its view binds it; until
// it arrives the view asks for no room, and its arrival recomputes both
// nodes.
class ImageOnDemand : public TesselTypes {
 protected:
  void TearDown() override { rods_.CloseAll(); }

  static MActivityVec* HomeVec(Arena* arena) {
    return VecOf(arena->GetHomeRoom(Id(1))->GetRoomModel()->GetRootActivity().Deref());
  }

  RodSites rods_;
  Site& a_ = rods_.AddSite(true);
  Site& b_ = rods_.AddSite(false);
  TempDir usersA_, usersB_;
};

TEST_F(ImageOnDemand, APictureArrivingLaterRecomputesTheViewAtTheOtherSite) {
  Arena* atA = InitArena(a_, Id(1), "Ann", true, usersA_);
  ASSERT_NE(atA, nullptr);
  ASSERT_GT(SyncUntilQuiet(a_, b_), 0);
  Arena* atB = InitArena(b_, Id(2), "Bob", false, usersB_);
  ASSERT_NE(atB, nullptr);
  Link& link = rods_.Connect(b_, a_);
  rods_.Pump();
  Edit(a_, [&] {
    MActivity* node = CreateImageActivity();
    auto* model = static_cast<PImageBackdrop*>(node->GetActivity().Deref().Object);
    model->SetImage_Ref(cref<MImageRodObject>(NewPicture(64, 48)));
    AppendActivity(*HomeVec(atA), cref<MActivity>(node));
  });
  ASSERT_GT(SyncUntilQuiet(a_, b_), 0);

  OnSite onB(b_);
  ViewHost host;
  const int asked = link.a.notifier.Count();
  const ptr<IView> view = Edit(b_, [&] {
    MActivityVec* vec = HomeVec(atB);
    EXPECT_EQ(vec->GetActivities().Count(), 1);
    MActivity* node = vec->GetActivities()[0].Deref();
    Activity* activity = Activity::Make(nullptr, node, FindActivityModel(*node));
    AddGcRoot(activity->AsIObject());
    return activity->GetModel().CreateView(*activity);
  });
  host.Show(view, {0, 0, 100, 100});
  host.Paint();
  auto* v = static_cast<ImageView*>(view.Object);
  Read(b_, [&] {
    EXPECT_FALSE(v->GetImagePtr()) << "on its way";
    EXPECT_EQ(view.GetSuggestedWidth(), 0);
  });
  EXPECT_EQ(v->GetNumDecodes(), 0);
  link.a.notifier.WaitFor(asked + 1);  // the store lacks it: the sessions are asked
  rods_.Pump();
  host.Window().BeginEvent();
  host.Paint();
  Read(b_, [&] {
    EXPECT_TRUE(v->GetImagePtr());
    EXPECT_EQ((Point2d{view.GetSuggestedWidth(), view.GetSuggestedHeight()}), (Point2d{64, 48}));
  });
  EXPECT_EQ(v->GetNumDecodes(), 1);
}

}  // namespace image_view_test
}  // namespace orvo::test
