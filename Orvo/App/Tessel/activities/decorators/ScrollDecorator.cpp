/*
 * Puts a child view inside a scroll view and supplies the policy behind the editor of its
 * settings. CreateDecoratorView builds a ScrollDecorator over the settings and the child, and the
 * scroll view then asks that model for its sizes, bars and steps. The editor's policy works on the
 * same settings object: it labels the rows from a table and enables them by the pan policies in
 * force.
 */
#include "Tessel/activities/decorators/ScrollDecorator.h"

#include "Tessel/activities/decorators/Decorators.h"
#include "ovControls/gen/CreateScrollView.h"
#include "ovModel/gen/PScrollSettings.h"
#include "ovObject/ObjectSpace.h"

namespace orvo {

// ---- the model

void ScrollDecorator::VisitObjects(IObjectVisitor& visitor) {
  // Reports the references this model holds, after those of its bases; another reference added to
  // the class needs a visit here as well.
  Base::VisitObjects(visitor);
  VisitPtr(visitor, settings_->AsIObject());
  VisitPtr(visitor, child_);
}

bool ScrollDecorator::TranslateRelativeToLeft() {
  // The corner is split into two independent tests: BottomLeft is true here and false in
  // TranslateRelativeToTop.
  const ERectCorner o = settings_->GetOrigin();
  return o == ERectCorner::TopLeft || o == ERectCorner::BottomLeft;
}

bool ScrollDecorator::TranslateRelativeToTop() {
  const ERectCorner o = settings_->GetOrigin();
  return o == ERectCorner::TopLeft || o == ERectCorner::TopRight;
}

Point2d ScrollDecorator::GetMouseWheelTranslationPerClick() {
  const MPoint2d& p = settings_->GetMouseWheelTranslationPerClick();
  return Point2d{p.x, p.y};
}

EScrollBarPolicy ScrollDecorator::GetVertScrollBarPolicy() {
  const EScrollBarPolicy p = settings_->GetVertScrollBarPolicy();
  if (p == EScrollBarPolicy::AsNeeded && settings_->GetPanPolicyX() == EPanPolicy::AmbientSize)
    return EScrollBarPolicy::Always;
  return p;
}

// ---- the policy

namespace {

// Labels are picked by field index, so the entries must keep the order of the fields; one inserted
// or moved would shift the names after it.
constexpr const char* kScrollSettingsLabels[] = {
    "Width",
    "Height",
    "Specified width",
    "Specified height",
    "Origin",
    "Min width",
    "Min height",
    "Max width",
    "Max height",
    "Mouse wheel translation\nper click",
    "Enable dragging\nto pan view",
    "Horizontal scrollbar",
    "Vertical scrollbar",
    "Horizontal scroll button\nstep size",
    "Vertical scroll button\nstep size",
    "Horizontal\njustification",
    "Vertical\njustification",
};

// Whether a field of the settings is enabled by the pan policies: -1 when
// no rule applies to it.
int ScrollFieldRule(PScrollSettings& settings, const void* field) {
  // Fields are recognised by address within the live model, so m has to be a reference: a copy's
  // members would match nothing.
  const MScrollSettings& m = settings.GetModel();
  auto is = [field](const void* member) { return field == member; };
  if (is(&m.SpecifiedWidth)) return settings.GetPanPolicyX() == EPanPolicy::SpecifiedSize;
  if (is(&m.SpecifiedHeight)) return settings.GetPanPolicyY() == EPanPolicy::SpecifiedSize;
  if (is(&m.EnableDragPanView))
    return !(settings.GetPanPolicyX() == EPanPolicy::AmbientSize &&
             settings.GetPanPolicyY() == EPanPolicy::AmbientSize);
  // With X at AmbientSize and Y at SpecifiedSize, MinWidth gives 0 and MinHeight gives 1, while
  // the drag switch above gives 1 because only one axis is ambient.
  if (is(&m.MinWidth) || is(&m.MaxWidth) || is(&m.MouseWheelTranslationPerClick.x) || is(&m.HorizScrollBarPolicy) ||
      is(&m.HorizStepSize) || is(&m.HorizJustProportion))
    return settings.GetPanPolicyX() != EPanPolicy::AmbientSize;
  if (is(&m.MinHeight) || is(&m.MaxHeight) || is(&m.MouseWheelTranslationPerClick.y) || is(&m.VertScrollBarPolicy) ||
      is(&m.VertStepSize) || is(&m.VertJustProportion))
    return settings.GetPanPolicyY() != EPanPolicy::AmbientSize;
  return -1;
}

}  // namespace

bool ScrollSettingsGuiPolicy::IsFieldEnabled(ptr<IGuiPolicy>, const MetaDataParams& params, ptr<IObject> obj,
                                             const Path&, const void* field) {
  // The cast below is unchecked, so the class is compared first. Other objects, a null field and a
  // rule of -1 fall through to the hint in params.
  if (obj && field != nullptr && obj.GetReflectedClass() == &PScrollSettings::InitReflectedClass()) {
    const int on = ScrollFieldRule(*static_cast<PScrollSettings*>(obj.Object), field);
    if (on >= 0) return on == 1;
  }
  return params.Enabled;
}

xstring ScrollSettingsGuiPolicy::GetClassFieldDisplayName(const ReflectedClass& rc, int64 fieldIndex) {
  if (&rc == &PScrollSettings::InitReflectedClass()) return RowLabel(rc, fieldIndex, rc, kScrollSettingsLabels);
  return RowLabel(rc, fieldIndex, GetReflectedClass_MScrollSettings(), kScrollSettingsLabels);
}

ptr<IGuiPolicy> GetScrollSettingsGuiPolicy() { return ScrollSettingsGuiPolicy::Instance()->AsPolicy(); }

// ---- the decorator

ptr<IView> PScrollSettingsAdapter::CreateDecoratorView(PScrollSettings& settings, ptr<IView> child) {
  auto* model = new ScrollDecorator(&settings, child);
  // The model is registered with the object space before the scroll view is made over it.
  RegisterGcObject(model->AsIObject());
  return CreateScrollView(model->AsScrollModel());
}

ptr<IView> PScrollSettingsAdapter::CreateSettingsView(PScrollSettings& settings) {
  return CreateDecoratorSettingsView(settings.AsIObject(), GetScrollSettingsGuiPolicy());
}

}  // namespace orvo
