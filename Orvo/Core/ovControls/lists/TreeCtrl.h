// The tree control: a hierarchy that lives in its model (ITreeCtrlModel)
// shown as indented rows, one view per node made by the model, with
// connection lines between parent and child rows, an expand box before
// every node that has children, the row under the mouse and the caret row
// highlighted; clicks and arrow keys become calls on the model. It keeps no
// expansion or caret of its own: it caches its layout and its node views in
// dependency-graph nodes, so a model change lays it out anew at the next
// drawing. It draws with OpenGL straight into the canvas (the model binds
// the expand boxes' textures) and keeps no texture. Made by CreateTreeCtrl
// (ovControls.ovd).
//
// Rows stack downwards with no gap, each as tall as its node view asks;
// the top-level rows (the root, or its children when the root is not shown)
// start at floor(tw / 2 + 0.5) + indent, where tw is the expand texture's
// width, and each level starts GetIndent() further right. The layout keeps
// the rows in display order too, so that a frame draws only the rows that
// show (and the connection lines of their ancestors), and the row under the
// mouse is found by a binary search: a tree of many rows costs a frame and
// a mouse move what its visible rows cost. Node views are not
// reported as children (VisitChildViews): one given the tree's node context
// under a linked tree is linked at once (one made before the tree was
// linked, as when its size was asked first, is linked with the tree), and a
// replaced or evicted one is unlinked.
#pragma once

#include <cairo.h>

#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "ovControls/ViewMixins.h"
#include "ovControls/gen/ITreeCtrlModel.h"
#include "ovControls/gen/TreeCtrlNode.h"
#include "ovControls/lists/CaretMixin.h"
#include "ovObject/ModelMixin.h"

namespace orvo {

// Paints the triangle of an expand box into the rectangle (x, y, w, h):
// expanded, a right triangle with its right angle at the lower right, inset
// by k = (1 - 1/sqrt 2) / 2 of each side; collapsed, a triangle pointing
// right from the left quarter line. Filled (the path kept), then stroked
// one unit wide.
void DrawTreeExpandCollapseTriangle(cairo_t* cr, const Box2d& rect, bool expanded, ColourRGBA fill,
                                    ColourRGBA outline);

// The tree's transient state: the expand box and the row under the mouse,
// and whether the tree took the keyboard focus. Each read is observed and
// each change invalidates its readers.
template <class Base>
class TreeCtrlStateMixin : public Base {
 public:
  using Base::Base;
  ~TreeCtrlStateMixin() { EvictModelFieldNodes(); }

  TreeCtrlNode* GetMouseOverExpandNode() const {
    gen::ObserveTransientField(&mouseOverExpandNode_, Owner(), "TransientTreeCtrlStateModel::_model_.MouseOverExpandNode");
    return mouseOverExpandNode_;
  }
  void SetMouseOverExpandNode(TreeCtrlNode* n) { gen::SetTransientField(&mouseOverExpandNode_, n, Owner()); }
  TreeCtrlNode* GetMouseOverNode() const {
    gen::ObserveTransientField(&mouseOverNode_, Owner(), "TransientTreeCtrlStateModel::_model_.MouseOverNode");
    return mouseOverNode_;
  }
  void SetMouseOverNode(TreeCtrlNode* n) { gen::SetTransientField(&mouseOverNode_, n, Owner()); }
  bool GetHasKeyboardFocus() const {
    gen::ObserveTransientField(&hasKeyboardFocus_, Owner(), "CaretMixin::_model_.HasKeyboardFocus");
    return hasKeyboardFocus_;
  }
  void SetHasKeyboardFocus(bool v) { gen::SetTransientField(&hasKeyboardFocus_, v, Owner()); }

  void EvictModelFieldNodes() {
    gen::EvictTransientField(&mouseOverExpandNode_);
    gen::EvictTransientField(&mouseOverNode_);
    gen::EvictTransientField(&hasKeyboardFocus_);
  }

 private:
  ptr<IObject> Owner() const { return const_cast<TreeCtrlStateMixin*>(this)->Self().AsIObject(); }

