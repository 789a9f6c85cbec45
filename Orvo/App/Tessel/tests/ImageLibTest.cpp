// The image library activity without a screen (its thumbnails and the
// folder dialog on screen are the window tests'): its activity's answers,
// the zoom by menu and by keys, and a double click that takes a picture as
// the local user's icon, waiting with the lock released (through the
// manager's wait, which the tests drive) for a picture still on its way.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Tessel/media/ImageLib.h"
#include "Tessel/media/MediaActivities.h"
#include "Tessel/world/Environment.h"
#include "TesselTesting.h"
#include "ovControls/images/ImageImport.h"
#include "ovImage/MagickImage.h"
#include "ovModel/gen/ImageBlob.h"
#include "ovModel/gen/MImageLib.h"
#include "ovModel/gen/MImageRodObject.h"
#include "ovPersistStore/MapFieldWrites.h"
#include "ovTessel/gen/MActivity.h"
#include "ovUtils/Archive.h"
#include "ovUtils/TextWriter.h"
#include "ovView/tests/TestImages.h"

namespace orvo::test {
namespace image_lib_test {

// A picture of w x h pixels of one grey, to be stored as PNG.
MagickImage GreyPicture(int w, int h, int grey) {
  MagickImage picture = MakeImage(w, h, [grey](int, int) { return Bgro{grey, grey, grey, 0}; });
  picture.Image().magick("PNG");
  return picture;
}

class ImageLibTest : public TesselSite {
 protected:
  void SetUp() override {
    TesselSite::SetUp();
    arena_ = InitArena(Id(1));
    ASSERT_NE(arena_, nullptr);
    InTransaction([&] {
      room_ = arena_->GetHomeRoom(Id(1));
      node_ = CreateImageLibActivity();
      AddGcRoot(node_->AsIObject());
      activity_ = Activity::Make(room_, node_, FindActivityModel(*node_));
      AddGcRoot(activity_->AsIObject());
      lib_ = ImageLib::Of(activity_->GetActivityMgr());
      ASSERT_NE(lib_, nullptr);
      library_ = lib_->GetLibrary();
      vm_ = ImageLibViewModel::Make(lib_);
      AddGcRoot(vm_->AsIObject());
      menu_ = ImageLibActionsMenuModel::Make(lib_);
      AddGcRoot(menu_->AsIObject());
    });
  }

  int64 Thumbs() { return Locked([&] { return lib_->GetThumbsIndex(); }); }
  bool Key(int32 code, uint32 modifiers, EKeyStroke stroke = EKeyStroke::KeyDown) {
    WindowsKeyEvent e;
    e.stroke = stroke;
    e.keyCode = code;
    e.modifiers = modifiers;
    return InTransaction([&] { return vm_->OnKey(e); });
  }
  bool Mouse(const char* name, EMouseEventType type) {
    MouseEvent e;
    e.type = type;
    return InTransaction([&] { return vm_->OnMouseEventOnImage(ImageName(name), e); });
  }
  MUser& LocalUser() { return *room_->GetUsers()->GetLocalUser(); }
  MPoint2i IconSize() { return Locked([&] { return LocalUser().GetIconImage_Size(); }); }

