#include "DialogDriver.h"

#include <wx/defs.h>

#include <algorithm>
#include <optional>

#include "guitest/GuiTest.h"

// After the toolkit's headers: X11's macros (None, Bool, Status) would
// clash with their names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace orvo::guitest {
namespace {

constexpr int kPollMs = 20;
// Polls between two presses of a step's `again` key: a dialog given a key
// at every poll spends its time on them (GTK's file chooser then takes
// seconds longer to accept a typed path). Counted in polls, which a busy
// machine makes slower, rather than in time.
constexpr int kPollsBetweenPresses = 25;
// Rounds of Escape on a missed step's dialog before the window manager's
// close request is sent with each.
constexpr int kEscapesBeforeCloseRequest = 2;

// The seat's quarter of the screen (see GuiTest.h), where the dialogs are
// moved; one larger is made to fit.
constexpr int kSeatWidth = 600;
constexpr int kSeatHeight = 440;

struct ShownDialog {
  Window window;
  int x, y, width, height;
};

// Reads a property of a window: its items of `type`, or nothing.
template <class T>
std::vector<T> ReadProperty(Display* d, Window w, const char* name, Atom type) {
  std::vector<T> out;
  Atom actual = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, w, XInternAtom(d, name, False), 0, 4096, False, type, &actual, &format, &count, &after,
                         &data) == Success &&
      data != nullptr) {
    if (actual == type) {
      const T* items = reinterpret_cast<const T*>(data);
      out.assign(items, items + count);
    }
    XFree(data);
  }
  return out;
}

// The viewable top-level window titled `title`: a dialog, or any window
// when dialogOnly is false.
std::optional<ShownDialog> FindDialog(Display* d, const std::string& title, bool dialogOnly = true) {
  Window root = DefaultRootWindow(d), parent = None, *children = nullptr;
  unsigned n = 0;
  if (!XQueryTree(d, root, &root, &parent, &children, &n)) return std::nullopt;
  std::optional<ShownDialog> found;
  const Atom dialogType = XInternAtom(d, "_NET_WM_WINDOW_TYPE_DIALOG", False);
  for (unsigned i = 0; i < n && !found; ++i) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, children[i], &a) || a.map_state != IsViewable) continue;
    // Atoms are read as longs, whatever their 32-bit format on the wire.
    const auto types = ReadProperty<long>(d, children[i], "_NET_WM_WINDOW_TYPE", XA_ATOM);
    bool isDialog = false;
    for (long t : types) isDialog = isDialog || static_cast<Atom>(t) == dialogType;
    if (dialogOnly && !isDialog) continue;
    const auto name = ReadProperty<char>(d, children[i], "_NET_WM_NAME", XInternAtom(d, "UTF8_STRING", False));
    if (std::string(name.begin(), name.end()) == title) found = ShownDialog{children[i], a.x, a.y, a.width, a.height};
  }
  if (children) XFree(children);
  return found;
}

}  // namespace

DialogDriver::DialogDriver() : display_(XOpenDisplay(nullptr)) {}

DialogDriver::~DialogDriver() {
  Stop();
  if (display_) XCloseDisplay(static_cast<Display*>(display_));
}

void DialogDriver::When(const std::string& title, Act act, int again, int maxAgainPresses) {
  steps_.push_back({title, std::move(act), again, maxAgainPresses});
  ++added_;
}

void DialogDriver::Begin() {
  deadline_ = std::chrono::steady_clock::now() + kEventLimit;
  Start(kPollMs);
}

void DialogDriver::Notify() {
  if (!closing_.empty()) {
    CloseUntilGone();
    return;
  }
  if (steps_.empty()) {
    Stop();
    return;
  }
  Step& step = steps_.front();
  auto* display = static_cast<Display*>(display_);
  const auto shown = display ? FindDialog(display, step.title) : std::nullopt;
  if (shown) {
    const int width = std::min(shown->width, kSeatWidth);
    const int height = std::min(shown->height, kSeatHeight);
    if (shown->x != kSeatWindowX || shown->y != kSeatWindowY || shown->width != width ||
        shown->height != height) {
      // Acts once the server shows it there, at a later poll.
      XMoveResizeWindow(display, shown->window, kSeatWindowX, kSeatWindowY, static_cast<unsigned>(width),
                        static_cast<unsigned>(height));
      XFlush(display);
    } else {
      XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, kSeatWindowX + width / 2,
                   kSeatWindowY + height / 2);
      // The pointer is there before the keys, which go by another connection.
      XSync(display, False);
      if (!step.acted) {
        step.act(input_);
        answered_.push_back(step.title);
        step.acted = true;
      } else if (++step.polls % kPollsBetweenPresses == 0) {
        if (step.polls / kPollsBetweenPresses > step.maxAgain) {
          GiveUp(step.title);
          return;
        }
        input_.Char(step.again);
      }
    }
    return;
  }
  const auto now = std::chrono::steady_clock::now();
  if (step.acted) {
    steps_.pop_front();
    deadline_ = now + kEventLimit;
    return;
  }
  if (now >= deadline_) GiveUp(step.title);
}

void DialogDriver::GiveUp(const std::string& title) {
  missed_ = true;
  input_.Char(WXK_ESCAPE);
  steps_.clear();
  closing_ = title;
  closingPolls_ = 0;
}

void DialogDriver::CloseUntilGone() {
  auto* display = static_cast<Display*>(display_);
  const auto shown = display ? FindDialog(display, closing_) : std::nullopt;
  if (!shown) {
    // Not shown yet, or gone: a dialog that was seen and has gone ends it.
    if (closingPolls_ > 0) {
      closing_.clear();
      Stop();
    }
    return;
  }
  if (closingPolls_++ % kPollsBetweenPresses != 0) return;
  XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, shown->x + shown->width / 2,
               shown->y + shown->height / 2);
  XSync(display, False);
  input_.Char(WXK_ESCAPE);
  if (closingPolls_ / kPollsBetweenPresses < kEscapesBeforeCloseRequest) return;
  // A dialog whose focus is in a part that takes Escape for itself (the
  // file chooser's location popup) is asked to close as its window's close
  // button would, which a dialog answers as a cancel.
  XEvent close{};
  close.xclient.type = ClientMessage;
  close.xclient.window = shown->window;
  close.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  close.xclient.format = 32;
  close.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  close.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, shown->window, False, NoEventMask, &close);
  XFlush(display);
}

DialogDriver::Act TypeAndReturn(const std::string& text) {
  return [text](wxUIActionSimulator& input) {
    input.Text(text.c_str());
    input.Char(WXK_RETURN);
  };
}

DialogDriver::Act Press(int key) {
  return [key](wxUIActionSimulator& input) { input.Char(key); };
}

bool TopLevelWindowShown(const std::string& title) {
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) return false;
  const bool shown = FindDialog(d, title, false).has_value();
  XCloseDisplay(d);
  return shown;
}

}  // namespace orvo::guitest
