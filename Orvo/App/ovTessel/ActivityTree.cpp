#include "ovTessel/ActivityTree.h"

#include <new>

#include "ovObject/CSpace.h"
#include "ovObject/ThreadState.h"
#include "ovTessel/ovTessel.gen.h"

namespace orvo {

MActivity* CreateMActivity(pref<IPersistable> activity, const xstring& name) {
  CSpace& space = RequireThreadCSpace();
  auto* node = static_cast<MActivity*>(MActivity::Create().Object);
  if (node == nullptr) throw std::bad_alloc();
  space.RegisterGcObject(node->AsIObject());
  node->SetName(name);
  node->SetActivity(activity);
  return node;
}

}  // namespace orvo
