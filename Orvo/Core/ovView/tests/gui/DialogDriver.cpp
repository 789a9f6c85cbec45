#include "DialogDriver.h"

#include <wx/app.h>
#include <wx/defs.h>

#include <algorithm>
#include <cstdio>
#include <optional>

#include "guitest/GuiTest.h"

// After the toolkit's headers: X11's macros (None, Bool, Status) would
// clash with their names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

// The toolkit's own calls that tell whether a dialog of this process is
// ready for a key (its headers are not installed; the dialogs are GTK's).
extern "C" {
struct _GList {
  void* data;
  _GList* next;
  _GList* prev;
};
_GList* gtk_window_list_toplevels();
void g_list_free(_GList* list);
const char* gtk_window_get_title(GtkWidget* window);
int gtk_widget_get_mapped(GtkWidget* widget);
int gtk_widget_is_sensitive(GtkWidget* widget);
int gtk_window_has_toplevel_focus(GtkWidget* window);
GtkWidget* gtk_window_get_focus(GtkWidget* window);
GtkWidget* gtk_window_get_default_widget(GtkWidget* window);
unsigned gtk_widget_get_state_flags(GtkWidget* widget);
GtkWidget* gtk_grab_get_current();
GdkWindow* gtk_widget_get_window(GtkWidget* widget);
GdkCursor* gdk_window_get_cursor(GdkWindow* window);
int gdk_events_pending();
void* gtk_tree_view_get_model(GtkWidget* view);
const char* gtk_entry_get_text(GtkWidget* entry);
unsigned long gtk_tree_view_get_type();
unsigned long gtk_entry_get_type();
unsigned long gtk_file_chooser_dialog_get_type();
int g_type_check_instance_is_a(void* instance, unsigned long type);
const char* g_type_name_from_instance(void* instance);
}

