/*
 * Shows one picture from the model as a texture made on demand. Data passes through two dependent
 * nodes: imagePtr_ resolves the model's image reference to an object, and texture_ decodes that
 * object and uploads the result. GetSize and Draw both read the second node, so a decode made for
 * sizing can serve the drawing too. The activity adapter near the end creates the manager, from
 * which views are then built, while the settings screen works on the model directly.
 */
#include "Tessel/media/ImageView.h"

#include "Tessel/activities/Activity.h"
#include "Tessel/activities/ActivityAdapters.h"
#include "Tessel/activities/DrawImageTexture.h"
#include "Tessel/world/Arena.h"
#include "ovImage/MagickImage.h"
#include "ovModel/Colour.h"
#include "ovModel/ImageObject.h"
#include "ovModel/gen/MImageRodObject.h"
#include "ovObject/ObjectSpace.h"
#include "ovPersistStore/Pref.h"
#include "ovTessel/gen/PImageBackdrop.h"
#include "ovView/ViewWindowCore.h"

namespace orvo {

// ---- the manager

ImageMgr* ImageMgr::Make(Room* room, PImageBackdrop* model) {
  auto* mgr = new ImageMgr(room, model);
  RegisterGcObject(mgr->AsIObject());
  return mgr;
}

void ImageMgr::VisitObjects(IObjectVisitor& visitor) {
  // The room may be null, but the model is dereferenced without a test, so a manager must be made
  // with a model.
  if (room_ != nullptr) VisitPtr(visitor, room_->AsIObject());
  VisitPtr(visitor, model_->AsIObject());
}

// ---- the view

ImageView::ImageView(ImageMgr* mgr)
    : mgr_(mgr),
      imagePtr_(
          gen::NodeOwner{this, &OwnerOf}, "ImageView::GetImagePtr()",
          [](void* self) -> ptr<IPersistable> {
            const cref<MImageRodObject>& ref = static_cast<ImageView*>(self)->mgr_->GetModel()->GetImage_Ref();
            // The dereference does not wait, so the result can be null although the reference is
            // set. Readers then see the same null as for an object of the wrong class, and need
            // one test for both.
            const ptr<IPersistable> object = AsyncDerefPref(ref);
            return AsImageObject(object) ? object : ptr<IPersistable>();
          },
          DGF_NO_STALE_PROPAGATION) {}

ImageView::~ImageView() {
  texture_.Evict();
  // The texture is released here explicitly as well, so that this does not depend on what the
  // eviction above did.
  texture_.value.texture.Release();
  imagePtr_.Evict();
  CheckDestruction();
}

// Reading GetImagePtr inside the node is what ties the texture to the image object. A null object
// takes the same path as a real one but is not counted in decodes. An empty image gives the size 0
// x 0, which Draw takes as nothing to draw.
bool ImageView::TextureNode::Recalculate() {
  const MImageRodObject* object = AsImageObject(owner_.GetImagePtr());
  if (object != nullptr) ++decodes;
  const MagickImage image = DecodeImageObject(object);
  value.width = image.IsEmpty() ? 0 : image.Width();
  value.height = image.IsEmpty() ? 0 : image.Height();
  value.texture.SetImage(owner_.AsView(), image);
  return true;
}

void ImageView::TextureNode::OnEvict() {
  value.texture.Release();
  // The size is cleared together with the texture, so that the node never keeps a size for a
  // picture it has released.
  value.width = value.height = 0;
}

void ImageView::TextureNode::VisitObjects(IObjectVisitor& visitor) {
  VisitPtr(visitor, owner_.AsIObject());
  // The texture carries a reference to its own owner, which is reported here besides the view.
  VisitPtr(visitor, value.texture.owner);
}

const ImageTexture& ImageView::GetImageTexture() {
  // The node must be evaluated before its value is read; otherwise the caller could get a stale or
  // cleared texture.
  texture_.Evaluate();
  return texture_.value;
}

Point2d ImageView::GetSize() {
  const ImageTexture& t = GetImageTexture();
  return Point2d{static_cast<coord_t>(t.width), static_cast<coord_t>(t.height)};
}

void ImageView::Draw() {
  const coord_t w = GetAmbientViewWidth(), h = GetAmbientViewHeight();
  // Written as a negation so that a NaN width or height is refused along with zero and negative
  // ones.
  if (!(w > 0 && h > 0)) return;
  const ImageTexture* t = &GetImageTexture();
  if (t->width <= 0 || t->height <= 0) return;
  // A size asked before the view was in its window made the texture outside
  // that window (without its OpenGL context): it is made again here, where
  // the context is current and the window will delete it.
  if (t->texture.canvas != GetViewWindowCore(AsView())) {
    // Invalidating makes the next read run Recalculate again, so the picture is decoded a second
    // time and decodes goes up by one more.
    texture_.Invalidate();
    t = &GetImageTexture();
  }
  PImageBackdrop& m = *mgr_->GetModel();
  const bool repeat = m.GetRepeatPattern();
  // Colour1 is converted without its alpha, while Colour2 keeps it; only the second colour passes
  // an alpha to the drawing call.
  const ColourRGB tint = HSLToRGB(m.GetColour1());
  const ColourRGBA colour = HSLAToRGBA(m.GetColour2());
  DrawImageTexture(Box2d{0, 0, w, h}, t->texture, Point2d{w, h}, repeat, tint, colour);
}

void ImageView::OnDestroyView() {
  BaseViewMixin::OnDestroyView();
  imagePtr_.Evict();
  texture_.Evict();
}

// The room and the model are reached through the manager, which reports them itself.
void ImageView::VisitObjects(IObjectVisitor& visitor) { VisitPtr(visitor, mgr_->AsIObject()); }

ptr<IView> CreateImageView(ImageMgr* mgr) { return MakeRegisteredView<ImageView>(mgr); }

// ---- the settings policy

namespace {

// The order of the labels is the order of the rows, so a change to the rows of PImageBackdrop
// needs the same change here.
constexpr const char* kImageLabels[] = {"Image", "Repeat pattern", "Colour (black)", "Colour (white)"};

}  // namespace

xstring ImageSettingsGuiPolicy::GetClassFieldDisplayName(const ReflectedClass& rc, int64 fieldIndex) {
  return RowLabel(rc, fieldIndex, PImageBackdrop::InitReflectedClass(), kImageLabels);
}

ImageSettingsGuiPolicy* GetImageSettingsGuiPolicy() { return ImageSettingsGuiPolicy::Instance(); }

// ---- PImageBackdrop as an activity

namespace {

struct ImageActivity {
  using Model = PImageBackdrop;

