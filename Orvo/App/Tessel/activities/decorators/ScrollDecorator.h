// The scroll decorator: the decorated view inside the framework's scroll
// view, over a ScrollDecorator model that answers the view's questions from
// the settings PScrollSettings (each read through its read barrier, so the
// view follows local and replicated edits) and keeps the scroll offset of
// its own view in transient fields: two users of a room scroll the same
// node apart, and a rebuilt view starts at (0, 0). A suggested size the
// scroll view sets is written into the shared settings.
//
// Its settings editor is the property grid under ScrollSettingsGuiPolicy,
// which labels the seventeen fields and enables each only when the chosen
// pan policies make it matter.
#pragma once

#include "Tessel/activities/SettingsEditors.h"
#include "ovControls/gen/IScrollViewModel.h"
#include "ovControls/scrolling/PanView.h"
#include "ovModel/gen/EPanPolicy.h"
#include "ovModel/gen/EScrollBarPolicy.h"
#include "ovModel/gen/MRangeMargins.h"
#include "ovModel/gen/PScrollSettings.h"

namespace orvo {

class ScrollDecorator final
    : public PanViewModelBaseMixin<TransientPanMixin<ScrollDecorator, IObjectBaseMixin<ScrollDecorator>>> {
  using Base = PanViewModelBaseMixin<TransientPanMixin<ScrollDecorator, IObjectBaseMixin<ScrollDecorator>>>;

 public:
  ScrollDecorator(PScrollSettings* settings, ptr<IView> child) : settings_(settings), child_(child) {}

  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<ScrollDecorator, IScrollViewModel>(this, i);
  }
  ptr<IScrollViewModel> AsScrollModel() { return gen::InterfaceOf<IScrollViewModel>(this); }
  void VisitObjects(IObjectVisitor& visitor);

  PScrollSettings* GetSettings() const { return settings_; }

  // ---- IPanViewModel (SetPanView, DrawChild, OnKey, OnMouseEvent, the
  // offset and OnDestroyViewModel come from the levels below)
  ptr<IView> CreateView() { return child_; }
  EPanPolicy GetPanPolicyX() { return settings_->GetPanPolicyX(); }
  EPanPolicy GetPanPolicyY() { return settings_->GetPanPolicyY(); }
  coord_t GetSpecifiedWidth() { return settings_->GetSpecifiedWidth(); }
  coord_t GetSpecifiedHeight() { return settings_->GetSpecifiedHeight(); }
  bool TranslateRelativeToLeft();
  bool TranslateRelativeToTop();
  coord_t GetMinWidth() { return settings_->GetMinWidth(); }
  coord_t GetMinHeight() { return settings_->GetMinHeight(); }
  coord_t GetMaxWidth() { return settings_->GetMaxWidth(); }
  coord_t GetMaxHeight() { return settings_->GetMaxHeight(); }
  Point2d GetMouseWheelTranslationPerClick();
  bool EnableDragPanViewX() { return settings_->GetEnableDragPanView(); }
  bool EnableDragPanViewY() { return settings_->GetEnableDragPanView(); }

  // ---- IScrollViewModel
  MRangeMargins GetXRangeMargins() { return MRangeMargins{0, 0}; }
  MRangeMargins GetYRangeMargins() { return MRangeMargins{0, 0}; }
  EScrollBarPolicy GetHorizScrollBarPolicy() { return settings_->GetHorizScrollBarPolicy(); }
  // As set, except that AsNeeded is Always while the width follows the
  // given area: a bar that came and went would change the width the
  // content is laid out in.
  EScrollBarPolicy GetVertScrollBarPolicy();
  coord_t GetHorizStepSize() { return settings_->GetHorizStepSize(); }
  coord_t GetVertStepSize() { return settings_->GetVertStepSize(); }
  float64 GetHorizJustProportion() { return settings_->GetHorizJustProportion(); }
  float64 GetVertJustProportion() { return settings_->GetVertJustProportion(); }
  // Recorded writes of SpecifiedWidth and SpecifiedHeight.
  void SetSuggestedWidth(coord_t w) { settings_->SetSpecifiedWidth(w); }
  void SetSuggestedHeight(coord_t h) { settings_->SetSpecifiedHeight(h); }

 private:
  PScrollSettings* settings_;
  ptr<IView> child_;
};

// The scroll decorator's settings policy:
// - GetClassFieldDisplayName: the labels of MScrollSettings' seventeen
//   fields, for MScrollSettings and for the settings class PScrollSettings,
//   whose grid asks with its own class; empty for other classes.
// - IsFieldEnabled: of a PScrollSettings, each field by the pan policies
//   (read through their getters, so the editors follow a policy's change at
//   once): the specified size under SpecifiedSize, the limits, the wheel's
//   translation (its x and y editors apart), the bars, steps and
//   justifications while their axis does not follow the given area, the
//   drag switch unless both axes do; the pan policies and Origin, and any
//   other field, as their hints say.
class ScrollSettingsGuiPolicy final : public SettingsGuiPolicy<ScrollSettingsGuiPolicy> {
 public:
  static constexpr const char* kClassName = "orvo::ScrollSettingsGuiPolicy";

  bool IsFieldEnabled(ptr<IGuiPolicy> gp, const MetaDataParams& params, ptr<IObject> obj, const Path& path,
                      const void* field);
  xstring GetClassFieldDisplayName(const ReflectedClass& rc, int64 fieldIndex);
};

ptr<IGuiPolicy> GetScrollSettingsGuiPolicy();

// PScrollSettings' decorator: a scroll view over a ScrollDecorator,
// "Scroll", the settings editor under ScrollSettingsGuiPolicy.
struct PScrollSettingsAdapter {
  using Model = PScrollSettings;
  static ptr<IView> CreateDecoratorView(PScrollSettings& settings, ptr<IView> child);
  static xstring GetName(PScrollSettings&) { return xstring("Scroll"); }
  static ptr<IView> CreateSettingsView(PScrollSettings& settings);
};

}  // namespace orvo
