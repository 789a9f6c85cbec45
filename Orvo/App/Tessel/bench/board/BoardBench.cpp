// Frames of the puzzle's board against the same textures drawn as bare
// quads, in the same run.
//
// Run it by hand under a virtual X server at 24-bit depth (release build):
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/rel/Orvo/App/Tessel/Tessel_board_bench
//
// - BoardFrame/N: a 1280 x 1024 canvas showing a puzzle's view stack (the
//   board in its transform at Scale 1, no status text) over N pieces of a
//   generated 1024 x 768 picture (10 x 12, 25 x 40 and 61 x 82, the
//   new-puzzle dialog's largest), laid out and at rest, every texture
//   uploaded. One frame renders the tree (the display forced, as a paint
//   forces it), glFinish, SwapBuffers: the backdrop, the ghost, every group
//   with its shadows and pieces, and the users' icons. In turns with it,
//   the frame of RefBareQuads/2N: the canvas's frame set-up and background
//   (ovView's BeginBareFrame), then the board's own 2N textures, shadow and
//   piece, group by group as the board orders them, each a bind, the same
//   drawing state (linear filtering, premultiplied blending) and one quad
//   at the place the board draws it, no views. `vs_bare` is the
//   reference's time over ours (goal at least 0.9 at 5,002 pieces);
//   `draws_per_frame` counts the board's drawings per frame of ours (1).
// - BoardFrameMoving/N: the same board while piece 0's group glides (a
//   movement of an hour, so it lasts the whole run): every frame evaluates
//   it, and the board's animation thread ticks after every frame.
//   `vs_resting` is its `vs_bare` over the resting board's of the same run
//   (goal at least 0.9: a moving frame within 10% of a resting one).
//
// - AtRest/N: an idle client: the window's own event loop waits for events
//   (as the program's does) a second at a time, the canvas showing the
//   board of N pieces at rest under the chat overlay of the room (no
//   message shown), as the room page shows them, or nothing (N = 0), the
//   process's other threads as they are. `core_percent` is the process's
//   processor time over the wall time (goal under 0.5 with the 1,000-piece
//   board); `wakeups_per_s` the context switches of the board's animation
//   thread and the overlay's expiry thread (none without a board).
//
// Each puzzle is made once, and its frames are timed from a settled state:
// the earlier puzzles' objects collected, their textures deleted, a few
// frames of both drawn untimed. `faults` counts the process's minor page
// faults per frame of ours (near 0 when settled).
//
// The work of one frame never depends on time.
#include <benchmark/benchmark.h>

#include <GL/gl.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/timer.h>

#include <malloc.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Tessel/TesselModule.h"
#include "Tessel/activities/ActivityVec.h"
#include "Tessel/chat/Chat.h"
#include "Tessel/chat/ChatOverlay.h"
#include "Tessel/puzzle/PieceAnimation.h"
#include "Tessel/puzzle/PiecePositions.h"
#include "Tessel/puzzle/TesselView.h"
#include "Tessel/puzzle/TesselViewModels.h"
#include "Tessel/tests/BoardSite.h"
#include "guitest/BenchMain.h"
#include "ovControls/gen/RegisterStandardControls.h"
#include "ovModel/gen/MImageRodObject.h"
#include "ovObject/CSpaceLock.h"
#include "ovObject/GarbageCollector.h"
#include "ovView/DrawingState.h"
#include "ovView/GLCanvasForView.h"
#include "ovView/Texture.h"
#include "ovView/bench/BareQuads.h"
#include "ovView/gen/CreateViewFactoryRegistry.h"
#include "ovView/gen/IViewFactoryRegistry.h"
#include "ovView/gen/SetTheViewFactoryRegistry.h"
#include "ovView/tests/TestViews.h"

