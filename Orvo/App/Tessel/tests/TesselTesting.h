// Fixtures and helpers of the application's tests: the module registered
// with the tests' own activity and decorator (Tessel/tests/TesselTest.ovd),
// one site of a working set (a store over a memory file, its persistent
// space and the working set "WS", current on the test's thread) whose
// operation hook is watched, and the arena of a test user at that site; for
// the puzzle's core, an object space of the test's own and geometries of
// given sizes.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "GeomDigest.h"
#include "Tessel/NewObject.h"
#include "Tessel/TesselModule.h"
#include "Tessel/activities/Activity.h"
#include "Tessel/activities/ActivityAdapters.h"
#include "Tessel/activities/ActivityVec.h"
#include "Tessel/chat/Chat.h"
#include "Tessel/shell/AppContext.h"
#include "Tessel/shell/AppModules.h"
#include "Tessel/world/Arena.h"
#include "Tessel/world/TesselConfig.h"
#include "Tessel/shell/Toolkit.h"
#include "Tessel/world/Users.h"
#include "Tessel/puzzle/TesselGeom.h"
#include "Tessel/tests/TesselTest.gen.h"
#include "ovControls/gen/RegisterStandardControls.h"
#include "ovObject/CSpace.h"
#include "ovObject/CSpaceLock.h"
#include "ovObject/ObjectSpace.h"
#include "ovObject/OperationCallBacks.h"
#include "ovObject/ThreadState.h"
#include "ovOperation/tests/ReplicaSites.h"
#include "ovTessel/ActivityTree.h"
#include "ovTessel/gen/MActivity.h"
#include "ovTessel/gen/MActivityVec.h"
#include "ovTessel/gen/MChat.h"
#include "ovTessel/gen/MChatMessage.h"
#include "ovTessel/gen/MTessel.h"
#include "ovTessel/gen/TUserId.h"
#include "ovUtils/Path.h"
#include "ovUtils/testing/TempDir.h"
#include "ovView/DrawingState.h"
#include "ovView/gen/CreateViewFactoryRegistry.h"
#include "ovView/gen/IViewFactoryRegistry.h"
#include "ovView/gen/SetTheViewFactoryRegistry.h"
#include "ovView/tests/TestViews.h"

namespace orvo::test {

inline std::string Str(const xstring& s) { return std::string(s.Data(), static_cast<size_t>(s.Length())); }

// A user or room id made from n; ids order as their n do.
inline MGuid Id(uint64 n) { return MGuid{n, ~n}; }

// A new object of a generated class with its defaults, registered.
template <class X>
X* NewModel() {
  return NewRegistered<X>();
}

// ---- the tests' activity and decorator

// What the views of the tests' activities and decorators were told.
inline Log& ViewLog() {
  static Log log;
  return log;
}

// The manager of a TestLeaf: the label it was made for.
class TestManager final : public IObjectBaseMixin<TestManager> {
 public:
  explicit TestManager(xstring l) : label(std::move(l)) {}
  xstring label;
};

// TestLeaf as an activity: its manager and view are named after its label
// (which they read), and its actions menu is a view "menu <label>".
struct TestLeafActivity {
  using Model = TestLeaf;
  static bool HasChildActivities(TestLeaf&) { return false; }
  static void GetChildActivities(TestLeaf&, Activity&, xvector<Activity*>&) {}
  static bool EnableChatOverlay(TestLeaf& m, Activity&) { return !m.GetNoOverlay(); }
  static ptr<IObject> CreateActivityMgr(TestLeaf& m, Activity&) {
    auto* manager = new TestManager(m.GetLabel());
    RegisterGcObject(manager->AsIObject());
    return manager->AsIObject();
  }
  static ptr<IView> CreateView(TestLeaf& m, Activity&) { return TestView::Make(Str(m.GetLabel()), &ViewLog())->AsView(); }
  static int64 GetNumStabs(TestLeaf&, Activity&) { return 0; }
  static xstring GetStabName(TestLeaf&, Activity&, int64) { return {}; }
  static ptr<IView> CreateStabView(TestLeaf&, Activity&, int64) { return {}; }
  static ptr<IView> CreateActionsMenu(TestLeaf& m, Activity&) {
    return TestView::Make("menu " + Str(m.GetLabel()), &ViewLog())->AsView();
  }
};

// TestDecoration as a decorator: a view named after its label (which it
// reads) around the child.
struct TestDecorationDecorator {
  using Model = TestDecoration;
  static ptr<IView> CreateDecoratorView(TestDecoration& d, ptr<IView> child) {
    TestView* view = TestView::Make(Str(d.GetLabel()), &ViewLog());
    if (child) view->AddChild(static_cast<TestView*>(child.Object), Box2d{0, 0, 10, 10});
    return view->AsView();
  }
  static xstring GetName(TestDecoration& d) { return d.GetLabel(); }
  static ptr<IView> CreateSettingsView(TestDecoration&) { return {}; }
};

// The tests' module and adapters, once.
inline void RegisterTestActivities() {
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterTypes_TesselTest();
    RegisterActivityAdapter<TestLeafActivity>();
    RegisterDecoratorAdapter<TestDecorationDecorator>();
  });
}

