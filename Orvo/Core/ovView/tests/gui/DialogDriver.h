// Answers the toolkit's modal dialogs the way a user would, with synthetic
// input from a timer that fires inside the dialogs' own event loops. The
// native dialogs are not windows of the toolkit's list, so they are found
// on the X server: a viewable top-level window whose type is "dialog" and
// whose title is the one expected.
#pragma once

#include <wx/timer.h>
#include <wx/uiaction.h>

#include <chrono>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace orvo::guitest {

class DialogDriver : public wxTimer {
 public:
  using Act = std::function<void(wxUIActionSimulator&)>;

  DialogDriver();
  ~DialogDriver() override;

  // Once a dialog titled `title` is on screen, moves it into the seat's
  // quarter of the screen (the toolkit opens it over the windows of the
  // other tests running beside), puts the pointer on it (the keyboard goes
  // where the pointer is on a server without a window manager) and runs
  // `act`. While the dialog stays, `again` is pressed every few polls, as a
  // user presses a key again that a busy dialog did not take: GTK's file
  // chooser lets the first Returns after a typed path pass. The step is done
  // when the dialog has gone. A key pressed again after the dialog took its
  // answer reaches that dialog only: the simulator syncs with the server
  // after each key, so the server has it before the poll returns, and the
  // next dialog can't be shown before then. Steps run in the order they
  // were added.
  void When(const std::string& title, Act act, int again, int maxAgainPresses = kMaxAgainPresses);

  // How often `again` is pressed on a dialog that stays before its step
  // counts as missed.
  static constexpr int kMaxAgainPresses = 60;

  // Starts polling. A step is missed when its dialog has not shown up
  // within the event limit, or when it stays after `again` was pressed
  // maxAgainPresses times (counted, so a slow machine gets the polls it
  // needs); the driver then sends Escape to whatever is under the pointer
  // and closes the step's dialog, whenever it shows, until it has gone
  // (Escape, then the window manager's close request), so that a failing
  // test ends instead of waiting forever in a modal loop.
  void Begin();

  // The titles of the dialogs answered, in order, and whether every step
  // has acted.
  const std::vector<std::string>& Answered() const { return answered_; }
  bool Done() const { return answered_.size() == added_; }
  bool Missed() const { return missed_; }

  void Notify() override;

 private:
  struct Step {
    std::string title;
    Act act;
    int again;
    int maxAgain;
    bool acted = false;
    int polls = 0;  // since it acted
  };
  void GiveUp(const std::string& title);
  void CloseUntilGone();

  std::deque<Step> steps_;
  std::vector<std::string> answered_;
  std::string closing_;  // the title of a missed step's dialog, closed until it has gone
  int closingPolls_ = 0;
  std::size_t added_ = 0;
  std::chrono::steady_clock::time_point deadline_;
  bool missed_ = false;
  wxUIActionSimulator input_;
  void* display_;  // the X connection the dialogs are looked for on
};

// Whether a viewable top-level window of any type titled `title` is on the
// X server (a window of another process too).
bool TopLevelWindowShown(const std::string& title);

// Types text and presses Return.
DialogDriver::Act TypeAndReturn(const std::string& text);
DialogDriver::Act Press(int key);

}  // namespace orvo::guitest
