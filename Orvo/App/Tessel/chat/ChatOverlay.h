// The chat overlay of a room: the latest messages of the room's chat in a
// bubble or a glow at the bottom left, the icon of the newest message's
// poster beside it and, after Enter, a box to send a message. Recent
// messages empty after a time the chat's overlay settings give; a thread of
// the overlay's own wakes every 100 ms to expire them while any is shown,
// and waits for the next message when none is.
//
// The models, outermost first: IconAndMessagesModel (a row of the icon and
// the bubble; owns the shared OverlayMessages), ChatIconModelx (the icon),
// MessagesBubbleModel (the bubble around the rest), EditBoxAndMessagesModel
// (the messages above the send box), OverlayMessagesModel (a row of name
// and text per recent message; the insert listener and the expiry thread),
// UserNameTextModelx and ChatMessageTextModelx (the texts) and
// EditChatMessageViewModel2 (the send box).
//
// Threads: the GUI thread (events, drawing, local posts), the completion
// port's workers applying received messages (the insert listener runs there
// under the worker's Exclusive lock: it only patches RecentMessages, which
// invalidates its readers, and touches no window) and the expiry thread
// (under a Transaction lock; stopped and joined as SpaceStepThread.h says).
// Every access to RecentMessages is made under the object-space lock.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "Tessel/SpaceStepThread.h"
#include "Tessel/chat/ChatIconTexture.h"
#include "Tessel/chat/ChatSendBox.h"
#include "Tessel/chat/ChatTextLook.h"
#include "ovControls/FontMixin.h"
#include "ovControls/containers/ChildViewNodes.h"
#include "ovControls/containers/TableCtrl.h"
#include "ovControls/containers/ViewNodeCells.h"
#include "Tessel/gen/EditChatMessageViewModel2State.h"
#include "ovControls/gen/IUBorderCtrlModel.h"
#include "ovControls/scrolling/ViewNode.h"
#include "ovControls/text/EditTextCtrl.h"
#include "ovControls/text/ImmutableTextBoxMixin.h"
#include "ovControls/text/TextBox.h"
#include "ovObject/FieldNotification.h"
#include "ovObject/ModelFieldNodes.h"
#include "ovTessel/gen/MChat.h"
#include "ovTessel/gen/MChatMessage.h"
#include "ovTessel/gen/MChatOverlaySettings.h"
#include "ovTessel/gen/MUser.h"
#include "ovTessel/gen/TUserId.h"
#include "ovUtils/Clock.h"

namespace orvo {

class Users;
class IconAndMessagesModel;

// One entry of the recent messages: the message (null for an empty slot)
// and when the overlay added it.
struct RecentChatMessage {
  MChatMessage* Message = nullptr;
  HPTime Added;

  friend bool operator==(const RecentChatMessage& a, const RecentChatMessage& b) {
    return a.Message == b.Message && a.Added.m_ticks == b.Added.m_ticks;
  }
};

// How an overlay reads the time and how its expiry thread waits between two
// steps: by default the high-resolution clock and a sleep of 100 ms. The
// wait returns early once the thread is asked to stop. A test gives its own
// before the overlay is made.
struct OverlayClock {
  std::function<HPTime()> now;
  SpaceStepThread::Pause wait;
};
// The clock of overlays made from now on; null gives back the default.
void SetOverlayClock(std::shared_ptr<OverlayClock> clock);

// The model shared by the parts of one overlay, held by its
// IconAndMessagesModel: whether the send box is shown and the recent
// messages (newest first), both read through their dependency-graph nodes
// "OverlayMessages::_model_.ShowSendMessageEditBox" and
// "OverlayMessages::_model_.RecentMessages"; the chat, its overlay
// settings and the users.
class OverlayMessages {
 public:
  // Binds the chat's OverlaySettings: a null reference raises
  // DerefNullPrefException.
  OverlayMessages(IconAndMessagesModel* owner, MChat* chat, Users* users);
  ~OverlayMessages();
  OverlayMessages(const OverlayMessages&) = delete;
  OverlayMessages& operator=(const OverlayMessages&) = delete;

  bool GetShowSendMessageEditBox();
  // Readers are invalidated when the value changes.
  void SetShowSendMessageEditBox(bool show);
  const std::vector<RecentChatMessage>& GetRecentMessages();
  // Readers are invalidated, then the vector is stored, whatever it holds.
  void SetRecentMessages(std::vector<RecentChatMessage> messages);