// The nesting of test views: "B(A(own))" for B around A around own.
inline std::string Shape(ptr<IView> view) {
  if (!view) return "null";
  auto* v = static_cast<TestView*>(view.Object);
  std::string s = v->Name();
  if (v->Children().empty()) return s;
  s += '(';
  for (size_t i = 0; i < v->Children().size(); ++i) s += (i ? "," : "") + Shape(v->Children()[i].view);
  return s + ')';
}

// A new leaf labelled `label` in a node named `name` (the label when empty).
inline MActivity* Leaf(const std::string& label, const std::string& name = {}) {
  auto* leaf = NewModel<TestLeaf>();
  leaf->SetLabel(xstring(label.c_str()));
  return CreateMActivity(pref<IPersistable>(leaf->AsIPersistable()), xstring((name.empty() ? label : name).c_str()));
}

// The label of a node's TestLeaf ("" for another model).
inline std::string LabelOf(MActivity* node) {
  const ptr<IPersistable> model = node->GetActivity().Get();
  if (!model || AsIObject(model).GetReflectedClass() != &TestLeaf::InitReflectedClass()) return {};
  return Str(static_cast<TestLeaf*>(model.Object)->GetLabel());
}

// The labels of a vector's children in order.
inline std::vector<std::string> Labels(MActivityVec& vec) {
  std::vector<std::string> labels;
  for (const cref<MActivity>& child : vec.GetActivities()) labels.push_back(LabelOf(child.Deref()));
  return labels;
}

// The activity vector of a node.
inline MActivityVec* VecOf(MActivity* node) {
  return static_cast<MActivityVec*>(node->GetActivity().Deref().Object);
}

// One call of the operation hook: its slot, the changed object and field's
// path, and for vector changes the index and count.
struct HookCall {
  std::string slot;
  const void* object = nullptr;
  Path path;
  ssize32 index = 0;
  ssize32 count = 0;

  friend bool operator==(const HookCall&, const HookCall&) = default;
};

inline void PrintTo(const HookCall& c, std::ostream* os) {
  *os << c.slot << ' ' << c.object << " [";
  for (octet b : c.path) *os << ' ' << int(b);
  *os << " ] " << c.index << ' ' << c.count;
}

// Records every call of the operation hook and passes it on to the hook it
// replaced (the replication engine's), for its lifetime.
class HookSpy final : public IOperationCallBacks {
 public:
  HookSpy() : next_(SetOperationCallBacks(this)) {}
  ~HookSpy() override { SetOperationCallBacks(next_); }
  HookSpy(const HookSpy&) = delete;
  HookSpy& operator=(const HookSpy&) = delete;

  std::vector<HookCall> calls;

