// Libraries of named pictures: the map of a library reached through its
// field record's map operations (find or insert, by value and by serialised
// key, the iterator across leaves, the key codec), the type ids its tree
// takes from the store, deep copies, and a library stored and read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ovModel/gen/ImageName.h"
#include "ovModel/gen/MImageLib.h"
#include "ovModel/tests/ModelStore.h"
#include "ovModel/tests/ModelTestUtil.h"
#include "ovObject/CSpaceLock.h"
#include "ovObject/GenericContainers.h"
#include "ovObject/tests/ValueTestUtil.h"
#include "ovPersistStore/BPlusTree.h"
#include "ovUtils/Exceptions.h"

namespace orvo {
namespace {

using test::Bytes;
using test::Written;

class ImageLib : public ModelStore {
 protected:
  // The library's map through the operations of its field record, as field
  // paths, editing and replication reach it.
  static ptr<IXMap> XMap(MImageLib& lib) {
    const ReflectedModelField& field = MImageLib::InitReflectedClass().ModelFields[0];
    return ptr<IXMap>(const_cast<void*>(static_cast<const void*>(&lib.GetMap())),
                      static_cast<const IXMap::Table*>(field.MapTables[0]));
  }
  static const TypeOps& Ops() { return MImageLib::InitReflectedClass().Ops; }
};

// The iterator of a map, closed when it goes.
class Iterator {
 public:
  explicit Iterator(ptr<IXMap> map) : i_(map.GetIterator()) {}
  ~Iterator() { i_.Close(); }
  Iterator(const Iterator&) = delete;
  Iterator& operator=(const Iterator&) = delete;
  const ImageName* Key() const { return static_cast<const ImageName*>(i_.GetElement()); }
  void Next() { i_.Next(); }
  void Prev() { i_.Prev(); }

