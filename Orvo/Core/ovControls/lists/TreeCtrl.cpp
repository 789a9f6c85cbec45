/*
 * Shows a model's nodes as indented rows of child views, joined by lines and expand boxes.
 * ComputeLayout walks the expanded nodes depth first and yields both a list of rows and a lookup
 * by node; drawing, hit testing, the size and each node view's offset read that one cached result,
 * so they agree on where a row is. The rows run from top to bottom without overlap, which the
 * binary searches rely on. Input writes expansion and caret to the model and keeps the hovered
 * nodes in the tree itself.
 */
#include "ovControls/lists/TreeCtrl.h"

#include <GL/gl.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "ovControls/ChildViewSlot.h"
#include "ovControls/gen/CreateTreeCtrl.h"
#include "ovControls/MouseCapture.h"
#include "ovControls/lists/TextListBox.h"
#include "ovControls/scrolling/PanView.h"
#include "ovControls/scrolling/ShiftedContext.h"
#include "ovView/DrawingState.h"
#include "ovView/GLDrawing.h"
#include "ovView/Texture.h"

namespace orvo {

namespace {

// The left and top edges are in, the right and bottom ones out, so a point on the edge between two
// rows belongs to the lower one alone.
bool Contains(const Box2d& r, const Point2d& p) { return r.x <= p.x && p.x < r.x + r.w && r.y <= p.y && p.y < r.y + r.h; }

void Line(coord_t x0, coord_t y0, coord_t x1, coord_t y1) {
  glBegin(GL_LINES);
  glVertex2d(x0, y0);
  glVertex2d(x1, y1);
  glEnd();
}

void SetColour(const ColourRGBA& c) { glColor4f(c.R, c.G, c.B, c.A); }

}  // namespace

// In a square rect both forms are the same right-angled triangle, pointing right when collapsed
// and turned 45 degrees to the lower right when expanded. For 10 by 10, collapsed gives (2.5, 0),
// (2.5, 10), (7.5, 5); expanded has k = 0.146 and gives (1.46, 8.54), (8.54, 1.46), (8.54, 8.54).
// The longest side is 10 in each.
void DrawTreeExpandCollapseTriangle(cairo_t* cr, const Box2d& rect, bool expanded, ColourRGBA fill,
                                    ColourRGBA outline) {
  const float64 x = rect.x, y = rect.y, w = rect.w, h = rect.h;
  if (expanded) {
    const float64 k = (1 - 1 / std::sqrt(2.0)) * 0.5;
    cairo_move_to(cr, x + w * k, y + h - h * k);
    cairo_line_to(cr, x + w - w * k, y + h * k);
    cairo_line_to(cr, x + w - w * k, y + h - h * k);
  } else {
    cairo_move_to(cr, x + w / 4, y);
    cairo_line_to(cr, x + w / 4, y + h);
    cairo_line_to(cr, x + w - w / 4, y + h / 2);
  }
  cairo_close_path(cr);
  cairo_set_source_rgba(cr, fill.R, fill.G, fill.B, fill.A);
  cairo_fill_preserve(cr);
  cairo_set_source_rgba(cr, outline.R, outline.G, outline.B, outline.A);
  cairo_set_line_width(cr, 1.0);
  cairo_stroke(cr);
}

// The context the tree gives a node view: the view's own suggested size as
// its ambient size, and the node's row as its offset in the tree. A node
// without a row now (collapsed away while its view is cached) is at offset
// 0 and holds no point.
class TreeCtrl::NodeContext final : public ShiftedContext {
 public:
  NodeContext(TreeCtrl& tree, ptr<IView> view, TreeCtrlNode* node)
      : ShiftedContext(tree.AsView()), tree_(tree), view_(view), node_(node) {}

  coord_t GetAmbientWidth() override { return view_.GetSuggestedWidth(); }
  coord_t GetAmbientHeight() override { return view_.GetSuggestedHeight(); }

