/*
 * Connects MChat to the rest of the program: creating nodes, posting, the activity's views and
 * menus, and the search for a room's log. RegisterChatAdapter hands ChatActivity's static
 * functions to the activity framework; the Chat manager made there is read back from the activity
 * when a settings view is built. Event texts pass from the registered poster through
 * FindChatActivity to PostChatMessage, so the thread raising an event must already hold a
 * Transaction lock if the room has a log. The manager and the menu model hold plain pointers and
 * report them to the collector through VisitObjects.
 */
#include "Tessel/chat/Chat.h"
#include "Tessel/chat/ChatSettingsGuiPolicy.h"
#include "Tessel/chat/ChatViews.h"

#include "Tessel/NewObject.h"
#include "Tessel/activities/Activity.h"
#include "Tessel/activities/ActivityAdapters.h"
#include "Tessel/world/Arena.h"
#include "Tessel/world/Menus.h"
#include "Tessel/world/Users.h"
#include "ovObject/CSpace.h"
#include "ovObject/FieldNotification.h"
#include "ovObject/ModelFieldNodes.h"
#include "ovObject/ObjectSpace.h"
#include "ovObject/ThreadState.h"
#include "ovTessel/ActivityTree.h"
#include "ovTessel/gen/MChat.h"
#include "ovTessel/gen/MChatMessage.h"
#include "ovTessel/gen/MChatOverlaySettings.h"
#include "ovUtils/Clock.h"
#include "ovPersistStore/Pref.h"
#include "ovUtils/Exceptions.h"
#include "ovUtils/Trace.h"

namespace orvo {

namespace {

// The room may be null, whereas the visitors below call AsIObject on the chat unchecked, so Chat
// and the menu model need a chat that is not null.
void VisitRoom(IObjectVisitor& v, Room* room) {
  if (room != nullptr) VisitPtr(v, room->AsIObject());
}

}  // namespace

void PostChatMessage(MChat& chat, const TUserId& userId, const xstring& text) {
  CSpace& space = RequireThreadCSpace();
  // Both conditions count: the lock must belong to this thread and be held in a modifying mode.
  // The check precedes the creation of the message, so a refused call leaves no object behind.
  if (!space.IsLockedByCallingThread() || !space.IsModifying())
    throw ProgrammingErrorException("PostChatMessage: the caller holds no Transaction lock");
  auto* message = NewRegistered<MChatMessage>();
  message->SetUserId(userId);
  message->SetTime(HighResClock::Now());
  message->SetText(text);
  const cref<MChatMessage> element(message);
  // The message is filled before it is inserted, so that listeners told of the insertion, such as
  // the overlay's, read a complete one. Inserting at the current count appends: with 3 messages
  // the new one gets index 3.
  chat.InsertIntoMessages(chat.GetModel().Messages.Count(), &element, 1);
}

MChatMessage* BoundChatMessage(const cref<MChatMessage>& entry) {
  try {
    const ptr<IPersistable> bound = TryDerefPref(entry);
    // The exact class is compared first because the cast itself checks nothing, and an entry may
    // be bound to an object of another type.
    if (bound && AsIObject(bound).GetReflectedClass() == &MChatMessage::InitReflectedClass())
      return static_cast<MChatMessage*>(bound.Object);
  } catch (const IException& e) {
    // A failed binding is traced and swallowed, so that a caller looping over the list can go on
    // to the next entry.
    Tracer t;
    t << "A chat's entry binds no message : ";
    e.Write(t);
    t << "\n";
  }
  return nullptr;
}

MActivity* CreateChatActivity() {
  auto* chat = NewRegistered<MChat>();
  auto* overlay = NewRegistered<MChatOverlaySettings>();
  // OverlayMessages dereferences these settings in its constructor, so a chat shown in the overlay
  // needs them from the start.
  chat->SetOverlaySettings(cref<MChatOverlaySettings>(overlay));
  return CreateMActivity(pref<IPersistable>(chat->AsIPersistable()), xstring("Chat"));
}

MActivity* CreateEventsActivity() {
  auto* chat = NewRegistered<MChat>();
  // FindChatActivity matches this flag when an event text looks for its log.
  chat->SetForEvents(true);
  return CreateMActivity(pref<IPersistable>(chat->AsIPersistable()), xstring("Events"));
}

// ---- the manager and the actions menu

Chat* Chat::Make(Room* room, MChat* chat) {
  auto* c = new Chat(room, chat);
  RegisterGcObject(c->AsIObject());
  return c;
}

void Chat::VisitObjects(IObjectVisitor& visitor) {
  VisitRoom(visitor, room_);
  VisitPtr(visitor, chat_->AsIObject());
}

ChatActionsMenuModel* ChatActionsMenuModel::Make(Room* room, MChat* chat) {
  auto* m = new ChatActionsMenuModel(room, chat);
  RegisterGcObject(m->AsIObject());
  return m;
}

void ChatActionsMenuModel::VisitObjects(IObjectVisitor& visitor) {
  VisitRoom(visitor, room_);
  VisitPtr(visitor, chat_->AsIObject());
}

xstring ChatActionsMenuModel::GetItemText(int64 index) {
  return index == 0 ? xstring("Delete chat history") : xstring();
}

void ChatActionsMenuModel::OnSelected(int64 index) {
  if (index != 0) return;
  const ssize32 n = chat_->GetModel().Messages.Count();
  if (n > 0) {
    // One call erases the range [0, n) instead of going message by message; the overlay's erase
    // listener then empties the slots whose messages are gone.
    chat_->EraseFromMessages(0, n);
  } else {
    // The empty erase is reported all the same (the framework's report of
    // an erase skips empty ones): its readers and listeners hear it.
    const Path& path = MChat::ModelPath_Messages();
    InvalidateModelField(path, chat_);
    // Listeners such as the overlay's recognise the field by its address, so the model's own
    // vector is passed, not a copy. The range 0 to 0 says that nothing was removed.
    FireOnVectorErase(true, chat_->AsIObject(), path,
                      const_cast<xvector<cref<MChatMessage>>*>(&chat_->GetModel().Messages), 0, 0);
  }
}

// ---- MChat as an activity

namespace {

struct ChatActivity {
  using Model = MChat;

