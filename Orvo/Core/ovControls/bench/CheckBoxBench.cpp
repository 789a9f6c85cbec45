// Frames of a canvas full of unchanged check boxes against the same frame
// drawn without the view toolkit, in the same run.
//
// Run it by hand under a virtual X server at 24-bit depth (release build):
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/rel/Orvo/Core/ovControls/ovControls_bench
//
// - UnchangedCheckBoxes/N: a 1280 x 1024 canvas whose root holds N check
//   boxes made by name (standard look, labels "Box 0" ...), in cells of
//   100 x 24. One frame renders the tree (the display forced, as a paint
//   forces it), glFinish, SwapBuffers. In turns with it, the frame of the
//   reference: the background, then for each box a bind, the same drawing
//   state and one quad of the box's size (ovView's BareQuads, as in its
//   RefBareQuads). `vs_bare` is the reference's time over ours (goal at
//   least 0.9); `runs_per_frame` counts the boxes' textures painted again
//   per frame of ours (0: nothing changed, nothing is painted).
//
// The work of one frame never depends on time.
#include <benchmark/benchmark.h>

#include <GL/gl.h>
#include <wx/frame.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "guitest/BenchMain.h"
#include "ovControls/OvControlsModule.h"
#include "ovControls/buttons/CheckBox.h"
#include "ovControls/gen/CreateCheckBox.h"
#include "ovControls/gen/RegisterStandardControls.h"
#include "ovControls/tests/ControlTestModels.h"
#include "ovObject/CSpace.h"
#include "ovObject/CSpaceLock.h"
#include "ovObject/ThreadState.h"
#include "ovView/DrawingState.h"
#include "ovView/GLCanvasForView.h"
#include "ovView/bench/BareQuads.h"
#include "ovView/gen/CreateViewFactoryRegistry.h"
#include "ovView/gen/IViewFactoryRegistry.h"
#include "ovView/gen/SetTheViewFactoryRegistry.h"
#include "ovView/tests/TestViews.h"

namespace orvo {
namespace {

using Clock = std::chrono::steady_clock;
using test::TestChoice;
using test::TestView;

constexpr int kCanvasWidth = 1280;
constexpr int kCanvasHeight = 1024;
constexpr int kCellWidth = 100;
constexpr int kCellHeight = 24;

class Window {
 public:
  Window() {
    RegisterOvControlsModule();
    frame_ = new wxFrame(nullptr, wxID_ANY, "ovControls_bench", wxPoint(0, 0), wxSize(kCanvasWidth, kCanvasHeight));
    canvas_ = new wxGLCanvasForView(frame_, wxGLCanvasForView::kMainFrameAttributes);
    frame_->SetClientSize(kCanvasWidth, kCanvasHeight);
    {
      CSpaceLock lock(ECSpaceLockMode::Transaction);
      const ptr<IViewFactoryRegistry> registry = CreateViewFactoryRegistry();
      RegisterStandardControls(registry);
      SetTheViewFactoryRegistry(registry);
      root_ = TestView::Make("root", nullptr, kCanvasWidth, kCanvasHeight);
      root_->draw = [this](TestView&) {
        for (const Box& b : boxes_) DrawChildViewInRect(b.rect, b.view);
      };
      canvas_->SetRootView(root_->AsView(), {kCanvasWidth, kCanvasHeight});
    }
    if (!guitest::ShowAndWait(frame_)) std::fprintf(stderr, "The benchmark's window never showed.\n");
    guitest::PumpEventsUntil([&] { return root_->draws > 0; });
  }
  ~Window() {
    SetBoxes(0);
    guitest::DestroyAndWait(frame_);
    SetTheViewFactoryRegistry(nullptr);
  }

  bool Ok() const { return canvas_->GetClientSize() == wxSize(kCanvasWidth, kCanvasHeight); }

