// One keystroke in a long wrapped text box against the same work done with
// bare Pango, Cairo and OpenGL, in the same run.
//
// Run it with the controls' benchmark (see CheckBoxBench.cpp;
// `--benchmark_filter=Keystroke` runs it alone). It opens a window of its
// own, 400 x 600, whose canvas shows one text box 380 pixels wide.
//
// - KeystrokeInWrappedBox/N: a text box over a model holding N characters
//   of words, wrapped at 372 pixels (the box's margins are 4 on each side),
//   as high as its text, its caret at the end and the keyboard focus on it.
//   One iteration is one key as the canvas delivers it (the event's
//   prologue, then the key under the canvas's Transaction lock: in turns
//   'x' typed at the end and Backspace, so the text stays N or N + 1 long),
//   then a frame of the canvas and glFinish: the model's edit and its
//   change notification, the caret moved (which lays the text out again),
//   the text painted into the texture with Cairo and uploaded, the frame
//   composed. In turns with it, the reference does the same with nothing
//   but Pango, Cairo and OpenGL: the character appended or removed, the
//   text set on a layout of the same font, width and wrapping, its pixel
//   size, a zeroed ARGB32 buffer of the box's size, pango_cairo_show_layout,
//   then the canvas's frame set-up and background (ovView's BeginBareFrame),
//   glTexImage2D, one textured quad of the box, glFinish. `vs_bare` is the
//   reference's time over ours (goal at least 0.8); `runs_per_key` counts
//   the paintings of the box's texture per key (1: the text is painted once
//   a key).
//
// The work of one iteration never depends on time.
#include <benchmark/benchmark.h>
#include <pango/pangocairo.h>

#include <GL/gl.h>
#include <wx/frame.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "guitest/GuiTest.h"
#include "ovControls/OvControlsModule.h"
#include "ovControls/gen/CreateTextBox.h"
#include "ovControls/tests/ScrollingTestModels.h"
#include "ovControls/tests/TextTestModels.h"
#include "ovObject/CSpace.h"
#include "ovObject/CSpaceLock.h"
#include "ovObject/ThreadState.h"
#include "ovView/DrawingState.h"
#include "ovView/GLCanvasForView.h"
#include "ovView/GLDrawing.h"
#include "ovView/bench/BareQuads.h"
#include "ovView/tests/TestViews.h"

namespace orvo {
namespace {

using TextClock = std::chrono::steady_clock;

constexpr int kTextCanvasWidth = 400;
constexpr int kTextCanvasHeight = 600;
constexpr coord_t kBoxWidth = 380;

// N characters of words of three to eight letters.
std::string MakeWords(int64 n) {
  std::string text;
  for (int64 i = 0; static_cast<int64>(text.size()) < n; ++i) {
    if (!text.empty()) text += ' ';
    text.append(static_cast<size_t>(3 + i % 6), static_cast<char>('a' + i % 26));
  }
  text.resize(static_cast<size_t>(n));
  return text;
}

class TextWindow {
 public:
  explicit TextWindow(const std::string& text) {
    RegisterOvControlsModule();
    frame_ = new wxFrame(nullptr, wxID_ANY, "ovControls_bench text", wxPoint(0, 0),
                         wxSize(kTextCanvasWidth, kTextCanvasHeight));
    canvas_ = new wxGLCanvasForView(frame_, wxGLCanvasForView::kMainFrameAttributes);
    frame_->SetClientSize(kTextCanvasWidth, kTextCanvasHeight);
    {
      CSpaceLock lock(ECSpaceLockMode::Transaction);
      model_ = test::TestTextBox::Make(text);
      box_ = CreateTextBox(model_->AsTextBox());
      Box().UseBlinkTimer(std::make_unique<test::ManualTimer>(std::make_shared<test::ManualTimerState>()));
      root_ = test::TestView::Make("root", nullptr, kTextCanvasWidth, kTextCanvasHeight);
      root_->AddChild(box_, {0, 0, kBoxWidth, 10});
      rect_ = Box2d{0, 0, kBoxWidth, 10};
      root_->draw = [this](test::TestView&) { DrawChildViewInRect(rect_, box_); };
      canvas_->SetRootView(root_->AsView(), {kTextCanvasWidth, kTextCanvasHeight});
    }
    if (!guitest::ShowAndWait(frame_)) std::fprintf(stderr, "The benchmark's window never showed.\n");
    guitest::PumpEventsUntil([&] { return root_->draws > 0; });
    {
      CSpaceLock lock(ECSpaceLockMode::Transaction);
      // The box as high as its wrapped text.
      root_->RemoveChild(box_);
      rect_.h = 0;
      root_->AddChild(box_, rect_);
      rect_.h = Box().GetSuggestedHeight();
      root_->RemoveChild(box_);
      root_->AddChild(box_, rect_);
    }
    canvas_->ProcessPendingViewWork();
    {
      CSpaceLock lock(ECSpaceLockMode::Transaction);
      canvas_->SetHasKeyboardFocus(true);
      Box().OnKey(WindowsKeyEvent(EKeyEventType::TakeTheFocus));
      const int64 end = static_cast<int64>(text.size());
      Box().SetCaretPos1(end);
      Box().SetCaretPos2(end);
    }
    Frame();
  }
  ~TextWindow() {
    {
      CSpaceLock lock(ECSpaceLockMode::Transaction);
      root_->RemoveChild(box_);
    }
    guitest::DestroyAndWait(frame_);
  }

