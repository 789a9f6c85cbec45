// The OpenGL canvas in a real window under the virtual X server: what it
// renders (read back before the buffers are swapped), when it repaints, how
// it sizes itself to its root, clipping, and the toolkit's input events
// reaching the views.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <wx/thread.h>
#include <wx/frame.h>
#include <wx/uiaction.h>
#include <wx/weakref.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "CanvasFixture.h"
#include "guitest/GuiTest.h"
#include "ovObject/CSpaceLock.h"
#include "ovUtils/Exceptions.h"
#include "ovUtils/testing/TraceCapture.h"
#include "ovView/DrawingState.h"

namespace orvo::test {
namespace {

using guitest::DestroyAndWait;
using guitest::PumpEventsUntil;
using guitest::PumpPendingEvents;
using guitest::ShowAndWait;

using CanvasTest = CanvasFixture;

// The quad covers columns 20 to 59 and rows 30 to 49, so the last column, sampled at the top and
// bottom rows, shows only the gradient.
TEST_F(CanvasTest, RendersTheBackgroundGradientAndTheRoot) {
  TestView* root = View("R");
  coord_t ambientWidth = 0;
  root->draw = [&](TestView& v) {
    ambientWidth = v.GetAmbientViewWidth();  // the canvas's SizeX, observed
    Fill({20, 30, 40, 20}, 1, 0, 0);
  };
  canvas_->SetRootView(root->AsView(), {-1, -1});
  ShowAndSettle(root);
  const guitest::RgbImage pixels = RenderAndRead();
  const int w = pixels.width, h = pixels.height;
  // Row 35 is read below, so a canvas that came out too low must stop the test before the pixels
  // are indexed.
  ASSERT_GT(h, 60);
  ExpectNear(At(pixels, w - 1, 0), {229, 255, 255}, 2, "top");
  ExpectNear(At(pixels, w - 1, h - 1), {130, 199, 219}, 2, "bottom");
  ExpectNear(At(pixels, 30, 35), {255, 0, 0}, 0, "the root's quad");
  // The gradient runs from top to bottom, so two points of one row must match exactly. Columns 19
  // and 61 lie just off either side of the quad; a quad shifted or widened over one of them would
  // make them differ.
  ExpectNear(At(pixels, 19, 35), At(pixels, 61, 35), 0, "beside the quad");
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  // The drawing callback writes this value, so it can only be compared after a frame has been
  // rendered.
  EXPECT_EQ(ambientWidth, w);
}

TEST_F(CanvasTest, ADisplayWithoutTheAttributesFailsAtOnce) {
  // The list is read up to its closing 0: WX_GL_RGBA stands alone, while WX_GL_MIN_ACCUM_RED takes
  // the 64 after it as its value.
  static const int kUnavailable[] = {WX_GL_RGBA, WX_GL_MIN_ACCUM_RED, 64, 0};
  try {
    // The constructor itself must throw. No pointer is kept: when a constructor throws, the
    // language frees the memory that new obtained.
    new wxGLCanvasForView(frame_, kUnavailable);
    ADD_FAILURE() << "a canvas was made";
  } catch (const ExceptionBase& e) {
    const std::string text(e.GetMessage().begin(), e.GetMessage().end());
    EXPECT_NE(text.find("no OpenGL visual"), std::string::npos) << text;
  }
}

TEST_F(CanvasTest, PostDestroyParentEventDestroysTheParentAfterTheCurrentEvent) {
  TestView* root = View("R");
  canvas_->SetRootView(root->AsView(), {-1, -1});
  ShowAndSettle(root);
  // The weak reference becomes null when the frame is destroyed, so it can be asked afterwards,
  // when the plain pointer would dangle.
  wxWeakRef<wxFrame> frame(frame_);
  canvas_->PostDestroyParentEvent();
  // Posting must not destroy anything during the call itself; the frame goes only once events are
  // pumped.
  EXPECT_TRUE(frame);
  EXPECT_TRUE(PumpEventsUntil([&] { return !frame; }));
  // The view is read after its window has gone, so this test relies on the view outliving the
  // canvas.
  EXPECT_TRUE(root->State().calledOnDestroyView);
  // The frame is already destroyed, and the fixture's pointer must not be used on it again.
  frame_ = nullptr;
}

TEST_F(CanvasTest, RepaintsOnlyAfterAChangeToWhatTheRootRead) {
  // Where no other test's window covers this one.
  DestroyAndWait(frame_);
  MakeFrame(guitest::kUncoveredWindowX, guitest::kUncoveredWindowY);
  TestView* root = View("R");
  // A fixed size: a root followed in size would also resize the window.
  canvas_->SetRootView(root->AsView(), {300, 200});
  ShowAndSettle(root);
  // Showing a window may take more than one paint, so the count reached after settling is the
  // baseline, not a fixed number.
  const int settled = root->draws;
  // That something does not happen cannot be waited for with a condition. The rounds of pumping
  // give an unwanted repaint the chance to show itself.
  for (int i = 0; i < 20; ++i) PumpPendingEvents();
  EXPECT_EQ(root->draws, settled) << "repainted while nothing changed";
  {
    // The scope ends the transaction before events are pumped, so the repaint is awaited with the
    // lock released.
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    root->SetHeight(101);  // the default drawing reads the size
  }
  EXPECT_TRUE(PumpEventsUntil([&] { return root->draws > settled; }));
  for (int i = 0; i < 20; ++i) PumpPendingEvents();
  // One change makes exactly one more drawing. The pumping before this would reveal a second one,
  // or a drawing that causes the next.
  EXPECT_EQ(root->draws, settled + 1);
}

TEST_F(CanvasTest, ARootSetWithoutSizeSizesTheCanvasAndTheFrameFollowsIt) {
  TestView* root = View("R", 120, 80);
  // The size {-1, -1} asks for none, so the root's own 120 x 80 is taken and returned. The canvas
  // has it at once, before the window is shown or an event handled.
  EXPECT_EQ(canvas_->SetRootView(root->AsView(), {-1, -1}), (Point2d{120, 80}));
  EXPECT_EQ(canvas_->GetSize(), wxSize(120, 80));
  ShowAndSettle(root);
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    root->SetWidth(160);
    root->SetHeight(90);
  }
  // Both sizes must hold at the same moment: the canvas follows the root and the frame follows the
  // canvas, so a state where only one has changed does not end the wait.
  EXPECT_TRUE(PumpEventsUntil([&] {
    return canvas_->GetSize() == wxSize(160, 90) && frame_->GetClientSize() == wxSize(160, 90);
  })) << canvas_->GetSize().x << " x " << canvas_->GetSize().y << " in " << frame_->GetClientSize().x << " x "
      << frame_->GetClientSize().y;
}

TEST_F(CanvasTest, APaintWhileHiddenRendersNothingAndRunsNoPendingWork) {
  TestView* root = View("R");
  canvas_->SetRootView(root->AsView(), {-1, -1});
  ShowAndSettle(root);
  canvas_->Hide();
  // The flag is shared with the task because the task is expected to be still waiting when the
  // test body ends; a reference to a local variable could then dangle.
  auto ran = std::make_shared<bool>(false);
  PostViewTask(root->AsView(), [ran] { *ran = true; });
  // Counted after hiding, so that drawings made while the canvas was still shown do not matter.
  const int draws = root->draws;
  // Only the toolkit makes paint events; its class information makes one.
  std::unique_ptr<wxEvent> paint(static_cast<wxEvent*>(wxCLASSINFO(wxPaintEvent)->CreateObject()));
  paint->SetEventObject(canvas_);
  // The event is handed straight to the handler and processed before the call returns, so the two
  // checks can follow without pumping.
  canvas_->GetEventHandler()->ProcessEvent(*paint);
  EXPECT_EQ(root->draws, draws);
  EXPECT_FALSE(*ran);
}

TEST_F(CanvasTest, ATaskPostedFromAnotherThreadWakesTheCanvasAndRunsInsideItsEvent) {
  TestView* root = View("R");
  canvas_->SetRootView(root->AsView(), {300, 200});
  ShowAndSettle(root);
  // No context is current now: the wake's prologue must make the canvas's.
  guitest::ReleaseCurrentGLContext();
  // This is what gives the later check its meaning: with no drawable current here, finding the
  // canvas's window in the task shows that it was made current on the way there.
  ASSERT_EQ(guitest::CurrentGLDrawable(), 0u);

  struct Seen {
    bool ran = false, onGuiThread = false, locked = false, current = false;
  };
  // The task owns a share of the results, so it may still write to them if it runs after the wait
  // below has given up.
  auto seen = std::make_shared<Seen>();
  // The window's id is fetched here, on the GUI thread, before the other thread starts.
  const unsigned long window = canvas_->GetXWindow();
  std::thread animation([&] {
    // The worker names the space whose lock it takes and posts while holding it. The lock ends
    // with the thread's function, so it is released by the time join returns.
    CSpaceLock lock(&space_, ECSpaceLockMode::SharedRead);
    PostViewTask(root->AsView(), [this, seen, window] {
      seen->ran = true;
      seen->onGuiThread = wxThread::IsMain();
      seen->locked = space_.IsLockedByCallingThread();
      seen->current = guitest::CurrentGLDrawable() == window;
    });
  });
  // Joining first means the task has been posted before pumping starts, and that the thread no
  // longer uses the locals it captured by reference.
  animation.join();
  EXPECT_TRUE(PumpEventsUntil([&] { return seen->ran; }));
  EXPECT_TRUE(seen->onGuiThread);
  EXPECT_TRUE(seen->locked);
  EXPECT_TRUE(seen->current);
}

// The child spans columns 150 to 189 and the clip ends at column 100, so nothing of the child may
// show. Its drawing still runs, which the count of its draws checks, and it is the clip alone that
// keeps its red quad off the picture.
TEST_F(CanvasTest, AChildClippedAwayDrawsNothingAndTheClipIsRestoredExactly) {
  TestView* root = View("R");
  TestView* child = View("C", 40, 40);
  root->AddChild(child, {150, 20, 40, 40});
  child->draw = [](TestView&) { Fill({0, 0, 40, 40}, 1, 0, 0); };
  std::vector<GLenum> errors;
  GLint inner[4] = {}, restored[4] = {};
  Box2d viewRectAfter{};
  root->draw = [&](TestView&) {
    // IntersectClipRect returns the clip that was in force before. The two results are put back in
    // reverse order: first `saved`, which brings back the 100 x 100 clip, then `outer`.
    const Box2d outer = IntersectClipRect({0, 0, 100, 100});
    glGetIntegerv(GL_VIEWPORT, inner);
    // The child lies wholly outside the clip: the intersection is empty.
    const Box2d saved = IntersectClipRect({150, 20, 40, 40});
    errors.push_back(glGetError());
    // An empty intersection may have a zero or a negative width, so only the sign is checked.
    EXPECT_LE(TheClipRect.w, 0);
    DrawChildViewInRect({150, 20, 40, 40}, child->AsView());
    // A null child is drawn as well; the view rectangle read next must be unchanged by either
    // call.
    DrawChildViewInRect({1, 1, 1, 1}, nullptr);
    viewRectAfter = TheViewRect;
    SetClipRect(saved);
    glGetIntegerv(GL_VIEWPORT, restored);
    errors.push_back(glGetError());
    SetClipRect(outer);
  };
  canvas_->SetRootView(root->AsView(), {-1, -1});
  ShowAndSettle(root);
  // Frames drawn while settling have added their codes too. After clearing, the comparison with
  // exactly two codes also shows that the read frame drew the root once.
  errors.clear();
  const guitest::RgbImage pixels = RenderAndRead();
  EXPECT_EQ(errors, (std::vector<GLenum>{GL_NO_ERROR, GL_NO_ERROR}));
  EXPECT_EQ(std::vector<GLint>(inner, inner + 4), std::vector<GLint>(restored, restored + 4));
  // The root fills the window, so after its children are drawn the view rectangle must equal the
  // window's again.
  EXPECT_EQ(viewRectAfter, TheWindowRect);
  EXPECT_GT(child->draws, 0);
  for (int y = 0; y < pixels.height; ++y)
    for (int x = 0; x < pixels.width; ++x) {
      const Rgb p = At(pixels, x, y);
      ASSERT_FALSE(p.r == 255 && p.g == 0 && p.b == 0) << "the clipped child shows at " << x << "," << y;
    }
}

TEST_F(CanvasTest, AClipWithFractionalEdgesCutsAtWholePixelsAndShiftsNothing) {
  // Columns of alternating red and green above row 50, rows of alternating
  // blue and yellow below it: every pixel's colour tells where it was drawn.
  auto colour = [](int x, int y) -> Rgb {
    // Neighbouring columns, or rows in the lower part, have different colours, so a picture
    // shifted by one pixel shows the wrong colour everywhere in that part.
    if (y < 50) return x % 2 ? Rgb{0, 255, 0} : Rgb{255, 0, 0};
    return y % 2 ? Rgb{255, 255, 0} : Rgb{0, 0, 255};
  };
  TestView* root = View("R", 200, 120);
  root->draw = [&](TestView&) {
    const Box2d saved = IntersectClipRect({10.5, 20.25, 100.5, 60.75});
    // The stripes start left of the clip and run on past its right edge, so the edges found in the
    // picture are those of the clip and not of the drawing.
    for (int x = 0; x < 160; ++x) {
      const Rgb c = colour(x, 0);
      Fill({static_cast<float64>(x), 0, 1, 50}, c.r / 255.0f, c.g / 255.0f, c.b / 255.0f);
    }
    for (int y = 50; y < 120; ++y) {
      const Rgb c = colour(0, y);
      Fill({0, static_cast<float64>(y), 160, 1}, c.r / 255.0f, c.g / 255.0f, c.b / 255.0f);
    }
    SetClipRect(saved);
  };
  frame_->SetClientSize(200, 120);
  canvas_->SetRootView(root->AsView(), {200, 120});
  ShowAndSettle(root);
  // The expected rows below are worked out from a height of 120, because OpenGL counts the
  // viewport from the bottom; another size would make those numbers meaningless.
  ASSERT_EQ(canvas_->GetClientSize(), wxSize(200, 120));
  const guitest::RgbImage pixels = RenderAndRead();
  // The viewport: columns 10 to 109 (x and width truncated) and the rows
  // whose bottom-up start and height are truncated: 120 - 81 = 39 up, 60
  // high, so rows 21 to 80 from the top.
  // Outside it, the background: the same along every row.
  for (int y = 0; y < 120; ++y)
    for (int x = 0; x < 140; ++x) {
      const bool inside = x >= 10 && x < 110 && y >= 21 && y < 81;
      const Rgb want = inside ? colour(x, y) : At(pixels, 150, y);
      const Rgb got = At(pixels, x, y);
      // A fatal check stops at the first wrong pixel, where a plain one could report thousands.
      ASSERT_TRUE(got.r == want.r && got.g == want.g && got.b == want.b)
          << "at " << x << "," << y << ": " << got.r << "," << got.g << "," << got.b << " for " << want.r << ","
          << want.g << "," << want.b;
    }
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The failing view leaves a narrowed clip and a pushed matrix behind. Its sibling and its parent
// draw after it, so they come out right only if the state is restored after the failure.
TEST_F(CanvasTest, AViewThatFailsToDrawLosesOnlyItsOwnPictureAndIsTracedOnce) {
  TestView* root = View("R", 200, 120);
  TestView* failing = View("F", 40, 40);
  TestView* drawing = View("D", 40, 40);
  root->AddChild(failing, {10, 10, 40, 40});
  root->AddChild(drawing, {100, 10, 40, 40});
  failing->draw = [](TestView&) {
    Fill({0, 0, 10, 10}, 0, 0, 1);
    IntersectClipRect({0, 0, 5, 5});  // left narrowed by the failure
    glPushMatrix();                     // left pushed by the failure
    throw ExceptionBase("no picture");
  };
  drawing->draw = [](TestView&) { Fill({0, 0, 40, 40}, 1, 0, 0); };
  root->draw = [&](TestView&) {
    DrawChildViewInRect({10, 10, 40, 40}, failing->AsView());
    DrawChildViewInRect({100, 10, 40, 40}, drawing->AsView());
    Fill({60, 60, 20, 20}, 0, 1, 0);
  };
  frame_->SetClientSize(200, 120);
  canvas_->SetRootView(root->AsView(), {200, 120});
  // Capture begins before the window is first shown, since the first failure, the one that gets
  // traced, may already happen while settling.
  test::TraceCapture trace;
  ShowAndSettle(root);
  for (int frame = 0; frame < 3; ++frame) {
    SCOPED_TRACE(frame);
    const guitest::RgbImage pixels = RenderAndRead();
    // The view lies at (10, 10), so this pixel is (5, 5) in its own coordinates: inside the blue
    // 10 x 10 quad, and outside the 5 x 5 clip that was set after the quad was drawn.
    ExpectNear(At(pixels, 15, 15), {0, 0, 255}, 0, "what the failing view drew before it failed");
    ExpectNear(At(pixels, 120, 30), {255, 0, 0}, 0, "the sibling drawn after it");
    ExpectNear(At(pixels, 70, 70), {0, 255, 0}, 0, "the parent's own drawing after both");
    GLint depth = 0;
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
    // The stack starts at depth 1 and the failing view leaves one level, which makes 2. If levels
    // were kept from frame to frame, the three frames here would go beyond that.
    EXPECT_LE(depth, 2);  // the level left this frame, none of the earlier ones
  }
  const std::string text = trace.Text();
  const std::string line = "View " + Described(failing->AsView()) + " failed to draw : no picture\n";
  const size_t first = text.find(line);
  ASSERT_NE(first, std::string::npos) << text;
  // Searching on from one character past the first match finds a repetition from any of the frames
  // drawn so far.
  EXPECT_EQ(text.find(line, first + 1), std::string::npos) << "traced more than once: " << text;

  // A root that fails still ends its frame: painting raises nothing.
  TestView* second = View("S");
  second->draw = [](TestView&) { throw ExceptionBase("no root picture"); };
  canvas_->SetRootView(second->AsView(), {200, 120});
  EXPECT_NO_THROW(RenderAndRead());
  EXPECT_NE(trace.Text().find("failed to draw : no root picture"), std::string::npos);
  // The failure is reported as that of the view, so it must not have travelled up to the paint
  // handler as well.
  EXPECT_EQ(trace.Text().find("OnPaint() failed"), std::string::npos);
}

TEST_F(CanvasTest, MouseFlagsCarryControlAndShiftButNeverAlt) {
  TestView* root = View("R");
  std::vector<uint32> flags;
  root->onMouse = [&](TestView&, MouseEvent& e) {
    flags.push_back(e.flags);
    return true;
  };
  canvas_->SetRootView(root->AsView(), {-1, -1});
  ShowAndSettle(root);
  wxMouseEvent e(wxEVT_MOTION);
  e.SetEventObject(canvas_);
  e.m_x = e.m_y = 10;
  // Alt stays down for both events. The first also has Control; the second has Shift and Meta
  // instead. Only Control and Shift may appear in the recorded flags, so neither Alt nor Meta
  // leaves a bit.
  e.SetAltDown(true);
  e.SetControlDown(true);
  canvas_->GetEventHandler()->ProcessEvent(e);
  e.SetControlDown(false);
  e.SetShiftDown(true);
  e.SetMetaDown(true);
  canvas_->GetEventHandler()->ProcessEvent(e);
  EXPECT_EQ(flags,
            (std::vector<uint32>{static_cast<uint32>(EKeyModfier::Ctrl), static_cast<uint32>(EKeyModfier::Shift)}));
}

TEST_F(CanvasTest, WheelsArriveWithTheirAxisAndPinchesAsMagnifications) {
  TestView* root = View("R");
  std::vector<std::string> seen;
  root->onMouse = [&](TestView&, MouseEvent& e) {
    std::ostringstream s;
    s << MouseTypeName(e.type) << " " << e.pos.x << "," << e.pos.y;
    if (e.type == EMouseEventType::WHEEL)
      s << " " << e.zDelta << (e.wheelAxis == EWheelAxis::Horizontal ? " horizontal" : " vertical");
    if (e.type == EMouseEventType::MAGNIFY) s << " x" << e.magnification;
    seen.push_back(s.str());
    return true;
  };
  canvas_->SetRootView(root->AsView(), {-1, -1});
  ShowAndSettle(root);
  auto send = [this](wxEvent& e) {
    e.SetEventObject(canvas_);
    canvas_->GetEventHandler()->ProcessEvent(e);
  };
  wxMouseEvent wheel(wxEVT_MOUSEWHEEL);
  wheel.m_x = 10;
  wheel.m_y = 20;
  wheel.m_wheelRotation = -120;
  send(wheel);
  wheel.m_wheelAxis = wxMOUSE_WHEEL_HORIZONTAL;
  wheel.m_wheelRotation = 240;
  send(wheel);
  wxMouseEvent magnify(wxEVT_MAGNIFY);
  magnify.m_x = 30;
  magnify.m_y = 40;
  // The toolkit gives the change and the view receives the factor: 0.25 arrives as 1 + 0.25 =
  // 1.25.
  magnify.m_magnification = 0.25f;
  send(magnify);
  // A zoom gesture reports its zoom since it began; each step arrives as
  // the factor of that step.
  const struct {
    double zoom;
    bool start;
  } kSteps[] = {{1.0, true}, {1.5, false}, {3.0, false}, {0.0, false}};
  // Each step is a new event, so the canvas has to remember the zoom of the one before. The zooms
  // 1, 1.5 and 3 arrive as 1, 1.5 / 1 = 1.5 and 3 / 1.5 = 2. A zoom of 0 gives no usable factor
  // and arrives as 1.
  for (const auto& step : kSteps) {
    wxZoomGestureEvent zoom;
    zoom.SetPosition(wxPoint(50, 60));
    zoom.SetZoomFactor(step.zoom);
    zoom.SetGestureStart(step.start);
    send(zoom);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"WHEEL 10,20 -120 vertical", "WHEEL 10,20 240 horizontal",
                                            "MAGNIFY 30,40 x1.25", "MAGNIFY 50,60 x1", "MAGNIFY 50,60 x1.5",
                                            "MAGNIFY 50,60 x2", "MAGNIFY 50,60 x1"}));
}

