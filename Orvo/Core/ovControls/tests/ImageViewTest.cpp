// The image views without a window: the display size of a stored image,
// the factory registered as "ImageCtrl", the texture of a picture stretched
// over a view, the "Set image..." writes, and the decoding jobs, held at a
// gate so that the order in which they end is the test's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ovControls/gen/CreateStaticImageView.h"
#include "ovControls/images/ImageCtrl.h"
#include "ovControls/tests/ImageTestModels.h"
#include "ovModel/gen/MImageRodObject.h"
#include "ovObject/CSpace.h"
#include "ovObject/tests/ValueTestUtil.h"
#include "ovObject/tests/RecordingHook.h"
#include "ovUtils/testing/TraceCapture.h"
#include "ovUtils/testing/Waits.h"

namespace orvo::test {
namespace {

TEST(ImageDisplaySize, FitsWithinTheLimitsKeepingTheAspectNeverEnlarging) {
  struct Case {
    MPoint2i size;
    Point2d shown;
    bool resize;
  };
  const Case cases[] = {
      {{1000, 500}, {256, 128}, true},      // both limits at once
      {{100, 400}, {32, 128}, true},        // the height limits
      {{200, 100}, {200, 100}, false},      // fits: kept
      {{256, 128}, {256, 128}, false},      // exactly the limits
      {{1000, 333}, {256, 85.248}, true},   // fractional, used as such
      {{0, 50}, {0, 0}, false},             // empty
      {{-7, 50}, {0, 0}, false},            // a peer's nonsense
      {{50, -1}, {0, 0}, false},
  };
  for (const Case& c : cases) {
    bool resize = !c.resize;
    const Point2d shown = FitImageDisplaySize(c.size, 256, 128, resize);
    EXPECT_DOUBLE_EQ(shown.x, c.shown.x) << c.size.x << " x " << c.size.y;
    EXPECT_DOUBLE_EQ(shown.y, c.shown.y) << c.size.x << " x " << c.size.y;
    EXPECT_EQ(resize, c.resize) << c.size.x << " x " << c.size.y;
  }
}

// The texture of a picture stretched over a view: the picture is asked only
// for a positive area, and an empty one leaves the texture empty.
TEST(StretchedImageTexture, AsksForThePictureOnlyForAPositiveArea) {
  struct Case {
    coord_t w, h;
    bool asked;
  };
  for (const Case c : {Case{0, 10, false}, Case{10, 0, false}, Case{-3, 10, false}, Case{40, 30, true}}) {
    GLTextureId2 t;
    t.rect = Box2d{1, 2, 3, 4};
    int asked = 0;
    GenerateStretchedImageTexture(t, ptr<IView>(), c.w, c.h, [&](const Point2d& size) {
      ++asked;
      EXPECT_EQ(size.x, c.w);
      EXPECT_EQ(size.y, c.h);
      return MagickImage();  // an empty picture
    });
    EXPECT_EQ(asked, c.asked ? 1 : 0) << c.w << " x " << c.h;
    EXPECT_EQ(t.rect.w, 0);
    EXPECT_EQ(t.rect.h, 0);
    EXPECT_EQ(t.name, 0u) << "an empty texture makes no name";
  }
}

class ImageViews : public ImageViewFixture {};

TEST_F(ImageViews, TheImageCtrlFactoryMakesImageCtrlsForItsInterfaceAlone) {
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  const ptr<IView> view = CreateStaticImageView(Picture(30, 20));
  ASSERT_TRUE(view);
  EXPECT_EQ(view.Table, (&gen::kTable<IView, ImageCtrl>));
  EXPECT_EQ(view.GetSuggestedWidth(), 30);
  EXPECT_EQ(view.GetMaxHeight(), 20);
  EXPECT_EQ(view.GetSizeCaps(), ESizeCaps::FixedWidthFixedHeight);
  ImageCtrl& ctrl = *static_cast<ImageCtrl*>(view.Object);
  EXPECT_EQ(Printed(ctrl.GetFactory().GetModel()), "ImageCtrlFactory(MImageCtrlFactory())");

  const ptr<IViewFactory> factory = registry_.GetFactory("ImageCtrl");
  ASSERT_TRUE(factory);
  EXPECT_FALSE(factory.CreateView(&IViewModel::GetReflectedInterface(), view.GetViewModel()));
  EXPECT_FALSE(factory.CreateView(&ITextButtonModel::GetReflectedInterface(), view.GetViewModel()));

  // An empty picture is 0 x 0.
  const ptr<IView> empty = CreateStaticImageView(MagickImage());
  EXPECT_EQ(empty.GetSuggestedWidth(), 0);
  EXPECT_EQ(empty.GetSuggestedHeight(), 0);
  // A view not linked takes no keys; the static model takes no mouse.
  MouseEvent e{};
  EXPECT_FALSE(view.OnMouseEvent(e));
  EXPECT_FALSE(view.OnKey(WindowsKeyEvent{}));
}

TEST_F(ImageViews, SetImageWritesRefThenSizeAsRecordedWritesAndAnEmptyPictureNothing) {
  imagetest::MImageHolder* holder = NewHolder();
  std::vector<std::string> writes;
  {
    RecordingHook hook;
    hook.onCall = [&](const char* slot, CSpace*, ModelFieldEvent* e) {
      if (e && e->Object.Object == holder) {
        std::string path;
        for (octet b : e->FieldPath) path += std::to_string(b);
        writes.push_back(std::string(slot) + " " + path);
      } else if (!e) {
        writes.push_back(slot);
      }
    };
    SetPicture(holder, Picture(40, 30));
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    SetImageButtonCtrlModel setter({}, xstring("Picture"), holder->AsIObject(), Path::MakeIndex(0),
                                   const_cast<MImage*>(&holder->GetModel().Picture));
    EXPECT_FALSE(setter.StoreImage(MagickImage()));
  }
  EXPECT_EQ(writes, (std::vector<std::string>{"BeginWriteTxn", "BeforeAssign 01", "AfterAssign 01", "BeforeAssign 00",
                                              "EndWriteTxn", "BeginWriteTxn", "EndWriteTxn"}));
  CSpaceLock lock(ECSpaceLockMode::SharedRead);
  const MImage& field = holder->GetModel().Picture;
  EXPECT_EQ(field.Size.x, 40);
  EXPECT_EQ(field.Size.y, 30);
  ASSERT_NE(field.Ref.Get(), nullptr);
  MagickImage back;
  ASSERT_TRUE(DecodeImageFromBytes(back, field.Ref.Get()->GetModel().Img.Bytes));
  EXPECT_EQ(back.Width(), 40);
  EXPECT_EQ(back.Height(), 30);
}

// A node that shows the model's picture, as a control's texture does.
class PictureReader final : public DGDepNode {
 public:
  explicit PictureReader(ImageReadOnlyViewModel* m) : m_(m) {}
  ~PictureReader() override { Evict(); }
  bool Recalculate() override {
    picture = m_->GetImage(Point2d{1, 1});
    return true;
  }
  MagickImage picture;

