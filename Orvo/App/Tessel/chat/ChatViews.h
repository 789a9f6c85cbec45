// What a chat shows inside the activity tree: the message list (one row per
// message: the poster's icon on the left; on the right the poster's name,
// the day and the time above the message's text) and, for a chat that is
// not an events log, an edit box under the list in which Enter posts the
// typed message.
//
//   table (ChatViewModel)
//   ├── scroll view (ScrollChatMessagesModel)
//   │   └── table (ChatMessageTableModel), one row per message
//   │       ├── texture control (ChatIconModel)
//   │       └── grid layout (VBoxModel)
//   │           ├── text box (UserNameTextModel)
//   │           └── text box (ChatMessageTextModel)
//   └── edit-text control (EditChatMessageViewModel)
//
// The list keeps one pair of views per message and patches it from the
// insertions into and erasures from the chat's Messages (so a new message
// costs one row). Messages and their posters come from peers: a poster the
// accounts do not hold shows an empty name and no icon. GUI thread, under
// the window's object-space lock; the list's listeners also hear messages
// applied on completion-port workers, under their lock, where they touch
// no window (see SyncCalculatedVector.h).
#pragma once

#include <sys/types.h>

#include <memory>

#include "Tessel/chat/ChatIconTexture.h"
#include "Tessel/chat/ChatSendBox.h"
#include "Tessel/chat/ChatTextLook.h"
#include "ovControls/FontMixin.h"
#include "Tessel/gen/EditChatMessageState.h"
#include "ovControls/SyncCalculatedVector.h"
#include "ovControls/containers/GridLayout.h"
#include "ovControls/containers/TableCtrl.h"
#include "ovControls/containers/ViewNodeCells.h"
#include "ovControls/scrolling/PanView.h"
#include "ovControls/scrolling/ScrollView.h"
#include "ovControls/scrolling/ViewNode.h"
#include "ovControls/text/EditTextCtrl.h"
#include "ovControls/text/ImmutableTextBoxMixin.h"
#include "ovControls/text/TextBox.h"
#include "ovTessel/gen/MChat.h"
#include "ovTessel/gen/MChatMessage.h"
#include "ovTessel/gen/MUser.h"
#include "ovTessel/gen/TUserId.h"
#include "ovView/TextLayout.h"

namespace orvo {

class Sound;
class Users;

// ---- the list's rules, as functions

// The widest IconWidth a chat uses; values outside [0, kMaxChatIconWidth]
// (a peer may write any) are clamped where they are read.
inline constexpr int32 kMaxChatIconWidth = 960;
int32 ClampChatIconWidth(int32 iconWidth);
// The IconWidth a drag of the icons' margin writes: the width at the
// drag's start plus the shift, clamped to [0, 960] and truncated.
int32 DraggedChatIconWidth(int32 widthAtStart, coord_t shift);
// An icon of size (iw, ih) fitted into a box iconWidth wide and
// iconWidth / 1.25 high, never enlarged.
Point2d FitChatIcon(int32 iconWidth, coord_t iw, coord_t ih);
// A message's header: the name, four spaces, the day ("ddd"), a space and
// the time of day ("hh':'mmtt"), local time.
xstring ChatMessageHeader(const xstring& name, const HPTime& time);
// The poster of a message, or null when the accounts do not hold them (or
// there are no accounts).
MUser* FindChatPoster(Users* users, const TUserId& id);

// The message list of a chat (a scroll view), and the chat view: the list
// above the edit box. Null without users.
ptr<IView> CreateChatMessagesView(MChat* chat, Users* users);
ptr<IView> CreateChatView(MChat* chat, Users* users);

// ---- the chat view

class EditChatMessageViewModel;

// Row 0 the list ("ChatViewModel::GetChatMessagesView()"), row 1 the edit
// box ("ChatViewModel::GetEditChatMessageView()").
class ChatViewModel final : public ViewNodeCellsMixin<ChatViewModel, 2> {
 public:
  ChatViewModel(MChat* chat, Users* users);
  void VisitObjects(IObjectVisitor& visitor);

  MMargins GetCellMargins(int64, int64) { return MMargins{1, 1, 1, 1}; }
  coord_t GetColMargin(int64) { return 0; }
  coord_t GetRowMargin(int64) { return 0; }
  coord_t GetSpecifiedColWidth(int64) { return 0; }
  coord_t GetSpecifiedRowHeight(int64 row) { return row == 1 ? -1 : 0; }
  float64 GetColProportion(int64) { return 1; }
  float64 GetRowProportion(int64 row) { return row == 0 ? 1 : 0; }
  MJustify GetJustification(int64, int64);
  void DrawBelow(const GridMargins& gm, const DragGridLines& dgl, const Box2d& visible);

  // The edit box's model, once the box was made.
  EditChatMessageViewModel* GetEditModel() const { return editModel_; }

