/*
 * Builds the tab from four view models that share their state through the table's model: it holds
 * the vector, the selection and the editing flag, and the others keep a pointer to it. A press
 * reaches the list's SetCaretPos first, which either selects the row or lets the press through to
 * the row's text box, where it starts an edit. Enter or a loss of focus ends the edit through
 * Commit. The move and remove buttons call the table's model, which acts only once SetCaretPos has
 * recorded the list's view; the add buttons write to the vector directly.
 */
#include "Tessel/activities/EditActivitiesTable.h"

#include <cairo.h>

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

#include "Tessel/NewObject.h"
#include "Tessel/RunTimeClass.h"
#include "Tessel/activities/ActivityVec.h"
#include "Tessel/world/ShellViews.h"
#include "ovControls/buttons/TextButton.h"
#include "ovControls/containers/ContainerViews.h"
#include "ovControls/gen/CreateTableCtrl.h"
#include "ovControls/gen/CreateTextBox.h"
#include "ovObject/ObjectSpace.h"
#include "ovPersistStore/Pref.h"
#include "ovTessel/ActivityTree.h"
#include "ovTessel/gen/MActivity.h"
#include "ovTessel/gen/MActivityVec.h"
#include "ovUtils/TextWriter.h"
#include "ovUtils/Trace.h"
#include "ovView/GLDrawing.h"
#include "ovView/IView.h"
#include "ovView/MouseEvent.h"
#include "ovView/TextLayout.h"
#include "ovView/WindowsKeyEvent.h"

