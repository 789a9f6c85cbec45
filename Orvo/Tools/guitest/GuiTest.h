// Helpers of the window tests (and of benchmarks that open windows). The tests' main (GuiTestMain.cpp) has started the
// window toolkit with an active event loop before any test runs; every test
// runs on that one GUI thread.
//
// Window tests never sleep for a fixed time: they pump events until the
// event that proves the outcome has arrived, with a generous limit that only
// a failing test reaches.
#pragma once

#include <chrono>
#include <functional>

class wxTopLevelWindow;
class wxWindow;

namespace orvo::guitest {

// Where test windows open. Window tests run in parallel on one X server
// (1280 x 1024), so they keep to regions of the screen: a window of another
// test would catch the pointer moved over a seat test's window, and
// covering a window makes the server ask it to repaint.
// - Ordinary tests open at kWindowX, kWindowY and stay within the top-left
//   quarter (600 x 440 from there).
// - Seat tests (suites ending in Seat, one at a time) open in the top-right
//   quarter, where the pointer goes.
// - A test that counts repaints opens in the bottom-right quarter.
inline constexpr int kWindowX = 40;
inline constexpr int kWindowY = 40;
inline constexpr int kSeatWindowX = 680;
inline constexpr int kSeatWindowY = 40;
inline constexpr int kUncoveredWindowX = 680;
inline constexpr int kUncoveredWindowY = 560;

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
// and has a client size (and, when asked to activate it, the keyboard
// focus); false when that never happens. The window takes the keyboard
// focus only when asked to (tests of the seat's suites): a window that took
// it on showing would take it from a test running beside.
bool ShowAndWait(wxTopLevelWindow* topLevel, bool activate = false);

// Destroys a window and pumps events until the toolkit has freed it.
void DestroyAndWait(wxWindow* window);

// Moves the pointer to (x, y) on the screen as a hand on the mouse would,
// through a connection of its own to the X server, and returns once the
// server has moved it. It handles no events and sends nothing on the
// toolkit's connection (wxUIActionSimulator does both), so a view's
// handler may call it to move the pointer on while an event is handled.
void WarpPointer(int x, int y);

// Turns the mouse wheel by `notches` notches where the pointer is, as a hand
// on the mouse would: presses and releases of the wheel's buttons (4 away
// from the user for a negative count, 5 towards the user for a positive one)
// through the X server's test extension on the helpers' own connection, and
// returns once the server has them. It handles no events. False, sending
// nothing, without a display or without the extension's library
// (libXtst.so.6, which the toolkit's own simulator loads too).
bool TurnWheel(int notches);

// Releases the pointer buttons (left, middle, right) that the X server holds
// down and pumps events until it holds none; answers whether one was down.
// A test that fails between a press and its release leaves its button down,
// and the next test's press would not be a press (the window tests' main
// calls it after each seat test).
bool ReleasePointerButtons();

// Runs `body` on this thread with the window toolkit started and an active
// event loop, as the window tests' main and the benchmarks that open windows
// do, and answers what it answered. Before starting, the process is set up
// for a virtual X server without a desktop session (settings in memory, no
// accessibility bus, X11, whose OpenGL windows are GLX windows) and text is
// pinned to the test fonts; the toolkit logs to stderr, and closing the
// last window does not end it. Afterwards the windows destroyed last are
// freed and the toolkit stopped. Without a display: a message on stderr
// naming `what`, and 1.
int RunWithWindowToolkit(int& argc, char** argv, const char* what, const std::function<int()>& body);

// Pins the fonts that text is laid out with: fontconfig reads the tests'
// configuration (fonts.conf beside this header), which maps every family to
// DejaVu Sans with fixed antialiasing and no hinting. Call it before anything
// lays out text (the window tests' main does); later calls change nothing.
void UseTestFonts();

}  // namespace orvo::guitest
