#include "DialogDriver.h"

#include <wx/defs.h>

#include <optional>

#include "guitest/GuiTest.h"

// After the toolkit's headers: X11's macros (None, Bool, Status) would
// clash with their names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace orvo::guitest {
namespace {

constexpr int kPollMs = 20;
constexpr std::chrono::seconds kPressAgain{1};

struct ShownDialog {
  wxRect rect;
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

std::optional<ShownDialog> FindDialog(Display* d, const std::string& title) {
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
    if (!isDialog) continue;
    const auto name = ReadProperty<char>(d, children[i], "_NET_WM_NAME", XInternAtom(d, "UTF8_STRING", False));
    if (std::string(name.begin(), name.end()) == title) found = ShownDialog{wxRect(a.x, a.y, a.width, a.height)};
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

void DialogDriver::When(const std::string& title, Act act, int again) {
  steps_.push_back({title, std::move(act), again});
  ++added_;
}

void DialogDriver::Begin() {
  deadline_ = std::chrono::steady_clock::now() + kEventLimit;
  Start(kPollMs);
}

void DialogDriver::Notify() {
  if (steps_.empty()) {
    Stop();
    return;
  }
  Step& step = steps_.front();
  const auto shown = display_ ? FindDialog(static_cast<Display*>(display_), step.title) : std::nullopt;
  const auto now = std::chrono::steady_clock::now();
  if (shown) {
    const bool first = !step.acted;
    if (first || now - step.lastKey >= kPressAgain) {
      input_.MouseMove(shown->rect.x + shown->rect.width / 2, shown->rect.y + shown->rect.height / 2);
      if (first) {
        step.act(input_);
        answered_.push_back(step.title);
      } else {
        input_.Char(step.again);
      }
      step.acted = true;
      step.lastKey = now;
    }
  } else if (step.acted) {
    steps_.pop_front();
    deadline_ = now + kEventLimit;
    return;
  }
  if (now < deadline_) return;
  missed_ = true;
  input_.Char(WXK_ESCAPE);
  steps_.clear();
  Stop();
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

}  // namespace orvo::guitest
