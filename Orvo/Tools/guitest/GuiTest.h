// Helpers of the window tests. Their main (GuiTestMain.cpp) has started the
// window toolkit with an active event loop before any test runs; every test
// runs on that one GUI thread.
//
// Window tests never sleep for a fixed time: they pump events until the
// event that proves the outcome has arrived, with a generous limit that only
// a failing test reaches.
#pragma once

#include <chrono>
#include <functional>

class wxWindow;

namespace orvo::guitest {

// The limit of a wait for an event that should come (a loaded two-core
// machine can take seconds to map a window).
inline constexpr std::chrono::milliseconds kEventLimit{30000};

// Handles the window-system events that are pending now, the toolkit's
// posted events and its idle processing (which frees windows destroyed with
// Destroy()); does not wait.
void PumpPendingEvents();

// Pumps events until done() answers true or the limit has passed; answers
// done()'s last answer.
bool PumpEventsUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = kEventLimit);

// Shows the top-level window and pumps events until it is shown on screen
// and has received its first size event; false when that never happens.
bool ShowAndWait(wxWindow* topLevel);

// Destroys a window and pumps events until the toolkit has freed it.
void DestroyAndWait(wxWindow* window);

}  // namespace orvo::guitest
