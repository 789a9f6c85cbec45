/*
 * Builds the room settings screen and carries out the edits made in its tree.
 * CreateRoomSettingsView makes a RasStackModel, whose child is a table with the tree in one cell
 * and the caret node's tabs in the other. The stack model holds the RasModel they share: the tree
 * writes the caret there, and the right pane reads it to choose the node. Table and tree point
 * into that RasModel, so both visit the stack model as their owner to keep it reachable. Ctrl+C
 * and Ctrl+X only mark a node; the activities change in Paste.
 */
#include "Tessel/shell/RoomSettings.h"

#include <cairo.h>
#include <pango/pango.h>

#include "Tessel/activities/Activity.h"
#include "Tessel/activities/ActivityVec.h"
#include "Tessel/activities/decorators/DecoratorEditor.h"
#include "Tessel/world/Arena.h"
#include "Tessel/shell/RoomPage.h"
#include "Tessel/world/ShellViews.h"
#include "ovControls/containers/ContainerViews.h"
#include "ovControls/gen/CreateSimpleAutoTable.h"
#include "ovControls/gen/CreateSimpleMarginsCtrl.h"
#include "ovControls/gen/CreateSimpleScrollView.h"
#include "ovControls/gen/CreateSimpleSolidBorderCtrl.h"
#include "ovControls/gen/CreateSimpleStaticTextCtrl2.h"
#include "ovControls/gen/CreateSimpleTabCtrl.h"
#include "ovControls/gen/CreateStackCtrl.h"
#include "ovControls/gen/CreateTableCtrl.h"
#include "ovControls/gen/CreateTreeCtrl.h"
#include "ovControls/gen/MTabColours.h"
#include "ovControls/gen/TreeCtrlNode.h"
#include "ovObject/IObjectVisitor.h"
#include "ovObject/ObjectSpace.h"
#include "ovPersistStore/DeepCopy.h"
#include "ovTessel/gen/MActivity.h"
#include "ovTessel/gen/MActivityVec.h"
#include "ovUtils/Trace.h"
#include "ovView/Justify.h"
#include "ovView/ViewWindowCore.h"
#include "ovView/WindowsKeyEvent.h"

// OpenGL last: X11's headers define None and Always.
#include <GL/gl.h>

