// The level that the framework's own tab strip models share (the dock
// layout's and the simple tab control's): each tab's view is a label, black
// static text in the model's font (FontMixin, above this level), cached one
// node per tab position in "<Final>::GetTabView(i)"; the selection is kept
// in the model's transient field SelectedTab (the generated level below)
// and told to nobody.
//
// Final supplies kLabelNodeName, GetLabelText(i) (read while the label's
// node computes, so a new text makes a new label) and GetTabColours().
#pragma once

#include <sys/types.h>

#include "ovControls/FontMixin.h"
#include "ovControls/containers/ChildViewNodes.h"
#include "ovControls/containers/ContainerViews.h"
#include "ovControls/gen/CreateSimpleStaticTextCtrl2.h"
#include "ovControls/tabs/TabCtrl.h"

namespace orvo {

template <class Final, class Base>
class TabLabelsMixin : public Base {
 public:
  using Base::Base;
  TabLabelsMixin(const TabLabelsMixin&) = delete;
  TabLabelsMixin& operator=(const TabLabelsMixin&) = delete;

  bool IsEnabled() { return true; }
  ptr<IView> GetTabView(ssize_t i) { return labels_.Get(i); }
  void VisitChildViews(IViewVisitor& visitor) { labels_.VisitViews(visitor); }
  void SetSourceToDrawTab(cairo_t* cr, ssize_t, ETabState state, bool fill, coord_t, coord_t, coord_t, coord_t) {
    SetCairoSourceForTab(cr, Self().GetTabColours(), state, fill);
  }
  // Exchanges the two positions' labels; each label's tab context moves
  // with it, so that it keeps asking the strip about its own place.
  void SwapTabs(ssize_t i1, ssize_t i2) {
    labels_.Swap(i1, i2, [this](const ptr<IView>& v, ssize_t i) {
      if (!v) return;
      auto* c = dynamic_cast<TabContext*>(v.GetContext());
      if (c && c->container.Object == this->GetTabCtrl().Object) c->index = i;
    });
  }
  ssize_t GetTabSelected() { return Self().GetSelectedTab(); }
  void OnTabSelected(ssize_t i) { Self().SetSelectedTab(i); }

  // The selection's node, the font's, then every label's.
  void OnDestroyViewModel() {
    Self().EvictModelFieldNodes();
    Self().EvictFontNode();
    labels_.EvictAll();
  }

  ChildViewNodes<ssize_t>& Labels() { return labels_; }

 private:
  Final& Self() { return static_cast<Final&>(*this); }
  static TabLabelsMixin& Of(void* m) { return *static_cast<TabLabelsMixin*>(m); }

  ChildViewNodes<ssize_t> labels_{
      {this, [](void* m) { return Of(m).Self().AsIObject(); }}, Final::kLabelNodeName,
      [](void* m, const ssize_t& i) {
        Final& f = Of(m).Self();
        const xstring text = f.GetLabelText(i);
        return CreateSimpleStaticTextCtrl2(text, f.GetFontDescription(), ColourRGBA{0, 0, 0, 1});
      },
      [](void* m, const ssize_t& i, ptr<IView>& slot, ptr<IView> view) {
        AssignViewWithTabContext(Of(m).GetTabCtrl(), slot, i, view);
      }};
};

}  // namespace orvo
