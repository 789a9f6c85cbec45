// The backdrop decorators without a screen (their pictures on screen are
// the window tests'): the image backdrop decodes its picture only when the
// image object it resolves to changes, draws nothing without one, and its
// child is drawn over the whole area; the settings' defaults.
#include <gtest/gtest.h>

#include <string>

#include "DecoratorFixture.h"
#include "Tessel/activities/decorators/BackdropDecorators.h"
#include "Tessel/activities/decorators/Decorators.h"
#include "ovModel/gen/MImageRodObject.h"
#include "ovModel/gen/MScrollSettings.h"
#include "ovModel/gen/PMargins.h"
#include "ovModel/gen/PScrollSettings.h"
#include "ovTessel/gen/PImageBackdrop.h"
#include "ovTessel/gen/PSolidBackdrop.h"
#include "ovView/tests/TestImages.h"

namespace orvo::test {
namespace {

class BackdropDecoratorsTest : public DecoratorSite {
 protected:
  // An image backdrop over a child of 100 x 50, shown at (10, 10) in
  // 300 x 200.
  ImageBackdropDecorator& MakeImageBackdrop() {
    InTransaction([&] {
      settings_ = static_cast<PImageBackdrop*>(CreatePImageBackdrop().Get().Object);
      child_ = Child();
      view_ = DecoratorOf(settings_->AsIObject()).CreateDecoratorView(child_->AsView());
    });
    Show(view_);
    return *static_cast<ImageBackdropDecorator*>(view_.GetViewModel().Object);
  }
  // A new image object holding the bytes of a 64 x 64 PNG (or the bytes
  // given), in memory.
  MImageRodObject* NewPicture(const std::string& bytes = "") {
    return InTransaction([&] {
      auto* object = NewRegistered<MImageRodObject>();
      if (bytes.empty()) {
        MagickImage picture = MakeImage(64, 64, [](int x, int) {
          return x < 32 ? Bgro{0, 0, 0, 0} : Bgro{255, 255, 255, 0};
        });
        picture.Image().magick("PNG");
        EXPECT_TRUE(SetImageRodData(picture, *object));
      } else {
        ImageBlob blob;
        const auto* data = reinterpret_cast<const octet*>(bytes.data());
        blob.Bytes.AssignRange(data, data + bytes.size());
        object->SetImg(blob);
      }
      return object;
    });
  }
  void Edit(const std::function<void(PImageBackdrop&)>& edit) {
    InTransaction([&] { edit(*settings_); });
    window_->BeginEvent();
  }

  PImageBackdrop* settings_ = nullptr;
  TestView* child_ = nullptr;
  ptr<IView> view_;
};

// Colours and the repeat flag are read outside the texture: changing them
// redraws without decoding again; another picture object is decoded once,
// and the same one written again is not (the pointer's node is a cut-off).
TEST_F(BackdropDecoratorsTest, ThePictureIsDecodedOnlyWhenItsObjectChanges) {
  ImageBackdropDecorator& m = MakeImageBackdrop();
  Paint();
  EXPECT_EQ(m.GetNumDecodes(), 0) << "no picture, nothing decoded";
  ASSERT_EQ(drawnAt_.size(), 1u);
  EXPECT_EQ(drawnAt_[0], (Box2d{10, 10, 300, 200})) << "the child over the whole area";

  MImageRodObject* first = NewPicture();
  Edit([&](PImageBackdrop& s) { s.SetImage_Ref(cref<MImageRodObject>(first)); });
  Paint();
  EXPECT_EQ(m.GetNumDecodes(), 1);
  Edit([](PImageBackdrop& s) {
    s.SetColour1(ColourHSL{0, 1, 0.5f});
    s.SetColour2(ColourHSLA{0, 0, 1, 0.5f});
    s.SetRepeatPattern(true);
  });
  Paint();
  EXPECT_EQ(m.GetNumDecodes(), 1) << "colours and repeat only redraw";
  ASSERT_EQ(drawnAt_.size(), 1u) << "but they do redraw";

  Edit([&](PImageBackdrop& s) { s.SetImage_Ref(cref<MImageRodObject>(first)); });
  Paint();
  EXPECT_EQ(m.GetNumDecodes(), 1) << "the same object again";

  MImageRodObject* second = NewPicture();
  Edit([&](PImageBackdrop& s) { s.SetImage_Ref(cref<MImageRodObject>(second)); });
  Paint();
  EXPECT_EQ(m.GetNumDecodes(), 2);
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    EXPECT_EQ(m.GetBackgndImagePtr().Object, second);
  }

