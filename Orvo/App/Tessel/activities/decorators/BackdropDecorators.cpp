/*
 * Paints a colour or a picture over the child's area and then draws the child on top. For the
 * picture, drawing evaluates the texture node, which reads the image pointer node, which in turn
 * reads the settings' reference; a change therefore travels back along that chain to the next
 * draw. Colours and the repeat flag bypass both nodes and are read at each draw.
 */
#include "Tessel/activities/decorators/BackdropDecorators.h"

#include "Tessel/activities/DrawImageTexture.h"
#include "ovImage/MagickImage.h"
#include "ovModel/ImageObject.h"
#include "ovModel/Colour.h"
#include "ovModel/gen/MImageRodObject.h"
#include "ovPersistStore/Pref.h"
#include "ovView/GLDrawing.h"

namespace orvo {

// ---- solid

void SolidBackdropDecorator::DrawChild(ptr<IView> childView, const Point2d& childSize) {
  const ColourRGBA c = HSLAToRGBA(settings_->GetColour());
  FillRectBlended(Box2d{0, 0, childSize.x, childSize.y}, c.R, c.G, c.B, c.A);
  DrawDecoratorChild(childView);
}

// ---- image

ImageBackdropDecorator::ImageBackdropDecorator(PImageBackdrop* settings, ptr<IView> child)
    : BackdropDecoratorMixin(settings, child),
      imagePtr_(
          gen::NodeOwner{this, &OwnerOf}, "ImageBackdropDecorator::GetBackgndImagePtr()",
          [](void* self) -> ptr<IPersistable> {
            const cref<MImageRodObject>& ref = static_cast<ImageBackdropDecorator*>(self)->settings_->GetImage_Ref();
            return DerefPrefIfMemoryResident(ref);
          },
          DGF_NO_STALE_PROPAGATION) {}

// Both nodes call back into this object through a stored pointer or reference, so they are evicted
// while it is still whole.
ImageBackdropDecorator::~ImageBackdropDecorator() {
  texture_.Evict();
  texture_.texture.Release();
  imagePtr_.Evict();
}

bool ImageBackdropDecorator::TextureNode::Recalculate() {
  const MImageRodObject* object = AsImageObject(owner_.GetBackgndImagePtr());
  // Counts attempts with an image object present, including those whose bytes turn out not to
  // decode.
  if (object != nullptr) ++decodes;
  // Runs for a null object too, so that a picture that has gone away does not leave its old
  // texture behind.
  texture.SetImage(owner_.child_ ? owner_.child_ : owner_.view_, DecodeImageObject(object));
  return true;
}

void ImageBackdropDecorator::TextureNode::VisitObjects(IObjectVisitor& visitor) {
  VisitPtr(visitor, owner_.AsIObject());
  VisitPtr(visitor, texture.owner);
}

const GLTextureId2& ImageBackdropDecorator::GetBackgndImageTexture() {
  // Must come before the member is read, since this is what decodes and uploads a changed picture.
  texture_.Evaluate();
  return texture_.texture;
}

void ImageBackdropDecorator::DrawChild(ptr<IView> childView, const Point2d& childSize) {
  const ColourRGBA colour = HSLAToRGBA(settings_->GetColour2());
  const ColourRGB tint = HSLToRGB(settings_->GetColour1());
  const bool repeat = settings_->GetRepeatPattern();
  const GLTextureId2& texture = GetBackgndImageTexture();
  DrawImageTexture(Box2d{0, 0, childSize.x, childSize.y}, texture, childSize, repeat, tint, colour);
  DrawDecoratorChild(childView);
}

void ImageBackdropDecorator::OnDestroyViewModel() {
  imagePtr_.Evict();
  texture_.Evict();
}

}  // namespace orvo