 protected:
  // The row is looked up at each call, so a view follows it when nodes above expand or collapse,
  // with no stored position to update.
  Point2d Offset() override {
    const Box2d* r = tree_.FindRow(node_);
    return r ? Point2d{r->x, r->y} : Point2d{0, 0};
  }
  bool Holds(const Point2d& q) override {
    const Box2d* r = tree_.FindRow(node_);
    return r && 0 <= q.x && q.x < r->w && 0 <= q.y && q.y < r->h;
  }

 private:
  TreeCtrl& tree_;
  ptr<IView> view_;
  TreeCtrlNode* node_;
};

// A node's view, made by the model and made again when what the model read
// to make it changes. A view replaced or evicted is unlinked; an evicted
// node leaves the tree's map and is destroyed.
class TreeCtrl::NodeViewNode final : public DGDepNode {
 public:
  NodeViewNode(TreeCtrl& tree, TreeCtrlNode* node) : tree_(tree), node_(node) {}

  bool Recalculate() override {
    const ptr<IView> v = tree_.Model().CreateNodeView(node_);
    return ReplaceChildView(view, v, [&] { return new NodeContext(tree_, v, node_); });
  }
  void OnEvict() override {
    DropChildView(view);
    tree_.nodeViews_.erase(node_);
  }
  xstring GetDescription() override {
    char hex[24];
    std::snprintf(hex, sizeof hex, "%08" PRIXPTR, reinterpret_cast<uintptr_t>(node_));
    return xstring("DrawTreeCtrlMixin::GetNodeView(") + xstring(hex) + xstring(")");
  }
  void VisitObjects(IObjectVisitor& visitor) override {
    VisitPtr(visitor, view);
    VisitPtr(visitor, tree_.AsIObject());
  }

  ptr<IView> view;

