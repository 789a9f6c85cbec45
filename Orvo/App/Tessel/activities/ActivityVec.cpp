/*
 * Makes an MActivityVec work as an inner node of the activity tree. ActivityVecActivity answers
 * the IActivity operations; those that need the children's Activities go through ActivityVec::Of
 * to the manager that CreateActivityMgr made. The manager caches one node per child and a list
 * node built from them, so a reordering rebuilds the list but finds the same child Activities. The
 * list edits change the model alone, and the manager follows through its observed read of the
 * list.
 */
#include "Tessel/activities/ActivityVec.h"

#include <cstdio>
#include <vector>

#include "Tessel/NewObject.h"
#include "Tessel/RunTimeClass.h"
#include "Tessel/activities/ActivityAdapters.h"
#include "Tessel/activities/ActivityVecViews.h"
#include "Tessel/activities/EditActivitiesTable.h"
#include "Tessel/activities/SettingsEditors.h"
#include "Tessel/world/Arena.h"
#include "ovControls/gen/CreateSimpleAutoTable.h"
#include "ovObject/ObjectSpace.h"
#include "ovPersistStore/DeepCopy.h"
#include "ovTessel/ActivityTree.h"
#include "ovTessel/gen/MActivity.h"
#include "ovTessel/gen/MActivityVec.h"

