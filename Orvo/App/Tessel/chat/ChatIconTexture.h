// The head the models of a poster's icon share, in the message list and in
// the overlay: a texture control's model that takes no key or mouse event
// and is as large as the icon's fitted size (Final::FittedSize(), in
// pixels) rounded up.
#pragma once

#include <cmath>

#include "ovControls/ViewMixins.h"
#include "ovControls/gen/ITextureCtrlModel.h"

namespace orvo {

template <class Final>
class ChatIconTextureMixin : public ViewModelBaseMixin<IObjectBaseMixin<Final>> {
 public:
  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<Final, IViewModel, ITextureCtrlModel>(static_cast<Final*>(this), i);
  }
  ptr<ITextureCtrlModel> AsModel() { return gen::InterfaceOf<ITextureCtrlModel>(static_cast<Final*>(this)); }

  bool OnKey(const WindowsKeyEvent&) { return false; }
  bool OnMouseEvent(MouseEvent&) { return false; }
  coord_t GetWidth() { return std::ceil(static_cast<Final*>(this)->FittedSize().x); }
  coord_t GetHeight() { return std::ceil(static_cast<Final*>(this)->FittedSize().y); }
};

}  // namespace orvo