// ---- Input from the X server (pointer and keyboard focus: one test at a time)

class CanvasInputSeat : public CanvasTest {
 protected:
  void SetUp() override {
    MakeFrame(guitest::kSeatWindowX, guitest::kSeatWindowY);
    root_ = View("R", 300, 200);
    a_ = View("A");
    b_ = View("B");
    root_->AddChild(a_, {20, 20, 100, 80});
    root_->AddChild(b_, {150, 20, 100, 80});
    // How many moves the server reports is not fixed, so they stay out of the log, which the tests
    // compare as exact text. A's handler counts them instead.
    a_->logMoves = b_->logMoves = root_->logMoves = false;
    // A takes the focus when pressed, captures the mouse while the left
    // button is down, and handles what reaches it.
    a_->onMouse = [this](TestView& v, MouseEvent& e) {
      if (e.type == EMouseEventType::LBUTTON_DOWN) {
        TakeKeyboardFocus(v.AsView());
        e.CaptureMouse(v.AsView());
      }
      if (e.type == EMouseEventType::LBUTTON_UP) e.ReleaseMouse();
      if (e.type == EMouseEventType::MOVE) {
        lastMoveInView_ = e.isMouseInView;
        ++moves_;
      }
      return true;
    };
    canvas_->SetRootView(root_->AsView(), {300, 200});
    ShowAndSettle(root_, true);
    canvas_->SetFocus();
    // Key presses go to the window with the keyboard focus, so no test may start before the canvas
    // has it. A fatal failure in SetUp keeps the test body from running.
    ASSERT_TRUE(PumpEventsUntil([&] { return canvas_->HasKeyboardFocus(); }));
    log_.clear();
  }