namespace orvo {
namespace {

using Clock = std::chrono::steady_clock;
using test::TestView;

constexpr int kCanvasWidth = 1280;
constexpr int kCanvasHeight = 1024;
// Where the chat overlay lies: the bottom left.
constexpr Box2d kOverlayRect{0, kCanvasHeight - 300, 700, 300};

// One textured quad of the reference, in canvas pixels.
struct BareQuad {
  uint32 name;
  Box2d rect;
};

class BoardWindow {
 public:
  BoardWindow() {
    RegisterTesselModule();
    char pattern[] = "/tmp/orvo-board-bench-XXXXXX";
    if (::mkdtemp(pattern) != nullptr) usersFolder_ = pattern;
    site_.emplace(usersFolder_);
    frame_ = new wxFrame(nullptr, wxID_ANY, "Tessel_board_bench", wxPoint(0, 0), wxSize(kCanvasWidth, kCanvasHeight));
    canvas_ = new wxGLCanvasForView(frame_, wxGLCanvasForView::kMainFrameAttributes);
    frame_->SetClientSize(kCanvasWidth, kCanvasHeight);
    {
      CSpaceLock lock(ECSpaceLockMode::Transaction);
      registry_ = CreateViewFactoryRegistry();
      RegisterStandardControls(registry_);
      SetTheViewFactoryRegistry(registry_);
      root_ = TestView::Make("root", nullptr, kCanvasWidth, kCanvasHeight);
      root_->draw = [this](TestView&) {
        if (stack_) DrawChildViewInRect(Box2d{0, 0, kCanvasWidth, kCanvasHeight}, stack_);
        if (overlay_) DrawChildViewInRect(kOverlayRect, overlay_);
      };
      // The room's chat, whose overlay AtRest lays over the board.
      MActivity* node = CreateChatActivity();
      MActivity* root = site_->room->GetRoomModel()->GetRootActivity().Deref();
      AppendActivity(*static_cast<MActivityVec*>(root->GetActivity().Deref().Object), cref<MActivity>(node));
      chat_ = static_cast<MChat*>(node->GetActivity().Deref().Object);
      site_->users->SetRootView(root_->AsView());
      canvas_->SetRootView(root_->AsView(), {kCanvasWidth, kCanvasHeight});
    }
    if (!guitest::ShowAndWait(frame_)) std::fprintf(stderr, "The benchmark's window never showed.\n");
    guitest::PumpEventsUntil([&] { return root_->draws > 0; });
  }
  ~BoardWindow() {
    ShowNothing();
    canvas_->RunInEvent([&] { site_->users->SetRootView({}); });
    canvas_->Hide();
    guitest::DestroyAndWait(frame_);
    SetTheViewFactoryRegistry(nullptr);
    registry_ = nullptr;
    site_.reset();
    std::error_code ec;
    if (!usersFolder_.empty()) std::filesystem::remove_all(usersFolder_, ec);
  }

  bool Ok() const { return canvas_->GetClientSize() == wxSize(kCanvasWidth, kCanvasHeight); }

  // Shows a puzzle of rows x cols pieces, laid out and at rest, and waits
  // until every piece's textures are uploaded; false when they never were.
  // The benchmark library runs a case more than once (to choose its number
  // of iterations): the puzzle shown already is kept, piece 0 at rest.
  bool ShowPuzzle(int32 rows, int32 cols) {
    if (stack_ && rows_ == rows && cols_ == cols) {
      Rest();
      return true;
    }
    ShowNothing();
    // The earlier puzzle's objects are collected before this one's frames
    // are timed: a collection of them would fall on one of ours.
    SynchronousGc();
    app_ = site_->NewPuzzle(rows, cols, 1024, 768, true);
    {
      CSpaceLock lock(ECSpaceLockMode::Transaction);
      stack_ = CreateTesselViewStack(app_);
      root_->AddChild(stack_, Box2d{0, 0, kCanvasWidth, kCanvasHeight});
    }
    canvas_->ProcessPendingViewWork();
    // The root's drawing did not read the new child: a paint makes the
    // board, whose texture job starts as it is linked.
    canvas_->OnPaintInput();
    if (!guitest::PumpEventsUntil([&] { return Uploaded() == rows * cols; }, std::chrono::minutes(10))) return false;
    rows_ = rows;
    cols_ = cols;
    return true;
  }
  void ShowNothing() {
    ShowOverlay(false);
    rows_ = cols_ = 0;
    if (!stack_) return;
    {
      CSpaceLock lock(ECSpaceLockMode::Transaction);
      root_->RemoveChild(stack_);
      stack_ = nullptr;
    }
    canvas_->ProcessPendingViewWork();
  }
  // The chat overlay over the board, or not; a paint makes its cells (and
  // starts its expiry thread).
  void ShowOverlay(bool show) {
    if (show == bool(overlay_)) return;
    {
      CSpaceLock lock(ECSpaceLockMode::Transaction);
      if (show) {
        overlay_ = CreateIconAndMessagesView(chat_, site_->users);
        root_->AddChild(overlay_, kOverlayRect);
      } else {
        root_->RemoveChild(overlay_);
        overlay_ = nullptr;
      }
    }
    canvas_->ProcessPendingViewWork();
    if (show) canvas_->OnPaintInput();
  }

