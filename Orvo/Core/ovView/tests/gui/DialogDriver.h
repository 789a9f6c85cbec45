// Answers the toolkit's modal dialogs the way a user would, with synthetic
// input from a timer that fires inside the dialogs' own event loops. The
// native dialogs are not windows of the toolkit's list: the dialog is the
// GTK top-level window of this process with the title expected, placed
// through the X server, where it is a viewable top-level window whose type
// is "dialog"; whether it takes keys is asked of GTK.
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
  // `act` as soon as the dialog takes keys: the toolkit has handled every
  // event so far and given the dialog the keyboard, no popup or message
  // holds the input, and a file chooser has loaded its folder (a chooser
  // that finishes loading selects the file it was opened on, and that name
  // replaces a path typed before). The step is done when the dialog has
  // gone. Should the dialog handle every key and, with nothing under way
  // (no button being pressed, no typed file being checked) and its default
  // button enabled, stay so for a number of polls, it let the last key
  // pass: `again` is pressed, at most maxAgainPresses times.
  // Steps run in the order they were added.
  void When(const std::string& title, Act act, int again, int maxAgainPresses = kMaxAgainPresses);

  // A step that answers nothing: the dialog titled `title` is to go by
  // itself (the program closes it). The step is done when the dialog, once
  // shown, has gone; should it still be shown the event limit after it was
  // first seen, the step is missed and the dialog closed as below, so that
  // a test whose dialog stays ends with a message instead of waiting in its
  // modal loop for ever. A dialog that comes and goes between two polls
  // leaves the step waiting, which is no miss.
  void Await(const std::string& title);

  // How often `again` is pressed on a dialog that let its keys pass before
  // its step counts as missed.
  static constexpr int kMaxAgainPresses = 10;

  // Starts polling. A step is missed when its dialog lets `again` pass
  // maxAgainPresses times, or, as a guard against a hang only, when it has
  // not shown up, got ready or gone within the event limit of the last
  // thing the driver did; the driver then says on stderr what it saw, sends
  // Escape to whatever is under the pointer and closes the step's dialog,
  // whenever it shows, until it has gone (Escape, then the window manager's
  // close request), so that a failing test ends instead of waiting forever
  // in a modal loop.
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
    int againPresses = 0;
    int idlePolls = 0;  // in a row, taking keys after acting
    bool awaitOnly = false;
  };
  // An awaited step at a poll that found its dialog shown, or not (null).
  void AwaitGone(Step& step, GtkWidget* window);
  void GiveUp(const Step& step, const std::string& seen);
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
