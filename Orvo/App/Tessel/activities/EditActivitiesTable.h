// The "Activities" settings tab of an activity vector: the vector's children
// as a list of names, in which a user selects a child, renames it in place,
// moves it up or down or removes it, and beside the list, below those three
// buttons, one button per activity type that appends a new child of that
// type. The add buttons stay where they are however long the list grows,
// so that clicking one again adds another child of its type.
//
//   vertical box (CreateVBoxView)
//   └── table (EditActivitiesTableModel, one row)
//       ├── list (EditActivitiesListBoxModel): one text box per child
//       │   (ActivityNameViewModel)
//       └── "Move up", "Move down", "Remove", then "Add node" ... "Add
//           events" (EditActivityButtonsModel)
//
// Every change goes straight to the shared model (the vector's Activities,
// a node's Name) as recorded writes, so all users see it; the selection, the
// hover and the editing are this user's own (EditActivitiesModel, transient
// fields of the table's model). A row edits a copy of the node's name and
// writes it back once, when Enter is pressed or the row loses the focus, and
// only when it was changed.
//
// GUI thread only, inside the window's events under the object-space lock.
#pragma once

#include <sys/types.h>

#include <vector>

#include "Tessel/gen/ActivityNameViewState.h"
#include "Tessel/gen/EditActivitiesModel.h"
#include "ovControls/FontMixin.h"
#include "ovControls/containers/ChildViewNodes.h"
#include "ovControls/containers/TableCtrl.h"
#include "ovControls/lists/ListBox.h"
#include "ovControls/scrolling/ViewNode.h"
#include "ovControls/text/TextBox.h"
#include "ovControls/ViewMixins.h"

namespace orvo {

class MActivity;
class MActivityVec;
class TextWriter;

void Print(TextWriter& w, const ActivityNameViewState& v);

// The width of a child's name in the list, which the list keeps while it
// is empty too, so that the buttons beside it stay where they are.
inline constexpr coord_t kActivityNameWidth = 200;

// The table of the list and its buttons; it owns the table's state (its
// EditActivitiesModel fields, the vector and the list's view).
class EditActivitiesTableModel final
    : public EditActivitiesModel_model_mixin<
          EditActivitiesTableModel,
          TableCtrlModelBaseMixin<ViewModelBaseMixin<IObjectBaseMixin<EditActivitiesTableModel>>>> {
  using Base = EditActivitiesModel_model_mixin<
      EditActivitiesTableModel, TableCtrlModelBaseMixin<ViewModelBaseMixin<IObjectBaseMixin<EditActivitiesTableModel>>>>;

 public:
  explicit EditActivitiesTableModel(MActivityVec* vec);
  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<EditActivitiesTableModel, IViewModel, ITableCtrlModel>(this, i);
  }
  ptr<ITableCtrlModel> AsModel() { return gen::InterfaceOf<ITableCtrlModel>(this); }
  void VisitObjects(IObjectVisitor& visitor);
  void OnDestroyViewModel();

  MActivityVec* GetVec() const { return vec_; }
  // The list's view, once a caret change recorded it.
  const ptr<IView>& GetListView() const { return listView_; }
  void RecordListView(ptr<IView> view) { listView_ = view; }
  // Whether the list's view is recorded and holds the keyboard focus.
  bool ListHasTheFocus();

  // What the edit buttons do: each acts only while the list holds the
  // focus. "Move up" and "Move down" move the selection with the child they
  // moved; "Remove" leaves it where it was.
  void MoveUp();
  void MoveDown();
  void Remove();

  // ITableCtrlModel
  int64 GetNumCols() { return 2; }
  int64 GetNumRows() { return 1; }
  void VisitChildViews(IViewVisitor& visitor);
  // (0, 0) the list ("EditActivitiesTableModel::GetListBoxView()"), (0, 1)
  // the edit buttons ("EditActivitiesTableModel::GetButtonsView()").
  ptr<IView> GetCellView(int64 row, int64 col);
  MJustify GetJustification(int64, int64) {
    return MJustify{EHorizJustification::Left, EVertJustification::Top, true, true, false};
  }

 private:
  static EditActivitiesTableModel& Of(void* m) { return *static_cast<EditActivitiesTableModel*>(m); }

