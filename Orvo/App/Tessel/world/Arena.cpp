/*
 * Finds or creates the arena kept in the working set's root map, and serves its rooms through
 * nodes that compute a value when asked and hold it. Init must succeed before rooms are requested,
 * because the lookups use arena_ and users_ unchecked. A user id leads to a room id, that id to a
 * node, and the node to a Room, which has a node of its own for its root activity. Layers above
 * plug in through three registered hooks, so this code does not call them by name.
 */
#include "Tessel/world/Arena.h"

#include <atomic>
#include <cstring>
#include <vector>

#include "Tessel/RunTimeClass.h"
#include "Tessel/NewObject.h"
#include "Tessel/world/Users.h"
#include "ovObject/FieldNotification.h"
#include "ovObject/GeneratedCode.h"
#include "ovObject/ModelMixin.h"
#include "ovObject/ObjectSpace.h"
#include "ovObject/ReflectionExceptions.h"
#include "ovOperation/WorkingSet.h"
#include "ovOperation/WorkingSetMachine.h"
#include "ovOperation/gen/UTRoot.h"
#include "ovOperation/gen/WorkingSetMachine.h"
#include "ovTessel/ActivityTree.h"
#include "ovPersistStore/BPlusTree.h"
#include "ovPersistStore/MapFieldWrites.h"
#include "ovTessel/gen/MActivity.h"
#include "ovTessel/gen/MArena.h"
#include "ovTessel/gen/MRoom.h"
#include "ovTessel/gen/MUser.h"
#include "ovTessel/gen/MUserAccounts.h"
#include "ovUtils/TextWriter.h"

