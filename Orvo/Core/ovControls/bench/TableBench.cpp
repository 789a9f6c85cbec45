// Frames of a long table scrolled by its parent, against the same frames of
// a short one, in the same run.
//
// Run it with the controls' benchmark (see CheckBoxBench.cpp); it needs no
// window of its own: both tables live in windows whose toolkit only records
// (ovView's TestWindow), so a frame is the view toolkit's work alone.
//
// - TableOffsetFrame/N: a 4-column table of N rows, each 20 pixels high
//   (specified, so the layout asks no child for its size), in a 600 x 600
//   parent that draws it offset upwards. One frame moves the offset down by
//   one row (over the first 70 rows, then back to the top) and renders the
//   tree: the table finds its visible rows by binary search over its grid
//   margins and draws the 31 or so rows that show (their children are cached
//   by the model). In turns with it, the same frame of a table of 100 rows.
//   `vs_100_rows` is our time over the 100-row table's (goal at most 1.25:
//   a frame costs what shows, not what the table holds).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "ovControls/gen/CreateTableCtrl.h"
#include "ovControls/tests/ContainerTestModels.h"

namespace orvo {
namespace {

using Clock = std::chrono::steady_clock;
using test::SizedView;
using test::TestTableModel;
using test::TestView;
using test::TestWindow;

constexpr coord_t kRowHeight = 20;
constexpr coord_t kParentSize = 600;
constexpr int kOffsetRows = 70;

// A window whose root draws a table of `rows` rows at an offset.
class OffsetTable {
 public:
  explicit OffsetTable(ssize_t rows) : window_(std::make_unique<TestWindow>()) {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    model_ = TestTableModel::Make(rows, 4);
    model_->makeCell = [](ssize_t, ssize_t) { return SizedView::Make("C", nullptr, 40, 16)->AsView(); };
    model_->colWidth = [](ssize_t) { return 50.0; };
    model_->rowHeight = [](ssize_t) { return kRowHeight; };
    table_ = CreateTableCtrl(model_->AsModel());
    const Box2d rect{0, 0, 200, static_cast<coord_t>(rows) * kRowHeight};
    root_ = TestView::Make("root", nullptr, kParentSize, kParentSize);
    root_->AddChild(table_, rect);
    root_->draw = [this, rect](TestView&) {
      DrawChildViewInRect(Box2d{rect.x, rect.y - offset_, rect.w, rect.h}, table_);
    };
    window_->SetRootView(root_->AsView(), {kParentSize, kParentSize});
    window_->OnSizeInput(static_cast<int32>(kParentSize), static_cast<int32>(kParentSize));
  }
  ~OffsetTable() { window_.reset(); }

  void Frame() {
    step_ = (step_ + 1) % kOffsetRows;
    offset_ = step_ * kRowHeight;
    window_->OnPaintInput();
  }
  long CellsAsked() const { return model_->cellViewCalls; }

 private:
  std::unique_ptr<TestWindow> window_;
  TestTableModel* model_ = nullptr;
  ptr<IView> table_;
  TestView* root_ = nullptr;
  coord_t offset_ = 0;
  int step_ = 0;
};

void TableOffsetFrame(benchmark::State& state) {
  RegisterOvControlsModule();
  CSpace space;
  CSpaceSwitch current(&space);
  {
    OffsetTable ours(state.range(0));
    OffsetTable reference(100);
    // Every visible child made and every node computed before timing.
    for (int i = 0; i < kOffsetRows; ++i) {
      ours.Frame();
      reference.Frame();
    }
    const long asked = ours.CellsAsked();
    Clock::duration oursTime{}, referenceTime{};
    bool oursFirst = true;
    for (auto _ : state) {
      const auto t0 = Clock::now();
      oursFirst ? ours.Frame() : reference.Frame();
      const auto t1 = Clock::now();
      oursFirst ? reference.Frame() : ours.Frame();
      const auto t2 = Clock::now();
      (oursFirst ? oursTime : referenceTime) += t1 - t0;
      (oursFirst ? referenceTime : oursTime) += t2 - t1;
      oursFirst = !oursFirst;
    }
    const double frames = static_cast<double>(state.iterations());
    state.counters["vs_100_rows"] = std::chrono::duration<double>(oursTime) / std::chrono::duration<double>(referenceTime);
    state.counters["us_per_frame"] = std::chrono::duration<double, std::micro>(oursTime).count() / frames;
    state.counters["cells_per_frame"] = static_cast<double>(ours.CellsAsked() - asked) / frames;
  }
}

BENCHMARK(TableOffsetFrame)->Arg(100000)->Unit(benchmark::kMicrosecond)->MinTime(2);

}  // namespace
}  // namespace orvo