  MChat& GetChat() const { return *chat_; }
  MChatOverlaySettings& GetSettings() const { return *settings_; }
  Users& GetUsers() const { return *users_; }
  // MaxNumRecentMessages, read (and recorded) now, within 1 to 50.
  int32 MaxNumRecentMessages() const;
  HPTime Now() const { return clock_->now(); }
  const std::shared_ptr<OverlayClock>& Clock() const { return clock_; }

  // Messages [i1, i2) of the chat were inserted: each, in order, enters at
  // the front, the vector cut to MaxNumRecentMessages. An element that binds
  // to nothing is left out.
  void AddMessages(ssize32 i1, ssize32 i2);
  // One step of the expiry thread: with expiry on, the messages added more
  // than ExpiryTimeSecs ago become empty slots; the vector is stored (its
  // readers invalidated) only when one did, so that a step that changes
  // nothing draws nothing again. Answers HoldsMessage() after the step.
  bool ExpireMessages();
  // Elements of the chat were erased (a deleted history, here or at a
  // peer): the entries whose message the chat no longer holds become empty
  // slots in their rows, stored as an expiry stores them. Answers
  // HoldsMessage() after it.
  bool ForgetErasedMessages();
  // Whether an entry holds a message (not recorded as a read).
  bool HoldsMessage() const;

  void VisitObjects(IObjectVisitor& visitor) const;
  // Drops the nodes of the two fields.
  void EvictFieldNodes();

 private:
  ptr<IObject> Owner() const;
  // Empties every entry holding a message for which gone(message) is
  // true; stores the vector only when one was emptied.
  template <class Gone>
  bool EmptyEntries(Gone gone);

  IconAndMessagesModel* owner_;
  MChat* chat_;
  MChatOverlaySettings* settings_;
  Users* users_;
  std::shared_ptr<OverlayClock> clock_;
  bool showSendMessageEditBox_ = false;
  std::vector<RecentChatMessage> recentMessages_;
};

// A table control of the overlay of the chat for the users (the chat's
// overlay settings bound first: without them DerefNullPrefException).
ptr<IView> CreateIconAndMessagesView(MChat* chat, Users* users);

// One row: the icon of the newest message's poster, and the bubble.
class IconAndMessagesModel final : public ViewNodeCellsMixin<IconAndMessagesModel, 2, CellLine::Row> {
 public:
  IconAndMessagesModel(MChat* chat, Users* users);
  void VisitObjects(IObjectVisitor& visitor);

  OverlayMessages& Overlay() { return overlay_; }

  MJustify GetJustification(int64, int64);

  // The cached members: the icon (none while the newest entry is empty or
  // its poster has no account) and the bubble.
  ptr<IView> GetIconView() { return CellView(0); }
  ptr<IView> GetMessagesView() { return CellView(1); }

 private:
  OverlayMessages overlay_;
};

// The icon of a poster, fitted into MaxIconWidth by MaxIconHeight.
class ChatIconModelx final : public ChatIconTextureMixin<ChatIconModelx> {
 public:
  ChatIconModelx(IconAndMessagesModel* overlay, const TUserId& user) : overlay_(overlay), user_(user) {}
  void VisitObjects(IObjectVisitor& visitor);

  // The icon's size fitted into the box (none without an account).
  Point2d FittedSize();
  // Binds the user's icon texture (GL context current).
  void BindTexture();

  const TUserId& GetUserId() const { return user_; }

 private:
  IconAndMessagesModel* overlay_;
  TUserId user_;
};

// The bubble (or glow) behind the messages, inside margins 30, 30, 30, 0.
class MessagesBubbleModel final : public ViewModelBaseMixin<IObjectBaseMixin<MessagesBubbleModel>> {
 public:
  explicit MessagesBubbleModel(IconAndMessagesModel* overlay) : overlay_(overlay) {}
  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<MessagesBubbleModel, IViewModel, IUBorderCtrlModel>(this, i);
  }
  ptr<IUBorderCtrlModel> AsModel() { return gen::InterfaceOf<IUBorderCtrlModel>(this); }
  void VisitObjects(IObjectVisitor& visitor);

