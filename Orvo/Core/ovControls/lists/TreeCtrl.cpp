#include "ovControls/lists/TreeCtrl.h"

#include <GL/gl.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "ovControls/lists/TextListBox.h"
#include "ovControls/scrolling/PanView.h"
#include "ovControls/scrolling/ShiftedContext.h"
#include "ovView/DrawingState.h"
#include "ovView/GLDrawing.h"
#include "ovView/Texture.h"

namespace orvo {

namespace {

bool Contains(const Box2d& r, const Point2d& p) { return r.x <= p.x && p.x < r.x + r.w && r.y <= p.y && p.y < r.y + r.h; }

void Line(coord_t x0, coord_t y0, coord_t x1, coord_t y1) {
  glBegin(GL_LINES);
  glVertex2d(x0, y0);
  glVertex2d(x1, y1);
  glEnd();
}

void SetColour(const ColourRGBA& c) { glColor4f(c.R, c.G, c.B, c.A); }

}  // namespace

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
    const bool changed = !SameView(v, view);
    if (changed) Unlink();
    if (v && !v.GetContext()) v.SetContext(new NodeContext(tree_, v, node_));
    view = v;
    return changed;
  }
  void OnEvict() override {
    Unlink();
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
  void Unlink() {
    if (!view) return;
    IViewContext* c = view.GetContext();
    if (c && c->viewWindow) c->viewWindow->UnlinkViewNotification(view);
  }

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
  if (Model().ShowRoot()) return {root};
  return Children(root);
}

TreeCtrl::Rects TreeCtrl::ComputeRects() {
  Rects rects;
  TreeCtrlNode* root = Model().GetRoot();
  if (!root) return rects;
  const coord_t indent = Model().GetIndent();
  const coord_t x0 = std::floor(Model().GetExpandTextureSize().x * 0.5 + 0.5) + indent;
  coord_t y = 0;
  auto place = [&](auto& self, TreeCtrlNode* n, coord_t x) -> void {
    const ptr<IView> v = GetNodeView(n);
    const coord_t w = v ? v.GetSuggestedWidth() : 0, h = v ? v.GetSuggestedHeight() : 0;
    rects[n] = Box2d{x, y, w, h};
    y += h;
    if (Model().GetExpanded(n))
      for (TreeCtrlNode* c : Children(n)) self(self, c, x + indent);
  };
  for (TreeCtrlNode* t : TopLevelNodes(root)) place(place, t, x0);
  return rects;
}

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

const Box2d* TreeCtrl::FindRow(TreeCtrlNode* n) {
  const Rects& rects = GetChildrenBoundingRects();
  const auto it = rects.find(n);
  return it == rects.end() ? nullptr : &it->second;
}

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

void TreeCtrl::Draw() {
  const coord_t h = GetAmbientViewHeight(), w = GetAmbientViewWidth();
  const Box2d area{0, 0, w, h};
  const ColourRGBA lines = Model().GetConnectionLinesColour();
  const bool showLines = Model().ShowConnectionLines();
  const Point2d texture = Model().GetExpandTextureSize();
  TreeCtrlNode* mouseOverExpand = GetMouseOverExpandNode();
  TreeCtrlNode* mouseOver = GetMouseOverNode();
  TreeCtrlNode* caret = Model().GetCaretPos();
  const Rects& rects = GetChildrenBoundingRects();
  TreeCtrlNode* root = Model().GetRoot();
  if (!root) return;
  const coord_t px0 = std::floor(texture.x * 0.5 + 0.5);
  for (TreeCtrlNode* t : TopLevelNodes(root))
    DrawNode(t, px0, rects, area, texture.x, texture.y, showLines, lines, mouseOverExpand, mouseOver, caret);
}