  // The calls of one slot.
  std::vector<HookCall> Of(const std::string& slot) const {
    std::vector<HookCall> found;
    for (const HookCall& c : calls)
      if (c.slot == slot) found.push_back(c);
    return found;
  }

  void BeginWriteTxn(CSpace* s) override { next_->BeginWriteTxn(s); }
  void EndWriteTxn(CSpace* s) override { next_->EndWriteTxn(s); }
  void BeforeAssign(ModelFieldEvent& e) override { Pass("BeforeAssign", e, &IOperationCallBacks::BeforeAssign); }
  void AfterAssign(ModelFieldEvent& e) override { Pass("AfterAssign", e, &IOperationCallBacks::AfterAssign); }
  void AssignPref(ModelFieldEvent& e) override { Pass("AssignPref", e, &IOperationCallBacks::AssignPref); }
  void OffsetInt64(ModelFieldEvent& e) override { Pass("OffsetInt64", e, &IOperationCallBacks::OffsetInt64); }
  void AfterVectorInsert(ModelFieldEvent& e) override {
    Pass("AfterVectorInsert", e, &IOperationCallBacks::AfterVectorInsert);
  }
  void BeforeVectorErase(ModelFieldEvent& e) override {
    Pass("BeforeVectorErase", e, &IOperationCallBacks::BeforeVectorErase);
  }
  void InsertIntoVector16(ModelFieldEvent& e) override {
    Pass("InsertIntoVector16", e, &IOperationCallBacks::InsertIntoVector16);
  }
  void EraseFromVector16(ModelFieldEvent& e) override {
    Pass("EraseFromVector16", e, &IOperationCallBacks::EraseFromVector16);
  }
  void InsertIntoSet(ModelFieldEvent& e) override { Pass("InsertIntoSet", e, &IOperationCallBacks::InsertIntoSet); }
  void EraseFromSet(ModelFieldEvent& e) override { Pass("EraseFromSet", e, &IOperationCallBacks::EraseFromSet); }
  void InsertIntoSet16(ModelFieldEvent& e) override {
    Pass("InsertIntoSet16", e, &IOperationCallBacks::InsertIntoSet16);
  }
  void EraseFromSet16(ModelFieldEvent& e) override {
    Pass("EraseFromSet16", e, &IOperationCallBacks::EraseFromSet16);
  }

 private:
  void Pass(const char* slot, ModelFieldEvent& e, void (IOperationCallBacks::*next)(ModelFieldEvent&)) {
    calls.push_back(HookCall{slot, e.Object.Object, e.FieldPath, e.Index, e.Count});
    if (next_ != nullptr) (next_->*next)(e);
  }

  IOperationCallBacks* next_;
};

// The configuration of a test user named `name`: no icon.
inline TesselConfig ConfigOf(const char* name, bool create) {
  TesselConfig config;
  config.user = xstring(name);
  config.icon = xstring();
  config.create = create;
  return config;
}

// A new arena at the site for the user, initialised as the start-up does
// (in a transaction, the arena a collector root); the users' id files go
// into the folder. Null when Init answers false.
inline Arena* InitArena(Replica& site, const TUserId& user, const TesselConfig& config, const TempDir& users) {
  return Edit(site, [&]() -> Arena* {
    Arena* arena = Arena::Make();
    AddGcRoot(arena->AsIObject());
    const std::string folder = users.Path().string();
    return arena->Init(nullptr, config, *site.machine, user, xstring(folder.c_str())) ? arena : nullptr;
  });
}
inline Arena* InitArena(Replica& site, const TUserId& user, const char* name, bool create, const TempDir& users) {
  return InitArena(site, user, ConfigOf(name, create), users);
}

