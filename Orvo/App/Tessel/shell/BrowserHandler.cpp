/*
 * Turns page addresses into views and room ids into addresses. CreateView first has Resolve
 * translate the text into a page and, where needed, a room taken from the context's arena, then
 * picks the view by page.
 */
#include "Tessel/shell/BrowserHandler.h"

#include <cstring>

#include "Tessel/RunTimeClass.h"
#include "Tessel/shell/AppContext.h"
#include "Tessel/world/Arena.h"
#include "Tessel/shell/ArenaPages.h"
#include "Tessel/shell/IntroPage.h"
#include "Tessel/shell/RoomPage.h"
#include "ovObject/ObjectSpace.h"
#include "ovUtils/Guid.h"

namespace orvo {
namespace {

constexpr char kRoomPrefix[] = "room/";
// Counts the characters of kRoomPrefix without its terminating zero; the two must change together,
// as Resolve reads the id from this offset.
constexpr ssize32 kRoomPrefixLength = 5;

bool Is(const BrowserAddress& address, const char* page) { return address.Equals(page); }

}  // namespace

BrowserAddress RoomAddress(const TRoomId& room) {
  Guid guid;
  static_assert(sizeof room == sizeof guid);
  std::memcpy(static_cast<void*>(&guid), &room, sizeof guid);
  BrowserAddress address(kRoomPrefix);
  address.Append(GuidToString(guid));
  return address;
}

BrowserHandler* BrowserHandler::Make(AppContext* context) {
  auto* handler = new BrowserHandler(context);
  RegisterGcObject(handler->AsIObject());
  return handler;
}

const ReflectedClass& BrowserHandler::Record() {
  return RunTimeClass<BrowserHandler>::Record("orvo::BrowserHandler");
}

PageTarget BrowserHandler::Resolve(const BrowserAddress& address) {
  if (Is(address, "intro")) return {EPage::Intro};
  if (Is(address, "arena")) return {EPage::Arena};
  if (Is(address, "profile")) return {EPage::Profile};
  Arena* arena = context_->GetArena();
  if (Is(address, "home")) {
    if (arena == nullptr) return {};
    // The arena is asked by user id only while it keeps no home room. A null answer is stored too,
    // so the next request asks again.
    if (arena->GetKeptHomeRoom() == nullptr) arena->SetKeptHomeRoom(arena->GetHomeRoom(context_->GetUserId()));
    Room* home = arena->GetKeptHomeRoom();
    return home != nullptr ? PageTarget{EPage::Home, home} : PageTarget{};
  }
  if (address.Length() >= kRoomPrefixLength && std::memcmp(address.Data(), kRoomPrefix, kRoomPrefixLength) == 0) {
    // The length is checked before the id is read, because StringToGuid gets a fixed range: 5 + 38
    // = 43 characters are needed.
    if (arena == nullptr || address.Length() < kRoomPrefixLength + kGuidTextLength) return {};
    const char* id = address.Data() + kRoomPrefixLength;
    Guid guid;
    if (!StringToGuid(id, id + kGuidTextLength, guid)) return {};
    TRoomId roomId;
    static_assert(sizeof roomId == sizeof guid);
    std::memcpy(static_cast<void*>(&roomId), &guid, sizeof guid);
    Room* room = arena->GetRoom(roomId);
    return room != nullptr ? PageTarget{EPage::Room, room} : PageTarget{};
  }
  return {};
}

void BrowserHandler::OnDestroyBrowserView() {
  if (Arena* arena = context_->GetArena()) arena->EvictCachedNodes();
}

ptr<IView> BrowserHandler::CreateView(const BrowserAddress& address) {
  const PageTarget target = Resolve(address);
  switch (target.page) {
    case EPage::Intro:
      return CreateIntroView(context_);
    case EPage::Arena:
      return CreateArenaView(context_);
    case EPage::Profile:
      return CreateProfileView(context_);
    case EPage::Home:
    case EPage::Room:
      // Resolve names these two pages only together with a room, so the pointer is not null here.
      return CreateRoomView(target.room);
    case EPage::None:
      return {};
  }
  return {};
}

}  // namespace orvo