namespace orvo {

namespace {

// Registers the model with the garbage collector as soon as it is constructed. From then on it
// lives by being reached through VisitObjects, so a model has to report each object it points to
// there.
template <class Model, class... Args>
Model* NewEditActivitiesModel(Args&&... args) {
  auto* model = new Model(std::forward<Args>(args)...);
  RegisterGcObject(model->AsIObject());
  return model;
}

// A key event of a focus kind alone.
WindowsKeyEvent FocusRequest() { return WindowsKeyEvent(EKeyEventType::TakeTheFocus); }

}  // namespace

void Print(TextWriter& w, const ActivityNameViewState& v) {
  w << "ActivityNameViewModel(" << v.Name << ',' << (v.IsDirty ? "true" : "false") << ')';
}

// ---- the table and its state

EditActivitiesTableModel::EditActivitiesTableModel(MActivityVec* vec)
    : vec_(vec),
      list_(
          this, [](void* m) { return Of(m).AsIObject(); }, "EditActivitiesTableModel::GetListBoxView()",
          [](void* m) -> ptr<IView> {
            auto* list = NewEditActivitiesModel<EditActivitiesListBoxModel>(&Of(m));
            return CreateTableCtrl(list->AsModel());
          },
          [](void* m) -> IViewContext* { return new TableCellContext(Of(m).GetTableCtrl(), 0, 0); }),
      buttons_(
          this, [](void* m) { return Of(m).AsIObject(); }, "EditActivitiesTableModel::GetButtonsView()",
          [](void* m) -> ptr<IView> {
            auto* buttons = NewEditActivitiesModel<EditActivityButtonsModel>(&Of(m));
            return CreateTableCtrl(buttons->AsModel());
          },
          [](void* m) -> IViewContext* { return new TableCellContext(Of(m).GetTableCtrl(), 0, 1); }) {}

void EditActivitiesTableModel::VisitObjects(IObjectVisitor& visitor) {
  Base::VisitObjects(visitor);
  VisitPtr(visitor, vec_->AsIObject());
  VisitPtr(visitor, listView_);
  VisitPtr(visitor, list_.Last());
  VisitPtr(visitor, buttons_.Last());
}

void EditActivitiesTableModel::OnDestroyViewModel() {
  list_.Evict();
  buttons_.Evict();
}

// Either view is empty until GetCellView has asked for it, hence the tests.
void EditActivitiesTableModel::VisitChildViews(IViewVisitor& visitor) {
  if (list_.Last()) visitor.Visit(list_.Last());
  if (buttons_.Last()) visitor.Visit(buttons_.Last());
}

ptr<IView> EditActivitiesTableModel::GetCellView(int64 row, int64 col) {
  if (row != 0) return {};
  if (col == 0) return list_.Get();
  if (col == 1) return buttons_.Get();
  return {};
}

// False until SetCaretPos has recorded the list's view, so the edit buttons do nothing before the
// list is first used.
bool EditActivitiesTableModel::ListHasTheFocus() { return listView_ && ViewHasFocus(listView_); }

void EditActivitiesTableModel::MoveUp() {
  if (!ListHasTheFocus()) return;
  // The selection follows only a move that took place: child 2 moved up becomes child 1 and the
  // selection goes from 2 to 1, while a refused move leaves both alone.
  if (MoveActivityUp(*vec_, GetSelectedItem())) SetSelectedItem(GetSelectedItem() - 1);
}

void EditActivitiesTableModel::MoveDown() {
  if (!ListHasTheFocus()) return;
  if (MoveActivityDown(*vec_, GetSelectedItem())) SetSelectedItem(GetSelectedItem() + 1);
}

void EditActivitiesTableModel::Remove() {
  if (!ListHasTheFocus()) return;
  // The selection is an index and is not adjusted: after child 1 of four is removed, 1 stands for
  // the former child 2.
  RemoveActivity(*vec_, GetSelectedItem());
}

// ---- the list

EditActivitiesListBoxModel::EditActivitiesListBoxModel(EditActivitiesTableModel* state)
    : state_(state),
      rows_({this, [](void* m) { return Of(m).AsIObject(); }}, "EditActivitiesListBoxModel::GetActvityNameView",
            [](void* m, const ssize_t& row) -> ptr<IView> {
              EditActivitiesListBoxModel& self = Of(m);
              // The row model takes its copy of the name here, when the row's view is made, and
              // knows its child by index alone.
              auto* name = new ActivityNameViewModel(self.state_, row, self.ListView());
              RegisterGcObject(name->AsIObject());
              return CreateTextBox(name->AsModel());
            },
            [](void* m, const ssize_t& row, ptr<IView>& slot, ptr<IView> view) {
              Of(m).AssignViewWithTableCellContext(slot, row, 0, view);
            }) {
  GetListBox();
}

void EditActivitiesListBoxModel::VisitObjects(IObjectVisitor& visitor) {
  Base::VisitObjects(visitor);
  VisitPtr(visitor, state_->AsIObject());
}

// Counted afresh from the shared vector at each call, so children added or removed by anyone show
// up in the row count.
int64 EditActivitiesListBoxModel::GetNumRows() { return state_->GetVec()->GetActivities().Count(); }

ptr<IView> EditActivitiesListBoxModel::GetCellView(int64 row, int64 col) {
  if (col != 0 || row < 0 || row >= GetNumRows()) return {};
  return rows_.Get(static_cast<ssize_t>(row));
}

void EditActivitiesListBoxModel::SetMouseOverPos(int64 pos) {
  // Writing only on a change keeps mouse moves within one row from touching the model's state.
  if (state_->GetMouseOverPos() != pos) state_->SetMouseOverPos(pos);
}

bool EditActivitiesListBoxModel::SetCaretPos(int64 i, EListBoxItemEvent evt) {
  // Recorded before anything else, even on a hover, because the edit buttons test the focus on
  // this view.
  state_->RecordListView(ListView());
  // During an edit the focus has gone to the text box, so the focus test alone would take a press
  // inside the name for a new selection; the editing flag covers that case.
  const bool pressOnSelected =
      i == state_->GetSelectedItem() && (ViewHasFocus(ListView()) || state_->GetEnableEditName());
  switch (evt) {
    case EListBoxItemEvent::MouseHover:
      // With row 2 selected and the list focused, a hover or press on row 2 yields false and
      // passes on to its text box; a press on row 4 selects 4 and yields true.
      return !pressOnSelected;
    case EListBoxItemEvent::MouseDown:
      if (pressOnSelected) return false;
      break;
    default:
      break;
  }
  if (state_->GetSelectedItem() != i) state_->SetSelectedItem(i);
  return true;
}

void EditActivitiesListBoxModel::DrawOverItem(int64 i, int64 mouseOverPos, int64 caretPos, const Box2d& r) {
  const int64 selected = state_->GetSelectedItem();
  // A caretPos of -1 turns the selection's tint off. A row gets one tint at most, and the selected
  // row gets no hover tint while its name is edited.
  if (caretPos != -1 && i == selected) {
    FillRectBlended(r, 0, 0, 1, 0.3f);
  } else if (i == mouseOverPos && !(i == selected && state_->GetEnableEditName())) {
    FillRectBlended(r, 0, 0, 1, 0.05f);
  }
}

// ---- a row's text box

ActivityNameViewModel::ActivityNameViewModel(EditActivitiesTableModel* state, int64 row, ptr<IView> listView)
    : state_(state), row_(row), listView_(listView) {
  RunTimeClass<ActivityNameViewModel>::NoteModelOffset(*this);
  MActivityVec& vec = *state_->GetVec();
  // A row outside the vector keeps the default name instead of reading past the end.
  if (row >= 0 && row < vec.GetActivities().Count())
    _model_.Name = vec.GetActivities()[static_cast<ssize32>(row)]->GetName();
}

const ReflectedClass& ActivityNameViewModel::Record() {
  return RunTimeClass<ActivityNameViewModel>::Record("orvo::ActivityNameViewModel");
}

void ActivityNameViewModel::VisitObjects(IObjectVisitor& visitor) {
  Base::VisitObjects(visitor);
  VisitPtr(visitor, state_->AsIObject());
  VisitPtr(visitor, listView_);
  VisitPtr(visitor, textBox_);
}

// The editing flag makes this run once per edit: the first call clears it, and a further call,
// such as one from a focus loss after Enter, returns false without writing.
bool ActivityNameViewModel::Commit() {
  if (!state_->GetEnableEditName()) return false;
  if (GetIsDirty()) {
    MActivityVec& vec = *state_->GetVec();
    // Checked again because the vector is shared and may have shrunk since the edit began; the
    // typed name is then dropped, and the editing still ends.
    if (row_ >= 0 && row_ < vec.GetActivities().Count())
      vec.GetActivities()[static_cast<ssize32>(row_)]->SetName(GetName());
    SetIsDirty(false);
  }
  state_->SetEnableEditName(false);
  return true;
}

void ActivityNameViewModel::CairoDraw(cairo_t* cr, const TextLayout& layout, const Point2d& marginTranslation,
                                      const Box2d& rect) {
  if (IsSelected() && state_->GetEnableEditName()) {
    if (GetIsDirty())
      cairo_set_source_rgba(cr, 1, 1, 0.7, 1);
    else
      cairo_set_source_rgba(cr, 1, 1, 1, 1);
    cairo_rectangle(cr, rect.x, rect.y, rect.w, rect.h);
    cairo_fill(cr);
  }
  // With left and top justification only the box's corner places the text, so 1e6 merely stands
  // for ample room.
  layout.Draw(cr, Box2d{marginTranslation.x, marginTranslation.y, 1e6, 1e6}, EHorizJustification::Left,
              EVertJustification::Top, 0, 0, 0, 1);
}

bool ActivityNameViewModel::OnEnter() {
  // Commit has to come before the change of focus. In the other order OnKey would see the focus
  // loss with the editing flag still set, commit there and clear the selection; this way the row
  // stays selected and the edit buttons can act on it.
  if (Commit() && listView_) listView_.OnKey(FocusRequest());
  return false;
}

bool ActivityNameViewModel::OnKey(const TextBoxEventInfo&, const WindowsKeyEvent& evt) {
  // Only the loss of focus is handled here; any other key event is left unhandled by returning
  // false.
  if (evt.keyEventType != EKeyEventType::OnLoseViewFocus) return false;
  if (!state_->GetEnableEditName()) {
    Tracer t;
    t << "??? Text box lost focus with EnableEditName = false\n";
    return false;
  }
  Commit();
  // -1 matches no row, so IsSelected() turns false for every text box, and with it the caret and
  // the editing.
  state_->SetSelectedItem(-1);
  return false;
}

bool ActivityNameViewModel::OnMouseEvent(const TextBoxEventInfo&, MouseEvent& evt) {
  // The row must be selected already, so the first press on a row selects it in the list and a
  // second one starts the edit.
  if (evt.type == EMouseEventType::LBUTTON_DOWN && !state_->GetEnableEditName() && IsSelected()) {
    if (textBox_) textBox_.OnKey(FocusRequest());
    state_->SetEnableEditName(true);
  }
  return false;
}

void ActivityNameViewModel::InsertText(int64 i, const xchar* s, int64 n) {
  if (n <= 0) return;
  SetIsDirty(true);
  xstring name = GetModel().Name;
  // An index outside the text is pulled to its nearest end: 9 in a name of three characters
  // inserts at 3.
  i = std::clamp<int64>(i, 0, name.Length());
  name.Insert(static_cast<ssize32>(i), s, static_cast<ssize32>(n));
  SetName(name);
}

void ActivityNameViewModel::DeleteText(int64 i1, int64 i2) {
  xstring name = GetModel().Name;
  i1 = std::clamp<int64>(i1, 0, name.Length());
  // The lower bound is i1, so a reversed range becomes empty and changes nothing, not even the
  // dirty flag. In a name of four characters, (2, 9) becomes (2, 4) and erases two.
  i2 = std::clamp<int64>(i2, i1, name.Length());
  if (i1 == i2) return;
  SetIsDirty(true);
  name.Erase(static_cast<ssize32>(i1), static_cast<ssize32>(i2 - i1));
  SetName(name);
}

// ---- the edit buttons

EditActivityButtonsModel::EditActivityButtonsModel(EditActivitiesTableModel* state)
    : state_(state),
      moveUp_(
          this, [](void* m) { return Of(m).AsIObject(); }, "EditActivityButtonsModel::GetMoveUpButtonView()",
          [](void* m) {
            // The button's action holds the table's model, not this one, and that model reads the
            // selection when the button is clicked.
            EditActivitiesTableModel* state = Of(m).state_;
            return CreateSimpleTextButton(xstring("Move up"), [state] { state->MoveUp(); });
          },
          [](void* m) -> IViewContext* { return new TableCellContext(Of(m).GetTableCtrl(), 0, 0); }),
      moveDown_(
          this, [](void* m) { return Of(m).AsIObject(); }, "EditActivityButtonsModel::GetMoveDownButtonView()",
          [](void* m) {
            EditActivitiesTableModel* state = Of(m).state_;
            return CreateSimpleTextButton(xstring("Move down"), [state] { state->MoveDown(); });
          },
          [](void* m) -> IViewContext* { return new TableCellContext(Of(m).GetTableCtrl(), 1, 0); }),
      remove_(
          this, [](void* m) { return Of(m).AsIObject(); }, "EditActivityButtonsModel::GetRemoveButtonView()",
          [](void* m) {
            EditActivitiesTableModel* state = Of(m).state_;
            return CreateSimpleTextButton(xstring("Remove"), [state] { state->Remove(); });
          },
          [](void* m) -> IViewContext* { return new TableCellContext(Of(m).GetTableCtrl(), 2, 0); }) {
  MActivityVec* vec = state_->GetVec();
  // The adders are read once, here: a list set later does not change the buttons of a tab that
  // already exists.
  for (const ActivityAdder& a : ActivityAdders()) {
    MActivity* (*factory)() = a.factory;
    // The vector and the factory are captured by value, so the action does not depend on the
    // adder's entry, which SetActivityAdders can replace. Each click makes a new node, and unlike
    // the edit buttons it needs neither focus nor selection.
    adds_.push_back(
        CreateSimpleTextButton(xstring(a.label), [vec, factory] { AppendActivity(*vec, cref<MActivity>(factory())); }));
  }
  // Runs parallel to adds_, with the same index for the same button; an entry stays empty until
  // GetCellView places its button.
  placedAdds_.resize(adds_.size());
}

void EditActivityButtonsModel::VisitObjects(IObjectVisitor& visitor) {
  Base::VisitObjects(visitor);
  VisitPtr(visitor, state_->AsIObject());
  VisitPtr(visitor, moveUp_.Last());
  VisitPtr(visitor, moveDown_.Last());
  VisitPtr(visitor, remove_.Last());
  for (const ptr<IView>& add : adds_) VisitPtr(visitor, add);
}

void EditActivityButtonsModel::OnDestroyViewModel() {
  moveUp_.Evict();
  moveDown_.Evict();
  remove_.Evict();
}

void EditActivityButtonsModel::VisitChildViews(IViewVisitor& visitor) {
  for (ViewNode* n : {&moveUp_, &moveDown_, &remove_})
    if (n->Last()) visitor.Visit(n->Last());
  for (const ptr<IView>& add : placedAdds_)
    if (add) visitor.Visit(add);
}

ptr<IView> EditActivityButtonsModel::GetCellView(int64 row, int64 col) {
  if (col != 0) return {};
  switch (row) {
    case 0: return moveUp_.Get();
    case 1: return moveDown_.Get();
    case 2: return remove_.Get();
    default: break;
  }
  // The three edit buttons take rows 0 to 2, so row 3 is add button 0; with eight adders the last
  // row is 10. GetNumRows() and GetRowMargin() rely on the same 3.
  const int64 add = row - 3;
  if (add < 0 || add >= static_cast<int64>(adds_.size())) return {};
  ptr<IView>& placed = placedAdds_[static_cast<size_t>(add)];
  // A button is given its cell context on the first request only; later requests return the placed
  // view.
  if (!placed) AssignViewWithTableCellContext(placed, row, 0, adds_[static_cast<size_t>(add)]);
  return placed;
}

// ---- the tab

namespace {

std::vector<ActivityAdder>& TheActivityAdders() {
  // A local static is constructed on first use, so the list is ready whichever caller comes first,
  // even during static initialisation.
  static std::vector<ActivityAdder> adders;
  return adders;
}

}  // namespace

// Replaces the whole list; calling it twice does not add up.
void SetActivityAdders(std::vector<ActivityAdder> adders) { TheActivityAdders() = std::move(adders); }

const std::vector<ActivityAdder>& ActivityAdders() { return TheActivityAdders(); }

ptr<IView> CreateEditActivitiesTable(MActivityVec* vec) {
  auto* table = NewEditActivitiesModel<EditActivitiesTableModel>(vec);
  return CreateVBoxView({CreateTableCtrl(table->AsModel())});
}

}  // namespace orvo
