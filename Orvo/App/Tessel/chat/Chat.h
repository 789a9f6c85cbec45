// Chats and events logs: one model, MChat, whose ForEvents flag tells the
// events log apart. Every message of the program is posted through
// PostChatMessage, as a recorded, replicated append.
#pragma once

#include "Tessel/gen/IMenuModel.h"
#include "ovTessel/gen/MActivity.h"
#include "ovTessel/gen/MChat.h"
#include "ovTessel/gen/TUserId.h"

namespace orvo {

class Activity;
class Room;

// Appends a message {user, the current time, text} to the chat. The caller
// holds the thread's object-space lock in Transaction mode, so that the
// message and its insertion are recorded and reach every peer; without it
// the call raises ProgrammingErrorException and changes nothing. Callers
// skip empty texts.
void PostChatMessage(MChat& chat, const TUserId& userId, const xstring& text);

// The message an entry of a chat's list holds, bound (and cached in the
// entry) when it has no object yet; null for a null entry, one whose object
// is missing, or one that holds no message (a peer's list may hold any of
// them). Views skip such an entry.
MChatMessage* BoundChatMessage(const cref<MChatMessage>& entry);

// The node behind "Add chat": a new chat with its defaults and new overlay
// settings, named "Chat".
MActivity* CreateChatActivity();
// The node behind "Add events": a new events log (ForEvents set, no overlay
// settings), named "Events".
MActivity* CreateEventsActivity();

// The activity manager of a chat: the chat and its activity's room.
class Chat final : public IObjectBaseMixin<Chat> {
 public:
  Chat(Room* room, MChat* chat) : room_(room), chat_(chat) {}
  static Chat* Make(Room* room, MChat* chat);

  Room* GetRoom() const { return room_; }
  MChat* GetChat() const { return chat_; }
  void VisitObjects(IObjectVisitor& visitor);

 private:
  Room* room_;
  MChat* chat_;
};

// The actions menu of a chat: its one item deletes the history.
class ChatActionsMenuModel final : public IObjectBaseMixin<ChatActionsMenuModel> {
 public:
  ChatActionsMenuModel(Room* room, MChat* chat) : room_(room), chat_(chat) {}
  static ChatActionsMenuModel* Make(Room* room, MChat* chat);

  ptr<IMenuModel> AsMenuModel() { return gen::InterfaceOf<IMenuModel>(this); }

  // IObject
  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<ChatActionsMenuModel, IMenuModel>(this, i);
  }
  void VisitObjects(IObjectVisitor& visitor);

  // IViewModel
  void OnLinkViewModel() {}
  void OnUnlinkViewModel() {}
  void OnCreateViewModel() {}
  void OnDestroyViewModel() {}

  // IMenuModel
  int64 GetNumMenuItems() { return 1; }
  int64 GetNumColumns() { return 1; }
  // "Delete chat history" for item 0, empty otherwise.
  xstring GetItemText(int64 index);
  // Item 0 erases every message as one recorded erase (an empty history
  // reports its empty erase, without a before-erase call); the messages
  // themselves become unreachable. Other items do nothing.
  void OnSelected(int64 index);

 private:
  Room* room_;
  MChat* chat_;
};

// The first chat below the activity, depth first (a node before its
// children, children in order), whose ForEvents equals forEvents: with true
// the room's events log, with false its chat. Null when there is none.
MChat* FindChatActivity(Activity* activity, bool forEvents);

// Registers MChat's activity adapter; false when it has one.
bool RegisterChatAdapter();
// Registers the posting of event texts into a room's events log (the first
// of its tree, FindChatActivity) as the local user, which the rooms of the
// world call (Room::PostEventMessage).
void RegisterEventsLogPoster();

}  // namespace orvo
