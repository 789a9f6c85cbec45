/*
 * Shows a room as a stack of four children: the Esc menus, the chat overlay, the help panel and
 * the table holding the root activity's view. CreateRoomView makes the stack's model, and the
 * model's builders make the nested models and views when a child is asked for. Keys and the
 * pointer only flip flags on the page or the room; ChildView and CellView read those flags and
 * answer an empty view for what is hidden. Builders, visibility cases and justifications are
 * matched by position, so a child that is moved or inserted must be moved in all of them. The
 * models hold plain pointers to the room, use them without a null check, and report the room in
 * VisitObjects.
 */
#include "Tessel/shell/RoomPage.h"

#include <pango/pango.h>

#include "Tessel/NewObject.h"
#include "Tessel/RunTimeClass.h"
#include "Tessel/activities/Activity.h"
#include "Tessel/chat/Chat.h"
#include "Tessel/chat/ChatOverlay.h"
#include "Tessel/shell/AppContext.h"
#include "Tessel/world/Arena.h"
#include "Tessel/shell/ArenaPages.h"
#include "Tessel/shell/Browser.h"
#include "Tessel/world/ShellViews.h"
#include "Tessel/world/Users.h"
#include "ovControls/buttons/UButtonCtrl.h"
#include "ovControls/containers/ContainerViews.h"
#include "ovControls/gen/CreateSimpleLinearGradientBackdrop.h"
#include "ovControls/gen/CreateSimpleMarginsCtrl.h"
#include "ovControls/gen/CreateSimpleStaticTextCtrl2.h"
#include "ovControls/gen/CreateStackCtrl.h"
#include "ovControls/gen/CreateTableCtrl.h"
#include "ovControls/gen/MCornerColours.h"
#include "ovObject/IObjectVisitor.h"
#include "ovObject/ObjectSpace.h"
#include "ovTessel/gen/MChat.h"
#include "ovTessel/gen/MChatOverlaySettings.h"
#include "ovTessel/gen/MUser.h"
#include "ovUtils/TextWriter.h"
#include "ovView/Justify.h"
#include "ovView/MouseEvent.h"
#include "ovView/WindowsKeyEvent.h"

