// The shared world at run time. The arena's persistent root (an MArena, the
// first element under "Arena" in the working set's root) holds the user
// accounts, every room by its id and each user's home room; the Arena gives
// the local user a home room, gives each room asked for its run-time Room,
// lists the rooms the arena page offers, and posts event texts into every
// open room. A Room gives its root Activity and posts event texts into the
// room's events log.
#pragma once

#include <map>

#include "Tessel/gen/RoomState.h"
#include "Tessel/world/CachedNode.h"
#include "Tessel/world/TesselConfig.h"
#include "ovTessel/gen/MActivity.h"
#include "ovTessel/gen/MArena.h"
#include "ovTessel/gen/MRoom.h"
#include "ovTessel/gen/MUser.h"
#include "ovTessel/gen/TRoomId.h"
#include "ovTessel/gen/TUserId.h"
#include "ovUtils/xvector.h"

namespace orvo {

class Activity;
class Arena;
class ArenaHost;
class IObjectVisitor;
class Users;
class WorkingSetMachine;

class Room final : public RoomState_model_mixin<Room, IObjectBaseMixin<Room>> {
 public:
  Room(Arena* arena, Users* users, MRoom* room);
  ~Room() override;
  Room(const Room&) = delete;
  Room& operator=(const Room&) = delete;

  static const ReflectedClass& Record();

  Arena* GetArena() const { return arena_; }
  Users* GetUsers() const { return users_; }
  MRoom* GetRoomModel() const { return room_; }

  // The run-time object of the room's root node, made by the registered
  // maker, or null (no root, a root without activity model, or no maker);
  // the same object until the root changes ("Room::GetRootActivity()").
  Activity* GetRootActivity();
  // Posts the text, as the local user, into the room's events log through
  // the registered poster (the chat's: the first events log of the room's
  // tree, depth first); nothing when it has none. The caller holds the
  // Transaction lock.
  void PostEventMessage(const xstring& text);

  // IObject: the Room and nothing else.
  const ReflectedClass* GetReflectedClass() { return &Record(); }
  // The arena, the users object and the room; not the root activity, which
  // its node keeps.
  void VisitObjects(IObjectVisitor& visitor);

 private:
  Arena* arena_;
  Users* users_;
  MRoom* room_;
  CachedNode<Activity*> root_;
};

// A room offered by the arena page: a user and that user's home room.
struct UserRoom {
  MUser* user = nullptr;
  Room* room = nullptr;
  friend bool operator==(const UserRoom&, const UserRoom&) = default;
};

class Arena final : public IObjectBaseMixin<Arena> {
 public:
  Arena();
  ~Arena() override;
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;

  // A new arena registered with the thread's object space (the application
  // context keeps it as a collector root).
  static Arena* Make();

  // Finds the working set's arena, or, with the configuration's create flag,
  // makes it; makes the users object and initialises it for the local user
  // (whose id files go into usersFolder); gives the local user a home room
  // when it has none; a host that makes the arena (a service, or a program
  // that listens) seeds that room with the registered seeder. False when
  // there is no arena and create is off, or when the users object fails.
  // Under the start-up's Transaction lock, so that what it makes is one
  // batch.
  bool Init(ArenaHost* host, const TesselConfig& config, WorkingSetMachine& machine, const TUserId& localUserId,
            const xstring& usersFolder = xstring("users"));

  // The program that hosts the arena; null in tests.
  ArenaHost* GetHost() const { return host_; }
  // The working set it was initialised on.
  WorkingSetMachine* GetMachine() const { return machine_; }
  MArena* GetArenaRoot() const { return arena_; }
  Users* GetUsers() const { return users_; }
  // The local user's home room, kept once the home page has asked for it.
  Room* GetKeptHomeRoom() const { return homeRoom_; }
  void SetKeptHomeRoom(Room* room) { homeRoom_ = room; }

  // The run-time room of the id: made on first request and the same until
  // the nodes are evicted; null when Rooms has no such room (found without
  // observing, so a room that arrives later stays null until then).
  Room* GetRoom(const TRoomId& id);
  // The user's home room id (observed), or the null id.
  TRoomId GetHomeRoomId(const TUserId& user);
  // GetRoom of the user's home room id; null without an entry.
  Room* GetHomeRoom(const TUserId& user);
  // Every user that has a home room with that room, in user-id order
  // ("Arena::GetAvailableRooms()"); follows new accounts and home pages.
  const xvector<UserRoom>& GetAvailableRooms();
  // Posts the text into every room that has a run-time Room, in id order.
  void PostEventMessage(const xstring& text);
  // Drops every room node (and so every Room made so far), the available
  // rooms and the users' root view; the kept home room stays.
  void EvictCachedNodes();

  // The persistent root, the users object and the kept home room.
  void VisitObjects(IObjectVisitor& visitor);

 private:
  using RoomNode = CachedNode<Room*>;
  struct IdLess {
    bool operator()(const TRoomId& a, const TRoomId& b) const { return a < b; }
  };

  ArenaHost* host_ = nullptr;
  WorkingSetMachine* machine_ = nullptr;
  MArena* arena_ = nullptr;
  Users* users_ = nullptr;
  Room* homeRoom_ = nullptr;
  std::map<TRoomId, RoomNode*, IdLess> rooms_;
  CachedNode<xvector<UserRoom>> available_;
};

// The working set's arena: the first element under "Arena" in its root
// (read through the entry's path, which the lookup adds empty when absent);
// null when there is none.
MArena* FindArenaRoot(WorkingSetMachine& machine);

// What the layers over the world register with the module (the world holds
// activities by name only).
//
// How a room makes the run-time object of its root node, and how the
// collector visits it: the activities' (RegisterRootActivityMaker,
// Activity.h). make gives a new Activity registered with the thread's
// object space, or null when the node has no activity model. Without a
// maker a room has no root activity.
struct RootActivityMaker {
  Activity* (*make)(Room& room, MActivity& node);
  void (*visit)(IObjectVisitor& visitor, Activity* activity);
};
void SetRootActivityMaker(const RootActivityMaker* maker);

// Posts the text, as the local user, into the room's events log. The chat,
// which keeps the events logs, registers it with the module; without one a
// room posts nothing.
using EventsLogPoster = void (*)(Room& room, const xstring& text);
void SetEventsLogPoster(EventsLogPoster poster);

// What a host puts into the home room of the data set it makes: the
// program's shell registers it with the module (SeedHomeRoom); without one
// the room stays as it was made.
using HomeRoomSeeder = void (*)(MRoom& room, const TesselConfig& config);
void SetHomeRoomSeeder(HomeRoomSeeder seeder);

}  // namespace orvo