 private:
  MChat* chat_;
  Users* users_;
  EditChatMessageViewModel* editModel_ = nullptr;
};

// The edit box: the typed text in its own recorded field Text (path {0}).
class EditChatMessageViewModel final
    : public ChatSendBoxMixin<EditChatMessageState_model_mixin<
          EditChatMessageViewModel,
          EditTextCtrlModelBaseMixin<ViewModelBaseMixin<IObjectBaseMixin<EditChatMessageViewModel>>>>> {
 public:
  EditChatMessageViewModel(MChat* chat, const TUserId& localUser) : chat_(chat), localUser_(localUser) {}
  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<EditChatMessageViewModel, IViewModel, IEditTextCtrlModel>(this, i);
  }
  ptr<IEditTextCtrlModel> AsModel() { return gen::InterfaceOf<IEditTextCtrlModel>(this); }
  void VisitObjects(IObjectVisitor& visitor);

  const TUserId& GetLocalUserId() const { return localUser_; }

  // IEditTextCtrlModel (the edits of Text: ChatSendBoxMixin)
  // A text that is not empty is posted as the local user, inside a
  // Transaction lock, and the box emptied by one recorded erase; never a
  // line break.
  bool OnEnter();

 private:
  MChat* chat_;
  TUserId localUser_;
};

// The scroll view around the list: its vertical translation counts from the
// bottom, so the newest messages are in view at the start.
class ScrollChatMessagesModel final
    : public ScrollViewModelBaseMixin<PanViewModelBaseMixin<
          TransientPanMixin<ScrollChatMessagesModel, IObjectBaseMixin<ScrollChatMessagesModel>>>> {
 public:
  ScrollChatMessagesModel(MChat* chat, Users* users) : chat_(chat), users_(users) {}
  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<ScrollChatMessagesModel, IViewModel, IScrollViewModel>(this, i);
  }
  ptr<IScrollViewModel> AsModel() { return gen::InterfaceOf<IScrollViewModel>(this); }
  void VisitObjects(IObjectVisitor& visitor);

  // A table over a new ChatMessageTableModel.
  ptr<IView> CreateView();
  EPanPolicy GetPanPolicyX() { return EPanPolicy::AmbientSize; }
  bool TranslateRelativeToTop() { return false; }
  EScrollBarPolicy GetHorizScrollBarPolicy() { return EScrollBarPolicy::Never; }
  EScrollBarPolicy GetVertScrollBarPolicy() { return EScrollBarPolicy::Always; }

 private:
  MChat* chat_;
  Users* users_;
};

// The views of one message: its icon and the column of header and text.
struct ChatMessageRow {
  ptr<IView> icon;
  ptr<IView> text;
};

// The list: two columns, one row per message.
class ChatMessageTableModel final
    : public SyncCalculatedVectorMixin<
          ChatMessageTableModel, ChatMessageRow,
          TableCtrlModelBaseMixin<ViewModelBaseMixin<IObjectBaseMixin<ChatMessageTableModel>>>> {
 public:
  ChatMessageTableModel(MChat* chat, Users* users);
  ~ChatMessageTableModel() override;
  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<ChatMessageTableModel, IViewModel, ITableCtrlModel>(this, i);
  }
  ptr<ITableCtrlModel> AsModel() { return gen::InterfaceOf<ITableCtrlModel>(this); }
  void VisitObjects(IObjectVisitor& visitor);

  MChat* GetChat() const { return chat_; }
  Users* GetUsers() const { return users_; }
  // Times the message sound was started.
  int32 GetSoundPlays() const { return soundPlays_; }
  // Loads the sound from another file (tests); false when it does not load.
  bool LoadSound(const char* path);

  // IViewModel: linking loads the message sound and starts listening for
  // other users' messages; unlinking stops both listeners (the rows are
  // built anew at the next use); destroying releases the rows.
  void OnLinkViewModel();
  void OnUnlinkViewModel();
  void OnDestroyViewModel() { EvictSyncedVector(); }

  // ITableCtrlModel
  int64 GetNumCols() { return 2; }
  int64 GetNumRows();
  void VisitChildViews(IViewVisitor& visitor);
  ptr<IView> GetCellView(int64 row, int64 col);
  coord_t GetColMargin(int64 c) { return c == 1 ? 2 : 0; }
  coord_t GetRowMargin(int64) { return 1; }
  coord_t GetSpecifiedColWidth(int64 col);
  coord_t GetSpecifiedRowHeight(int64) { return -1; }
  float64 GetColProportion(int64 col) { return col == 0 ? 0 : 1; }
  float64 GetRowProportion(int64) { return 0; }
  MJustify GetJustification(int64 row, int64 col);
  void DrawBelow(const GridMargins& gm, const DragGridLines& dgl, const Box2d& visible);
  // The margin between icons and texts can be dragged (its band widened
  // by 3 either side); dragging it writes IconWidth.
  bool EnableDragColMargin(int64 c, MMargins& margins);
  void OnBeginDragColMargin(int64) { widthAtDragStart_ = ClampChatIconWidth(chat_->GetIconWidth()); }
  void OnDragColMargin(int64 c, coord_t shift);

  // ---- the rows (SyncCalculatedVectorMixin)
  FieldAddress GetSyncedField() { return const_cast<xvector<cref<MChatMessage>>*>(&chat_->GetModel().Messages); }
  ssize_t GetSyncedCount() { return chat_->GetModel().Messages.Count(); }
  bool IsSyncedElementBuilt(const ChatMessageRow& r) { return static_cast<bool>(r.icon); }
  void BuildSyncedElement(ssize_t i, ChatMessageRow& r);
  void ReleaseSyncedElement(ChatMessageRow& r);
  void RenumberSyncedElement(ChatMessageRow& r, ssize_t i);

 private:
  static void HeardForSound(void* owner, bool insert, bool localOp, ptr<IObject> obj, FieldAddress fa, ssize32 i1,
                            ssize32 i2);

  MChat* chat_;
  Users* users_;
  TUserId localUser_{};
  std::unique_ptr<Sound> sound_;
  int32 soundPlays_ = 0;
  int32 widthAtDragStart_ = 0;
  VectorFieldListener soundListener_{this, &HeardForSound};
};