  // The simulator and the pointer calls take screen coordinates, while the tests think in those of
  // the canvas.
  wxPoint Screen(int x, int y) { return canvas_->ClientToScreen(wxPoint(x, y)); }
  // Moves the pointer over the canvas and waits until a view heard of it.
  void MoveTo(int x, int y) {
    // Only A's handler from SetUp counts moves, so the target must lie in A, columns 20 to 119 and
    // rows 20 to 99, or the wait runs out. The count is reset first so that an earlier move cannot
    // satisfy it.
    moves_ = 0;
    sim_.MouseMove(Screen(x, y));
    ASSERT_TRUE(PumpEventsUntil([&] { return moves_ > 0; }));
  }
  // A's log without the focus notifications.
  std::string ALog() {
    // Entries of other views are skipped and the "A:" prefix is cut off: "A:LBUTTON_DOWN",
    // "B:LBUTTON_DOWN", "A:LBUTTON_UP" gives "LBUTTON_DOWN LBUTTON_UP".
    std::string s;
    for (const auto& e : log_)
      if (e.rfind("A:", 0) == 0 && e.find("Focus") == std::string::npos) s += (s.empty() ? "" : " ") + e.substr(2);
    return s;
  }
  // The whole entry must match, and more occurrences than asked for also count.
  bool Logged(const std::string& entry, size_t count = 1) {
    return static_cast<size_t>(std::count(log_.begin(), log_.end(), entry)) >= count;
  }

