// The fixture of the canvas's window tests: a frame holding a canvas with
// the main frame's attributes in the thread's own object space, shown in
// the tests' region of the screen, and the rendering of its view tree read
// back from the back buffer before anything swaps it.
#pragma once

#include <gtest/gtest.h>

#include <GL/gl.h>
#include <wx/frame.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "guitest/GuiTest.h"
#include "guitest/Screenshot.h"
#include "ovObject/CSpace.h"
#include "ovObject/ThreadState.h"
#include "ovView/GLCanvasForView.h"
#include "ovView/OvViewModule.h"
#include "ovView/tests/TestViews.h"

namespace orvo::test {

struct Rgb {
  int r, g, b;
};

inline void ExpectNear(const Rgb& got, const Rgb& want, int tolerance, const char* where) {
  EXPECT_LE(std::abs(got.r - want.r), tolerance) << where << ": red " << got.r << " for " << want.r;
  EXPECT_LE(std::abs(got.g - want.g), tolerance) << where << ": green " << got.g << " for " << want.g;
  EXPECT_LE(std::abs(got.b - want.b), tolerance) << where << ": blue " << got.b << " for " << want.b;
}

// Fills a rectangle of the current view's coordinates with an opaque colour.
inline void Fill(const Box2d& rect, float r, float g, float b) {
  glDisable(GL_TEXTURE_2D);
  glColor4f(r, g, b, 1);
  glBegin(GL_QUADS);
  glVertex2d(rect.x, rect.y);
  glVertex2d(rect.x + rect.w, rect.y);
  glVertex2d(rect.x + rect.w, rect.y + rect.h);
  glVertex2d(rect.x, rect.y + rect.h);
  glEnd();
}

class CanvasFixture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterOvViewModule(); }

  void SetUp() override { MakeFrame(guitest::kWindowX, guitest::kWindowY); }
  void MakeFrame(int x, int y) {
    frame_ = new wxFrame(nullptr, wxID_ANY, "canvas", wxPoint(x, y), wxSize(300, 200));
    canvas_ = new wxGLCanvasForView(frame_, wxGLCanvasForView::kMainFrameAttributes);
  }
  void TearDown() override {
    if (!frame_) return;
    // The test views draw through lambdas that may refer to the test body's
    // locals, which are gone by now: a paint still queued while the frame is
    // destroyed must not reach them, and a hidden canvas paints nothing.
    canvas_->Hide();
    guitest::DestroyAndWait(frame_);
  }

  TestView* View(const char* name, coord_t w = 100, coord_t h = 100) { return TestView::Make(name, &log_, w, h); }

  // Shows the frame and waits until the canvas knows its size and has
  // painted the root.
  void ShowAndSettle(TestView* root, bool activate = false) {
    ASSERT_TRUE(guitest::ShowAndWait(frame_, activate));
    ASSERT_TRUE(guitest::PumpEventsUntil([&] { return canvas_->GetClientWidth() > 0 && root->draws > 0; }));
    for (int i = 0; i < 5; ++i) guitest::PumpPendingEvents();
  }

  // Renders the view tree into the back buffer (the canvas's context stays
  // current) and reads the whole client area before anything swaps it, in
  // device pixels (twice the client size each way on a desktop scaled by
  // two).
  guitest::RgbImage RenderAndRead() {
    int w = 0, h = 0;
    canvas_->GetClientSize(&w, &h);
    const double scale = canvas_->GetContentScaleFactor();
    w = static_cast<int>(std::lround(w * scale));
    h = static_cast<int>(std::lround(h * scale));
    canvas_->OnPaintInput();
    return guitest::ReadBackBuffer(0, 0, w, h, h);
  }
  static Rgb At(const guitest::RgbImage& image, int x, int y) {
    const std::uint8_t* p = image.At(x, y);
    return {p[0], p[1], p[2]};
  }

  CSpace space_;
  CSpaceSwitch current_{&space_};
  Log log_;
  wxFrame* frame_ = nullptr;
  wxGLCanvasForView* canvas_ = nullptr;
};

}  // namespace orvo::test
