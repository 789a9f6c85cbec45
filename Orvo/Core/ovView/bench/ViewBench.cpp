// Frames of a canvas full of textured views, and texture uploads, against
// references doing the same work without the view toolkit, in the same run.
//
// Run it by hand under a virtual X server at 24-bit depth (release build):
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/rel/Orvo/Core/ovView/ovView_bench
//
// - ComposeViews/N: a 1280 x 1024 canvas whose root holds N views of 40 x 40,
//   each drawing an unchanged DependentTexture. One frame renders the tree
//   (the display forced, as a paint does), glFinish, SwapBuffers. Each
//   iteration also renders, in turns with it, the frame of RefBareQuads/N, so
//   `vs_bare` is ours over the reference within the same run.
// - RefBareQuads/N: the floor of that frame: the background, then for each
//   of N textures a bind, the same drawing state and one quad, no views.
// - RefOneBatch/N: all N quads from one texture in one batch (the fill rate
//   ceiling of the OpenGL implementation); RefEmptyFrame: the background
//   alone.
// - TextureUpload/S: S x S pixels uploaded by CairoTextureBuffer's
//   UploadAndRelease and by UploadImageToBoundTexture (GraphicsMagick), in
//   turns with a bare glTexImage2D of the same bytes and a memcpy of them;
//   bandwidths in MB/s and each ratio to the bare upload.
//
// Frame rates are counters (`fps`); the work of one frame never depends on
// time.
#include <benchmark/benchmark.h>

#include <GL/gl.h>
#include <wx/frame.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "guitest/BenchMain.h"
#include "ovView/bench/BareQuads.h"
#include "ovImage/MagickImage.h"
#include "ovModel/GraphicsMagick.h"
#include "ovObject/CSpace.h"
#include "ovObject/ThreadState.h"
#include "ovView/CairoDrawing.h"
#include "ovView/DrawingState.h"
#include "ovView/GLCanvasForView.h"
#include "ovView/GLDrawing.h"
#include "ovView/OvViewModule.h"
#include "ovView/Texture.h"
#include "ovView/tests/TestImages.h"
#include "ovView/tests/TestViews.h"

namespace orvo {
namespace {

using Clock = std::chrono::steady_clock;
using test::TestView;

constexpr int kCanvasWidth = 1280;
constexpr int kCanvasHeight = 1024;
constexpr int kSide = 40;

// Where the i-th view of a frame lies: a grid of 32 x 25 cells, and the
// cells again, shifted by half a view, for views beyond 800.
Box2d CellOf(int i) {
  const int columns = kCanvasWidth / kSide, rows = kCanvasHeight / kSide;
  const int layer = i / (columns * rows), cell = i % (columns * rows);
  const float64 shift = (layer % 2) * kSide / 2.0;
  return Box2d{(cell % columns) * kSide + shift, (cell / columns) * kSide + shift, kSide, kSide};
}

// What every view paints into its texture: a raised face.
void PaintFace(cairo_t* cr, const Box2d& box) {
  CairoDrawShadedFace(cr, box, EShadowEffect::RaisedMax, EFaceLightingEffect::ConvexHoriz,
                      ColourRGBA{0.55f, 0.7f, 0.95f, 1}, 4);
}

// The window of the benchmarks: a frame whose client area is the canvas, in
// this thread's object space.
class Window {
 public:
  Window() {
    RegisterOvViewModule();
    frame_ = new wxFrame(nullptr, wxID_ANY, "ovView_bench", wxPoint(0, 0), wxSize(kCanvasWidth, kCanvasHeight));
    canvas_ = new wxGLCanvasForView(frame_, wxGLCanvasForView::kMainFrameAttributes);
    frame_->SetClientSize(kCanvasWidth, kCanvasHeight);
    root_ = TestView::Make("root", nullptr, kCanvasWidth, kCanvasHeight);
    canvas_->SetRootView(root_->AsView(), {kCanvasWidth, kCanvasHeight});
    if (!guitest::ShowAndWait(frame_)) std::fprintf(stderr, "The benchmarks' window never showed.\n");
    // The first paint makes the context current; it stays so.
    guitest::PumpEventsUntil([&] { return root_->draws > 0; });
  }
  ~Window() {
    SetViews(0);
    guitest::DestroyAndWait(frame_);
  }