  TestView* root_ = nullptr;
  TestView* a_ = nullptr;
  TestView* b_ = nullptr;
  bool lastMoveInView_ = true;
  int moves_ = 0;
  wxUIActionSimulator sim_;
};

TEST_F(CanvasInputSeat, AClickReachesTheViewUnderTheMouse) {
  MoveTo(40, 40);
  log_.clear();
  sim_.MouseClick();
  // The click is the last of the three notifications, so once it is logged the press and the
  // release can be compared too.
  ASSERT_TRUE(PumpEventsUntil([&] { return Logged("A:LBUTTON_CLICK"); })) << ALog();
  EXPECT_EQ(ALog(), "LBUTTON_DOWN LBUTTON_UP LBUTTON_CLICK");
  EXPECT_TRUE(ViewHasFocus(a_->AsView()));
  EXPECT_FALSE(Logged("R:LBUTTON_DOWN"));
  EXPECT_FALSE(Logged("B:LBUTTON_DOWN"));
}

// The pointer moves on while a view handles the move before, whose handler
// changes the cursor (a request to the X server): the move to where the
// pointer rests still reaches the views. With the toolkit's motion hints
// it was dropped, every time.
TEST_F(CanvasInputSeat, AMoveMadeWhileTheMoveBeforeIsHandledArrives) {
  // This must come before the handler is replaced, because the new one no longer counts the moves
  // that MoveTo waits for.
  MoveTo(40, 40);
  std::optional<wxPoint> onward;
  Point2d last;
  bool hand = false;
  a_->onMouse = [&](TestView&, MouseEvent& e) {
    if (e.type != EMouseEventType::MOVE) return true;
    last = e.pos;
    // Switching between two cursors makes each handled move a real change of cursor.
    hand = !hand;
    e.SetCursor(hand ? EViewCursor::Hand : EViewCursor::Cross, true);
    if (onward) guitest::WarpPointer(onward->x, onward->y);
    // Cleared after use, so the pointer is sent on once per round and not again by the move that
    // this causes.
    onward.reset();
    return true;
  };
  // A lies at (20, 20) and is 100 x 80.
  for (const int x : {30, 60, 90}) {
    SCOPED_TRACE(x);
    onward = Screen(x + 10, 70);
    const wxPoint first = Screen(x, 40);
    guitest::WarpPointer(first.x, first.y);
    // For x = 30 the pointer goes to (30, 40) and, from inside the handler, on to (40, 70), which
    // is (20, 50) in A. The last target, (100, 70), is still within A.
    ASSERT_TRUE(PumpEventsUntil([&] { return last == Point2d{double(x + 10 - 20), 50}; }))
        << last.x << ", " << last.y;
  }
}

