/*
 * Shows a chat's latest messages as an overlay: the newest poster's icon beside a bubble that
 * holds the message rows and, on demand, a send box. The nested view models share one
 * OverlayMessages, owned by IconAndMessagesModel, and its observed fields make the views follow
 * changes. Insert notifications add entries, erase notifications and a periodic expiry step empty
 * them, and each of these paths updates the step's due flag. Listening starts when the first name
 * cell is made, and the expiry step starts in OnCreateViewModel; both use the model's address and
 * must end before it is destroyed.
 */
#include "Tessel/chat/ChatOverlay.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <utility>

#include "Tessel/RunTimeClass.h"
#include "Tessel/chat/Chat.h"
#include "Tessel/chat/ChatIconSize.h"
#include "Tessel/chat/ChatViews.h"
#include "Tessel/world/Users.h"
#include "ovControls/StandardControls.h"
#include "ovControls/containers/ContainerViews.h"
#include "ovControls/gen/CreateEditTextCtrl.h"
#include "ovControls/gen/CreateTableCtrl.h"
#include "ovControls/gen/CreateTextBox.h"
#include "ovControls/gen/CreateTextureCtrl.h"
#include "ovControls/gen/CreateUBorderCtrl.h"
#include "ovModel/Colour.h"
#include "ovObject/CSpaceLock.h"
#include "ovObject/IObjectVisitor.h"
#include "ovObject/ModelMixin.h"
#include "ovObject/ObjectSpace.h"
#include "ovObject/ThreadState.h"
#include "ovPersistStore/Pref.h"
#include "ovPersistStore/ThreadPSpace.h"
#include "ovTessel/gen/MChatMessage.h"
#include "ovTessel/gen/MUser.h"
#include "ovUtils/Exceptions.h"
#include "ovView/CairoDrawing.h"
#include "ovView/Justify.h"
#include "ovView/Texture.h"
#include "ovView/WindowsKeyEvent.h"

// OpenGL last: X11's headers define None and Always.
#include <GL/gl.h>

