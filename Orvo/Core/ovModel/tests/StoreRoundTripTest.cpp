// The persistable objects and image values of ovModel in a store: written in
// a transaction, read back equal after the store is reopened; and the
// collector and the store reach image objects through the references that
// image values hold.
#include <gtest/gtest.h>

#include <utility>

#include "ovModel/gen/EScrollBarPolicy.h"
#include "ovModel/gen/MImageRodObject.h"
#include "ovModel/gen/MMargins.h"
#include "ovModel/gen/MScrollSettings.h"
#include "ovModel/gen/MVersion.h"
#include "ovModel/gen/PAppVersionInfo.h"
#include "ovModel/gen/PMargins.h"
#include "ovModel/gen/PScrollSettings.h"
#include "ovModel/tests/ModelStore.h"
#include "ovObject/CSpace.h"
#include "ovObject/CSpaceLock.h"
#include "ovObject/ObjectSpace.h"
#include "ovObject/gen/MGuid.h"

namespace orvo {
namespace {

using modeltest::MPicture;

// Makes n bytes of one value, so a blob read back can be compared with one built afresh from the
// same arguments.
ImageBlob Blob(octet fill, ssize32 n) {
  ImageBlob b;
  b.Bytes.Resize(n, fill);
  return b;
}

// Builds the objects in one transaction, makes four of them roots, writes them, then opens the
// same file again and compares what the roots lead to. Fields that were not set are covered too,
// since whole models are compared.
TEST_F(ModelStore, EveryObjectSurvivesAReopen) {
  PSpace& s = Open(OM_OPEN_ALWAYS);
  MMargins margins{1, 2, 3, 4};
  OID rodOid, scaleRodOid;
  {
    // The lock is confined to this block, so the transaction has ended before the dirty objects
    // are written below.
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    auto* m = New<PMargins>();
    m->SetLeft(1);
    m->SetTop(2);
    m->SetRight(3);
    m->SetBottom(4);
    auto* scroll = New<PScrollSettings>();
    scroll->SetEnableDragPanView(true);
    scroll->SetVertScrollBarPolicy(EScrollBarPolicy::Always);
    auto* version = New<PAppVersionInfo>();
    version->SetAppName(xstring("tessel"));
    version->SetAppId(MGuid{0x0102030405060708, 0x1112131415161718});
    version->SetFirstOpenTime(HPTime{130000000000000000});
    version->SetLastOpenVersion(MVersion{1, 2, 3, 4});
    auto* rod = New<MImageRodObject>();
    // The two blobs differ in both fill and length, so a mix-up of the two references would show
    // after the reopen.
    rod->SetImg(Blob(0x5A, 300));
    auto* scaleRod = New<MImageRodObject>();
    scaleRod->SetImg(Blob(0x11, 5));
    auto* picture = New<MPicture>();
    MImage image;
    image.Size = MPoint2i{640, 480};
    // The reference is made from the object's pointer; it has no OID to go by yet.
    image.Ref = cref<MImageRodObject>(rod);
    picture->SetImage(image);
    MMultiScaleImage scales;
    // Reuses the image with its size and changes only the reference.
    image.Ref = cref<MImageRodObject>(scaleRod);
    scales.Images.PushBack(image);
    scales.NumImages = 1;
    picture->SetScales(scales);
    for (auto [name, o] : {std::pair{"margins", m->AsIPersistable()}, std::pair{"scroll", scroll->AsIPersistable()},
                           std::pair{"version", version->AsIPersistable()}, std::pair{"picture", picture->AsIPersistable()}})
      ASSERT_TRUE(s.AddRoot(name, o));
    // The image objects became persistent through the references inside the
    // picture's image values.
    rodOid = rod->GetPersistObjState().oid;
    // Read after AddRoot, which is when the objects have become persistent. The OIDs are kept
    // because the pointers are of no use once the store is reopened.
    scaleRodOid = scaleRod->GetPersistObjState().oid;
    EXPECT_FALSE(rodOid.IsNull());
    EXPECT_FALSE(scaleRodOid.IsNull());
  }
  s.WriteDirtyObjectsToLss(false);

  // Open closes the current space and store first, so s and the object pointers from the block
  // above must not be used from here on.
  PSpace& again = Open(OM_OPEN_EXISTING);
  // Declared in the test's own scope, so it is released before TearDown closes the store.
  CSpaceLock lock(ECSpaceLockMode::Exclusive);
  auto* m = Root<PMargins>("margins");
  ASSERT_NE(m, nullptr);
  EXPECT_TRUE(m->GetModel() == margins);
  auto* scroll = Root<PScrollSettings>("scroll");
  ASSERT_NE(scroll, nullptr);
  // Starts from the defaults and repeats the two changes made before the write.
  MScrollSettings expectedScroll;
  expectedScroll.EnableDragPanView = true;
  expectedScroll.VertScrollBarPolicy = EScrollBarPolicy::Always;
  EXPECT_TRUE(scroll->GetModel() == expectedScroll);
  auto* version = Root<PAppVersionInfo>("version");
  ASSERT_NE(version, nullptr);
  PAppVersionInfo_model expectedVersion;
  expectedVersion.AppName = xstring("tessel");
  expectedVersion.AppId = MGuid{0x0102030405060708, 0x1112131415161718};
  expectedVersion.FirstOpenTime = HPTime{130000000000000000};
  expectedVersion.LastOpenVersion = MVersion{1, 2, 3, 4};
  EXPECT_TRUE(version->GetModel() == expectedVersion);
  auto* picture = Root<MPicture>("picture");
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(picture->GetImage().Size.x, 640);
  // The OID is compared before the reference is followed, which separates a wrongly stored
  // reference from a wrongly loaded object.
  EXPECT_EQ(picture->GetImage().Ref.GetOid(), rodOid);
  MImageRodObject* rod = picture->GetImage().Ref.Deref();
  EXPECT_TRUE(rod->GetImg().Bytes == Blob(0x5A, 300).Bytes);
  ASSERT_EQ(picture->GetScales().Images.Count(), 1);
  EXPECT_EQ(picture->GetScales().NumImages, 1);
  EXPECT_EQ(picture->GetScales().Images[0].Ref.GetOid(), scaleRodOid);
  EXPECT_TRUE(picture->GetScales().Images[0].Ref->GetImg().Bytes == Blob(0x11, 5).Bytes);
  (void)again;
}

// Image objects held only through image values stay alive while the value's
// holder does; one that nothing reaches is collected.
TEST_F(ModelStore, TheCollectorKeepsImageObjectsReachedThroughImageValues) {
  PSpace& s = Open(OM_OPEN_ALWAYS);
  CSpace& space = *s.GetCSpace();
  MPicture* picture;
  MImageRodObject *kept, *keptInScales;
  {
    CSpaceLock lock(ECSpaceLockMode::Exclusive);
    picture = New<MPicture>();
    // The picture is the only root, so the two image objects can stay alive only through the
    // references in its values.
    space.AddGcRoot(picture->AsIObject());
    kept = New<MImageRodObject>();
    keptInScales = New<MImageRodObject>();
    // Nothing keeps a pointer to this one: it is the object the collector should remove.
    New<MImageRodObject>();
    MImage image;
    image.Ref = cref<MImageRodObject>(kept);
    picture->SetImage(image);
    MMultiScaleImage scales;
    image.Ref = cref<MImageRodObject>(keptInScales);
    // A default image with a null reference goes first, so the collector has to pass over it to
    // reach the reference at index 1.
    scales.Images.PushBack(MImage{});
    scales.Images.PushBack(image);
    picture->SetScales(scales);
  }
  // Counted after the block has released its lock and before the collection, so the unreferenced
  // object is still included.
  const ssize32 before = space.GetNumObjects();
  space.SynchronousGc();  // outside the lock
  EXPECT_EQ(space.GetNumObjects(), before - 1) << "only the unreferenced image object goes";
  CSpaceLock lock(ECSpaceLockMode::Exclusive);
  // Compares pointers, not OIDs: the references must still lead to the very objects made above.
  EXPECT_EQ(picture->GetImage().Ref.Get(), kept);
  EXPECT_EQ(picture->GetScales().Images[1].Ref.Get(), keptInScales);
  // Undoes AddGcRoot while the space is still open, as TearDown closes it afterwards.
  space.RemoveGcRoot(picture->AsIObject());
}

}  // namespace
}  // namespace orvo