 private:
  TreeCtrl& tree_;
  TreeCtrlNode* node_;
};

TreeCtrl::TreeCtrl(ptr<ITreeCtrlModel> model) : FixedViewSizeMixin(model) {}

TreeCtrl::~TreeCtrl() { CheckDestruction(); }

void TreeCtrl::VisitObjects(IObjectVisitor& visitor) { FixedViewSizeMixin::VisitObjects(visitor); }

void TreeCtrl::OnLinkView() {
  FixedViewSizeMixin::OnLinkView();
  IViewWindow* w = Window();
  if (!w) return;
  for (const auto& [n, node] : nodeViews_) {
    const ptr<IView>& v = node->view;
    IViewContext* c = v ? v.GetContext() : nullptr;
    // Links the views that were cached while the tree had no window. A view that already has one
    // is left alone, as is one whose context names another parent.
    if (c && !c->viewWindow && SameView(c->parentView, AsView())) w->LinkViewNotification(v);
  }
}

// ---- layout

ptr<IView> TreeCtrl::GetNodeView(TreeCtrlNode* n) {
  if (!n) return nullptr;
  auto it = nodeViews_.find(n);
  if (it == nodeViews_.end()) it = nodeViews_.emplace(n, std::make_unique<NodeViewNode>(*this, n)).first;
  NodeViewNode& node = *it->second;
  node.Evaluate();
  return node.view;
}

std::vector<TreeCtrlNode*> TreeCtrl::Children(TreeCtrlNode* n) {
  xvector<TreeCtrlNode*> children;
  Model().GetChildren(n, children);
  return std::vector<TreeCtrlNode*>(children.begin(), children.end());
}

std::vector<TreeCtrlNode*> TreeCtrl::TopLevelNodes(TreeCtrlNode* root) {
  // A hidden root is not asked whether it is expanded: its children show in either case.
  if (Model().ShowRoot()) return {root};
  return Children(root);
}

TreeCtrl::Layout TreeCtrl::ComputeLayout() {
  Layout layout;
  TreeCtrlNode* root = Model().GetRoot();
  if (!root) return layout;
  const coord_t indent = Model().GetIndent();
  // Leaves room for the first column of expand boxes: a texture 16 wide and an indent of 20 give 8
  // + 20 = 28, and each deeper level adds another 20.
  const coord_t x0 = std::floor(Model().GetExpandTextureSize().x * 0.5 + 0.5) + indent;
  coord_t y = 0;
  // Places a node and then, if it is expanded, its children below it, with y running on through
  // the whole walk. The nodes must form a tree: one that is its own descendant would recurse
  // without end.
  auto place = [&](auto& self, TreeCtrlNode* n, coord_t x, int64 parent) -> void {
    const ptr<IView> v = GetNodeView(n);
    const coord_t w = v ? v.GetSuggestedWidth() : 0, h = v ? v.GetSuggestedHeight() : 0;
    const Box2d r{x, y, w, h};
    layout.rects[n] = r;
    // An index and not a reference, since placing the descendants pushes to rows and may
    // reallocate it.
    const auto index = static_cast<int64>(layout.rows.size());
    layout.rows.push_back(Row{n, r, parent, -1});
    y += h;
    if (Model().GetExpanded(n))
      for (TreeCtrlNode* c : Children(n)) {
        // The child about to be placed gets this index. Each child overwrites the one before, so
        // the last direct child remains, even when descendants of its own follow it.
        layout.rows[static_cast<size_t>(index)].lastChild = static_cast<int64>(layout.rows.size());
        self(self, c, x + indent, index);
      }
  };
  for (TreeCtrlNode* t : TopLevelNodes(root)) place(place, t, x0, -1);
  return layout;
}

// Gives the nodes in the same order as the layout's rows but makes no node views, so finding the
// caret's neighbours needs no sizes.
std::vector<TreeCtrlNode*> TreeCtrl::ComputeNodes() {
  std::vector<TreeCtrlNode*> nodes;
  TreeCtrlNode* root = Model().GetRoot();
  if (!root) return nodes;
  auto visit = [&](auto& self, TreeCtrlNode* n) -> void {
    nodes.push_back(n);
    if (Model().GetExpanded(n))
      for (TreeCtrlNode* c : Children(n)) self(self, c);
  };
  for (TreeCtrlNode* t : TopLevelNodes(root)) visit(visit, t);
  return nodes;
}

coord_t TreeCtrl::ComputeWidth() {
  coord_t w = 0;
  for (const auto& [n, r] : GetChildrenBoundingRects()) w = std::max(w, r.x + r.w);
  return w;
}

coord_t TreeCtrl::ComputeHeight() {
  coord_t h = 0;
  for (const auto& [n, r] : GetChildrenBoundingRects()) h = std::max(h, r.y + r.h);
  return h;
}

// Treats each row as reaching `beyond` past its top and bottom. With rows 20 high, y0 = 50, y1 =
// 90 and beyond = 9, row 1 ends at 49 and is out, row 2 is the first, and row 5 starts at 91, so
// the result is [2, 5).
std::pair<size_t, size_t> TreeCtrl::RowsBetween(coord_t y0, coord_t y1, coord_t beyond) {
  const std::vector<Row>& rows = GetRows();
  const auto first = std::partition_point(rows.begin(), rows.end(),
                                          [&](const Row& row) { return row.r.y + row.r.h + beyond <= y0; });
  const auto end = std::partition_point(first, rows.end(), [&](const Row& row) { return row.r.y - beyond < y1; });
  return {static_cast<size_t>(first - rows.begin()), static_cast<size_t>(end - rows.begin())};
}

const Box2d* TreeCtrl::FindRow(TreeCtrlNode* n) {
  const Rects& rects = GetChildrenBoundingRects();
  const auto it = rects.find(n);
  return it == rects.end() ? nullptr : &it->second;
}

// Searches from the top and enters expanded nodes only, so a node inside a collapsed branch gives
// null. So does a top-level node, which keeps the caret from moving to a root that has no row.
TreeCtrlNode* TreeCtrl::FindParent(TreeCtrlNode* c) {
  TreeCtrlNode* root = Model().GetRoot();
  if (!root || !c) return nullptr;
  auto below = [&](auto& self, TreeCtrlNode* p) -> TreeCtrlNode* {
    if (!Model().GetExpanded(p)) return nullptr;
    for (TreeCtrlNode* k : Children(p)) {
      if (k == c) return p;
      if (TreeCtrlNode* found = self(self, k)) return found;
    }
    return nullptr;
  };
  if (Model().ShowRoot()) return below(below, root);
  for (TreeCtrlNode* t : Children(root)) {
    if (t == c) return nullptr;
    if (TreeCtrlNode* found = below(below, t)) return found;
  }
  return nullptr;
}

// ---- drawing

// What a frame draws with, gathered once.
struct TreeCtrl::Frame {
  const std::vector<Row>& rows;
  Box2d area;
  ColourRGBA lines;
  bool showLines;
  coord_t tw, th;
  // The column of the top-level rows' lines and expand boxes, one indent left of those rows.
  // Deeper rows use their parent's x, which is also one indent to the left.
  coord_t px0;
  TreeCtrlNode* mouseOverExpand;
  TreeCtrlNode* mouseOver;
  TreeCtrlNode* caret;
};

void TreeCtrl::Draw() {
  const coord_t h = GetAmbientViewHeight(), w = GetAmbientViewWidth();
  const ColourRGBA lines = Model().GetConnectionLinesColour();
  const bool showLines = Model().ShowConnectionLines();
  const Point2d texture = Model().GetExpandTextureSize();
  TreeCtrlNode* mouseOverExpand = GetMouseOverExpandNode();
  TreeCtrlNode* mouseOver = GetMouseOverNode();
  TreeCtrlNode* caret = Model().GetCaretPos();
  const std::vector<Row>& rows = GetRows();
  if (!Model().GetRoot()) return;
  const Frame f{rows,     Box2d{0, 0, w, h}, lines,           showLines, texture.x,
                texture.y, std::floor(texture.x * 0.5 + 0.5), mouseOverExpand, mouseOver, caret};
  // The rows that show: an expand box reaches half its height beyond its
  // row's middle, a line a pixel below it.
  const Box2d clip = GetVisiblePartOfView();
  const coord_t beyond = std::max<coord_t>(texture.y, 0) * 0.5 + 1;
  const auto [first, end] = RowsBetween(clip.y, clip.y + clip.h, beyond);
  if (first >= end) return;
  // The lines down from the first row's ancestors, outermost first, as a
  // walk from the top draws them before their descendants.
  std::vector<size_t> ancestors;
  // Of the rows above the first, only its ancestors can have a line that reaches down to it: if
  // row 3's last child is row 9 and the first row is 6, row 6 lies in row 3's subtree.
  for (int64 a = rows[first].parent; a >= 0; a = rows[static_cast<size_t>(a)].parent)
    ancestors.push_back(static_cast<size_t>(a));
  for (auto a = ancestors.rbegin(); a != ancestors.rend(); ++a) DrawChildrenLine(f, *a);
  for (size_t i = first; i < end; ++i) DrawRow(f, i);
}

void TreeCtrl::DrawRow(const Frame& f, size_t i) {
  const Row& row = f.rows[i];
  TreeCtrlNode* n = row.node;
  const Box2d& r = row.r;
  if (const ptr<IView> v = GetNodeView(n)) {
    const Box2d saved = TheViewRect;
    // The view rectangle is moved to the row just to test whether it shows, and put back before
    // the drawing, which is given the row in the tree's own coordinates.
    SetViewRect(Box2d{saved.x + r.x, saved.y + r.y, r.w, r.h});
    const bool visible = IsCurrentViewRectVisible();
    SetViewRect(saved);
    if (visible) DrawChildViewInRect(r, v);
  }
  const coord_t px = row.parent >= 0 ? f.rows[static_cast<size_t>(row.parent)].r.x : f.px0;
  const coord_t midY = r.y + r.h * 0.5;
  const bool expanded = Model().GetExpanded(n);
  BeginUntexturedBlend();
  if (f.showLines) {
    SetColour(f.lines);
    Line(px, midY, r.x, midY);
  }
  if (Model().HasChildren(n)) {
    Model().BindExpandCollapseTexture(expanded, n == f.mouseOverExpand);
    SetTextureDrawState(true, false, 1.0);
    DrawTexturedQuad(Box2d{px + 0.5 - f.tw * 0.5, midY + 0.5 - f.th * 0.5, f.tw, f.th});
    BeginUntexturedBlend();
  }
  // The caret is tested before the hover, so a row that is both gets one tint. The bar spans the
  // tree's width, not the row's, and lies over the row's view.
  if (n == f.caret) {
    SetColour(Model().GetCaretColour(ShowsFocus()));
    DrawQuad(Box2d{f.area.x, r.y, f.area.w, r.h});
  } else if (n == f.mouseOver) {
    SetColour(Model().GetMouseOverColour());
    DrawQuad(Box2d{f.area.x, r.y, f.area.w, r.h});
  }
  // Drawn ahead of the descendants' rows, so that their expand boxes cover the line.
  if (expanded) DrawChildrenLine(f, i);
}

void TreeCtrl::DrawChildrenLine(const Frame& f, size_t i) {
  const Row& row = f.rows[i];
  if (!f.showLines || row.lastChild < 0) return;
  const Box2d& last = f.rows[static_cast<size_t>(row.lastChild)].r;
  BeginUntexturedBlend();
  SetColour(f.lines);
  Line(row.r.x + 1.0, row.r.y + row.r.h * 0.5, row.r.x + 1.0, last.y + last.h * 0.5 + 1.0);
}

void TreeCtrl::HitTest(IHitTestViewVisitor& visitor, const Point2d& pos) {
  visitor.Visit(AsView(), pos);
  // Rows do not overlap: only the first that ends below the point may
  // hold it.
  const std::vector<Row>& rows = GetRows();
  const auto row =
      std::partition_point(rows.begin(), rows.end(), [&](const Row& r) { return r.r.y + r.r.h <= pos.y; });
  if (row == rows.end() || !Contains(row->r, pos)) return;
  if (const ptr<IView> v = GetNodeView(row->node)) v.HitTest(visitor, Point2d{pos.x - row->r.x, pos.y - row->r.y});
}

// ---- input

bool TreeCtrl::OnMouseEvent(MouseEvent& e) {
  const coord_t indent = Model().GetIndent();
  const Point2d select = Model().GetExpandSelectionSize();
  // This refers to the cached layout, so it is read only before the model is changed further down;
  // after that just the node pointers are used.
  const std::vector<Row>& rows = GetRows();
  TreeCtrlNode* expandHit = nullptr;
  TreeCtrlNode* rowHit = nullptr;
  if (e.isMouseInView && Model().IsEnabled() && !e.captureView) {
    // In display order, the first hit wins: an expand box whose middle
    // lies within half the box's height of the point, from the first such
    // row up to the row that holds the point (the rows' middles only grow).
    const coord_t mx = e.pos.x, my = e.pos.y;
    const auto middle = [](const Row& row) { return row.r.y + row.r.h * 0.5; };
    const size_t holding = static_cast<size_t>(
        std::partition_point(rows.begin(), rows.end(), [&](const Row& row) { return row.r.y + row.r.h <= my; }) -
        rows.begin());
    // A box may be taller than its row. With rows 20 high, a box of 24 and my = 41, row 2 holds
    // the point, but row 1's box spans 18 to 42, so the search starts at row 1 and can hit its box
    // first.
    size_t i = static_cast<size_t>(std::partition_point(rows.begin(), rows.end(), [&](const Row& row) {
                                     return middle(row) + select.y * 0.5 <= my;
                                   }) -
                                   rows.begin());
    for (; i < rows.size() && i <= holding; ++i) {
      const Box2d& r = rows[i].r;
      const coord_t left = r.x - indent - select.x * 0.5;
      const coord_t top = middle(rows[i]) - select.y * 0.5;
      if (top > my) break;
      if (left <= mx && mx < left + select.x && my < top + select.y) {
        expandHit = rows[i].node;
        break;
      }
    }
    // x is not tested, so the whole line of the row counts, the indent and the space after its
    // view included. The test of the top turns away a point above the first row.
    if (!expandHit && holding < rows.size() && rows[holding].r.y <= my) rowHit = rows[holding].node;
  }
  SetMouseOverExpandNode(expandHit);
  SetMouseOverNode(rowHit);
  // A double click over a row or an expand box is a second press there;
  // elsewhere the model hears it.
  if (e.type == EMouseEventType::LBUTTON_DOWN || (IsLeftPress(e) && (expandHit || rowHit))) {
    if (expandHit) {
      Model().SetExpanded(expandHit, !Model().GetExpanded(expandHit));
    } else if (rowHit) {
      if (Model().GetCaretPos() != rowHit) Model().SetCaretPos(rowHit);
      TakeTheKeyboardFocus();
    }
    return true;
  }
  if ((expandHit || rowHit) && e.type != EMouseEventType::WHEEL) return true;
  return Model().OnMouseEvent(e);
}

void TreeCtrl::ShowCaret() {
  if (!ShowsFocus()) return;
  const Box2d* r = FindRow(Model().GetCaretPos());
  if (!r) return;
  PanAncestorsToShowRect(Box2d{0, r->y, GetAmbientViewWidth(), r->h}, AsView());
}

void TreeCtrl::MoveCaret(TreeCtrlNode* n) {
  // This comes first because ShowCaret asks the model where the caret is.
  Model().SetCaretPos(n);
  ShowCaret();
}

bool TreeCtrl::OnKey(const WindowsKeyEvent& k) {
  if (!Window()) return false;
  // The model hears the key before the tests for enabled and focus, and a key it takes goes no
  // further.
  if (Model().OnKey(k)) return true;
  if (Model().IsEnabled() && GetHasKeyboardFocus() && k.keyEventType == EKeyEventType::StandardEvent &&
      k.IsKeyDown()) {
    TreeCtrlNode* c = Model().GetCaretPos();
    const int32 code = k.GetKeyCode();
    if (code == kKeyLeft) {
      if (c) {
        // On an expanded node the first Left collapses it and the next moves to its parent. A
        // collapsed top-level node has no parent to go to, so its caret stays.
        if (Model().GetExpanded(c)) Model().SetExpanded(c, false);
        else if (TreeCtrlNode* parent = FindParent(c)) MoveCaret(parent);
      }
      return true;
    }
    if (code == kKeyRight) {
      if (c && !Model().GetExpanded(c)) Model().SetExpanded(c, true);
      return true;
    }
    if (code == kKeyUp || code == kKeyDown) {
      const std::vector<TreeCtrlNode*>& nodes = GetNodes();
      // A missing caret, or one hidden in a collapsed branch, is not among the nodes: the key is
      // then taken without a move. The caret does not wrap at either end.
      const auto at = c ? std::find(nodes.begin(), nodes.end(), c) : nodes.end();
      if (at != nodes.end()) {
        if (code == kKeyUp && at != nodes.begin()) MoveCaret(*(at - 1));
        if (code == kKeyDown && at + 1 != nodes.end()) MoveCaret(*(at + 1));
      }
      return true;
    }
  }
  return OnFocusEvent(k);
}

void TreeCtrl::OnDestroyView() {
  FixedViewSizeMixin::OnDestroyView();
  // Evict erases from the map through OnEvict, so each round starts again at the beginning, and
  // the key is copied because its entry may be gone after the call.
  while (!nodeViews_.empty()) {
    const auto first = nodeViews_.begin();
    TreeCtrlNode* n = first->first;
    first->second->Evict();
    // A node that was never evaluated is in no list: it goes as it is.
    if (const auto left = nodeViews_.find(n); left != nodeViews_.end()) nodeViews_.erase(left);
  }
  width_.Evict();
  height_.Evict();
  layout_.Evict();
  nodes_.Evict();
}

ptr<IView> CreateTreeCtrl(ptr<ITreeCtrlModel> m) {
  const ptr<IView> view = MakeRegisteredView<TreeCtrl>(m);
  if (m) m.SetView(view);
  return view;
}

}  // namespace orvo
