// The decorator editor of one node of a room's activity tree: the node's
// decorators as a list in which the user selects one, three buttons that
// move the selected decorator up or down or remove it, and seven buttons
// that add a decorator of each kind at the end. Every change is a recorded
// vector operation of the node's Decorators, so it reaches every user of
// the room and the node's decorated view is built again; the selection and
// the row under the mouse are this editor's own.
//
//   vertical box
//     table of 1 x 2 (EditDecoratorsTableModel)
//       the list (EditDecoratorsListBoxModel): one static text per
//         decorator, its name, made a list box
//       the buttons (EditDecoratorButtonsModel): "Move up", "Move down",
//         "Remove"
//     "Add solid backdrop", ..., "Add proportional margins"
//
// The three list buttons act only while the list holds the keyboard focus
// (the buttons never take it); adding needs neither the focus nor a
// selection. GUI thread only, under the object-space lock of the canvas's
// event, so the operations of one press form one batch.
#pragma once

#include <sys/types.h>

#include "Tessel/activities/Activity.h"
#include "ovControls/containers/ChildViewNodes.h"
#include "ovControls/containers/ViewNodeCells.h"
#include "ovControls/lists/ListBox.h"
#include "ovPersistStore/Pref.h"

namespace orvo {

// The editor's transient state, embedded in its table model and shared by
// the list and the buttons: the row under the mouse and the selected row
// (-1: none; nodes "EditDecoratorsModel::_model_.MouseOverPos" and
// "..._model_.SelectedItem", never recorded), the node's run-time
// activity, and the list's table view once the list has told it.
class EditDecoratorsModel {
 public:
  EditDecoratorsModel(gen::NodeOwner owner, Activity* activity);
  ~EditDecoratorsModel();
  EditDecoratorsModel(const EditDecoratorsModel&) = delete;
  EditDecoratorsModel& operator=(const EditDecoratorsModel&) = delete;

  Activity& GetActivity() const { return *activity_; }
  // The object that embeds this state (the table model).
  ptr<IObject> GetOwner() const { return owner_.Object(); }

  ssize_t GetMouseOverPos() { return mouseOverPos_.Get(); }
  void SetMouseOverPos(ssize_t pos) { mouseOverPos_.Set(pos); }
  ssize_t GetSelectedItem() { return selectedItem_.Get(); }
  void SetSelectedItem(ssize_t pos) { selectedItem_.Set(pos); }
  const ptr<IView>& GetListView() const { return listView_; }
  void SetListView(ptr<IView> view) { listView_ = view; }
  // Whether the list's view is known and holds its window's keyboard focus.
  bool ListHoldsFocus();

  // The three list actions on the selected decorator; each does nothing
  // unless the list holds the focus and the selection allows it. Moving
  // selects the moved decorator; removing keeps the selected row.
  void MoveSelectedUp();
  void MoveSelectedDown();
  void RemoveSelected();

  void VisitObjects(IObjectVisitor& visitor);

 private:
  gen::NodeOwner owner_;
  Activity* activity_;
  gen::DGIndepMember<ssize_t> mouseOverPos_;
  gen::DGIndepMember<ssize_t> selectedItem_;
  ptr<IView> listView_;
};

// The editor's top row: the list in column 0, the buttons in column 1,
// each made on first use ("EditDecoratorsTableModel::GetListBoxView()",
// "EditDecoratorsTableModel::GetButtonsView()").
class EditDecoratorsTableModel final : public ViewNodeCellsMixin<EditDecoratorsTableModel, 2, CellLine::Row> {
 public:
  explicit EditDecoratorsTableModel(Activity* activity);
  void VisitObjects(IObjectVisitor& visitor);

  EditDecoratorsModel& GetEditModel() { return model_; }
  ptr<IView> GetListBoxView() { return CellView(0); }
  ptr<IView> GetButtonsView() { return CellView(1); }

  // ITableCtrlModel
  MJustify GetJustification(int64, int64) {
    return MJustify{EHorizJustification::Left, EVertJustification::Top, true, true, false};
  }

