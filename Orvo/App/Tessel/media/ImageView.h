// A single picture as an activity. Its model is the image backdrop's
// settings (PImageBackdrop: a picture, a repeat flag, a dark and a bright
// colour); the activity draws that picture at its own pixel size as the
// backdrop decorator draws it, and its settings screen edits the four
// fields.
//
// - ImageMgr: the run-time manager of one image node (its room and model).
// - ImageView: the view, which asks for exactly the picture's size (0 x 0
//   while there is no picture, or while its object has not arrived) and
//   draws it stretched once, or tiled at its pixel size, over whatever box
//   its context gives it. The picture object is bound without waiting: an
//   object replicated on demand is asked for, and its arrival recomputes the
//   view's nodes, so the view is drawn then.
// - ImageSettingsGuiPolicy: the settings screen's labels.
#pragma once

#include "Tessel/activities/SettingsEditors.h"
#include "ovControls/ViewMixins.h"
#include "ovObject/DGNode.h"
#include "ovObject/ModelMixin.h"
#include "ovTessel/gen/PImageBackdrop.h"
#include "ovView/Texture.h"

namespace orvo {

class Room;

class ImageMgr final : public IObjectBaseMixin<ImageMgr> {
 public:
  ImageMgr(Room* room, PImageBackdrop* model) : room_(room), model_(model) {}
  // A new manager registered with the thread's object space.
  static ImageMgr* Make(Room* room, PImageBackdrop* model);

  Room* GetRoom() const { return room_; }
  PImageBackdrop* GetModel() const { return model_; }
  // The room and the model.
  void VisitObjects(IObjectVisitor& visitor);

 private:
  Room* room_;
  PImageBackdrop* model_;
};

// The picture of an image view as a texture, with the picture's size in
// pixels (0 x 0 without a picture, or when its bytes do not decode).
struct ImageTexture {
  GLTextureId2 texture;
  int32 width = 0;
  int32 height = 0;
};

class ImageView final : public FixedViewSizeMixin<BaseViewMixin<IObjectBaseMixin<ImageView>>> {
 public:
  explicit ImageView(ImageMgr* mgr);
  ~ImageView() override;

  ImageMgr* GetMgr() const { return mgr_; }

  // "ImageView::GetImagePtr()": the image object the model's Image refers
  // to (its reference read through the barrier of path [0, 1]), bound
  // without waiting (an object not in memory is loaded, or asked of the
  // peers, and its arrival recomputes the node); null until then, and for
  // no picture or an object of another class. A cut-off node: its readers
  // recompute only when the object differs.
  ptr<IPersistable> GetImagePtr() { return imagePtr_.Get(); }
  // "ImageView::GetImageTexture()": the picture of that object decoded
  // (through the guarded decoder) and uploaded, owned by the view.
  const ImageTexture& GetImageTexture();
  // How many times the picture was decoded.
  int32 GetNumDecodes() const { return texture_.decodes; }

  // ---- IView
  ptr<IViewModel> GetViewModel() { return {}; }
  // The picture's size: suggested, smallest and largest alike.
  Point2d GetSize();
  // The picture over (0, 0, ambient width, ambient height) as a two-colour
  // image between Colour1 (dark) and Colour2 (bright), stretched once, or
  // tiled at its pixel size when RepeatPattern is set (colours and the flag
  // read through their barriers). Nothing for an empty box or no picture.
  void Draw();
  bool OnMouseEvent(MouseEvent&) { return false; }
  // The life cycle's check, then both nodes evicted (the texture goes to
  // its window for deletion).
  void OnDestroyView();
  void VisitObjects(IObjectVisitor& visitor);

 private:
  class TextureNode final : public DGDepNode {
   public:
    explicit TextureNode(ImageView& owner) : owner_(owner) {}
    bool Recalculate() override;
    void OnEvict() override;
    xstring GetDescription() override { return xstring("ImageView::GetImageTexture()"); }
    void VisitObjects(IObjectVisitor& visitor) override;

    ImageTexture value;
    int32 decodes = 0;

   private:
    ImageView& owner_;
  };

  static ptr<IObject> OwnerOf(void* self) { return static_cast<ImageView*>(self)->AsIObject(); }

  ImageMgr* mgr_;
  gen::DGCachedMember<ptr<IPersistable>> imagePtr_;
  TextureNode texture_{*this};
};

// A new ImageView of the manager, registered with the thread's object space.
ptr<IView> CreateImageView(ImageMgr* mgr);

// The settings policy of an image node: GetClassFieldDisplayName answers,
// for the rows of a PImageBackdrop, "Image", "Repeat pattern", "Colour
// (black)" and "Colour (white)", and empty for every other class; every
// other operation is the default one.
class ImageSettingsGuiPolicy final : public SettingsGuiPolicy<ImageSettingsGuiPolicy> {
 public:
  static constexpr const char* kClassName = "orvo::ImageSettingsGuiPolicy";

  xstring GetClassFieldDisplayName(const ReflectedClass& rc, int64 fieldIndex);
};

// The process's one image settings policy, made on first use.
ImageSettingsGuiPolicy* GetImageSettingsGuiPolicy();

// Registers PImageBackdrop's activity adapter; false when it has one.
bool RegisterImageAdapter();

}  // namespace orvo
