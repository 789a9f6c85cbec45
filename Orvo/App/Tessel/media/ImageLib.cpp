#include "Tessel/media/ImageLib.h"

#include <chrono>
#include <optional>
#include <thread>

#include "Tessel/RunTimeClass.h"
#include "Tessel/activities/Activity.h"
#include "Tessel/activities/ActivityAdapters.h"
#include "Tessel/world/Arena.h"
#include "Tessel/world/Environment.h"
#include "Tessel/world/Menus.h"
#include "Tessel/world/Users.h"
#include "ovControls/gen/CreateImageLibCtrl.h"
#include "ovControls/gen/ImportImagesFromFolder.h"
#include "ovImage/MagickImage.h"
#include "ovModel/ImageObject.h"
#include "ovModel/gen/MImageRodObject.h"
#include "ovObject/CSpace.h"
#include "ovObject/CSpaceLock.h"
#include "ovObject/GeneratedCode.h"
#include "ovObject/ObjectSpace.h"
#include "ovObject/ThreadState.h"
#include "ovPersistStore/Pref.h"
#include "ovTessel/ActivityTree.h"
#include "ovTessel/gen/MUser.h"
#include "ovUtils/Exceptions.h"
#include "ovUtils/Trace.h"
#include "ovView/FileDialog.h"

namespace orvo {

namespace {

// The largest picture an import keeps, each way.
constexpr float64 kImportLimit = 8192;
// How often a double click binds a picture that is on its way.
constexpr int kPictureTries = 100;

// For its lifetime the calling thread holds no level of its object space's
// lock (when it held any), and the object stays a collector root: with the
// lock released, events of a dialog's loop and changes from other machines
// may rebuild the views that held it. The root goes after the lock is back.
class LockReleased {
 public:
  explicit LockReleased(ptr<IObject> keep) : keep_(keep) {
    AddGcRoot(keep_);
    CSpace& space = RequireThreadCSpace();
    if (space.IsLockedByCallingThread()) unlock_.emplace(&space);
  }
  ~LockReleased() {
    unlock_.reset();
    RemoveGcRoot(keep_);
  }
  LockReleased(const LockReleased&) = delete;
  LockReleased& operator=(const LockReleased&) = delete;

