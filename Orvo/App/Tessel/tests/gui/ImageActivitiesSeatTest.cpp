// The image and image library activities in a real window. An image node's
// view over a generated picture with a red dark colour, stretched over its
// box and then tiled at its pixel size. A library between two sites shown
// at its first site: its thumbnail table at two zoom steps, zoomed by
// Ctrl+- through the X server; Ctrl+L through the toolkit's own directory
// dialog (answered by the dialog driver) imports a folder of three pictures
// as uniquely named entries that the second site sees, a cancelled dialog
// changes nothing, and the next dialog starts in the folder chosen.
#include <gtest/gtest.h>

#include <wx/defs.h>

#include <Magick++.h>

#include <algorithm>
#include <string>
#include <vector>

#include "DialogDriver.h"
#include "TesselSeat.h"
#include "Tessel/activities/Activity.h"
#include "Tessel/media/ImageLib.h"
#include "Tessel/media/ImageView.h"
#include "Tessel/media/MediaActivities.h"
#include "ovControls/containers/TableCtrl.h"
#include "ovControls/images/ImageImport.h"
#include "ovControls/tests/gui/ControlFixture.h"
#include "ovControls/tests/gui/TwoSiteSeat.h"
#include "ovControls/tests/gui/ImageTesting.h"
#include "ovModel/GraphicsMagick.h"
#include "ovModel/gen/MImageLib.h"
#include "ovModel/gen/MImageRodObject.h"
#include "ovObject/CSpace.h"
#include "ovObject/ThreadState.h"
#include "ovOperation/WorkingSetMachine.h"
#include "ovOperation/tests/ReplicaSites.h"
#include "ovPersistStore/MapField.h"
#include "ovPersistStore/Pref.h"
#include "ovTessel/ActivityTree.h"
#include "ovTessel/gen/MActivity.h"
#include "ovTessel/gen/PImageBackdrop.h"
#include "ovUtils/testing/TempDir.h"
#include "ovView/tests/TestImages.h"

namespace orvo::test {
namespace image_activities_seat_test {

using guitest::DialogDriver;

constexpr const char* kDirDialogTitle = "Choose input directory";

// A picture of w x h pixels in one colour.
MagickImage Picture(int w, int h, const char* colour) {
  Magick::Image image(Magick::Geometry(static_cast<unsigned>(w), static_cast<unsigned>(h)), Magick::Color(colour));
  image.magick("PNG");
  return MagickImage(image);
}

// ---- the image view

class ImageViewOnScreen : public WithTesselModule<ControlFixture> {};

// A 60 x 40 picture, its left half black and its right half white, shown in
// 120 x 80 with Colour1 red: red where it is black, white where it is
// white; with RepeatPattern it repeats every 60 x 40 pixels.
TEST_F(ImageViewOnScreen, APictureWithARedDarkColourStretchedThenTiled) {
  InitialiseGraphicsMagick();
  PImageBackdrop* model = nullptr;
  ptr<IView> view;
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    MActivity* node = CreateImageActivity();
    AddGcRoot(node->AsIObject());
    model = static_cast<PImageBackdrop*>(node->GetActivity().Deref().Object);
    MagickImage picture = MakeImage(60, 40, [](int x, int) { return x < 30 ? Bgro{0, 0, 0, 0} : Bgro{255, 255, 255, 0}; });
    picture.Image().magick("PNG");
    auto* object = static_cast<MImageRodObject*>(MImageRodObject::InitReflectedClass().CreateFn().Object);
    RegisterGcObject(object->AsIObject());
    ASSERT_TRUE(SetImageRodData(picture, *object));
    model->SetImage_Ref(cref<MImageRodObject>(object));
    model->SetColour1(ColourHSL{0, 1, 0.5f});
    Activity* activity = Activity::Make(nullptr, node, FindActivityModel(*node));
    AddGcRoot(activity->AsIObject());
    view = activity->GetModel().CreateView(*activity);
    EXPECT_EQ(view.GetSuggestedWidth(), 60);
    EXPECT_EQ(view.GetSuggestedHeight(), 40);
  }
  Show(view, Box2d{20, 20, 120, 80});
  const guitest::RgbImage stretched = ShootControl();
  ExpectNear(At(stretched, 20, 40), {255, 0, 0}, 2, "black shows the dark colour");
  ExpectNear(At(stretched, 70, 10), {255, 255, 255}, 2, "white stays white");
  ExpectNear(At(stretched, 110, 70), {255, 255, 255}, 2, "one picture over the whole box");
  ExpectGolden("image-view-red", {2, 10, {{"the edge between the halves", 55, 30, 10, 20, 2}}});

  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    model->SetRepeatPattern(true);
  }
  const guitest::RgbImage tiled = ShootControl();
  ExpectNear(At(tiled, 20, 10), {255, 0, 0}, 2, "the first tile's dark half");
  ExpectNear(At(tiled, 45, 10), {255, 255, 255}, 2, "the first tile's white half");
  ExpectNear(At(tiled, 70, 50), {255, 0, 0}, 2, "the fourth tile's dark half");
  ExpectNear(At(tiled, 110, 70), {255, 255, 255}, 2, "the fourth tile's white half");
}

