// The font of a model that lays its labels out in one font: "Tahoma" of 13
// pixels, normal style, variant, weight (400) and stretch (4), turned into a
// Pango font description once, in the node "FontMixin::font_description".
// The description lives as long as the model; views made with it must not
// outlive the model's OnDestroyViewModel, where EvictFontNode belongs.
//
//   class M final : public FontMixin<...<IObjectBaseMixin<M>>> { ... };
#pragma once

#include "ovModel/ovModel.gen.h"
#include "ovObject/ModelMixin.h"
#include "ovView/TextLayout.h"

namespace orvo {

// The font FontMixin starts from.
inline MFont DefaultMixinFont() {
  MFont f;
  f.Family = xstring("Tahoma");
  f.Size = 13.0;
  f.Style = EFontStyle::Normal;
  f.Variant = EFontVariant::Normal;
  f.Weight = EFontWeight::Normal;
  f.Stretch = EFontStretch::Normal;
  return f;
}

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

 private:
  static FontMixin& Of(void* m) { return *static_cast<FontMixin*>(m); }
  PangoFontDescription* ComputeFontDescription() {
    SetPangoFontDescription(holder_, font_);
    return holder_.description;
  }

  MFont font_ = DefaultMixinFont();
  PangoFontDescriptionHolder holder_;
  gen::DGCachedMember<PangoFontDescription*> fontDescription_{
      {this, [](void* m) { return Of(m).AsIObject(); }},
      "FontMixin::font_description",
      [](void* m) { return Of(m).ComputeFontDescription(); }};
};

}  // namespace orvo