  Arena* arena_ = nullptr;
  Room* room_ = nullptr;
  MActivity* node_ = nullptr;
  Activity* activity_ = nullptr;
  ImageLib* lib_ = nullptr;
  MImageLib* library_ = nullptr;
  ImageLibViewModel* vm_ = nullptr;
  ImageLibActionsMenuModel* menu_ = nullptr;
};

constexpr uint32 kCtrl = static_cast<uint32>(EKeyModfier::Ctrl);
constexpr uint32 kShift = static_cast<uint32>(EKeyModfier::Shift);

TEST_F(ImageLibTest, TheActivityAndANewManager) {
  ViewHost host;
  InTransaction([&] {
    const ptr<IActivity> a = activity_->GetModel();
    EXPECT_FALSE(a.HasChildActivities());
    EXPECT_TRUE(a.EnableChatOverlay(*activity_));
    EXPECT_EQ(a.GetNumStabs(*activity_), 0);
    EXPECT_EQ(Str(a.GetStabName(*activity_, 0)), "Images") << "the node's name";
    EXPECT_FALSE(a.CreateStabView(*activity_, 0));
    EXPECT_TRUE(a.CreateActionsMenu(*activity_));
    EXPECT_TRUE(a.CreateView(*activity_));
    EXPECT_EQ(lib_->GetRoom(), room_);
    EXPECT_EQ(Str(lib_->GetFolder()), Str(GetInstallFolder()) + "/icons");
    EXPECT_EQ(lib_->GetThumbsIndex(), 2);
    StringTextWriter w;
    Print(w, lib_->GetModel());
    EXPECT_EQ(Str(w.ToXString()), "ImageLib(2)");
    const Bytes bytes = WriteToBytes([&](Archive& ar) { SerialiseValue(ar, lib_->GetModel()); });
    EXPECT_EQ(bytes.size(), 4u) << "an int32";
    ImageLibState back;
    back.ThumbsIndex = 0;
    EXPECT_TRUE(DeserialiseValue(ArchiveOf(bytes), back).AtEnd());
    EXPECT_EQ(back.ThumbsIndex, 2);
    EXPECT_EQ(menu_->GetNumMenuItems(), 2);
    EXPECT_EQ(menu_->GetNumColumns(), 1);
    EXPECT_EQ(Str(menu_->GetItemText(0)), "Zoom in");
    EXPECT_EQ(Str(menu_->GetItemText(1)), "Zoom out");
    EXPECT_EQ(Str(menu_->GetItemText(2)), "");
    menu_->OnSelected(2);
    menu_->OnSelected(-1);
    EXPECT_EQ(lib_->GetThumbsIndex(), 2) << "other items do nothing";
  });
}

// "Zoom in" six times from 2 stops at 7, "Zoom out" stops at 0; Ctrl+= and
// Ctrl+- do the same; each step is a model-field write its readers see.
TEST_F(ImageLibTest, ZoomStaysBetweenZeroAndSevenByMenuAndByKeys) {
  CachedNode<int64> read(xstring("read"), {}, [&] { return vm_->GetThumbsIndex(); });
  Locked([&] { EXPECT_EQ(read.Get(), 2); });
  struct Way {
    const char* what;
    std::function<void()> in, out;
  };
  const Way ways[] = {
      {"menu", [&] { InTransaction([&] { menu_->OnSelected(0); }); },
       [&] { InTransaction([&] { menu_->OnSelected(1); }); }},
      {"keys", [&] { EXPECT_TRUE(Key('=', kCtrl)); }, [&] { EXPECT_TRUE(Key('-', kCtrl)); }},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.what);
    InTransaction([&] { lib_->SetThumbsIndex(2); });
    std::vector<int64> seen;
    for (int i = 0; i < 6; ++i) way.in(), seen.push_back(Thumbs());
    EXPECT_EQ(seen, (std::vector<int64>{3, 4, 5, 6, 7, 7}));
    Locked([&] {
      EXPECT_TRUE(read.IsStale());
      EXPECT_EQ(read.Get(), 7);
    });
    seen.clear();
    for (int i = 0; i < 8; ++i) way.out(), seen.push_back(Thumbs());
    EXPECT_EQ(seen, (std::vector<int64>{6, 5, 4, 3, 2, 1, 0, 0}));
  }
  const std::vector<HookCall> writes = spy_->Of("BeforeAssign");
  ASSERT_FALSE(writes.empty());
  EXPECT_EQ(writes.back().object, lib_) << "recorded model-field writes";
  EXPECT_EQ(writes.back().path, Path::MakeIndex(0));
  Locked([&] { read.Evict(); });
}

TEST_F(ImageLibTest, OtherKeysPass) {
  struct Case {
    const char* what;
    int32 code;
    uint32 modifiers;
    EKeyStroke stroke;
  };
  for (const Case& c : {Case{"= alone", '=', 0, EKeyStroke::KeyDown}, Case{"- alone", '-', kShift, EKeyStroke::KeyDown},
                        Case{"Ctrl+= released", '=', kCtrl, EKeyStroke::KeyUp},
                        Case{"Ctrl+= as a character", '=', kCtrl, EKeyStroke::Char},
                        Case{"Ctrl+K", 'K', kCtrl, EKeyStroke::KeyDown}, Case{"L alone", 'L', 0, EKeyStroke::KeyDown}}) {
    EXPECT_FALSE(Key(c.code, c.modifiers, c.stroke)) << c.what;
    EXPECT_EQ(Thumbs(), 2) << c.what;
  }
  MouseEvent e;
  e.type = EMouseEventType::LBUTTON_DBL_CLICK;
  InTransaction([&] {
    EXPECT_FALSE(vm_->OnMouseEvent(e));
    EXPECT_FALSE(vm_->OnKeyOnImage(ImageName("a"), WindowsKeyEvent{}));
  });
}

// A picture already here becomes the icon at once, without a wait; other
// events, a name not in the library, an entry without pictures and a
// picture that does not decode change nothing.
TEST_F(ImageLibTest, ADoubleClickOnALocalPictureSetsTheIconAtOnce) {
  int waits = 0;
  lib_->pictureWait = [&] { ++waits; };
  InTransaction([&] {
    AddImageToLibrary(*library_, ImageName("big"), GreyPicture(100, 60, 200));
    MMultiScaleImage empty;
    empty.NumImages = 0;
    gen::AssignMapEntry(MImageLib::ModelPath_Map(), library_->GetModel().Map, ImageName("none"), empty,
                        library_->AsIObject());
  });
  const MPoint2i before = IconSize();
  for (const auto& [name, type] : {std::pair{"big", EMouseEventType::LBUTTON_DOWN},
                                   std::pair{"big", EMouseEventType::RBUTTON_DBL_CLICK},
                                   std::pair{"big", EMouseEventType::LBUTTON_CLICK}})
    EXPECT_FALSE(Mouse(name, type));
  EXPECT_TRUE(Mouse("none", EMouseEventType::LBUTTON_DBL_CLICK)) << "no pictures: nothing, answered";
  EXPECT_TRUE(Mouse("gone", EMouseEventType::LBUTTON_DBL_CLICK));
  EXPECT_EQ(IconSize(), before);
  EXPECT_EQ(waits, 0);
  Locked([&] { EXPECT_EQ(library_->GetModel().Map.Find(ImageName("gone")), nullptr) << "nothing inserted"; });

  spy_->calls.clear();
  EXPECT_TRUE(Mouse("big", EMouseEventType::LBUTTON_DBL_CLICK));
  EXPECT_EQ(IconSize(), (MPoint2i{100, 60})) << "the largest picture";
  EXPECT_EQ(waits, 0);
  bool iconWritten = false;
  for (const HookCall& c : spy_->calls) iconWritten |= c.object == &LocalUser();
  EXPECT_TRUE(iconWritten) << "a recorded write of the user";
}

// A picture whose bytes are not a picture leaves the icon as it was.
TEST_F(ImageLibTest, APictureThatDoesNotDecodeLeavesTheIcon) {
  InTransaction([&] {
    AddImageToLibrary(*library_, ImageName("bad"), GreyPicture(40, 40, 90));
    MMultiScaleImage* entry = library_->GetModel().Map.Find(ImageName("bad"));
    auto* object = entry->Images[entry->NumImages - 1].Ref.Get();
    ImageBlob blob;
    const octet junk[] = {1, 2, 3, 4};
    blob.Bytes.AssignRange(junk, junk + 4);
    object->SetImg(blob);
  });
  const MPoint2i before = IconSize();
  EXPECT_TRUE(Mouse("bad", EMouseEventType::LBUTTON_DBL_CLICK));
  EXPECT_EQ(IconSize(), before);
}

// The entry's largest level not written yet: each wait runs with every
// level of the lock released and the lock comes back with its depth and
// mode; a picture written meanwhile is taken after the wait that let it in,
// and one that never comes is given up after 100 waits.
TEST_F(ImageLibTest, APictureOnItsWayIsAwaitedWithTheLockReleased) {
  CSpace& space = *site_->space->GetCSpace();
  InTransaction([&] {
    MMultiScaleImage pending;
    pending.NumImages = 1;
    gen::AssignMapEntry(MImageLib::ModelPath_Map(), library_->GetModel().Map, ImageName("pending"), pending,
                        library_->AsIObject());
  });
  struct Case {
    const char* what;
    int arrivesAfter;  // the wait during which the picture is written; 0: never
    int waits;
    MPoint2i icon;
  };
  const MPoint2i before = IconSize();
  for (const Case& c : {Case{"never", 0, 100, before}, Case{"after three waits", 3, 3, MPoint2i{50, 20}}}) {
    SCOPED_TRACE(c.what);
    int waits = 0;
    bool released = true;
    lib_->pictureWait = [&] {
      ++waits;
      released = released && space.GetLockDepth() == 0 && !space.IsLockedByCallingThread();
      if (waits == c.arrivesAfter) {
        // Another writer of the library, as an import or a peer's delta.
        CSpaceLock lock(&space, ECSpaceLockMode::Transaction);
        AddImageToLibrary(*library_, ImageName("pending"), GreyPicture(50, 20, 30));
      }
    };
    {
      CSpaceLock outer(&space, ECSpaceLockMode::Transaction);
      CSpaceLock inner(&space, ECSpaceLockMode::SharedRead);
      MouseEvent e;
      e.type = EMouseEventType::LBUTTON_DBL_CLICK;
      EXPECT_TRUE(vm_->OnMouseEventOnImage(ImageName("pending"), e));
      EXPECT_EQ(space.GetLockDepth(), 2);
      EXPECT_TRUE(space.IsLockedByCallingThread());
      EXPECT_TRUE(space.IsModifying());
    }
    EXPECT_EQ(waits, c.waits);
    EXPECT_TRUE(released);
    EXPECT_EQ(IconSize(), c.icon);
  }
}

}  // namespace image_lib_test
}  // namespace orvo::test