 private:
  EditDecoratorsModel model_;
};

// The list: one row per decorator of the node (Activity::GetDecorators),
// each row its decorator's name as a static text of one line
// ("EditDecoratorsListBoxModel::GetDecoratorNameView(<row>)", made again
// when the list of decorators changes), and a list box over this model as
// its handler.
class EditDecoratorsListBoxModel final
    : public ListBoxMixin<EditDecoratorsListBoxModel,
                          ViewModelBaseMixin<IObjectBaseMixin<EditDecoratorsListBoxModel>>> {
  using Base = ListBoxMixin<EditDecoratorsListBoxModel, ViewModelBaseMixin<IObjectBaseMixin<EditDecoratorsListBoxModel>>>;

 public:
  explicit EditDecoratorsListBoxModel(EditDecoratorsModel* model);
  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<EditDecoratorsListBoxModel, IViewModel, ITableCtrlModel, IListBoxHandler>(this, i);
  }
  ptr<ITableCtrlModel> AsModel() { return gen::InterfaceOf<ITableCtrlModel>(this); }
  void VisitObjects(IObjectVisitor& visitor);

  // The name of decorator i of the node (empty outside the list).
  xstring GetDecoratorName(ssize_t i);
  ptr<IView> GetDecoratorNameView(ssize_t i) { return rows_.Get(i); }

  // ITableCtrlModel
  int64 GetNumRows();
  ptr<IView> GetCellView(int64 row, int64) { return GetDecoratorNameView(row); }
  void VisitChildViews(IViewVisitor& visitor) { rows_.VisitViews(visitor); }
  void OnDestroyViewModel() { rows_.EvictAll(); }

  // IListBoxHandler
  bool GetIsMouseCaptured() { return false; }
  bool SetIsMouseCaptured(bool) { return false; }
  int64 GetMouseOverPos() { return model_->GetMouseOverPos(); }
  void SetMouseOverPos(int64 pos) { model_->SetMouseOverPos(pos); }
  int64 GetCaretPos() { return model_->GetSelectedItem(); }
  bool SetCaretPos(int64 pos, EListBoxItemEvent evt);
  // The selected row shaded blue (0.3 opaque) while the list holds the
  // focus (caretPos is -1 otherwise); another row under the mouse lightly
  // (0.05).
  void DrawOverItem(int64 i, int64 mouseOverPos, int64 caretPos, const Box2d& r);

 private:
  static EditDecoratorsListBoxModel& Of(void* m) { return *static_cast<EditDecoratorsListBoxModel*>(m); }
  ptr<IView> MakeRow(ssize_t i);

  EditDecoratorsModel* model_;
  ChildViewNodes<ssize_t> rows_;
};

// The list buttons, one above the other ("EditDecoratorButtonsModel::
// GetMoveUpButtonView()", "...GetMoveDownButtonView()",
// "...GetRemoveButtonView()").
class EditDecoratorButtonsModel final : public ViewNodeCellsMixin<EditDecoratorButtonsModel, 3> {
 public:
  explicit EditDecoratorButtonsModel(EditDecoratorsModel* model);
  void VisitObjects(IObjectVisitor& visitor);

  ptr<IView> GetMoveUpButtonView() { return CellView(0); }
  ptr<IView> GetMoveDownButtonView() { return CellView(1); }
  ptr<IView> GetRemoveButtonView() { return CellView(2); }

  // ITableCtrlModel
  MJustify GetJustification(int64, int64) {
    return MJustify{EHorizJustification::Stretch, EVertJustification::Centre, false, false, false};
  }

 private:
  EditDecoratorsModel* model_;
};

// The kinds the editor adds, in the order of its buttons: the label and
// the creator of a new settings object with its defaults.
struct DecoratorKind {
  const char* label;
  pref<IPersistable> (*create)();
};
inline constexpr ssize_t kNumDecoratorKinds = 7;
extern const DecoratorKind kDecoratorKinds[kNumDecoratorKinds];

// Appends the decorator to the node's list (a recorded insertion; it
// becomes the outermost wrapper of the node's view).
void AppendDecorator(Activity& activity, const pref<IPersistable>& decorator);

// The editor of the activity's decorators: a vertical box of the table of
// the list and its buttons, then the seven add buttons.
ptr<IView> CreateEditDecoratorsTable(Activity& activity);

}  // namespace orvo