namespace orvo {

namespace {

// Must agree with the bytes in ArenaEntryPath. Stores are searched under this name, so with
// another one an existing arena would not be found.
const char kArenaKey[] = "Arena";

// The path of the working set's root entry "Arena": field 0, the key's
// compact length and bytes.
const Path& ArenaEntryPath() {
  static const Path path = [] {
    // Seven steps: one for the field, one for the length 5 and five letters. A key of another
    // length changes both the 5 and the 7.
    const octet steps[] = {0, 5, 'A', 'r', 'e', 'n', 'a'};
    return Path(steps, 7);
  }();
  return path;
}

xstring RoomNodeName(const TRoomId& id) {
  StringTextWriter w;
  w << "Arena::GetRoom(";
  Print(w, id);
  w << ")";
  return w.ToXString();
}

}  // namespace

// ---- what the layers over the world register

namespace {

// Each hook may be unset: without a maker a room's root activity is null, without a poster
// messages are dropped, and without a seeder a new home room stays as created.
std::atomic<const RootActivityMaker*> theRootActivityMaker{nullptr};
std::atomic<EventsLogPoster> theEventsLogPoster{nullptr};
std::atomic<HomeRoomSeeder> theHomeRoomSeeder{nullptr};

}  // namespace

// Only the pointer is kept, so the maker must outlive its use. It must not be reset to null while
// a room holds a root activity, since visiting that activity loads the maker again without a
// check.
void SetRootActivityMaker(const RootActivityMaker* maker) { theRootActivityMaker.store(maker); }

void SetEventsLogPoster(EventsLogPoster poster) { theEventsLogPoster.store(poster); }

void SetHomeRoomSeeder(HomeRoomSeeder seeder) { theHomeRoomSeeder.store(seeder); }

// ---- Room

Room::Room(Arena* arena, Users* users, MRoom* room)
    : arena_(arena),
      users_(users),
      room_(room),
      root_(
          xstring("Room::GetRootActivity()"), AsIObject(),
          [this]() -> Activity* {
            // Runs when the root activity is asked for, not while the Room is constructed.
            MActivity* node = room_->GetRootActivity().Get();
            const RootActivityMaker* maker = theRootActivityMaker.load();
            if (node == nullptr || maker == nullptr) return nullptr;
            return maker->make(*this, *node);
          },
          [](IObjectVisitor& v, Activity* const& a) {
            if (a != nullptr) theRootActivityMaker.load()->visit(v, a);
          }) {
  RunTimeClass<Room>::NoteModelOffset(*this);
}

Room::~Room() { root_.Evict(); }

const ReflectedClass& Room::Record() { return RunTimeClass<Room>::Record("orvo::Room"); }

Activity* Room::GetRootActivity() { return root_.Get(); }

void Room::PostEventMessage(const xstring& text) {
  // Loaded once into a local, so the pointer tested is the pointer called even if another thread
  // registers a new one in between.
  if (const EventsLogPoster post = theEventsLogPoster.load()) post(*this, text);
}

// The root activity is not reported here; root_ has its own visitor function for it.
void Room::VisitObjects(IObjectVisitor& visitor) {
  VisitPtr(visitor, arena_->AsIObject());
  if (users_ != nullptr) VisitPtr(visitor, users_->AsIObject());
  VisitPtr(visitor, room_->AsIObject());
}

void Print(TextWriter& w, const RoomState& v) {
  w << "Room(" << v.SelectedActivity << ',' << (v.ShowActivitiesMenu ? "true" : "false") << ','
    << (v.ShowActionsMenu ? "true" : "false") << ',' << (v.ShowSettingsMenu ? "true" : "false") << ')';
}

// ---- Arena

Arena::Arena()
    : available_(
          xstring("Arena::GetAvailableRooms()"), AsIObject(),
          [this] {
            xvector<UserRoom> rooms;
            BPlusTree& tree = users_->GetAccounts()->GetMap().Tree();
            for (auto it = tree.begin(); !(it == tree.end()); ++it) {
              // The tree hands out untyped pointers, so these casts must match the account map's
              // key and value types. Accounts without a user object or without a home room are
              // left out.
              MUser* user = static_cast<cref<MUser>*>(it.Value())->Get();
              if (user == nullptr) continue;
              if (Room* room = GetHomeRoom(*static_cast<const TUserId*>(it.Key()))) rooms.PushBack(UserRoom{user, room});
            }
            return rooms;
          },
          [](IObjectVisitor& v, const xvector<UserRoom>& rooms) {
            for (const UserRoom& r : rooms) {
              VisitPtr(v, r.user->AsIObject());
              VisitPtr(v, r.room->AsIObject());
            }
          }) {}

// The nodes' functions capture this, so their values are dropped while the members they use still
// exist.
Arena::~Arena() {
  available_.Evict();
  EvictNodesOf(rooms_);
}

// The result is registered with the collector but empty; Init has to follow.
Arena* Arena::Make() {
  auto* arena = new Arena();
  RegisterGcObject(arena->AsIObject());
  return arena;
}

MArena* FindArenaRoot(WorkingSetMachine& machine) {
  UTRoot& root = machine.GetUTRoot();
  // The map is read directly below, so the observation of this entry is reported by hand.
  gen::ObserveField(ArenaEntryPath(), root.AsIObject());
  const xvector<pref<IObject>>& placed = root.GetModel().Map[xstring(kArenaKey)];
  if (placed.Empty()) return nullptr;
  const ptr<IPersistable> object = DerefPref(placed[0]);
  if (!object) return nullptr;
  const ptr<IObject> found = AsIObject(CheckedQueryInterface(AsIObject(object), IObject::GetReflectedInterface()));
  // The class must be exactly MArena, which makes the static_cast below valid; an object of
  // another class throws. An empty entry or a reference without an object gives null instead.
  if (found.GetReflectedClass() != &MArena::InitReflectedClass())
    throw TypeMismatchException(found.GetReflectedClass(), &IPersistable::GetReflectedInterface());
  return static_cast<MArena*>(found.Object);
}

// Returns false when there is no arena and config.create is off, or when the users cannot be
// initialised.
bool Arena::Init(ArenaHost* host, const TesselConfig& config, WorkingSetMachine& machine,
                 const TUserId& localUserId, const xstring& usersFolder) {
  host_ = host;
  machine_ = &machine;
  arena_ = FindArenaRoot(machine);
  const bool created = arena_ == nullptr;
  if (created) {
    if (!config.create) return false;
    arena_ = NewRegistered<MArena>();
    auto* accounts = NewRegistered<MUserAccounts>();
    arena_->SetUserAccounts(cref<MUserAccounts>(accounts));
    UTRoot& root = machine.GetUTRoot();
    const pref<IObject> ref(arena_->AsIPersistable());
    InsertIntoVectorField16(ArenaEntryPath(), &root.GetModel().Map[xstring(kArenaKey)], 0, &ref, 1,
                            root.AsIObject());
  }
  users_ = Users::Make();
  if (!users_->Init(this, arena_->GetUserAccounts().Deref(), config, localUserId, usersFolder)) return false;

  const TUserId& user = users_->GetLocalUser()->GetUserId();
  // A user who already has a home page is done here, so opening the store again neither adds a
  // second room nor seeds one.
  if (arena_->GetHomePages().Find(user) != nullptr) return true;
  TRoomId id;
  const Guid made = NewIdentifier();
  // Copies the new identifier byte for byte, which needs a TRoomId no larger than a Guid.
  std::memcpy(static_cast<void*>(&id), &made, sizeof id);
  MRoom* room = CreateMRoom();
  // The room is entered before the home page that names it, so the id in HomePages can already be
  // found in Rooms.
  gen::AssignMapEntry(MArena::ModelPath_Rooms(), arena_->GetModel().Rooms, id, cref<MRoom>(room), arena_->AsIObject());
  gen::AssignMapEntry(MArena::ModelPath_HomePages(), arena_->GetModel().HomePages, user, id, arena_->AsIObject());
  // Seeds only when this call created the arena. A new user of an existing arena gets an unseeded
  // home room.
  if (created && (config.service || config.listen))
    if (const HomeRoomSeeder seed = theHomeRoomSeeder.load()) seed(*room, config);
  return true;
}

// Keeps one node per id. The node outlives this call, so its function captures the id by value. An
// id that is not in the map gives null.
Room* Arena::GetRoom(const TRoomId& id) {
  const auto make = [&] {
    return new RoomNode(
        RoomNodeName(id), AsIObject(),
        [this, id]() -> Room* {
          const cref<MRoom>* entry = arena_->GetModel().Rooms.Find(id);
          if (entry == nullptr) return nullptr;
          MRoom* room = entry->Get();
          if (room == nullptr) return nullptr;
          auto* made = new Room(this, users_, room);
          RegisterGcObject(made->AsIObject());
          return made;
        },
        [](IObjectVisitor& v, Room* const& room) {
          if (room != nullptr) VisitPtr(v, room->AsIObject());
        });
  };
  return KeyedNodeOf(rooms_, id, make)->Get();
}

// Without a home page the result is a default TRoomId, which callers must tell from a real one.
TRoomId Arena::GetHomeRoomId(const TUserId& user) {
  const TRoomId* id = arena_->GetHomePages().Find(user);
  return id != nullptr ? *id : TRoomId{};
}

Room* Arena::GetHomeRoom(const TUserId& user) {
  const TRoomId* id = arena_->GetHomePages().Find(user);
  return id != nullptr ? GetRoom(*id) : nullptr;
}

const xvector<UserRoom>& Arena::GetAvailableRooms() { return available_.Get(); }

void Arena::PostEventMessage(const xstring& text) {
  // Only rooms already computed get the message; none is opened for it. They are collected first
  // because the poster is outside code that may open rooms and so change rooms_ during the loop.
  std::vector<Room*> open;
  for (const auto& [id, node] : rooms_)
    if (node->HoldsValue() && node->Held() != nullptr) open.push_back(node->Held());
  for (Room* room : open) room->PostEventMessage(text);
}

// Keeps arena_ and users_, so later requests compute the rooms and the list again.
void Arena::EvictCachedNodes() {
  if (users_ != nullptr) users_->SetRootView({});
  EvictNodesOf(rooms_);
  available_.Evict();
}

// Make registers the arena before Init fills these pointers, so a visit can find them null.
void Arena::VisitObjects(IObjectVisitor& visitor) {
  if (arena_ != nullptr) VisitPtr(visitor, arena_->AsIObject());
  if (users_ != nullptr) VisitPtr(visitor, users_->AsIObject());
  if (homeRoom_ != nullptr) VisitPtr(visitor, homeRoom_->AsIObject());
}

}  // namespace orvo
