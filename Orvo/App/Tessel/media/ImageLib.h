// A library of named pictures as an activity. Its model is an MImageLib
// (names to pictures at several scales, shared and stored; the pictures are
// objects replicated on demand), shown as the toolkit's table of
// thumbnails. Its users zoom the thumbnails (Ctrl+= and Ctrl+-, or the
// actions menu), fill the library from a folder of picture files (Ctrl+L)
// and take a picture as their own icon by double-clicking it.
//
// - ImageLib: the run-time manager of one library node on this machine: the
//   thumbnail step ThumbsIndex (0 to 7, 2 at first) and the folder the
//   import dialog starts in; both are local and begin again with each
//   manager.
// - ImageLibActionsMenuModel: "Zoom in" and "Zoom out".
// - ImageLibViewModel: what the thumbnail table asks of the activity.
//
// The folder dialog, the whole import (which takes the lock for its own
// writes) and each wait for a picture that is still on its way run with the
// object-space lock released, so that other machines' changes, the awaited
// picture among them, are applied meanwhile; the lock is then taken back
// with its former depth and mode.
#pragma once

#include <functional>

#include "Tessel/gen/IMenuModel.h"
#include "Tessel/gen/ImageLibState.h"
#include "ovControls/ViewMixins.h"
#include "ovControls/gen/IImageLibCtrlModel.h"
#include "ovModel/gen/MImageLib.h"

namespace orvo {

class Room;

class ImageLib final : public ImageLibState_model_mixin<ImageLib, IObjectBaseMixin<ImageLib>> {
 public:
  ImageLib(Room* room, xstring folder, MImageLib* library);
  ImageLib(const ImageLib&) = delete;
  ImageLib& operator=(const ImageLib&) = delete;

  // A new manager registered with the thread's object space.
  static ImageLib* Make(Room* room, xstring folder, MImageLib* library);
  static const ReflectedClass& Record();
  const ReflectedClass* GetReflectedClass() { return &Record(); }
  // The manager behind an activity manager pair; null for another class.
  static ImageLib* Of(const ptr<IObject>& manager);

  Room* GetRoom() const { return room_; }
  MImageLib* GetLibrary() const { return library_; }
  const xstring& GetFolder() const { return folder_; }
  void SetFolder(const xstring& folder) { folder_ = folder; }

  // The room and the library.
  void VisitObjects(IObjectVisitor& visitor);

  // One wait for a double-clicked picture that is still on its way, run
  // with the lock released: 100 ms unless a test sets its own.
  std::function<void()> pictureWait;

 private:
  Room* room_;
  xstring folder_;
  MImageLib* library_;
};

// "ImageLib(" ThumbsIndex ")".
void Print(TextWriter& w, const ImageLibState& v);
void SerialiseValue(Archive& ar, const ImageLibState& v);
InputArchive DeserialiseValue(InputArchive in, ImageLibState& v);

// One step larger (up to 7) or smaller (down to 0), as a model-field write.
void ZoomIn(ImageLib& lib);
void ZoomOut(ImageLib& lib);

// The folder of the installation's icons, where a new manager's import
// dialog starts.
xstring DefaultImageLibFolder();

class ImageLibActionsMenuModel final
    : public ViewModelBaseMixin<IObjectBaseMixin<ImageLibActionsMenuModel>> {
 public:
  explicit ImageLibActionsMenuModel(ImageLib* lib) : lib_(lib) {}
  static ImageLibActionsMenuModel* Make(ImageLib* lib);

  ptr<IMenuModel> AsMenuModel() { return gen::InterfaceOf<IMenuModel>(this); }
  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<ImageLibActionsMenuModel, IViewModel, IMenuModel>(this, i);
  }
  void VisitObjects(IObjectVisitor& visitor) { VisitPtr(visitor, lib_->AsIObject()); }

  // ---- IMenuModel: one column, "Zoom in" and "Zoom out"; other items
  // have no text and do nothing.
  int64 GetNumMenuItems() { return 2; }
  int64 GetNumColumns() { return 1; }
  xstring GetItemText(int64 index);
  void OnSelected(int64 index);

 private:
  ImageLib* lib_;
};

class ImageLibViewModel final : public ViewModelBaseMixin<IObjectBaseMixin<ImageLibViewModel>> {
 public:
  explicit ImageLibViewModel(ImageLib* lib) : lib_(lib) {}
  static ImageLibViewModel* Make(ImageLib* lib);

  ptr<IImageLibCtrlModel> AsModel() { return gen::InterfaceOf<IImageLibCtrlModel>(this); }
  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<ImageLibViewModel, IViewModel, IImageLibCtrlModel>(this, i);
  }
  void VisitObjects(IObjectVisitor& visitor) { VisitPtr(visitor, lib_->AsIObject()); }

  // ---- IImageLibCtrlModel
  // The manager's ThumbsIndex, read through its barrier.
  int64 GetThumbsIndex();
  // Key down with Ctrl held: '-' zooms out, '=' zooms in, 'L' imports a
  // folder chosen in the directory dialog "Choose input directory" (it
  // starts in the manager's folder, which becomes the chosen one; pictures
  // up to 8192 x 8192), each answered true. Anything else answers false.
  bool OnKey(const WindowsKeyEvent& e);
  bool OnMouseEvent(MouseEvent&) { return false; }
  bool OnKeyOnImage(const ImageName&, const WindowsKeyEvent&) { return false; }
  // A left double click takes the entry's largest picture as the local
  // user's icon: the picture's object is bound, waiting (lock released)
  // while it is on its way, at most 100 times; a picture that then decodes
  // becomes the icon. Answers true, also when the entry is gone or has no
  // picture, or the picture never came or does not decode (nothing changes
  // then). Any other event answers false.
  bool OnMouseEventOnImage(const ImageName& name, MouseEvent& e);

 private:
  ImageLib* lib_;
};

// Registers MImageLib's activity adapter; false when it has one.
bool RegisterImageLibAdapter();

}  // namespace orvo