  // Bytes that do not decode leave the texture without a size.
  Edit([&](PImageBackdrop& s) { s.SetImage_Ref(cref<MImageRodObject>(NewPicture("not a picture"))); });
  Paint();
  EXPECT_EQ(m.GetNumDecodes(), 3);
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  EXPECT_EQ(m.GetBackgndImageTexture().rect.w, 0);
  EXPECT_EQ(m.GetNumDecodes(), 3);
}

// The view's destruction drops both nodes: the texture, owned by the
// child, is decoded anew when it is asked for again.
TEST_F(BackdropDecoratorsTest, DestroyingTheViewDropsThePicture) {
  ImageBackdropDecorator& m = MakeImageBackdrop();
  Edit([&](PImageBackdrop& s) { s.SetImage_Ref(cref<MImageRodObject>(NewPicture())); });
  Paint();
  ASSERT_EQ(m.GetNumDecodes(), 1);
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    EXPECT_EQ(m.GetBackgndImageTexture().owner.Object, child_) << "the child owns the texture";
    EXPECT_EQ(m.GetNumDecodes(), 1);
    root_->RemoveChild(view_);
  }
  window_->BeginEvent();
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  (void)m.GetBackgndImageTexture();
  EXPECT_EQ(m.GetNumDecodes(), 2) << "evaluated again after its eviction";
}

// Each of the five settings classes is a decorator through its adapter
// alone, with its name, a settings editor and the defaults of its creator.
TEST_F(BackdropDecoratorsTest, TheSettingsClassesAreDecoratorsWithTheirDefaults) {
  struct Case {
    pref<IPersistable> (*create)();
    const char* name;
  };
  for (const Case& c : {Case{&CreatePMargins, "Margins"}, Case{&CreatePPropMargins, "PropMargins"},
                        Case{&CreatePScrollSettings, "Scroll"}, Case{&CreatePSolidBackdrop, "Solid Backdrop"},
                        Case{&CreatePImageBackdrop, "Image Backdrop"}}) {
    SCOPED_TRACE(c.name);
    InTransaction([&] {
      const pref<IPersistable> settings = c.create();
      EXPECT_TRUE(settings.GetOid().IsNull()) << "its identity comes when it is stored";
      const ptr<IObject> obj = AsIObject(settings.Get());
      EXPECT_FALSE(obj.QueryInterface(IDecorator::GetReflectedInterface()).Object) << "only through the adapter";
      const ptr<IDecorator> d = DecoratorOf(obj);
      ASSERT_TRUE(d);
      EXPECT_EQ(Str(d.GetName()), c.name);
      EXPECT_TRUE(d.CreateSettingsView());
    });
  }
  InTransaction([&] {
    auto* solid = static_cast<PSolidBackdrop*>(CreatePSolidBackdrop().Get().Object);
    EXPECT_EQ(solid->GetColour(), (ColourHSLA{0, 0, 0, 0})) << "transparent";
    auto* image = static_cast<PImageBackdrop*>(CreatePImageBackdrop().Get().Object);
    EXPECT_EQ(image->GetImage_Size(), (MPoint2i{0, 0}));
    EXPECT_FALSE(image->GetImage_Ref().IsSet());
    EXPECT_FALSE(image->GetRepeatPattern());
    EXPECT_EQ(image->GetColour1(), (ColourHSL{0, 0, 0}));
    EXPECT_EQ(image->GetColour2(), (ColourHSLA{1, 1, 1, 1}));
    auto* margins = static_cast<PMargins*>(CreatePMargins().Get().Object);
    EXPECT_EQ(margins->GetModel(), (MMargins{0, 0, 0, 0}));
    auto* scroll = static_cast<PScrollSettings*>(CreatePScrollSettings().Get().Object);
    EXPECT_EQ(scroll->GetModel(), MScrollSettings{});
  });
}

}  // namespace
}  // namespace orvo::test
