/*
 * Builds a chat's views from nested models: a table holds a scroll view and an edit box, the
 * scroll view holds the message table, and that table makes an icon and a header-over-text column
 * for each message. Enter in the edit box posts to the MChat; the message table listens to its
 * Messages, builds rows when it is next evaluated and plays a sound for another user's message.
 * The models hold the MChat and Users as raw pointers and report them in VisitObjects.
 */
#include "Tessel/chat/ChatViews.h"

#include <GL/gl.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <string>
#include <utility>

#include "Tessel/chat/Chat.h"
#include "Tessel/chat/ChatIconSize.h"
#include "Tessel/world/Environment.h"
#include "Tessel/world/Users.h"
#include "ovControls/containers/GridMargins.h"
#include "ovControls/gen/CreateEditTextCtrl.h"
#include "ovControls/gen/CreateGridLayout.h"
#include "ovControls/gen/CreateScrollView.h"
#include "ovControls/gen/CreateTableCtrl.h"
#include "ovControls/gen/CreateTextBox.h"
#include "ovControls/gen/CreateTextureCtrl.h"
#include "ovModel/Colour.h"
#include "ovObject/CSpaceLock.h"
#include "ovObject/ModelFieldNodes.h"
#include "ovObject/ObjectSpace.h"
#include "ovPersistStore/Pref.h"
#include "ovTessel/gen/MChatMessage.h"
#include "ovTessel/gen/MUser.h"
#include "ovUtils/Clock.h"
#include "ovView/Justify.h"
#include "ovView/Sound.h"
#include "ovView/Texture.h"

