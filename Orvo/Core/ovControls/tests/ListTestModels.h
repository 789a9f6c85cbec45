// Models of the lists' tests, shared by the unit and the window tests.
//
// TestOptions answers the three item-list interfaces (ITextListBoxModel,
// IDropDownListModel, IComboBoxModel) over fields of its own: the items,
// the selected index and whether it is enabled are read through the model
// read barrier and written through the model-field writes, so a view that
// read them redraws when they change. It logs the calls that tell it
// something, and those that ask for an item, as "GetItem(3)".
//
// ManyItems answers ITextListBoxModel over any number of items, each made
// when asked ("Item 0", "Item 1", ...; the one at `wide`, when there is
// one, far longer): it holds no item, counts the items asked for and keeps
// the lowest and the highest index asked. `selected` is highlighted;
// nothing is logged.
//
// TestTree is a tree model of named nodes, each a TreeCtrlNode handle of
// its own: a node's view is a TestView of the node's size (or, with
// `textViews`, a static text of its name), made on the first CreateNodeView
// and again after Remake. The structure, the caret
// and the enabled state are fields read through the model read barrier,
// so a tree that read them lays out anew when they change. The calls that
// would change it are logged ("SetCaretPos(b)", "SetExpanded(a,false)")
// and stored unless told otherwise; its expand boxes are textures painted
// with DrawTreeExpandCollapseTriangle, made when first bound.
//
// TestListBoxModel is a table model made a list box by ListBoxMixin: rows
// of test views 100 x 20, the list box's state kept in a
// TransientListBoxStateModel whose changes redraw the table, and the
// handler calls logged ("SetCaretPos(1,MouseDown)", "SetIsMouseCaptured(1)",
// "DrawOverItem(2,1,-1)"); acceptCaret (acceptHover for a hover) and
// acceptCapture answer the two setters. DrawOverItem fills a hovered item in light blue and outlines the
// caret's in black.
#pragma once

#include <GL/gl.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ovControls/ViewMixins.h"
#include "ovControls/gen/CreateSimpleStaticTextCtrl.h"
#include "ovControls/gen/EListBoxItemEvent.h"
#include "ovControls/gen/EListBoxSelectionMode.h"
#include "ovControls/gen/IComboBoxModel.h"
#include "ovControls/gen/IDropDownListModel.h"
#include "ovControls/gen/IListBoxHandler.h"
#include "ovControls/gen/ITableCtrlModel.h"
#include "ovControls/gen/ITextListBoxModel.h"
#include "ovControls/gen/ITreeCtrlModel.h"
#include "ovControls/gen/TransientListBoxStateModel.h"
#include "ovControls/gen/TreeCtrlNode.h"
#include "ovControls/lists/ListBox.h"
#include "ovControls/lists/TreeCtrl.h"
#include "ovObject/DGSystem.h"
#include "ovObject/GeneratedInterfaces.h"
#include "ovObject/ModelFieldNodes.h"
#include "ovObject/ModelMixin.h"
#include "ovObject/ObjectSpace.h"
#include "ovUtils/Path.h"
#include "ovView/GLDrawing.h"
#include "ovView/Texture.h"
#include "ovView/tests/TestViews.h"

namespace orvo::test {

// The paths of the test models' fields 0, 1 and 2, and their observed read.
inline const Path& ListModelFieldPath(int field) {
  static const Path paths[] = {Path::MakeIndices({0}), Path::MakeIndices({1}), Path::MakeIndices({2})};
  return paths[field];
}
inline void ObserveListModelField(int field, ptr<IObject> owner) {
  if (gen::IsObserving()) gen::ObserveField(ListModelFieldPath(field), owner);
}

class TestOptions final : public ViewModelBaseMixin<IObjectBaseMixin<TestOptions>> {
 public:
  static TestOptions* Make(std::vector<std::string> items, int64 selected = -1, bool enabled = true) {
    auto* m = new TestOptions;
    m->items_ = std::move(items);
    m->selected_ = selected;
    m->enabled_ = enabled;
    RegisterGcObject(m->AsIObject());
    return m;
  }
  ~TestOptions() override {
    if (FindThreadDGSystem()) RemoveObjectDgiNodes(this);
  }