// ---- the image library

// The window shows the library at site A; B is the peer.
class ImageLibSeat : public WithTesselModule<TwoSiteSeatFixture> {
 protected:
  void SetUp() override {
    ControlSeatFixture::SetUp();
    InitialiseGraphicsMagick();
    atA_ = NewObject<MImageLib>(a_);
    Read(a_, [&] { ASSERT_TRUE(a_.space->AddRoot("pictures", atA_->AsIPersistable())); });
    atB_ = ShareObject(a_, atA_, b_);
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    MActivity* node = CreateMActivity(pref<IPersistable>(atA_->AsIPersistable()), xstring("Images"));
    activity_ = Activity::Make(nullptr, node, FindActivityModel(*node));
    AddGcRoot(activity_->AsIObject());
    lib_ = ImageLib::Of(activity_->GetActivityMgr());
  }
  // The library's view as its activity makes it now, shown (in place of
  // the one shown before), with the keyboard focus; waits until every
  // thumbnail is drawn.
  void ShowLibrary(const Box2d& rect) {
    const ptr<IView> before = table_;
    {
      CSpaceLock lock(ECSpaceLockMode::Transaction);
      table_ = activity_->GetModel().CreateView(*activity_);
    }
    if (!before) {
      Show(table_, rect);
    } else {
      CSpaceLock lock(ECSpaceLockMode::Transaction);
      root_->RemoveChild(before);
      root_->AddChild(table_, rect_);
      control_ = table_;
      canvas_->Refresh(false);
    }
    std::vector<ImageReadOnlyViewModel*> models;
    {
      CSpaceLock lock(ECSpaceLockMode::Transaction);
      auto& grid = *static_cast<TableCtrl*>(table_.Object);
      for (ssize_t r = 0; r < grid.Model().GetNumRows(); ++r)
        for (ssize_t c = 0; c < grid.Model().GetNumCols(); ++c)
          if (const ptr<IView> cell = grid.Model().GetCellView(r, c)) models.push_back(FieldModelOf(cell));
      canvas_->SetViewWithFocus(ViewWithFocus{table_, true});
    }
    ASSERT_TRUE(guitest::PumpEventsUntil([&] { return PicturesReady(models); }));
  }
  static std::vector<std::string> Names(Replica& r, MImageLib* lib) {
    return Read(r, [&] {
      std::vector<std::string> names;
      const ptr<IBiDirIterator> it = MapField::GetIterator(lib->GetModel().Map.Reference());
      for (const void* key = it.GetElement(); key != nullptr; it.Next(), key = it.GetElement()) {
        const ImageName& name = *static_cast<const ImageName*>(key);
        names.emplace_back(name.begin(), name.end());
      }
      it.Close();
      return names;
    });
  }
  std::string Folder() { return Holds([&] { return std::string(lib_->GetFolder().begin(), lib_->GetFolder().end()); }); }

  MImageLib* atA_ = nullptr;
  MImageLib* atB_ = nullptr;
  Activity* activity_ = nullptr;
  ImageLib* lib_ = nullptr;
  ptr<IView> table_;
};

