// The run-time manager of one puzzle node on this machine (TesselApp): what
// the puzzle's views share here (the board's zoom and pan, the whole-picture
// switch), the objects they work on (the puzzle, the room, the users, the
// local user's settings and record), and the latest board view. Made by the
// puzzle's activity (MTessel's IActivity adapter, registered with the
// module), never stored.
#pragma once

#include <functional>

#include "Tessel/gen/TesselAppState.h"
#include "ovTessel/gen/MActivity.h"
#include "ovTessel/gen/MTessel.h"
#include "ovTessel/gen/MTesselUser.h"
#include "ovTessel/gen/MUserTesselSettings.h"
#include "ovUtils/Clock.h"

namespace orvo {

class ArenaHost;
class MActivity;
class MTessel;
class MTesselUser;
class MUserTesselSettings;
class PSpace;
class Room;
class TesselView;
class Users;
class WorkingSetMachine;

class TesselApp final : public TesselAppState_model_mixin<TesselApp, IObjectBaseMixin<TesselApp>> {
 public:
  // The manager of the room's puzzle: the spaces and the working set of the
  // room's arena's host (the thread's persistent space and none without
  // a host), the room's users and the local user's puzzle settings (a
  // null settings link raises DerefNullPrefException).
  TesselApp(Room* room, MTessel* model);
  TesselApp(const TesselApp&) = delete;
  TesselApp& operator=(const TesselApp&) = delete;

  // A new manager registered with the thread's object space.
  static TesselApp* Make(Room* room, MTessel* model);
  static const ReflectedClass& Record();
  const ReflectedClass* GetReflectedClass() { return &Record(); }
  // The manager of a puzzle's Activity (null when it is another's).
  static TesselApp* Of(const ptr<IObject>& manager);

  // Visits the users, the room, the model, the settings, the user record
  // and the view, in this order.
  void VisitObjects(IObjectVisitor& visitor);

  ArenaHost* GetHost() const { return host_; }
  PSpace* GetPSpace() const { return pspace_; }
  WorkingSetMachine* GetMachine() const { return machine_; }
  Users* GetUsers() const { return users_; }
  Room* GetRoom() const { return room_; }
  MTessel* GetTessel() const { return model_; }
  MUserTesselSettings* GetSettings() const { return settings_; }
  MTesselUser* GetUserRecord() const { return userRecord_; }
  void SetUserRecord(MTesselUser* record) { userRecord_ = record; }
  TesselView* GetView() const { return view_; }
  void SetView(TesselView* view) { view_ = view; }

  // The clock the boards made for this manager animate by: the
  // high-resolution clock unless a test sets its own before the board is
  // made.
  std::function<HPTime()> boardClock;

 private:
  ArenaHost* host_ = nullptr;
  PSpace* pspace_ = nullptr;
  WorkingSetMachine* machine_ = nullptr;
  Users* users_ = nullptr;
  Room* room_ = nullptr;
  MTessel* model_ = nullptr;
  MUserTesselSettings* settings_ = nullptr;
  MTesselUser* userRecord_ = nullptr;
  TesselView* view_ = nullptr;
};

void Print(TextWriter& w, const TesselAppState& v);

// Registers MTessel's activity: no children, the chat overlay, a TesselApp
// as its manager, the board stack as its view, the four settings tabs
// "Board", "Local", "Sounds" and "Throw"; false when already registered.
bool RegisterTesselAdapter();

// A new node named "Tessel" over the new puzzle, which takes a new puzzle's
// picture (GiveNewTesselItsPicture: the configured one, else the installed
// one; none when neither can be read).
MActivity* CreateTesselActivity(MTessel* puzzle);
// The node behind "Add tessel": that node over a new puzzle with every
// default (CreateTesselModel).
MActivity* CreateTesselActivity();

}  // namespace orvo