namespace orvo {
namespace {

// ---- the clock

std::mutex clockMutex;
// Guarded by clockMutex. Null means that the next CurrentClock call makes the default clock.
std::shared_ptr<OverlayClock> clockInUse;

// The wait sets the pace of the expiry step: a pause of 100 ms gives at most about ten checks a
// second, so a message can outstay its limit by roughly that long.
std::shared_ptr<OverlayClock> DefaultClock() {
  auto clock = std::make_shared<OverlayClock>();
  clock->now = [] { return HighResClock::Now(); };
  clock->wait = SpaceStepThread::Sleep(std::chrono::milliseconds(100));
  return clock;
}

std::shared_ptr<OverlayClock> CurrentClock() {
  std::lock_guard<std::mutex> g(clockMutex);
  if (!clockInUse) clockInUse = DefaultClock();
  return clockInUse;
}

// The void pointer must have been made from an M* of this very type, since the cast adjusts and
// checks nothing.
template <class M>
M& ModelOf(void* m) {
  return *static_cast<M*>(m);
}
template <class M>
ptr<IObject> ObjectOf(void* m) {
  return ModelOf<M>(m).AsIObject();
}

// The model is handed to the collector once it is fully constructed, so callers neither delete it
// nor own it. It stays alive by being reachable through the view that uses it.
template <class M, class... A>
M* NewModel(A&&... args) {
  auto* m = new M(std::forward<A>(args)...);
  RegisterGcObject(m->AsIObject());
  return m;
}

}  // namespace

// An OverlayMessages takes its clock at construction and keeps it, so a change here reaches only
// overlays made later. Passing null brings the default clock back at the next use.
void SetOverlayClock(std::shared_ptr<OverlayClock> clock) {
  std::lock_guard<std::mutex> g(clockMutex);
  clockInUse = std::move(clock);
}

// ---- the shared model

OverlayMessages::OverlayMessages(IconAndMessagesModel* owner, MChat* chat, Users* users)
    : owner_(owner),
      chat_(chat),
      settings_(chat->GetOverlaySettings().Deref()),
      users_(users),
      clock_(CurrentClock()) {}

// The field nodes are registered under the addresses of two members, so they have to go before
// that memory does.
OverlayMessages::~OverlayMessages() { EvictFieldNodes(); }

ptr<IObject> OverlayMessages::Owner() const { return owner_->AsIObject(); }

// Observing before reading makes the view node being computed depend on the flag; this is how the
// edit box cell appears and disappears when the flag is set.
bool OverlayMessages::GetShowSendMessageEditBox() {
  gen::ObserveTransientField(&showSendMessageEditBox_, Owner(), "OverlayMessages::_model_.ShowSendMessageEditBox");
  return showSendMessageEditBox_;
}

void OverlayMessages::SetShowSendMessageEditBox(bool show) {
  gen::SetTransientField(&showSendMessageEditBox_, show, Owner());
}

const std::vector<RecentChatMessage>& OverlayMessages::GetRecentMessages() {
  gen::ObserveTransientField(&recentMessages_, Owner(), "OverlayMessages::_model_.RecentMessages");
  return recentMessages_;
}

// Takes the whole new list and invalidates its readers without comparing old and new, so callers
// should store only a real change.
void OverlayMessages::SetRecentMessages(std::vector<RecentChatMessage> messages) {
  gen::InvalidateTransientField(&recentMessages_, Owner());
  recentMessages_ = std::move(messages);
}

int32 OverlayMessages::MaxNumRecentMessages() const {
  // The lower bound of 1 keeps the resize to one less than this number in AddMessages from going
  // negative. A setting of 0 gives 1 slot and a setting of 200 gives 50.
  return std::clamp<int32>(settings_->GetMaxNumRecentMessages(), 1, 50);
}

void OverlayMessages::AddMessages(ssize32 i1, ssize32 i2) {
  const xvector<cref<MChatMessage>>& elements = chat_->GetModel().Messages;
  // The notified range [i1, i2) is cut to the list's present bounds, so a range that no longer
  // fits is not read past the end.
  for (ssize32 i = std::max<ssize32>(i1, 0); i < i2 && i < elements.Count(); ++i) {
    MChatMessage* message = BoundChatMessage(elements[i]);
    // An entry that binds no message takes no slot and pushes no older message out.
    if (message == nullptr) continue;
    std::vector<RecentChatMessage> recent = recentMessages_;
    // Index 0 is the newest. With a maximum of 5 the copy is cut or padded to 4 entries and the
    // new one goes in front, so the list always ends up with 5. The first message of an empty list
    // is thus followed by 4 empty slots, and a sixth message drops the oldest.
    recent.resize(static_cast<size_t>(MaxNumRecentMessages() - 1));
    // The entry is stamped with the overlay's clock, not with the message's own time, so expiry
    // counts from when the message was added here.
    recent.insert(recent.begin(), RecentChatMessage{message, Now()});
    SetRecentMessages(std::move(recent));
  }
}

template <class Gone>
bool OverlayMessages::EmptyEntries(Gone gone) {
  // Works on a copy, because the stored list may change only through SetRecentMessages, which
  // tells the readers. Entries are blanked and not removed, so the remaining messages keep their
  // rows.
  std::vector<RecentChatMessage> recent = recentMessages_;
  bool emptied = false;
  for (RecentChatMessage& e : recent) {
    if (e.Message != nullptr && gone(e)) {
      e = RecentChatMessage{};
      emptied = true;
    }
  }
  // Storing an equal vector would invalidate the readers all the same, and
  // the canvas would draw everything again ten times a second.
  if (emptied) SetRecentMessages(std::move(recent));
  // Tells whether a message is left, not whether one was emptied; callers pass the answer to
  // NoteMessagesHeld.
  return HoldsMessage();
}

bool OverlayMessages::ExpireMessages() {
  // With expiry switched off nothing is emptied, yet the answer still reflects what is held.
  if (!settings_->GetEnableMessageExpiry()) return HoldsMessage();
  const HPTime t = Now();
  const float64 limit = settings_->GetExpiryTimeSecs();
  return EmptyEntries([&](const RecentChatMessage& e) {
    // A tick is 1e-7 seconds, so an entry added 60,000,000 ticks ago is 6 seconds old and goes
    // when the limit is 5. An entry exactly at the limit stays.
    return static_cast<float64>(t.m_ticks - e.Added.m_ticks) * 1e-7 > limit;
  });
}

bool OverlayMessages::ForgetErasedMessages() {
  // An element still held names its message by the object it caches, or,
  // once the collector let go of that, by its OID. Nothing is bound here:
  // this runs inside the erase's notification, on a peer's worker too.
  const xvector<cref<MChatMessage>>& elements = chat_->GetModel().Messages;
  return EmptyEntries([&](const RecentChatMessage& e) {
    // The message pointer is not null here, because EmptyEntries skips blank slots before asking.
    const OID oid = GetOid(e.Message->AsIPersistable());
    for (const cref<MChatMessage>& element : elements) {
      if (element.GetCachedObject().Object == e.Message) return false;
      // A message without an OID is matched by its object alone; otherwise two null OIDs would
      // compare equal and keep an erased message on show.
      if (!oid.IsNull() && element.GetOid() == oid) return false;
    }
    return true;
  });
}

// Reads the member directly and not through GetRecentMessages, so that asking does not make the
// caller a reader that is invalidated with the list.
bool OverlayMessages::HoldsMessage() const {
  return std::any_of(recentMessages_.begin(), recentMessages_.end(),
                     [](const RecentChatMessage& e) { return e.Message != nullptr; });
}

void OverlayMessages::VisitObjects(IObjectVisitor& visitor) const {
  VisitPtr(visitor, chat_->AsIObject());
  VisitPtr(visitor, settings_->AsIObject());
  VisitPtr(visitor, users_->AsIObject());
  // Entries hold plain pointers, so they are reported here; this keeps a shown message alive even
  // when the chat's own entry no longer caches its object.
  for (const RecentChatMessage& e : recentMessages_)
    if (e.Message != nullptr) VisitPtr(visitor, e.Message->AsIObject());
}

void OverlayMessages::EvictFieldNodes() {
  gen::EvictTransientField(&showSendMessageEditBox_);
  gen::EvictTransientField(&recentMessages_);
}

ptr<IView> CreateIconAndMessagesView(MChat* chat, Users* users) {
  return CreateTableCtrl(NewModel<IconAndMessagesModel>(chat, users)->AsModel());
}

// ---- the icon and the bubble

IconAndMessagesModel::IconAndMessagesModel(MChat* chat, Users* users)
    : ViewNodeCellsMixin(Cells{{{"IconAndMessagesModel::GetIconView()",
                            [](void* m) -> ptr<IView> {
                              OverlayMessages& overlay = Of(m).overlay_;
                              const std::vector<RecentChatMessage>& recent = overlay.GetRecentMessages();
                              // The icon belongs to the newest slot alone. When that message has
                              // expired or been erased the cell is empty, even if older messages
                              // are still shown.
                              if (recent.empty() || recent[0].Message == nullptr) return {};
                              const TUserId id = recent[0].Message->GetUserId();
                              if (FindChatPoster(&overlay.GetUsers(), id) == nullptr) return {};
                              return CreateTextureCtrl(NewModel<ChatIconModelx>(&Of(m), id)->AsModel());
                            }},
                           {"IconAndMessagesModel::GetMessagesView()",
                            [](void* m) -> ptr<IView> {
                              return CreateUBorderCtrl(NewModel<MessagesBubbleModel>(&Of(m))->AsModel());
                            }}}}),
      overlay_(this, chat, users) {}

void IconAndMessagesModel::VisitObjects(IObjectVisitor& visitor) {
  ViewNodeCellsMixin::VisitObjects(visitor);
  overlay_.VisitObjects(visitor);
}

MJustify IconAndMessagesModel::GetJustification(int64, int64) {
  return JustifyAs(EHorizJustification::Left, EVertJustification::Bottom);
}

void ChatIconModelx::VisitObjects(IObjectVisitor& visitor) { VisitPtr(visitor, overlay_->AsIObject()); }

// Called for both width and height, so the size follows the current texture and settings. An image
// of 200 by 400 in a box of 100 by 100 first becomes 100 by 200 and then 50 by 100.
Point2d ChatIconModelx::FittedSize() {
  OverlayMessages& overlay = overlay_->Overlay();
  Point2d image{0, 0};
  try {
    const GLTextureId2& texture = overlay.GetUsers().GetIconTextureId(user_);
    image = Point2d{texture.rect.w, texture.rect.h};
  } catch (const DerefNullPrefException&) {
    // A poster without an account has no icon.
  }
  const MChatOverlaySettings& s = overlay.GetSettings();
  return FitIconSize(image, s.GetMaxIconWidth(), s.GetMaxIconHeight());
}

void ChatIconModelx::BindTexture() {
  try {
    glBindTexture(GL_TEXTURE_2D, overlay_->Overlay().GetUsers().GetIconTextureId(user_).name);
  } catch (const DerefNullPrefException&) {
    // Binding texture 0 leaves no icon texture bound, so one from an earlier draw is not shown for
    // this poster. FittedSize gives the same case a size of 0 by 0.
    glBindTexture(GL_TEXTURE_2D, 0);
  }
}

void MessagesBubbleModel::VisitObjects(IObjectVisitor& visitor) { VisitPtr(visitor, overlay_->AsIObject()); }

ptr<IView> MessagesBubbleModel::CreateChildView() {
  return CreateTableCtrl(NewModel<EditBoxAndMessagesModel>(overlay_)->AsModel());
}

void MessagesBubbleModel::DrawBorder(cairo_t* cr, const Box2d& rect) {
  const MChatOverlaySettings& s = overlay_->Overlay().GetSettings();
  const ColourRGB glow = HSLToRGB(s.GetGlowColour());
  const bool bubble = s.GetShowMessageBubble();
  // The margin is 30 at the left, right and top and nothing at the bottom. A border of 400 by 200
  // at the origin gives an inner box at (30, 30) of 340 by 170, whose lower edge is still at 200.
  const Box2d inner{rect.x + 30, rect.y + 30, rect.w - 60, rect.h - 30};
  // A border too small for its margins draws nothing. Written as a negation, the test also rejects
  // sizes that are not numbers.
  if (!(inner.w > 0 && inner.h > 0)) return;
  if (bubble) {
    cairo_set_source_rgba(cr, glow.R, glow.G, glow.B, 1);
    CairoRoundedRectPath(cr, inner.x, inner.y, inner.w, inner.h, 10);
    cairo_fill(cr);
    // The blur works on the pixels already in the target surface, so it has to follow the fill.
    BlurImageSurfaceRect(cairo_get_target(cr), inner, 1.0);
  } else {
    // The gradient runs from the top right corner, where the glow is transparent, to the bottom
    // left corner, where it is opaque.
    cairo_pattern_t* gradient = cairo_pattern_create_linear(inner.x + inner.w, inner.y, inner.x, inner.y + inner.h);
    cairo_pattern_add_color_stop_rgba(gradient, 0, glow.R, glow.G, glow.B, 0);
    cairo_pattern_add_color_stop_rgba(gradient, 1, glow.R, glow.G, glow.B, 1);
    cairo_set_source(cr, gradient);
    CairoRoundedRectPath(cr, inner.x, inner.y, inner.w, inner.h, 10);
    cairo_fill(cr);
    // Cairo's context holds its own reference to the source pattern, so this releases just the one
    // taken at creation.
    cairo_pattern_destroy(gradient);
    BlurImageSurfaceRect(cairo_get_target(cr), inner, 10.0);
  }
}

// ---- the messages above the send box

EditBoxAndMessagesModel::EditBoxAndMessagesModel(IconAndMessagesModel* overlay)
    : ViewNodeCellsMixin(Cells{{{"EditBoxAndMessagesModel::GetMessagesView()",
                            [](void* m) -> ptr<IView> {
                              return CreateTableCtrl(NewModel<OverlayMessagesModel>(Of(m).overlay_)->AsModel());
                            }},
                           {"EditBoxAndMessagesModel::GetEditBoxView()",
                            [](void* m) -> ptr<IView> {
                              IconAndMessagesModel* overlay = Of(m).overlay_;
                              // Reading the flag through its getter ties this cell to it: setting
                              // the flag makes the box, and clearing it drops the box and its
                              // model.
                              if (!overlay->Overlay().GetShowSendMessageEditBox()) return {};
                              return CreateEditTextCtrl(NewModel<EditChatMessageViewModel2>(overlay)->AsModel());
                            }}}}),
      overlay_(overlay) {}

void EditBoxAndMessagesModel::VisitObjects(IObjectVisitor& visitor) {
  ViewNodeCellsMixin::VisitObjects(visitor);
  VisitPtr(visitor, overlay_->AsIObject());
}

coord_t EditBoxAndMessagesModel::GetSpecifiedColWidth(int64 col) {
  return col == 0 ? overlay_->Overlay().GetSettings().GetMessagesWidth() : 0;
}

MJustify EditBoxAndMessagesModel::GetJustification(int64, int64) {
  return JustifyAs(EHorizJustification::Stretch, EVertJustification::Top);
}

bool EditBoxAndMessagesModel::OnKey(const GridMargins&, const DragGridLines&, const WindowsKeyEvent& e) {
  // Only a standard character event with code 13 opens the box; everything else is reported as not
  // handled.
  if (e.keyEventType != EKeyEventType::StandardEvent || !e.IsChar() || e.GetKeyCode() != 13) return false;
  OverlayMessages& overlay = overlay_->Overlay();
  if (!overlay.GetShowSendMessageEditBox()) overlay.SetShowSendMessageEditBox(true);
  // A box made now takes the focus once its text box exists; one shown
  // already takes it now.
  if (const ptr<IView> box = GetEditBoxView()) box.OnKey(WindowsKeyEvent(EKeyEventType::TakeTheFocus));
  return true;
}

// ---- the recent messages

OverlayMessagesModel::OverlayMessagesModel(IconAndMessagesModel* overlay)
    : overlay_(overlay),
      names_({this, &ObjectOf<OverlayMessagesModel>}, "OverlayMessagesModel::GetNameView",
             [](void* m, const ssize_t& row) { return ModelOf<OverlayMessagesModel>(m).MakeNameView(row); },
             [](void* m, const ssize_t& row, ptr<IView>& slot, ptr<IView> view) {
               // The column passed here must agree with GetCellView, which serves names as column
               // 0 and messages as column 1.
               ModelOf<OverlayMessagesModel>(m).AssignViewWithTableCellContext(slot, row, 0, view);
             }),
      messages_({this, &ObjectOf<OverlayMessagesModel>}, "OverlayMessagesModel::GetMessageView",
                [](void* m, const ssize_t& row) { return ModelOf<OverlayMessagesModel>(m).MakeMessageView(row); },
                [](void* m, const ssize_t& row, ptr<IView>& slot, ptr<IView> view) {
                  ModelOf<OverlayMessagesModel>(m).AssignViewWithTableCellContext(slot, row, 1, view);
                }) {}

OverlayMessagesModel::~OverlayMessagesModel() {
  // Normally stopped (and joined) by OnDestroyViewModel already.
  expiry_.Stop();
  // The registration holds this object's address and would otherwise outlive it.
  if (listening_) RemoveVectorFieldListener(AsListener());
}

void OverlayMessagesModel::VisitObjects(IObjectVisitor& visitor) {
  TableCtrlModelBaseMixin::VisitObjects(visitor);
  VisitPtr(visitor, overlay_->AsIObject());
  // Cached cell views are held by the nodes and not by the base class's visit, so they are
  // reported here to stay alive.
  for (auto* nodes : {&names_, &messages_})
    for (const auto& [row, node] : nodes->Nodes()) VisitPtr(visitor, node->view);
}

void OverlayMessagesModel::OnCreateViewModel() {
  // A repeated call must not start a second expiry thread.
  if (expiry_.IsStarted()) return;
  // The entries may outlive an earlier model of the same overlay.
  expiry_.SetDue(overlay_->Overlay().HoldsMessage());
  const std::shared_ptr<OverlayClock> clock = overlay_->Overlay().Clock();
  // The step thread is given the calling thread's object spaces. Its wait holds a share of the
  // clock, so SetOverlayClock cannot take it away, but its work captures this model by plain
  // pointer, which is why the thread must be stopped before the model dies.
  expiry_.Start(
      GetThreadCSpace(), GetThreadPSpace(), "OverlayMessages", [clock](std::stop_token stop) { clock->wait(stop); },
      [this] { NoteMessagesHeld(overlay_->Overlay().ExpireMessages()); });
}

void OverlayMessagesModel::NoteMessagesHeld(bool held) { expiry_.SetDue(held); }

void OverlayMessagesModel::OnUnlinkViewModel() {
  if (!listening_) return;
  RemoveVectorFieldListener(AsListener());
  // Clearing the flag lets Listen register again if name cells are made after the model is linked
  // anew.
  listening_ = false;
}

void OverlayMessagesModel::OnDestroyViewModel() {
  // The step is stopped first, since it changes the recent messages that the cells below are
  // computed from.
  expiry_.Stop();
  names_.EvictAll();
  messages_.EvictAll();
}

int64 OverlayMessagesModel::GetNumRows() { return overlay_->Overlay().MaxNumRecentMessages(); }

void OverlayMessagesModel::VisitChildViews(IViewVisitor& visitor) {
  names_.VisitViews(visitor);
  messages_.VisitViews(visitor);
}

ptr<IView> OverlayMessagesModel::GetCellView(int64 row, int64 col) {
  // The row number is the key of a cached node, so rows outside the current maximum are turned
  // away before they create one.
  if (row < 0 || row >= GetNumRows()) return {};
  if (col == 0) return names_.Get(static_cast<ssize_t>(row));
  if (col == 1) return messages_.Get(static_cast<ssize_t>(row));
  return {};
}

coord_t OverlayMessagesModel::GetSpecifiedColWidth(int64 col) {
  return col == 0 ? overlay_->Overlay().GetSettings().GetNameWidth() : 0;
}

MJustify OverlayMessagesModel::GetJustification(int64, int64 col) {
  return col == 0 ? JustifyAs(EHorizJustification::Left, EVertJustification::Top)
                  : JustifyAs(EHorizJustification::Stretch, EVertJustification::Stretch);
}

MChatMessage* OverlayMessagesModel::MessageOfRow(ssize_t row) {
  OverlayMessages& overlay = overlay_->Overlay();
  // Turns the newest-first list upside down, so the newest message stands at the bottom. With a
  // maximum of 5, row 4 reads entry 0 and row 0 reads entry 4.
  const ssize_t j = overlay.MaxNumRecentMessages() - row - 1;
  const std::vector<RecentChatMessage>& recent = overlay.GetRecentMessages();
  // The list may be shorter than the maximum, before the first message or after the setting was
  // raised; such rows are empty.
  if (j < 0 || j >= static_cast<ssize_t>(recent.size())) return nullptr;
  return recent[static_cast<size_t>(j)].Message;
}

ptr<IView> OverlayMessagesModel::MakeNameView(ssize_t row) {
  // This comes before the test for a message: an overlay with nothing to show must already listen,
  // or its first message would never arrive.
  Listen();
  MChatMessage* message = MessageOfRow(row);
  if (message == nullptr) return {};
  // The user may be null for an unknown poster; the name model then shows an empty text while the
  // message itself still appears.
  MUser* user = FindChatPoster(&overlay_->Overlay().GetUsers(), message->GetUserId());
  return CreateTextBox(NewModel<UserNameTextModelx>(overlay_, user)->AsModel());
}

ptr<IView> OverlayMessagesModel::MakeMessageView(ssize_t row) {
  MChatMessage* message = MessageOfRow(row);
  if (message == nullptr) return {};
  return CreateTextBox(NewModel<ChatMessageTextModelx>(overlay_, message)->AsModel());
}

void OverlayMessagesModel::Listen() {
  if (listening_) return;
  AddVectorFieldListener(AsListener());
  listening_ = true;
}

ptr<IVectorFieldNotifications> OverlayMessagesModel::AsListener() {
  // One static table serves all instances. The pointer beside it comes back as self, so it must be
  // exactly the OverlayMessagesModel* that the callbacks cast to.
  static const IVectorFieldNotifications::Table table{kIObjectTable, &OnInsert, &OnErase};
  return ptr<IVectorFieldNotifications>(this, &table);
}

void OverlayMessagesModel::OnInsert(void* self, bool, ptr<IObject>, const Path&, FieldAddress fa, ssize32 i1,
                                    ssize32 i2) {
  OverlayMessages& overlay = static_cast<OverlayMessagesModel*>(self)->overlay_->Overlay();
  // Notifications about other vectors are told apart by address: only this chat's own message list
  // counts.
  if (fa != static_cast<const void*>(&overlay.GetChat().GetModel().Messages)) return;
  overlay.AddMessages(i1, i2);
  static_cast<OverlayMessagesModel*>(self)->NoteMessagesHeld(overlay.HoldsMessage());
}

void OverlayMessagesModel::OnErase(void* self, bool, ptr<IObject>, const Path&, FieldAddress fa, ssize32, ssize32) {
  OverlayMessages& overlay = static_cast<OverlayMessagesModel*>(self)->overlay_->Overlay();
  if (fa != static_cast<const void*>(&overlay.GetChat().GetModel().Messages)) return;
  // The erased range is not used, because slots do not record list positions; the list that
  // remains decides what is kept.
  static_cast<OverlayMessagesModel*>(self)->NoteMessagesHeld(overlay.ForgetErasedMessages());
}

// ---- the texts

MFont OverlayFont(const MChatOverlaySettings& settings) {
  MFont f = MakeStandardFont();
  f.Size = static_cast<float64>(settings.GetFontSize());
  return f;
}

// The argument must be an IconAndMessagesModel*, as it is cast back without a check.
MFont OverlayFontOf(void* overlay) {
  return OverlayFont(static_cast<IconAndMessagesModel*>(overlay)->Overlay().GetSettings());
}

void UserNameTextModelx::VisitObjects(IObjectVisitor& visitor) {
  VisitPtr(visitor, overlay_->AsIObject());
  if (user_ != nullptr) VisitPtr(visitor, user_->AsIObject());
  VisitPtr(visitor, view_);
}

const xstring& UserNameTextModelx::AccessText() {
  // The name is kept in a member because the caller receives a reference; it is read afresh on
  // each call, so a renamed user shows the new name.
  name_ = user_ != nullptr ? xstring(user_->GetName()) : xstring();
  return name_;
}

void UserNameTextModelx::CairoDraw(cairo_t* cr, const TextLayout& layout, const Point2d& origin, const Box2d&) {
  // Without a layout there is nothing to draw, and the context is left untouched.
  if (!layout.layout) return;
  const ColourRGBA c = user_ != nullptr ? HSLAToRGBA(user_->GetColour()) : ColourRGBA{0, 0, 0, 1};
  cairo_set_source_rgba(cr, c.R, c.G, c.B, c.A);
  cairo_move_to(cr, origin.x, origin.y);
  pango_cairo_show_layout(cr, layout.layout);
}

void ChatMessageTextModelx::VisitObjects(IObjectVisitor& visitor) {
  VisitPtr(visitor, overlay_->AsIObject());
  VisitPtr(visitor, message_->AsIObject());
  VisitPtr(visitor, view_);
}

// Returns a reference into the message, which VisitObjects keeps alive. MakeMessageView never
// creates this model for an empty slot.
const xstring& ChatMessageTextModelx::AccessText() { return message_->GetText(); }

void ChatMessageTextModelx::CairoDraw(cairo_t* cr, const TextLayout& layout, const Point2d& origin, const Box2d&) {
  if (!layout.layout) return;
  const ColourRGB c = HSLToRGB(overlay_->Overlay().GetSettings().GetTextColour());
  cairo_set_source_rgba(cr, c.R, c.G, c.B, 1);
  cairo_move_to(cr, origin.x, origin.y);
  pango_cairo_show_layout(cr, layout.layout);
}

// ---- the send box

EditChatMessageViewModel2::EditChatMessageViewModel2(IconAndMessagesModel* overlay) : overlay_(overlay) {
  RunTimeClass<EditChatMessageViewModel2>::NoteModelOffset(*this);
}

const ReflectedClass& EditChatMessageViewModel2::Record() {
  return RunTimeClass<EditChatMessageViewModel2>::Record("orvo::EditChatMessageViewModel2");
}

void EditChatMessageViewModel2::VisitObjects(IObjectVisitor& visitor) {
  VisitPtr(visitor, overlay_->AsIObject());
  VisitPtr(visitor, textBox_);
}

void EditChatMessageViewModel2::OnCreateViewModel() {
  // Completes the opening begun in EditBoxAndMessagesModel::OnKey, whose focus event may come
  // before the text box exists.
  if (textBox_) textBox_.OnKey(WindowsKeyEvent(EKeyEventType::TakeTheFocus));
}

bool EditChatMessageViewModel2::OnEnter() {
  OverlayMessages& overlay = overlay_->Overlay();
  const xstring text = GetText();
  if (!text.Empty()) {
    // PostChatMessage demands this lock, and clearing the text happens under the same one. The
    // scope ends before the box is hidden.
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    if (MUser* local = overlay.GetUsers().GetLocalUser()) PostChatMessage(overlay.GetChat(), local->GetUserId(), text);
    EraseFromText(0, text.Length());
  }
  // Runs for an empty text too, so pressing Enter in an empty box simply closes it.
  overlay.SetShowSendMessageEditBox(false);
  return false;
}

}  // namespace orvo
