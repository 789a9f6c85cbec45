#include "TestDriver.h"

#include <wx/app.h>
#include <wx/gdicmn.h>
#include <wx/utils.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <deque>
#include <functional>
#include <locale>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Tessel/activities/Activity.h"
#include "Tessel/activities/ActivityVecViews.h"
#include "Tessel/chat/Chat.h"
#include "Tessel/puzzle/PieceAnimation.h"
#include "Tessel/puzzle/PiecePositions.h"
#include "Tessel/chat/ChatViews.h"
#include "Tessel/drawing/DrawingView.h"
#include "Tessel/puzzle/PieceGroups.h"
#include "Tessel/puzzle/TesselGeom.h"
#include "Tessel/puzzle/TesselModel.h"
#include "Tessel/puzzle/TesselView.h"
#include "Tessel/shell/AppContext.h"
#include "Tessel/world/Arena.h"
#include "Tessel/shell/Browser.h"
#include "Tessel/shell/BrowserHandler.h"
#include "Tessel/shell/MainFrame.h"
#include "Tessel/shell/RoomPage.h"
#include "Tessel/world/ShellViews.h"
#include "Tessel/world/Users.h"
#include "ovControls/gen/ITextBoxModel.h"
#include "ovControls/gen/IDropDownListModel.h"
#include "ovControls/gen/ITextButtonModel.h"
#include "ovControls/gen/ITreeCtrlModel.h"
#include "ovControls/gen/TreeCtrlNode.h"
#include "ovControls/lists/DropDownList.h"
#include "ovControls/lists/TextListBox.h"
#include "ovControls/lists/TreeCtrl.h"
#include "ovControls/scrolling/PopupWindow.h"
#include "ovObject/CSpaceLock.h"
#include "ovObject/ThreadState.h"
#include "ovOperation/WorkingSetMachine.h"
#include "ovOperation/testing/ReplicaState.h"
#include "ovPersistStore/BPlusTree.h"
#include "ovPersistStore/PSpace.h"
#include "ovPersistStore/ThreadPSpace.h"
#include "ovTessel/gen/MTessel.h"
#include "ovTessel/gen/MTesselUser.h"
#include "ovTessel/gen/MUser.h"
#include "ovTessel/gen/MUserAccounts.h"
#include "ovUtils/Guid.h"
#include "ovUtils/testing/Strings.h"
#include "ovView/GLCanvasForView.h"
#include "ovView/ToolkitEntry.h"

namespace orvo::e2e {
namespace {

constexpr int kTickMs = 20;
constexpr int kDragMoves = 10;
constexpr int kRestTicks = 5;

std::string Utf8(const xstring& s) { return std::string(s.Data(), static_cast<size_t>(s.Length())); }

// The shortest text that reads back as the same double.
std::string Num(float64 v) {
  char buffer[64];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, v);
  return std::string(buffer, r.ptr);
}

// The lines of stdin, read on a thread of its own (made after the entry
// blocked the termination signals, so that they keep reaching the program's
// own wait).
class CommandReader {
 public:
  CommandReader() {
    if (::pipe2(stop_, O_CLOEXEC) != 0) stop_[0] = stop_[1] = -1;
    thread_ = std::thread([this] { Run(); });
  }
  ~CommandReader() {
    if (stop_[1] >= 0) (void)!::write(stop_[1], "x", 1);
    thread_.join();
    for (int fd : stop_)
      if (fd >= 0) ::close(fd);
  }
  CommandReader(const CommandReader&) = delete;
  CommandReader& operator=(const CommandReader&) = delete;

  bool Next(std::string& line) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (lines_.empty()) return false;
    line = std::move(lines_.front());
    lines_.pop_front();
    return true;
  }