  ptr<ITextListBoxModel> AsList() { return gen::InterfaceOf<ITextListBoxModel>(this); }
  ptr<IDropDownListModel> AsDropDown() { return gen::InterfaceOf<IDropDownListModel>(this); }
  ptr<IComboBoxModel> AsCombo() { return gen::InterfaceOf<IComboBoxModel>(this); }
  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<TestOptions, ITextListBoxModel, IDropDownListModel, IComboBoxModel>(this, i);
  }

  // ---- ITextListBoxModel
  int64 GetNumItems() {
    Observe(0);
    return static_cast<int64>(items_.size());
  }
  xstring GetItem(int64 i) {
    Observe(0);
    asked.push_back("GetItem(" + std::to_string(i) + ")");
    return i >= 0 && i < static_cast<int64>(items_.size()) ? xstring(items_[static_cast<size_t>(i)].c_str())
                                                             : xstring("<none>");
  }
  bool IsItemSelected(int64 i) { return i == GetItemSelected(); }
  int64 GetItemSelected() {
    Observe(1);
    return selected_;
  }
  EListBoxSelectionMode GetSelectionMode() { return EListBoxSelectionMode::Single; }
  void OnItemSelected(int64 i, bool commit) {
    calls.push_back("OnItemSelected(" + std::to_string(i) + (commit ? ",true)" : ",false)"));
  }

  // ---- IDropDownListModel, IComboBoxModel
  bool IsEnabled() {
    Observe(2);
    return enabled_;
  }
  int64 GetNumOptions() { return GetNumItems(); }
  xstring GetOption(int64 i) { return GetItem(i); }
  int64 GetSelectedOptionIndex() { return GetItemSelected(); }
  void OnOptionSelected(int64 i) {
    calls.push_back("OnOptionSelected(" + std::to_string(i) + ")");
    if (storesChoice) SetSelected(i);
  }

  // The model's own writes.
  void SetItems(std::vector<std::string> items) {
    items_ = std::move(items);
    gen::AssignField(PathOf(0), &version_, version_ + 1, AsIObject());
  }
  void SetSelected(int64 v) { gen::AssignField(PathOf(1), &selected_, v, AsIObject()); }
  void SetEnabled(bool v) { gen::AssignField(PathOf(2), &enabled_, v, AsIObject()); }

  std::vector<std::string> calls;
  std::vector<std::string> asked;
  bool storesChoice = true;

 private:
  const Path& PathOf(int field) { return ListModelFieldPath(field); }
  void Observe(int field) { ObserveListModelField(field, AsIObject()); }

  std::vector<std::string> items_;
  int64 version_ = 0;
  int64 selected_ = -1;
  bool enabled_ = true;
};

class ManyItems final : public ViewModelBaseMixin<IObjectBaseMixin<ManyItems>> {
 public:
  static ManyItems* Make(int64 n) {
    auto* m = new ManyItems;
    m->n = n;
    RegisterGcObject(m->AsIObject());
    return m;
  }

  ptr<ITextListBoxModel> AsList() { return gen::InterfaceOf<ITextListBoxModel>(this); }
  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<ManyItems, ITextListBoxModel>(this, i);
  }

  int64 GetNumItems() { return n; }
  xstring GetItem(int64 i) {
    ++asked;
    lowest = std::min(lowest, i);
    highest = std::max(highest, i);
    std::string text = "Item " + std::to_string(i);
    if (i == wide) text += " that is far longer than every other item";
    return xstring(text.c_str());
  }
  bool IsItemSelected(int64 i) { return i == selected; }
  int64 GetItemSelected() { return selected; }
  EListBoxSelectionMode GetSelectionMode() { return EListBoxSelectionMode::Single; }
  void OnItemSelected(int64, bool) {}

  // Forgets what was asked.
  void Forget() {
    asked = 0;
    lowest = std::numeric_limits<int64>::max();
    highest = -1;
  }

  int64 n = 0;
  int64 wide = -1;
  int64 selected = -1;
  int64 asked = 0;
  int64 lowest = std::numeric_limits<int64>::max();
  int64 highest = -1;
};