  // Piece 0's group glides across the desktop for an hour (a glide written
  // again to the same target plays on).
  void Glide() {
    gliding_ = true;
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    TesselPiecePosition glide;
    glide.Mode = 1;  // constant speed
    glide.StartPos = MPoint2d{0.1, 0.1};
    glide.Pos = MPoint2d{0.9, 0.9};
    glide.Duration = 3600;
    SetPiecePosition(app_->GetTessel(), 0, glide);
  }
  // Piece 0 rests where its glide began.
  void Rest() {
    if (!gliding_) return;
    gliding_ = false;
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    SetPiecePosition(app_->GetTessel(), 0, RestingRecord(Point2d{0.1, 0.1}));
  }

  void Frame() {
    canvas_->OnPaintInput();
    glFinish();
    canvas_->SwapBuffers();
  }
  void BareFrame(const std::vector<BareQuad>& quads) {
    bench::BeginBareFrame(kCanvasWidth, kCanvasHeight);
    for (const BareQuad& q : quads) {
      glBindTexture(GL_TEXTURE_2D, q.name);
      SetTextureDrawState(true, true, 1.0);
      DrawTexturedQuad(q.rect);
    }
    glFinish();
    canvas_->SwapBuffers();
  }

  // The board's shadow and piece textures, group by group, where the board
  // draws them now, in canvas pixels (the board fills the canvas's width at
  // Scale 1).
  std::vector<BareQuad> Quads() {
    std::vector<BareQuad> quads;
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    TesselView* view = app_->GetView();
    const std::shared_ptr<const TesselGeom> geom = view->GetGeom();
    const Point2d desktop = GetDesktopSize(*app_->GetTessel());
    const Point2d fit = view->FittedSize();
    const float64 kx = geom->Width / desktop.x, ky = geom->Height / desktop.y;
    const float64 s = std::sqrt(geom->Width * geom->Height / geom->NumPieces());
    const float64 sx = 0.02 * s / desktop.x, sy = 0.02 * s / desktop.y;
    const float64 t = view->Animator().GetAnimationTime();
    const auto onCanvas = [&](const Box2d& r, Point2d o, float64 dx, float64 dy) {
      return Box2d{(o.x + r.x * kx + dx) * fit.x, (o.y + r.y * ky + dy) * fit.y, r.w * kx * fit.x, r.h * ky * fit.y};
    };
    const std::vector<GLTextureId2>& pieces = view->Textures().PieceTextures();
    const std::vector<GLTextureId2>& shadows = view->Textures().ShadowTextures();
    for (const std::vector<int32>& group : view->GetGroups().Groups) {
      const Point2d p = view->GetGroupPosition(group.front(), t);
      const Box2d& lb = geom->PieceBoxes[group.front()];
      const Point2d o{p.x - lb.x / desktop.x, p.y - lb.y / desktop.y};
      for (int32 m : group) quads.push_back({shadows[m].name, onCanvas(shadows[m].rect, o, sx, sy)});
      for (int32 m : group) quads.push_back({pieces[m].name, onCanvas(pieces[m].rect, o, 0, 0)});
    }
    return quads;
  }

