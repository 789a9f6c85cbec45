// Making the nodes of a room's activity tree.
#pragma once

#include "ovPersistStore/Pref.h"
#include "ovUtils/xstring.h"

namespace orvo {

class MActivity;
class MRoom;

// A new node named `name` over the activity model `activity`: registered
// with the thread's object space, its Name and then its Activity assigned
// through the recording setters (inside a transaction lock both become
// operations of the batch). Not yet part of a tree: the caller appends it
// to an MActivityVec or makes it a room's root.
MActivity* CreateMActivity(pref<IPersistable> activity, const xstring& name);

// A new room, registered with the thread's object space, whose RootActivity
// is assigned through its recording setter a new node named "New Room" over
// a new, empty MActivityVec. Not yet in an arena: the caller adds it to the
// arena's Rooms under its id.
MRoom* CreateMRoom();

}  // namespace orvo