// Views shown without the window toolkit: the standard controls in a new
// view factory registry, the process's one while the host lives, and a
// window core whose toolkit only records (ovView's TestWindow), showing one
// view at a rectangle of a 400 x 300 root. A container's cells are linked
// once it has been painted. Made in the thread's object
// space, whose lock it takes; the views it showed are unlinked when it
// goes.
class ViewHost {
 public:
  ViewHost() {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    const ptr<IViewFactoryRegistry> registry = CreateViewFactoryRegistry();
    RegisterStandardControls(registry);
    SetTheViewFactoryRegistry(registry);
  }
  ~ViewHost() {
    window_.reset();
    SetTheViewFactoryRegistry(nullptr);
  }
  ViewHost(const ViewHost&) = delete;
  ViewHost& operator=(const ViewHost&) = delete;

  void Show(ptr<IView> view, const Box2d& rect) {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    shown_ = view;
    rect_ = rect;
    TestView* root = TestView::Make("root", nullptr, 400, 300);
    root->AddChild(view, rect);
    root->draw = [this](TestView&) { DrawChildViewInRect(rect_, shown_); };
    window_->SetRootView(root->AsView(), {400, 300});
    window_->OnSizeInput(400, 300);
  }
  // Draws the shown view, which makes and links the cells a container
  // shows.
  void Paint() { window_->OnPaintInput(); }
  // The window core, for input and focus.
  TestWindow& Window() { return *window_; }

 private:
  std::unique_ptr<TestWindow> window_ = std::make_unique<TestWindow>();
  ptr<IView> shown_;
  Box2d rect_;
};

// The module registered, with the tests' activity and decorator.
class TesselTypes : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    RegisterTesselModule();
    RegisterTestActivities();
  }
};

// The module registered and one site of the working set "WS" (the data
// set's master) current on the test's thread, its hook watched by spy_.
// Edits go through InTransaction, whose writes the working set records.
class TesselSite : public TesselTypes {
 protected:
  void SetUp() override {
    ReplicaOptions options;
    options.dataSetMaster = true;
    site_ = &sites_.Add(options);
    on_.emplace(*site_);
    spy_.emplace();
  }
  void TearDown() override {
    spy_.reset();
    on_.reset();
    sites_.CloseAll();
  }

  // Runs f in a write transaction of the site.
  template <class F>
  auto InTransaction(F&& f) {
    CSpaceLock lock(site_->space->GetCSpace(), ECSpaceLockMode::Transaction);
    return f();
  }
  // Runs f under the site's exclusive lock.
  template <class F>
  auto Locked(F&& f) {
    CSpaceLock lock(site_->space->GetCSpace(), ECSpaceLockMode::Exclusive);
    return f();
  }

  static TesselConfig ConfigOf(const char* name, bool create) { return test::ConfigOf(name, create); }

  // A new arena of the site for the user, as the start-up makes it; the
  // users' id files go into users_. Null when Init answers false.
  Arena* InitArena(const TUserId& user, const char* name = "Ann", bool create = true) {
    return test::InitArena(*site_, user, name, create, users_);
  }
  Arena* InitArena(const TUserId& user, const TesselConfig& config) {
    return test::InitArena(*site_, user, config, users_);
  }

  TempDir users_;
  ReplicaSet sites_;
  Replica* site_ = nullptr;
  std::optional<OnSite> on_;
  std::optional<HookSpy> spy_;
};

// ---- the puzzle's core

// The module registered and an object space of the test's own made current
// (maps keep their trees in it), for model objects edited outside a working
// set.
class PuzzleObjects : public TesselTypes {
 protected:
  // A new puzzle of rows x cols pieces on a picture of width x height, every
  // other field at its default; nothing laid out.
  MTessel* NewTessel(int32 rows = 10, int32 cols = 12, int32 width = 0, int32 height = 0) {
    auto* t = NewModel<MTessel>();
    t->SetNumRows(rows);
    t->SetNumCols(cols);
    t->SetImage_Size(MPoint2i{width, height});
    return t;
  }

  CSpace space_;
  CSpaceSwitch current_{&space_};
};

inline std::shared_ptr<TesselGeom> MakeGeom(int32 rows, int32 cols, int32 width, int32 height, float64 factor = 24,
                                            int32 seed = 0) {
  auto g = std::make_shared<TesselGeom>();
  ComputeTesselGeom(*g, width, height, rows, cols, factor, seed);
  return g;
}

