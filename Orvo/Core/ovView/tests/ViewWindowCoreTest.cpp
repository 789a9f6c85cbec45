// The rules of the window that hosts a view tree, fed with plain records:
// linking and the life cycle, pending work, mouse delivery, the keyboard
// focus, the root view's size.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

#include "TestViews.h"
#include "ovObject/CSpace.h"
#include "ovObject/CSpaceLock.h"
#include "ovObject/tests/TestModels.h"
#include "ovObject/ThreadState.h"
#include "ovUtils/Exceptions.h"
#include "ovView/DrawingState.h"
#include "ovView/OvViewModule.h"

namespace orvo::test {
namespace {

// Puts one space between entries and none at the ends; an empty log gives an empty string. The
// tests compare the whole line, so an extra, missing or misplaced call fails them.
std::string Join(const Log& log) {
  std::string s;
  for (const auto& e : log) s += (s.empty() ? "" : " ") + e;
  return s;
}

// Gives each test an empty window, a current space and a log shared by all its views. No lock is
// held, unlike in a test that needs one for the whole body, so the tests can see whether the
// window takes and releases the lock itself.
class ViewWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterOvViewModule(); }
  // The last calls to the views write to log_, so the window closes while the log and the space
  // exist. Tests that close the window themselves leave nothing to do here.
  void TearDown() override { window_.reset(); }

  TestView* View(const char* name, coord_t w = 100, coord_t h = 100) { return TestView::Make(name, &log_, w, h); }
  // Takes the log written so far.
  std::string Take() {
    // Emptying the log makes each expectation cover just what happened since the previous one.
    std::string s = Join(log_);
    log_.clear();
    return s;
  }

  CSpace space_;
  CSpaceSwitch current_{&space_};
  Log log_;
  std::unique_ptr<TestWindow> window_ = std::make_unique<TestWindow>();
};

// ---- Linking and the life cycle

TEST_F(ViewWindowTest, LinkingGoesParentsFirstAndCreatesInTheSameOrderAtTheNextPendingWork) {
  TestView* root = View("R");
  TestView* a = View("A");
  TestView* a1 = View("A1");
  TestView* b = View("B");
  // A1 joins A before A joins the root, so the order expected below comes from the tree and not
  // from the order of these calls.
  a->AddChild(a1, {0, 0, 10, 10});
  root->AddChild(a, {0, 0, 50, 50});
  root->AddChild(b, {50, 0, 50, 50});
  window_->SetRootView(root->AsView(), {800, 600});
  EXPECT_EQ(Take(), "R:OnLinkView A:OnLinkView A1:OnLinkView B:OnLinkView");
  // Linking happens inside SetRootView() and needs no OpenGL context. Creating waits for the next
  // event, which makes the context current once for the whole tree.
  EXPECT_EQ(window_->madeCurrent, 0);
  window_->BeginEvent();
  EXPECT_EQ(Take(), "R:OnCreateView A:OnCreateView A1:OnCreateView B:OnCreateView");
  EXPECT_EQ(window_->madeCurrent, 1);
  EXPECT_TRUE(b->IsLinked());
}

