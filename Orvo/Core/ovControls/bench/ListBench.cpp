// Long text lists against the same list of 100 items, in the same run.
//
// Run it with the controls' benchmark (see CheckBoxBench.cpp;
// `--benchmark_filter=List` runs these alone). Each list is a text list box
// of the standard look over a model of N items made when asked ("Item 0",
// "Item 1", ...: the model holds nothing), in a simple scroll view that
// fills the canvas of a window of its own, 400 x 600; a frame is the
// canvas's (the view toolkit's work, Cairo's painting, the upload and the
// composition by OpenGL) and glFinish. The standard controls are those the
// benchmark's main window installed.
//
// - ListFirstFrame/N: one turn makes the list and its scroll view, links
//   them into the canvas and draws the first frame; then the list is taken
//   out and collected. Our turn (N items) and the reference's (100 items)
//   alternate, each in its window, after an untimed turn of each. `vs_100_items` is our time over the
//   reference's (goal at most 2); `mb_vs_100_items` is what the heap holds
//   after our first frame beyond what it held before, less the same for
//   the reference, in MB (goal under 64; glibc's bytes in use, mallinfo2's
//   uordblks and hblkhd, which count the renderer's textures too).
// - ListScrolledFrame/N: both lists shown; one iteration scrolls each by
//   40 pixels (a notch of the wheel) and draws a frame, in turns: ours goes
//   down and down, the reference, whose 1,700 pixels show 600, goes down to
//   its end and starts again at the top. `vs_100_items` is our time a frame
//   over the reference's (goal at most 1.2); `paints_per_frame` counts the
//   paintings of our list's texture a frame (the reference's whole list
//   fits one texture and is never painted again; ours holds the part shown
//   and as much again above and below, painted anew when the part shown
//   leaves it).
//
// The work of one iteration never depends on time.
#include <benchmark/benchmark.h>

#include <GL/gl.h>
#include <malloc.h>
#include <wx/frame.h>

#include <chrono>
#include <cstdio>
#include <memory>

#include "guitest/GuiTest.h"
#include "ovControls/OvControlsModule.h"
#include "ovControls/gen/CreateSimpleScrollView.h"
#include "ovControls/gen/CreateTextListBox.h"
#include "ovControls/lists/TextListBox.h"
#include "ovControls/scrolling/ScrollView.h"
#include "ovControls/tests/ListTestModels.h"
#include "ovObject/CSpace.h"
#include "ovObject/CSpaceLock.h"
#include "ovObject/ThreadState.h"
#include "ovView/DrawingState.h"
#include "ovView/GLCanvasForView.h"
#include "ovView/tests/TestViews.h"

namespace orvo {
namespace {

using ListClock = std::chrono::steady_clock;

constexpr int kListCanvasWidth = 400;
constexpr int kListCanvasHeight = 600;
constexpr int64 kReferenceItems = 100;
constexpr coord_t kNotch = 40;

// The bytes the heap holds now.
double HeapBytes() {
  const struct mallinfo2 m = mallinfo2();
  return static_cast<double>(m.uordblks + m.hblkhd);
}

class ListWindow {
 public:
  ListWindow() {
    RegisterOvControlsModule();
    frame_ = new wxFrame(nullptr, wxID_ANY, "ovControls_bench list", wxPoint(0, 0),
                         wxSize(kListCanvasWidth, kListCanvasHeight));
    canvas_ = new wxGLCanvasForView(frame_, wxGLCanvasForView::kMainFrameAttributes);
    frame_->SetClientSize(kListCanvasWidth, kListCanvasHeight);
    {
      CSpaceLock lock(ECSpaceLockMode::Transaction);
      root_ = test::TestView::Make("root", nullptr, kListCanvasWidth, kListCanvasHeight);
      root_->draw = [this](test::TestView&) {
        if (scroll_) DrawChildViewInRect(Rect(), scroll_);
      };
      canvas_->SetRootView(root_->AsView(), {kListCanvasWidth, kListCanvasHeight});
    }
    if (!guitest::ShowAndWait(frame_)) std::fprintf(stderr, "The benchmark's window never showed.\n");
    guitest::PumpEventsUntil([&] { return root_->draws > 0; });
  }
  ~ListWindow() {
    Clear();
    guitest::DestroyAndWait(frame_);
  }

  bool Ok() const { return canvas_->GetClientSize() == wxSize(kListCanvasWidth, kListCanvasHeight); }

  // A list of n items in its scroll view, drawn in a first frame.
  void Show(int64 n) {
    {
      CSpaceLock lock(ECSpaceLockMode::Transaction);
      list_ = CreateTextListBox(test::ManyItems::Make(n)->AsList());
      scroll_ = CreateSimpleScrollView(list_);
      root_->AddChild(scroll_, Rect());
    }
    canvas_->ProcessPendingViewWork();
    Frame();
  }
  // The list out of the canvas, and everything it held collected.
  void Clear() {
    if (scroll_) {
      CSpaceLock lock(ECSpaceLockMode::Transaction);
      root_->RemoveChild(scroll_);
      scroll_ = nullptr;
      list_ = nullptr;
    }
    canvas_->ProcessPendingViewWork();
    GetThreadCSpace()->SynchronousGc();
  }