  static bool HasChildActivities(MChat&) { return false; }
  static void GetChildActivities(MChat&, Activity&, xvector<Activity*>&) {}
  static bool EnableChatOverlay(MChat&, Activity&) { return false; }
  static ptr<IObject> CreateActivityMgr(MChat& m, Activity& activity) {
    return Chat::Make(activity.GetRoom(), &m)->AsIObject();
  }
  // An events log shows its messages alone; a chat adds the edit box.
  static ptr<IView> CreateView(MChat& m, Activity& activity) {
    Users* users = activity.GetRoom() != nullptr ? activity.GetRoom()->GetUsers() : nullptr;
    return m.GetForEvents() ? CreateChatMessagesView(&m, users) : CreateChatView(&m, users);
  }
  static int64 GetNumStabs(MChat&, Activity&) { return 1; }
  static xstring GetStabName(MChat&, Activity&, int64 i) { return i == 0 ? xstring("Overlay") : xstring(); }
  // -1: the chat's settings; 0: its overlay settings, when it has them.
  static ptr<IView> CreateStabView(MChat&, Activity& activity, int64 i) {
    // The cast relies on CreateActivityMgr having made the manager as a Chat; without a manager
    // there is no view.
    auto* chat = static_cast<Chat*>(activity.GetActivityMgr().Object);
    if (chat == nullptr) return {};
    MChat& m = *chat->GetChat();
    if (i == -1) return CreateSettingsCtrlForObject(GetChatSettingsGuiPolicy(), m.AsIObject());
    if (i != 0) return {};
    // Settings the store does not hold bind to nothing.
    const ptr<IPersistable> overlay = TryDerefPref(m.GetOverlaySettings());
    return overlay ? CreateSettingsCtrlForObject(GetChatSettingsGuiPolicy(), AsIObject(overlay)) : ptr<IView>();
  }
  static ptr<IView> CreateActionsMenu(MChat& m, Activity& activity) {
    return CreateMenuCtrlView(ChatActionsMenuModel::Make(activity.GetRoom(), &m)->AsMenuModel());
  }
};

}  // namespace

bool RegisterChatAdapter() { return RegisterActivityAdapter<ChatActivity>(); }

// ---- finding chats, and the rooms' events logs

MChat* FindChatActivity(Activity* activity, bool forEvents) {
  if (activity == nullptr) return nullptr;
  const ptr<IPersistable> bound = DerefPref(activity->GetNode()->GetActivity());
  if (bound) {
    const auto object = CheckedQueryInterface<IPersistable>(AsIObject(bound));
    if (object.GetReflectedClass() == &MChat::InitReflectedClass()) {
      auto* chat = static_cast<MChat*>(object.Object);
      // A chat of the other kind does not end the search: its children and later siblings are
      // still tried.
      if (chat->GetForEvents() == forEvents) return chat;
    }
  }
  xvector<Activity*> children;
  activity->GetModel().GetChildActivities(*activity, children);
  for (Activity* child : children)
    if (MChat* found = FindChatActivity(child, forEvents)) return found;
  return nullptr;
}

namespace {

void PostIntoEventsLog(Room& room, const xstring& text) {
  // In a room without an events log the text is dropped, and PostChatMessage's lock check is never
  // reached.
  if (MChat* events = FindChatActivity(room.GetRootActivity(), true))
    PostChatMessage(*events, room.GetUsers()->GetLocalUser()->GetUserId(), text);
}

}  // namespace

void RegisterEventsLogPoster() { SetEventsLogPoster(&PostIntoEventsLog); }

}  // namespace orvo