namespace orvo {

namespace {

int64 CountOf(MActivityVec& vec) { return vec.GetModel().Activities.Count(); }

// Erases child i and inserts it again at j (an index of the list without
// it): one recorded erase and one recorded insertion.
void MoveChild(MActivityVec& vec, int64 i, int64 j) {
  // The reference is copied out first, because the erase removes the element it is read from. For
  // [A, B, C] with i = 0 and j = 2 the erase leaves [B, C] and the insertion gives [B, C, A].
  const cref<MActivity> child = vec.GetModel().Activities[static_cast<ssize32>(i)];
  vec.EraseFromActivities(static_cast<ssize32>(i), 1);
  vec.InsertIntoActivities(static_cast<ssize32>(j), &child, 1);
}

}  // namespace

bool IsSingleChildLayout(EActivityVecLayoutType layout) {
  const auto v = static_cast<int32>(layout);
  // The test goes by the enum's numeric values, so a renumbered or added layout must be checked
  // against it; 8 to 16, both included, are the nine menu layouts.
  return v == 0 || v == 4 || (v >= 8 && v <= 16);
}

// ---- the manager

ActivityVec::ActivityVec(Room* room, MActivityVec* model)
    : room_(room),
      model_(model),
      activities_(
          xstring("ActivityVec::GetActivities()"), AsIObject(),
          [this] {
            xvector<Activity*> activities;
            for (const cref<MActivity>& child : model_->GetActivities())
              if (Activity* a = ActivityOfChild(child)) activities.PushBack(a);
            return activities;
          },
          [](IObjectVisitor& v, const xvector<Activity*>& activities) {
            for (Activity* a : activities) VisitActivity(v, a);
          }) {
  // The class record learns from an instance where the embedded model lies; each construction
  // stores the same offset again.
  RunTimeClass<ActivityVec>::NoteModelOffset(*this);
}

ActivityVec::~ActivityVec() {
  activities_.Evict();
  EvictNodesOf(children_);
}

ActivityVec* ActivityVec::Make(Room* room, MActivityVec* model) {
  auto* vec = new ActivityVec(room, model);
  RegisterGcObject(vec->AsIObject());
  return vec;
}

const ReflectedClass& ActivityVec::Record() { return RunTimeClass<ActivityVec>::Record("orvo::ActivityVec"); }

xstring ActivityVec::ChildNodeDescription(OID child) {
  // The longest text takes 43 characters and the terminator. High word 1 and low word 42 give
  // ActivityVec::GetActivity(00000001.0000002a).
  char text[48];
  std::snprintf(text, sizeof text, "ActivityVec::GetActivity(%08x.%08x)", static_cast<unsigned>(child.high),
                static_cast<unsigned>(child.low));
  return xstring(text);
}

ActivityVec* ActivityVec::Of(Activity& activity) {
  const ptr<IObject> manager = activity.GetActivityMgr();
  // The record is a single static object, so comparing addresses identifies the class and makes
  // the cast from the untyped pointer below valid.
  if (!manager || manager.GetReflectedClass() != &Record()) return nullptr;
  return static_cast<ActivityVec*>(manager.Object);
}

Activity* ActivityVec::GetActivity(OID child) { return ActivityOfChild(cref<MActivity>(child)); }

Activity* ActivityVec::ActivityOfChild(const cref<MActivity>& child) {
  // A child with an id is keyed by the id alone, whether or not its object is loaded, so
  // GetActivity and the list walk meet at the same node. Children without an id would collide on
  // the null id, so their object's address tells them apart.
  const ChildKey key{child.GetOid(), child.GetOid().IsNull() ? child.GetCachedObject().Object : nullptr};
  const auto make = [&] {
    // The node's function can run after this call has returned, so it keeps its own copy of the
    // reference.
    const cref<MActivity> ref = child;
    return new ChildNode(
        ChildNodeDescription(key.oid), AsIObject(),
        [this, ref]() -> Activity* {
          MActivity* node = ref.Deref();
          const ptr<IActivity> model = FindActivityModel(*node);
          return model ? Activity::Make(room_, node, model) : nullptr;
        },
        [](IObjectVisitor& v, Activity* const& a) { VisitActivity(v, a); });
  };
  return KeyedNodeOf(children_, key, make)->Get();
}

const xvector<Activity*>& ActivityVec::GetActivities() { return activities_.Get(); }

int64 ActivityVec::GetShownChild() {
  // A negative shared selection lets the user's own apply. With shared -1, own 5 and three
  // children that have Activities, 5 is cut to 2; with an empty list n - 1 is -1 and nothing is
  // shown.
  int64 i = model_->GetSelectedActivity();
  if (i < 0) i = GetSelectedActivity();
  const int64 n = model_->GetActivities().Count();
  if (i >= n) i = n - 1;
  if (i < 0 || i >= GetActivities().Count()) return -1;
  return i;
}

void ActivityVec::SetSelectedActivity(int64 i) {
  // While the shared selection is 0 or more, passing a negative i stores it there and so hands the
  // choice back to the user's own selection. The qualified call reaches the mixin's setter instead
  // of recursing.
  if (model_->GetSelectedActivity() < 0)
    ActivityVecState_model_mixin::SetSelectedActivity(i);
  else
    model_->SetSelectedActivity(static_cast<int32>(i));
}

void ActivityVec::VisitObjects(IObjectVisitor& visitor) {
  if (room_ != nullptr) VisitPtr(visitor, room_->AsIObject());
  VisitPtr(visitor, model_->AsIObject());
}

void Print(TextWriter& w, const ActivityVecState& v) {
  w << "ActivityVec(" << v.SelectedActivity << ',' << (v.ShowActivitiesMenu ? "true" : "false") << ')';
}

// ---- the list edits

bool AppendActivity(MActivityVec& vec, const cref<MActivity>& child) {
  vec.InsertIntoActivities(static_cast<ssize32>(CountOf(vec)), &child, 1);
  return true;
}

bool MoveActivityToFront(MActivityVec& vec, int64 i) {
  if (i < 1 || i >= CountOf(vec)) return false;
  MoveChild(vec, i, 0);
  return true;
}

bool MoveActivityToBack(MActivityVec& vec, int64 i) {
  const int64 n = CountOf(vec);
  // The last child is refused, so a move that changes nothing records no edit. Once child i is
  // erased, n - 1 is the end of the shortened list.
  if (i < 0 || i >= n - 1) return false;
  MoveChild(vec, i, n - 1);
  return true;
}

bool MoveActivityUp(MActivityVec& vec, int64 i) {
  if (i < 1 || i >= CountOf(vec)) return false;
  MoveChild(vec, i, i - 1);
  return true;
}

bool MoveActivityDown(MActivityVec& vec, int64 i) {
  if (i < 0 || i >= CountOf(vec) - 1) return false;
  MoveChild(vec, i, i + 1);
  return true;
}

bool DuplicateActivity(MActivityVec& vec, int64 i) {
  if (i < 0 || i >= CountOf(vec)) return false;
  MActivity* child = vec.GetModel().Activities[static_cast<ssize32>(i)].Deref();
  if (const ptr<IPersistable> copy = SynchronousDeepCopyPersistableObject(child->AsIPersistable())) {
    const cref<MActivity> ref(copy);
    vec.InsertIntoActivities(static_cast<ssize32>(i + 1), &ref, 1);
  }
  return true;
}

bool RemoveActivity(MActivityVec& vec, int64 i) {
  if (i < 0 || i >= CountOf(vec)) return false;
  vec.EraseFromActivities(static_cast<ssize32>(i), 1);
  return true;
}

MActivity* CreateNodeActivity() {
  auto* vec = NewRegistered<MActivityVec>();
  return CreateMActivity(pref<IPersistable>(vec->AsIPersistable()), xstring("New node"));
}

// ---- MActivityVec as an activity

namespace {

struct ActivityVecActivity {
  using Model = MActivityVec;