 private:
  void Run() {
    std::string buffered;
    for (;;) {
      pollfd p[2] = {{0, POLLIN, 0}, {stop_[0], POLLIN, 0}};
      if (::poll(p, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (p[1].revents != 0) return;
      char buffer[4096];
      const ssize_t n = ::read(0, buffer, sizeof buffer);
      if (n <= 0) return;
      buffered.append(buffer, static_cast<size_t>(n));
      for (size_t nl; (nl = buffered.find('\n')) != std::string::npos;) {
        std::lock_guard<std::mutex> hold(mutex_);
        lines_.push_back(buffered.substr(0, nl));
        buffered.erase(0, nl + 1);
      }
    }
  }

  int stop_[2] = {-1, -1};
  std::mutex mutex_;
  std::deque<std::string> lines_;
  std::thread thread_;
};

// Calls f for the view and every view below it that is linked, parents
// first (a tree control's node views, which it does not report as
// children, among them); stops when f answers true.
bool ForEachLinkedView(ptr<IView> view, const std::function<bool(ptr<IView>)>& f) {
  if (!view || !view.IsLinked()) return false;
  if (f(view)) return true;
  struct Collect final : IViewVisitor {
    std::vector<ptr<IView>> children;
    void Visit(ptr<IView> child) override { children.push_back(child); }
  } collect;
  view.VisitChildViews(collect);
  if (const ptr<IViewModel> m = view.GetViewModel(); m && m.QueryInterface(ITreeCtrlModel::GetReflectedInterface()).Object) {
    auto* tree = static_cast<TreeCtrl*>(view.Object);
    for (TreeCtrlNode* node : tree->GetNodes()) collect.children.push_back(tree->GetNodeView(node));
  }
  for (const ptr<IView>& child : collect.children)
    if (ForEachLinkedView(child, f)) return true;
  return false;
}

// Whether the view is a drop-down list (its model is one's). Under the lock.
bool IsDropDownList(ptr<IView> view) {
  const ptr<IViewModel> m = view.GetViewModel();
  return m && m.QueryInterface(IDropDownListModel::GetReflectedInterface()).Object;
}

// What a click names a view by: the text of a button (a menu button, a
// pure text button, a text button), of a static text (a tab's label, a
// node of the room settings screen's tree), or, for the room page's two
// picture buttons, "[back]" and "[settings]". Empty for any other view.
// Under the lock.
std::string ClickLabelOf(ptr<IView> view) {
  if (const xstring label = ButtonLabelOf(view); label.Length() > 0) return Utf8(label);
  if (IsDropDownList(view)) return Utf8(static_cast<DropDownList*>(view.Object)->GetLabelText());
  const ptr<IViewModel> model = view.GetViewModel();
  if (!model) return std::string();
  if (const ptr<ITextButtonModel> button = model.Query<ITextButtonModel>()) return Utf8(button.GetLabel());
  if (const ptr<ITextBoxModel> text = model.Query<ITextBoxModel>(); text && !text.IsMutable())
    return Utf8(text.AccessText());
  return std::string();
}

// Whether the view lies on the screen: a view that has slid away (a
// closed settings screen stays linked beside the screen) is never a target.
// Under the lock.
bool IsOnScreen(ptr<IView> v) {
  IViewContext* c = v ? v.GetContext() : nullptr;
  if (c == nullptr || c->GetAmbientWidth() <= 0 || c->GetAmbientHeight() <= 0) return false;
  const Point2d p = c->ClientPosToScreen(Point2d{c->GetAmbientWidth() / 2, c->GetAmbientHeight() / 2});
  const wxSize screen = wxGetDisplaySize();
  return p.x >= 0 && p.y >= 0 && p.x < screen.x && p.y < screen.y;
}

// The view a click names, or null; one that lies on the screen. Under the
// lock.
ptr<IView> FindClickTarget(ptr<IView> root, std::string label) {
  // "<label>#<n>": the n-th view so labelled (from 1); "[stack <i>]": child
  // i of a room laid out as a stack, clicked at its middle.
  int nth = 1;
  if (const std::size_t hash = label.rfind('#'); hash != std::string::npos && hash + 1 < label.size() &&
                                                 std::isdigit(static_cast<unsigned char>(label[hash + 1]))) {
    nth = std::stoi(label.substr(hash + 1));
    label.erase(hash);
  }
  ptr<IView> found;
  ForEachLinkedView(root, [&](ptr<IView> v) {
    const ptr<IViewModel> model = v.GetViewModel();
    const ptr<IObject> object = model ? model.Query<IObject>() : ptr<IObject>();
    if (label == "[back]" && object.Table == &RoomEscStackModel::kIObjectTable)
      found = static_cast<RoomEscStackModel*>(object.Object)->GetChildView(0);
    else if (label == "[settings]" && object.Table == &RoomTopRightMenuModel::kIObjectTable)
      found = static_cast<RoomTopRightMenuModel*>(object.Object)->GetCellView(0, 0);
    else if (label.rfind("[stack ", 0) == 0 && object.Table == &AvStackCtrlModel::kIObjectTable)
      found = static_cast<AvStackCtrlModel*>(object.Object)->GetChildView(std::stoi(label.substr(7)));
    else if (label[0] != '[' && ClickLabelOf(v) == label)
      found = v;
    if (found && (!found.IsLinked() || !IsOnScreen(found))) found = ptr<IView>();
    if (found && --nth > 0) found = ptr<IView>();
    return bool(found);
  });
  return found;
}

// The open drop-down list below the root, or null. Under the lock.
DropDownList* FindOpenDropDown(ptr<IView> root) {
  DropDownList* found = nullptr;
  ForEachLinkedView(root, [&](ptr<IView> v) {
    if (!IsDropDownList(v)) return false;
    auto* list = static_cast<DropDownList*>(v.Object);
    if (list->GetPopup() != nullptr) found = list;
    return found != nullptr;
  });
  return found;
}

// The screen point of the open drop-down list's option so labelled, or
// nullopt. Under the lock.
std::optional<wxPoint> OptionOnScreen(DropDownList* list, const std::string& label) {
  const ptr<IView> root = list->GetPopup()->GetCanvas()->GetRootView();
  // The popup's root is the list of the options.
  if (!root) return std::nullopt;
  auto* box = static_cast<TextListBox*>(root.Object);
  IViewContext* c = root.GetContext();
  for (int64 i = 0; c != nullptr && i < box->NumItems(); ++i) {
    if (Utf8(list->GetItem(i)) != label) continue;
    const Box2d r = box->GetItemRect(i);
    const Point2d p = c->ClientPosToScreen(Point2d{r.x + r.w / 2, r.y + r.h / 2});
    return wxPoint(static_cast<int>(p.x), static_cast<int>(p.y));
  }
  return std::nullopt;
}

// The keys a command names: Escape, Return, or a letter or digit.
int KeyCode(const std::string& name) {
  if (name == "Escape") return WXK_ESCAPE;
  if (name == "Return") return WXK_RETURN;
  if (name == "Right") return WXK_RIGHT;
  if (name == "Left") return WXK_LEFT;
  if (name.size() == 1 && std::isalnum(static_cast<unsigned char>(name[0]))) return name[0];
  return 0;
}

// A key's name with the modifiers before it ("ctrl+c"): the key's code
// (0 when unknown) and the modifiers.
std::pair<int, int> KeyWithModifiers(std::string name) {
  int modifiers = wxMOD_NONE;
  if (name.rfind("ctrl+", 0) == 0) {
    modifiers = wxMOD_CONTROL;
    name.erase(0, 5);
    if (name.size() == 1) name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
  }
  return {KeyCode(name), modifiers};
}

// A vector time as a state's first line writes it: "<SiteId>:<GSN>" each;
// false for anything else.
bool ParseTime(std::istream& in, FullVectorTime& time) {
  for (std::string entry; in >> entry;) {
    const std::size_t colon = entry.rfind(':');
    Guid site;
    GSN gsn = 0;
    if (colon == std::string::npos || !StringToGuid(entry.substr(0, colon).c_str(), site)) return false;
    const char* last = entry.data() + entry.size();
    if (std::from_chars(entry.data() + colon + 1, last, gsn).ptr != last) return false;
    time.SetEntry(site, gsn);
  }
  return true;
}

// The replicated state of the program's working set once its vector time
// holds every entry of the target; nothing before. Under the lock, the
// context's spaces current.
std::optional<std::vector<std::string>> StateOnceItHolds(AppContext& context, const FullVectorTime& target) {
  WorkingSetMachine* machine = context.GetWorkingSet();
  if (machine == nullptr) return std::nullopt;
  FullVectorTime now;
  machine->GetVectorTime(now);
  for (const auto& [site, gsn] : target.Entries())
    if (now.Get(site) < gsn) return std::nullopt;
  return test::ReplicaState(*machine);
}

// Whether the working set's vector time holds every entry of the target.
// Under the lock.
bool Holds(AppContext& context, const FullVectorTime& target) {
  WorkingSetMachine* machine = context.GetWorkingSet();
  if (machine == nullptr) return false;
  FullVectorTime now;
  machine->GetVectorTime(now);
  for (const auto& [site, gsn] : target.Entries())
    if (now.Get(site) < gsn) return false;
  return true;
}

// "time <SiteId>:<GSN>...": the working set's vector time now, as a state's
// first line writes it. Under the lock.
void EmitTime(AppContext& context) {
  WorkingSetMachine* machine = context.GetWorkingSet();
  if (machine == nullptr) return;
  FullVectorTime t;
  machine->GetVectorTime(t);
  std::vector<std::string> entries;
  for (const auto& [site, gsn] : t.Entries()) entries.push_back(Utf8(GuidToString(site)) + ":" + std::to_string(gsn));
  std::sort(entries.begin(), entries.end());
  std::string line = "time";
  for (const std::string& e : entries) line += " " + e;
  TestDriver::Emit(line);
}

// The puzzle of the activity's tree, depth first; null without one.
MTessel* FindTessel(Activity* activity) {
  if (activity == nullptr) return nullptr;
  if (const ptr<IPersistable> bound = DerefPref(activity->GetNode()->GetActivity())) {
    const auto object = CheckedQueryInterface<IPersistable>(AsIObject(bound));
    if (object.GetReflectedClass() == &MTessel::InitReflectedClass()) return static_cast<MTessel*>(object.Object);
  }
  xvector<Activity*> children;
  activity->GetModel().GetChildActivities(*activity, children);
  for (Activity* child : children)
    if (MTessel* found = FindTessel(child)) return found;
  return nullptr;
}

// A long history of the local user's home room (or the first room with a
// chat and a puzzle), made as its users make it:
// chats messages posted into its chat and moves pieces of its puzzle let go
// at other places, interleaved, each its own transaction (the text given,
// or "message <i>"); then "history <chats> <moves>" and the time. A
// service's tool for measuring a host with a long history of its own.
void MakeHistory(AppContext& context, int64 chats, int64 moves, const std::string& text = {}) {
  MChat* chat = nullptr;
  MTessel* tessel = nullptr;
  TUserId me;
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    Arena* arena = context.GetArena();
    Users* users = arena != nullptr ? arena->GetUsers() : nullptr;
    if (users == nullptr || users->GetLocalUser() == nullptr) return TestDriver::Emit("error no local user");
    me = users->GetLocalUser()->GetUserId();
    // The local user's home room, else (a client's, which nothing seeds)
    // the first room of the arena that holds a chat and a puzzle.
    const auto look = [&](const TUserId& id) {
      Room* room = arena->GetHomeRoom(id);
      Activity* root = room != nullptr ? room->GetRootActivity() : nullptr;
      chat = FindChatActivity(root, false);
      tessel = FindTessel(root);
      return chat != nullptr && tessel != nullptr;
    };
    if (!look(me) && users->GetAccounts() != nullptr) {
      BPlusTree& tree = users->GetAccounts()->GetMap().Tree();
      for (auto it = tree.begin(); !(it == tree.end()); ++it)
        if (look(*static_cast<const TUserId*>(it.Key()))) break;
    }
  }
  if ((chats > 0 && chat == nullptr) || (moves > 0 && tessel == nullptr))
    return TestDriver::Emit("error the home room has no chat or puzzle");
  int32 pieces = 0;
  if (tessel != nullptr) {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    pieces = int32(tessel->GetPiecePositions().Count());
  }
  if (moves > 0 && pieces == 0) return TestDriver::Emit("error the puzzle has no pieces");
  uint64 seed = 0x9e3779b97f4a7c15ull;
  const auto next = [&] {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return seed;
  };
  int64 c = 0, m = 0;
  while (c < chats || m < moves) {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    // As many of each, spread evenly over the run.
    if (m >= moves || (c < chats && c * moves <= m * chats)) {
      const std::string t = text.empty() ? "message " + std::to_string(c) : text;
      PostChatMessage(*chat, me, xstring(t.c_str()));
      ++c;
    } else {
      const int32 piece = int32(next() % uint64(pieces));
      const Point2d at{double(next() % 10000) / 10000.0, double(next() % 10000) / 10000.0};
      SetPiecePosition(tessel, piece, RestingRecord(at));
      ++m;
    }
  }
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  TestDriver::Emit("history " + std::to_string(c) + " " + std::to_string(m));
  EmitTime(context);
}

void EmitState(const std::vector<std::string>& lines) {
  TestDriver::Emit("state " + std::to_string(lines.size()));
  for (const std::string& line : lines) TestDriver::Emit("| " + line);
}

}  // namespace