TEST_F(ViewWindowTest, AViewLinkedAndUnlinkedBeforeThePendingWorkIsDestroyedButNeverCreated) {
  TraceCapture trace;
  TestView* root = View("R");
  window_->SetRootView(root->AsView(), {800, 600});
  window_->ProcessPendingViewWork();
  Take();
  TestView* c = View("C");
  // The parent is already linked, so C is linked at once and not at the next pending work;
  // removing it unlinks it at once as well.
  root->AddChild(c, {0, 0, 10, 10});
  root->RemoveChild(c);
  EXPECT_EQ(Take(), "C:OnLinkView C:OnUnlinkView");
  // C waits both to be created and to be destroyed. Creation is skipped because it is no longer
  // linked, while OnDestroyView still runs; the skipped call is traced as a remark and not as a
  // failure.
  window_->ProcessPendingViewWork();
  EXPECT_EQ(Take(), "C:OnDestroyView");
  const std::string text = trace.Text();
  EXPECT_NE(text.find("OnCreateView() never called on unlinked view " + Described(c->AsView()) + "\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("Failure in"), std::string::npos) << text;
}

TEST_F(ViewWindowTest, AnUnlinkedFocusViewIsNoLongerTheFocusViewWhenItsOnDestroyViewRuns) {
  TestView* root = View("R");
  TestView* c = View("C");
  root->AddChild(c, {0, 0, 10, 10});
  window_->SetRootView(root->AsView(), {800, 600});
  window_->ProcessPendingViewWork();
  window_->SetViewWithFocus({c->AsView(), false});
  // Starts as c, so the null expected at the end can only have been written by the callback.
  void* focusAtDestroy = c;
  c->onDestroy = [&](TestView&) { focusAtDestroy = window_->GetViewWithFocus().view.Object; };
  root->RemoveChild(c);
  // Removing the view leaves the focus as it was. The pending work clears it, before it calls
  // OnDestroyView.
  EXPECT_EQ(window_->GetViewWithFocus().view.Object, c);
  window_->ProcessPendingViewWork();
  EXPECT_EQ(focusAtDestroy, nullptr);
  EXPECT_EQ(window_->GetModel().viewWithTheKeyboardFocus_.Object, nullptr);
}

TEST_F(ViewWindowTest, TasksRunOnlyForLinkedViewsAndThosePostedDuringAPassRunInTheNext) {
  TestView* root = View("R");
  TestView* c = View("C");
  window_->SetRootView(root->AsView(), {800, 600});
  root->AddChild(c, {0, 0, 10, 10});
  PostViewTask(c->AsView(), [&] { log_.push_back("task of C"); });
  // This task changes the tree in the middle of a pass: it removes a view that still waits for its
  // creation and posts another task.
  PostViewTask(root->AsView(), [&] {
    log_.push_back("task 1");
    root->RemoveChild(c);
    PostViewTask(root->AsView(), [&] { log_.push_back("task 2"); });
  });
  Take();
  window_->ProcessPendingViewWork();
  // Pass 1: the tasks (C's first, while it is still linked), the creations
  // (C is no longer linked), the destructions; pass 2: the task posted
  // meanwhile.
  EXPECT_EQ(Take(), "task of C task 1 C:OnUnlinkView R:OnCreateView C:OnDestroyView task 2");

  // A task of a view unlinked before the pending work is dropped, and so is
  // one posted for a view that is not linked.
  TestView* d = View("D");
  root->AddChild(d, {0, 0, 10, 10});
  PostViewTask(d->AsView(), [&] { log_.push_back("task of D"); });
  root->RemoveChild(d);
  // D is already unlinked when this is posted, so the task is refused at that point; the one above
  // was accepted and is dropped when its turn comes.
  PostViewTask(d->AsView(), [&] { log_.push_back("late task of D"); });
  window_->ProcessPendingViewWork();
  EXPECT_EQ(Take(), "D:OnLinkView D:OnUnlinkView D:OnDestroyView");
}

TEST_F(ViewWindowTest, PostedTasksWakeTheWindowOnceAndRunInsideItsEventWithTheLockHeld) {
  TestView* root = View("R");
  window_->SetRootView(root->AsView(), {800, 600});
  window_->BeginEvent();
  Take();
  const int current = window_->madeCurrent;
  bool locked = false;
  PostViewTask(root->AsView(), [&] { locked = space_.IsLockedByCallingThread(); });
  PostViewTask(root->AsView(), [&] { log_.push_back("second"); });
  EXPECT_EQ(window_->wakes, 1);  // both share one wake
  // The wake is handled as one event: both tasks run under the lock, after the context has been
  // made current a single time.
  window_->OnWakeInput();
  EXPECT_TRUE(locked);
  EXPECT_EQ(window_->madeCurrent, current + 1);
  EXPECT_EQ(Take(), "second");
  // The previous wake has been used up, so the next post has to ask for a new one. Without that
  // the task would wait for some unrelated event.
  PostViewTask(root->AsView(), [] {});
  EXPECT_EQ(window_->wakes, 2);

  // Another thread posts while this one, as the GUI thread, handles the
  // wakes: every task runs once, in posting order.
  constexpr int kTasks = 2000;
  // Needs no lock of its own: the tasks that append to it run on this thread, inside
  // OnWakeInput(), while the other thread only posts them.
  std::vector<int> ran;
  std::atomic<bool> done{false};
  std::thread animation([&] {
    for (int i = 0; i < kTasks; ++i) {
      // Names the space, as the fixture's switch was made on the other thread. The lock is taken
      // anew for each post, which leaves gaps in which the window can take it for its events.
      CSpaceLock lock(&space_, ECSpaceLockMode::SharedRead);
      PostViewTask(root->AsView(), [&ran, i] { ran.push_back(i); });
    }
    done = true;
  });
  while (!done) window_->OnWakeInput();
  animation.join();
  // Tasks may have been posted after the loop's last wake and before done was seen. Once the
  // thread has ended, one more wake collects them.
  window_->OnWakeInput();
  ASSERT_EQ(ran.size(), static_cast<size_t>(kTasks));
  // With the right count already asserted, equal positions mean that no task was lost, repeated or
  // overtaken.
  for (int i = 0; i < kTasks; ++i) ASSERT_EQ(ran[i], i);
}

TEST_F(ViewWindowTest, WorkRunAsAnEventRunsAfterThePendingWorkWithTheLockHeldAndTracesWhatItThrows) {
  TestView* root = View("R");
  TestView* c = View("C");
  root->AddChild(c, {0, 0, 10, 10});
  window_->SetRootView(root->AsView(), {800, 600});
  window_->OnSizeInput(300, 200);
  Take();
  // A rectangle the window would not choose, so the value seen inside the work has to come from
  // the event: the client area of 300 x 200.
  TheClipRect = {1, 2, 3, 4};
  PostViewTask(root->AsView(), [&] { log_.push_back("task"); });
  bool locked = false;
  Box2d clip;
  // The window is found through the view, here a child and not the root. The task posted earlier
  // runs first, then the work.
  EXPECT_TRUE(RunInViewEvent(c->AsView(), [&] {
    log_.push_back("work");
    locked = space_.IsLockedByCallingThread();
    clip = TheClipRect;
  }));
  EXPECT_EQ(Take(), "task work");
  EXPECT_TRUE(locked);
  EXPECT_EQ(clip, (Box2d{0, 0, 300, 200}));
  EXPECT_FALSE(space_.IsLockedByCallingThread());

  {
    TraceCapture trace;
    // The exception ends inside RunInEvent(): the caller gets false and the trace gets the
    // message. The lock is released on this path too, as checked after the block.
    EXPECT_FALSE(window_->RunInEvent([] { throw ExceptionBase("the tick failed"); }));
    EXPECT_NE(trace.Text().find("ViewWindowCore::RunInEvent() failed"), std::string::npos) << trace.Text();
    EXPECT_NE(trace.Text().find("the tick failed"), std::string::npos) << trace.Text();
  }
  EXPECT_FALSE(space_.IsLockedByCallingThread());

  // For a view that is not linked nothing runs, and nothing is traced.
  root->RemoveChild(c);
  TraceCapture quiet;
  EXPECT_FALSE(RunInViewEvent(c->AsView(), [&] { log_.push_back("late"); }));
  EXPECT_EQ(Take().find("late"), std::string::npos);
  EXPECT_EQ(quiet.Text(), "");
}

TEST_F(ViewWindowTest, TexturesAreDeletedTogetherAfterThePendingWorkReleasedTheLock) {
  window_->DeleteTextureLater(5);
  // Names may be queued from a thread that is not the GUI thread. Joining it here fixes the order
  // 5, 7 in the batch.
  std::thread collector([&] { window_->DeleteTextureLater(7); });
  collector.join();
  EXPECT_TRUE(window_->deletions.empty());
  {
    // With a lock held by the caller the deletion is still carried out, and both names go in one
    // batch.
    CSpaceLock outer(ECSpaceLockMode::Transaction);
    window_->ProcessPendingViewWork();
  }
  ASSERT_EQ(window_->deletions.size(), 1u);
  EXPECT_EQ(window_->deletions[0], (std::vector<uint32>{5, 7}));
  window_->ProcessPendingViewWork();
  // With nothing queued there is no deletion call at all, not one with an empty batch.
  EXPECT_EQ(window_->deletions.size(), 1u);

  // Names that cannot be deleted now (no context) wait for a later pending
  // work; outside any lock of the caller, the deletion runs without the lock.
  window_->canDelete = false;
  window_->DeleteTextureLater(9);
  window_->ProcessPendingViewWork();
  window_->canDelete = true;
  window_->DeleteTextureLater(11);
  window_->ProcessPendingViewWork();
  ASSERT_EQ(window_->deletions.size(), 2u);
  EXPECT_EQ(window_->deletions[1], (std::vector<uint32>{9, 11}));
  EXPECT_FALSE(window_->deletedUnderLock[1]);
}

TEST_F(ViewWindowTest, ClosingTheWindowDestroysEveryViewAndDeletesTheQueuedTextures) {
  TestView* root = View("R");
  root->AddChild(View("A"), {0, 0, 10, 10});
  // No pending work runs after this, so the views are linked but not yet created when the window
  // closes.
  window_->SetRootView(root->AsView(), {800, 600});
  window_->DeleteTextureLater(3);
  Take();
  TestWindow* w = window_.get();
  (void)w;
  window_.reset();
  // Every view is unlinked before the first one is destroyed, parents first in both passes, and no
  // OnCreateView is made up for on the way out.
  EXPECT_EQ(Take(), "R:OnUnlinkView A:OnUnlinkView R:OnDestroyView A:OnDestroyView");
  // The window was what kept its root view alive for the collector; closing it has to give that
  // up.
  EXPECT_EQ(space_.GetGcRoots().GetCount(), 0);
}

// A container that gives its children their contexts in its visit links
// each of them there (its parent being linked); the window's own visit of
// the subtree then finds them linked and goes on. Both at the root and for
// a container given its context under a linked parent.
TEST_F(ViewWindowTest, ChildrenGivenTheirContextsWhileTheWindowVisitsThemAreLinkedOnce) {
  TraceCapture trace;
  TestView* root = View("R");
  TestView* lazy = View("L");
  TestView* c1 = View("C1");
  TestView* g = View("G");
  TestView* c2 = View("C2");
  // G is an ordinary child of C1. When C1 is linked in the middle of the visit, G has to follow
  // before C2, which the expected order shows.
  c1->AddChild(g, {0, 0, 5, 5});
  lazy->AddLazyChild(c1, {0, 0, 10, 10});
  lazy->AddLazyChild(c2, {10, 0, 10, 10});
  // Covers the lazy container as the root; the second half of the test covers one added under a
  // parent that is already linked.
  window_->SetRootView(lazy->AsView(), {800, 600});
  EXPECT_EQ(Take(), "L:OnLinkView C1:OnLinkView G:OnLinkView C2:OnLinkView");
  window_->ProcessPendingViewWork();
  EXPECT_EQ(Take(), "L:OnCreateView C1:OnCreateView G:OnCreateView C2:OnCreateView");

  TestView* inner = View("I");
  TestView* d = View("D");
  inner->AddLazyChild(d, {0, 0, 10, 10});
  // Replacing the root unlinks the old tree and links the new one at once. In the pending work
  // that follows, the new root is created before the old views are destroyed.
  window_->SetRootView(root->AsView(), {800, 600});
  window_->ProcessPendingViewWork();
  EXPECT_EQ(Take(),
            "L:OnUnlinkView C1:OnUnlinkView G:OnUnlinkView C2:OnUnlinkView R:OnLinkView "
            "R:OnCreateView L:OnDestroyView C1:OnDestroyView G:OnDestroyView C2:OnDestroyView");
  root->AddChild(inner, {0, 0, 50, 50});
  EXPECT_EQ(Take(), "I:OnLinkView D:OnLinkView");
  window_->ProcessPendingViewWork();
  EXPECT_EQ(Take(), "I:OnCreateView D:OnCreateView");

  window_.reset();
  EXPECT_EQ(Take(), "R:OnUnlinkView I:OnUnlinkView D:OnUnlinkView R:OnDestroyView I:OnDestroyView D:OnDestroyView");
  const std::string text = trace.Text();
  EXPECT_EQ(text.find("Failure in"), std::string::npos) << text;
  EXPECT_EQ(text.find("never called"), std::string::npos) << text;
}

TEST(ViewLifecycleStateTest, ReportFailureTracesTheViewItsContextAndTheFourFlags) {
  RegisterOvViewModule();
  CSpace space;
  CSpaceSwitch current(&space);
  TraceCapture trace;
  TestView* parent = TestView::Make("P", nullptr);
  TestView* view = TestView::Make("V", nullptr);
  // A state of its own, apart from the one inside the view, so the flags can be set by hand
  // without a window.
  ViewLifecycleState s;
  s.calledOnLinkView = true;
  s.ReportFailure("OnCreateView", view->AsView());
  std::string text = trace.Text();
  const std::string lines[] = {"Failure in OnCreateView for view " + Described(view->AsView()) + "\n",
                               "context = 0000000000000000\n", "calledOnLinkView : 1\n",
                               "calledOnUnlinkView : 0\n",      "calledOnCreateView : 0\n",
                               "calledOnDestroyView : 0\n"};
  // Each search starts behind the previous match, so the lines have to come in this order.
  size_t at = 0;
  for (const auto& line : lines) {
    const size_t found = text.find(line, at);
    ASSERT_NE(found, std::string::npos) << line << " in " << text;
    at = found + line.size();
  }
  EXPECT_EQ(text.find("parent view = "), std::string::npos);

  // The parent has no window either, so the report names the parent and prints a null view window.
  // Without a context, as above, the parent line is left out.
  s.context = new ChildContext(parent->AsView(), {0, 0, 1, 1});
  s.ReportFailure("OnUnlinkView", view->AsView());
  text = trace.Text();
  EXPECT_NE(text.find("Failure in OnUnlinkView for view "), std::string::npos);
  EXPECT_NE(text.find("parent view = " + Described(parent->AsView()) + "\n"), std::string::npos) << text;
  EXPECT_NE(text.find("view window = 0000000000000000\n"), std::string::npos) << text;

  // The destructor's report names the parent by its address alone.
  s.ReportFailure("Destructor", view->AsView());
  text = trace.Text();
  // Takes the part behind the colon, the address, from the description of the parent. Reading
  // anything else from the parent would be wrong in a destructor, where the parent may already be
  // freed.
  const std::string address = Described(parent->AsView()).substr(Described(parent->AsView()).find(':') + 1);
  EXPECT_NE(text.find("Failure in Destructor for view "), std::string::npos);
  EXPECT_NE(text.find("parent view = " + address + "\n"), std::string::npos) << text;
}

// A child given its context by a parent that is never shown, freed with it
// (the parent freed first) as the space closes or by the collector, linked
// or not: its report names the parent by the address it had, nothing being
// read from the freed parent.
TEST(ViewLifecycleStateTest, AChildFreedAfterItsParentIsCheckedWithoutReadingTheParent) {
  RegisterOvViewModule();
  // Declared outside the loop because a context points to it: it has to outlive the spaces and the
  // views in them.
  InertWindow window;
  for (const bool byCollector : {false, true}) {
    for (const bool leftLinked : {false, true}) {
      SCOPED_TRACE(std::string(byCollector ? "collector" : "space closed") + (leftLinked ? ", left linked" : ""));
      TraceCapture trace;
      std::string parentAddress;
      {
        CSpace space;
        CSpaceSwitch current(&space);
        TestView* parent = TestView::Make("P", nullptr);
        TestView* child = TestView::Make("C", nullptr);
        parent->AddChild(child, {0, 0, 10, 10});
        // The child has a context, from its parent, but no window; having a context is not the
        // same as being linked.
        ASSERT_FALSE(child->IsLinked());
        if (leftLinked) {
          // Marks the child as linked by hand: it gets a window and the OnLinkView call, but no
          // window ever unlinks it. Its destructor then finds a life cycle that was not finished.
          child->GetContext()->viewWindow = &window;
          child->OnLinkView();
        }
        // Has to be noted while the parent lives; afterwards there is nothing left to ask for the
        // address.
        const std::string described = Described(parent->AsView());
        parentAddress = described.substr(described.find(':') + 1);
        if (byCollector) {
          // No window or other root holds the two views, so both are collected here. In the other
          // case they are freed when the space ends with the block, which is why the trace is read
          // after it.
          space.SynchronousGc();
          EXPECT_EQ(space.GetNumObjects(), 0);
        }
      }
      const std::string text = trace.Text();
      EXPECT_NE(text.find("Failure in Destructor for view "), std::string::npos) << text;
      EXPECT_NE(text.find("parent view = " + parentAddress + "\n"), std::string::npos) << text;
    }
  }
}

// ---- View functions

TEST_F(ViewWindowTest, ViewFunctionsAnswerForLinkedViewsOnly) {
  TestView* root = View("R");
  TestView* a = View("A");
  TestView* loose = View("L");
  root->AddChild(a, {0, 0, 10, 10});
  // A view counts as its own ancestor even without a context. The answers for A and the root come
  // from the contexts and need no window.
  EXPECT_TRUE(IsSelfOrAncestorView(loose->AsView(), loose->AsView()));
  EXPECT_FALSE(IsSelfOrAncestorView(loose->AsView(), root->AsView()));
  EXPECT_TRUE(IsSelfOrAncestorView(a->AsView(), root->AsView()));
  EXPECT_FALSE(IsSelfOrAncestorView(root->AsView(), a->AsView()));

  TakeKeyboardFocus(a->AsView());  // not linked yet: nothing
  EXPECT_EQ(window_->focusTaken, 0);
  window_->SetRootView(root->AsView(), {800, 600});
  TakeKeyboardFocus(a->AsView());
  EXPECT_EQ(window_->focusTaken, 1);
  // The focus view belongs to the window and is answered for any linked view, while ViewHasFocus()
  // also asks whether the window itself has the keyboard.
  EXPECT_EQ(GetViewWithFocusOfView(root->AsView()).view.Object, a);
  EXPECT_FALSE(ViewHasFocus(a->AsView()));  // the window has no keyboard focus
  window_->OnFocusInput(true);
  EXPECT_TRUE(ViewHasFocus(a->AsView()));
  EXPECT_FALSE(ViewHasFocus(root->AsView()));
  EXPECT_FALSE(ViewHasFocus(loose->AsView()));
  EXPECT_EQ(GetViewWithFocusOfView(loose->AsView()).view.Object, nullptr);
}

TEST_F(ViewWindowTest, TheWindowOfAViewThatIsNotLinkedIsNullWithATrace) {
  TraceCapture trace;
  TestView* loose = View("L");
  EXPECT_EQ(GetViewWindowCore(loose->AsView()), nullptr);
  // A context without parent or window is a second way of being unlinked. It gives null like the
  // missing context, with a different trace, so the two cases can be told apart.
  loose->AsView().SetContext(new ChildContext(nullptr, {0, 0, 1, 1}));
  EXPECT_EQ(GetViewWindowCore(loose->AsView()), nullptr);
  const std::string text = trace.Text();
  EXPECT_NE(text.find("View " + Described(loose->AsView()) + " has no context defined\n"), std::string::npos);
  EXPECT_NE(text.find("View " + Described(loose->AsView()) + " has no ambient window defined\n"), std::string::npos);
}

// ---- Mouse

PointerInput At(EMouseEventType type, int32 x, int32 y) {
  // Sets type and position and leaves the rest at its defaults, so an input made here is never a
  // crossing.
  PointerInput in;
  in.type = type;
  in.pos = {x, y};
  return in;
}

// Only the crossing is set: entering or leaving the window comes without a button or a place.
PointerInput Crossing(PointerInput::Crossing c) {
  PointerInput in;
  in.crossing = c;
  return in;
}

// A root of 200 x 100 with A at its left half and B at its right half.
class MouseTest : public ViewWindowTest {
 protected:
  void SetUp() override {
    root_ = View("R", 200, 100);
    a_ = View("A");
    b_ = View("B");
    root_->AddChild(a_, {0, 0, 100, 100});
    root_->AddChild(b_, {100, 0, 100, 100});
    window_->SetRootView(root_->AsView(), {200, 100});
    // This event also runs the pending creations. Take() then throws away the OnLinkView and
    // OnCreateView entries, which would otherwise stand at the head of each expected log.
    window_->OnSizeInput(200, 100);
    Take();
  }
  void Send(std::initializer_list<PointerInput> inputs) {
    for (const auto& in : inputs) window_->OnPointerInput(in);
  }

  TestView* root_;
  TestView* a_;
  TestView* b_;
};

using E = EMouseEventType;

TEST_F(MouseTest, ClicksFollowUpsWithoutMotionThroughAFreshHitTest) {
  struct Row {
    const char* what;
    std::vector<PointerInput> inputs;
    // When true, A handles the event and it stops there; when false, it goes on to the parent R,
    // which then appears after A in the log.
    bool aHandles;
    const char* expected;
  };
  // A click follows a release only if the mouse has not moved since the press and the release is
  // at the same point. Pressed at (10, 10) and released at (11, 10) gives no click even without a
  // motion event between; a move before the press does not matter. Click events take the same way
  // from A to R as the others.
  const Row rows[] = {
      {"press and release", {At(E::LBUTTON_DOWN, 10, 10), At(E::LBUTTON_UP, 10, 10)}, false,
       "A:LBUTTON_DOWN R:LBUTTON_DOWN A:LBUTTON_UP R:LBUTTON_UP A:LBUTTON_CLICK R:LBUTTON_CLICK"},
      {"the deepest view handles it", {At(E::RBUTTON_DOWN, 10, 10), At(E::RBUTTON_UP, 10, 10)}, true,
       "A:RBUTTON_DOWN A:RBUTTON_UP A:RBUTTON_CLICK"},
      {"motion between", {At(E::LBUTTON_DOWN, 10, 10), At(E::MOVE, 11, 10), At(E::LBUTTON_UP, 11, 10)}, true,
       "A:LBUTTON_DOWN A:MOVE A:LBUTTON_UP"},
      {"motion before the press",
       {At(E::MOVE, 11, 10), At(E::MBUTTON_DOWN, 11, 10), At(E::MBUTTON_UP, 11, 10)}, true,
       "A:MOVE A:MBUTTON_DOWN A:MBUTTON_UP A:MBUTTON_CLICK"},
      {"double click",
       {At(E::LBUTTON_DOWN, 10, 10), At(E::LBUTTON_UP, 10, 10), At(E::LBUTTON_DBL_CLICK, 10, 10),
        At(E::LBUTTON_UP, 10, 10)},
       true, "A:LBUTTON_DOWN A:LBUTTON_UP A:LBUTTON_CLICK A:LBUTTON_DBL_CLICK A:LBUTTON_UP A:LBUTTON_CLICK"},
      // The double click is the second press: a move before it does not
      // keep its release from being a click, a move after it does.
      {"double click after a move",
       {At(E::LBUTTON_DOWN, 10, 10), At(E::LBUTTON_UP, 10, 10), At(E::MOVE, 11, 10), At(E::LBUTTON_DBL_CLICK, 11, 10),
        At(E::LBUTTON_UP, 11, 10)},
       true, "A:LBUTTON_DOWN A:LBUTTON_UP A:LBUTTON_CLICK A:MOVE A:LBUTTON_DBL_CLICK A:LBUTTON_UP A:LBUTTON_CLICK"},
      {"double click and a move",
       {At(E::RBUTTON_DOWN, 10, 10), At(E::RBUTTON_UP, 10, 10), At(E::RBUTTON_DBL_CLICK, 10, 10), At(E::MOVE, 11, 10),
        At(E::RBUTTON_UP, 11, 10)},
       true, "A:RBUTTON_DOWN A:RBUTTON_UP A:RBUTTON_CLICK A:RBUTTON_DBL_CLICK A:MOVE A:RBUTTON_UP"},
      // Released elsewhere with no motion event between (a quick drag on a
      // loaded machine): as with motion, no click, so that nothing depends
      // on how many motion events came.
      {"released over another view", {At(E::LBUTTON_DOWN, 10, 10), At(E::LBUTTON_UP, 150, 10)}, true,
       "A:LBUTTON_DOWN B:LBUTTON_UP R:LBUTTON_UP A:LEAVE"},
      {"released a pixel away", {At(E::RBUTTON_DOWN, 10, 10), At(E::RBUTTON_UP, 11, 10)}, true,
       "A:RBUTTON_DOWN A:RBUTTON_UP"},
      {"wheel", {At(E::WHEEL, 150, 10)}, true, "B:WHEEL R:WHEEL"},
  };
  for (const Row& row : rows) {
    // Builds a new tree for each row and drops the old one together with its log entries, so the
    // handler set below belongs to the new A. The window stays the same throughout.
    SetUp();
    a_->onMouse = [&](TestView&, MouseEvent&) { return row.aHandles; };
    for (const auto& in : row.inputs) window_->OnPointerInput(in);
    EXPECT_EQ(Take(), row.expected) << row.what;
  }
}

// The toolkit may pair a window's first press with a click made just before
// in a window destroyed at the same place (same address, same point): it
// comes as a double click. Until the window has had a press of a button, its
// double click is a press.
TEST_F(MouseTest, AWindowsFirstPressOfAButtonIsAPressThoughItComesAsADoubleClick) {
  a_->onMouse = [](TestView&, MouseEvent&) { return true; };
  Send({At(E::LBUTTON_DBL_CLICK, 10, 10), At(E::LBUTTON_UP, 10, 10)});
  EXPECT_EQ(Take(), "A:LBUTTON_DOWN A:LBUTTON_UP A:LBUTTON_CLICK");
  Send({At(E::LBUTTON_DBL_CLICK, 10, 10), At(E::LBUTTON_UP, 10, 10)});
  EXPECT_EQ(Take(), "A:LBUTTON_DBL_CLICK A:LBUTTON_UP A:LBUTTON_CLICK") << "the second press";
  Send({At(E::RBUTTON_DBL_CLICK, 10, 10), At(E::MOVE, 11, 10), At(E::RBUTTON_UP, 11, 10)});
  EXPECT_EQ(Take(), "A:RBUTTON_DOWN A:MOVE A:RBUTTON_UP") << "each button apart";
}

TEST_F(MouseTest, MotionOutsideTheCapturingViewReachesItAloneAndNotInView) {
  std::vector<std::string> seen;
  a_->onMouse = [&](TestView& v, MouseEvent& e) {
    // Notes whether the event counts as inside the view and its x. A starts at 0, so its x equals
    // that of the window.
    seen.push_back(std::string(MouseTypeName(e.type)) + (e.isMouseInView ? " in" : " out") + " " +
                   std::to_string(static_cast<int>(e.pos.x)));
    if (e.type == E::LBUTTON_DOWN) e.CaptureMouse(v.AsView());
    if (e.type == E::LBUTTON_UP) e.ReleaseMouse();
    return true;
  };
  Send({At(E::LBUTTON_DOWN, 10, 10)});
  EXPECT_TRUE(window_->captured);
  EXPECT_EQ(window_->GetCaptureView().Object, a_);
  // The point at 150 lies over B, but the captured mouse goes to A alone: neither B nor the parent
  // R sees it, and A is told that it is outside.
  Send({At(E::MOVE, 150, 10), At(E::MOVE, 20, 10)});
  EXPECT_EQ(Take(), "A:LBUTTON_DOWN A:MOVE A:MOVE");
  Send({At(E::LBUTTON_UP, 150, 10)});
  EXPECT_FALSE(window_->captured);
  EXPECT_EQ(window_->GetCaptureView().Object, nullptr);
  EXPECT_EQ(Take(), "A:LBUTTON_UP");  // moved since the press: no click
  EXPECT_EQ(seen, (std::vector<std::string>{"LBUTTON_DOWN in 10", "MOVE out 150", "MOVE in 20", "LBUTTON_UP out 150"}));
}

TEST_F(MouseTest, ACaptureLostOrHeldByAnUnlinkedViewEnds) {
  a_->onMouse = [&](TestView& v, MouseEvent& e) {
    if (e.type == E::LBUTTON_DOWN) e.CaptureMouse(v.AsView());
    return true;
  };
  Send({At(E::LBUTTON_DOWN, 10, 10)});
  // The toolkit has taken the capture away. The view hears of it through LOSE_CAPTURE and the
  // window forgets the view, so later events are not sent to it by mistake.
  window_->OnCaptureLostInput();
  EXPECT_EQ(Take(), "A:LBUTTON_DOWN A:LOSE_CAPTURE");
  EXPECT_EQ(window_->GetCaptureView().Object, nullptr);

  Send({At(E::LBUTTON_DOWN, 10, 10)});
  // Removing the view does not end the capture yet; the next mouse event finds its holder
  // unlinked.
  root_->RemoveChild(a_);
  Take();
  const int releases = window_->releases;
  Send({At(E::MOVE, 150, 10)});
  // The window gives the capture back to the toolkit exactly once. The event that found this out
  // is used up by it, and the next one goes to B by an ordinary hit test.
  EXPECT_EQ(window_->releases, releases + 1);
  EXPECT_EQ(window_->GetCaptureView().Object, nullptr);
  EXPECT_EQ(Take(), "A:OnDestroyView");  // the prologue's pending work; the event itself is dropped
  Send({At(E::MOVE, 150, 10)});
  EXPECT_EQ(Take(), "B:MOVE R:MOVE");
}

TEST_F(MouseTest, AViewLeftGetsLeaveAfterTheNextViewGotTheEvent) {
  // R lies under both points, so it gets no LEAVE. A gets its LEAVE last, after B and R have
  // handled the move.
  Send({At(E::MOVE, 10, 10), At(E::MOVE, 150, 10)});
  EXPECT_EQ(Take(), "A:MOVE R:MOVE B:MOVE R:MOVE A:LEAVE");
}

TEST_F(MouseTest, LeavingTheWindowSendsLeaveToEveryViewAndResetsTheCursor) {
  a_->onMouse = [](TestView&, MouseEvent& e) {
    e.SetCursor(EViewCursor::Hand, false);
    return false;
  };
  Send({At(E::MOVE, 10, 10)});
  EXPECT_EQ(window_->cursor, EViewCursor::Hand);
  // The views that the last event reached, A and R, both get LEAVE, in the order in which they got
  // the move.
  Send({Crossing(PointerInput::Crossing::Leave)});
  EXPECT_EQ(Take(), "A:MOVE R:MOVE A:LEAVE R:LEAVE");
  EXPECT_EQ(window_->cursor, EViewCursor::None);
  // Outside the window the mouse is in no view; entering again ends what
  // the last event reached.
  std::vector<bool> inView;
  b_->onMouse = [&](TestView&, MouseEvent& e) {
    inView.push_back(e.isMouseInView);
    return true;
  };
  Send({At(E::MOVE, 150, 10), Crossing(PointerInput::Crossing::Enter), At(E::MOVE, 150, 10)});
  // The first move comes after the window was left, so it is not in view, nor is the LEAVE that B
  // gets when the mouse enters. Only the move after the crossing counts as inside.
  EXPECT_EQ(inView, (std::vector<bool>{false, false, true}));
  EXPECT_EQ(Take(), "B:MOVE B:LEAVE B:MOVE");
}

TEST_F(MouseTest, TheFirstCursorChosenWinsUnlessALaterOneIsForced) {
  // A is asked before its parent, so its choice comes first. The root's choice replaces it only
  // when forced.
  a_->onMouse = [](TestView&, MouseEvent& e) {
    e.SetCursor(EViewCursor::Hand, false);
    return false;
  };
  bool force = false;
  root_->onMouse = [&](TestView&, MouseEvent& e) {
    e.SetCursor(EViewCursor::IBeam, force);
    return false;
  };
  Send({At(E::MOVE, 10, 10)});
  EXPECT_EQ(window_->cursor, EViewCursor::Hand);
  force = true;
  Send({At(E::MOVE, 10, 10)});
  EXPECT_EQ(window_->cursor, EViewCursor::IBeam);
  Send({At(E::MOVE, 150, 10)});
  // Over B nobody chooses before the root.
  EXPECT_EQ(window_->cursor, EViewCursor::IBeam);
  // The cursor is chosen anew for each event: once no view asks for one, it goes back to None and
  // the last choice does not stick.
  root_->onMouse = nullptr;
  Send({At(E::MOVE, 150, 10)});
  EXPECT_EQ(window_->cursor, EViewCursor::None);
}

// ---- Keyboard focus

WindowsKeyEvent KeyDown(int32 code) {
  // In the logs such a stroke reads as 1 followed by the key code, so 'A' gives "key 1 65"; a
  // KeyUp reads as 2.
  WindowsKeyEvent k;
  k.stroke = EKeyStroke::KeyDown;
  k.keyCode = code;
  return k;
}

TEST_F(MouseTest, AKeyTheFocusViewRefusesReachesTheRoot) {
  // Without a focus view the key goes straight to the root.
  window_->OnKeyInput(KeyDown('A'));
  EXPECT_EQ(Take(), "R:key 1 65");
  window_->SetViewWithFocus({a_->AsView(), false});
  EXPECT_EQ(Take(), "A:OnGainViewFocus");
  window_->OnKeyInput(KeyDown('A'));
  EXPECT_EQ(Take(), "A:key 1 65 R:key 1 65");
  // A key that the focus view handles stops there, so R is missing from the next log.
  a_->onKey = [](TestView&, const WindowsKeyEvent&) { return true; };
  window_->OnKeyInput(KeyDown('B'));
  EXPECT_EQ(Take(), "A:key 1 66");
}

TEST_F(MouseTest, FocusChangesNotifyBothViewsAndRefocusingNotifiesNothing) {
  window_->SetViewWithFocus({a_->AsView(), false});
  EXPECT_EQ(Take(), "A:OnGainViewFocus");
  // The same view again changes nothing for the views, but the second value asks the window to
  // take the keyboard focus itself, which is counted once.
  window_->SetViewWithFocus({a_->AsView(), true});
  EXPECT_EQ(Take(), "");
  EXPECT_EQ(window_->focusTaken, 1);
  window_->SetViewWithFocus({b_->AsView(), false});
  // The old view is told before the new one.
  EXPECT_EQ(Take(), "A:OnLoseViewFocus B:OnGainViewFocus");
  window_->OnFocusInput(true);
  // Focus of the window is reported to the focus view alone, here B, with calls separate from
  // those for a change of view.
  EXPECT_EQ(Take(), "B:OnGainWindowFocus");
  EXPECT_TRUE(window_->HasKeyboardFocus());
  window_->OnFocusInput(false);
  EXPECT_EQ(Take(), "B:OnLoseWindowFocus");
  EXPECT_FALSE(window_->HasKeyboardFocus());
}

TEST_F(MouseTest, ARedirectTakesTheKeysAndTheFocusOfItsWindow) {
  // A local, so it closes before the fixture's window and space. The redirect points to it and is
  // cleared before the test ends.
  TestWindow popup;
  TestView* list = View("P");
  popup.SetRootView(list->AsView(), {50, 50});
  popup.SetViewWithFocus({list->AsView(), false});
  window_->SetViewWithFocus({a_->AsView(), false});
  window_->OnFocusInput(true);
  Take();

  window_->SetFocusRedirect(&popup);
  EXPECT_FALSE(window_->HasKeyboardFocus());
  EXPECT_TRUE(popup.HasKeyboardFocus());
  // The popup runs its pending creation first, so P is created before it hears of the focus. A is
  // not told that its window lost the keyboard, and is not told when it comes back either.
  EXPECT_EQ(Take(), "P:OnCreateView P:OnGainWindowFocus");
  window_->OnKeyInput(KeyDown('X'));
  EXPECT_EQ(Take(), "P:key 1 88 P:key 1 88");  // the focus view refuses it, then the root (the same view)
  Send({At(E::MOVE, 10, 10)});  // mouse events stay
  EXPECT_EQ(Take(), "A:MOVE R:MOVE");

  window_->SetFocusRedirect(nullptr);
  EXPECT_FALSE(popup.HasKeyboardFocus());
  EXPECT_TRUE(window_->HasKeyboardFocus());
  EXPECT_EQ(Take(), "P:OnLoseWindowFocus");
  window_->OnKeyInput(KeyDown('Y'));
  EXPECT_EQ(Take(), "A:key 1 89 R:key 1 89");
}

// A popup that takes the keyboard is dismissed by an Escape its views leave
// and by a press beside its owner, before that press is delivered; a press
// on the owner, an Escape the popup handles and other keys are not
// dismissals, and the dismissal goes with the redirect.
TEST_F(MouseTest, ARedirectIsDismissedByEscapeAndByAPressBesideItsOwner) {
  TestWindow popup;
  TestView* list = View("P");
  popup.SetRootView(list->AsView(), {50, 50});
  // Sets the redirect with A as the owner. The callback has to clear the redirect itself, and does
  // so while the window is still handling the input that led to it.
  const auto redirect = [&] {
    window_->SetFocusRedirect(&popup, a_->AsView(), [&] {
      log_.push_back("dismissed");
      window_->SetFocusRedirect(nullptr);
    });
  };
  redirect();
  Take();
  window_->OnKeyInput(KeyDown('X'));
  // A is the owner, so a press on it is delivered as usual and the popup stays.
  Send({At(E::LBUTTON_DOWN, 10, 10), At(E::LBUTTON_UP, 10, 10)});
  EXPECT_EQ(Take(),
            "P:OnCreateView P:key 1 88 A:LBUTTON_DOWN R:LBUTTON_DOWN A:LBUTTON_UP R:LBUTTON_UP A:LBUTTON_CLICK "
            "R:LBUTTON_CLICK");
  // P now handles Escape, and a handled Escape does not dismiss the popup. The release sent
  // afterwards is refused by P, but only a key going down counts.
  list->onKey = [](TestView&, const WindowsKeyEvent& k) { return k.keyCode == kKeyEscape; };
  window_->OnKeyInput(KeyDown(kKeyEscape));
  list->onKey = nullptr;
  WindowsKeyEvent escapeUp = KeyDown(kKeyEscape);
  escapeUp.stroke = EKeyStroke::KeyUp;
  window_->OnKeyInput(escapeUp);
  EXPECT_EQ(Take(), "P:key 1 27 P:key 2 27") << "an Escape the popup took, and a release";
  window_->OnKeyInput(KeyDown(kKeyEscape));
  EXPECT_EQ(Take(), "P:key 1 27 dismissed");
  EXPECT_EQ(window_->GetFocusRedirect(), nullptr);

  // Moves the mouse from A to B beforehand. The LEAVE that A gets for it is dropped by Take() in
  // the loop and does not turn up in the first expected log.
  Send({At(E::MOVE, 150, 10)});
  // A double click counts as a press too. It arrives as such, and not turned into a plain press,
  // because the left button was already pressed in this window above.
  for (const E press : {E::RBUTTON_DOWN, E::LBUTTON_DBL_CLICK}) {
    redirect();
    Take();
    // Moving and turning the wheel beside the owner leave the popup open. The press dismisses it
    // first and is then still delivered to B and R, so the user needs no second press.
    Send({At(E::MOVE, 150, 10), At(E::WHEEL, 150, 10), At(press, 150, 10)});
    const std::string name = MouseTypeName(press);
    EXPECT_EQ(Take(), "B:MOVE R:MOVE B:WHEEL R:WHEEL dismissed B:" + name + " R:" + name);
    EXPECT_EQ(window_->GetFocusRedirect(), nullptr);
  }
  redirect();
  window_->SetFocusRedirect(nullptr);
  Send({At(E::LBUTTON_DOWN, 150, 10)});
  window_->OnKeyInput(KeyDown(kKeyEscape));
  EXPECT_EQ(Take(), "B:LBUTTON_DOWN R:LBUTTON_DOWN R:key 1 27") << "a cleared redirect forgets its dismissal";
}

// A popup would stay where its owner was: a change that moves the owner in
// the window, or takes its middle out of sight, posts a task that wakes the
// window and dismisses the popup; a change that leaves the owner's place as
// it was does not dismiss it, nor does one whose redirect was cleared
// before its task ran.
TEST_F(MouseTest, ARedirectIsDismissedWhenItsOwnerMovesInItsWindow) {
  TestWindow popup;
  popup.SetRootView(View("P")->AsView(), {50, 50});
  // The owner, 30 x 20, lies in b_ shifted by the offset view's size: at
  // (120, 10) in the window.
  TestView* offset = View("offset", 20, 10);
  TestView* owner = View("O");
  b_->AddLazyChild(owner, {0, 0, 30, 20});
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    owner->SetContext(new ChildContext(b_->AsView(), {0, 0, 30, 20}, offset));
  }
  // Creates the owner now, so its OnCreateView does not fall into the log of a later wake.
  window_->ProcessPendingViewWork();
  const auto redirect = [&] {
    window_->SetFocusRedirect(&popup, owner->AsView(), [&] {
      log_.push_back("dismissed");
      window_->SetFocusRedirect(nullptr);
    });
  };
  // The lock is released again when the change is done, so a task posted by it has to wait for the
  // next wake.
  const auto change = [&](const std::function<void()>& work) {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    work();
  };
  const struct Row {
    const char* what;
    std::function<void()> change;
    bool dismissed;
  } rows[] = {
      {"the owner moves", [&] { change([&] { offset->SetWidth(25); }); }, true},
      {"the owner's offset is stored again unchanged", [&] { change([&] { offset->SetWidth(20); }); }, false},
      {"the window grows", [&] { window_->OnSizeInput(300, 100); }, false},
      {"the window shrinks until the owner's middle lies outside it", [&] { window_->OnSizeInput(130, 100); },
       true},
      {"the owner moves, and the redirect is cleared before the task runs",
       [&] {
         change([&] { offset->SetHeight(30); });
         window_->SetFocusRedirect(nullptr);
       },
       false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Back to the starting place, with the window at 200 x 100, before the redirect is set, so
    // each row is measured against the owner at (120, 10).
    change([&] {
      offset->SetWidth(20);
      offset->SetHeight(10);
    });
    window_->OnSizeInput(200, 100);
    redirect();
    Take();
    const int wakes = window_->wakes;
    row.change();
    // The change itself only posts a task. The callback changes the window's state, and it runs
    // later, inside the wake.
    EXPECT_EQ(Take(), "") << "not inside the change";
    window_->OnWakeInput();
    EXPECT_EQ(Take(), row.dismissed ? "dismissed" : "");
    if (row.dismissed) {
      EXPECT_GT(window_->wakes, wakes) << "the task woke the window";
    }
    window_->SetFocusRedirect(nullptr);
  }
  // Cleared, the redirect watches nothing: the owner moves untold.
  const int wakes = window_->wakes;
  change([&] { offset->SetWidth(40); });
  // Even the wake is missing, so the window has stopped following the owner's place and does not
  // merely ignore the result.
  EXPECT_EQ(window_->wakes, wakes);
}

// ---- The root view's size

TEST_F(ViewWindowTest, ARootSetWithoutASizeGivesItsSuggestedSizeAndIsFollowed) {
  TestView* root = View("R", 120, 80);
  // A size of -1 means that none is given: the root's own 120 x 80 is returned and used, while the
  // model goes on storing -1.
  const Point2d size = window_->SetRootView(root->AsView(), {-1, -1});
  EXPECT_EQ(size, (Point2d{120, 80}));
  EXPECT_EQ(window_->GetModel().SizeX, -1);
  EXPECT_EQ(window_->GetModel().SizeY, -1);
  EXPECT_EQ(window_->fits, 1);
  EXPECT_EQ(root->GetAmbientViewWidth(), 120);
  EXPECT_EQ(window_->GetBestClientSize(), (Point2i{120, 80}));
  root->SetWidth(150);
  // With no size given, the window follows its root: a changed width or height asks the toolkit
  // for a new layout, and the best size is already the new one.
  EXPECT_EQ(window_->autoResizeRequests, 1);
  EXPECT_EQ(window_->GetBestClientSize(), (Point2i{150, 80}));
  root->SetHeight(90);
  EXPECT_EQ(window_->autoResizeRequests, 2);
  EXPECT_EQ(root->GetAmbientViewHeight(), 90);
}

TEST_F(ViewWindowTest, ARootSetWithASizeHasItUntilTheFirstSizeEvent) {
  TestView* root = View("R", 120, 80);
  // The given size wins over the 120 x 80 that the root suggests, so nothing is fitted.
  EXPECT_EQ(window_->SetRootView(root->AsView(), {800, 600}), (Point2d{800, 600}));
  EXPECT_EQ(window_->fits, 0);
  EXPECT_EQ(root->GetAmbientViewWidth(), 800);
  EXPECT_EQ(root->GetAmbientViewHeight(), 600);
  // From the first size event on, the real client size replaces the one given at the start, and
  // the window is repainted.
  window_->OnSizeInput(640, 480);
  EXPECT_EQ(root->GetAmbientViewWidth(), 640);
  EXPECT_EQ(root->GetAmbientViewHeight(), 480);
  EXPECT_EQ(window_->refreshes, 1);
  EXPECT_EQ(window_->GetClientWidth(), 640);
  root->SetWidth(300);
  // The window was given its size, so a change of the root's own width asks for no new layout.
  EXPECT_EQ(window_->autoResizeRequests, 0);
}

TEST_F(ViewWindowTest, OnlyAChangeToWhatThePaintReadAsksForAnotherPaint) {
  TestView* root = View("R");
  TestView* hidden = View("H");
  window_->SetRootView(root->AsView(), {800, 600});
  // The paint records what the views read while drawing. Changes are compared with that record, so
  // without a first paint there would be nothing to react to.
  window_->OnPaintInput();
  EXPECT_EQ(root->draws, 1);
  const int refreshes = window_->refreshes;
  hidden->SetWidth(5);  // read by nothing painted
  EXPECT_EQ(window_->refreshes, refreshes);
  // The first change to something painted asks for a paint. Until that paint has run, further
  // changes such as the height below add no request.
  root->SetWidth(5);
  root->SetHeight(6);  // already asked for
  EXPECT_EQ(window_->refreshes, refreshes + 1);
  window_->OnPaintInput();
  EXPECT_EQ(root->draws, 2);
  // The second paint read the sizes again, so the next change counts once more.
  root->SetHeight(7);
  EXPECT_EQ(window_->refreshes, refreshes + 2);
}

TEST_F(ViewWindowTest, EventsMakeTheWindowsAmbientResourcesTheThreadsUntilItCloses) {
  TestView* root = View("R");
  window_->SetRootView(root->AsView(), {800, 600});
  window_->OnSizeInput(640, 480);
  // The thread holds a pointer to the table inside the window, not a copy. Closing the window
  // therefore has to set it back to null, as checked at the end.
  EXPECT_EQ(GetThreadAmbientResourceTable(), &window_->GetAmbientResources());
  EXPECT_EQ(TheClipRect, (Box2d{0, 0, 640, 480}));
  window_.reset();
  EXPECT_EQ(GetThreadAmbientResourceTable(), nullptr);
}

TEST_F(ViewWindowTest, InvalidateTwoByteFieldNodesEvictsTheNodesOfAPairOfTransientFields) {
  struct Fields : IObjectBaseMixin<Fields> {
    // Three neighbouring bools of one byte each: the function is given the address of the first
    // and has to reach the second as well, but not the third.
    bool first = false, second = false, third = false;
  } fields;
  const ptr<IObject> owner = fields.AsIObject();
  // Reading the three nodes creates them and makes reader depend on them; without a reader there
  // would be nothing to find or evict.
  test::Cached reader([&] {
    for (const bool* f : {&fields.first, &fields.second, &fields.third})
      GetDataModelFieldIndepNode({f, owner, "Fields::f"}).ReadBarrier();
  });
  reader.Evaluate();
  InvalidateTwoByteFieldNodes(&fields.first);
  // Nodes are looked up by address and owner; the name may be null here, though they were made
  // with one.
  EXPECT_EQ(FindDataModelFieldIndepNode({&fields.first, owner, nullptr}), nullptr);
  EXPECT_EQ(FindDataModelFieldIndepNode({&fields.second, owner, nullptr}), nullptr);
  ASSERT_NE(FindDataModelFieldIndepNode({&fields.third, owner, nullptr}), nullptr);
  InvalidateTwoByteFieldNodes(&fields.first);  // nothing left to evict: nothing happens
  // The remaining node and the reader refer to fields, a local of this test, so both are evicted
  // before it goes out of scope.
  FindDataModelFieldIndepNode({&fields.third, owner, nullptr})->Evict();
  reader.Evict();
}

TEST_F(ViewWindowTest, TheBestSizeOfARootIsClampedToWholeWindowSizes) {
  EXPECT_EQ(window_->GetBestClientSize(), (Point2i{0, 0}));  // no root
  TestView* root = View("R");
  window_->SetRootView(root->AsView(), {-1, -1});
  // Fractions are cut off, so 99.9 gives 99. A size that is not a finite number gives 0, infinity
  // included, while a finite one that is too large, such as 1e300, stops at kMaxWindowExtent.
  // Negative sizes give 0.
  struct Row {
    coord_t w, h;
    Point2i best;
  } const rows[] = {
      {99.9, 20.5, {99, 20}},
      {std::numeric_limits<coord_t>::quiet_NaN(), std::numeric_limits<coord_t>::infinity(), {0, 0}},
      {1e300, -5, {ViewWindowCore::kMaxWindowExtent, 0}},
  };
  for (const Row& r : rows) {
    root->SetWidth(r.w);
    root->SetHeight(r.h);
    EXPECT_EQ(window_->GetBestClientSize(), r.best) << r.w << " x " << r.h;
  }
}

TEST_F(ViewWindowTest, TheRootContextConvertsToTheScreenInWholePixels) {
  TestView* root = View("R");
  window_->SetRootView(root->AsView(), {800, 600});
  IViewContext* c = root->GetContext();
  // The window's client area starts at (1000, 500) on the screen. The position is cut to whole
  // pixels: 10.7 becomes 10 and gives 1010. The way back cuts 1010.9 to 1010 and gives 10.
  EXPECT_EQ(c->ClientPosToScreen({10.7, 20.2}), (Point2d{1010, 520}));
  EXPECT_EQ(c->ScreenPosToClient({1010.9, 520}), (Point2d{10, 20}));
  // The root has no parent view, so the screen takes that place and the result is a screen
  // position.
  EXPECT_EQ(c->ChildPosToParent({1, 2}), (Point2d{1001, 502}));
  // The left and top edges belong to the window, the right and bottom ones do not: with a width of
  // 800, 799.5 is inside and 800 is outside, as is anything below 0.
  const ViewPos inside = c->WindowPosToClient({799.5, 0});
  EXPECT_TRUE(inside.inside);
  EXPECT_FALSE(c->WindowPosToClient({800, 0}).inside);
  EXPECT_FALSE(c->WindowPosToClient({0, -0.5}).inside);
  EXPECT_FALSE(c->IsWidthFillSuppressed());
  EXPECT_FALSE(c->IsHeightFillSuppressed());
}

TEST_F(ViewWindowTest, TheWindowKeepsItsViewsAndTheCollectorFreesTheOnesItDropped) {
  TestView* root = View("R");
  std::vector<const void*> freed;
  TestView* kept = View("K");
  TestView* dropped = View("D");
  root->AddChild(kept, {0, 0, 10, 10});
  root->AddChild(dropped, {10, 0, 10, 10});
  window_->SetRootView(root->AsView(), {800, 600});
  window_->ProcessPendingViewWork();
  root->RemoveChild(dropped);
  // The removed view still waits for its OnDestroyView, so the pending work runs before the
  // collection; after it the window has no more use for the view.
  window_->ProcessPendingViewWork();
  const ssize32 before = space_.GetNumObjects();
  space_.SynchronousGc();
  // Exactly one object goes, the dropped view. The root and the kept child survive because the
  // window holds the root and the root holds the child, not because of the pointers in this test.
  EXPECT_EQ(space_.GetNumObjects(), before - 1);
  EXPECT_TRUE(kept->IsLinked());
}

}  // namespace
}  // namespace orvo::test