 private:
  ImageReadOnlyViewModel* m_;
};

TEST_F(ImageViews, TheFieldIsShownDecodedAndShrunkAndAChangeOfItDecodesAgain) {
  imagetest::MImageHolder* holder = NewHolder();
  SetPicture(holder, Picture(1000, 500));
  DecodeGate gate;
  ImageReadOnlyViewModel* model = NewFieldModel(holder, 256, 128, &gate);
  PictureReader reader(model);
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    EXPECT_EQ(model->GetWidth(), 256);
    EXPECT_EQ(model->GetHeight(), 128);
    EXPECT_FALSE(model->IsJobActive()) << "sizes start no job";
    reader.Evaluate();
    EXPECT_TRUE(model->IsJobActive());
    EXPECT_TRUE(reader.picture.IsEmpty()) << "nothing until a job has published";
  }
  gate.WaitArrived(1);
  gate.Release(1);
  model->WaitForJobsForTesting();
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    EXPECT_TRUE(reader.IsDirty()) << "publishing invalidates the readers";
    reader.Evaluate();
    EXPECT_EQ(reader.picture.Width(), 256);
    EXPECT_EQ(reader.picture.Height(), 128);
  }

  // A new picture while linked: decoded again, within the limits, not
  // enlarged.
  SetPicture(holder, Picture(100, 400));
  gate.WaitArrived(2);
  gate.Release(2);
  model->WaitForJobsForTesting();
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    reader.Evaluate();
    EXPECT_EQ(reader.picture.Width(), 32);
    EXPECT_EQ(reader.picture.Height(), 128);
  }
  SetPicture(holder, Picture(200, 100));
  gate.WaitArrived(3);
  gate.Release(3);
  model->WaitForJobsForTesting();
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  reader.Evaluate();
  EXPECT_EQ(reader.picture.Width(), 200);
  EXPECT_EQ(reader.picture.Height(), 100);
  EXPECT_EQ(model->GetNumJobsPending(), 0);
}

