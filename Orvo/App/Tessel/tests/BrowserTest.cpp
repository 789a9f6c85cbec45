// The browser's history and the page addresses its factory knows, over a
// started context whose arena holds the local user's home room.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Tessel/shell/AppContext.h"
#include "Tessel/world/Arena.h"
#include "Tessel/shell/Browser.h"
#include "Tessel/shell/BrowserHandler.h"
#include "TesselTesting.h"
#include "ovObject/CSpaceLock.h"
#include "ovUtils/Guid.h"

namespace orvo {
namespace {

using test::Str;
using test::TempDir;

// Turns the back stack into plain strings so a failed comparison prints readably; the steps below
// expect it oldest first, with the address that Back returns to at the end.
std::vector<std::string> HistoryOf(const Browser& browser) {
  std::vector<std::string> history;
  for (const BrowserAddress& a : browser.GetModel().History) history.push_back(Str(a));
  return history;
}

using BrowserTest = test::StartedContext;

TEST_F(BrowserTest, NavigatingAndGoingBack) {
  struct Step {
    const char* action;  // "go <address>" or "back"
    const char* address;
    std::vector<std::string> history;
  };
  // Each row gives the state after its action. The first "go" leaves the history empty, since the
  // empty starting address is not recorded. Going to "arena" twice does record it, so the next
  // "back" stays on "arena" and only shortens the history to "intro". The last "back" finds an
  // empty history and must leave "intro" in place.
  const std::vector<Step> steps = {
      {"go intro", "intro", {}},
      {"go arena", "arena", {"intro"}},
      {"go arena", "arena", {"intro", "arena"}},
      {"back", "arena", {"intro"}},
      {"go room/x", "room/x", {"intro", "arena"}},
      {"back", "arena", {"intro"}},
      {"back", "intro", {}},
      {"back", "intro", {}},
  };
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  Browser* browser = Browser::Make(BrowserHandler::Make(&*context_)->AsBrowserHandler());
  EXPECT_EQ(Str(browser->GetAddress()), "");
  for (const Step& s : steps) {
    SCOPED_TRACE(s.action);
    const std::string action = s.action;
    // Any action other than "back" is a navigation: dropping the three characters of "go " turns
    // "go room/x" into "room/x".
    if (action == "back")
      browser->Back();
    else
      browser->Navigate(BrowserAddress(action.substr(3).c_str()));
    EXPECT_EQ(Str(browser->GetAddress()), s.address);
    EXPECT_EQ(HistoryOf(*browser), s.history);
  }
}

TEST_F(BrowserTest, AddressesNameTheirPagesOnlyWholeAndInLowerCase) {
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  BrowserHandler* handler = BrowserHandler::Make(&*context_);
  Arena* arena = context_->GetArena();
  const TRoomId homeId = arena->GetHomeRoomId(context_->GetUserId());
  Room* home = arena->GetHomeRoom(context_->GetUserId());
  ASSERT_NE(home, nullptr);
  Guid guid;
  // Copies the id's raw bytes, so TRoomId must hold at least sizeof(Guid) bytes laid out as a
  // Guid.
  std::memcpy(static_cast<void*>(&guid), &homeId, sizeof guid);
  const std::string homeText = Str(GuidToString(guid));
  EXPECT_EQ(Str(RoomAddress(homeId)), "room/" + homeText);
  // Flipping one bit gives an id that is still well formed but differs from the home room's, so
  // its case fails on the lookup and not on the parsing.
  Guid unknown = guid;
  unknown.Data1 ^= 1;
  const std::string unknownText = Str(GuidToString(unknown));

  struct Case {
    std::string address;
    EPage page;
    Room* room;
  };
  // Text after a complete room id is accepted ("/more"), while an id cut to 37 characters is not.
  // Fixed page names must match exactly, so a trailing space or letter gives None.
  const std::vector<Case> cases = {
      {"intro", EPage::Intro, nullptr},
      {"arena", EPage::Arena, nullptr},
      {"profile", EPage::Profile, nullptr},
      {"home", EPage::Home, home},
      {"Intro", EPage::None, nullptr},
      {"ARENA", EPage::None, nullptr},
      {"homes", EPage::None, nullptr},
      {"profile ", EPage::None, nullptr},
      {"", EPage::None, nullptr},
      {"room/" + homeText, EPage::Room, home},
      {"room/" + homeText + "/more", EPage::Room, home},
      {"room/" + homeText.substr(0, 37), EPage::None, nullptr},
      {"room/" + unknownText, EPage::None, nullptr},
      {"room/{not-an-id-at-all-but-38-chars-long}", EPage::None, nullptr},
      {"Room/" + homeText, EPage::None, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    const PageTarget target = handler->Resolve(BrowserAddress(c.address.c_str()));
    EXPECT_EQ(target.page, c.page);
    // Compares pointers: the address must lead to the very Room object the arena returned above.
    EXPECT_EQ(target.room, c.room);
    // Every page found has a view.
    const bool page = c.page != EPage::None;
    EXPECT_EQ(bool(handler->CreateView(BrowserAddress(c.address.c_str()))), page);
  }
  // "home" keeps the room it found, also after the arena's nodes go.
  EXPECT_EQ(arena->GetKeptHomeRoom(), home);
  // Resolving "home" in the loop above is what made the arena keep the room, so this part depends
  // on that case having run.
  arena->EvictCachedNodes();
  EXPECT_EQ(handler->Resolve(BrowserAddress("home")).room, home);
}

}  // namespace
}  // namespace orvo