namespace orvo::guitest {
namespace {

constexpr int kPollMs = 20;
// Rounds of Escape on a missed step's dialog before the window manager's
// close request is sent with each.
constexpr int kEscapesBeforeCloseRequest = 2;
// Polls between two such rounds.
constexpr int kPollsBetweenEscapes = 25;
// Polls in a row that find a dialog taking keys, after its keys, before the
// step's key is pressed again. What the driver can ask the toolkit does not
// show every answer under way (a colour dialog answering Return showed
// none), and a key pressed again as the dialog closes would answer the next
// dialog.
constexpr int kIdlePollsBeforeAgain = 25;
// GtkStateFlags: a button pressed (by the mouse or by a key) and not yet
// released or clicked.
constexpr unsigned kStateActive = 1u << 0;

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

bool IsA(GtkWidget* widget, unsigned long type) { return widget && g_type_check_instance_is_a(widget, type); }

// The toolkit's top-level window of this process titled `title`, while it
// is shown.
GtkWidget* ShownToolkitWindow(const std::string& title) {
  _GList* all = gtk_window_list_toplevels();
  GtkWidget* found = nullptr;
  for (_GList* l = all; l && !found; l = l->next) {
    auto* window = static_cast<GtkWidget*>(l->data);
    const char* t = gtk_window_get_title(window);
    if (t && title == t && gtk_widget_get_mapped(window)) found = window;
  }
  g_list_free(all);
  return found;
}

// Why the dialog would not take a key now, or nothing when it would: the
// toolkit has handled every event so far (the keys sent before too),
// nothing else (a popup, a message over it) holds the input, the keys reach
// the dialog, no button of it is being pressed, and a file chooser is not
// busy: its folder is loaded (once loaded, it selects the file it was
// opened on, whose name replaces a path typed meanwhile) and no typed file
// is being checked.
const char* NotTakingKeys(GtkWidget* window) {
  // Both the window system's and the toolkit's own (a list's activation,
  // which closes a choice dialog, is one of these).
  if (gdk_events_pending() || (wxTheApp && wxTheApp->HasPendingEvents())) return "events pending";
  GtkWidget* grab = gtk_grab_get_current();
  if (grab && grab != window) return "input held by another window";
  // Keys reach it as the window with the keyboard, or, modal, through
  // another window of this process that has the keyboard.
  if (!gtk_window_has_toplevel_focus(window) && grab != window) return "no keyboard focus";
  GtkWidget* focus = gtk_window_get_focus(window);
  if (focus && !gtk_widget_get_mapped(focus)) return "focus widget not shown";
  GtkWidget* defaultWidget = gtk_window_get_default_widget(window);
  if (defaultWidget && (gtk_widget_get_state_flags(defaultWidget) & kStateActive) != 0) return "button pressed";
  if (IsA(window, gtk_file_chooser_dialog_get_type())) {
    if (gdk_window_get_cursor(gtk_widget_get_window(window))) return "file chooser busy";
    if (IsA(focus, gtk_tree_view_get_type()) && !gtk_tree_view_get_model(focus)) return "file list not loaded";
  }
  return nullptr;
}

// What the toolkit shows of the dialog, for the message of a missed step.
std::string Describe(GtkWidget* window) {
  if (!window) return "not shown by the toolkit";
  const char* why = NotTakingKeys(window);
  GtkWidget* focus = gtk_window_get_focus(window);
  GtkWidget* grab = gtk_grab_get_current();
  std::string text = std::string(g_type_name_from_instance(window)) + ", " + (why ? why : "taking keys") +
                     ", focus " + (focus ? g_type_name_from_instance(focus) : "none");
  if (IsA(focus, gtk_entry_get_type())) text += " holding \"" + std::string(gtk_entry_get_text(focus)) + "\"";
  if (grab && grab != window) text += ", input held by " + std::string(g_type_name_from_instance(grab));
  return text;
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

void DialogDriver::Await(const std::string& title) {
  Step step{title, nullptr, 0, 0};
  step.awaitOnly = true;
  steps_.push_back(std::move(step));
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
  const auto now = std::chrono::steady_clock::now();
  GtkWidget* window = ShownToolkitWindow(step.title);
  if (step.awaitOnly) {
    AwaitGone(step, window);
    return;
  }
  if (step.acted && !window) {
    steps_.pop_front();
    deadline_ = now + kEventLimit;
    return;
  }
  // Only a dialog that never shows, or never gets ready or done, meets it.
  if (now >= deadline_) {
    GiveUp(step, Describe(window));
    return;
  }
  auto* display = static_cast<Display*>(display_);
  const auto shown = display && window ? FindDialog(display, step.title) : std::nullopt;
  if (!shown) return;
  const int width = std::min(shown->width, kSeatWidth);
  const int height = std::min(shown->height, kSeatHeight);
  if (shown->x != kSeatWindowX || shown->y != kSeatWindowY || shown->width != width || shown->height != height) {
    // Ready once the server shows it there, at a later poll.
    XMoveResizeWindow(display, shown->window, kSeatWindowX, kSeatWindowY, static_cast<unsigned>(width),
                      static_cast<unsigned>(height));
    XFlush(display);
    return;
  }
  Window root = None, child = None;
  int x = 0, y = 0, wx = 0, wy = 0;
  unsigned buttons = 0;
  XQueryPointer(display, DefaultRootWindow(display), &root, &child, &x, &y, &wx, &wy, &buttons);
  if (x < kSeatWindowX || x >= kSeatWindowX + width || y < kSeatWindowY || y >= kSeatWindowY + height) {
    // The keys go where the pointer is; the dialog learns it has the
    // keyboard by an event, handled before a later poll.
    XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, kSeatWindowX + width / 2,
                 kSeatWindowY + height / 2);
    XSync(display, False);
    return;
  }
  if (NotTakingKeys(window)) {
    step.idlePolls = 0;
    return;
  }
  if (!step.acted) {
    step.act(input_);
    answered_.push_back(step.title);
    step.acted = true;
  } else {
    // Every key was handled, nothing is under way, and the dialog stays:
    // it let the last key pass. Unless its default button is disabled: a
    // file chooser enables "Open" once it has taken in what was typed, and
    // takes Return then. And only after a while of that.
    GtkWidget* defaultWidget = gtk_window_get_default_widget(window);
    if (defaultWidget && !gtk_widget_is_sensitive(defaultWidget)) return;
    if (++step.idlePolls < kIdlePollsBeforeAgain) return;
    step.idlePolls = 0;
    if (++step.againPresses > step.maxAgain) {
      GiveUp(step, "it let " + std::to_string(step.maxAgain) + " more presses pass, " + Describe(window));
      return;
    }
    input_.Char(step.again);
  }
  deadline_ = now + kEventLimit;
}

void DialogDriver::AwaitGone(Step& step, GtkWidget* window) {
  const auto now = std::chrono::steady_clock::now();
  if (!window) {
    // Gone once seen: done. Not seen yet: no limit runs.
    if (!step.acted) return;
    answered_.push_back(step.title);
    steps_.pop_front();
    deadline_ = now + kEventLimit;
    return;
  }
  if (!step.acted) {
    step.acted = true;
    deadline_ = now + kEventLimit;
    return;
  }
  if (now >= deadline_) GiveUp(step, "still shown, " + Describe(window));
}

void DialogDriver::GiveUp(const Step& step, const std::string& seen) {
  std::fprintf(stderr, "DialogDriver: \"%s\" missed (%s): %s\n", step.title.c_str(),
               step.awaitOnly ? "awaited" : step.acted ? "answered" : "not answered", seen.c_str());
  missed_ = true;
  closing_ = step.title;
  closingPolls_ = 0;
  steps_.clear();
  input_.Char(WXK_ESCAPE);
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
  if (closingPolls_++ % kPollsBetweenEscapes != 0) return;
  XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, shown->x + shown->width / 2,
               shown->y + shown->height / 2);
  XSync(display, False);
  input_.Char(WXK_ESCAPE);
  if (closingPolls_ / kPollsBetweenEscapes < kEscapesBeforeCloseRequest) return;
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