  ptr<IView> CreateChildView();
  // A rounded rectangle of radius 10 over the inner box, in the glow colour
  // and blurred by 1 (ShowMessageBubble), else filled with a gradient from
  // clear at the top right to the glow colour at the bottom left and
  // blurred by 10.
  void DrawBorder(cairo_t* cr, const Box2d& rect);
  coord_t GetLeftMargin() { return 30; }
  coord_t GetTopMargin() { return 30; }
  coord_t GetRightMargin() { return 30; }
  coord_t GetBottomMargin() { return 0; }

 private:
  IconAndMessagesModel* overlay_;
};

// The messages (row 0) above the send box (row 1, while shown), the column
// MessagesWidth wide. Enter (a character event 13) shows the box and gives
// it the focus.
class EditBoxAndMessagesModel final : public ViewNodeCellsMixin<EditBoxAndMessagesModel, 2> {
 public:
  explicit EditBoxAndMessagesModel(IconAndMessagesModel* overlay);
  void VisitObjects(IObjectVisitor& visitor);

  coord_t GetSpecifiedColWidth(int64 col);
  MJustify GetJustification(int64, int64);
  bool OnKey(const GridMargins&, const DragGridLines&, const WindowsKeyEvent& e);

  ptr<IView> GetMessagesView() { return CellView(0); }
  ptr<IView> GetEditBoxView() { return CellView(1); }

 private:
  IconAndMessagesModel* overlay_;
};

// The recent messages: MaxNumRecentMessages rows of a name (column 0,
// NameWidth wide) and a text; row r shows entry MaxNumRecentMessages - r - 1,
// so the newest is at the bottom. It listens to the chat's insertions and
// erasures (an erased message leaves its row at once) and
// runs the expiry thread from OnCreateViewModel until OnDestroyViewModel
// stops it, which joins it once the lock is released. The thread steps
// every 100 ms while an entry holds a message; while none does (nothing can
// expire) it waits, without waking, until an insertion adds one or it is
// stopped.
class OverlayMessagesModel final
    : public TableCtrlModelBaseMixin<ViewModelBaseMixin<IObjectBaseMixin<OverlayMessagesModel>>> {
 public:
  explicit OverlayMessagesModel(IconAndMessagesModel* overlay);
  // Stops and waits for an expiry thread that OnDestroyViewModel did not
  // stop (the collector runs destructors without the object-space lock,
  // which the thread takes).
  ~OverlayMessagesModel() override;
  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<OverlayMessagesModel, IViewModel, ITableCtrlModel>(this, i);
  }
  ptr<ITableCtrlModel> AsModel() { return gen::InterfaceOf<ITableCtrlModel>(this); }
  void VisitObjects(IObjectVisitor& visitor);

  // Starts the expiry thread (once).
  void OnCreateViewModel();
  // Stops listening.
  void OnUnlinkViewModel();
  // Stops the expiry thread (joined once the calling thread has released
  // the lock) and evicts every member.
  void OnDestroyViewModel();

  int64 GetNumCols() { return 2; }
  int64 GetNumRows();
  void VisitChildViews(IViewVisitor& visitor);
  ptr<IView> GetCellView(int64 row, int64 col);
  coord_t GetSpecifiedColWidth(int64 col);
  float64 GetColProportion(int64 col) { return col == 1 ? 1.0 : 0.0; }
  MJustify GetJustification(int64 row, int64 col);

  bool IsListening() const { return listening_; }
  bool IsExpiryRunning() const { return expiry_.IsRunning(); }
  bool IsExpiryJoined() const { return expiry_.IsJoined(); }
  // Whether the expiry thread waits for a message (no entry holds one).
  bool IsWaitingForMessages() const { return expiry_.IsWaiting(); }

 private:
  ptr<IView> MakeNameView(ssize_t row);
  ptr<IView> MakeMessageView(ssize_t row);
  // The entry that row shows, or null.
  MChatMessage* MessageOfRow(ssize_t row);
  void Listen();
  // Under the object-space lock: whether the thread has messages to expire.
  void NoteMessagesHeld(bool held);

  ptr<IVectorFieldNotifications> AsListener();
  static void OnInsert(void* self, bool localOp, ptr<IObject> obj, const Path& path, FieldAddress fa, ssize32 i1,
                       ssize32 i2);
  static void OnErase(void* self, bool localOp, ptr<IObject> obj, const Path& path, FieldAddress fa, ssize32 i1,
                      ssize32 i2);

  IconAndMessagesModel* overlay_;
  ChildViewNodes<ssize_t> names_;
  ChildViewNodes<ssize_t> messages_;
  bool listening_ = false;
  // Its due flag: an entry holds a message.
  SpaceStepThread expiry_;
};