 private:
  ptr<IObject> keep_;
  std::optional<CSpaceUnlock> unlock_;
};

void WaitForPicture() { std::this_thread::sleep_for(std::chrono::milliseconds(100)); }

}  // namespace

// ---- the manager

ImageLib::ImageLib(Room* room, xstring folder, MImageLib* library)
    : pictureWait(&WaitForPicture), room_(room), folder_(std::move(folder)), library_(library) {
  RunTimeClass<ImageLib>::NoteModelOffset(*this);
}

ImageLib* ImageLib::Make(Room* room, xstring folder, MImageLib* library) {
  auto* lib = new ImageLib(room, std::move(folder), library);
  RegisterGcObject(lib->AsIObject());
  return lib;
}

const ReflectedClass& ImageLib::Record() { return RunTimeClass<ImageLib>::Record("orvo::ImageLib"); }

ImageLib* ImageLib::Of(const ptr<IObject>& manager) {
  if (!manager || manager.GetReflectedClass() != &Record()) return nullptr;
  return static_cast<ImageLib*>(manager.Object);
}

void ImageLib::VisitObjects(IObjectVisitor& visitor) {
  if (room_ != nullptr) VisitPtr(visitor, room_->AsIObject());
  VisitPtr(visitor, library_->AsIObject());
}

void Print(TextWriter& w, const ImageLibState& v) { w << "ImageLib(" << v.ThumbsIndex << ')'; }

void SerialiseValue(Archive& ar, const ImageLibState& v) { ar.WriteInt32(static_cast<int32>(v.ThumbsIndex)); }

InputArchive DeserialiseValue(InputArchive in, ImageLibState& v) {
  int32 index = 0;
  in = ReadInt32(in, index);
  v.ThumbsIndex = index;
  return in;
}

void ZoomIn(ImageLib& lib) {
  const int64 t = lib.GetThumbsIndex();
  if (t <= 6) lib.SetThumbsIndex(t + 1);
}

void ZoomOut(ImageLib& lib) {
  const int64 t = lib.GetThumbsIndex();
  if (t >= 1) lib.SetThumbsIndex(t - 1);
}

xstring DefaultImageLibFolder() {
  xstring folder = GetInstallFolder();
  folder.Append("/icons");
  return folder;
}

// ---- the actions menu

ImageLibActionsMenuModel* ImageLibActionsMenuModel::Make(ImageLib* lib) {
  auto* m = new ImageLibActionsMenuModel(lib);
  RegisterGcObject(m->AsIObject());
  return m;
}

xstring ImageLibActionsMenuModel::GetItemText(int64 index) {
  switch (index) {
    case 0: return xstring("Zoom in");
    case 1: return xstring("Zoom out");
    default: return xstring();
  }
}

void ImageLibActionsMenuModel::OnSelected(int64 index) {
  if (index == 0) ZoomIn(*lib_);
  if (index == 1) ZoomOut(*lib_);
}

// ---- the thumbnail table's model

ImageLibViewModel* ImageLibViewModel::Make(ImageLib* lib) {
  auto* m = new ImageLibViewModel(lib);
  RegisterGcObject(m->AsIObject());
  return m;
}

int64 ImageLibViewModel::GetThumbsIndex() { return lib_->GetThumbsIndex(); }

bool ImageLibViewModel::OnKey(const WindowsKeyEvent& e) {
  if (!e.IsKeyDown() || !e.ControlDown()) return false;
  switch (e.GetKeyCode()) {
    case '-': ZoomOut(*lib_); return true;
    case '=': ZoomIn(*lib_); return true;
    case 'L': {
      ImageLib& lib = *lib_;
      const LockReleased released(AsIObject());
      xstring folder = lib.GetFolder();
      if (!ShowDirDialog(xstring("Choose input directory"), folder)) return true;
      lib.SetFolder(folder);
      try {
        ImportImagesFromFolder(*lib.GetLibrary(), folder.CStr(), kImportLimit, kImportLimit);
      } catch (const std::exception&) {
        // The folder could not be walked (gone, or not readable); the
        // pictures added before stay.
        Tracer t;
        t << "Caught exception: ";
        WriteCurrentExceptionText(t);
        t << '\n';
      }
      return true;
    }
    default: return false;
  }
}

namespace {

// The image of the entry's largest picture; null when the entry has left the
// library or has no picture. An element past the end of Images (its levels
// not all written yet) reads as an empty image; nothing is written.
const MImage* LargestPicture(MImageLib& library, const ImageName& name) {
  const MMultiScaleImage* entry = library.GetModel().Map.Find(name);
  if (entry == nullptr || entry->NumImages <= 0) return nullptr;
  static const MImage kEmpty{};
  const int32 k = entry->NumImages - 1;
  return k < entry->Images.Count() ? &entry->Images[k] : &kEmpty;
}

}  // namespace

bool ImageLibViewModel::OnMouseEventOnImage(const ImageName& name, MouseEvent& e) {
  if (e.type != EMouseEventType::LBUTTON_DBL_CLICK) return false;
  ImageLib& lib = *lib_;
  MImageLib& library = *lib.GetLibrary();
  // The entry is looked up again after every wait: the map may have changed
  // (or lost the entry) meanwhile.
  auto bind = [&]() -> MImageRodObject* {
    const MImage* picture = LargestPicture(library, name);
    if (picture == nullptr) return nullptr;
    return AsImageObject(AsyncDerefPref(picture->Ref));
  };
  if (LargestPicture(library, name) == nullptr) return true;
  MImageRodObject* object = bind();
  for (int tries = 0; object == nullptr; ++tries) {
    if (tries == kPictureTries) return true;
    {
      const LockReleased released(AsIObject());
      lib.pictureWait();
    }
    object = bind();
  }
  MagickImage picture;
  if (!DecodeImageFromBytes(picture, object->GetImg().Bytes)) return true;  // the decoder traced why
  Users* users = lib.GetRoom() != nullptr ? lib.GetRoom()->GetUsers() : nullptr;
  MUser* user = users != nullptr ? users->GetLocalUser() : nullptr;
  if (user != nullptr) SetUserIconImage(picture, *user);
  return true;
}

// ---- MImageLib as an activity

namespace {

struct ImageLibActivity {
  using Model = MImageLib;

  static bool HasChildActivities(MImageLib&) { return false; }
  static void GetChildActivities(MImageLib&, Activity&, xvector<Activity*>&) {}
  static bool EnableChatOverlay(MImageLib&, Activity&) { return true; }
  static ptr<IObject> CreateActivityMgr(MImageLib& m, Activity& activity) {
    return ImageLib::Make(activity.GetRoom(), DefaultImageLibFolder(), &m)->AsIObject();
  }
  static ptr<IView> CreateView(MImageLib&, Activity& activity) {
    ImageLib* lib = ImageLib::Of(activity.GetActivityMgr());
    if (lib == nullptr) return {};
    return CreateImageLibCtrl(*lib->GetLibrary(), ImageLibViewModel::Make(lib)->AsModel());
  }
  static int64 GetNumStabs(MImageLib&, Activity&) { return 0; }
  static xstring GetStabName(MImageLib&, Activity& activity, int64) { return activity.GetNode()->GetName(); }
  static ptr<IView> CreateStabView(MImageLib&, Activity&, int64) { return {}; }
  static ptr<IView> CreateActionsMenu(MImageLib&, Activity& activity) {
    ImageLib* lib = ImageLib::Of(activity.GetActivityMgr());
    return lib != nullptr ? CreateMenuCtrlView(ImageLibActionsMenuModel::Make(lib)->AsMenuModel()) : ptr<IView>();
  }
};

}  // namespace

bool RegisterImageLibAdapter() { return RegisterActivityAdapter<ImageLibActivity>(); }

}  // namespace orvo
