/*
 * Builds a room from registered objects, using the same node maker for its root as for other
 * activities.
 */
#include "ovTessel/ActivityTree.h"

#include "ovObject/ObjectSpace.h"
#include "ovTessel/gen/MActivity.h"
#include "ovTessel/gen/MActivityVec.h"
#include "ovTessel/gen/MRoom.h"

namespace orvo {

MActivity* CreateMActivity(pref<IPersistable> activity, const xstring& name) {
  auto* node = CreateRegisteredObject<MActivity>();
  node->SetName(name);
  node->SetActivity(activity);
  return node;
}

MRoom* CreateMRoom() {
  auto* room = CreateRegisteredObject<MRoom>();
  // Made before the root node, which takes the list as its activity.
  auto* activities = CreateRegisteredObject<MActivityVec>();
  MActivity* root = CreateMActivity(pref<IPersistable>(activities->AsIPersistable()), xstring("New Room"));
  room->SetRootActivity(cref<MActivity>(root));
  return room;
}

}  // namespace orvo