  TreeCtrlNode* mouseOverExpandNode_ = nullptr;
  TreeCtrlNode* mouseOverNode_ = nullptr;
  bool hasKeyboardFocus_ = false;
};

class TreeCtrl final
    : public FixedViewSizeMixin<CaretMixin<
          TreeCtrlStateMixin<ViewModelMixin2<BaseViewMixin<IObjectBaseMixin<TreeCtrl>>, ITreeCtrlModel>>>> {
 public:
  using Rects = std::map<TreeCtrlNode*, Box2d>;
  // A visible node's row, in display order: its rectangle, and the indexes
  // of its parent's row (-1 for a top-level row) and of its last child's
  // (-1 when it shows none).
  struct Row {
    TreeCtrlNode* node = nullptr;
    Box2d r;
    int64 parent = -1;
    int64 lastChild = -1;
    friend bool operator==(const Row&, const Row&) = default;
  };
  struct Layout {
    Rects rects;
    std::vector<Row> rows;
    friend bool operator==(const Layout&, const Layout&) = default;
  };

  explicit TreeCtrl(ptr<ITreeCtrlModel> model);
  ~TreeCtrl() override;

  // ---- IView
  // Also links the node views made while the tree was not linked.
  void OnLinkView();
  void Draw();
  void HitTest(IHitTestViewVisitor& visitor, const Point2d& pos);
  bool OnMouseEvent(MouseEvent& e);
  bool OnKey(const WindowsKeyEvent& k);
  void OnDestroyView();
  void VisitObjects(IObjectVisitor& visitor);

  // ---- layout, each brought up to date
  Point2d GetSize() { return Point2d{width_.Get(), height_.Get()}; }
  // Every visible node's row (x, y, w, h) in the tree's coordinates.
  const Rects& GetChildrenBoundingRects() { return layout_.Get().rects; }
  // The same rows in display order.
  const std::vector<Row>& GetRows() { return layout_.Get().rows; }
  // The rows [first, end) that reach into [y0, y1) when each is widened
  // by `beyond` above and below.
  std::pair<size_t, size_t> RowsBetween(coord_t y0, coord_t y1, coord_t beyond);
  // The visible nodes in display order.
  const std::vector<TreeCtrlNode*>& GetNodes() { return nodes_.Get(); }
  // The node's view, made by the model on first use (null for a null node).
  ptr<IView> GetNodeView(TreeCtrlNode* n);
  // How many node views are cached.
  size_t CachedNodeViews() const { return nodeViews_.size(); }
  // The row of a node, when it has one now.
  const Box2d* FindRow(TreeCtrlNode* n);
  // The parent of c along expanded paths; null for a top-level node, the
  // root, or a node not found.
  TreeCtrlNode* FindParent(TreeCtrlNode* c);

 private:
  class NodeViewNode;
  class NodeContext;
  static TreeCtrl& Of(void* m) { return *static_cast<TreeCtrl*>(m); }
  gen::NodeOwner Owner() {
    return {this, [](void* m) { return Of(m).AsIObject(); }};
  }

  std::vector<TreeCtrlNode*> TopLevelNodes(TreeCtrlNode* root);
  std::vector<TreeCtrlNode*> Children(TreeCtrlNode* n);
  Layout ComputeLayout();
  std::vector<TreeCtrlNode*> ComputeNodes();
  coord_t ComputeWidth();
  coord_t ComputeHeight();
  struct Frame;
  // Row i's node view, lines, expand box and fill.
  void DrawRow(const Frame& f, size_t i);
  // Row i's vertical connection line down to its last child's row.
  void DrawChildrenLine(const Frame& f, size_t i);
  // Moves the caret through the model and brings it into view.
  void MoveCaret(TreeCtrlNode* n);
  void ShowCaret();

  std::map<TreeCtrlNode*, std::unique_ptr<NodeViewNode>> nodeViews_;
  gen::DGCachedMember<Layout> layout_{Owner(), "DrawTreeCtrlMixin::GetChildrenBoundingRects()",
                                      [](void* m) -> Layout { return Of(m).ComputeLayout(); }};
  gen::DGCachedMember<std::vector<TreeCtrlNode*>> nodes_{
      Owner(), "DrawTreeCtrlMixin::GetNodes()", [](void* m) -> std::vector<TreeCtrlNode*> { return Of(m).ComputeNodes(); }};
  gen::DGCachedMember<coord_t> width_{Owner(), "DrawTreeCtrlMixin::GetSuggestedWidth()",
                                      [](void* m) -> coord_t { return Of(m).ComputeWidth(); }};
  gen::DGCachedMember<coord_t> height_{Owner(), "DrawTreeCtrlMixin::GetSuggestedHeight()",
                                       [](void* m) -> coord_t { return Of(m).ComputeHeight(); }};
};

}  // namespace orvo