  // The list shown at `down` pixels from its top, and a frame.
  void ScrollTo(coord_t down) {
    {
      CSpaceLock lock(ECSpaceLockMode::Transaction);
      static_cast<SimpleScrollModel*>(scroll_.GetViewModel().Object)->SetTranslateY(-down);
    }
    Frame();
  }
  void Frame() {
    canvas_->OnPaintInput();
    glFinish();
  }

  // How tall the list is, and how many times its texture was painted.
  coord_t Height() {
    CSpaceLock lock(ECSpaceLockMode::SharedRead);
    return list_.GetSuggestedHeight();
  }
  int64 Paints() { return static_cast<TextListBox*>(list_.Object)->GetTexture().node.runs; }

 private:
  static Box2d Rect() { return Box2d{0, 0, kListCanvasWidth, kListCanvasHeight}; }

  wxFrame* frame_;
  wxGLCanvasForView* canvas_;
  test::TestView* root_ = nullptr;
  ptr<IView> list_;
  ptr<IView> scroll_;
};

// One side of a comparison: its time and what it adds to the heap.
struct Side {
  ListClock::duration time{};
  double bytes = 0;
};

void ListFirstFrame(benchmark::State& state) {
  CSpace space;
  CSpaceSwitch current(&space);
  ListWindow ours, reference;
  if (!ours.Ok() || !reference.Ok()) state.SkipWithError("a canvas is not 400 x 600");
  const auto turn = [](ListWindow& w, int64 n, Side& side) {
    const double before = HeapBytes();
    const auto t0 = ListClock::now();
    w.Show(n);
    side.time += ListClock::now() - t0;
    side.bytes += HeapBytes() - before;
    w.Clear();
  };
  // An untimed turn of each first: the fonts' and glyphs' caches filled.
  Side o, r;
  turn(ours, state.range(0), o);
  turn(reference, kReferenceItems, r);
  o = r = Side{};
  bool oursFirst = true;
  for (auto _ : state) {
    if (oursFirst) turn(ours, state.range(0), o);
    turn(reference, kReferenceItems, r);
    if (!oursFirst) turn(ours, state.range(0), o);
    oursFirst = !oursFirst;
  }
  const double turns = static_cast<double>(state.iterations());
  state.counters["ms_first_frame"] = std::chrono::duration<double, std::milli>(o.time).count() / turns;
  state.counters["ref_ms_first_frame"] = std::chrono::duration<double, std::milli>(r.time).count() / turns;
  state.counters["vs_100_items"] = std::chrono::duration<double>(o.time) / std::chrono::duration<double>(r.time);
  state.counters["mb_first_frame"] = o.bytes / turns / 1e6;
  state.counters["mb_vs_100_items"] = (o.bytes - r.bytes) / turns / 1e6;
}

void ListScrolledFrame(benchmark::State& state) {
  CSpace space;
  CSpaceSwitch current(&space);
  ListWindow ours, reference;
  if (!ours.Ok() || !reference.Ok()) state.SkipWithError("a canvas is not 400 x 600");
  ours.Show(state.range(0));
  reference.Show(kReferenceItems);
  const coord_t oursEnd = ours.Height() - kListCanvasHeight;
  const coord_t referenceEnd = reference.Height() - kListCanvasHeight;
  coord_t oursAt = 0, referenceAt = 0;
  const auto oursFrame = [&] {
    oursAt = oursAt + kNotch > oursEnd ? 0 : oursAt + kNotch;
    ours.ScrollTo(oursAt);
  };
  const auto referenceFrame = [&] {
    referenceAt = referenceAt + kNotch > referenceEnd ? 0 : referenceAt + kNotch;
    reference.ScrollTo(referenceAt);
  };
  // Both lists scrolled once, so that each frame below is a scroll.
  oursFrame();
  referenceFrame();
  const int64 paints = ours.Paints();
  ListClock::duration o{}, r{};
  bool oursFirst = true;
  for (auto _ : state) {
    const auto t0 = ListClock::now();
    oursFirst ? oursFrame() : referenceFrame();
    const auto t1 = ListClock::now();
    oursFirst ? referenceFrame() : oursFrame();
    const auto t2 = ListClock::now();
    (oursFirst ? o : r) += t1 - t0;
    (oursFirst ? r : o) += t2 - t1;
    oursFirst = !oursFirst;
  }
  const double frames = static_cast<double>(state.iterations());
  state.counters["us_per_frame"] = std::chrono::duration<double, std::micro>(o).count() / frames;
  state.counters["ref_us_per_frame"] = std::chrono::duration<double, std::micro>(r).count() / frames;
  state.counters["vs_100_items"] = std::chrono::duration<double>(o) / std::chrono::duration<double>(r);
  state.counters["paints_per_frame"] = static_cast<double>(ours.Paints() - paints) / frames;
}

BENCHMARK(ListFirstFrame)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(ListScrolledFrame)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond)->MinTime(2);

}  // namespace
}  // namespace orvo
