// Making the nodes of a room's activity tree.
#pragma once

#include "ovPersistStore/Pref.h"
#include "ovUtils/xstring.h"

namespace orvo {

class MActivity;

// A new node named `name` over the activity model `activity`: registered
// with the thread's object space, its Name and then its Activity assigned
// through the recording setters (inside a transaction lock both become
// operations of the batch). Not yet part of a tree: the caller appends it
// to an MActivityVec or makes it a room's root.
MActivity* CreateMActivity(pref<IPersistable> activity, const xstring& name);

}  // namespace orvo