class TestTree final : public ViewModelBaseMixin<IObjectBaseMixin<TestTree>> {
 public:
  struct Node {
    std::string name;
    std::vector<Node*> children;
    bool expanded = false;
    coord_t w = 60, h = 16;
    TestView* view = nullptr;
    ptr<IView> text;
    int views = 0;
  };

  // A tree whose root is "root"; views log into `log`.
  static TestTree* Make(Log* log) {
    auto* m = new TestTree;
    m->log_ = log;
    m->root_ = m->Add("", "root");
    RegisterGcObject(m->AsIObject());
    return m;
  }
  ~TestTree() override {
    if (FindThreadDGSystem()) RemoveObjectDgiNodes(this);
  }

  ptr<ITreeCtrlModel> AsTree() { return gen::InterfaceOf<ITreeCtrlModel>(this); }
  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<TestTree, ITreeCtrlModel>(this, i);
  }
  void VisitObjects(IObjectVisitor& visitor) {
    VisitPtr(visitor, view);
    for (auto& [name, n] : nodes_) {
      if (n->view) VisitPtr(visitor, n->view->AsView());
      VisitPtr(visitor, n->text);
    }
  }

  // Adds a node under the named parent (none for the root).
  Node* Add(const std::string& parent, const std::string& name, bool expanded = false, coord_t w = 60, coord_t h = 16) {
    auto node = std::make_unique<Node>();
    node->name = name;
    node->expanded = expanded;
    node->w = w;
    node->h = h;
    Node* n = node.get();
    nodes_[name] = std::move(node);
    if (!parent.empty()) nodes_.at(parent)->children.push_back(n);
    return n;
  }
  TreeCtrlNode* Handle(const std::string& name) { return reinterpret_cast<TreeCtrlNode*>(nodes_.at(name).get()); }
  Node& At(TreeCtrlNode* n) { return *reinterpret_cast<Node*>(n); }
  Node& At(const std::string& name) { return *nodes_.at(name); }
  std::string Name(TreeCtrlNode* n) { return n ? At(n).name : "null"; }

  // The model's own writes.
  void SetExpandedNow(const std::string& name, bool e) {
    At(name).expanded = e;
    Changed(0);
  }
  void SetCaretNow(const std::string& name) {
    caret_ = name.empty() ? nullptr : Handle(name);
    Changed(1);
  }
  void SetEnabledNow(bool e) {
    enabled_ = e;
    Changed(2);
  }
  // The node's next CreateNodeView makes a new view.
  void Remake(const std::string& name) {
    At(name).view = nullptr;
    Changed(0);
  }

  // ---- ITreeCtrlModel
  void SetView(ptr<IView> tc) {
    view = tc;
    ++setViews;
  }
  coord_t GetIndent() { return indent; }
  ColourRGBA GetConnectionLinesColour() { return ColourRGBA{0.5f, 0.5f, 0.5f, 1}; }
  bool ShowConnectionLines() { return showLines; }
  Point2d GetExpandTextureSize() { return textureSize; }
  Point2d GetExpandSelectionSize() { return selectionSize; }
  void BindExpandCollapseTexture(bool expanded, bool mouseOver) {
    const int k = (expanded ? 1 : 0) + (mouseOver ? 2 : 0);
    if (!textures_[k]) textures_[k] = MakeBoxTexture(expanded, mouseOver);
    glBindTexture(GL_TEXTURE_2D, textures_[k]);
  }
  ColourRGBA GetMouseOverColour() { return ColourRGBA{0, 0.6f, 0, 0.25f}; }
  ColourRGBA GetCaretColour(bool isCaretEnabled) {
    return isCaretEnabled ? ColourRGBA{0, 0, 1, 0.3f} : ColourRGBA{0.5f, 0.5f, 0.5f, 0.3f};
  }
  bool IsEnabled() {
    Observe(2);
    return enabled_;
  }
  TreeCtrlNode* GetRoot() {
    Observe(0);
    return emptyTree ? nullptr : Handle("root");
  }
  bool ShowRoot() { return showRoot; }
  bool HasChildren(TreeCtrlNode* n) {
    Observe(0);
    ++hasChildrenAsked;
    return !At(n).children.empty();
  }
  void GetChildren(TreeCtrlNode* parent, xvector<TreeCtrlNode*>& children) {
    Observe(0);
    for (Node* c : At(parent).children) children.PushBack(reinterpret_cast<TreeCtrlNode*>(c));
  }
  ptr<IView> CreateNodeView(TreeCtrlNode* node) {
    Observe(0);
    Node& n = At(node);
    if (textViews) {
      if (!n.text) n.text = CreateSimpleStaticTextCtrl(xstring(n.name.c_str()));
      return n.text;
    }
    if (!n.view) {
      n.view = TestView::Make(n.name, log_, n.w, n.h);
      ++n.views;
      if (decorate) decorate(*n.view);
    }
    return n.view->AsView();
  }
  TreeCtrlNode* GetCaretPos() {
    Observe(1);
    return caret_;
  }
  void SetCaretPos(TreeCtrlNode* node) {
    calls.push_back("SetCaretPos(" + Name(node) + ")");
    if (storesChanges) {
      caret_ = node;
      Changed(1);
    }
  }
  bool GetExpanded(TreeCtrlNode* node) {
    Observe(0);
    return At(node).expanded;
  }
  void SetExpanded(TreeCtrlNode* node, bool expanded) {
    calls.push_back("SetExpanded(" + Name(node) + (expanded ? ",true)" : ",false)"));
    if (storesChanges) {
      At(node).expanded = expanded;
      Changed(0);
    }
  }
  bool OnKey(const WindowsKeyEvent& k) {
    if (takesKeys) calls.push_back("OnKey(" + std::to_string(k.keyCode) + ")");
    return takesKeys;
  }
  bool OnMouseEvent(MouseEvent& e) {
    calls.push_back(std::string("OnMouseEvent(") + MouseTypeName(e.type) + ")");
    return false;
  }

  ptr<IView> view;
  // Called with each node view made, to give it a drawing.
  std::function<void(TestView&)> decorate;
  int setViews = 0;
  // How many times the tree asked whether a node has children (which it
  // asks only to draw the node's row).
  int64 hasChildrenAsked = 0;
  std::vector<std::string> calls;
  bool storesChanges = true;
  bool takesKeys = false;
  bool showRoot = false;
  bool showLines = true;
  bool emptyTree = false;
  bool textViews = false;
  coord_t indent = 16;
  Point2d textureSize{9, 9};
  Point2d selectionSize{9, 9};

 private:
  const Path& PathOf(int field) { return ListModelFieldPath(field); }
  void Observe(int field) { ObserveListModelField(field, AsIObject()); }
  void Changed(int field) { gen::AssignField(PathOf(field), &versions_[field], versions_[field] + 1, AsIObject()); }
  // A texture of the box's triangle: grey, or blue under the mouse.
  static uint32 MakeBoxTexture(bool expanded, bool mouseOver) {
    CairoTextureBuffer buffer(9, 9);
    const ColourRGBA fill = mouseOver ? ColourRGBA{0.3f, 0.3f, 1, 1} : ColourRGBA{0.6f, 0.6f, 0.6f, 1};
    DrawTreeExpandCollapseTriangle(buffer.context, Box2d{0.5, 0.5, 8, 8}, expanded, fill, ColourRGBA{0, 0, 0, 1});
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    buffer.UploadAndRelease();
    return name;
  }

  Log* log_ = nullptr;
  std::map<std::string, std::unique_ptr<Node>> nodes_;
  Node* root_ = nullptr;
  TreeCtrlNode* caret_ = nullptr;
  bool enabled_ = true;
  int64 versions_[3] = {0, 0, 0};
  uint32 textures_[4] = {0, 0, 0, 0};
};