  MActivityVec* vec_;
  ptr<IView> listView_;
  ViewNode list_;
  ViewNode buttons_;
};

// The list: one row per child, each the child's name in a text box.
class EditActivitiesListBoxModel final
    : public ListBoxMixin<EditActivitiesListBoxModel,
                          ViewModelBaseMixin<IObjectBaseMixin<EditActivitiesListBoxModel>>> {
  using Base =
      ListBoxMixin<EditActivitiesListBoxModel, ViewModelBaseMixin<IObjectBaseMixin<EditActivitiesListBoxModel>>>;

 public:
  explicit EditActivitiesListBoxModel(EditActivitiesTableModel* state);
  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<EditActivitiesListBoxModel, IViewModel, ITableCtrlModel, IListBoxHandler>(this, i);
  }
  ptr<ITableCtrlModel> AsModel() { return gen::InterfaceOf<ITableCtrlModel>(this); }
  void VisitObjects(IObjectVisitor& visitor);
  void OnDestroyViewModel() { rows_.EvictAll(); }

  // ITableCtrlModel
  int64 GetNumRows();
  coord_t GetSpecifiedColWidth(int64) { return kActivityNameWidth; }
  void VisitChildViews(IViewVisitor& visitor) { rows_.VisitViews(visitor); }
  // "EditActivitiesListBoxModel::GetActvityNameView(" row ")": a text box
  // over a new ActivityNameViewModel of the row.
  ptr<IView> GetCellView(int64 row, int64 col);

  // IListBoxHandler
  bool GetIsMouseCaptured() { return false; }
  bool SetIsMouseCaptured(bool) { return false; }
  int64 GetMouseOverPos() { return state_->GetMouseOverPos(); }
  void SetMouseOverPos(int64 pos);
  int64 GetCaretPos() { return state_->GetSelectedItem(); }
  // Records the list's view, then: a hover never moves the selection; a
  // press on the selected row while the list has the focus (or a name is
  // being edited) goes on to the row's text box; any other press, an arrow
  // key or a drag selects.
  bool SetCaretPos(int64 i, EListBoxItemEvent evt);
  // The selected row in translucent blue, the row under the mouse faintly.
  void DrawOverItem(int64 i, int64 mouseOverPos, int64 caretPos, const Box2d& r);

 private:
  static EditActivitiesListBoxModel& Of(void* m) { return *static_cast<EditActivitiesListBoxModel*>(m); }
  ptr<IView> ListView() { return ptr<IView>(GetTableCtrl()); }

  EditActivitiesTableModel* state_;
  ChildViewNodes<ssize_t> rows_;
};

// The text box of one row: a copy of the child's name, editable while the
// row is selected and EnableEditName is set, written back by Enter or when
// the box loses the focus.
class ActivityNameViewModel final
    : public ActivityNameViewState_model_mixin<
          ActivityNameViewModel,
          FontMixin<TextBoxModelBaseMixin<ViewModelBaseMixin<IObjectBaseMixin<ActivityNameViewModel>>>>> {
  using Base = ActivityNameViewState_model_mixin<
      ActivityNameViewModel,
      FontMixin<TextBoxModelBaseMixin<ViewModelBaseMixin<IObjectBaseMixin<ActivityNameViewModel>>>>>;

 public:
  ActivityNameViewModel(EditActivitiesTableModel* state, int64 row, ptr<IView> listView);
  static const ReflectedClass& Record();
  const ReflectedClass* GetReflectedClass() { return &Record(); }
  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<ActivityNameViewModel, IViewModel, ITextBoxModel>(this, i);
  }
  ptr<ITextBoxModel> AsModel() { return gen::InterfaceOf<ITextBoxModel>(this); }
  void VisitObjects(IObjectVisitor& visitor);
  void OnDestroyViewModel() { EvictFontNode(); }

  int64 Row() const { return row_; }
  const ptr<IView>& TextBoxView() const { return textBox_; }

  // Writes the edited name to the node when it was changed and the row is
  // still a child of the vector, then ends the editing; false (nothing
  // done) when no name was being edited.
  bool Commit();

  // ITextBoxModel
  void SetView(ptr<IView> textBox) { textBox_ = textBox; }
  ColourRGBA GetSelectBlendColour() { return ColourRGBA{0, 0, 1, 0.3f}; }
  // The row's background while it is edited (white, light yellow once
  // changed), then the text in black.
  void CairoDraw(cairo_t* cr, const TextLayout& layout, const Point2d& marginTranslation, const Box2d& rect);
  ColourRGBA GetCaretColour() { return ColourRGBA{0, 0, 0, 1}; }
  int32 GetCaretBlinkMilliSec() { return 500; }
  MMargins GetTextMargins() { return MMargins{3, 1, 3, 1}; }
  bool IsCaretEnabled() { return IsSelected(); }
  bool IsMutable() { return state_->GetEnableEditName() && IsSelected(); }
  coord_t GetSuggestedTextWidth() { return kActivityNameWidth; }
  ESizeCaps GetSizeCaps() { return ESizeCaps::VariableWidthFixedHeight; }
  // Commits; the list takes the focus back when something was committed.
  // Never a line break.
  bool OnEnter();
  // Losing the focus commits and clears the selection.
  bool OnKey(const TextBoxEventInfo& info, const WindowsKeyEvent& evt);
  // A press on the selected row starts editing its name.
  bool OnMouseEvent(const TextBoxEventInfo& info, MouseEvent& evt);
  const xstring& AccessText() { return GetName(); }
  void InsertText(int64 i, const xchar* s, int64 n);
  void DeleteText(int64 i1, int64 i2);

 private:
  bool IsSelected() { return state_->GetSelectedItem() == row_; }

  EditActivitiesTableModel* state_;
  int64 row_;
  ptr<IView> listView_;
  ptr<IView> textBox_;
};

