// The activity tree of a room at run time. Each shown node (an MActivity)
// has one Activity: it binds the node to its model's IActivity, caches the
// activity's manager and the node's decorators in dependency-graph nodes,
// keeps whether the node is expanded in the room's settings tree, and builds
// the node's decorated view.
#pragma once

#include "Tessel/gen/IActivity.h"
#include "Tessel/gen/IDecorator.h"
#include "Tessel/world/CachedNode.h"
#include "ovObject/ModelMixin.h"
#include "ovUtils/xvector.h"

namespace orvo {

class MActivity;
class Room;

class Activity final : public IObjectBaseMixin<Activity> {
 public:
  // The caller registers the new object with the thread's object space
  // (Make does).
  Activity(Room* room, MActivity* node, ptr<IActivity> model);
  ~Activity() override;
  Activity(const Activity&) = delete;
  Activity& operator=(const Activity&) = delete;

  // A new Activity registered with the thread's object space.
  static Activity* Make(Room* room, MActivity* node, ptr<IActivity> model);

  // The room whose tree holds the node (not owned; null outside a room).
  Room* GetRoom() const { return room_; }
  MActivity* GetNode() const { return node_; }
  ptr<IActivity> GetModel() const { return model_; }

  // The activity's run-time manager, made by the model's CreateActivityMgr
  // on first use and again only after something that made it changed
  // ("Activity::GetActivityMgr()").
  ptr<IObject> GetActivityMgr();
  // The node's decorators in list order, innermost first
  // ("Activity::GetDecorators()"); a change of the list makes it again. An
  // element whose object is not persistable raises TypeMismatchException;
  // one whose class has no decorator adapter is left out (traced).
  const xvector<ptr<IDecorator>>& GetDecorators();

  // Whether the node is expanded in the room's settings tree; observed
  // ("Activity::expanded_"), false for every new Activity.
  bool IsExpanded() { return expanded_.Get(); }
  void SetExpanded(bool expanded) { expanded_.Set(expanded); }

  void VisitObjects(IObjectVisitor& visitor);

 private:
  Room* room_;
  MActivity* node_;
  ptr<IActivity> model_;
  CachedNode<ptr<IObject>> manager_;
  CachedNode<xvector<ptr<IDecorator>>> decorators_;
  gen::DGIndepMember<bool> expanded_;
};

// The activity model of a node, as the Activity of the node holds it: the
// node's Activity reference dereferenced (bound when needed, and observed),
// asked for IPersistable (an object without it raises TypeMismatchException
// naming its class), then given the IActivity of its class's adapter. A null
// reference, or a class without adapter, gives a null pair, traced.
ptr<IActivity> FindActivityModel(MActivity& node);

// The node's view inside its decorators, the first decorator innermost;
// null when the node's Visible is false (observed, so that a caller's node
// that built the view builds it again when it changes). Every call builds
// new views.
ptr<IView> CreateDecoratedView(Activity& activity);

// Visits the activity (strong), when there is one.
void VisitActivity(IObjectVisitor& visitor, Activity* activity);

// Registers how a room makes its root node's Activity (the node's activity
// model, FindActivityModel, in a new Activity of the room) with the world
// (SetRootActivityMaker, Arena.h).
void RegisterRootActivityMaker();

}  // namespace orvo