  bool Ok() const { return canvas_->GetClientSize() == wxSize(kTextCanvasWidth, kTextCanvasHeight); }
  TextBox& Box() { return *static_cast<TextBox*>(box_.Object); }
  const Box2d& Rect() const { return rect_; }
  PangoFontDescription* Font() { return model_->GetFontDescription(); }

  // The key as the canvas delivers it, then the frame.
  void Key(bool type) {
    canvas_->OnKeyInput(type ? test::CharKey('x') : test::KeyDown(8));
    Frame();
  }
  void Frame() {
    canvas_->OnPaintInput();
    glFinish();
  }
  int64 Runs() { return Box().GetTexture().node.runs; }
  std::string Text() {
    CSpaceLock lock(ECSpaceLockMode::SharedRead);
    return model_->Text();
  }

 private:
  CSpace space_;
  CSpaceSwitch current_{&space_};
  wxFrame* frame_;
  wxGLCanvasForView* canvas_;
  test::TestTextBox* model_ = nullptr;
  ptr<IView> box_;
  test::TestView* root_ = nullptr;
  Box2d rect_;
};

// The same keystroke with Pango, Cairo and OpenGL alone.
class BareText {
 public:
  BareText(const std::string& text, PangoFontDescription* font, const Box2d& rect, const MMargins& m)
      : text_(text), rect_(rect), margins_(m) {
    surfaceContext_ = cairo_create(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1));
    layout_ = pango_cairo_create_layout(surfaceContext_);
    pango_layout_set_font_description(layout_, font);
    pango_layout_set_width(layout_, static_cast<int>((rect.w - m.Left - m.Right) * 1024));
    pango_layout_set_wrap(layout_, PANGO_WRAP_WORD);
    glGenTextures(1, &name_);
  }
  ~BareText() {
    glDeleteTextures(1, &name_);
    g_object_unref(layout_);
    cairo_surface_t* s = cairo_get_target(surfaceContext_);
    cairo_destroy(surfaceContext_);
    cairo_surface_destroy(s);
  }

  const std::string& Text() const { return text_; }

  void Key(bool type) {
    if (type) text_ += 'x';
    else text_.pop_back();
    pango_layout_set_text(layout_, text_.data(), static_cast<int>(text_.size()));
    int w = 0, h = 0;
    pango_layout_get_pixel_size(layout_, &w, &h);
    benchmark::DoNotOptimize(w + h);
    const int width = static_cast<int>(rect_.w), height = static_cast<int>(rect_.h);
    pixels_.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0);
    cairo_surface_t* surface =
        cairo_image_surface_create_for_data(pixels_.data(), CAIRO_FORMAT_ARGB32, width, height, width * 4);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgba(cr, 0, 0, 0, 1);
    cairo_move_to(cr, margins_.Left, margins_.Top);
    pango_cairo_show_layout(cr, layout_);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
    bench::BeginBareFrame(kTextCanvasWidth, kTextCanvasHeight);
    glBindTexture(GL_TEXTURE_2D, name_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, pixels_.data());
    SetTextureDrawState(false, true, 1.0);
    DrawTexturedQuad(rect_);
    glFinish();
  }

 private:
  std::string text_;
  Box2d rect_;
  MMargins margins_;
  cairo_t* surfaceContext_ = nullptr;
  PangoLayout* layout_ = nullptr;
  GLuint name_ = 0;
  std::vector<unsigned char> pixels_;
};

void KeystrokeInWrappedBox(benchmark::State& state) {
  const std::string text = MakeWords(state.range(0));
  TextWindow window(text);
  if (!window.Ok()) state.SkipWithError("the canvas is not 400 x 600");
  BareText bare(text, window.Font(), window.Rect(), MMargins{4, 2, 4, 2});
  const int64 runsBefore = window.Runs();
  TextClock::duration ours{}, reference{};
  bool oursFirst = true;
  bool type = true;
  for (auto _ : state) {
    const auto t0 = TextClock::now();
    oursFirst ? window.Key(type) : bare.Key(type);
    const auto t1 = TextClock::now();
    oursFirst ? bare.Key(type) : window.Key(type);
    const auto t2 = TextClock::now();
    (oursFirst ? ours : reference) += t1 - t0;
    (oursFirst ? reference : ours) += t2 - t1;
    oursFirst = !oursFirst;
    type = !type;
  }
  if (window.Text() != bare.Text()) state.SkipWithError("the box's text is not the reference's");
  const double keys = static_cast<double>(state.iterations());
  state.counters["us_per_key"] = std::chrono::duration<double, std::micro>(ours).count() / keys;
  state.counters["bare_us_per_key"] = std::chrono::duration<double, std::micro>(reference).count() / keys;
  state.counters["vs_bare"] = std::chrono::duration<double>(reference) / std::chrono::duration<double>(ours);
  state.counters["runs_per_key"] = static_cast<double>(window.Runs() - runsBefore) / keys;
  state.counters["box_height"] = window.Rect().h;
}

BENCHMARK(KeystrokeInWrappedBox)->Arg(10000)->Unit(benchmark::kMicrosecond)->MinTime(2);

}  // namespace
}  // namespace orvo
