// The font of a model that lays its labels out in one font, the standard
// font at first (MakeStandardFont: "Tahoma" of 13 pixels, normal style,
// variant, weight (400) and stretch (4)), turned into a Pango font
// description once, in the node "FontMixin::font_description".
// The description lives as long as the model; views made with it must not
// outlive the model's OnDestroyViewModel, where EvictFontNode belongs.
// A model whose font follows its settings gives FollowFont a function that
// reads them: it is called when the node recalculates, so the description
// is made again when a field it read changes (a new description each time,
// so that the views that read the old one lay their text out again).
//
//   class M final : public FontMixin<...<IObjectBaseMixin<M>>> { ... };
#pragma once

#include <memory>

#include "ovControls/StandardControls.h"
#include "ovModel/gen/MFont.h"
#include "ovObject/ModelMixin.h"
#include "ovView/TextLayout.h"

namespace orvo {

template <class Base>
class FontMixin : public Base {
 public:
  using Base::Base;
  FontMixin(const FontMixin&) = delete;
  FontMixin& operator=(const FontMixin&) = delete;
  ~FontMixin() { fontDescription_.Evict(); }

  const MFont& GetFont() const { return font_; }
  // The description, made on first use (the read is recorded).
  PangoFontDescription* GetFontDescription() { return fontDescription_.Get(); }
  DGBaseNode& FontNode() { return fontDescription_; }
  void EvictFontNode() { fontDescription_.Evict(); }

 protected:
  // The font is source(arg) from now on (before the description is made).
  void FollowFont(MFont (*source)(void* arg), void* arg) {
    source_ = source;
    sourceArg_ = arg;
  }

 private:
  static FontMixin& Of(void* m) { return *static_cast<FontMixin*>(m); }
  PangoFontDescription* ComputeFontDescription() {
    if (source_ != nullptr) {
      font_ = source_(sourceArg_);
      auto fresh = std::make_unique<PangoFontDescriptionHolder>();
      SetPangoFontDescription(*fresh, font_);
      holder_ = std::move(fresh);
    } else {
      SetPangoFontDescription(*holder_, font_);
    }
    return holder_->description;
  }

  MFont font_ = MakeStandardFont();
  MFont (*source_)(void*) = nullptr;
  void* sourceArg_ = nullptr;
  std::unique_ptr<PangoFontDescriptionHolder> holder_ = std::make_unique<PangoFontDescriptionHolder>();
  gen::DGCachedMember<PangoFontDescription*> fontDescription_{
      {this, [](void* m) { return Of(m).AsIObject(); }},
      "FontMixin::font_description",
      [](void* m) { return Of(m).ComputeFontDescription(); }};
};

}  // namespace orvo
