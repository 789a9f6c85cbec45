#include "ovTessel/ActivityTree.h"

#include <new>

#include "ovObject/CSpace.h"
#include "ovObject/ThreadState.h"
#include "ovTessel/ovTessel.gen.h"

namespace orvo {

namespace {

// A new object of a generated class with its defaults, registered with the
// space.
template <class X>
X* CreateRegistered(CSpace& space) {
  auto* x = static_cast<X*>(X::Create().Object);
  if (x == nullptr) throw std::bad_alloc();
  space.RegisterGcObject(x->AsIObject());
  return x;
}

}  // namespace

MActivity* CreateMActivity(pref<IPersistable> activity, const xstring& name) {
  CSpace& space = RequireThreadCSpace();
  auto* node = CreateRegistered<MActivity>(space);
  node->SetName(name);
  node->SetActivity(activity);
  return node;
}

MRoom* CreateMRoom() {
  CSpace& space = RequireThreadCSpace();
  auto* room = CreateRegistered<MRoom>(space);
  auto* activities = CreateRegistered<MActivityVec>(space);
  MActivity* root = CreateMActivity(pref<IPersistable>(activities->AsIPersistable()), xstring("New Room"));
  room->SetRootActivity(cref<MActivity>(root));
  return room;
}

}  // namespace orvo