// The column of buttons: the three edit buttons, then, a little apart, the
// add buttons.
class EditActivityButtonsModel final
    : public TableCtrlModelBaseMixin<ViewModelBaseMixin<IObjectBaseMixin<EditActivityButtonsModel>>> {
  using Base = TableCtrlModelBaseMixin<ViewModelBaseMixin<IObjectBaseMixin<EditActivityButtonsModel>>>;

 public:
  explicit EditActivityButtonsModel(EditActivitiesTableModel* state);
  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<EditActivityButtonsModel, IViewModel, ITableCtrlModel>(this, i);
  }
  ptr<ITableCtrlModel> AsModel() { return gen::InterfaceOf<ITableCtrlModel>(this); }
  void VisitObjects(IObjectVisitor& visitor);
  void OnDestroyViewModel();

  // ITableCtrlModel
  int64 GetNumCols() { return 1; }
  int64 GetNumRows() { return 3 + static_cast<int64>(adds_.size()); }
  void VisitChildViews(IViewVisitor& visitor);
  // "Move up" ("EditActivityButtonsModel::GetMoveUpButtonView()"), "Move
  // down" (...GetMoveDownButtonView()) and "Remove"
  // (...GetRemoveButtonView()), then the add buttons (ActivityAdders()),
  // one a row.
  ptr<IView> GetCellView(int64 row, int64 col);
  // The gap above the first add button.
  coord_t GetRowMargin(int64 r) { return r == 3 ? 8 : 0; }
  MJustify GetJustification(int64, int64) {
    return MJustify{EHorizJustification::Stretch, EVertJustification::Centre, false, false, false};
  }

 private:
  static EditActivityButtonsModel& Of(void* m) { return *static_cast<EditActivityButtonsModel*>(m); }

  EditActivitiesTableModel* state_;
  ViewNode moveUp_;
  ViewNode moveDown_;
  ViewNode remove_;
  // The add buttons as made, and as placed in their cells.
  std::vector<ptr<IView>> adds_;
  std::vector<ptr<IView>> placedAdds_;
};

// An add button of the tab: its label and the factory of the node it
// appends.
struct ActivityAdder {
  const char* label;
  MActivity* (*factory)();
};
// The add buttons in the order the tab shows them. The activities the
// buttons make are the features' over this folder: the module's
// registration sets them, the eight "Add node", "Add tessel", "Add image
// library", "Add text document", "Add drawing", "Add image", "Add chat" and
// "Add events"; none until then.
void SetActivityAdders(std::vector<ActivityAdder> adders);
const std::vector<ActivityAdder>& ActivityAdders();

// The tab: the table of the list and its buttons, the add buttons each
// appending one new node.
ptr<IView> CreateEditActivitiesTable(MActivityVec* vec);

}  // namespace orvo
