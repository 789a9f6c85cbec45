// Giving an image object the encoded bytes of an image.
#include <gtest/gtest.h>

#include <Magick++.h>

#include <string>
#include <vector>

#include "ImageTestUtil.h"
#include "ovImage/MagickImage.h"
#include "ovModel/OvModelModule.h"
#include "ovModel/gen/ImageBlob.h"
#include "ovModel/gen/MImageRodObject.h"
#include "ovObject/Reflection.h"
#include "ovObject/tests/RecordingHook.h"

namespace orvo {
namespace {

// An image object as its create function makes it; freed by the guard.
struct RodObject {
  MImageRodObject* object =
      static_cast<MImageRodObject*>(MImageRodObject::InitReflectedClass().CreateFn().Object);
  // The object comes from the class record's CreateFn, so it is released through its IObject
  // interface and not with delete.
  ~RodObject() { object->AsIObject().Destroy(); }
};

TEST(ImageObject, SetImageRodDataStoresTheEncodedImageAsAModelWrite) {
  RegisterOvModelModule();
  RodObject rod;
  ImageBlob old;
  old.Bytes.Resize(2, 9);
  // These known bytes go in before the hook exists, so this write is not in seen, and a failed
  // call that touched Img would show as a difference.
  rod.object->SetImg(old);

  std::vector<std::string> seen;
  test::RecordingHook hook;
  // The event pointer may be null, so it is tested before its object is compared with rod.object.
  hook.onCall = [&](const char* slot, CSpace*, ModelFieldEvent* e) {
    seen.push_back(std::string(slot) + (e && e->Object.Object == rod.object ? " of the object" : ""));
  };
  EXPECT_FALSE(SetImageRodData(MagickImage(), *rod.object));
  EXPECT_TRUE(seen.empty());
  EXPECT_TRUE(rod.object->GetImg().Bytes == old.Bytes) << "an empty image leaves the bytes";

  MagickImage image(test::MakePattern(6, 5));
  // MakePattern builds its picture from raw samples, so the format to encode to is named here; PNG
  // keeps the size that is checked after decoding.
  image.Image().magick("PNG");
  ASSERT_TRUE(SetImageRodData(image, *rod.object));
  EXPECT_EQ(seen, std::vector<std::string>{"BeforeAssign of the object"});
  xvector<octet> expected;
  ASSERT_TRUE(EncodeImageToBytes(image, expected));
  EXPECT_TRUE(rod.object->GetImg().Bytes == expected);
  MagickImage back;
  ASSERT_TRUE(DecodeImageFromBytes(back, rod.object->GetImg().Bytes));
  EXPECT_EQ(back.Width(), 6);
  EXPECT_EQ(back.Height(), 5);
}

}  // namespace
}  // namespace orvo