namespace orvo {
namespace {

MJustify Stretched() { return JustifyAs(EHorizJustification::Stretch, EVertJustification::Stretch); }

// The tree control carries Activity pointers as opaque TreeCtrlNode pointers. The two casts must
// stay a pair, and null passes through both unchanged.
Activity* ActivityOf(TreeCtrlNode* node) { return reinterpret_cast<Activity*>(node); }
TreeCtrlNode* NodeOf(Activity* activity) { return reinterpret_cast<TreeCtrlNode*>(activity); }

// The vector model of a node, or null for a leaf.
MActivityVec* VecModelOf(Activity* activity) {
  if (activity == nullptr) return nullptr;
  const ptr<IPersistable> model = activity->GetNode()->GetActivity().Deref();
  // The class must be exactly MActivityVec, compared by its record's address; the static_cast
  // below relies on this test.
  if (!model || model.GetReflectedClass() != &GetReflectedClass_MActivityVec()) return nullptr;
  return static_cast<MActivityVec*>(model.Object);
}

// A null activity, one without a model and a leaf all give an empty list, so callers can loop over
// the result untested.
xvector<Activity*> ChildrenOf(Activity* activity) {
  xvector<Activity*> children;
  if (activity != nullptr && activity->GetModel() && activity->GetModel().HasChildActivities())
    activity->GetModel().GetChildActivities(*activity, children);
  return children;
}

// The parent of `node` below `from` through expanded nodes, depth first,
// with the node's index among its children; null when none is found.
Activity* FindParent(Activity* from, Activity* node, int64& index) {
  // A collapsed node ends the search here, so a node below it counts as not found and `index`
  // keeps the caller's value.
  if (from == nullptr || !from->IsExpanded()) return nullptr;
  const xvector<Activity*> children = ChildrenOf(from);
  for (ssize32 i = 0; i < children.Count(); ++i)
    if (children[i] == node) {
      index = i;
      return from;
    }
  for (Activity* child : children)
    if (Activity* found = FindParent(child, node, index)) return found;
  return nullptr;
}

// Whether `node` is `ancestor` or lies below it.
bool IsWithin(Activity* node, Activity* ancestor) {
  // Unlike FindParent this doesn't test IsExpanded, so collapsed branches are searched too.
  if (node == ancestor) return true;
  for (Activity* child : ChildrenOf(ancestor))
    if (IsWithin(node, child)) return true;
  return false;
}

// A plus (collapsed) or minus (expanded) in a 9 x 9 box, blue under the
// mouse.
void DrawPlusMinus(cairo_t* cr, bool expanded, bool mouseOver) {
  const ColourRGBA ink = mouseOver ? ColourRGBA{0.2f, 0.2f, 1, 1} : ColourRGBA{0.3f, 0.3f, 0.3f, 1};
  cairo_set_source_rgba(cr, 1, 1, 1, 1);
  // The half-unit offset puts the one-wide outline on whole pixels: the path runs from 0.5 to 8.5,
  // so the stroke covers 0 to 9, the full box.
  cairo_rectangle(cr, 0.5, 0.5, 8, 8);
  // Keeps the path, so that the stroke below outlines the same rectangle.
  cairo_fill_preserve(cr);
  cairo_set_source_rgba(cr, ink.R, ink.G, ink.B, ink.A);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
  cairo_move_to(cr, 2, 4.5);
  cairo_line_to(cr, 7, 4.5);
  if (!expanded) {
    cairo_move_to(cr, 4.5, 2);
    cairo_line_to(cr, 4.5, 7);
  }
  cairo_stroke(cr);
}

ptr<IView> InTabFrame(ptr<IView> view) {
  return CreateFramedBackdrop(ColourRGBA{0.9f, 0.9f, 0.9f, 1}, CreateSimpleScrollView(view));
}

void TraceKey(const char* line) {
  Tracer t;
  t << line;
}

}  // namespace

// ---- the stack and the table

RasStackModel::RasStackModel(Room* room)
    : ViewNodeStackMixin(Children{{{"RasStackModel::GetTableView()",
                                    [](void* m) -> ptr<IView> {
                                      RasStackModel& self = Of(m);
                                      // The table receives a pointer into this object, hence the
                                      // second argument: the owner it has to visit for as long as
                                      // it uses the first.
                                      auto* table = new RasTableModel(&self.model_, self.AsIObject());
                                      RegisterGcObject(table->AsIObject());
                                      return CreateTableCtrl(table->AsModel());
                                    }}}}),
      model_(room, gen::NodeOwner{this, [](void* m) { return static_cast<RasStackModel*>(m)->AsIObject(); }}) {}

void RasStackModel::VisitObjects(IObjectVisitor& visitor) {
  ViewNodeStackMixin::VisitObjects(visitor);
  // The room is a plain pointer inside model_, which the base class doesn't know of, so it is
  // reported to the visitor here.
  VisitPtr(visitor, model_.GetRoom()->AsIObject());
}

MJustify RasStackModel::GetChildJustification(int64) { return Stretched(); }

RasTableModel::RasTableModel(RasModel* model, ptr<IObject> owner)
    : ViewNodeCellsMixin(Cells{{{"RasTableModel::GetLeftPaneView()", [](void* m) { return Of(m).MakeLeftPane(); }},
                           {"RasTableModel::GetRightPaneView()", [](void* m) { return Of(m).MakeRightPane(); }}}}),
      model_(model),
      owner_(owner) {}

void RasTableModel::VisitObjects(IObjectVisitor& visitor) {
  ViewNodeCellsMixin::VisitObjects(visitor);
  VisitPtr(visitor, owner_);
}

MJustify RasTableModel::GetJustification(int64, int64) { return Stretched(); }

ptr<IView> RasTableModel::MakeLeftPane() {
  auto* tree = new RasTreeCtrlModel(model_, owner_);
  RegisterGcObject(tree->AsIObject());
  // The margins lie inside the scroll view and scroll with the tree, while the border stays fixed
  // around the pane.
  const ptr<IView> margins = CreateSimpleMarginsCtrl(CreateTreeCtrl(tree->AsModel()), MMargins{5, 5, 5, 5});
  return CreateSimpleSolidBorderCtrl(CreateSimpleScrollView(margins), MMargins{1, 1, 1, 1}, ColourRGBA{1, 1, 1, 1},
                                     ColourRGBA{0, 0, 0, 1});
}

ptr<IView> RasTableModel::MakeRightPane() {
  Activity* caret = model_->GetCaretPos();
  // Until a node is chosen the caret is null and the cell has no view. RasActivityTabsModel relies
  // on this test, as it uses its activity unchecked.
  if (caret == nullptr) return nullptr;
  auto* tabs = new RasActivityTabsModel(caret);
  RegisterGcObject(tabs->AsIObject());
  return CreateSimpleTabCtrl(tabs->AsModel());
}

// ---- the tree

RasTreeCtrlModel::RasTreeCtrlModel(RasModel* model, ptr<IObject> owner)
    : model_(model), owner_(owner), font_(pango_font_description_new()) {
  pango_font_description_set_family(font_, "Tahoma");
  // An absolute size is in device units, so the text is 13 pixels high whatever the screen's
  // resolution.
  pango_font_description_set_absolute_size(font_, 13 * PANGO_SCALE);
}

RasTreeCtrlModel::~RasTreeCtrlModel() {
  for (GLTextureId2& t : textures_) t.Release();
  pango_font_description_free(font_);
}

void RasTreeCtrlModel::VisitObjects(IObjectVisitor& visitor) {
  VisitPtr(visitor, owner_);
  VisitPtr(visitor, view_);
  // A marked node is visited so that it stays reachable between Ctrl+X or Ctrl+C and the paste,
  // even if it leaves the room meanwhile.
  if (cut_ != nullptr) VisitPtr(visitor, cut_->AsIObject());
  if (copied_ != nullptr) VisitPtr(visitor, copied_->AsIObject());
}

void RasTreeCtrlModel::OnDestroyViewModel() {
  for (GLTextureId2& t : textures_) t.Release();
}

void RasTreeCtrlModel::BindExpandCollapseTexture(bool expanded, bool mouseOver) {
  // Expanded adds 1 and mouse over adds 2, so the four looks fill slots 0 to 3; an expanded node
  // under the mouse uses 1 + 2 = 3.
  GLTextureId2& t = textures_[(expanded ? 1 : 0) + (mouseOver ? 2 : 0)];
  // OpenGL never hands out the name 0, so it marks a slot not yet drawn. Each look is drawn at its
  // first use, which needs view_ set and a current OpenGL context.
  if (t.name == 0) {
    CairoTextureBuffer buffer(9, 9);
    DrawPlusMinus(buffer.context, expanded, mouseOver);
    glGenTextures(1, &t.name);
    t.owner = view_;
    t.canvas = GetViewWindowCore(view_);
    t.rect = Box2d{0, 0, 9, 9};
    // Bound before the upload, because OpenGL writes image data into the texture that is bound at
    // the time.
    glBindTexture(GL_TEXTURE_2D, t.name);
    buffer.UploadAndRelease();
    return;
  }
  glBindTexture(GL_TEXTURE_2D, t.name);
}

TreeCtrlNode* RasTreeCtrlModel::GetRoot() { return NodeOf(model_->GetRoom()->GetRootActivity()); }

bool RasTreeCtrlModel::HasChildren(TreeCtrlNode* node) {
  Activity* a = ActivityOf(node);
  return a != nullptr && a->GetModel() && a->GetModel().HasChildActivities();
}

void RasTreeCtrlModel::GetChildren(TreeCtrlNode* parent, xvector<TreeCtrlNode*>& children) {
  for (Activity* child : ChildrenOf(ActivityOf(parent))) children.PushBack(NodeOf(child));
}

ptr<IView> RasTreeCtrlModel::CreateNodeView(TreeCtrlNode* node) {
  Activity* a = ActivityOf(node);
  const xstring name = a != nullptr ? a->GetNode()->GetName() : xstring();
  return CreateSimpleStaticTextCtrl2(name, font_, ColourRGBA{0, 0, 0, 1});
}

TreeCtrlNode* RasTreeCtrlModel::GetCaretPos() { return NodeOf(model_->GetCaretPos()); }

void RasTreeCtrlModel::SetCaretPos(TreeCtrlNode* node) { model_->SetCaretPos(ActivityOf(node)); }

bool RasTreeCtrlModel::GetExpanded(TreeCtrlNode* node) {
  Activity* a = ActivityOf(node);
  return a != nullptr && a->IsExpanded();
}

void RasTreeCtrlModel::SetExpanded(TreeCtrlNode* node, bool expanded) {
  if (Activity* a = ActivityOf(node)) a->SetExpanded(expanded);
}

bool RasTreeCtrlModel::OnKey(const WindowsKeyEvent& e) {
  if (e.keyEventType != EKeyEventType::StandardEvent || !e.IsKeyDown() || !e.ControlDown()) return false;
  switch (e.GetKeyCode()) {
    case 'C':
      TraceKey("Ctrl-C pressed\n");
      // Only the node is remembered. The deep copy is made at the paste, so edits made to the node
      // in between are included.
      copied_ = model_->GetCaretPos();
      // At most one of cut_ and copied_ is set; each key clears the other, so Paste never has to
      // choose between them.
      cut_ = nullptr;
      return true;
    case 'X':
      TraceKey("Ctrl-X pressed\n");
      cut_ = model_->GetCaretPos();
      copied_ = nullptr;
      return true;
    case 'V':
      TraceKey("Ctrl-V pressed\n");
      Paste();
      return true;
    default:
      return false;
  }
}

// Puts the marked node at the end of the vector under the caret. With any other kind of node under
// the caret nothing happens and the mark is kept.
void RasTreeCtrlModel::Paste() {
  Activity* target = model_->GetCaretPos();
  MActivityVec* targetVec = VecModelOf(target);
  if (targetVec == nullptr) return;
  if (cut_ != nullptr) {
    Activity* cut = cut_;
    // A cut serves one paste onto a vector, even one refused below, whereas copied_ stays set and
    // can be pasted repeatedly.
    cut_ = nullptr;
    int64 index = -1;
    Activity* parent = FindParent(model_->GetRoom()->GetRootActivity(), cut, index);
    MActivityVec* parentVec = VecModelOf(parent);
    // The root has no parent, and a node under a collapsed one isn't found, so neither is moved. A
    // vector can't go into itself or its own descendants either: that would cut the branch off
    // from the root.
    if (parentVec == nullptr || IsWithin(target, cut)) return;
    MActivity* node = cut->GetNode();
    // The index counts among the parent's child activities and must match the model vector's
    // order. Pasting into the same parent moves the node to the end: cutting A from A, B, C gives
    // B, C, A.
    RemoveActivity(*parentVec, index);
    AppendActivity(*targetVec, cref<MActivity>(node));
  } else if (copied_ != nullptr) {
    const ptr<IPersistable> copy = SynchronousDeepCopyPersistableObject(copied_->GetNode()->AsIPersistable());
    if (!copy) return;
    AppendActivity(*targetVec, cref<MActivity>(static_cast<MActivity*>(copy.Object)));
  }
}

// ---- the tabs

void RasActivityTabsModel::VisitObjects(IObjectVisitor& visitor) {
  VisitPtr(visitor, activity_->AsIObject());
  VisitPtr(visitor, view_);
}

int64 RasActivityTabsModel::GetNumTabs() {
  // The 2 stands for "General" and "Decorators". With 2 settings tabs and 3 decorators there are 7
  // tabs: 0 General, 1 and 2 the activity's own, 3 to 5 the decorators, 6 Decorators. GetTabText
  // and CreateChildView must keep this order.
  return activity_->GetModel().GetNumStabs(*activity_) + activity_->GetDecorators().Count() + 2;
}

xstring RasActivityTabsModel::GetTabText(int64 i) {
  const int64 s = activity_->GetModel().GetNumStabs(*activity_);
  const xvector<ptr<IDecorator>>& decorators = activity_->GetDecorators();
  const int64 d = decorators.Count();
  if (i == 0) return xstring("General");
  if (i >= 1 && i <= s) return activity_->GetModel().GetStabName(*activity_, i - 1);
  // With s = 2, tab 4 is decorator 4 - 2 - 1 = 1, the second one.
  if (i > s && i <= s + d) return decorators[static_cast<ssize32>(i - s - 1)].GetName();
  if (i == s + d + 1) return xstring("Decorators");
  return xstring();
}

ptr<IView> RasActivityTabsModel::CreateChildView(int64 i) {
  const ptr<IActivity> model = activity_->GetModel();
  const int64 s = model.GetNumStabs(*activity_);
  const xvector<ptr<IDecorator>>& decorators = activity_->GetDecorators();
  const int64 d = decorators.Count();
  ptr<IView> view;
  if (i == 0) {
    xvector<ptr<IView>> views;
    views.PushBack(CreateSettingsCtrlForObject(ActivitySettingsGuiPolicy::Instance()->AsPolicy(),
                                               activity_->GetNode()->AsIObject()));
    // Index -1 asks for the activity's own editor, as settings tabs count from 0. A null editor or
    // menu is left out of the table.
    if (const ptr<IView> own = model.CreateStabView(*activity_, -1)) views.PushBack(own);
    if (const ptr<IView> menu = model.CreateActionsMenu(*activity_)) views.PushBack(menu);
    view = CreateSimpleAutoTable(views, views.Count(), 1);
  } else if (i <= s) {
    view = model.CreateStabView(*activity_, i - 1);
  } else if (i <= s + d) {
    view = decorators[static_cast<ssize32>(i - s - 1)].CreateSettingsView();
  } else {
    view = CreateEditDecoratorsTable(*activity_);
  }
  return view ? InTabFrame(view) : nullptr;
}

MTabColours RasActivityTabsModel::GetTabColours() { return ApplicationTabColours(); }

// ---- the policy

xstring ActivitySettingsGuiPolicy::GetClassFieldDisplayName(const ReflectedClass& rc, int64 fieldIndex) {
  // The order matters: a label is picked by the field's index.
  static const char* const kLabels[] = {"Name", "Visible"};
  return RowLabel(rc, fieldIndex, GetReflectedClass_MActivity(), kLabels);
}

// ---- the screen

ptr<IView> CreateRoomSettingsView(Room* room) {
  auto* model = new RasStackModel(room);
  RegisterGcObject(model->AsIObject());
  return CreateFramedBackdrop(ColourRGBA{0.55f, 0.75f, 0.75f, 0.7f}, CreateStackCtrl(model->AsModel()));
}

}  // namespace orvo