  wxGLCanvasForView& Canvas() { return *canvas_; }
  bool Ok() const { return canvas_->GetClientSize() == wxSize(kCanvasWidth, kCanvasHeight); }

  // Gives the root n views, each with a texture painted once.
  void SetViews(int n) {
    if (static_cast<int>(views_.size()) == n) return;
    for (View& v : views_) root_->RemoveChild(v.view);
    canvas_->ProcessPendingViewWork();
    views_.clear();
    textures_.clear();
    for (int i = 0; i < n; ++i) {
      TestView* v = TestView::Make("v", nullptr, kSide, kSide);
      auto texture = std::make_unique<DependentTexture>(
          [v](GLTextureId2& t) { GenerateCairoTexture(t, v->AsView(), PaintFace); });
      DependentTexture* t = texture.get();
      v->draw = [t](TestView&) { DrawViewTexture(*t, false, true, 1.0); };
      v->onDestroy = [t](TestView&) { t->node.Evict(); };
      root_->AddChild(v, CellOf(i));
      views_.push_back(View{v, CellOf(i)});
      textures_.push_back(std::move(texture));
    }
    root_->draw = [this](TestView&) {
      for (const View& v : views_) DrawChildViewInRect(v.rect, v.view->AsView());
    };
    canvas_->ProcessPendingViewWork();
    Frame();  // every texture generated
  }

  // One frame of the view tree.
  void Frame() {
    canvas_->OnPaintInput();
    glFinish();
    canvas_->SwapBuffers();
  }

 private:
  struct View {
    TestView* view;
    Box2d rect;
  };

  CSpace space_;
  CSpaceSwitch current_{&space_};
  wxFrame* frame_;
  wxGLCanvasForView* canvas_;
  TestView* root_;
  std::vector<View> views_;
  std::vector<std::unique_ptr<DependentTexture>> textures_;
};

Window* gWindow = nullptr;

// The references' frames: the canvas's own frame set-up and background,
// then what each draws.
void BeginFrame() { bench::BeginBareFrame(kCanvasWidth, kCanvasHeight); }
void EndFrame() {
  glFinish();
  gWindow->Canvas().SwapBuffers();
}

// n textures of the views' look, uploaded once, at the views' cells.
class BareTextures {
 public:
  explicit BareTextures(int n) : quads_(Cells(n), PaintFace) {}

  // The frame of RefBareQuads.
  void Frame() const {
    BeginFrame();
    quads_.Draw();
    EndFrame();
  }
  GLuint First() const { return quads_.First(); }