TEST_F(CanvasInputSeat, PressMoveAndReleaseKeepsTheCaptureAndMakesNoClick) {
  MoveTo(40, 40);
  sim_.MouseDown();
  ASSERT_TRUE(PumpEventsUntil([&] { return Logged("A:LBUTTON_DOWN"); })) << ALog();
  EXPECT_TRUE(canvas_->HasCapture());
  // The point is in B, columns 150 to 249, but A captured the mouse on the press. A therefore
  // hears the move, flagged as outside its view, and that flag ends the next wait.
  sim_.MouseMove(Screen(200, 60));  // over B
  ASSERT_TRUE(PumpEventsUntil([&] { return !lastMoveInView_; }));
  sim_.MouseUp();
  ASSERT_TRUE(PumpEventsUntil([&] { return Logged("A:LBUTTON_UP"); }));
  // A click would come after the release, so a few more rounds are pumped before its absence is
  // checked.
  for (int i = 0; i < 5; ++i) PumpPendingEvents();
  EXPECT_EQ(ALog(), "LBUTTON_DOWN LBUTTON_UP");
  EXPECT_FALSE(Logged("B:LBUTTON_UP"));
  EXPECT_FALSE(canvas_->HasCapture());
}

TEST_F(CanvasInputSeat, ADoubleClickClicksTwiceAroundItsDoubleClick) {
  MoveTo(40, 40);
  log_.clear();
  sim_.MouseDblClick();
  // Waiting for the second click covers the whole sequence. The second press arrives as
  // LBUTTON_DBL_CLICK in place of another LBUTTON_DOWN, and each release is still followed by a
  // click.
  ASSERT_TRUE(PumpEventsUntil([&] { return Logged("A:LBUTTON_CLICK", 2); })) << ALog();
  EXPECT_EQ(ALog(), "LBUTTON_DOWN LBUTTON_UP LBUTTON_CLICK LBUTTON_DBL_CLICK LBUTTON_UP LBUTTON_CLICK");
}

TEST_F(CanvasInputSeat, KeysReachTheFocusViewAndTheCanvasKeepsTab) {
  MoveTo(40, 40);
  sim_.MouseClick();
  ASSERT_TRUE(PumpEventsUntil([&] { return ViewHasFocus(a_->AsView()); }));
  log_.clear();
  sim_.Char('a');
  ASSERT_TRUE(PumpEventsUntil([&] { return Logged("A:key 3 97"); })) << ALog();
  // Only the first 17 characters are compared, the length of the two expected entries, because the
  // key's release may or may not have been logged by now.
  EXPECT_EQ(ALog().substr(0, 17), "key 1 65 key 3 97");
  log_.clear();
  sim_.Char(WXK_TAB);
  ASSERT_TRUE(PumpEventsUntil([&] { return Logged("A:key 1 9"); })) << ALog();
  // Tab would normally move the focus to another control; the pumping gives such a move time to
  // happen before the focus is checked.
  for (int i = 0; i < 5; ++i) PumpPendingEvents();
  EXPECT_TRUE(canvas_->HasFocus());
  EXPECT_TRUE(canvas_->HasKeyboardFocus());
}

}  // namespace
}  // namespace orvo::test
