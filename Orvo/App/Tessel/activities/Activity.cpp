/*
 * Binds a node of the activity tree to the objects that give it behaviour, and turns it into a
 * view. FindActivityModel resolves the node's reference to an IActivity through the adapter of the
 * object's class; an Activity holds the result and computes its manager and decorator list in
 * cached nodes when asked. CreateDecoratedView then takes the model's view and passes it through
 * the decorators. A room reaches this path for its root node through the maker that
 * RegisterRootActivityMaker installs, so that call has to come before a room makes its root
 * Activity.
 */
#include "Tessel/activities/Activity.h"

#include "Tessel/world/Arena.h"
#include "ovObject/InterfaceAdapters.h"
#include "ovObject/ObjectSpace.h"
#include "ovTessel/gen/MActivity.h"
#include "ovUtils/Trace.h"

namespace orvo {

namespace {

// The node's collector visit and its owner, for the independent member.
gen::NodeOwner OwnerOf(Activity* a) {
  return gen::NodeOwner{a, [](void* self) { return static_cast<Activity*>(self)->AsIObject(); }};
}

// The object of a reference asked for IPersistable: null for a null
// reference; TypeMismatchException {class, IPersistable} for an object
// without it.
ptr<IPersistable> PersistableOf(const PrefBase& ref) {
  const ptr<IPersistable> bound = DerefPref(ref);
  if (!bound) return {};
  return CheckedQueryInterface<IPersistable>(AsIObject(bound));
}

const char* ClassNameOf(ptr<IPersistable> object) {
  const ReflectedClass* c = object.GetReflectedClass();
  return c != nullptr ? c->GetName() : "[?]";
}

}  // namespace

// The functions given to the cached nodes capture this and read node_ and model_ when they run,
// not during construction. The plain pointers are declared first, so they are set before the nodes
// are built.
Activity::Activity(Room* room, MActivity* node, ptr<IActivity> model)
    : room_(room),
      node_(node),
      model_(model),
      manager_(xstring("Activity::GetActivityMgr()"), AsIObject(),
               [this] { return model_.CreateActivityMgr(*this); },
               [](IObjectVisitor& v, const ptr<IObject>& m) { VisitPtr(v, m); }),
      decorators_(
          xstring("Activity::GetDecorators()"), AsIObject(),
          [this] {
            const auto& elements = node_->GetDecorators();
            xvector<ptr<IDecorator>> decorators;
            for (const auto& element : elements) {
              const ptr<IPersistable> object = PersistableOf(element);
              // A null element gives an empty AnyInterface, so it ends in the same branch as a
              // class without an IDecorator adapter: traced and skipped, while the rest of the
              // list is still used.
              const auto decorator = ptr<IDecorator>::FromAny(
                  object ? QueryInterfaceViaAdapter(object.GetReflectedClass(), &IDecorator::GetReflectedInterface(),
                                                    object.Object)
                         : AnyInterface{});
              if (!decorator) {
                Tracer t;
                t << "Activity::GetDecorators(): no decorator of " << (object ? ClassNameOf(object) : "null")
                  << " left out\n";
                continue;
              }
              decorators.PushBack(decorator);
            }
            return decorators;
          },
          [](IObjectVisitor& v, const xvector<ptr<IDecorator>>& d) { VisitPtrVector(v, d); }),
      expanded_(OwnerOf(this), "Activity::expanded_", false) {}

Activity::~Activity() {
  // The nodes' functions point back at this object, so the nodes are evicted while its members
  // still exist.
  manager_.Evict();
  decorators_.Evict();
  expanded_.Evict();
}

Activity* Activity::Make(Room* room, MActivity* node, ptr<IActivity> model) {
  auto* activity = new Activity(room, node, model);
  RegisterGcObject(activity->AsIObject());
  return activity;
}

ptr<IObject> Activity::GetActivityMgr() { return manager_.Get(); }

const xvector<ptr<IDecorator>>& Activity::GetDecorators() { return decorators_.Get(); }

// The cached manager and decorators are not visited here: the visit functions handed to their
// nodes report them.
void Activity::VisitObjects(IObjectVisitor& visitor) {
  if (room_ != nullptr) VisitPtr(visitor, room_->AsIObject());
  VisitPtr(visitor, node_->AsIObject());
  VisitPtr(visitor, model_);
}

ptr<IActivity> FindActivityModel(MActivity& node) {
  const ptr<IPersistable> object = PersistableOf(node.GetActivity());
  if (!object) {
    Tracer t;
    t << "An activity node without activity model gets no view\n";
    return {};
  }
  const auto model = ptr<IActivity>::FromAny(
      QueryInterfaceViaAdapter(object.GetReflectedClass(), &IActivity::GetReflectedInterface(), object.Object));
  if (!model) {
    Tracer t;
    t << "No activity of class " << ClassNameOf(object) << ": its node gets no view\n";
  }
  return model;
}

ptr<IView> CreateDecoratedView(Activity& activity) {
  if (!activity.GetNode()->GetVisible()) return {};
  ptr<IView> view = activity.GetModel().CreateView(activity);
  // Each pass wraps the view built so far: decorators A, B give B(A(view)).
  for (const ptr<IDecorator>& decorator : activity.GetDecorators()) view = decorator.CreateDecoratorView(view);
  return view;
}

void VisitActivity(IObjectVisitor& visitor, Activity* activity) {
  if (activity != nullptr) VisitPtr(visitor, activity->AsIObject());
}

namespace {

Activity* MakeRootActivity(Room& room, MActivity& node) {
  const ptr<IActivity> model = FindActivityModel(node);
  return model ? Activity::Make(&room, &node, model) : nullptr;
}

// Registration passes on this table's address, so it needs static storage.
constexpr RootActivityMaker kRootActivityMaker{&MakeRootActivity, &VisitActivity};

}  // namespace

void RegisterRootActivityMaker() { SetRootActivityMaker(&kRootActivityMaker); }

}  // namespace orvo