TEST_F(ImageViews, AResultOfAJobEndingAfterTheUnlinkIsDropped) {
  imagetest::MImageHolder* holder = NewHolder();
  SetPicture(holder, Picture(60, 40));
  DecodeGate gate;
  ImageReadOnlyViewModel* model = NewFieldModel(holder, 256, 128, &gate);
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    model->GetImage(Point2d{60, 40});
  }
  gate.WaitArrived(1);
  gate.Release(1);
  model->WaitForJobsForTesting();

  SetPicture(holder, Picture(20, 10));
  gate.WaitArrived(2);  // read, and decoding
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    model->OnUnlinkViewModel();
  }
  gate.Release(2);
  model->WaitForJobsForTesting();
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    EXPECT_EQ(model->GetOutputForTesting().Width(), 60) << "the old picture stays";
    // While unlinked, changes post nothing.
    SetPicture(holder, Picture(30, 10));
    EXPECT_EQ(model->GetNumJobsPending(), 0);
    // The next request starts the jobs afresh.
    model->GetImage(Point2d{});
    EXPECT_TRUE(model->IsJobActive());
  }
  gate.WaitArrived(3);
  gate.Release(3);
  model->WaitForJobsForTesting();
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  EXPECT_EQ(model->GetOutputForTesting().Width(), 30);
}

// Jobs of one model may end in any order: one that read an older picture
// never replaces a newer one.
TEST_F(ImageViews, AJobThatReadAnOlderPictureAndEndsLastPublishesNothing) {
  imagetest::MImageHolder* holder = NewHolder();
  SetPicture(holder, Picture(50, 20));
  DecodeGate gate;
  ImageReadOnlyViewModel* model = NewFieldModel(holder, 256, 128, &gate);
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    model->GetImage(Point2d{});
  }
  gate.WaitArrived(1);  // has read the 50 x 20 picture
  SetPicture(holder, Picture(70, 20));
  gate.WaitArrived(2);  // has read the 70 x 20 picture
  gate.Release(2);
  gate.WaitDone(2);
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    EXPECT_EQ(model->GetOutputForTesting().Width(), 70);
  }
  gate.Release(1);
  model->WaitForJobsForTesting();
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  EXPECT_EQ(model->GetOutputForTesting().Width(), 70) << "the newer picture stays";
}

// The pool's workers are the parallelism: a job decodes and shrinks its
// picture on its worker alone, starting no threads of GraphicsMagick's own.
TEST_F(ImageViews, AJobDecodesOnItsWorkerAlone) {
  imagetest::MImageHolder* holder = NewHolder();
  SetPicture(holder, Picture(2000, 1500));
  ImageReadOnlyViewModel* model = NewFieldModel(holder, 256, 128);
  int before = 0;
  int after = 0;
  model->beforeDecodeForTesting = [&](int64) { before = CountThreads(); };
  model->afterJobForTesting = [&](int64) { after = CountThreads(); };
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    model->GetImage(Point2d{});
  }
  model->WaitForJobsForTesting();
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  EXPECT_EQ(model->GetOutputForTesting().Width(), 170);
  EXPECT_GT(before, 0);
  EXPECT_LE(after, before);
}

// The image objects are replicated on demand: one not in memory yet shows
// nothing, and its arrival decodes.
TEST_F(ImageViews, AnImageObjectNotYetInMemoryShowsNothingThenDecodesWhenItArrives) {
  {
    imagetest::MImageHolder* stored = NewHolder();
    SetPicture(stored, Picture(40, 30));
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    space_->AddRoot("holder", stored->AsIPersistable());
  }
  space_->WriteDirtyObjectsToLss(false);
  Open(OM_OPEN_EXISTING);
  imagetest::MImageHolder* holder = nullptr;
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    holder = Root<imagetest::MImageHolder>("holder");
    ASSERT_NE(holder, nullptr);
    ASSERT_FALSE(holder->GetModel().Picture.Ref.GetCachedObject()) << "the image object is not in memory";
  }
  DecodeGate gate;
  ImageReadOnlyViewModel* model = NewFieldModel(holder, 256, 128, &gate);
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    EXPECT_EQ(model->GetWidth(), 40) << "the size is the field's own";
    model->GetImage(Point2d{});
  }
  gate.WaitArrived(1);  // read: no object yet, its load started
  gate.Release(1);
  gate.WaitDone(1);
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    EXPECT_TRUE(model->GetOutputForTesting().IsEmpty());
  }
  gate.WaitArrived(2);  // the arrival ran the job again
  gate.Release(2);
  gate.WaitDone(2);
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  EXPECT_EQ(model->GetOutputForTesting().Width(), 40);
  EXPECT_EQ(model->GetOutputForTesting().Height(), 30);
}

}  // namespace
}  // namespace orvo::test