class TestListBoxModel final
    : public ListBoxMixin<TestListBoxModel, ViewModelBaseMixin<IObjectBaseMixin<TestListBoxModel>>> {
  using Base = ListBoxMixin<TestListBoxModel, ViewModelBaseMixin<IObjectBaseMixin<TestListBoxModel>>>;

 public:
  static TestListBoxModel* Make(ssize_t numItems, Log* log) {
    auto* m = new TestListBoxModel;
    m->log_ = log;
    for (ssize_t i = 0; i < numItems; ++i)
      m->rows_.push_back(TestView::Make("item" + std::to_string(i), nullptr, 100, 20)->AsView());
    RegisterGcObject(m->AsIObject());
    return m;
  }
  ~TestListBoxModel() override { gen::EvictTransientField(&state_); }

  ptr<ITableCtrlModel> AsModel() { return gen::InterfaceOf<ITableCtrlModel>(this); }
  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<TestListBoxModel, ITableCtrlModel, IListBoxHandler>(this, i);
  }
  void VisitObjects(IObjectVisitor& v) {
    Base::VisitObjects(v);
    for (const ptr<IView>& r : rows_) VisitPtr(v, r);
  }
  ptr<IView> Table() { return ptr<IView>(GetTableCtrl()); }
  const TransientListBoxStateModel& State() const { return state_; }
  void SetState(const TransientListBoxStateModel& s) { gen::SetTransientField(&state_, s, AsIObject()); }

  // ---- ITableCtrlModel
  ssize_t GetNumRows() { return static_cast<ssize_t>(rows_.size()); }
  ptr<IView> GetCellView(ssize_t row, ssize_t) {
    ptr<IView>& slot = rows_.at(static_cast<size_t>(row));
    if (!slot.GetContext()) AssignViewWithTableCellRowContext(slot, row, slot);
    return slot;
  }
  void VisitChildViews(IViewVisitor& visitor) {
    for (const ptr<IView>& r : rows_)
      if (r.GetContext()) visitor.Visit(r);
  }

  // ---- IListBoxHandler
  bool GetIsMouseCaptured() { return Read().IsMouseCaptured; }
  bool SetIsMouseCaptured(bool captured) {
    Note("SetIsMouseCaptured(" + std::to_string(captured) + ")");
    if (captured && !acceptCapture) return false;
    TransientListBoxStateModel s = state_;
    s.IsMouseCaptured = captured;
    SetState(s);
    return true;
  }
  ssize_t GetMouseOverPos() { return Read().MouseOverPos; }
  void SetMouseOverPos(ssize_t pos) {
    TransientListBoxStateModel s = state_;
    s.MouseOverPos = pos;
    SetState(s);
  }
  ssize_t GetCaretPos() { return Read().CaretPos; }
  bool SetCaretPos(ssize_t pos, EListBoxItemEvent e) {
    static const char* const kEvents[] = {"ArrowKey", "MouseHover", "MouseDown", "MouseCaptureMove", "MouseCaptureUp"};
    Note("SetCaretPos(" + std::to_string(pos) + "," + kEvents[static_cast<int>(e)] + ")");
    if (!acceptCaret || (e == EListBoxItemEvent::MouseHover && !acceptHover)) return false;
    TransientListBoxStateModel s = state_;
    s.CaretPos = pos;
    SetState(s);
    return true;
  }
  void DrawOverItem(ssize_t i, ssize_t mouseOver, ssize_t caret, const Box2d& r) {
    Note("DrawOverItem(" + std::to_string(i) + "," + std::to_string(mouseOver) + "," + std::to_string(caret) + ")");
    rects.push_back(r);
    if (i == mouseOver) FillRectBlended(r, 0.7f, 0.8f, 1.0f, 1.0f);
    if (i == caret) {
      BeginUntexturedBlend();
      glColor4d(0, 0, 0, 1);
      DrawRectOutline(Box2d{r.x + 0.5, r.y + 0.5, r.w - 1, r.h - 1});
    }
  }

  bool acceptCaret = true;
  bool acceptHover = true;
  bool acceptCapture = true;
  std::vector<Box2d> rects;

 private:
  const TransientListBoxStateModel& Read() {
    gen::ObserveTransientField(&state_, AsIObject(), "TestListBoxModel::state");
    return state_;
  }
  void Note(const std::string& s) {
    if (log_) log_->push_back(s);
  }

  Log* log_ = nullptr;
  std::vector<ptr<IView>> rows_;
  TransientListBoxStateModel state_;
};

}  // namespace orvo::test
