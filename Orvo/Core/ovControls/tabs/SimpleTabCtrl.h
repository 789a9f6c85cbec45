// The simple tab control (CreateSimpleTabCtrl, ovControls.ovd): named
// pages as a tab strip over the selected page, composed of existing
// controls from three models over the application's ISimpleTabCtrlModel:
//
//   auto table (CreateVBoxOf2Views)
//   ├── pan view (STCPanModel), dragged or wheeled sideways when the strip
//   │   is wider than its room
//   │   └── tab strip (STCTabsModel): a label per tab, no dragging of tabs
//   └── stack (STCSelectedViewModel): the selected page only, framed in
//       black on its left, right and bottom
//
// The selection lives in the strip's model (SelectedTab, 0 at first) and is
// not reported to the application; a selection outside the tabs shows no
// page. Labels and pages are made on first use, one node each, and made
// again when what they read changes.
//
// GUI thread only, under the object-space lock of the window's event.
#pragma once

#include <sys/types.h>

#include "ovControls/containers/StackCtrl.h"
#include "ovControls/gen/ISimpleTabCtrlModel.h"
#include "ovControls/gen/STCTabsModel_Mixin_0.h"
#include "ovControls/scrolling/PanView.h"
#include "ovControls/scrolling/ScrollView.h"
#include "ovControls/tabs/TabLabels.h"

namespace orvo {

// The strip's model: the application's tab texts as labels, its colours.
class STCTabsModel final
    : public FontMixin<TabLabelsMixin<
          STCTabsModel, TabCtrlModelBaseMixin<ViewModelBaseMixin<
                            STCTabsModel_Mixin_0_model_mixin<STCTabsModel, IObjectBaseMixin<STCTabsModel>>>>>> {
 public:
  static constexpr const char* kLabelNodeName = "STCTabsModel::GetTabView";

  explicit STCTabsModel(ptr<ISimpleTabCtrlModel> m) : m_(m) {}

  ptr<ITabCtrlModel> AsModel() { return gen::InterfaceOf<ITabCtrlModel>(this); }
  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<STCTabsModel, IViewModel, ITabCtrlModel>(this, i);
  }
  void VisitObjects(IObjectVisitor& visitor) {
    FontMixin::VisitObjects(visitor);
    VisitPtr(visitor, m_);
  }

  ssize_t GetNumTabs() { return m_.GetNumTabs(); }
  xstring GetLabelText(ssize_t i) { return m_.GetTabText(i); }
  MTabColours GetTabColours() { return m_.GetTabColours(); }
  bool EnableDragTab() { return false; }

 private:
  ptr<ISimpleTabCtrlModel> m_;
};

// The page stack's model: every page made so far, only the selected one
// shown.
class STCSelectedViewModel final
    : public StackCtrlModelBaseMixin<ViewModelBaseMixin<IObjectBaseMixin<STCSelectedViewModel>>> {
  using Base = StackCtrlModelBaseMixin<ViewModelBaseMixin<IObjectBaseMixin<STCSelectedViewModel>>>;

 public:
  STCSelectedViewModel(ptr<ISimpleTabCtrlModel> m, STCTabsModel* tabs) : m_(m), tabs_(tabs) {}

  ptr<IStackCtrlModel> AsModel() { return gen::InterfaceOf<IStackCtrlModel>(this); }
  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<STCSelectedViewModel, IViewModel, IStackCtrlModel>(this, i);
  }
  void VisitObjects(IObjectVisitor& visitor);

  ssize_t GetNumChildren() { return m_.GetNumTabs(); }
  void VisitChildViews(IViewVisitor& visitor) { pages_.VisitViews(visitor); }
  ptr<IView> GetChildView(ssize_t i) { return pages_.Get(i); }
  bool ShowChildView(ssize_t i) { return static_cast<int64>(i) == static_cast<int64>(tabs_->GetSelectedTab()); }
  MJustify GetChildJustification(ssize_t) {
    return MJustify{EHorizJustification::Stretch, EVertJustification::Stretch, false, false, false};
  }
  // The page, then its frame.
  void DrawChild(ssize_t i, ptr<IView> childView, const Point2d& childSize);
  void OnDestroyViewModel() { pages_.EvictAll(); }

  ChildViewNodes<ssize_t>& Pages() { return pages_; }

 private:
  static STCSelectedViewModel& Of(void* m) { return *static_cast<STCSelectedViewModel*>(m); }

  ptr<ISimpleTabCtrlModel> m_;
  STCTabsModel* tabs_;
  ChildViewNodes<ssize_t> pages_{
      {this, [](void* m) { return Of(m).AsIObject(); }}, "STCSelectedViewModel::GetChildView",
      [](void* m, const ssize_t& i) { return Of(m).m_.CreateChildView(i); },
      [](void* m, const ssize_t& i, ptr<IView>& slot, ptr<IView> view) {
        Of(m).AssignViewWithStackChildContext(slot, i, view);
      }};
};

// The black frame of a page of size (w, h): its left, right and bottom
// edges, one pixel each; the strip above closes it.
void DrawPageFrame(const Point2d& size);

// The pan view's model around the strip: the strip at its own size, as a
// scroll view's content, but dragged and wheeled horizontally only (40
// pixels a notch), within its range.
class STCPanModel final
    : public ScrollViewModelBaseMixin<
          PanViewModelBaseMixin<ClampedTransientPanMixin<STCPanModel, IObjectBaseMixin<STCPanModel>>>> {
  using Base =
      ScrollViewModelBaseMixin<PanViewModelBaseMixin<ClampedTransientPanMixin<STCPanModel, IObjectBaseMixin<STCPanModel>>>>;

 public:
  explicit STCPanModel(ptr<IView> strip) : strip_(strip) {}

  ptr<IPanViewModel> AsModel() { return gen::InterfaceOf<IPanViewModel>(this); }
  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<STCPanModel, IViewModel, IPanViewModel>(this, i);
  }
  void VisitObjects(IObjectVisitor& visitor) {
    Base::VisitObjects(visitor);
    VisitPtr(visitor, strip_);
  }

  ptr<IView> CreateView() { return strip_; }
  Point2d GetMouseWheelTranslationPerClick() { return Point2d{40, 0}; }
  bool EnableDragPanViewY() { return false; }

 private:
  ptr<IView> strip_;
};

}  // namespace orvo
