/*
 * Builds the decorator editor and carries out its edits. The table model embeds one
 * EditDecoratorsModel, and the list and button models keep raw pointers to it: mouse events in the
 * list store the selection and the list's view there, and a button press reads them back to decide
 * which decorator to move or remove. Edits go to the node's stored Decorators, while the rows are
 * counted and named from the activity's run-time decorators. The pointers stay valid because both
 * child models visit the state's owner for the collector.
 */
#include "Tessel/activities/decorators/DecoratorEditor.h"

#include "Tessel/activities/decorators/Decorators.h"
#include "Tessel/world/ShellViews.h"
#include "ovControls/buttons/TextButton.h"
#include "ovControls/gen/CreateStaticTextCtrl.h"
#include "ovControls/gen/CreateTableCtrl.h"
#include "ovControls/gen/IStaticTextCtrlModel.h"
#include "ovControls/text/EditTextCtrl.h"
#include "ovObject/ObjectSpace.h"
#include "ovTessel/gen/MActivity.h"
#include "ovView/GLDrawing.h"

namespace orvo {

namespace decorator_editor {

// A decorator's name as a static text of one line at its own width. (A
// text laid out at the width it is given would make the list's row heights
// depend on its column's width, which the table computes from them.)
class DecoratorNameText final
    : public TextScrollingModelBaseMixin<ViewModelBaseMixin<IObjectBaseMixin<DecoratorNameText>>> {
 public:
  // The name is copied once, so a row shows a different name only after it has been made again.
  explicit DecoratorNameText(xstring text) : text_(std::move(text)) {}
  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<DecoratorNameText, IStaticTextCtrlModel>(this, i);
  }
  void VisitObjects(IObjectVisitor& visitor) { VisitPtr(visitor, view_); }
  ptr<IStaticTextCtrlModel> AsStaticTextModel() { return gen::InterfaceOf<IStaticTextCtrlModel>(this); }

  void SetView(ptr<IView> textBox) { view_ = textBox; }
  xstring GetText() { return text_; }

 private:
  ptr<IView> view_;
  xstring text_;
};

// The node's decorator list, read through its barrier.
const xvector<pref<IPersistable>>& DecoratorRefs(Activity& activity) { return activity.GetNode()->GetDecorators(); }

}  // namespace decorator_editor

// ---- the shared state

EditDecoratorsModel::EditDecoratorsModel(gen::NodeOwner owner, Activity* activity)
    : owner_(owner),
      activity_(activity),
      mouseOverPos_(owner, "EditDecoratorsModel::_model_.MouseOverPos", -1),
      selectedItem_(owner, "EditDecoratorsModel::_model_.SelectedItem", -1) {}

// The nodes are evicted before the members that hold them are destroyed.
EditDecoratorsModel::~EditDecoratorsModel() {
  mouseOverPos_.Evict();
  selectedItem_.Evict();
}

// The list's view is empty until SetCaretPos stores it, so the list buttons do nothing before the
// first event on a row.
bool EditDecoratorsModel::ListHoldsFocus() { return listView_ && ViewHasFocus(listView_); }

void EditDecoratorsModel::MoveSelectedUp() {
  if (!ListHoldsFocus()) return;
  MActivity& node = *activity_->GetNode();
  const ssize_t n = decorator_editor::DecoratorRefs(*activity_).Count();
  const ssize_t a = GetSelectedItem();
  // Row 0 has nothing above it, and -1 means no selection; a selection left past the end is
  // refused as well.
  if (a < 1 || a >= n) return;
  // Copied by value because DecoratorRefs returns a reference to the live vector, whose element
  // the erase removes. With A B C and a = 2, erasing C leaves A B, inserting it at 1 gives A C B,
  // and the selection follows to 1.
  const pref<IPersistable> moved = decorator_editor::DecoratorRefs(*activity_)[a];
  node.EraseFromDecorators(static_cast<ssize32>(a), 1);
  node.InsertIntoDecorators(static_cast<ssize32>(a - 1), &moved, 1);
  SetSelectedItem(a - 1);
}

void EditDecoratorsModel::MoveSelectedDown() {
  if (!ListHoldsFocus()) return;
  MActivity& node = *activity_->GetNode();
  const ssize_t n = decorator_editor::DecoratorRefs(*activity_).Count();
  const ssize_t a = GetSelectedItem();
  // The last row cannot move down: with n = 3, a = 2 stops here. In an empty list n - 1 is -1, and
  // no selection is in range.
  if (a < 0 || a >= n - 1) return;
  const pref<IPersistable> moved = decorator_editor::DecoratorRefs(*activity_)[a];
  node.EraseFromDecorators(static_cast<ssize32>(a), 1);
  // The erase has already shifted the followers up by one row, so a + 1 lands just past the old
  // neighbour. With A B C and a = 0, the list becomes B C, then B A C.
  node.InsertIntoDecorators(static_cast<ssize32>(a + 1), &moved, 1);
  SetSelectedItem(a + 1);
}

