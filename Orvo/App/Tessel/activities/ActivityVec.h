// The inner nodes of an activity tree: an MActivityVec holds the child
// nodes in display order and says how they are laid out. Its run-time
// manager, ActivityVec, keeps one Activity per child and this user's own
// selection; the list edits of the keyboard and of the edit-activities
// table are recorded vector edits, replicated like any other.
#pragma once

#include <map>

#include "Tessel/activities/Activity.h"
#include "Tessel/gen/ActivityVecState.h"
#include "Tessel/world/CachedNode.h"
#include "ovPersistStore/Oid.h"
#include "ovPersistStore/Pref.h"
#include "ovTessel/gen/EActivityVecLayoutType.h"
#include "ovTessel/gen/MActivity.h"
#include "ovTessel/gen/MActivityVec.h"

namespace orvo {

// Whether a layout shows one child at a time: ComboSelectTopLeft, SlideShow
// and the nine MenuSelection layouts.
bool IsSingleChildLayout(EActivityVecLayoutType layout);

class ActivityVec final : public ActivityVecState_model_mixin<ActivityVec, IObjectBaseMixin<ActivityVec>> {
 public:
  ActivityVec(Room* room, MActivityVec* model);
  ~ActivityVec() override;
  ActivityVec(const ActivityVec&) = delete;
  ActivityVec& operator=(const ActivityVec&) = delete;

  // A new manager registered with the thread's object space.
  static ActivityVec* Make(Room* room, MActivityVec* model);
  static const ReflectedClass& Record();
  // The manager of an activity vector's Activity (null when the Activity's
  // manager is none).
  static ActivityVec* Of(Activity& activity);

  Room* GetRoom() const { return room_; }
  MActivityVec* GetVecModel() const { return model_; }

  // The run-time object of a child, by the child node's object id: made on
  // first use and kept while its node is cached ("ActivityVec::GetActivity("
  // the id's high and low words ")"). A child whose activity model is none,
  // or has no activity adapter, has none. Binding an id the store does not
  // hold raises DerefDanglingOidException; the null id, DerefNullPrefException.
  Activity* GetActivity(OID child);
  // The children's run-time objects in the order of Activities (observed:
  // made again when the list changes); a child keeps its Activity while the
  // list is reordered or grows. Children without one are left out.
  const xvector<Activity*>& GetActivities();

  // The shown child of the single-child layouts: the vector's shared
  // selection, else this user's own; past the end, the last child; -1 when
  // none is shown.
  int64 GetShownChild();
  // Selects a child: this user's own selection while the shared one is
  // negative, else the shared one (a recorded, replicated assignment).
  void SetSelectedActivity(int64 i);

  // The name of a child's node: "ActivityVec::GetActivity(" the id's high
  // and low words, eight lower-case hexadecimal digits each, "." between,
  // ")".
  static xstring ChildNodeDescription(OID child);

  const ReflectedClass* GetReflectedClass() { return &Record(); }
  void VisitObjects(IObjectVisitor& visitor);

 private:
  // A child's cache key: its object id, or, while it has none, its object.
  struct ChildKey {
    OID oid;
    const void* object = nullptr;
    friend bool operator<(const ChildKey& a, const ChildKey& b) {
      if (a.oid.Value() != b.oid.Value()) return a.oid < b.oid;
      return a.object < b.object;
    }
  };
  using ChildNode = CachedNode<Activity*>;

  Activity* ActivityOfChild(const cref<MActivity>& child);

  Room* room_;
  MActivityVec* model_;
  std::map<ChildKey, ChildNode*> children_;
  CachedNode<xvector<Activity*>> activities_;
};

// ---- the list edits: each answers whether it changed the list; outside its
// precondition (n children) it changes nothing.

// Appends a reference at the end.
bool AppendActivity(MActivityVec& vec, const cref<MActivity>& child);
// 1 <= i < n: child i moves to the front.
bool MoveActivityToFront(MActivityVec& vec, int64 i);
// 0 <= i < n - 1: child i moves to the back.
bool MoveActivityToBack(MActivityVec& vec, int64 i);
// 1 <= i < n: child i moves up one place.
bool MoveActivityUp(MActivityVec& vec, int64 i);
// 0 <= i < n - 1: child i moves down one place.
bool MoveActivityDown(MActivityVec& vec, int64 i);
// 0 <= i < n: a deep copy of child i (its node and everything it refers to)
// goes in at i + 1; true even when nothing was copied.
bool DuplicateActivity(MActivityVec& vec, int64 i);
// 0 <= i < n: child i leaves the list.
bool RemoveActivity(MActivityVec& vec, int64 i);

// The node behind "Add node": a new, empty vector named "New node".
MActivity* CreateNodeActivity();

// Registers MActivityVec's activity adapter; false when it has one.
bool RegisterActivityVecAdapter();

}  // namespace orvo