namespace orvo {
namespace {

// The caller owns the description and must free it with pango_font_description_free; the page does
// so in its destructor. The size is absolute, so 13 * PANGO_SCALE means 13 device units whatever
// the screen's resolution, not 13 points.
PangoFontDescription* NewHelpFont() {
  PangoFontDescription* f = pango_font_description_new();
  pango_font_description_set_family(f, "Arial");
  pango_font_description_set_absolute_size(f, 13 * PANGO_SCALE);
  return f;
}

// Built from the inside out: white text, a margin of 10 on each side, then the gradient behind
// both. The font is the page's own and is not freed here.
ptr<IView> CreateHelpView(RoomStackViewModel& page) {
  const ptr<IView> text = CreateSimpleStaticTextCtrl2(RoomHelpText(), page.GetHelpFont(), ColourRGBA{1, 1, 1, 1});
  const ptr<IView> margins = CreateSimpleMarginsCtrl(text, MMargins{10, 10, 10, 10});
  const ColourRGBA top{0.1f, 0.6f, 0.7f, 0.95f}, bottom{0.2f, 0.5f, 1.0f, 0.95f};
  return CreateSimpleLinearGradientBackdrop(margins, MCornerColours{top, top, bottom, bottom});
}

// The model is made with a bare new and handed to RegisterGcObject before the control gets it;
// nothing here deletes it. The other models of the page are made in the same order.
ptr<IView> CreateRoomTable(Room* room) {
  auto* model = new RoomTableViewModel(room);
  RegisterGcObject(model->AsIObject());
  return CreateTableCtrl(model->AsModel());
}

ptr<IView> CreateRoomMenus(Room* room) {
  auto* model = new RoomEscStackModel(room);
  RegisterGcObject(model->AsIObject());
  return CreateStackCtrl(model->AsModel());
}

// The overlay of the room's chat (not its events log), once the chat has
// overlay settings. A chat without them gets new ones with their defaults
// from a task on the page's view, as a recorded write; the write makes this
// node stale, so the overlay shows at the next drawing.
ptr<IView> CreateChatOverlay(RoomStackViewModel& page) {
  Room* room = page.GetRoom();
  MChat* chat = FindChatActivity(room->GetRootActivity(), false);
  if (chat == nullptr) return {};
  if (TryDerefPref(chat->GetOverlaySettings())) return CreateIconAndMessagesView(chat, room->GetUsers());
  // The write is put off to a task because this code runs while the page is being asked for its
  // child; the empty view returned below stands in until then.
  PostViewTask(ptr<IView>(page.GetStackCtrl()), [chat] {
    // The overlay may be asked for again before the first task has run, which posts a second one.
    // Looking again here keeps the settings already set from being replaced by fresh defaults.
    if (TryDerefPref(chat->GetOverlaySettings())) return;
    auto* settings = NewRegistered<MChatOverlaySettings>();
    chat->SetOverlaySettings(cref<MChatOverlaySettings>(settings));
  });
  return {};
}

AppContext* RoomContextOf(Room* room) { return AppContextOf(room->GetArena()); }

}  // namespace

// ---- the page

RoomStackViewModel::RoomStackViewModel(Room* room)
    : RoomStackState_model_mixin(
          Children{{{"RoomStackViewModel::GetEscMenu()", [](void* m) { return CreateRoomMenus(Of(m).room_); }},
                    {"RoomStackViewModel::GetChatOverlayView()", [](void* m) { return CreateChatOverlay(Of(m)); }},
                    {"RoomStackViewModel::GetHelpView()", [](void* m) { return CreateHelpView(Of(m)); }},
                    {"RoomStackViewModel::GetTableView()", [](void* m) { return CreateRoomTable(Of(m).room_); }}}}),
      room_(room),
      helpFont_(NewHelpFont()) {
  RunTimeClass<RoomStackViewModel>::NoteModelOffset(*this);
}

RoomStackViewModel::~RoomStackViewModel() { pango_font_description_free(helpFont_); }

const ReflectedClass& RoomStackViewModel::Record() {
  return RunTimeClass<RoomStackViewModel>::Record("orvo::RoomStackViewModel");
}

// room_ is a plain pointer that the base class knows nothing of, so the visitor learns of the room
// only through this extra visit.
void RoomStackViewModel::VisitObjects(IObjectVisitor& visitor) {
  ViewNodeStackMixin::VisitObjects(visitor);
  VisitPtr(visitor, room_->AsIObject());
}

// Announces the local user in the events log, not in the chat that the overlay shows. Without an
// events log, users or a local user, nothing is posted and the page works as usual.
void RoomStackViewModel::OnCreateViewModel() {
  MChat* events = FindChatActivity(room_->GetRootActivity(), true);
  if (events == nullptr) return;
  Users* users = room_->GetUsers();
  MUser* local = users != nullptr ? users->GetLocalUser() : nullptr;
  if (local == nullptr) return;
  PostChatMessage(*events, local->GetUserId(), xstring("entered the room"));
}

// The index follows the order of the constructor's list: 0 menus, 1 chat overlay, 2 help, 3
// activity table. A hidden child is answered before the base class is asked, so its builder is not
// run for it. The overlay has no flag on the page: the root activity's model decides at each call,
// and a room without a root activity shows none.
ptr<IView> RoomStackViewModel::ChildView(size_t i) {
  switch (i) {
    case 0:
      return GetShowEscMenu() ? ViewNodeStackMixin::ChildView(0) : ptr<IView>();
    case 1: {
      Activity* root = room_->GetRootActivity();
      return root != nullptr && root->GetModel().EnableChatOverlay(*root) ? ViewNodeStackMixin::ChildView(1)
                                                                          : ptr<IView>();
    }
    case 2:
      return GetShowHelp() ? ViewNodeStackMixin::ChildView(2) : ptr<IView>();
    default:
      return ViewNodeStackMixin::ChildView(i);
  }
}

// Same indices as ChildView. The menus (0) and the activity table (3) fill the page; the overlay
// and the help panel sit at its bottom edge, left and centred.
MJustify RoomStackViewModel::GetChildJustification(int64 i) {
  switch (i) {
    case 1:
      return JustifyAs(EHorizJustification::Left, EVertJustification::Bottom);
    case 2:
      return JustifyAs(EHorizJustification::Centre, EVertJustification::Bottom);
    default:
      return JustifyAs(EHorizJustification::Stretch, EVertJustification::Stretch);
  }
}

// Answers true only for the two keys it handles, on key down; a key up or any other kind of key
// event is left alone, so one press flips a flag once and not again on release.
bool RoomStackViewModel::OnKey(const WindowsKeyEvent& e) {
  if (e.keyEventType != EKeyEventType::StandardEvent || !e.IsKeyDown()) return false;
  switch (e.GetKeyCode()) {
    case kKeyF1:
      SetShowHelp(!GetShowHelp());
      return true;
    case kKeyEscape:
      SetShowEscMenu(!GetShowEscMenu());
      return true;
    default:
      return false;
  }
}

// Opens or closes the Esc menus when the pointer touches the top left corner. The answer is false
// in every case, so the touch is not claimed as handled. While a view has captured the mouse
// nothing is looked at, and lastPos_ keeps its value from before the capture.
bool RoomStackViewModel::OnMouseEvent(MouseEvent& e) {
  if (e.captureView) return false;
  if (e.type == EMouseEventType::LEAVE) {
    // A fast pointer can leave through the top edge without a move at y == 0 being seen. If the
    // last move was inside the corner square, leaving upwards counts as a touch too.
    if (e.windowPos.y < 0 && lastPos_.x < kHotCorner && lastPos_.y < kHotCorner) CornerTouched();
  } else if (e.type == EMouseEventType::MOVE) {
    const Point2d p = e.pos;
    lastPos_ = p;
    // A touch needs the very edge: (0, 0) is one, while (1, 1) is not. Arming again needs a
    // coordinate beyond kHotCorner, so a pointer that slides from (0, 0) to (1, 0) and back
    // toggles the menus once, and one resting at exactly kHotCorner neither touches nor arms.
    if ((p.y == 0 && p.x < kHotCorner) || (p.x == 0 && p.y < kHotCorner))
      CornerTouched();
    else if (p.y > kHotCorner || p.x > kHotCorner)
      cornerArmed_ = true;
  }
  return false;
}

// Disarms on every touch, so the moves that follow along the edge do nothing until OnMouseEvent
// has seen the pointer outside the corner.
void RoomStackViewModel::CornerTouched() {
  if (cornerArmed_) SetShowEscMenu(!GetShowEscMenu());
  cornerArmed_ = false;
}

// Writes the menu flag first, then the help flag: with the menus open and the help hidden,
// "RoomStackViewModel(true,false)".
void Print(TextWriter& w, const RoomStackState& v) {
  w << "RoomStackViewModel(" << (v.ShowEscMenu ? "true" : "false") << ',' << (v.ShowHelp ? "true" : "false") << ')';
}

// ---- the menus

RoomEscStackModel::RoomEscStackModel(Room* room)
    : ViewNodeStackMixin(Children{{{"RoomEscStackModel::GetTopLeftMenu()",
                                    [](void* m) { return CreateBackButton(RoomContextOf(Of(m).room_)); }},
                                   {"RoomEscStackModel::GetTopRightMenu()",
                                    [](void* m) {
                                      auto* menu = new RoomTopRightMenuModel(Of(m).room_);
                                      RegisterGcObject(menu->AsIObject());
                                      return CreateTableCtrl(menu->AsModel());
                                    }},
                                   {"RoomEscStackModel::GetActionsMenu()",
                                    [](void* m) {
                                      // The actions menu comes from the root activity's own model;
                                      // without a root activity this child is empty and the two
                                      // corner menus remain.
                                      Activity* root = Of(m).room_->GetRootActivity();
                                      return root != nullptr ? root->GetModel().CreateActionsMenu(*root) : ptr<IView>();
                                    }}}}),
      room_(room) {}

void RoomEscStackModel::VisitObjects(IObjectVisitor& visitor) {
  ViewNodeStackMixin::VisitObjects(visitor);
  VisitPtr(visitor, room_->AsIObject());
}

MJustify RoomEscStackModel::GetChildJustification(int64 i) {
  switch (i) {
    case 0:
      return JustifyAs(EHorizJustification::Left, EVertJustification::Top);
    case 1:
      return JustifyAs(EHorizJustification::Right, EVertJustification::Top);
    default:
      return JustifyAs(EHorizJustification::Centre, EVertJustification::Top);
  }
}

// ---- the top-right menu

RoomTopRightMenuModel::RoomTopRightMenuModel(Room* room)
    : ViewNodeCellsMixin(Cells{{{"RoomTopRightMenuModel::GetSettingsButton()",
                            [](void* m) {
                              RoomTopRightMenuModel* menu = &Of(m);
                              // The button's action keeps a bare pointer to this menu model, so
                              // the model has to live as long as the button can be clicked.
                              return CreateSimpleBitmapButton(
                                  LoadSettingsButtonImage(), [menu] { menu->ToggleSettings(); }, Point2d{-1, -1});
                            }},
                           {"RoomTopRightMenuModel::GetSettingsView()",
                            [](void* m) { return CreateRoomSettingsView(Of(m).room_); }}}}),
      room_(room) {}

void RoomTopRightMenuModel::VisitObjects(IObjectVisitor& visitor) {
  ViewNodeCellsMixin::VisitObjects(visitor);
  VisitPtr(visitor, room_->AsIObject());
}

// Cell 1, the settings view, is empty until the room's flag is set. The flag is kept in the room
// and not in this model, so a menu model built anew shows the settings as they were left.
ptr<IView> RoomTopRightMenuModel::CellView(size_t i) {
  if (i == 1 && !room_->GetShowSettingsMenu()) return nullptr;
  return ViewNodeCellsMixin::CellView(i);
}

MJustify RoomTopRightMenuModel::GetJustification(int64, int64) {
  return JustifyAs(EHorizJustification::Right, EVertJustification::Top);
}

void RoomTopRightMenuModel::ToggleSettings() { room_->SetShowSettingsMenu(!room_->GetShowSettingsMenu()); }

// ---- the activity table

RoomTableViewModel::RoomTableViewModel(Room* room)
    : ViewNodeCellsMixin(Cells{{{"RoomTableViewModel::GetActivityView()",
                            [](void* m) {
                              Activity* root = Of(m).room_->GetRootActivity();
                              return root != nullptr ? CreateDecoratedView(*root) : ptr<IView>();
                            }}}}),
      room_(room) {}

void RoomTableViewModel::VisitObjects(IObjectVisitor& visitor) {
  ViewNodeCellsMixin::VisitObjects(visitor);
  VisitPtr(visitor, room_->AsIObject());
}

MJustify RoomTableViewModel::GetJustification(int64, int64) {
  return JustifyAs(EHorizJustification::Stretch, EVertJustification::Stretch);
}

// ---- the help text and the page

const xstring& RoomHelpText() {
  // The text is joined once, at the first call, and every later call returns the same string, so
  // the reference stays good until the program ends.
  static const xstring text = [] {
    static const char* const lines[] = {
        "                                                                Help",
        "",
        "F1 toggles this help information",
        "",
        "ENTER allows for sending a chat message",
        "",
        "TAB toggles status information",
        "",
        "ALT-ENTER toggles full screen mode",
        "",
        "ESC toggles the menus:",
        "    Top left green back button returns you to the introduction screen",
        "    Top left menu button toggles the room activities buttons",
        "    Top centre menu button toggles the action buttons",
        "    Top right cogs button toggles the settings menu",
        "",
        "To set your icon use the 'Icons' activities button to view the icons and double click",
        "on an icon to select it",
        "",
        "For the tessel:",
        "    Arrow keys or drag the board with the mouse to pan",
        "",
        "    PAGE UP/DN or the mouse wheel to zoom",
        "",
        "    HOME key resets the pan and zoom",
        "",
        "    Drag pieces with the mouse to put together the tessel",
        "",
        "    CTRL-X moves unconnected pieces off the ghost image",
        "",
        "    To organise the pieces right click to set a destination position then left click on pieces or",
        "    drag a rectangle while holding down SHIFT key to send pieces to the destination position. Right",
        "    click again to unset the destination position",
        "",
        "    Cheat for the edge pieces: after setting a destination position, CTRL+arrowkey can be used to",
        "    send the left, top, right or bottom edge pieces to the destination position",
    };
    xstring s;
    bool first = true;
    for (const char* line : lines) {
      // The line break goes before each line but the first, so the text has none at its end. An
      // empty entry becomes a blank line: "a", "", "b" give "a\n\nb".
      if (!first) s.Append("\n");
      s.Append(line);
      first = false;
    }
    return s;
  }();
  return text;
}

ptr<IView> CreateRoomView(Room* room) {
  auto* model = new RoomStackViewModel(room);
  RegisterGcObject(model->AsIObject());
  return CreateStackCtrl(model->AsModel());
}

}  // namespace orvo
