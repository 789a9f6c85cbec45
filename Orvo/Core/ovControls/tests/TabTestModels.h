// The model of the tab strip's tests: tab views set by the test (kept in
// slots assigned with the strip's tab contexts), measures and switches
// that every answer reads through one observed field, so Touch() makes the
// strip lay out and paint again, and a log of the swaps and selections the
// strip asks for. The tab shapes are coloured by SetCairoSourceForTab with
// `colours`.
#pragma once

#include <string>
#include <vector>

#include "ovControls/tabs/TabCtrl.h"
#include "ovControls/tests/ContainerTestModels.h"

namespace orvo::test {

class TestTabModel final : public TabCtrlModelBaseMixin<ViewModelBaseMixin<IObjectBaseMixin<TestTabModel>>> {
 public:
  using Base = TabCtrlModelBaseMixin<ViewModelBaseMixin<IObjectBaseMixin<TestTabModel>>>;

  static TestTabModel* Make(Log* log) {
    auto* m = new TestTabModel;
    m->log_ = log;
    RegisterGcObject(m->AsIObject());
    return m;
  }

  ptr<ITabCtrlModel> AsModel() { return gen::InterfaceOf<ITabCtrlModel>(this); }
  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<TestTabModel, ITabCtrlModel>(this, i);
  }
  void VisitObjects(IObjectVisitor& v) {
    Base::VisitObjects(v);
    for (const ptr<IView>& t : tabs_) VisitPtr(v, t);
  }
  TabCtrl& Strip() { return *static_cast<TabCtrl*>(GetTabCtrl().Object); }

  void SetTab(ssize_t i, ptr<IView> view) {
    if (tabs_.size() <= static_cast<size_t>(i)) tabs_.resize(static_cast<size_t>(i) + 1);
    AssignViewWithTabContext(GetTabCtrl(), tabs_[static_cast<size_t>(i)], i, view);
    Touch();
  }
  void Touch() { version_.Touch(AsIObject()); }

  // ---- ITabCtrlModel
  void VisitChildViews(IViewVisitor& visitor) {
    for (const ptr<IView>& t : tabs_)
      if (t) visitor.Visit(t);
  }
  bool IsEnabled() { return Read(enabled); }
  ssize_t GetNumTabs() { return Read(static_cast<ssize_t>(tabs_.size())); }
  ptr<IView> GetTabView(ssize_t i) { return Read(tabs_.at(static_cast<size_t>(i))); }
  EDirection2D GetLocation() { return Read(location); }
  coord_t GetTabSpacing() { return Read(spacing); }
  coord_t GetBevel() { return Read(bevel); }
  coord_t GetSpecifiedTabViewWidth() { return Read(specifiedWidth); }
  coord_t GetSpecifiedTabViewHeight() { return Read(specifiedHeight); }
  MJustify GetJustification() { return Read(justification); }
  bool EnableDragTab() { return Read(dragEnabled); }
  ssize_t GetTabSelected() { return Read(selected); }
  void SetSourceToDrawTab(cairo_t* cr, ssize_t, ETabState state, bool fill, coord_t, coord_t, coord_t, coord_t) {
    SetCairoSourceForTab(cr, colours, state, fill);
  }
  void SwapTabs(ssize_t i1, ssize_t i2) {
    if (log_) log_->push_back("SwapTabs(" + std::to_string(i1) + "," + std::to_string(i2) + ")");
  }
  void OnTabSelected(ssize_t i) {
    if (log_) log_->push_back("OnTabSelected(" + std::to_string(i) + ")");
    selected = i;
    Touch();
  }

  bool enabled = true;
  bool dragEnabled = true;
  EDirection2D location = EDirection2D::Up;
  coord_t spacing = -18;
  coord_t bevel = 5;
  coord_t specifiedWidth = -1;
  coord_t specifiedHeight = -1;
  MJustify justification{EHorizJustification::Centre, EVertJustification::Centre, true, true, false};
  ssize_t selected = 0;
  MTabColours colours;

 private:
  template <class T>
  T Read(T v) {
    version_.Read(AsIObject());
    return v;
  }

  Log* log_ = nullptr;
  ObservedVersion version_;
  std::vector<ptr<IView>> tabs_;
};

}  // namespace orvo::test