// "Tahoma" at the overlay's FontSize, normal in every other way.
MFont OverlayFont(const MChatOverlaySettings& settings);
// OverlayFont of an overlay's settings, for FontMixin::FollowFont (arg: the
// IconAndMessagesModel).
MFont OverlayFontOf(void* overlay);

// What the overlay's two texts share: the message list's look without a
// caret, their font OverlayFont (followed as the settings change), no
// editing, and the overlay they belong to.
template <class Final>
class OverlayTextModel : public ChatTextLookMixin<FontMixin<
                             ImmutableTextBoxMixin<TextBoxModelBaseMixin<ViewModelBaseMixin<IObjectBaseMixin<Final>>>>>> {
 public:
  explicit OverlayTextModel(IconAndMessagesModel* overlay) : overlay_(overlay) {
    this->FollowFont(&OverlayFontOf, overlay);
  }
  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<Final, IViewModel, ITextBoxModel>(static_cast<Final*>(this), i);
  }
  ptr<ITextBoxModel> AsModel() { return gen::InterfaceOf<ITextBoxModel>(static_cast<Final*>(this)); }
  void OnDestroyViewModel() { this->EvictFontNode(); }

  bool IsCaretEnabled() { return false; }
  void SetView(ptr<IView> view) { view_ = view; }

 protected:
  IconAndMessagesModel* overlay_;
  ptr<IView> view_;
};

// A poster's name in the user's colour; empty for a poster without an
// account.
class UserNameTextModelx final : public OverlayTextModel<UserNameTextModelx> {
 public:
  UserNameTextModelx(IconAndMessagesModel* overlay, MUser* user) : OverlayTextModel(overlay), user_(user) {}
  void VisitObjects(IObjectVisitor& visitor);

  void CairoDraw(cairo_t* cr, const TextLayout& layout, const Point2d& origin, const Box2d& rect);
  const xstring& AccessText();

 private:
  MUser* user_;
  xstring name_;
};

// A message's text in the overlay's TextColour.
class ChatMessageTextModelx final : public OverlayTextModel<ChatMessageTextModelx> {
 public:
  ChatMessageTextModelx(IconAndMessagesModel* overlay, MChatMessage* message)
      : OverlayTextModel(overlay), message_(message) {}
  void VisitObjects(IObjectVisitor& visitor);

  void CairoDraw(cairo_t* cr, const TextLayout& layout, const Point2d& origin, const Box2d& rect);
  const xstring& AccessText();

 private:
  MChatMessage* message_;
};

// The send box: its Text a model field of its own, edited by recorded
// writes. Enter posts a text that is not empty as the local user, empties
// the box by one recorded erase and, in every case, hides the box.
class EditChatMessageViewModel2 final
    : public ChatSendBoxMixin<EditChatMessageViewModel2State_model_mixin<
          EditChatMessageViewModel2,
          EditTextCtrlModelBaseMixin<ViewModelBaseMixin<IObjectBaseMixin<EditChatMessageViewModel2>>>>> {
 public:
  explicit EditChatMessageViewModel2(IconAndMessagesModel* overlay);
  static const ReflectedClass& Record();
  const ReflectedClass* GetReflectedClass() { return &Record(); }
  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<EditChatMessageViewModel2, IViewModel, IEditTextCtrlModel>(this, i);
  }
  ptr<IEditTextCtrlModel> AsModel() { return gen::InterfaceOf<IEditTextCtrlModel>(this); }
  void VisitObjects(IObjectVisitor& visitor);

  // The box is made when Enter asks for it: its text box takes the focus
  // once it exists (the control makes it when it is first laid out).
  void SetView(ptr<IView> textBox) { textBox_ = textBox; }
  void OnCreateViewModel();

  bool OnEnter();

 private:
  IconAndMessagesModel* overlay_;
  ptr<IView> textBox_;
};

}  // namespace orvo
