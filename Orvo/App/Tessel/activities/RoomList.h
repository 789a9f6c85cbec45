// The room-list activity (MRoomList): its manager, which holds the room and
// the list; it shows no view of its own.
#pragma once

#include "ovTessel/gen/MRoomList.h"

namespace orvo {

class Room;

// The manager of a room-list activity: its room and the list.
class RoomList final : public IObjectBaseMixin<RoomList> {
 public:
  RoomList(Room* room, MRoomList* list) : room_(room), list_(list) {}
  static const ReflectedClass& Record();
  const ReflectedClass* GetReflectedClass() { return &Record(); }
  Room* GetRoom() const { return room_; }
  MRoomList* GetList() const { return list_; }
  void VisitObjects(IObjectVisitor& visitor);

 private:
  Room* room_;
  MRoomList* list_;
};

// Registers MRoomList's activity adapter; false when it has one.
bool RegisterRoomListAdapter();

}  // namespace orvo
