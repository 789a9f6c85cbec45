// The persistable objects and image types of ovModel: their binary forms,
// order and printed forms, their class records and interface lookup, the
// bounds of their readers, and the visits and writes of the references that
// image values hold.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "ovModel/OvModelModule.h"
#include "ovModel/gen/ImageBlob.h"
#include "ovModel/gen/MImage.h"
#include "ovModel/gen/MImageRodObject.h"
#include "ovModel/gen/MMargins.h"
#include "ovModel/gen/MMultiScaleImage.h"
#include "ovModel/gen/MScrollSettings.h"
#include "ovModel/gen/PAppVersionInfo.h"
#include "ovModel/gen/PMargins.h"
#include "ovModel/gen/PScrollSettings.h"
#include "ovModel/tests/ModelHolders.gen.h"
#include "ovModel/tests/ModelTestUtil.h"
#include "ovObject/CSpace.h"
#include "ovObject/GenericContainers.h"
#include "ovObject/IObjectVisitor.h"
#include "ovObject/Module.h"
#include "ovObject/ThreadState.h"
#include "ovObject/tests/RecordingHook.h"
#include "ovObject/tests/ValueTestUtil.h"
#include "ovUtils/Exceptions.h"

namespace orvo {
namespace {

using test::Bytes;
using test::Concat;
using test::ExceptionTextOf;
using test::Made;
using test::ObjectForm;
using test::Printed;
using test::ReadObject;
using test::Text;
using test::Written;

// The types are registered once for the suite, the module's own before the holders that contain
// them. After each case the thread's version row is set back to an empty one, so that a row left
// behind by one case cannot affect how the next reads or writes.
class Persistables : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    RegisterOvModelModule();
    modeltest::RegisterTypes_ovModelHolders();
  }
  void TearDown() override { SetThreadVersionRow(VersionRow{}); }
};

using test::Image;

// The count is passed apart from the images and may disagree with their number, as in
// Scales({MImage{}}, 0). The comparison cases use that to tell the two fields apart.
MMultiScaleImage Scales(std::initializer_list<MImage> images, int32 count) {
  MMultiScaleImage m;
  for (const MImage& i : images) m.Images.PushBack(i);
  m.NumImages = count;
  return m;
}

const Bytes kFloat64_1 = {0, 0, 0, 0, 0, 0, 0xF0, 0x3F};
const Bytes kFloat64_2 = {0, 0, 0, 0, 0, 0, 0x00, 0x40};
const Bytes kFloat64_3 = {0, 0, 0, 0, 0, 0, 0x08, 0x40};
const Bytes kFloat64_4 = {0, 0, 0, 0, 0, 0, 0x10, 0x40};

