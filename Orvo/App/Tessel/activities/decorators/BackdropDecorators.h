// The two backdrop decorators, models of a margins control with all four
// margins 0 that paint behind the decorated view: the solid backdrop fills
// the child's area with its colour (PSolidBackdrop, alpha blended; a new
// one is transparent), the image backdrop draws its picture there
// (PImageBackdrop), stretched once or repeated at its pixel size, as a
// two-colour image between Colour1 (dark) and Colour2 (bright, whose alpha
// is the backdrop's opacity). Colours and the repeat flag are read through
// their read barriers while drawing; the picture is decoded and uploaded
// only when the image object it resolves to changes.
#pragma once

#include "Tessel/activities/decorators/MarginDecorators.h"
#include "ovObject/DGNode.h"
#include "ovObject/ModelMixin.h"
#include "ovTessel/gen/PImageBackdrop.h"
#include "ovTessel/gen/PSolidBackdrop.h"
#include "ovView/Texture.h"

namespace orvo {

// A backdrop's model: all four margins 0, so that the control gives the
// child its whole area and the backdrop paints behind it.
template <class Final, class Settings>
class BackdropDecoratorMixin : public MarginsDecoratorMixin<Final, Settings> {
 public:
  using MarginsDecoratorMixin<Final, Settings>::MarginsDecoratorMixin;
  coord_t GetLeftMargin() { return 0; }
  coord_t GetTopMargin() { return 0; }
  coord_t GetRightMargin() { return 0; }
  coord_t GetBottomMargin() { return 0; }
};

class SolidBackdropDecorator final : public BackdropDecoratorMixin<SolidBackdropDecorator, PSolidBackdrop> {
 public:
  using BackdropDecoratorMixin::BackdropDecoratorMixin;
  // Fills (0, 0, childSize) with Colour, then draws the child.
  void DrawChild(ptr<IView> childView, const Point2d& childSize);
};

class ImageBackdropDecorator final : public BackdropDecoratorMixin<ImageBackdropDecorator, PImageBackdrop> {
 public:
  ImageBackdropDecorator(PImageBackdrop* settings, ptr<IView> child);
  ~ImageBackdropDecorator() override;

  // Draws the picture over (0, 0, childSize) (nothing without one), then
  // the child.
  void DrawChild(ptr<IView> childView, const Point2d& childSize);
  // Evicts both nodes: the texture goes to its canvas for deletion.
  void OnDestroyViewModel();

  // "ImageBackdropDecorator::GetBackgndImagePtr()": the image object the
  // settings' Image refers to (its reference read through the barrier of
  // path [0, 1]) when it is in memory already (nothing here loads it); null
  // otherwise. A cut-off node: its readers recompute only when the object
  // differs.
  ptr<IPersistable> GetBackgndImagePtr() { return imagePtr_.Get(); }
  // "ImageBackdropDecorator::GetBackgndImageTexture()": the picture of that
  // object decoded and uploaded, owned by the child view (by the control
  // without a child); without a size when there is no object or its bytes
  // do not decode.
  const GLTextureId2& GetBackgndImageTexture();
  // How many times the picture was decoded.
  int32 GetNumDecodes() const { return texture_.decodes; }

 private:
  // The node of the texture: decodes and uploads when it recalculates,
  // queues the texture with its canvas for deletion when evicted.
  class TextureNode final : public DGDepNode {
   public:
    explicit TextureNode(ImageBackdropDecorator& owner) : owner_(owner) {}
    bool Recalculate() override;
    void OnEvict() override { texture.Release(); }
    xstring GetDescription() override { return xstring("ImageBackdropDecorator::GetBackgndImageTexture()"); }
    void VisitObjects(IObjectVisitor& visitor) override;

    GLTextureId2 texture;
    int32 decodes = 0;

   private:
    ImageBackdropDecorator& owner_;
  };

  static ptr<IObject> OwnerOf(void* self) { return static_cast<ImageBackdropDecorator*>(self)->AsIObject(); }

  gen::DGCachedMember<ptr<IPersistable>> imagePtr_;
  TextureNode texture_{*this};
};

// PSolidBackdrop's decorator: a margins control over a
// SolidBackdropDecorator, "Solid Backdrop".
struct PSolidBackdropAdapter
    : MarginsCtrlDecoratorAdapter<PSolidBackdrop, SolidBackdropDecorator, &CreateMarginsCtrl> {
  static xstring GetName(PSolidBackdrop&) { return xstring("Solid Backdrop"); }
};

// PImageBackdrop's decorator: a margins control over an
// ImageBackdropDecorator, "Image Backdrop".
struct PImageBackdropAdapter
    : MarginsCtrlDecoratorAdapter<PImageBackdrop, ImageBackdropDecorator, &CreateMarginsCtrl> {
  static xstring GetName(PImageBackdrop&) { return xstring("Image Backdrop"); }
};

}  // namespace orvo
