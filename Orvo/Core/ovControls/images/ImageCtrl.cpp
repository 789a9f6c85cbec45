/*
 * Draws model-bound textures and creates the image views. Image controls are made through the view
 * factory registry, whereas a texture control is constructed directly and has no look.
 */
#include "ovControls/images/ImageCtrl.h"

#include "ovControls/gen/CreateImageCtrl.h"
#include "ovControls/gen/CreateImageCtrlFactory.h"
#include "ovControls/gen/CreateStaticImageView.h"
#include "ovControls/gen/CreateTextureCtrl.h"
#include "ovObject/ObjectSpace.h"
#include "ovUtils/Trace.h"
#include "ovView/gen/CreateViewUsingTheViewFactoryRegistry.h"

// OpenGL last: X11's headers define None and Always.
#include <GL/gl.h>

namespace orvo {

void TextureCtrl::Draw() {
  const coord_t w = GetAmbientViewWidth(), h = GetAmbientViewHeight();
  if (!(w > 0 && h > 0) || !Model()) return;
  // The model binds first, because the quad is painted with whichever texture is bound at that
  // moment.
  Model().BindTexture();
  SetTextureDrawState(true, false, 1.0);
  DrawTexturedQuad(Box2d{0, 0, w, h});
}

ptr<IViewFactory> CreateImageCtrlFactory(const MImageCtrlFactory& m) {
  return MakeRegisteredFactory<ImageCtrlFactoryObject>(m);
}

ptr<IView> CreateImageCtrl(ptr<IImageCtrlModel> vm) {
  return CreateViewUsingTheViewFactoryRegistry("ImageCtrl", &IImageCtrlModel::GetReflectedInterface(), vm);
}

ptr<IView> CreateTextureCtrl(ptr<ITextureCtrlModel> m) {
  // A missing model is traced and answered with null, so callers must be ready for a null view.
  if (!m) {
    Tracer t;
    t << "CreateTextureCtrl : no model\n";
    return nullptr;
  }
  return MakeRegisteredView<TextureCtrl>(m);
}

ptr<IView> CreateStaticImageView(MagickImage img) {
  auto* model = new StaticImageViewModel(img);
  // The model is registered before its interface is handed to the view. Its width and height are
  // the picture's, which gives the view its size.
  RegisterGcObject(model->AsIObject());
  return CreateImageCtrl(model->AsModel());
}

void SerialiseValue(Archive& ar, const ImageCtrlFactory& v) { SerialiseFactoryLook(ar, v.Params); }
InputArchive DeserialiseValue(InputArchive in, ImageCtrlFactory& v) { return DeserialiseFactoryLook(in, v.Params); }

}  // namespace orvo