void EditDecoratorsModel::RemoveSelected() {
  if (!ListHoldsFocus()) return;
  const ssize_t n = decorator_editor::DecoratorRefs(*activity_).Count();
  const ssize_t a = GetSelectedItem();
  if (a < 0 || a >= n) return;
  // The selection stays as it is. Removing row 1 of A B C leaves C selected at row 1; removing row
  // 2 leaves 2 selected with two rows left, which the range test refuses on the next press.
  activity_->GetNode()->EraseFromDecorators(static_cast<ssize32>(a), 1);
}

// This state is no collector object itself; the table model that embeds it forwards its visitor
// here.
void EditDecoratorsModel::VisitObjects(IObjectVisitor& visitor) {
  VisitPtr(visitor, activity_->AsIObject());
  VisitPtr(visitor, listView_);
}

// ---- the table of the list and its buttons

EditDecoratorsTableModel::EditDecoratorsTableModel(Activity* activity)
    : ViewNodeCellsMixin(Cells{{{"EditDecoratorsTableModel::GetListBoxView()",
                                 [](void* m) {
                                   // The cell functions run on first use, not during construction,
                                   // so they may take the address of model_ although it is
                                   // initialised after this base.
                                   auto* list = new EditDecoratorsListBoxModel(&Of(m).model_);
                                   RegisterGcObject(list->AsIObject());
                                   return CreateTableCtrl(list->AsModel());
                                 }},
                                {"EditDecoratorsTableModel::GetButtonsView()",
                                 [](void* m) {
                                   auto* buttons = new EditDecoratorButtonsModel(&Of(m).model_);
                                   RegisterGcObject(buttons->AsIObject());
                                   return CreateTableCtrl(buttons->AsModel());
                                 }}}}),
      model_({this, [](void* m) { return static_cast<EditDecoratorsTableModel*>(m)->AsIObject(); }}, activity) {}

void EditDecoratorsTableModel::VisitObjects(IObjectVisitor& visitor) {
  ViewNodeCellsMixin::VisitObjects(visitor);
  model_.VisitObjects(visitor);
}

// ---- the list

EditDecoratorsListBoxModel::EditDecoratorsListBoxModel(EditDecoratorsModel* model)
    : model_(model),
      rows_({this, [](void* m) { return Of(m).AsIObject(); }}, "EditDecoratorsListBoxModel::GetDecoratorNameView",
            [](void* m, const ssize_t& i) { return Of(m).MakeRow(i); },
            [](void* m, const ssize_t& i, ptr<IView>& slot, ptr<IView> view) {
              Of(m).AssignViewWithTableCellRowContext(slot, i, view);
            }) {
  (void)GetListBox();
}

void EditDecoratorsListBoxModel::VisitObjects(IObjectVisitor& visitor) {
  Base::VisitObjects(visitor);
  // The state lives inside its owner, so visiting the owner is what keeps model_ pointing at a
  // live object.
  VisitPtr(visitor, model_->GetOwner());
  // The views of the rows made so far are held by their nodes and have to be visited one by one.
  for (const auto& [i, node] : rows_.Nodes()) VisitPtr(visitor, node->view);
}

int64 EditDecoratorsListBoxModel::GetNumRows() { return model_->GetActivity().GetDecorators().Count(); }

xstring EditDecoratorsListBoxModel::GetDecoratorName(ssize_t i) {
  const xvector<ptr<IDecorator>>& decorators = model_->GetActivity().GetDecorators();
  // The index may be stale after the list has shrunk, so it is checked against the current count
  // and gives an empty name.
  if (i < 0 || i >= decorators.Count()) return xstring();
  return decorators[i].GetName();
}

ptr<IView> EditDecoratorsListBoxModel::MakeRow(ssize_t i) {
  // A row outside the current list gets a null view rather than a text with an empty name.
  if (i < 0 || i >= GetNumRows()) return nullptr;
  auto* text = new decorator_editor::DecoratorNameText(GetDecoratorName(i));
  RegisterGcObject(text->AsIObject());
  return CreateStaticTextCtrl(text->AsStaticTextModel());
}