// The raw bits of a double.
inline uint64 Bits(float64 v) {
  uint64 b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

// ---- the shell

// The bytes of a file ("" when it can't be read).
inline std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A message box as the program showed it.
struct ShownBox {
  std::string text;
  std::string caption;
  bool errorIcon = false;
  friend bool operator==(const ShownBox&, const ShownBox&) = default;
};

inline void PrintTo(const ShownBox& b, std::ostream* os) {
  *os << '"' << b.text << "\" / \"" << b.caption << '"' << (b.errorIcon ? " (error)" : "");
}

// Takes every box shown while it lives instead of the toolkit.
class BoxRecorder {
 public:
  BoxRecorder()
      : previous_(SetMessageBoxSink([this](const xstring& text, const xstring& caption, bool errorIcon) {
          boxes.push_back(ShownBox{Str(text), Str(caption), errorIcon});
        })) {}
  ~BoxRecorder() { SetMessageBoxSink(previous_); }
  BoxRecorder(const BoxRecorder&) = delete;
  BoxRecorder& operator=(const BoxRecorder&) = delete;

  std::vector<ShownBox> boxes;

 private:
  MessageBoxSink previous_;
};

// The configuration of a data set's master with its files in the folder
// (store "tessel.js", user id "tessel.uid"), no icon, no network.
inline TesselConfig MasterConfigIn(const TempDir& dir, const char* user = "Ann") {
  TesselConfig config;
  config.user = xstring(user);
  config.icon = xstring();
  config.create = true;
  config.connectAsClient = false;
  config.lss = xstring((dir / "tessel.js").c_str());
  config.userid = xstring((dir / "tessel.uid").c_str());
  config.usersFolder = xstring((dir / "users").c_str());
  return config;
}

// A new events log appended to the room's root vector; under a
// Transaction lock.
inline MChat* AddEventsLog(Room& room) {
  MActivity* node = CreateEventsActivity();
  AppendActivity(*VecOf(room.GetRoomModel()->GetRootActivity().Deref()), cref<MActivity>(node));
  return static_cast<MChat*>(node->GetActivity().Deref().Object);
}

// A wave file of 8-bit mono samples, all of one value.
inline std::vector<octet> OneValueWave(octet value, uint32 n) {
  std::vector<octet> f;
  const auto put32 = [&f](uint32 v) {
    for (int i = 0; i < 4; ++i) f.push_back(static_cast<octet>(v >> (8 * i)));
  };
  const auto put16 = [&f](uint32 v) {
    f.push_back(static_cast<octet>(v));
    f.push_back(static_cast<octet>(v >> 8));
  };
  f.insert(f.end(), {'R', 'I', 'F', 'F'});
  put32(4 + 8 + 16 + 8 + n + (n & 1));
  f.insert(f.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  put32(16);
  put16(1);
  put16(1);
  put32(8000);
  put32(8000);
  put16(1);
  put16(8);
  f.insert(f.end(), {'d', 'a', 't', 'a'});
  put32(n);
  f.insert(f.end(), n, value);
  if (n & 1) f.push_back(0);
  return f;
}

// The texts of a chat's messages in order.
inline std::vector<std::string> MessageTexts(MChat& chat) {
  std::vector<std::string> texts;
  for (const auto& m : chat.GetMessages()) texts.push_back(Str(m->GetText()));
  return texts;
}

// Every module registered, as the program does it.
class ShellTypes : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    RegisterAllModules();
    RegisterTestActivities();
  }
};

// The modules registered and a context started over a folder of its own
// as a data set's master without network; its spaces are the test
// thread's.
class StartedContext : public ShellTypes {
 protected:
  void SetUp() override {
    context_.emplace();
    context_->Config() = MasterConfigIn(dir_);
    ASSERT_TRUE(context_->Start());
  }
  void TearDown() override { context_.reset(); }

  TempDir dir_;
  std::optional<AppContext> context_;
};

}  // namespace orvo::test