// A message's icon: the poster's icon texture, fitted to the chat's
// IconWidth.
class ChatIconModel final : public ChatIconTextureMixin<ChatIconModel> {
 public:
  ChatIconModel(ChatMessageTableModel* table, MChatMessage* message) : table_(table), message_(message) {}
  void VisitObjects(IObjectVisitor& visitor);

  // The icon's size fitted to the chat's IconWidth (none for a poster the
  // accounts do not hold).
  Point2d FittedSize();
  void BindTexture();

 private:
  ChatMessageTableModel* table_;
  MChatMessage* message_;
};

// The column of a message's header over its text.
class VBoxModel final : public GridLayoutModelBaseMixin<ViewModelBaseMixin<IObjectBaseMixin<VBoxModel>>> {
 public:
  VBoxModel(ptr<IView> header, ptr<IView> text) : header_(header), text_(text) {}
  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<VBoxModel, IViewModel, IGridLayoutModel>(this, i);
  }
  ptr<IGridLayoutModel> AsModel() { return gen::InterfaceOf<IGridLayoutModel>(this); }
  void VisitObjects(IObjectVisitor& visitor);

  int64 GetNumCols() { return 1; }
  int64 GetNumRows() { return 2; }
  ptr<IView> CreateView(int64 row, int64 col);
  float64 GetColProportion(int64) { return 1; }
  MJustify GetJustification(int64, int64);

 private:
  ptr<IView> header_;
  ptr<IView> text_;
};

// What the two read-only texts of a row share: the chat's font (cached, and
// following the chat's Font), the chat's look of a paragraph, no editing.
MFont ChatFontOf(void* chat);
template <class Final>
class ChatRowTextMixin : public ChatTextLookMixin<FontMixin<
                             ImmutableTextBoxMixin<TextBoxModelBaseMixin<ViewModelBaseMixin<IObjectBaseMixin<Final>>>>>> {
 public:
  ChatRowTextMixin(MChat* chat, MChatMessage* message) : chat_(chat), message_(message) {
    this->FollowFont(&ChatFontOf, chat);
  }
  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<Final, IViewModel, ITextBoxModel>(static_cast<Final*>(this), i);
  }
  ptr<ITextBoxModel> AsModel() { return gen::InterfaceOf<ITextBoxModel>(static_cast<Final*>(this)); }
  void OnDestroyViewModel() { this->EvictFontNode(); }
  void SetView(ptr<IView>) {}

 protected:
  MChat* chat_;
  MChatMessage* message_;
};

// The header of a message, in the poster's colour.
class UserNameTextModel final : public ChatRowTextMixin<UserNameTextModel> {
 public:
  UserNameTextModel(MChat* chat, MChatMessage* message, MUser* user) : ChatRowTextMixin(chat, message), user_(user) {}
  void VisitObjects(IObjectVisitor& visitor);

  // Rebuilt on every call (the poster's name, the message's time).
  const xstring& AccessText();
  void CairoDraw(cairo_t* cr, const TextLayout& layout, const Point2d& origin, const Box2d& rect);

 private:
  MUser* user_;
  xstring header_;
};

// The text of a message, in the chat's TextColour.
class ChatMessageTextModel final : public ChatRowTextMixin<ChatMessageTextModel> {
 public:
  using ChatRowTextMixin::ChatRowTextMixin;
  void VisitObjects(IObjectVisitor& visitor);

  const xstring& AccessText();
  void CairoDraw(cairo_t* cr, const TextLayout& layout, const Point2d& origin, const Box2d& rect);
};

}  // namespace orvo
