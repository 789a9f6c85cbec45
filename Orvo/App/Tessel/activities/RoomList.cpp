/*
 * Adapts the MRoomList model to the activity framework through static functions registered as one
 * adapter. A request for the manager makes a RoomList from the activity's room and the list
 * itself; a request for a view asks the activity for its manager and returns an empty pointer.
 */
#include "Tessel/activities/RoomList.h"

#include "Tessel/RunTimeClass.h"
#include "Tessel/activities/Activity.h"
#include "Tessel/activities/ActivityAdapters.h"
#include "Tessel/world/Arena.h"
#include "ovObject/ObjectSpace.h"

namespace orvo {

const ReflectedClass& RoomList::Record() { return RunTimeClass<RoomList>::Record("orvo::RoomList"); }

void RoomList::VisitObjects(IObjectVisitor& visitor) {
  // A manager may have no room, but its list must be non-null, since the next line calls through
  // it.
  if (room_ != nullptr) VisitPtr(visitor, room_->AsIObject());
  VisitPtr(visitor, list_->AsIObject());
}

namespace {

struct RoomListActivity {
  using Model = MRoomList;

  static bool HasChildActivities(MRoomList&) { return false; }
  static void GetChildActivities(MRoomList&, Activity&, xvector<Activity*>&) {}
  static bool EnableChatOverlay(MRoomList&, Activity&) { return true; }
  static ptr<IObject> CreateActivityMgr(MRoomList& m, Activity& activity) {
    auto* list = new RoomList(activity.GetRoom(), &m);
    RegisterGcObject(list->AsIObject());
    return list->AsIObject();
  }
  static ptr<IView> CreateView(MRoomList&, Activity& activity) {
    // Called only for its effect; the manager it returns is not used here.
    activity.GetActivityMgr();
    return {};
  }
  static int64 GetNumStabs(MRoomList&, Activity&) { return 0; }
  static xstring GetStabName(MRoomList&, Activity& activity, int64) { return activity.GetNode()->GetName(); }
  static ptr<IView> CreateStabView(MRoomList&, Activity&, int64) { return {}; }
  static ptr<IView> CreateActionsMenu(MRoomList&, Activity&) { return {}; }
};

}  // namespace

bool RegisterRoomListAdapter() { return RegisterActivityAdapter<RoomListActivity>(); }

}  // namespace orvo