 private:
  static std::vector<Box2d> Cells(int n) {
    std::vector<Box2d> cells;
    for (int i = 0; i < n; ++i) cells.push_back(CellOf(i));
    return cells;
  }
  bench::BareQuads quads_;
};

void SetFps(benchmark::State& state, const char* name, Clock::duration total) {
  state.counters[name] = static_cast<double>(state.iterations()) / std::chrono::duration<double>(total).count();
}

void ComposeViews(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  gWindow->SetViews(n);
  if (!gWindow->Ok()) state.SkipWithError("the canvas is not 1280 x 1024");
  const BareTextures bare(n);
  // In turns, so that the noise of a shared machine falls on both alike.
  Clock::duration ours{}, reference{};
  bool oursFirst = true;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    oursFirst ? gWindow->Frame() : bare.Frame();
    const auto t1 = Clock::now();
    oursFirst ? bare.Frame() : gWindow->Frame();
    const auto t2 = Clock::now();
    (oursFirst ? ours : reference) += t1 - t0;
    (oursFirst ? reference : ours) += t2 - t1;
    oursFirst = !oursFirst;
  }
  SetFps(state, "fps", ours);
  SetFps(state, "bare_fps", reference);
  state.counters["vs_bare"] = std::chrono::duration<double>(reference) / std::chrono::duration<double>(ours);
  gWindow->SetViews(0);
}

void RefBareQuads(benchmark::State& state) {
  const BareTextures bare(static_cast<int>(state.range(0)));
  const auto t0 = Clock::now();
  for (auto _ : state) bare.Frame();
  SetFps(state, "fps", Clock::now() - t0);
}

void RefOneBatch(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const BareTextures one(1);
  const auto t0 = Clock::now();
  for (auto _ : state) {
    BeginFrame();
    glBindTexture(GL_TEXTURE_2D, one.First());
    SetTextureDrawState(false, true, 1.0);
    // The corners in DrawTexturedQuad's order, as texture coordinates.
    static constexpr int kCorners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    glBegin(GL_QUADS);
    for (int i = 0; i < n; ++i) {
      const Box2d r = CellOf(i);
      for (const auto& [u, v] : kCorners) {
        glTexCoord2d(u, v);
        glVertex2d(r.x + u * r.w, r.y + v * r.h);
      }
    }
    glEnd();
    EndFrame();
  }
  SetFps(state, "fps", Clock::now() - t0);
}

void RefEmptyFrame(benchmark::State& state) {
  const auto t0 = Clock::now();
  for (auto _ : state) {
    BeginFrame();
    EndFrame();
  }
  SetFps(state, "fps", Clock::now() - t0);
}

// ---- Uploads

void TextureUpload(benchmark::State& state) {
  const int side = static_cast<int>(state.range(0));
  const size_t bytes = static_cast<size_t>(side) * side * 4;
  // A picture with straight alpha, and the same bytes as a texture takes
  // them.
  const MagickImage image = test::MakeImage(side, side, [](int x, int y) {
    return test::Bgro{x & 255, y & 255, (x + y) & 255, (x * y) & 255};
  });
  BgraBuffer source;
  ImageToBgraBuffer(image, source);
  std::vector<uint8> copy(bytes);
  GLuint name = 0;
  glGenTextures(1, &name);
  glBindTexture(GL_TEXTURE_2D, name);

  // Each step in turns with the others, in a rotating order.
  enum { kCairo, kImage, kBare, kCopy, kSteps };
  Clock::duration time[kSteps]{};
  int first = 0;
  for (auto _ : state) {
    for (int k = 0; k < kSteps; ++k) {
      const int step = (first + k) % kSteps;
      // The painted buffer is made outside the measured time: only its
      // upload and release are the step's.
      std::unique_ptr<CairoTextureBuffer> buffer;
      if (step == kCairo) {
        buffer = std::make_unique<CairoTextureBuffer>(side, side);
        cairo_surface_flush(buffer->surface);
        std::memcpy(buffer->pixels, source.bytes.data(), bytes);
        cairo_surface_mark_dirty(buffer->surface);
      }
      const auto t0 = Clock::now();
      switch (step) {
        case kCairo: buffer->UploadAndRelease(); break;
        case kImage: UploadImageToBoundTexture(image); break;
        case kBare:
          glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, side, side, 0, GL_BGRA, GL_UNSIGNED_BYTE, source.bytes.data());
          break;
        default:
          std::memcpy(copy.data(), source.bytes.data(), bytes);
          benchmark::ClobberMemory();
          break;
      }
      time[step] += Clock::now() - t0;
    }
    first = (first + 1) % kSteps;
  }
  glDeleteTextures(1, &name);

  auto mbPerSecond = [&](int step) {
    return static_cast<double>(state.iterations()) * static_cast<double>(bytes) / 1e6 /
           std::chrono::duration<double>(time[step]).count();
  };
  state.counters["cairo_MBps"] = mbPerSecond(kCairo);
  state.counters["image_MBps"] = mbPerSecond(kImage);
  state.counters["bare_MBps"] = mbPerSecond(kBare);
  state.counters["memcpy_MBps"] = mbPerSecond(kCopy);
  state.counters["cairo_vs_bare"] = mbPerSecond(kCairo) / mbPerSecond(kBare);
  state.counters["image_vs_bare"] = mbPerSecond(kImage) / mbPerSecond(kBare);
}

BENCHMARK(ComposeViews)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(RefBareQuads)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->MinTime(1);
BENCHMARK(RefOneBatch)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->MinTime(1);
BENCHMARK(RefEmptyFrame)->Unit(benchmark::kMillisecond)->MinTime(1);
BENCHMARK(TextureUpload)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace
}  // namespace orvo

int main(int argc, char** argv) {
  orvo::InitialiseGraphicsMagick();
  return orvo::guitest::RunWindowBenchmarks(argc, argv, "The benchmarks", orvo::gWindow);
}