void TreeCtrl::DrawNode(TreeCtrlNode* n, coord_t px, const Rects& rects, const Box2d& area, coord_t tw, coord_t th,
                        bool showLines, const ColourRGBA& lines, TreeCtrlNode* mouseOverExpand,
                        TreeCtrlNode* mouseOver, TreeCtrlNode* caret) {
  const auto it = rects.find(n);
  if (it == rects.end()) return;
  const Box2d r = it->second;
  if (const ptr<IView> v = GetNodeView(n)) {
    const Box2d saved = TheViewRect;
    SetViewRect(Box2d{saved.x + r.x, saved.y + r.y, r.w, r.h});
    const bool visible = IsCurrentViewRectVisible();
    SetViewRect(saved);
    if (visible) DrawChildViewInRect(r, v);
  }
  const coord_t midY = r.y + r.h * 0.5;
  const bool expanded = Model().GetExpanded(n);
  BeginUntexturedBlend();
  if (showLines) {
    SetColour(lines);
    Line(px, midY, r.x, midY);
  }
  if (Model().HasChildren(n)) {
    Model().BindExpandCollapseTexture(expanded, n == mouseOverExpand);
    SetTextureDrawState(true, false, 1.0);
    DrawTexturedQuad(Box2d{px + 0.5 - tw * 0.5, midY + 0.5 - th * 0.5, tw, th});
    BeginUntexturedBlend();
  }
  if (n == caret) {
    SetColour(Model().GetCaretColour(ShowsFocus()));
    DrawQuad(Box2d{area.x, r.y, area.w, r.h});
  } else if (n == mouseOver) {
    SetColour(Model().GetMouseOverColour());
    DrawQuad(Box2d{area.x, r.y, area.w, r.h});
  }
  if (!expanded) return;
  const std::vector<TreeCtrlNode*> children = Children(n);
  if (!children.empty() && showLines) {
    const auto last = rects.find(children.back());
    if (last != rects.end()) {
      SetColour(lines);
      Line(r.x + 1.0, midY, r.x + 1.0, last->second.y + last->second.h * 0.5 + 1.0);
    }
  }
  for (TreeCtrlNode* c : children)
    DrawNode(c, r.x, rects, area, tw, th, showLines, lines, mouseOverExpand, mouseOver, caret);
}

void TreeCtrl::HitTest(IHitTestViewVisitor& visitor, const Point2d& pos) {
  visitor.Visit(AsView(), pos);
  for (const auto& [n, r] : GetChildrenBoundingRects())
    if (Contains(r, pos))
      if (const ptr<IView> v = GetNodeView(n)) v.HitTest(visitor, Point2d{pos.x - r.x, pos.y - r.y});
}

// ---- input

bool TreeCtrl::OnMouseEvent(MouseEvent& e) {
  const coord_t indent = Model().GetIndent();
  const Point2d select = Model().GetExpandSelectionSize();
  const Rects& rects = GetChildrenBoundingRects();
  TreeCtrlNode* expandHit = nullptr;
  TreeCtrlNode* rowHit = nullptr;
  if (e.isMouseInView && Model().IsEnabled() && !e.captureView) {
    // In display order; the first hit wins.
    for (TreeCtrlNode* n : GetNodes()) {
      const auto it = rects.find(n);
      if (it == rects.end()) continue;
      const Box2d& r = it->second;
      const coord_t left = r.x - indent - select.x * 0.5;
      const coord_t top = r.y + r.h * 0.5 - select.y * 0.5;
      if (left <= e.pos.x && e.pos.x < left + select.x && top <= e.pos.y && e.pos.y < top + select.y) {
        expandHit = n;
        break;
      }
      if (r.y <= e.pos.y && e.pos.y < r.y + r.h) {
        rowHit = n;
        break;
      }
    }
  }
  SetMouseOverExpandNode(expandHit);
  SetMouseOverNode(rowHit);
  if (e.type == EMouseEventType::LBUTTON_DOWN) {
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
  Model().SetCaretPos(n);
  ShowCaret();
}

bool TreeCtrl::OnKey(const WindowsKeyEvent& k) {
  if (!Window()) return false;
  if (Model().OnKey(k)) return true;
  if (Model().IsEnabled() && GetHasKeyboardFocus() && k.keyEventType == EKeyEventType::StandardEvent &&
      k.IsKeyDown()) {
    TreeCtrlNode* c = Model().GetCaretPos();
    const int32 code = k.GetKeyCode();
    if (code == kKeyLeft) {
      if (c) {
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
  while (!nodeViews_.empty()) {
    const auto first = nodeViews_.begin();
    TreeCtrlNode* n = first->first;
    first->second->Evict();
    // A node that was never evaluated is in no list: it goes as it is.
    if (const auto left = nodeViews_.find(n); left != nodeViews_.end()) nodeViews_.erase(left);
  }
  width_.Evict();
  height_.Evict();
  rects_.Evict();
  nodes_.Evict();
}

ptr<IView> CreateTreeCtrl(ptr<ITreeCtrlModel> m) {
  const ptr<IView> view = MakeRegisteredView<TreeCtrl>(m);
  if (m) m.SetView(view);
  return view;
}

}  // namespace orvo