// Three pictures at 64 and then at 32 pixels, zoomed out by Ctrl+-.
TEST_F(ImageLibSeat, TheThumbnailTableAtTwoZoomSteps) {
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    AddImageToLibrary(*atA_, ImageName("a"), Picture(120, 80, "red"));
    AddImageToLibrary(*atA_, ImageName("b"), Picture(80, 120, "blue"));
    AddImageToLibrary(*atA_, ImageName("c"), Picture(100, 100, "green"));
    lib_->SetThumbsIndex(1);
  }
  ShowLibrary(Box2d{10, 10, 280, 140});
  ExpectGolden("image-lib-thumbs-64", {2, 20, {{"b's thumbnail", 100, 35, 50, 70, 4}}});
  ASSERT_TRUE(Key('-', wxMOD_CONTROL, [&] { return Holds([&] { return lib_->GetThumbsIndex() == 0; }); }));
  ShowLibrary(Box2d{10, 10, 280, 140});
  ExpectGolden("image-lib-thumbs-32", {2, 10, {{"b's thumbnail", 64, 50, 30, 40, 2}}});
  ASSERT_TRUE(Key('-', wxMOD_CONTROL, [&] { return true; }));
  ASSERT_TRUE(Key('=', wxMOD_CONTROL, [&] { return Holds([&] { return lib_->GetThumbsIndex() == 1; }); }))
      << "zoomed out below 0: nothing, then in by one";
}

TEST_F(ImageLibSeat, CtrlLImportsAChosenFolderThatThePeerSeesAndTheNextDialogStartsThere) {
  TempDir pictures;
  for (const auto& [name, colour] : {std::pair{"a.png", "red"}, std::pair{"b.png", "blue"}, std::pair{"c.png", "green"}})
    Picture(40, 30, colour).Image().write(pictures / name);
  const std::string folder = pictures.Path().string();
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    AddImageToLibrary(*atA_, ImageName("a.png"), Picture(20, 20, "gray"));
  }
  ShowLibrary(Box2d{10, 10, 280, 140});
  CSpace& space = *GetThreadCSpace();

  // Chosen by typing its path.
  int depthInDialog = -1;
  DialogDriver driver;
  driver.When(kDirDialogTitle, [&](wxUIActionSimulator& input) {
    depthInDialog = space.GetLockDepth();
    guitest::TypeAndReturn(folder)(input);
  }, WXK_RETURN);
  driver.Begin();
  ASSERT_TRUE(Key('l', wxMOD_CONTROL, [&] { return driver.Done() && Names(a_, atA_).size() == 4; }));
  EXPECT_FALSE(driver.Missed());
  EXPECT_EQ(depthInDialog, 0) << "the lock released during the dialog";
  EXPECT_EQ(Folder(), folder);
  const std::vector<std::string> names{"a.png", "a.png(1)", "b.png", "c.png"};
  EXPECT_EQ(Names(a_, atA_), names);
  ASSERT_GT(SyncUntilQuiet(a_, b_), 0);
  EXPECT_EQ(Names(b_, atB_), names);

  // Cancelled: nothing changes.
  DialogDriver cancel;
  cancel.When(kDirDialogTitle, guitest::Press(WXK_ESCAPE), WXK_ESCAPE);
  cancel.Begin();
  ASSERT_TRUE(Key('l', wxMOD_CONTROL, [&] { return cancel.Done(); }));
  EXPECT_FALSE(cancel.Missed());
  EXPECT_EQ(Names(a_, atA_), names);
  EXPECT_EQ(Folder(), folder);

  // The next dialog starts in the folder: taken as it opens, it imports the
  // same three pictures again under new names.
  DialogDriver again;
  again.When(kDirDialogTitle, guitest::Press(WXK_RETURN), WXK_RETURN);
  again.Begin();
  ASSERT_TRUE(Key('l', wxMOD_CONTROL, [&] { return again.Done() && Names(a_, atA_).size() == 7; }));
  EXPECT_EQ(Names(a_, atA_), (std::vector<std::string>{"a.png", "a.png(1)", "a.png(2)", "b.png", "b.png(1)", "c.png",
                                                      "c.png(1)"}));
  EXPECT_EQ(Folder(), folder);
}

}  // namespace image_activities_seat_test
}  // namespace orvo::test