namespace orvo {

namespace {

// The new model is registered with the garbage collector at once and returned as a raw pointer. No
// caller deletes it; it has to stay reachable through the VisitObjects of something that is itself
// alive.
template <class M, class... A>
M* NewChatModel(A&&... args) {
  auto* m = new M(std::forward<A>(args)...);
  RegisterGcObject(m->AsIObject());
  return m;
}

// Changes only the row in the cell's context, since inserting or erasing messages never moves a
// view to another column. The row of a null message has no views, hence the null test.
void RenumberChatCell(ptr<IView> view, ssize_t row) {
  if (!view) return;
  if (auto* cell = dynamic_cast<TableCellContext*>(view.GetContext())) cell->row = row;
}

}  // namespace

// ---- the rules

int32 ClampChatIconWidth(int32 iconWidth) { return std::clamp(iconWidth, 0, kMaxChatIconWidth); }

// Adds in float64, so a large shift is cut to the limit before the conversion to int32, where an
// out-of-range value would be undefined. From a start width of 64, a shift of 10.7 gives 74, -100
// gives 0 and 2000 gives 960.
int32 DraggedChatIconWidth(int32 widthAtStart, coord_t shift) {
  const float64 w = static_cast<float64>(widthAtStart) + shift;
  if (!(w > 0)) return 0;  // NaN too
  return static_cast<int32>(std::min<float64>(w, kMaxChatIconWidth));
}

Point2d FitChatIcon(int32 iconWidth, coord_t iw, coord_t ih) {
  // An IconWidth of 100 gives a box of 100 by 80; one of 2000 is first clamped to 960, which gives
  // 960 by 768.
  const float64 w = ClampChatIconWidth(iconWidth);
  return FitIconSize(Point2d{iw, ih}, w, w / 1.25);
}

xstring ChatMessageHeader(const xstring& name, const HPTime& time) {
  xstring s = name;
  s.Append("    ");
  s.Append(FormatFileTimeAsDayName(time.m_ticks));
  s.Append(" ");
  s.Append(FormatFileTimeAsTime(time.m_ticks));
  return s;
}

// Null covers several cases: no users, no accounts, an id the map lacks, or a reference that
// yields no object. Callers need not tell them apart.
MUser* FindChatPoster(Users* users, const TUserId& id) {
  if (users == nullptr || users->GetAccounts() == nullptr) return nullptr;
  const cref<MUser>* found = users->GetAccounts()->GetMap().Find(id);
  if (found == nullptr) return nullptr;
  const ptr<IPersistable> user = TryDerefPref(*found);
  return user ? static_cast<MUser*>(user.Object) : nullptr;
}

ptr<IView> CreateChatMessagesView(MChat* chat, Users* users) {
  if (chat == nullptr || users == nullptr) return nullptr;
  return CreateScrollView(NewChatModel<ScrollChatMessagesModel>(chat, users)->AsModel());
}

ptr<IView> CreateChatView(MChat* chat, Users* users) {
  if (chat == nullptr || users == nullptr) return nullptr;
  return CreateTableCtrl(NewChatModel<ChatViewModel>(chat, users)->AsModel());
}

// ---- ChatViewModel

ChatViewModel::ChatViewModel(MChat* chat, Users* users)
    : ViewNodeCellsMixin(Cells{{{"ChatViewModel::GetChatMessagesView()",
                            [](void* m) { return CreateChatMessagesView(Of(m).chat_, Of(m).users_); }},
                           {"ChatViewModel::GetEditChatMessageView()",
                            [](void* m) {
                              // Runs when the cell is made, not here: the base is constructed
                              // before chat_ and users_ are set, so neither lambda may be called
                              // during construction.
                              ChatViewModel& self = Of(m);
                              const MUser* local = self.users_->GetLocalUser();
                              const TUserId id = local != nullptr ? local->GetUserId() : TUserId{};
                              self.editModel_ = NewChatModel<EditChatMessageViewModel>(self.chat_, id);
                              return CreateEditTextCtrl(self.editModel_->AsModel());
                            }}}}),
      chat_(chat),
      users_(users) {}

void ChatViewModel::VisitObjects(IObjectVisitor& visitor) {
  ViewNodeCellsMixin::VisitObjects(visitor);
  VisitPtr(visitor, chat_->AsIObject());
  VisitPtr(visitor, users_->AsIObject());
  if (editModel_ != nullptr) VisitPtr(visitor, editModel_->AsIObject());
}

MJustify ChatViewModel::GetJustification(int64, int64) {
  return JustifyAs(EHorizJustification::Stretch, EVertJustification::Stretch);
}

void ChatViewModel::DrawBelow(const GridMargins& gm, const DragGridLines& dgl, const Box2d&) {
  DrawDarkRedGridMarginsRaised(gm, dgl);
}

// ---- EditChatMessageViewModel

void EditChatMessageViewModel::VisitObjects(IObjectVisitor& visitor) { VisitPtr(visitor, chat_->AsIObject()); }

// Returns false on both paths, so Enter adds no line break. The text is copied before posting,
// since the erase at the end empties the field it came from.
bool EditChatMessageViewModel::OnEnter() {
  const xstring text = GetText();
  if (text.Empty()) return false;
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  PostChatMessage(*chat_, localUser_, text);
  EraseFromText(0, _model_.Text.Length());
  return false;
}

// ---- ScrollChatMessagesModel

void ScrollChatMessagesModel::VisitObjects(IObjectVisitor& visitor) {
  ScrollViewModelBaseMixin::VisitObjects(visitor);
  VisitPtr(visitor, chat_->AsIObject());
  VisitPtr(visitor, users_->AsIObject());
}

ptr<IView> ScrollChatMessagesModel::CreateView() {
  return CreateTableCtrl(NewChatModel<ChatMessageTableModel>(chat_, users_)->AsModel());
}

// ---- ChatMessageTableModel

ChatMessageTableModel::ChatMessageTableModel(MChat* chat, Users* users) : chat_(chat), users_(users) {
  if (const MUser* local = users_ != nullptr ? users_->GetLocalUser() : nullptr) localUser_ = local->GetUserId();
}

ChatMessageTableModel::~ChatMessageTableModel() = default;

void ChatMessageTableModel::VisitObjects(IObjectVisitor& visitor) {
  TableCtrlModelBaseMixin::VisitObjects(visitor);
  VisitPtr(visitor, chat_->AsIObject());
  if (users_ != nullptr) VisitPtr(visitor, users_->AsIObject());
  // Rows set aside by the mixin can still hold views, so they are reported along with the rows
  // last synced; a view left out could be collected while still held here.
  for (const std::vector<ChatMessageRow>* rows : {&LastSyncedElements(), &SetAsideElements()})
    for (const ChatMessageRow& r : *rows) {
      VisitPtr(visitor, r.icon);
      VisitPtr(visitor, r.text);
    }
}

// The Sound is replaced before the file is opened, so sound_ is set even after a failed load, and
// OnLinkViewModel then does not try again.
bool ChatMessageTableModel::LoadSound(const char* path) {
  sound_ = std::make_unique<Sound>();
  return sound_->Create(path);
}

void ChatMessageTableModel::OnLinkViewModel() {
  if (!sound_) {
    const std::string path = std::string(GetInstallFolder().Data(), static_cast<size_t>(GetInstallFolder().Length())) +
                             "/sounds/message.wav";
    LoadSound(path.c_str());
  }
  soundListener_.Add();
}

void ChatMessageTableModel::OnUnlinkViewModel() {
  UnsyncVector();
  soundListener_.Remove();
}

// Filters out erasures and other fields, then starts the sound at most once per insertion, however
// many messages arrive. For three messages inserted with i1 = 5 and i2 = 8, the first of them the
// local user's and the second another's, it plays at index 6 and returns.
void ChatMessageTableModel::HeardForSound(void* owner, bool insert, bool, ptr<IObject>, FieldAddress fa, ssize32 i1,
                                          ssize32 i2) {
  auto& m = *static_cast<ChatMessageTableModel*>(owner);
  if (!insert || fa != m.GetSyncedField()) return;
  const xvector<cref<MChatMessage>>& messages = m.chat_->GetModel().Messages;
  const ssize32 end = std::min(i2, messages.Count());
  for (ssize32 i = std::max<ssize32>(i1, 0); i < end; ++i) {
    const MChatMessage* message = BoundChatMessage(messages[i]);
    if (message == nullptr) continue;
    if (!(message->GetModel().UserId == m.localUser_)) {
      ++m.soundPlays_;
      if (m.sound_) m.sound_->Play();
      return;
    }
  }
}

int64 ChatMessageTableModel::GetNumRows() {
  // The rows first: an erasure's views are released at this evaluation even
  // when no row is left to ask for.
  GetSyncedElements();
  return chat_->GetMessages().Count();
}

void ChatMessageTableModel::VisitChildViews(IViewVisitor& visitor) {
  for (const ChatMessageRow& r : LastSyncedElements()) {
    if (r.icon) visitor.Visit(r.icon);
    if (r.text) visitor.Visit(r.text);
  }
}

ptr<IView> ChatMessageTableModel::GetCellView(int64 row, int64 col) {
  const std::vector<ChatMessageRow>& rows = GetSyncedElements();
  if (row < 0 || row >= static_cast<int64>(rows.size())) return nullptr;
  const ChatMessageRow& r = rows[static_cast<size_t>(row)];
  return col == 0 ? r.icon : col == 1 ? r.text : ptr<IView>();
}

coord_t ChatMessageTableModel::GetSpecifiedColWidth(int64 col) {
  return col == 0 ? ClampChatIconWidth(chat_->GetIconWidth()) : 0;
}

MJustify ChatMessageTableModel::GetJustification(int64, int64 col) {
  return col == 0 ? JustifyAs(EHorizJustification::Centre, EVertJustification::Centre)
                  : JustifyAs(EHorizJustification::Stretch, EVertJustification::Stretch);
}

void ChatMessageTableModel::DrawBelow(const GridMargins& gm, const DragGridLines& dgl, const Box2d&) {
  DrawDarkRedGridMarginsRaised(gm, dgl);
}

bool ChatMessageTableModel::EnableDragColMargin(int64 c, MMargins& margins) {
  margins.Left = 3;
  margins.Right = 3;
  return c == 1;
}

void ChatMessageTableModel::OnDragColMargin(int64 c, coord_t shift) {
  if (c != 1) return;
  // Starts each time from the width saved in OnBeginDragColMargin, so successive shifts replace
  // one another: from 64, shifts of 5 and then 8 write 69 and then 72, not 77.
  chat_->SetIconWidth(DraggedChatIconWidth(widthAtDragStart_, shift));
}

// A null or missing message (a peer's list may hold one) has a row without
// views.
void ChatMessageTableModel::BuildSyncedElement(ssize_t i, ChatMessageRow& r) {
  MChatMessage* message = BoundChatMessage(chat_->GetModel().Messages[static_cast<ssize32>(i)]);
  if (message == nullptr) {
    ReleaseSyncedElement(r);
    return;
  }
  // Looked up here for the header, which keeps the pointer. ChatIconModel is given no poster and
  // looks it up again whenever it measures or binds.
  MUser* poster = FindChatPoster(users_, message->GetUserId());
  ChatMessageRow made;
  made.icon = CreateTextureCtrl(NewChatModel<ChatIconModel>(this, message)->AsModel());
  const ptr<IView> header = CreateTextBox(NewChatModel<UserNameTextModel>(chat_, message, poster)->AsModel());
  const ptr<IView> text = CreateTextBox(NewChatModel<ChatMessageTextModel>(chat_, message)->AsModel());
  made.text = CreateGridLayout(NewChatModel<VBoxModel>(header, text)->AsModel());
  AssignViewWithTableCellContext(r.icon, i, 0, made.icon);
  AssignViewWithTableCellContext(r.text, i, 1, made.text);
}

void ChatMessageTableModel::ReleaseSyncedElement(ChatMessageRow& r) {
  UnlinkViewFromItsWindow(r.icon);
  UnlinkViewFromItsWindow(r.text);
  r = ChatMessageRow{};
}

void ChatMessageTableModel::RenumberSyncedElement(ChatMessageRow& r, ssize_t i) {
  RenumberChatCell(r.icon, i);
  RenumberChatCell(r.text, i);
}

// ---- ChatIconModel

void ChatIconModel::VisitObjects(IObjectVisitor& visitor) {
  VisitPtr(visitor, table_->AsIObject());
  VisitPtr(visitor, message_->AsIObject());
}

Point2d ChatIconModel::FittedSize() {
  Users* users = table_->GetUsers();
  // The accounts are asked before the texture, so an unknown poster's icon takes no space and no
  // texture is looked up for it.
  if (FindChatPoster(users, message_->GetUserId()) == nullptr) return Point2d{0, 0};
  const GLTextureId2& icon = users->GetIconTextureId(message_->GetUserId());
  return FitChatIcon(table_->GetChat()->GetIconWidth(), icon.rect.w, icon.rect.h);
}

void ChatIconModel::BindTexture() {
  Users* users = table_->GetUsers();
  if (FindChatPoster(users, message_->GetUserId()) == nullptr) return;
  auto& icon = const_cast<GLTextureId2&>(users->GetIconTextureId(message_->GetUserId()));
  // A name of 0 means no texture has been generated yet. The new name is written into the users'
  // own entry, hence the const_cast, so later binds reuse it. Needs a current GL context.
  if (icon.name == 0) glGenTextures(1, &icon.name);
  glBindTexture(GL_TEXTURE_2D, icon.name);
}

// ---- VBoxModel

void VBoxModel::VisitObjects(IObjectVisitor& visitor) {
  VisitPtr(visitor, header_);
  VisitPtr(visitor, text_);
}

ptr<IView> VBoxModel::CreateView(int64 row, int64 col) {
  if (col != 0) return nullptr;
  return row == 0 ? header_ : row == 1 ? text_ : ptr<IView>();
}

MJustify VBoxModel::GetJustification(int64, int64) {
  return JustifyAs(EHorizJustification::Stretch, EVertJustification::Top);
}

// ---- the texts

MFont ChatFontOf(void* chat) { return static_cast<MChat*>(chat)->GetFont(); }

void UserNameTextModel::VisitObjects(IObjectVisitor& visitor) {
  VisitPtr(visitor, chat_->AsIObject());
  VisitPtr(visitor, message_->AsIObject());
  if (user_ != nullptr) VisitPtr(visitor, user_->AsIObject());
}

const xstring& UserNameTextModel::AccessText() {
  // Kept in a member because the method returns a reference; the next call overwrites the string.
  header_ = ChatMessageHeader(user_ != nullptr ? user_->GetName() : xstring(), message_->GetTime());
  return header_;
}

void UserNameTextModel::CairoDraw(cairo_t* cr, const TextLayout& layout, const Point2d& origin, const Box2d&) {
  const ColourRGBA c = user_ != nullptr ? HSLAToRGBA(user_->GetColour()) : ColourRGBA{0, 0, 0, 1};
  // Colour and position are set first, since pango_cairo_show_layout paints with the current
  // source at the current point. A null layout draws nothing.
  cairo_set_source_rgba(cr, c.R, c.G, c.B, c.A);
  cairo_move_to(cr, origin.x, origin.y);
  if (layout.layout != nullptr) pango_cairo_show_layout(cr, layout.layout);
}

void ChatMessageTextModel::VisitObjects(IObjectVisitor& visitor) {
  VisitPtr(visitor, chat_->AsIObject());
  VisitPtr(visitor, message_->AsIObject());
}

const xstring& ChatMessageTextModel::AccessText() { return message_->GetText(); }

void ChatMessageTextModel::CairoDraw(cairo_t* cr, const TextLayout& layout, const Point2d& origin, const Box2d&) {
  const ColourRGBA c = HSLAToRGBA(chat_->GetTextColour());
  cairo_set_source_rgba(cr, c.R, c.G, c.B, c.A);
  cairo_move_to(cr, origin.x, origin.y);
  if (layout.layout != nullptr) pango_cairo_show_layout(cr, layout.layout);
}

}  // namespace orvo