// Hovering never changes the selection; it only answers whether a press here would do something. A
// press selects the row unless it is already selected in a focused list, and other events select
// it without that test. For example, pressing row 2 while it is selected but the list lacks the
// focus sets 2 again and returns true.
bool EditDecoratorsListBoxModel::SetCaretPos(int64 pos, EListBoxItemEvent evt) {
  const ptr<IView> table(GetTableCtrl());
  // Stored on every event, hovering included, because ListHoldsFocus has no other source for the
  // list's view.
  model_->SetListView(table);
  const bool selectedAndFocused = pos == model_->GetSelectedItem() && ViewHasFocus(table);
  switch (evt) {
    case EListBoxItemEvent::MouseHover: return !selectedAndFocused;
    case EListBoxItemEvent::MouseDown:
      if (selectedAndFocused) return false;
      break;
    default: break;
  }
  model_->SetSelectedItem(pos);
  return true;
}

void EditDecoratorsListBoxModel::DrawOverItem(int64 i, int64 mouseOverPos, int64 caretPos, const Box2d& r) {
  const ssize_t selected = model_->GetSelectedItem();
  // Once the focus is lost, the selected row fails this test and is also excluded from the branch
  // below, so it is drawn without shading even under the mouse.
  if (caretPos != -1 && i == selected)
    FillRectRGBA(ColourRGBA{0, 0, 1, 0.3f}, r);
  else if (i == mouseOverPos && i != selected)
    FillRectRGBA(ColourRGBA{0, 0, 1, 0.05f}, r);
}

// ---- the list's buttons

EditDecoratorButtonsModel::EditDecoratorButtonsModel(EditDecoratorsModel* model)
    : ViewNodeCellsMixin(
          Cells{{{"EditDecoratorButtonsModel::GetMoveUpButtonView()",
                  [](void* m) {
                    // The button captures the shared state and not this model, and the selection
                    // is read at the time of the press.
                    EditDecoratorsModel* state = Of(m).model_;
                    return CreateSimpleTextButton(xstring("Move up"), [state] { state->MoveSelectedUp(); });
                  }},
                 {"EditDecoratorButtonsModel::GetMoveDownButtonView()",
                  [](void* m) {
                    EditDecoratorsModel* state = Of(m).model_;
                    return CreateSimpleTextButton(xstring("Move down"), [state] { state->MoveSelectedDown(); });
                  }},
                 {"EditDecoratorButtonsModel::GetRemoveButtonView()",
                  [](void* m) {
                    EditDecoratorsModel* state = Of(m).model_;
                    return CreateSimpleTextButton(xstring("Remove"), [state] { state->RemoveSelected(); });
                  }}}}),
      model_(model) {}

void EditDecoratorButtonsModel::VisitObjects(IObjectVisitor& visitor) {
  ViewNodeCellsMixin::VisitObjects(visitor);
  // Keeps alive the table model that holds the state the button actions point to.
  VisitPtr(visitor, model_->GetOwner());
}

// ---- the editor

const DecoratorKind kDecoratorKinds[kNumDecoratorKinds] = {
    {"Add solid backdrop", &CreatePSolidBackdrop},
    {"Add image backdrop", &CreatePImageBackdrop},
    {"Add scroll", &CreatePScrollSettings},
    {"Add pan/zoom", &CreatePPanZoom},
    {"Add homogenous transformation", &CreatePHomogTrans2d},
    {"Add margins", &CreatePMargins},
    {"Add proportional margins", &CreatePPropMargins},
};

void AppendDecorator(Activity& activity, const pref<IPersistable>& decorator) {
  MActivity& node = *activity.GetNode();
  // Inserting at the current count appends: with three decorators, the new one goes in at index 3.
  node.InsertIntoDecorators(static_cast<ssize32>(node.GetDecorators().Count()), &decorator, 1);
}

ptr<IView> CreateEditDecoratorsTable(Activity& activity) {
  auto* table = new EditDecoratorsTableModel(&activity);
  RegisterGcObject(table->AsIObject());
  std::vector<ptr<IView>> views{CreateTableCtrl(table->AsModel())};
  for (const DecoratorKind& kind : kDecoratorKinds) {
    // The action keeps this raw pointer, so the activity has to outlive the buttons.
    Activity* target = &activity;
    // Only the function is stored here; it is called at each press, so pressing twice appends two
    // separate settings objects.
    const auto create = kind.create;
    views.push_back(
        CreateSimpleTextButton(xstring(kind.label), [target, create] { AppendDecorator(*target, create()); }));
  }
  return CreateVBoxView(views);
}

}  // namespace orvo