  int32 Draws() { return app_->GetView()->draws; }

  // The window's event loop, waiting for events, for ms milliseconds.
  void RunEventLoop(int ms) {
    wxEventLoop loop;
    wxTimer timer;
    timer.Bind(wxEVT_TIMER, [&loop](wxTimerEvent&) { loop.Exit(); });
    timer.StartOnce(ms);
    loop.Run();
  }

 private:
  int32 Uploaded() {
    CSpaceLock lock(ECSpaceLockMode::SharedRead);
    TesselView* view = app_ != nullptr ? app_->GetView() : nullptr;
    if (view == nullptr) return 0;
    int32 n = 0;
    for (const GLTextureId2& t : view->Textures().PieceTextures()) n += t.rect.w > 0 && t.rect.h > 0;
    return n;
  }

  std::string usersFolder_;
  std::optional<test::BoardSite> site_;
  wxFrame* frame_ = nullptr;
  wxGLCanvasForView* canvas_ = nullptr;
  ptr<IViewFactoryRegistry> registry_;
  TestView* root_ = nullptr;
  ptr<IView> stack_;
  MChat* chat_ = nullptr;
  ptr<IView> overlay_;
  TesselApp* app_ = nullptr;
  int32 rows_ = 0, cols_ = 0;
  bool gliding_ = false;
};

BoardWindow* gWindow = nullptr;

int64 MinorFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

// The resting board's vs_bare by piece count, for vs_resting.
std::vector<std::pair<int64, double>> gRestingVsBare;

// Ours and the reference in turns, so that the noise of a shared machine
// falls on both alike. Answers vs_bare.
double RunFrames(benchmark::State& state) {
  if (!gWindow->Ok()) state.SkipWithError("the canvas is not 1280 x 1024");
  const std::vector<BareQuad> quads = gWindow->Quads();
  // Untimed frames of both first: the driver's first drawings in a state
  // (its shaders, its memory) are not part of a frame at rest.
  for (int i = 0; i < 3; ++i) {
    gWindow->Frame();
    gWindow->BareFrame(quads);
  }
  const int32 drawsBefore = gWindow->Draws();
  Clock::duration ours{}, reference{};
  int64 faults = 0;
  bool oursFirst = true;
  for (auto _ : state) {
    const int64 f0 = MinorFaults();
    const auto t0 = Clock::now();
    oursFirst ? gWindow->Frame() : gWindow->BareFrame(quads);
    const auto t1 = Clock::now();
    const int64 f1 = MinorFaults();
    oursFirst ? gWindow->BareFrame(quads) : gWindow->Frame();
    const auto t2 = Clock::now();
    faults += oursFirst ? f1 - f0 : MinorFaults() - f1;
    (oursFirst ? ours : reference) += t1 - t0;
    (oursFirst ? reference : ours) += t2 - t1;
    oursFirst = !oursFirst;
  }
  const double frames = static_cast<double>(state.iterations());
  const double vsBare = std::chrono::duration<double>(reference) / std::chrono::duration<double>(ours);
  state.counters["fps"] = frames / std::chrono::duration<double>(ours).count();
  state.counters["bare_fps"] = frames / std::chrono::duration<double>(reference).count();
  state.counters["vs_bare"] = vsBare;
  state.counters["draws_per_frame"] = static_cast<double>(gWindow->Draws() - drawsBefore) / frames;
  state.counters["faults"] = static_cast<double>(faults) / frames;
  state.counters["quads"] = static_cast<double>(quads.size());
  return vsBare;
}

// The processor time of the whole process, in seconds.
double ProcessSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The context switches so far of the threads named (as the kernel keeps
// it, cut to 15 characters) name.
int64 ContextSwitchesOf(const std::string& name) {
  int64 switches = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string threadName;
    std::getline(comm, threadName);
    if (threadName != name.substr(0, 15)) continue;
    std::ifstream status(task.path() / "status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
        switches += std::stoll(line.substr(line.find(':') + 1));
    }
  }
  return switches;
}

// Rows and columns of N pieces.
std::pair<int32, int32> GridOf(int64 n) {
  if (n == 120) return {10, 12};
  if (n == 1000) return {25, 40};
  return {61, 82};
}

void BoardFrame(benchmark::State& state) {
  const auto [rows, cols] = GridOf(state.range(0));
  if (!gWindow->ShowPuzzle(rows, cols)) {
    state.SkipWithError("the textures never arrived");
    return;
  }
  const double vsBare = RunFrames(state);
  std::erase_if(gRestingVsBare, [&](const auto& e) { return e.first == state.range(0); });
  gRestingVsBare.emplace_back(state.range(0), vsBare);
}

void BoardFrameMoving(benchmark::State& state) {
  const auto [rows, cols] = GridOf(state.range(0));
  if (!gWindow->ShowPuzzle(rows, cols)) {
    state.SkipWithError("the textures never arrived");
    return;
  }
  gWindow->Glide();
  const double vsBare = RunFrames(state);
  for (const auto& [n, resting] : gRestingVsBare)
    if (n == state.range(0)) state.counters["vs_resting"] = vsBare / resting;
}

void AtRest(benchmark::State& state) {
  const int64 n = state.range(0);
  if (n == 0) {
    gWindow->ShowNothing();
  } else {
    const auto [rows, cols] = GridOf(n);
    if (!gWindow->ShowPuzzle(rows, cols)) {
      state.SkipWithError("the textures never arrived");
      return;
    }
    gWindow->ShowOverlay(true);
  }
  // Settled first: the paints and the animation's ticks after the change
  // of what is shown.
  gWindow->RunEventLoop(1000);
  double processor = 0, wall = 0;
  int64 switches = 0;
  // The count reads a file per thread: outside the processor time measured.
  const auto wakeups = [] { return ContextSwitchesOf("AnimatePiecesMixin") + ContextSwitchesOf("OverlayMessages"); };
  for (auto _ : state) {
    const int64 s0 = wakeups();
    const double p0 = ProcessSeconds();
    const auto t0 = Clock::now();
    gWindow->RunEventLoop(1000);
    wall += std::chrono::duration<double>(Clock::now() - t0).count();
    processor += ProcessSeconds() - p0;
    switches += wakeups() - s0;
  }
  state.counters["core_percent"] = 100 * processor / wall;
  state.counters["wakeups_per_s"] = static_cast<double>(switches) / wall;
}

// Real time: the GUI thread mostly waits for the renderer's threads, so its
// own processor time would stretch the small puzzles' runs and cut the
// large ones' short.
BENCHMARK(BoardFrame)->Arg(120)->Arg(1000)->Arg(5002)->Unit(benchmark::kMillisecond)->MinTime(3)->UseRealTime();
BENCHMARK(BoardFrameMoving)->Arg(5002)->Unit(benchmark::kMillisecond)->MinTime(3)->UseRealTime();
// Ten seconds each.
BENCHMARK(AtRest)->Arg(0)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

}  // namespace
}  // namespace orvo

int main(int argc, char** argv) {
  // While it bins a frame, the software renderer allocates its drawing
  // state for every texture bound (some 20 MB for 10,000 quads) and frees
  // it once the frame is rasterised. With the allocator's adaptive
  // thresholds, whether that memory goes back to the system depends on what
  // the earlier puzzles left at the top of the heap: when it does, the next
  // frame maps it again and faults on every page, at up to several times
  // the frame's own cost, on ours or the reference, whichever comes next.
  // Fixed thresholds keep it, so both are measured with the memory at rest.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  return orvo::guitest::RunWindowBenchmarks(argc, argv, "The board benchmark", orvo::gWindow);
}