 private:
  ptr<IBiDirIterator> i_;
};

std::string Str(const ImageName& n) { return std::string(n.begin(), n.end()); }
ImageName Name(const std::string& s) { return ImageName(s.data(), static_cast<ssize32>(s.size())); }

// Distinct names of one to four bytes, bytes above 0x7F among them (byte
// order puts them last) and names that are prefixes of others.
std::string NameOf(int i) {
  static const char kDigits[] = {'A', 'a', 'z', '0', ' ', '\x7F', '\x80', '\xC3', '\xFF'};
  std::string s;
  do {
    s.push_back(kDigits[i % 9]);
    i /= 9;
  } while (i > 0);
  return s;
}

using test::Image;

MMultiScaleImage PictureOf(int32 n) {
  MMultiScaleImage m;
  m.Images.PushBack(Image(n, n + 1));
  m.NumImages = n;
  return m;
}

TEST_F(ImageLib, NamesInsertedByFindOrInsertComeBackInByteOrderAcrossLeaves) {
  Open(OM_OPEN_ALWAYS);
  CSpaceLock lock(ECSpaceLockMode::Exclusive);
  MImageLib* lib = New<MImageLib>();
  const ptr<IXMap> x = XMap(*lib);
  std::vector<std::string> expected;
  for (int i = 0; i < 1000; ++i) {
    const int n = i * 389 % 1000;  // every number once, out of order
    expected.push_back(NameOf(n));
    const ImageName name = Name(NameOf(n));
    *static_cast<MMultiScaleImage*>(x.Insert(&name)) = PictureOf(n);
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(x.size(), 1000);
  EXPECT_GE(lib->GetMap().Tree().GetHeight(), 1) << "the entries take several leaves";
  EXPECT_EQ(x.GetPayloadOffset(), static_cast<ssize32>(sizeof(ImageName)));

  // Finding a present name inserts nothing and leaves its picture.
  const ImageName present = Name(NameOf(77));
  EXPECT_TRUE(*static_cast<MMultiScaleImage*>(x.Insert(&present)) == PictureOf(77));
  EXPECT_EQ(x.size(), 1000);

  Iterator it(x);
  std::vector<std::string> forwards;
  for (int guard = 0; it.Key() != nullptr && guard <= 1000; ++guard) {
    const auto* picture =
        reinterpret_cast<const MMultiScaleImage*>(reinterpret_cast<const octet*>(it.Key()) + x.GetPayloadOffset());
    EXPECT_EQ(NameOf(picture->NumImages), Str(*it.Key())) << "each name keeps its own picture";
    forwards.push_back(Str(*it.Key()));
    it.Next();
  }
  EXPECT_EQ(forwards, expected);
  // One past the last leaf's entries there is no entry, however often moved on.
  it.Next();
  EXPECT_EQ(it.Key(), nullptr);

  std::vector<std::string> backwards;
  for (int guard = 0; guard < 1000; ++guard) {
    it.Prev();
    ASSERT_NE(it.Key(), nullptr);
    backwards.push_back(Str(*it.Key()));
  }
  std::reverse(backwards.begin(), backwards.end());
  EXPECT_EQ(backwards, expected);
  it.Prev();
  ASSERT_NE(it.Key(), nullptr) << "the first entry stays put";
  EXPECT_EQ(Str(*it.Key()), expected.front());

  Iterator ofEmpty(XMap(*New<MImageLib>()));
  EXPECT_EQ(ofEmpty.Key(), nullptr);
  ofEmpty.Next();
  ofEmpty.Prev();
  EXPECT_EQ(ofEmpty.Key(), nullptr);
}

// Keys as field paths and deltas carry them: a compact byte count, then the
// bytes. Reading stops after the key; a count beyond the bytes left is
// refused before anything is allocated or inserted.
TEST_F(ImageLib, FindByASerialisedKeyAndTheKeyCodec) {
  Open(OM_OPEN_ALWAYS);
  CSpaceLock lock(ECSpaceLockMode::Exclusive);
  MImageLib* lib = New<MImageLib>();
  lib->GetMap()[Name("sky")] = PictureOf(3);
  lib->GetMap()[Name("sea")] = PictureOf(4);
  const ptr<IXMap> x = XMap(*lib);
  const ptr<IKeyType> codec = x.GetKeyType();

  const ImageName skyName = Name("sky");
  Bytes key = Written([&](Archive& ar) { codec.SerialiseVariable(ar, &skyName); });
  EXPECT_EQ(key, (Bytes{3, 's', 'k', 'y'}));
  key.push_back(0xEE);  // what follows the key
  void* payload = nullptr;
  InputArchive after = x.Search(InputArchive(key.data(), key.size()), payload);
  ASSERT_NE(payload, nullptr);
  EXPECT_TRUE(*static_cast<MMultiScaleImage*>(payload) == PictureOf(3));
  EXPECT_EQ(after.GetCursor(), key.data() + 4);
  EXPECT_EQ(codec.SkipVariable(InputArchive(key.data(), key.size())).GetCursor(), key.data() + 4);
  ImageName read;
  EXPECT_EQ(codec.DeserialiseVariable(InputArchive(key.data(), key.size()), &read).GetCursor(), key.data() + 4);
  EXPECT_EQ(Str(read), "sky");

  const Bytes absent = {4, 's', 'a', 'n', 'd'};
  x.Search(InputArchive(absent.data(), absent.size()), payload);
  EXPECT_EQ(payload, nullptr);
  EXPECT_EQ(x.size(), 2);
  EXPECT_TRUE(x.DeserialiseAndInsert(InputArchive(absent.data(), absent.size()), payload).AtEnd());
  ASSERT_NE(payload, nullptr);
  EXPECT_TRUE(*static_cast<MMultiScaleImage*>(payload) == MMultiScaleImage{}) << "inserted with a default picture";
  EXPECT_EQ(x.size(), 3);
  x.DeserialiseAndInsert(InputArchive(absent.data(), absent.size()), payload);
  EXPECT_EQ(x.size(), 3);

  const Bytes truncated = {0xFF, 0xFF, 0xFF, 0x7F, 's'};  // a count of 2^28 - 1 over one byte
  EXPECT_THROW(x.Search(InputArchive(truncated.data(), truncated.size()), payload), EndOfStreamException);
  EXPECT_THROW(x.DeserialiseAndInsert(InputArchive(truncated.data(), truncated.size()), payload),
               EndOfStreamException);
  EXPECT_THROW(codec.SkipVariable(InputArchive(truncated.data(), truncated.size())), EndOfStreamException);
  EXPECT_EQ(x.size(), 3);
}

// A new library's tree takes the store's ids of its key and value types when
// the thread has a persistent space; the first adds them to the store's map
// (its metadata then changed), later ones find them. Without a persistent
// space the ids stay empty.
TEST_F(ImageLib, TypeIdsAreAddedOnceWithACurrentSpace) {
  PSpace& s = Open(OM_OPEN_ALWAYS);
  CSpaceLock lock(ECSpaceLockMode::Exclusive);
  store_->TakeRootMetadataDirty();
  const BPlusTreeTypes first = New<MImageLib>()->GetMap().Tree().GetTypes();
  EXPECT_NE(first.keyId, 0);
  EXPECT_NE(first.valueId, 0);
  EXPECT_NE(first.keyId, first.valueId);
  EXPECT_TRUE(store_->TakeRootMetadataDirty());
  const BPlusTreeTypes second = New<MImageLib>()->GetMap().Tree().GetTypes();
  EXPECT_EQ(second.keyId, first.keyId);
  EXPECT_EQ(second.valueId, first.valueId);
  EXPECT_FALSE(store_->IsRootMetadataDirty());

  SetThreadPSpace(nullptr);
  MImageLib* without = New<MImageLib>();
  SetThreadPSpace(&s);
  EXPECT_EQ(without->GetMap().Tree().GetTypes().keyId, 0);
  EXPECT_EQ(without->GetMap().Tree().GetTypes().valueId, 0);
  EXPECT_FALSE(store_->IsRootMetadataDirty());
}

// A copy of a library has a tree of its own; libraries compare entry by
// entry.
TEST_F(ImageLib, ACopyIsDeep) {
  Open(OM_OPEN_ALWAYS);
  CSpaceLock lock(ECSpaceLockMode::Exclusive);
  MImageLib* lib = New<MImageLib>();
  for (int i = 0; i < 150; ++i) lib->GetMap()[Name(NameOf(i))] = PictureOf(i);
  void* storage = ::operator new(sizeof(MImageLib));
  Ops().CopyConstructN(storage, 0, lib, 0, 1);
  auto* copy = static_cast<MImageLib*>(storage);
  RegisterGcObject(copy->AsIObject());  // the space frees it with the rest
  EXPECT_NE(&copy->GetMap().Tree(), &lib->GetMap().Tree());
  EXPECT_TRUE(Ops().Equal(copy, lib));
  EXPECT_FALSE(Ops().Less(copy, lib));

  const ImageName last = Name("\xFF\xFF\xFF\xFF");  // after every other name
  lib->GetMap()[Name(NameOf(5))].NumImages = 1000;
  lib->GetMap()[last];
  EXPECT_EQ(copy->GetMap().size(), 150);
  EXPECT_EQ(copy->GetMap().Find(Name(NameOf(5)))->NumImages, 5);
  EXPECT_EQ(copy->GetMap().Find(last), nullptr);
  EXPECT_FALSE(Ops().Equal(copy, lib));
  EXPECT_TRUE(Ops().Less(copy, lib)) << "at the first differing entry the smaller picture decides";
  EXPECT_EQ(Ops().Print, nullptr) << "libraries have no printed form";
}

// A library of several leaves, its pictures referring to image objects,
// written in a transaction and read back after the store is reopened.
TEST_F(ImageLib, ALibrarySurvivesAReopen) {
  PSpace& s = Open(OM_OPEN_ALWAYS);
  OID rodOid;
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    MImageLib* lib = New<MImageLib>();
    auto* rod = New<MImageRodObject>();
    ImageBlob blob;
    blob.Bytes.Resize(40, 0x3C);
    rod->SetImg(blob);
    for (int i = 0; i < 300; ++i) lib->GetMap()[Name(NameOf(i))] = PictureOf(i);
    MMultiScaleImage& withImage = lib->GetMap()[Name("photo")];
    withImage.Images.PushBack(Image(640, 480));
    withImage.Images.PushBack(Image(64, 48));
    withImage.Images[1].Ref = cref<MImageRodObject>(rod);
    withImage.NumImages = 2;
    ASSERT_TRUE(s.AddRoot("library", lib->AsIPersistable()));
    rodOid = rod->GetPersistObjState().oid;
    EXPECT_FALSE(rodOid.IsNull()) << "objects in the pictures get ids with the library";
  }
  s.WriteDirtyObjectsToLss(false);

  Open(OM_OPEN_EXISTING);
  CSpaceLock lock(ECSpaceLockMode::Exclusive);
  auto* lib = Root<MImageLib>("library");
  ASSERT_NE(lib, nullptr);
  EXPECT_EQ(lib->GetMap().size(), 301);
  for (int i : {0, 99, 100, 299}) {
    const MMultiScaleImage* picture = lib->GetMap().Find(Name(NameOf(i)));
    ASSERT_NE(picture, nullptr) << i;
    EXPECT_TRUE(*picture == PictureOf(i)) << i;
  }
  const MMultiScaleImage* photo = lib->GetMap().Find(Name("photo"));
  ASSERT_NE(photo, nullptr);
  ASSERT_EQ(photo->Images.Count(), 2);
  EXPECT_EQ(photo->Images[0].Size.x, 640);
  EXPECT_EQ(photo->Images[1].Ref.GetOid(), rodOid);
  ImageBlob expected;
  expected.Bytes.Resize(40, 0x3C);
  EXPECT_TRUE(photo->Images[1].Ref->GetImg().Bytes == expected.Bytes);
}

}  // namespace
}  // namespace orvo