  // Gives the root n check boxes, each painted once.
  void SetBoxes(int n) {
    {
      CSpaceLock lock(ECSpaceLockMode::Transaction);
      for (const Box& b : boxes_) root_->RemoveChild(b.view);
      boxes_.clear();
      const int columns = kCanvasWidth / kCellWidth;
      for (int i = 0; i < n; ++i) {
        TestChoice* model = TestChoice::Make("Box " + std::to_string(i), i % 2 == 0);
        const ptr<IView> view = CreateCheckBox(model->AsBool());
        const Box2d rect{static_cast<coord_t>(i % columns * kCellWidth), static_cast<coord_t>(i / columns * kCellHeight),
                         view.GetSuggestedWidth(), view.GetSuggestedHeight()};
        root_->AddChild(view, rect);
        boxes_.push_back(Box{view, rect});
      }
    }
    canvas_->ProcessPendingViewWork();
    Frame();  // every texture painted
  }

  void Frame() {
    canvas_->OnPaintInput();
    glFinish();
    canvas_->SwapBuffers();
  }
  void BareFrame(const bench::BareQuads& quads) {
    bench::BeginBareFrame(kCanvasWidth, kCanvasHeight);
    quads.Draw();
    glFinish();
    canvas_->SwapBuffers();
  }

  std::vector<Box2d> Rects() const {
    std::vector<Box2d> rects;
    for (const Box& b : boxes_) rects.push_back(b.rect);
    return rects;
  }
  // How many times the boxes' textures have been painted.
  int64 Runs() const {
    int64 runs = 0;
    for (const Box& b : boxes_) runs += static_cast<CheckBox*>(b.view.Object)->GetTexture().node.runs;
    return runs;
  }

 private:
  struct Box {
    ptr<IView> view;
    Box2d rect;
  };

  CSpace space_;
  CSpaceSwitch current_{&space_};
  wxFrame* frame_;
  wxGLCanvasForView* canvas_;
  TestView* root_ = nullptr;
  std::vector<Box> boxes_;
};

Window* gWindow = nullptr;

// What the reference's textures show: a box of the standard look's colour.
void PaintPlainBox(cairo_t* cr, const Box2d& box) {
  cairo_set_source_rgba(cr, 0.92, 0.96, 1, 1);
  cairo_rectangle(cr, 3, 3, box.h - 6, box.h - 6);
  cairo_fill(cr);
}

void UnchangedCheckBoxes(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  gWindow->SetBoxes(n);
  if (!gWindow->Ok()) state.SkipWithError("the canvas is not 1280 x 1024");
  const bench::BareQuads bare(gWindow->Rects(), PaintPlainBox);
  const int64 runsBefore = gWindow->Runs();
  // In turns, so that the noise of a shared machine falls on both alike.
  Clock::duration ours{}, reference{};
  bool oursFirst = true;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    oursFirst ? gWindow->Frame() : gWindow->BareFrame(bare);
    const auto t1 = Clock::now();
    oursFirst ? gWindow->BareFrame(bare) : gWindow->Frame();
    const auto t2 = Clock::now();
    (oursFirst ? ours : reference) += t1 - t0;
    (oursFirst ? reference : ours) += t2 - t1;
    oursFirst = !oursFirst;
  }
  const double frames = static_cast<double>(state.iterations());
  state.counters["fps"] = frames / std::chrono::duration<double>(ours).count();
  state.counters["bare_fps"] = frames / std::chrono::duration<double>(reference).count();
  state.counters["vs_bare"] = std::chrono::duration<double>(reference) / std::chrono::duration<double>(ours);
  state.counters["runs_per_frame"] = static_cast<double>(gWindow->Runs() - runsBefore) / frames;
  gWindow->SetBoxes(0);
}

BENCHMARK(UnchangedCheckBoxes)->Arg(500)->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace
}  // namespace orvo

int main(int argc, char** argv) {
  return orvo::guitest::RunWindowBenchmarks(argc, argv, "The benchmark", orvo::gWindow);
}
