// The page factory of the browser and the grammar of page addresses:
//
//   "intro"    the intro page
//   "arena"    the arena page
//   "home"     the page of the local user's home room
//   "profile"  the profile page
//   "room/{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"
//              the page of that room (characters after the 38 of the
//              braced id are ignored)
//
// Addresses compare whole, byte for byte; anything else names no page. A
// page whose view does not exist yet gives a null view.
#pragma once

#include "Tessel/gen/BrowserAddress.h"
#include "Tessel/gen/IBrowserHandler.h"
#include "ovObject/IObject.h"
#include "ovTessel/gen/TRoomId.h"

namespace orvo {

class AppContext;
class Room;

// What an address names.
enum class EPage { None, Intro, Arena, Home, Profile, Room };

struct PageTarget {
  EPage page = EPage::None;
  Room* room = nullptr;  // for Home and Room: the room shown
};

// The address of a room's page: "room/" and the room's braced id.
BrowserAddress RoomAddress(const TRoomId& room);

class BrowserHandler final : public IObjectBaseMixin<BrowserHandler> {
 public:
  explicit BrowserHandler(AppContext* context) : context_(context) {}
  // A new handler registered with the thread's object space.
  static BrowserHandler* Make(AppContext* context);
  static const ReflectedClass& Record();
  const ReflectedClass* GetReflectedClass() { return &Record(); }
  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<BrowserHandler, IBrowserHandler>(this, i);
  }
  ptr<IBrowserHandler> AsBrowserHandler() { return gen::InterfaceOf<IBrowserHandler>(this); }

  // The page the address names. "home" keeps the local user's home room in
  // the arena once found, for every later request; an unknown room, a room
  // id shorter than 38 characters or one that does not parse name none.
  PageTarget Resolve(const BrowserAddress& address);

  // IBrowserHandler
  // Drops the arena's cached rooms.
  void OnDestroyBrowserView();
  // A new view of the page at the address; null when it names none.
  ptr<IView> CreateView(const BrowserAddress& address);

 private:
  AppContext* context_;
};

}  // namespace orvo
