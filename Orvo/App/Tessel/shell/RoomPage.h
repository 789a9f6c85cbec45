// The room page (addresses "home" and "room/<id>"): the room's activity
// tree filling the window and, over it on demand, the menus (ESC, or the
// pointer pushed against the top left corner), the help panel (F1) and the
// chat overlay. The menus are the back button top left, the room's actions
// menu top centre and, top right, the settings button over the room's
// settings screen. Making the page's model posts "entered the room" into
// the room's events log.
//
// GUI thread only, under the object-space lock of the canvas's event.
#pragma once

#include "Tessel/gen/RoomStackState.h"
#include "ovControls/containers/TableCtrl.h"
#include "ovControls/containers/ViewNodeCells.h"
#include "ovControls/containers/ViewNodeStack.h"
#include "ovGeom/Geom2D.h"
#include "ovUtils/xstring.h"

typedef struct _PangoFontDescription PangoFontDescription;

namespace orvo {

class Room;

// The page's model: child 0 the menus, 1 the chat overlay, 2 the help
// panel, 3 the room's activity table (the stack draws child 0 last, on
// top). ShowEscMenu (path {0}) and ShowHelp (path {1}) start false each
// time a page is made.
class RoomStackViewModel final
    : public RoomStackState_model_mixin<RoomStackViewModel, ViewNodeStackMixin<RoomStackViewModel, 4>> {
 public:
  // How near the top left corner the pointer toggles the menus.
  static constexpr coord_t kHotCorner = 50;
  static constexpr int32 kKeyF1 = 340;
  static constexpr int32 kKeyEscape = 27;

  explicit RoomStackViewModel(Room* room);
  ~RoomStackViewModel() override;
  static const ReflectedClass& Record();
  const ReflectedClass* GetReflectedClass() { return &Record(); }
  void VisitObjects(IObjectVisitor& visitor);

  Room* GetRoom() const { return room_; }
  PangoFontDescription* GetHelpFont() const { return helpFont_; }

  // IViewModel: posts "entered the room".
  void OnCreateViewModel();

  // IStackCtrlModel: the menus and the help panel only while shown, the
  // chat overlay while the root activity enables it.
  ptr<IView> ChildView(size_t i);
  MJustify GetChildJustification(int64 i);
  ESizeCaps GetSizeCaps() { return ESizeCaps(0); }
  // F1 shows or hides the help, ESC the menus (key-down only).
  bool OnKey(const WindowsKeyEvent& e);
  // The hot corner; the event always goes on.
  bool OnMouseEvent(MouseEvent& e);
  // Where the pointer last moved over the page.
  Point2d GetLastPointerPos() const { return lastPos_; }

 private:
  void CornerTouched();

  Room* room_;
  PangoFontDescription* helpFont_;
  Point2d lastPos_{0, 0};
  bool cornerArmed_ = false;
};

// The menus: the back button (Left, Top), the top-right menu (Right, Top)
// and the room's actions menu (Centre, Top).
class RoomEscStackModel final : public ViewNodeStackMixin<RoomEscStackModel, 3> {
 public:
  explicit RoomEscStackModel(Room* room);
  void VisitObjects(IObjectVisitor& visitor);

  MJustify GetChildJustification(int64 i);
  ESizeCaps GetSizeCaps() { return ESizeCaps(0); }

 private:
  Room* room_;
};

// The top-right menu: the settings button (row 0) over the room settings
// screen (row 1), shown while the room's ShowSettingsMenu is true.
class RoomTopRightMenuModel final : public ViewNodeCellsMixin<RoomTopRightMenuModel, 2> {
 public:
  explicit RoomTopRightMenuModel(Room* room);
  void VisitObjects(IObjectVisitor& visitor);

  // The button; the screen only while it is shown.
  ptr<IView> CellView(size_t i);
  MJustify GetJustification(int64, int64);
  ESizeCaps GetSizeCaps() { return ESizeCaps(0); }

  // What the settings button does: ShowSettingsMenu := not ShowSettingsMenu.
  void ToggleSettings();

 private:
  Room* room_;
};

// The room's activity tree: one cell, the root's decorated view; none
// without a root or while the root is hidden.
class RoomTableViewModel final : public ViewNodeCellsMixin<RoomTableViewModel, 1> {
 public:
  explicit RoomTableViewModel(Room* room);
  void VisitObjects(IObjectVisitor& visitor);

  coord_t GetSpecifiedColWidth(int64) { return 0; }
  coord_t GetSpecifiedRowHeight(int64) { return 0; }
  float64 GetColProportion(int64) { return 1; }
  float64 GetRowProportion(int64) { return 1; }
  MJustify GetJustification(int64, int64);
  ESizeCaps GetSizeCaps() { return ESizeCaps(0); }

 private:
  Room* room_;
};

// The help panel's text: 64 spaces and "Help", then the keys, one a line,
// with no line feed after the last.
const xstring& RoomHelpText();

void Print(TextWriter& w, const RoomStackState& v);

// The page of the room: a new RoomStackViewModel, registered, in a stack.
ptr<IView> CreateRoomView(Room* room);
// The room settings screen over the room (null until it is built).
ptr<IView> CreateRoomSettingsView(Room* room);

}  // namespace orvo