// An image is two 4-byte sizes followed by its reference. A null reference takes a single zero
// byte, so 9 bytes is the smallest image, which is also the figure the reader's bound on element
// counts rests on.
TEST_F(Persistables, ImageValuesInTheirBinaryForm) {
  struct Case {
    const char* what;
    MImage image;
    Bytes bytes;
  };
  // A reference writes its high word first, then its low word, each in compact form. Small words
  // take one byte; 200 becomes 0x80, 200 and 300 becomes 0x81, 0x2C, that is 0x100 + 0x2C.
  const Case cases[] = {
      {"default", MImage{}, Bytes(9, 0)},
      {"reference {low 5, high 1}", Image(0, 0, OID{5, 1}), Concat({Bytes(8, 0), {0x01, 0x05}})},
      {"size, little-endian", Image(3, 258), {3, 0, 0, 0, 2, 1, 0, 0, 0}},
      {"long compact words", Image(0, 0, OID{300, 200}), Concat({Bytes(8, 0), {0x80, 200, 0x81, 0x2C}})},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(test::Serialised(c.image), c.bytes) << c.what;
    EXPECT_TRUE(test::ReadBack<MImage>(c.bytes) == c.image) << c.what;
  }
  // An element count is checked against the bytes left at 9 bytes an image.
  const Bytes two = Concat({{2}, Bytes(18, 0), {0, 0, 0, 0}});
  // The count 2 is followed by 2 × 9 bytes of images and 4 bytes for NumImages, so the input fits
  // exactly.
  const MMultiScaleImage back = test::ReadBack<MMultiScaleImage>(two);
  EXPECT_EQ(back.Images.Count(), 2);
  // Three images need at least 27 bytes and only 22 follow the count.
  const Bytes tooMany = Concat({{3}, Bytes(22, 0)});
  EXPECT_THROW(test::ReadBack<MMultiScaleImage>(tooMany), EndOfStreamException);
  // The announced count needs far more than the four bytes after it, so the reader has to refuse
  // it from the count alone.
  const Bytes huge = {0xF0, 0x7F, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
  EXPECT_THROW(test::ReadBack<MMultiScaleImage>(huge), EndOfStreamException);
  // The reader resizes the array to the stored count.
  MMultiScaleImage longer = Scales({Image(1, 1), Image(2, 2), Image(3, 3)}, 3);
  const Bytes one = Concat({{1}, {5, 0, 0, 0, 5, 0, 0, 0, 0}, {1, 0, 0, 0}});
  // AtEnd shows that the reader took the whole 14 bytes: one for the count, nine for the image,
  // four for NumImages.
  EXPECT_TRUE(DeserialiseValue(InputArchive(one.data(), one.size()), longer).AtEnd());
  // Checked apart from the equality below, which ignores trailing default images and so would not
  // notice if some were left in the array.
  EXPECT_EQ(longer.Images.Count(), 1);
  EXPECT_TRUE(longer == Scales({Image(5, 5)}, 1));
}

TEST_F(Persistables, BlobsAndObjectsInTheirBinaryForm) {
  // A blob starts with a schema byte, 1, then a count and the raw bytes. An empty blob is thus two
  // bytes long.
  EXPECT_EQ(test::Serialised(ImageBlob{}), (Bytes{0x01, 0x00}));
  ImageBlob blob;
  blob.Bytes.Resize(3, 0xAB);
  EXPECT_EQ(test::Serialised(blob), (Bytes{0x01, 0x03, 0xAB, 0xAB, 0xAB}));
  const Bytes schema2 = {0x02, 0x00};
  EXPECT_EQ(ExceptionTextOf<DeserialisationException>([&] {
              ImageBlob b;
              DeserialiseValue(InputArchive(schema2.data(), schema2.size()), b);
            }),
            "Bad schema (2) - should be 1");
  ImageBlob kept = blob;
  // Announces four bytes but carries three. The target already holds three bytes, so the check
  // after it can tell whether the failed read resized it.
  const Bytes tooShort = {0x01, 0x04, 1, 2, 3};
  EXPECT_THROW(DeserialiseValue(InputArchive(tooShort.data(), tooShort.size()), kept), EndOfStreamException);
  EXPECT_EQ(kept.Bytes.Count(), 3) << "a refused blob is left as it was";

  Made<PMargins> margins;
  // The setters are called out of field order on purpose to show that the form follows the fields:
  // left, top, right, bottom.
  margins->SetRight(3);
  margins->SetLeft(1);
  margins->SetTop(2);
  margins->SetBottom(4);
  Made<PScrollSettings> scroll;
  Made<PAppVersionInfo> version;
  Made<MImageRodObject> rod;
  rod->SetImg(blob);
  // An object's form is the version row, here 0, followed by its model's fields: 1 + 4 × 8 = 33
  // bytes.
  const Bytes marginsForm = Concat({{0}, kFloat64_1, kFloat64_2, kFloat64_3, kFloat64_4});
  EXPECT_EQ(marginsForm.size(), 33u);
  EXPECT_EQ(ObjectForm(*margins), marginsForm);
  const Bytes scrollForm = Concat({{0}, test::Serialised(MScrollSettings{})});
  EXPECT_EQ(scrollForm.size(), 110u);
  EXPECT_EQ(ObjectForm(*scroll), scrollForm);
  // 66 is 1 for the version row, 1 for the empty name, 16 for the id, 2 × 8 for the times and 2 ×
  // 16 for the versions.
  EXPECT_EQ(ObjectForm(*version), Bytes(66, 0));
  EXPECT_EQ(ObjectForm(*rod), (Bytes{0, 1, 3, 0xAB, 0xAB, 0xAB}));

  Made<PMargins> margins2;
  ReadObject(*margins2, marginsForm);
  EXPECT_TRUE(*margins2 == *margins);
  Made<PScrollSettings> scroll2;
  // The target starts with a value that differs from the stored one, so the comparison passes only
  // if the read overwrites it.
  scroll2->SetEnableDragPanView(true);
  ReadObject(*scroll2, scrollForm);
  EXPECT_TRUE(*scroll2 == *scroll);
  Made<PAppVersionInfo> version2;
  version2->SetAppName(xstring("tessel"));
  // The bytes of the time are all different, which makes a wrong byte order visible in the
  // expected form.
  version2->SetLastOpenTime(HPTime{0x0102030405060708});
  const Bytes versionForm = ObjectForm(*version2);
  EXPECT_EQ(versionForm, Concat({{0, 6, 't', 'e', 's', 's', 'e', 'l'}, Bytes(16 + 8, 0),
                                 {8, 7, 6, 5, 4, 3, 2, 1}, Bytes(32, 0)}));
  ReadObject(*version, versionForm);
  EXPECT_TRUE(*version == *version2);
  Made<MImageRodObject> rod2;
  ReadObject(*rod2, ObjectForm(*rod));
  // Only the blob's length is compared, because image objects are never equal, not even to
  // themselves.
  EXPECT_EQ(rod2->GetImg().Bytes.Count(), 3);

  // A version row the module does not have is refused; so is a short record.
  const Bytes row1 = Concat({{1}, Bytes(32, 0)});
  // The 32 bytes after the row number would make valid margins, so the row number alone causes the
  // refusal.
  EXPECT_THROW(margins2->Deserialise(InputArchive(row1.data(), row1.size())), DeserialisationException);
  for (size_t n = 0; n < versionForm.size(); ++n) {
    Made<PAppVersionInfo> cut;
    EXPECT_THROW(cut->Deserialise(InputArchive(versionForm.data(), n)), EndOfStreamException) << n;
  }
}

// The order looks at the images first, padding the shorter array with default images, and at
// NumImages only when the images are equal. Equality pads in the same way but still needs equal
// counts.
TEST_F(Persistables, MultiScaleImagesCompareAsIfPaddedWithDefaults) {
  const MImage a = Image(5, 5, OID{1, 2});
  EXPECT_TRUE(Scales({a}, 1) == Scales({a, MImage{}}, 1));
  EXPECT_FALSE(Scales({a}, 1) == Scales({a, MImage{}}, 2));
  EXPECT_FALSE(Scales({a}, 1) == Scales({a, Image(0, 0, OID{1, 1})}, 1));
  EXPECT_FALSE(Scales({MImage{}}, 0) < Scales({}, 0));
  EXPECT_FALSE(Scales({}, 0) < Scales({MImage{}}, 0));
  // The shorter array orders as if padded with default images.
  EXPECT_TRUE(Scales({}, 0) < Scales({Image(5, 5)}, 0));
  EXPECT_FALSE(Scales({Image(5, 5)}, 0) < Scales({}, 0));
  EXPECT_TRUE(Scales({Image(1, 5)}, 0) < Scales({Image(5, 5), a}, 0));
  EXPECT_FALSE(Scales({Image(5, 5), a}, 0) < Scales({Image(5, 5)}, 0));
  EXPECT_TRUE(Scales({Image(5, 5)}, 9) < Scales({Image(5, 5), a}, 0)) << "the images decide before the count";
  EXPECT_TRUE(Scales({a}, 1) < Scales({a, MImage{}}, 2)) << "equal arrays: NumImages decides";
  // Images order by width, height, then reference.
  EXPECT_TRUE(Image(1, 9) < Image(2, 0));
  // The OID initialiser gives the low word first, but the comparison starts with the high word:
  // {9, 1} sorts before {1, 2} because 1 < 2.
  EXPECT_TRUE(Image(1, 1, OID{9, 1}) < Image(1, 1, OID{1, 2}));
  EXPECT_FALSE(Image(1, 1, OID{1, 2}) < Image(1, 1, OID{1, 2}));

  EXPECT_EQ(Printed(Scales({Image(2, 3, OID{5, 1}), MImage{}}, 2)),
            "MMultiScaleImage([MImage(MPoint2i(2,3),00000001.00000005),MImage(MPoint2i(0,0),null)],2)");
}

// The type-erased Equal and Less of this class answer false for any pair tried here. Containers
// and searches built on these operations therefore cannot find an image object by value.
TEST_F(Persistables, ImageObjectsAreNeitherEqualNorOrdered) {
  const ReflectedClass& c = MImageRodObject::InitReflectedClass();
  EXPECT_EQ(c.GetFlags(), RcfBit(RCF_MODEL) | RcfBit(RCF_REPLICATE_ON_DEMAND));
  EXPECT_TRUE(c.ReplicateOnDemand());
  EXPECT_FALSE(PMargins::InitReflectedClass().ReplicateOnDemand());
  const TypeOps& ops = c.Ops;
  EXPECT_EQ(ops.Print, nullptr) << "image objects have no printed form";
  Made<MImageRodObject> objects[3];
  ImageBlob same;
  same.Bytes.Resize(4, 7);
  for (auto& o : objects) o->SetImg(same);
  EXPECT_FALSE(ops.Equal(objects[0].object, objects[1].object));
  EXPECT_FALSE(ops.Equal(objects[0].object, objects[0].object));
  EXPECT_FALSE(ops.Less(objects[0].object, objects[1].object));
  EXPECT_FALSE(ops.Less(objects[1].object, objects[0].object));
  // Bounds over an array of three objects.
  alignas(MImageRodObject) unsigned char raw[3][sizeof(MImageRodObject)];
  ops.ConstructN(raw, sizeof(MImageRodObject), 3);
  // With a Less that is always false, no element comes before the key, so the lower bound is 0.
  // The key comes before no element either, so the upper bound is the end, 3.
  EXPECT_EQ(ops.LowerBound(raw, sizeof(MImageRodObject), 3, objects[0].object), 0);
  EXPECT_EQ(ops.UpperBound(raw, sizeof(MImageRodObject), 3, objects[0].object), 3);
  ops.DestructN(raw, sizeof(MImageRodObject), 3);
}

TEST_F(Persistables, VersionRecordsOrderAndPrint) {
  Made<PAppVersionInfo> a, b;
  EXPECT_EQ(Printed(*a), "PAppVersionInfo(,MGuid({00000000-0000-0000-0000-000000000000}),undef,undef,"
                         "MVersion(0,0,0,0),MVersion(0,0,0,0))");
  b->SetLastOpenTime(HPTime{1});
  EXPECT_FALSE(*a == *b);
  EXPECT_TRUE(*a < *b);
  EXPECT_FALSE(*b < *a);
  // Times compare as unsigned, so -1 has all bits set and sorts after 1.
  a->SetLastOpenTime(HPTime{-1});  // unsigned: the largest time
  EXPECT_TRUE(*b < *a);
  a->SetLastOpenTime(HPTime{1});
  EXPECT_TRUE(*a == *b);
  // The times are equal by now, so the names decide.
  a->SetAppName(xstring("app"));
  b->SetAppName(xstring("ap"));
  EXPECT_TRUE(*b < *a) << "a proper prefix first";

  // Times of day with four fraction digits (HPTime's own printer has three).
  Made<PAppVersionInfo> t;
  t->SetAppName(xstring("x"));
  // The current time cannot be written out in advance, so the text is matched against a pattern.
  // The last open time stays unset and prints as undef.
  t->SetFirstOpenTime(HighResClock::Now());
  const std::string text = Printed(*t);
  EXPECT_TRUE(std::regex_match(text, std::regex(R"(PAppVersionInfo\(x,MGuid\(\{[-0-9A-F]+\}\),)"
                                                R"(\d\d:\d\d:\d\d\.\d{4},undef,MVersion\(0,0,0,0\),MVersion\(0,0,0,0\)\))")))
      << text;
  EXPECT_EQ(Printed(*Made<PMargins>().object), "MMargins(0,0,0,0)");
}

TEST_F(Persistables, InterfaceLookupAnswersIObjectAndIPersistableOnly) {
  Made<PScrollSettings> s;
  const AnyInterface o = s->QueryInterface(IObject::GetReflectedInterface());
  const AnyInterface p = s->QueryInterface(IPersistable::GetReflectedInterface());
  EXPECT_EQ(o.Object, s.object);
  EXPECT_EQ(p.Object, s.object);
  EXPECT_NE(p.Table, nullptr);
  // For an interface the object does not have, the lookup returns an empty result with both
  // pointers null instead of throwing.
  const AnyInterface other = s->QueryInterface(IXMap::GetReflectedInterface());
  EXPECT_EQ(other.Object, nullptr);
  EXPECT_EQ(other.Table, nullptr);
  // The model mixin starts from the scroll settings' defaults.
  EXPECT_TRUE(s->GetModel() == MScrollSettings{});
  EXPECT_EQ(s->GetSpecifiedWidth(), 500);
}

// References inside image values reach the collector and the store's
// visitors, from the values' own operations and from a class holding them.
TEST_F(Persistables, ReferencesInsideImageValuesAreVisited) {
  // Records null references as well. The expected lists contain an empty OID where an image has
  // none.
  struct Seen : IPrefVisitor {
    std::vector<OID> oids;
    void VisitPref(PrefBase& p) override { oids.push_back(p.GetOid()); }
  };
  struct Collector : IObjectVisitor {
    int evictable = 0;
    void Visit(void*, const void*) override {}
    void VisitEvictable(AnyInterface&) override { ++evictable; }
  };
  MMultiScaleImage scales = Scales({Image(1, 1, OID{1, 2}), MImage{}, Image(2, 2, OID{3, 2})}, 3);
  Seen seen;
  // The type-erased operation takes an address, a stride and a count, so a single value is visited
  // as an array of one.
  GetReflectedClass_MMultiScaleImage().Ops.VisitPrefs(seen, &scales, sizeof scales, 1);
  EXPECT_EQ(seen.oids, (std::vector<OID>{{1, 2}, {}, {3, 2}}));
  Collector collector;
  GetReflectedClass_MMultiScaleImage().Ops.VisitObjects(collector, &scales, sizeof scales, 1);
  EXPECT_EQ(collector.evictable, 2) << "null references are not handed to the collector";
  EXPECT_NE(GetReflectedClass_MImage().Ops.VisitPrefs, nullptr);
  // Margins hold no references, and their visit operation is a null pointer and not an empty
  // function. Callers have to test it before calling.
  EXPECT_EQ(GetReflectedClass_MMargins().Ops.VisitPrefs, nullptr);

  Made<modeltest::MPicture> picture;
  EXPECT_TRUE(modeltest::MPicture::kHoldsReferences);
  picture->SetImage(Image(4, 4, OID{5, 2}));
  picture->SetScales(scales);
  // The gallery gets a copy of the third image, so its OID appears twice in the visits below. The
  // order is that of the fields: image, scales, gallery.
  picture->InsertIntoGallery(0, &scales.Images[2], 1);
  Seen fromObject;
  picture->AsIPersistable().VisitPrefs(fromObject);
  EXPECT_EQ(fromObject.oids, (std::vector<OID>{{5, 2}, {1, 2}, {}, {3, 2}, {3, 2}}));
}

// A whole image value is written through the reference path, so the hook
// sees its references; its size is assigned as a whole. Image values put
// into or taken out of a vector hand the hook their references too (the
// inserted elements, and the erased ones before they go).
TEST_F(Persistables, ImageWritesTellTheHookOfTheirReferences) {
  struct Seen : IPrefVisitor {
    std::string* out;
    explicit Seen(std::string* o) : out(o) {}
    void VisitPref(PrefBase& p) override { *out += " " + std::to_string(p.GetOid().low); }
  };
  Made<modeltest::MPicture> picture;
  std::vector<std::string> seen;
  test::RecordingHook hook;
  // Turns each hook call into one line of text: the slot's name, the field path, "visits" if the
  // event can visit references and, for vector changes, the low words of the OIDs. The event may
  // be null and is tested first.
  hook.onCall = [&](const char* slot, CSpace*, ModelFieldEvent* e) {
    std::string s = slot;
    if (e)
      for (const octet step : e->FieldPath) s += " " + std::to_string(step);  // small indices take a byte
    if (e && e->VisitPrefs) {
      s += " visits";
      // The visitor appends to s itself, so the OIDs land behind "visits". Inserted elements come
      // from the event's own pointer; those to be erased are still in the vector and are reached
      // from the field's address and the index.
      Seen visitor(&s);
      if (s.starts_with("AfterVectorInsert"))
        e->VisitPrefs(visitor, const_cast<void*>(e->Elements), e->ElementSize, e->Count);
      else if (s.starts_with("BeforeVectorErase"))
        e->VisitPrefs(visitor, static_cast<xvector<MImage>*>(e->FieldAddress)->begin() + e->Index, e->ElementSize,
                      e->Count);
    }
    seen.push_back(s);
  };
  picture->SetImage(Image(4, 4, OID{5, 2}));
  // The size holds no reference: the hook gets one BeforeAssign with path 0 0, no "visits" and no
  // AfterAssign. Assigning the reference next, path 0 1, gives both calls.
  picture->SetImage_Size(MPoint2i{7, 8});
  picture->SetImage_Ref(cref<MImageRodObject>(OID{6, 2}));
  picture->SetScales(Scales({Image(1, 1, OID{1, 2})}, 1));
  const MImage inserted[] = {Image(2, 2, OID{8, 2}), Image(3, 3, OID{9, 2}), Image(4, 4, OID{10, 2})};
  picture->InsertIntoGallery(0, inserted, 3);
  // Erases two elements from index 1 on, those with low words 9 and 10, and leaves the first.
  picture->EraseFromGallery(1, 2);
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "BeforeAssign 0 visits", "AfterAssign 0 visits", "BeforeAssign 0 0", "BeforeAssign 0 1 visits",
                      "AfterAssign 0 1 visits", "BeforeAssign 1 visits", "AfterAssign 1 visits",
                      "AfterVectorInsert 2 visits 8 9 10", "BeforeVectorErase 2 visits 9 10"}));
  EXPECT_TRUE(picture->GetImage() == Image(7, 8, OID{6, 2}));
  ASSERT_EQ(picture->GetGallery().Count(), 1);
  EXPECT_TRUE(picture->GetGallery()[0] == inserted[0]);
}

}  // namespace
}  // namespace orvo