  // The shown child's Activity of a single-child layout, or null.
  static Activity* ShownChild(Activity& activity) {
    ActivityVec* vec = ActivityVec::Of(activity);
    if (vec == nullptr) return nullptr;
    const int64 shown = vec->GetShownChild();
    return shown < 0 ? nullptr : vec->GetActivities()[static_cast<ssize32>(shown)];
  }

  // Asks the model's list, so it needs no manager and is true even when no child has an Activity.
  static bool HasChildActivities(MActivityVec& m) { return !m.GetActivities().Empty(); }
  static void GetChildActivities(MActivityVec&, Activity& activity, xvector<Activity*>& children) {
    if (ActivityVec* vec = ActivityVec::Of(activity)) children = vec->GetActivities();
  }
  static bool EnableChatOverlay(MActivityVec& m, Activity& activity) {
    if (!IsSingleChildLayout(m.GetLayoutType())) return true;
    // The question passes down through nested single-child vectors to the innermost shown child;
    // with nothing shown the overlay stays enabled.
    Activity* shown = ShownChild(activity);
    return shown == nullptr || shown->GetModel().EnableChatOverlay(*shown);
  }
  static ptr<IObject> CreateActivityMgr(MActivityVec& m, Activity& activity) {
    return ActivityVec::Make(activity.GetRoom(), &m)->AsIObject();
  }
  // The indirection control whose child is the layout of LayoutType.
  static ptr<IView> CreateView(MActivityVec&, Activity& activity) {
    ActivityVec* vec = ActivityVec::Of(activity);
    return vec == nullptr ? ptr<IView>() : CreateActivityVecView(vec);
  }
  static int64 GetNumStabs(MActivityVec&, Activity&) { return 1; }
  static xstring GetStabName(MActivityVec&, Activity&, int64) { return xstring("Activities"); }
  // -1: the vector's settings editor; any other: the edit-activities
  // table of its children ("Activities").
  static ptr<IView> CreateStabView(MActivityVec& m, Activity&, int64 i) {
    if (i == -1) return CreateSettingsCtrlForObject(GetActivityVecSettingsGuiPolicy(), m.AsIObject());
    return CreateEditActivitiesTable(&m);
  }
  // A single-child layout offers its shown child's menu; the other layouts
  // every child's menu there is, in order, in one column.
  static ptr<IView> CreateActionsMenu(MActivityVec& m, Activity& activity) {
    if (IsSingleChildLayout(m.GetLayoutType())) {
      Activity* shown = ShownChild(activity);
      return shown == nullptr ? ptr<IView>() : shown->GetModel().CreateActionsMenu(*shown);
    }
    xvector<ptr<IView>> menus;
    if (ActivityVec* vec = ActivityVec::Of(activity)) {
      // The list holds no null Activity, and a child without a menu takes no row: three children,
      // one without a menu, give two rows.
      for (Activity* child : vec->GetActivities())
        if (const ptr<IView> menu = child->GetModel().CreateActionsMenu(*child)) menus.PushBack(menu);
    }
    return CreateSimpleAutoTable(menus, menus.Count(), 1);
  }
};

}  // namespace

bool RegisterActivityVecAdapter() { return RegisterActivityAdapter<ActivityVecActivity>(); }

}  // namespace orvo
