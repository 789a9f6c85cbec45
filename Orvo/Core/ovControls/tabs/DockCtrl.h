// The dock layout (CreateDockCtrl, ovControls.ovd): the application's
// tree of dock nodes (IDockCtrlModel, IDockCtrlNode) as nested tables. An
// HBox node is a one-row table of its children's views, a VBox node a
// one-column table, and a Tabs node (or a node of a type outside the
// enumeration) a two-row table of a tab strip over the selected tab's page.
// The three models below adapt the tree to the table's and the strip's
// model interfaces; the dock layout never edits the tree.
//
// A Tabs node's strip drags its labels: a drag past a neighbour exchanges
// the two labels and selects the new position, and the node's tab order is
// left as it was. Pages are asked of the application once per position
// (IDockCtrlModel::GetTabView of that position's name) and kept.
//
// GUI thread only, under the object-space lock of the window's event.
#pragma once

#include <sys/types.h>

#include <vector>

#include "ovControls/containers/TableCtrl.h"
#include "ovControls/gen/EDockCtrlNodeType.h"
#include "ovControls/gen/IDockCtrlModel.h"
#include "ovControls/gen/IDockCtrlNode.h"
#include "ovControls/gen/TabNode_TabCtrlModel_Mixin_0.h"
#include "ovControls/tabs/TabLabels.h"

namespace orvo {

// The view of a dock node: a table over a new model of the node's kind,
// registered with the thread's object space.
ptr<IView> MakeDockNodeView(ptr<IDockCtrlModel> m, ptr<IDockCtrlNode> node);

// The strip model of a Tabs node: the node's names (node
// "TabNode_TabCtrlModel::GetTabNames()") as labels; its strip drags.
class TabNode_TabCtrlModel final
    : public FontMixin<TabLabelsMixin<
          TabNode_TabCtrlModel,
          TabCtrlModelBaseMixin<ViewModelBaseMixin<
              TabNode_TabCtrlModel_Mixin_0_model_mixin<TabNode_TabCtrlModel, IObjectBaseMixin<TabNode_TabCtrlModel>>>>>> {
 public:
  static constexpr const char* kLabelNodeName = "TabNode_TabCtrlModel::GetTabView";

  TabNode_TabCtrlModel(ptr<IDockCtrlModel> m, ptr<IDockCtrlNode> node) : m_(m), node_(node) {}
  ~TabNode_TabCtrlModel() override { names_.Evict(); }

  ptr<ITabCtrlModel> AsModel() { return gen::InterfaceOf<ITabCtrlModel>(this); }
  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<TabNode_TabCtrlModel, IViewModel, ITabCtrlModel>(this, i);
  }
  void VisitObjects(IObjectVisitor& visitor);

  const xvector<xstring>& GetTabNames() { return names_.Get(); }
  ssize_t GetNumTabs() { return GetTabNames().Count(); }
  // The name of position i (empty past the last).
  xstring GetLabelText(ssize_t i);
  MTabColours GetTabColours() { return MTabColours{}; }
  void OnDestroyViewModel();

 private:
  static TabNode_TabCtrlModel& Of(void* m) { return *static_cast<TabNode_TabCtrlModel*>(m); }
  xvector<xstring> ReadNames();

  ptr<IDockCtrlModel> m_;
  ptr<IDockCtrlNode> node_;
  gen::DGCachedMember<xvector<xstring>> names_{{this, [](void* m) { return Of(m).AsIObject(); }},
                                               "TabNode_TabCtrlModel::GetTabNames()",
                                               [](void* m) { return Of(m).ReadNames(); }};
};

// The table model of an HBox or VBox node: one cell per child node, in a
// row or a column. The children's views are the value of the node
// "HBox_TableCtrlModel::GetChildViews()", made anew whenever it
// recalculates; the views it replaces are unlinked.
class HBox_TableCtrlModel final
    : public TableCtrlModelBaseMixin<ViewModelBaseMixin<IObjectBaseMixin<HBox_TableCtrlModel>>> {
  using Base = TableCtrlModelBaseMixin<ViewModelBaseMixin<IObjectBaseMixin<HBox_TableCtrlModel>>>;

 public:
  HBox_TableCtrlModel(ptr<IDockCtrlModel> m, ptr<IDockCtrlNode> node);
  ~HBox_TableCtrlModel() override;

  ptr<ITableCtrlModel> AsModel() { return gen::InterfaceOf<ITableCtrlModel>(this); }
  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<HBox_TableCtrlModel, IViewModel, ITableCtrlModel>(this, i);
  }
  void VisitObjects(IObjectVisitor& visitor);

  ssize_t GetNumCols();
  ssize_t GetNumRows();
  ptr<IView> GetCellView(ssize_t row, ssize_t col);
  void VisitChildViews(IViewVisitor& visitor);
  MJustify GetJustification(ssize_t, ssize_t);
  void OnDestroyViewModel();

  const std::vector<ptr<IView>>& GetChildViews();

 private:
  class ChildViewsNode;
  bool IsHBox() { return node_.GetNodeType() == EDockCtrlNodeType::HBox; }

  ptr<IDockCtrlModel> m_;
  ptr<IDockCtrlNode> node_;
  ChildViewsNode* childViews_;
};

// The table model of a Tabs node: the strip in row 0, the selected tab's
// page in row 1.
class TabsNode_TableCtrlModel final
    : public TableCtrlModelBaseMixin<ViewModelBaseMixin<IObjectBaseMixin<TabsNode_TableCtrlModel>>> {
  using Base = TableCtrlModelBaseMixin<ViewModelBaseMixin<IObjectBaseMixin<TabsNode_TableCtrlModel>>>;

 public:
  // Makes the strip's model (registered with the thread's object space).
  TabsNode_TableCtrlModel(ptr<IDockCtrlModel> m, ptr<IDockCtrlNode> node);

  ptr<ITableCtrlModel> AsModel() { return gen::InterfaceOf<ITableCtrlModel>(this); }
  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<TabsNode_TableCtrlModel, IViewModel, ITableCtrlModel>(this, i);
  }
  void VisitObjects(IObjectVisitor& visitor);

  ssize_t GetNumCols() { return 1; }
  ssize_t GetNumRows() { return 2; }
  ptr<IView> GetCellView(ssize_t row, ssize_t col);
  void VisitChildViews(IViewVisitor& visitor);
  MJustify GetJustification(ssize_t, ssize_t);

  TabNode_TabCtrlModel& StripModel() { return *stripModel_; }
  const std::vector<ptr<IView>>& GetTabViews() const { return tabViews_; }

 private:
  ptr<IView> Page(ssize_t row, ssize_t col);

  ptr<IDockCtrlModel> m_;
  ptr<IDockCtrlNode> node_;
  TabNode_TabCtrlModel* stripModel_;
  ptr<IView> strip_;
  std::vector<ptr<IView>> tabViews_;
};

}  // namespace orvo