  // The cast is unchecked and relies on CreateActivityMgr below making an ImageMgr. A null object
  // stays null, which CreateView tests for.
  static ImageMgr* MgrOf(Activity& activity) { return static_cast<ImageMgr*>(activity.GetActivityMgr().Object); }

  static bool HasChildActivities(PImageBackdrop&) { return false; }
  static void GetChildActivities(PImageBackdrop&, Activity&, xvector<Activity*>&) {}
  static bool EnableChatOverlay(PImageBackdrop&, Activity&) { return true; }
  static ptr<IObject> CreateActivityMgr(PImageBackdrop& m, Activity& activity) {
    return ImageMgr::Make(activity.GetRoom(), &m)->AsIObject();
  }
  static ptr<IView> CreateView(PImageBackdrop&, Activity& activity) {
    ImageMgr* mgr = MgrOf(activity);
    return mgr != nullptr ? CreateImageView(mgr) : ptr<IView>();
  }
  static int64 GetNumStabs(PImageBackdrop&, Activity&) { return 0; }
  static xstring GetStabName(PImageBackdrop&, Activity&, int64) { return xstring(); }
  // Any tab: the picture's settings.
  static ptr<IView> CreateStabView(PImageBackdrop& m, Activity&, int64) {
    // The screen edits the model itself and ignores the tab index, so it needs no manager.
    return CreateSettingsCtrlForObject(GetImageSettingsGuiPolicy()->AsPolicy(), m.AsIObject());
  }
  static ptr<IView> CreateActionsMenu(PImageBackdrop&, Activity&) { return {}; }
};

}  // namespace

bool RegisterImageAdapter() { return RegisterActivityAdapter<ImageActivity>(); }

}  // namespace orvo