// The commands of a service, on a thread of its own with the program's
// spaces current (see TestDriver.h): the lock taken every 20 ms until the
// state or the time waited for is there.
class ServiceCommands {
 public:
  explicit ServiceCommands(AppContext& context)
      : context_(context), thread_([this](std::stop_token stop) { Run(stop); }) {}
  ServiceCommands(const ServiceCommands&) = delete;
  ServiceCommands& operator=(const ServiceCommands&) = delete;

 private:
  void Run(std::stop_token stop) {
    CSpaceSwitch cspace(context_.GetPSpace()->GetCSpace());
    PSpaceSwitch pspace(context_.GetPSpace());
    std::optional<FullVectorTime> waiting;
    while (!stop.stop_requested()) {
      std::string line;
      if (!waiting && reader_.Next(line)) {
        std::istringstream in(line);
        std::string command;
        in >> command;
        FullVectorTime target;
        if (command == "state" && ParseTime(in, target)) {
          waiting = target;
        } else if (command == "reached" && ParseTime(in, target)) {
          reached_ = target;
        } else if (command == "time") {
          CSpaceLock lock(ECSpaceLockMode::Transaction);
          EmitTime(context_);
        } else if (command == "history") {
          int64 chats = -1, moves = -1;
          in >> chats >> moves;
          if (!in || chats < 0 || moves < 0) {
            TestDriver::Emit("error unknown command: " + line);
          } else {
            MakeHistory(context_, chats, moves);
          }
        } else if (command == "say") {
          std::string text;
          std::getline(in >> std::ws, text);
          MakeHistory(context_, 1, 0, text);
        } else {
          TestDriver::Emit("error unknown command: " + line);
        }
        continue;
      }
      if (reached_) {
        CSpaceLock lock(ECSpaceLockMode::Transaction);
        if (Holds(context_, *reached_)) {
          TestDriver::Emit("reached");
          reached_.reset();
          continue;
        }
      }
      if (waiting) {
        CSpaceLock lock(ECSpaceLockMode::Transaction);
        if (const auto lines = StateOnceItHolds(context_, *waiting)) {
          EmitState(*lines);
          waiting.reset();
          continue;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  AppContext& context_;
  CommandReader reader_;
  std::optional<FullVectorTime> reached_;
  std::jthread thread_;
};

class TestDriver::Impl final : public wxTimer {
 public:
  void StartOn(AppContext& context, MyFrame* frame, wxGLCanvasForView* canvas) {
    context_ = &context;
    frame_ = frame;
    canvas_ = canvas;
    reader_ = std::make_unique<CommandReader>();
    canvas_->Bind(wxEVT_MOTION, [this](wxMouseEvent& e) {
      seenAt_ = canvas_->ClientToScreen(e.GetPosition());
      e.Skip();
    });
    canvas_->Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& e) {
      seenAt_ = canvas_->ClientToScreen(e.GetPosition());
      ++downs_;
      e.Skip();
    });
    canvas_->Bind(wxEVT_LEFT_UP, [this](wxMouseEvent& e) {
      ++ups_;
      e.Skip();
    });
    canvas_->Bind(wxEVT_KEY_DOWN, [this](wxKeyEvent& e) {
      // (A modifier held for a key is not the key.)
      const int code = e.GetKeyCode();
      if (code != WXK_CONTROL && code != WXK_SHIFT && code != WXK_ALT && code != WXK_RAW_CONTROL) ++keys_;
      e.Skip();
    });
    // After each paint (the canvas's own handler runs after this one).
    canvas_->Bind(wxEVT_PAINT, [this](wxPaintEvent& e) {
      e.Skip();
      canvas_->CallAfter([this] {
        ++paints_;
        AtToolkitEntry("TestDriver paint", [this] {
          if (FrameAlive()) Observe();
        });
      });
    });
    Start(kTickMs);
  }
  void End() {
    wxTimer::Stop();
    reader_.reset();
  }

  void Notify() override { AtToolkitEntry("TestDriver::Notify", [this] { Tick(); }); }

 private:
  using Step = std::function<bool()>;

  void Tick() {
    if (!FrameAlive()) return;
    Observe();
    for (;;) {
      while (!steps_.empty() && steps_.front()()) {
        steps_.pop_front();
        if (abandon_) steps_.clear();
        abandon_ = false;
      }
      if (!steps_.empty()) return;
      std::string line;
      if (!reader_->Next(line)) return;
      Plan(line);
    }
  }

  // The frame is there until its destruction begins (the application
  // forgets it then), and the canvas with it.
  bool FrameAlive() const {
    auto* app = dynamic_cast<MyApp*>(wxApp::GetInstance());
    return app != nullptr && app->GetFrame() == frame_;
  }

  // ---- what is reported without being asked

  void Observe() {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    const std::string page = Utf8(context_->GetBrowser()->GetAddress());
    if (page != page_) {
      page_ = page;
      Emit("page " + page);
    }
    if (Arena* arena = context_->GetArena()) {
      std::string rooms = "rooms";
      for (const UserRoom& r : arena->GetAvailableRooms()) rooms += " " + Utf8(r.user->GetName());
      if (rooms != rooms_) {
        rooms_ = rooms;
        Emit(rooms);
      }
    }
    TesselView* board = FindBoard();
    if (board == nullptr) return;
    const std::shared_ptr<const TesselGeom> geom = board->GetGeom();
    int32 uploaded = 0;
    for (const GLTextureId2& t : board->Textures().PieceTextures())
      if (t.rect.w > 0 && t.rect.h > 0) ++uploaded;
    const std::string textures = std::to_string(uploaded) + "/" + std::to_string(geom->NumPieces());
    if (textures != textures_) {
      textures_ = textures;
      Emit("textures " + textures);
    }
    for (auto& [piece, last] : watched_) {
      std::string at;
      if (!RestingPosition(board, piece, at) || at == last) continue;
      last = at;
      Emit("piece " + std::to_string(piece) + " " + at);
    }
  }

  // The puzzle board shown in the window, or null. Under the lock.
  TesselView* FindBoard() {
    TesselView* found = nullptr;
    ForEachLinkedView(canvas_->GetRootView(), [&](ptr<IView> v) {
      if (v.GetReflectedClass() != &TesselView::Record()) return false;
      found = static_cast<TesselView*>(v.Object);
      return true;
    });
    return found;
  }

  // The leader of the piece's group.
  static int32 LeaderOf(TesselView* board, int32 piece) {
    const PieceGroups& groups = board->GetGroups();
    const int32 g = groups.GroupIndexOf(piece);
    if (g < 0 || g >= static_cast<int32>(groups.Groups.size()) || groups.Groups[size_t(g)].empty()) return piece;
    return groups.Groups[size_t(g)].front();
  }

  // The position of the piece's group as "x y" once it does not glide and
  // while nobody moves it; false otherwise. Under the lock.
  static bool RestingPosition(TesselView* board, int32 piece, std::string& at) {
    MTessel* model = board->GetTessel();
    const auto& positions = model->GetPiecePositions();
    if (piece < 0 || piece >= positions.Count()) return false;
    const int32 leader = LeaderOf(board, piece);
    if (leader < 0 || leader >= positions.Count()) return false;
    const TesselPiecePosition& p = positions[leader];
    bool moving = false;
    board->GetGroupPosition(leader, board->Animator().GetAnimationTime(), &moving);
    if (moving) return false;
    BPlusTree& tree = model->GetTesselUsers().Tree();
    for (BPlusTreeIterator i = tree.begin(), e = tree.end(); !(i == e); ++i) {
      MTesselUser* user = static_cast<cref<MTesselUser>*>(i.Value())->Get();
      if (user == nullptr) continue;
      const int32 moved = user->GetPieceIndexBeingMoved();
      if (moved >= 0 && moved < positions.Count() && LeaderOf(board, moved) == leader) return false;
    }
    at = Num(p.Pos.x) + " " + Num(p.Pos.y);
    return true;
  }

  // Where the board shows the centre of the piece's cell, in board
  // coordinates. Under the lock.
  static bool PieceCentre(TesselView* board, int32 piece, Point2d& onBoard) {
    const std::shared_ptr<const TesselGeom> geom = board->GetGeom();
    if (!geom->IsPiece(piece)) return false;
    const int32 leader = LeaderOf(board, piece);
    const Point2d p = board->GetGroupPosition(leader, board->Animator().GetAnimationTime());
    const Point2d desktop = GetDesktopSize(*board->GetTessel());
    const Box2d& lb = geom->PieceBoxes[leader];
    const int32 stride = geom->NumCols + 1, r = piece / geom->NumCols, c = piece % geom->NumCols;
    Point2d centre{0, 0};
    for (const int32 k : {r * stride + c, r * stride + c + 1, (r + 1) * stride + c, (r + 1) * stride + c + 1}) {
      centre.x += geom->Corners[k].x / 4;
      centre.y += geom->Corners[k].y / 4;
    }
    onBoard = Point2d{p.x + (centre.x - lb.x) / desktop.x, p.y + (centre.y - lb.y) / desktop.y};
    return true;
  }
  // The screen point of a board point. Under the lock.
  static bool BoardToScreen(TesselView* board, const Point2d& onBoard, wxPoint& screen) {
    IViewContext* context = board->AsView().GetContext();
    if (context == nullptr) return false;
    const Point2d s = context->ClientPosToScreen(onBoard);
    screen = wxPoint(static_cast<int>(std::lround(s.x)), static_cast<int>(std::lround(s.y)));
    return true;
  }

  // ---- commands

  void Plan(const std::string& line) {
    std::istringstream in(line);
    std::string command;
    in >> command;
    if (command == "click") {
      std::string label;
      std::getline(in >> std::ws, label);
      PlanClick(label);
    } else if (command == "choose") {
      std::string label;
      std::getline(in >> std::ws, label);
      PlanChoose(label);
    } else if (command == "drag") {
      int32 piece = -1;
      float64 dx = 0, dy = 0;
      in >> piece >> dx >> dy;
      PlanDrag(piece, dx, dy);
    } else if (command == "hit") {
      int32 piece = -1;
      in >> piece;
      steps_.push_back([this, piece] { return Hit(piece); });
    } else if (command == "watch") {
      int32 piece = -1;
      in >> piece;
      watched_.emplace(piece, std::string());
    } else if (command == "key") {
      std::string name;
      in >> name;
      PlanKey(name);
    } else if (command == "users") {
      steps_.push_back([this] { return Users(); });
    } else if (command == "cells") {
      steps_.push_back([this] { return Cells(); });
    } else if (command == "type") {
      std::string text;
      std::getline(in >> std::ws, text);
      PlanType(text);
    } else if (command == "state") {
      FullVectorTime target;
      if (!ParseTime(in, target)) {
        Emit("error bad time: " + line);
        return;
      }
      steps_.push_back([this, target] {
        CSpaceLock lock(ECSpaceLockMode::Transaction);
        const auto lines = StateOnceItHolds(*context_, target);
        if (lines) EmitState(*lines);
        return lines.has_value();
      });
    } else if (command == "chat") {
      std::string kind;
      in >> kind;
      steps_.push_back([this, kind] { return Chats(kind); });
    } else if (command == "draw") {
      PlanDraw();
    } else if (command == "quit") {
      wxCommandEvent exit(wxEVT_MENU, kCmdExit);
      frame_->GetEventHandler()->AddPendingEvent(exit);
    } else {
      Emit("error unknown command: " + line);
    }
  }

  // Moves the pointer to the point, then waits until the canvas saw it
  // there (no motion arrives when it is there already).
  void PlanMoveTo(const std::function<wxPoint()>& where) {
    auto target = std::make_shared<wxPoint>();
    steps_.push_back([this, where, target] {
      *target = where();
      const wxSize screen = wxGetDisplaySize();
      if (target->x < 0 || target->y < 0 || target->x >= screen.x || target->y >= screen.y) {
        Emit("error " + std::to_string(target->x) + " " + std::to_string(target->y) + " lies off the screen");
        if (wxGetMouseState().LeftIsDown()) input_.MouseUp();
        abandon_ = true;
        return true;
      }
      if (*target != seenAt_) input_.MouseMove(*target);
      return true;
    });
    steps_.push_back([this, target] { return seenAt_ == *target; });
  }
  void PlanPress() {
    steps_.push_back([this] {
      pressTarget_ = downs_ + 1;
      input_.MouseDown();
      return true;
    });
    steps_.push_back([this] { return downs_ >= pressTarget_; });
  }
  void PlanRelease() {
    steps_.push_back([this] {
      releaseTarget_ = ups_ + 1;
      input_.MouseUp();
      return true;
    });
    steps_.push_back([this] { return ups_ >= releaseTarget_; });
  }

  // The key goes to the canvas, which has the focus; the step ends when
  // the canvas saw it.
  void PlanKey(const std::string& name) {
    const auto [code, modifiers] = KeyWithModifiers(name);
    if (code == 0) {
      Emit("error unknown key: " + name);
      return;
    }
    steps_.push_back([this, code, modifiers] {
      canvas_->SetFocus();
      keyTarget_ = keys_ + 1;
      input_.Char(code, modifiers);
      return true;
    });
    steps_.push_back([this] { return keys_ >= keyTarget_; });
  }

  // The text typed through the X server, a key for each character (letters
  // in lower case, digits and blanks); the step ends when the canvas saw
  // them all.
  void PlanType(const std::string& text) {
    steps_.push_back([this, text] {
      canvas_->SetFocus();
      keyTarget_ = keys_ + static_cast<int>(text.size());
      input_.Text(text.c_str());
      return true;
    });
    steps_.push_back([this] { return keys_ >= keyTarget_; });
  }

  // What each chat list on the screen holds, list by list:
  // "chat <chat|events> <rows>: <text>|<text>...", the texts as its rows
  // show them.
  bool Chats(const std::string& kind) {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    std::vector<std::string> lists;
    bool shown = kind.empty();
    ForEachLinkedView(canvas_->GetRootView(), [&](ptr<IView> v) {
      const ptr<IViewModel> model = v.GetViewModel();
      const ptr<IObject> object = model ? model.Query<IObject>() : ptr<IObject>();
      if (!object || object.Table != &ChatMessageTableModel::kIObjectTable || !IsOnScreen(v)) return false;
      auto* list = static_cast<ChatMessageTableModel*>(object.Object);
      std::string texts;
      const int64 rows = list->GetNumRows();
      for (int64 r = 0; r < rows; ++r) {
        auto* box = static_cast<VBoxModel*>(list->GetCellView(r, 1).GetViewModel().Object);
        const ptr<IView> text = box != nullptr ? box->CreateView(1, 0) : ptr<IView>();
        auto* shown = text ? static_cast<ChatMessageTextModel*>(text.GetViewModel().Object) : nullptr;
        texts += (r == 0 ? "" : "|") + (shown != nullptr ? Utf8(shown->AccessText()) : std::string("?"));
      }
      const std::string listKind = list->GetChat()->GetForEvents() ? "events" : "chat";
      shown = shown || listKind == kind;
      lists.push_back("chat " + listKind + " " + std::to_string(rows) + ": " + texts);
      return false;
    });
    if (!shown) return false;
    for (const std::string& l : lists) Emit(l);
    Emit("chats " + std::to_string(lists.size()));
    return true;
  }

  // A line drawn across the drawing shown: a press at a third of its width
  // and height, ten moves to two thirds of both, the release.
  void PlanDraw() {
    const auto at = [this](float64 fx, float64 fy) {
      CSpaceLock lock(ECSpaceLockMode::Transaction);
      wxPoint screen = seenAt_;
      ForEachLinkedView(canvas_->GetRootView(), [&](ptr<IView> v) {
        const ptr<IObject> object = v.Query<IObject>();
        if (!object || object.Table != &DrawingView::kIObjectTable) return false;
        IViewContext* c = v.GetContext();
        if (c == nullptr) return false;
        const coord_t w = std::min(c->GetAmbientWidth(), v.GetSuggestedWidth());
        const coord_t h = std::min(c->GetAmbientHeight(), v.GetSuggestedHeight());
        const Point2d p = c->ClientPosToScreen(Point2d{w * fx, h * fy});
        screen = wxPoint(static_cast<int>(p.x), static_cast<int>(p.y));
        return true;
      });
      return screen;
    };
    for (int k = 0; k <= kDragMoves; ++k) {
      const float64 f = 1.0 / 3 + k / 3.0 / kDragMoves;
      PlanMoveTo([at, f] { return at(f, f); });
      if (k == 0) PlanPress();
    }
    PlanRest();
    PlanRelease();
  }

  // A click on the option of the open drop-down list's popup (a window of
  // its own, whose canvas the pointer's moves and presses reach instead of
  // the main canvas): the pointer goes there, the click follows once the
  // pointer is there, and the step ends when the popup has closed.
  void PlanChoose(const std::string& label) {
    auto at = std::make_shared<wxPoint>();
    steps_.push_back([this, label, at] {
      CSpaceLock lock(ECSpaceLockMode::Transaction);
      DropDownList* list = FindOpenDropDown(canvas_->GetRootView());
      const std::optional<wxPoint> p = list != nullptr ? OptionOnScreen(list, label) : std::nullopt;
      if (!p) return false;
      *at = *p;
      input_.MouseMove(*at);
      return true;
    });
    steps_.push_back([at] { return wxGetMousePosition() == *at; });
    steps_.push_back([this] {
      input_.MouseClick();
      return true;
    });
    steps_.push_back([this] {
      CSpaceLock lock(ECSpaceLockMode::Transaction);
      return FindOpenDropDown(canvas_->GetRootView()) == nullptr;
    });
  }

  // The labelled view is looked for at every tick until the page shows
  // it (ClickLabelOf); it lies where the canvas's next paint after that
  // placed it (a view just shown has not been laid out yet).
  void PlanClick(const std::string& label) {
    auto at = std::make_shared<wxPoint>();
    auto painted = std::make_shared<int>(-1);
    steps_.push_back([this, label, at, painted] {
      CSpaceLock lock(ECSpaceLockMode::Transaction);
      const ptr<IView> v = FindClickTarget(canvas_->GetRootView(), label);
      IViewContext* c = v ? v.GetContext() : nullptr;
      if (c == nullptr || paints_ < *painted) return false;
      if (*painted < 0) {
        *painted = paints_ + 1;
        canvas_->Refresh(false);
        return false;
      }
      // (A layout's child fills what the layout gives it.)
      const bool fills = label.rfind("[stack ", 0) == 0;
      const coord_t w = fills ? c->GetAmbientWidth() : std::min(c->GetAmbientWidth(), v.GetSuggestedWidth());
      const coord_t h = fills ? c->GetAmbientHeight() : std::min(c->GetAmbientHeight(), v.GetSuggestedHeight());
      const Point2d p = c->ClientPosToScreen(Point2d{w / 2, h / 2});
      *at = wxPoint(static_cast<int>(p.x), static_cast<int>(p.y));
      return true;
    });
    PlanMoveTo([at] { return *at; });
    PlanPress();
    PlanRelease();
  }

  // The pointer held still for a few ticks (at least 100 ms): a group let
  // go the moment after its last move would be thrown on from there.
  void PlanRest() {
    auto ticks = std::make_shared<int>(0);
    steps_.push_back([ticks] { return ++*ticks > kRestTicks; });
  }

  // The drag's offset is in board coordinates; each move goes to the
  // screen point of its share of it.
  void PlanDrag(int32 piece, float64 dx, float64 dy) {
    auto start = std::make_shared<Point2d>();
    steps_.push_back([this, piece, start] {
      CSpaceLock lock(ECSpaceLockMode::Transaction);
      TesselView* board = FindBoard();
      return board != nullptr && PieceCentre(board, piece, *start);
    });
    for (int k = 0; k <= kDragMoves; ++k) {
      PlanMoveTo([this, start, k, dx, dy] {
        CSpaceLock lock(ECSpaceLockMode::Transaction);
        wxPoint screen = seenAt_;
        if (TesselView* board = FindBoard())
          BoardToScreen(board, Point2d{start->x + dx * k / kDragMoves, start->y + dy * k / kDragMoves}, screen);
        return screen;
      });
      if (k == 0) PlanPress();
    }
    PlanRest();
    PlanRelease();
    steps_.push_back([this, piece] {
      CSpaceLock lock(ECSpaceLockMode::Transaction);
      TesselView* board = FindBoard();
      std::string at;
      if (board == nullptr || !RestingPosition(board, piece, at)) return false;
      Emit("dropped " + std::to_string(piece) + " " + at);
      return true;
    });
  }

  bool Users() {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    orvo::Users* users = context_->GetArena()->GetUsers();
    const auto id = [](const TUserId& u) {
      Guid g;
      std::memcpy(static_cast<void*>(&g), &u, sizeof g);
      return Utf8(GuidToString(g));
    };
    BPlusTree& tree = users->GetAccounts()->GetMap().Tree();
    for (BPlusTreeIterator i = tree.begin(), e = tree.end(); !(i == e); ++i)
      if (MUser* user = static_cast<cref<MUser>*>(i.Value())->Get())
        Emit("user " + id(user->GetUserId()) + " " + Utf8(user->GetName()));
    Emit("me " + id(users->GetLocalUser()->GetUserId()));
    return true;
  }

  bool Cells() {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    AvAutoBoxCtrlModel* cells = nullptr;
    ForEachLinkedView(canvas_->GetRootView(), [&](ptr<IView> v) {
      const ptr<IViewModel> model = v.GetViewModel();
      const ptr<IObject> object = model ? model.Query<IObject>() : ptr<IObject>();
      if (object.Table == &AvAutoBoxCtrlModel::kIObjectTable) cells = static_cast<AvAutoBoxCtrlModel*>(object.Object);
      return cells != nullptr;
    });
    if (cells == nullptr) {
      Emit("cells");
      return true;
    }
    const wxPoint origin = canvas_->ClientToScreen(wxPoint(0, 0));
    const int64 columns = cells->GetNumCols();
    for (int64 i = 0; columns > 0; ++i) {
      const ptr<IView> cell = cells->GetCellView(i / columns, i % columns);
      if (!cell) break;
      const Point2d at = cell.GetContext()->ClientPosToScreen(Point2d{0, 0});
      std::ostringstream line;
      line.imbue(std::locale::classic());
      line << "cell " << i << " " << at.x - origin.x << " " << at.y - origin.y << " " << cell.GetAmbientViewWidth()
           << " " << cell.GetAmbientViewHeight();
      Emit(line.str());
    }
    Emit("cells " + std::to_string(canvas_->GetClientSize().x) + " " + std::to_string(canvas_->GetClientSize().y));
    return true;
  }

  bool Hit(int32 piece) {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    TesselView* board = FindBoard();
    Point2d centre;
    wxPoint screen;
    if (board == nullptr || !PieceCentre(board, piece, centre) || !BoardToScreen(board, centre, screen)) return false;
    // (A piece the board shows beyond the screen's edge is hit by nobody.)
    const wxSize size = wxGetDisplaySize();
    if (screen.x < 0 || screen.y < 0 || screen.x >= size.x || screen.y >= size.y) {
      Emit("hit -1");
      return true;
    }
    IViewContext* context = board->AsView().GetContext();
    const Point2d onBoard = context->ScreenPosToClient(Point2d{float64(screen.x), float64(screen.y)});
    const PieceHit hit = board->Drag().HitTestPiece(onBoard, false);
    Emit("hit " + std::to_string(hit.hit ? hit.piece : -1));
    return true;
  }


  AppContext* context_ = nullptr;
  MyFrame* frame_ = nullptr;
  wxGLCanvasForView* canvas_ = nullptr;
  std::unique_ptr<CommandReader> reader_;
  wxUIActionSimulator input_;
  std::deque<Step> steps_;
  wxPoint seenAt_{-1, -1};
  int downs_ = 0, ups_ = 0, pressTarget_ = 0, releaseTarget_ = 0, keys_ = 0, keyTarget_ = 0;
  // Paints of the canvas done.
  int paints_ = 0;
  // The command's other steps are dropped.
  bool abandon_ = false;
  std::string page_, rooms_, textures_;
  std::map<int32, std::string> watched_;
};

TestDriver::TestDriver() = default;
TestDriver::~TestDriver() = default;

void TestDriver::Emit(const std::string& line) {
  const std::string text = line + "\n";
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(1, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += size_t(n);
  }
}

void TestDriver::OnStarted(AppContext& context) {
  if (!context.Config().service) return;
  service_ = std::make_unique<ServiceCommands>(context);
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  Arena* arena = context.GetArena();
  if (arena == nullptr) return;
  Users* users = arena->GetUsers();
  if (users == nullptr || users->GetLocalUser() == nullptr) return;
  Emit("started " + Utf8(RoomAddress(arena->GetHomeRoomId(users->GetLocalUser()->GetUserId()))));
}

void TestDriver::OnMainFrame(AppContext& context, MyFrame* frame, wxGLCanvasForView* canvas) {
  // The timer needs the toolkit, which has started by now.
  impl_ = std::make_unique<Impl>();
  impl_->StartOn(context, frame, canvas);
}

void TestDriver::OnRunEnded() {
  if (impl_ != nullptr) impl_->End();
  service_.reset();
}

}  // namespace orvo::e2e
