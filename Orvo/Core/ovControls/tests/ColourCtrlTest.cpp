// The colour editor over the colour fields of a model object: the rows the
// field's type and hints give, typing a component (converted into the
// field's space and quantised), refused text, the slider of a component,
// and the eyedropper over a fake screen; every write one recorded
// assignment of the whole field through its object and path.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "ModelFieldsFixture.h"
#include "ovControls/editors/ColourCtrl.h"
#include "ovControls/gen/CreateUSliderCtrl.h"
#include "ovControls/tests/ColourFields.gen.h"
#include "ovControls/tests/PropertyGridTesting.h"
#include "ovModel/Colour.h"
#include "ovView/MouseEvent.h"

namespace orvo::test {
namespace colour_ctrl_test {

// Three decimals, the form the component boxes show: 0.25 becomes "0.250". Comparing texts lets a
// test check what the box displays.
std::string Fixed3(float64 v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", v);
  return text;
}

std::string Text(const xstring& s) { return std::string(s.begin(), s.end()); }

// The product is rounded back to float32, so the comparison can be exact: 0.2f gives 51 and
// passes, while 0.5f gives 127.5 and fails.
bool IsByteLevel(float32 v) {
  const float32 scaled = v * 255.0f;
  return scaled == std::round(scaled);
}

// Editors are placed in the root's window and driven through their row models or through mouse
// events. The hook checks each assignment's target object and collects its path in `assigned_`,
// while `hook_.calls` gives the order of the calls. Tests make their writes through Edit, so that
// `assigned_` describes one event, and then read the field's memory directly with FieldAt.
class ColourEditor : public ModelFieldsFixture<colourtest::MColourCases, &colourtest::RegisterTypes_ovControlsColourFields> {
 protected:
  // The editor of field i as the dispatch makes it, in a linked cell of
  // the root.
  ColourRows Editor(ssize32 i) {
    const ptr<IView> view = EditorOf(i);
    root_->AddChild(view, {0, 0, 300, 200});
    window_->BeginEvent();
    return ColourRowsOf(view);
  }
  // The result refers into `rows`, so the caller must keep the ColourRows alive while using it.
  static const ColourRows::Row& RowOf(const ColourRows& rows, EColourComponent c) {
    for (const ColourRows::Row& r : rows.rows)
      if (r.sliderModel->GetComponent() == c) return r;
    // A fatal assertion needs a function returning void, so this records a plain failure and falls
    // back to the first row. The list must therefore not be empty.
    ADD_FAILURE() << "no row " << GetColourComponentName(c);
    return rows.rows.front();
  }
  // Asks the box model for its text instead of formatting the field, so a test sees the value
  // after the model's own conversion.
  static std::string Shown(const ColourRows::Row& row) {
    xstring text;
    row.boxModel->SetTextFromField(text);
    return Text(text);
  }
  // The paths of the assignments the hook saw in the last event.
  std::vector<Path> assigned_;
  void SetUp() override {
    ModelFieldsFixture::SetUp();
    hook_.onCall = [this](const char* slot, CSpace*, ModelFieldEvent* e) {
      // The other slots carry no assignment to record. The object is compared as well as the path,
      // because the same path in another object would be a wrong write.
      if (std::string(slot) == "BeforeAssign") {
        assigned_.push_back(e->FieldPath);
        EXPECT_EQ(e->Object.Object, static_cast<void*>(holder_));
      }
    };
  }
  template <class F>
  void Edit(F&& f) {
    // Without this, paths of earlier events would pile up; the slider test makes four edits and
    // still expects a single path at its end.
    assigned_.clear();
    InEvent(f);
  }
  std::vector<std::string> OneAssignment() const { return {"BeginWriteTxn", "BeforeAssign", "EndWriteTxn"}; }
  // A refused edit still runs inside the event's transaction, so the begin and end calls remain
  // with nothing between them.
  std::vector<std::string> NoAssignment() const { return {"BeginWriteTxn", "EndWriteTxn"}; }
};

TEST_F(ColourEditor, TheTypeAndTheDisplayHintsChooseTheRows) {
  // The order inside each string counts, as it is compared with the editor's whole list. Field 7
  // keeps alpha alone, and field 8 has no rows but must still have a swatch.
  const struct {
    ssize32 field;
    const char* rows;
  } cases[] = {
      {0, "H,S,L,R,G,B,A"}, {1, "H,S,L,R,G,B"}, {2, "H,S,L,R,G,B"}, {3, "H,S,L,R,G,B,A"},
      {4, "H,S,L,A"},       {5, "H,S,L"},       {6, "R,G,B,A"},     {7, "A"},
      {8, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Class().GetModelField(c.field).GetName());
    const ColourRows editor = Editor(c.field);
    ASSERT_TRUE(editor.swatch);
    EXPECT_EQ(editor.Components(), c.rows);
    for (const ColourRows::Row& row : editor.rows) {
      // Label, slider and box of one row must agree on the component; otherwise a row would show
      // one channel and edit another.
      EXPECT_EQ(row.label, GetColourComponentName(row.sliderModel->GetComponent()));
      ASSERT_TRUE(row.boxModel);
      EXPECT_EQ(row.boxModel->GetComponent(), row.sliderModel->GetComponent());
    }
  }
  const ColourRows rgba = Editor(0);
  EXPECT_EQ(rgba.swatch->GetSuggestedWidth(), 100);
  EXPECT_EQ(rgba.swatch->GetSuggestedHeight(), 100);
  EXPECT_EQ(rgba.swatch->GetSizeCaps(), ESizeCaps::FixedWidthFixedHeight);
  // Sliders of 100: the whole editor fits the 292 pixels its window test
  // gives it (a table never gives a child less than it asks).
  const ptr<IView> whole = EditorOf(0);
  // This is a second editor of field 0, kept as a whole view because ColourRows gives only its
  // parts and the total width is wanted here.
  root_->AddChild(whole, {0, 0, 300, 200});
  window_->BeginEvent();
  EXPECT_EQ(rgba.rows[0].slider.GetSuggestedWidth(), 100);
  EXPECT_LE(whole.GetSuggestedWidth(), 292);
}

TEST_F(ColourEditor, TypedLightnessIsStoredAsTheQuantisedColourOfTheField) {
  *FieldAt<ColourRGB>(1) = ColourRGB{0.2f, 0.4f, 0.6f};
  const ColourRows editor = Editor(1);
  bool accepted = false;
  Edit([&] { accepted = RowOf(editor, EColourComponent::L).boxModel->SetFieldFromText(xstring("0.5")); });
  EXPECT_TRUE(accepted);
  EXPECT_EQ(hook_.calls, OneAssignment());
  EXPECT_EQ(assigned_, std::vector<Path>{Path::MakeIndex(1)});

  const ColourRGB stored = *FieldAt<ColourRGB>(1);
  // The start colour has lightness 0.4 and saturation 0.5. At lightness 0.5 it becomes about 0.25,
  // 0.5, 0.75, which is 63.75, 127.5 and 191.25 in 255ths. None is a whole level, so the stored
  // channels show whether quantising took place. Alpha is 1 here because the field has none.
  const ColourRGBA expected = HSLAToRGBA(
      SetColourComponentOfHSLA(EColourComponent::L, RGBAToHSLA(ColourRGBA{0.2f, 0.4f, 0.6f, 1}), 0.5f));
  EXPECT_EQ(stored.R, expected.R);
  EXPECT_EQ(stored.G, expected.G);
  EXPECT_EQ(stored.B, expected.B);
  EXPECT_TRUE(IsByteLevel(stored.R) && IsByteLevel(stored.G) && IsByteLevel(stored.B));
  // The rows show the stored colour; L its lightness recomputed.
  EXPECT_EQ(Shown(RowOf(editor, EColourComponent::R)), Fixed3(stored.R));
  EXPECT_EQ(Shown(RowOf(editor, EColourComponent::B)), Fixed3(stored.B));
  const float32 lightness = RGBToHSL(stored).L;
  // Lightness is the mean of the largest and smallest channel. Quantising moves each by less than
  // one level, so the mean moves by less than 1/255.
  EXPECT_NEAR(lightness, 0.5, 1.0 / 255);
  EXPECT_EQ(Shown(RowOf(editor, EColourComponent::L)), Fixed3(lightness));
  // The HSL field next to it is untouched by the 12-byte write.
  EXPECT_EQ(FieldAt<ColourHSL>(2)->H, 0);
}

TEST_F(ColourEditor, OnlyNumbersFromZeroToOneAreAccepted) {
  *FieldAt<ColourRGBA>(0) = ColourRGBA{0.2f, 0.3f, 0.4f, 1};
  const ColourRows editor = Editor(0);
  EditBoxOnColourComponent* red = RowOf(editor, EColourComponent::R).boxModel;
  // Both ends are included. "nan" has its own case because it compares false with everything, so a
  // test for below 0 or above 1 would let it through. The refused texts come first and so run
  // against the untouched colour.
  const struct {
    const char* text;
    bool accepted;
    const char* shown;  // after it, when accepted
  } cases[] = {
      {"1.5", false, nullptr}, {"-0.1", false, nullptr}, {"abc", false, nullptr}, {"", false, nullptr},
      {"nan", false, nullptr}, {"inf", false, nullptr},  {"1", true, "1.000"},      {"0", true, "0.000"},
      {"0.25", true, "0.250"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const ColourRGBA before = *FieldAt<ColourRGBA>(0);
    EXPECT_EQ(red->IsValidText(xstring(c.text)), c.accepted);
    // Starts as the opposite of the expected answer, so the check below fails if the lambda never
    // runs.
    bool accepted = !c.accepted;
    Edit([&] { accepted = red->SetFieldFromText(xstring(c.text)); });
    EXPECT_EQ(accepted, c.accepted);
    if (c.accepted) {
      EXPECT_EQ(hook_.calls, OneAssignment());
      EXPECT_EQ(Shown(RowOf(editor, EColourComponent::R)), c.shown);
    } else {
      EXPECT_EQ(hook_.calls, NoAssignment());
      EXPECT_EQ(FieldAt<ColourRGBA>(0)->R, before.R);
    }
  }
  // 0.3f is 76.5 in 255ths, not a whole level, so quantising the whole colour on a red edit would
  // change it. Typed red is not quantised either: 0.25 is shown as "0.250", where level 64 would
  // read "0.251".
  EXPECT_EQ(FieldAt<ColourRGBA>(0)->G, 0.3f) << "the other channels stay bit for bit";
  EXPECT_EQ(red->GetSuggestedTextWidth(), 40);
}

TEST_F(ColourEditor, ASliderPressSetsTheComponentWhereItLandsWithinTheEnds) {
  const ColourRows editor = Editor(0);
  // A separate slider over the row's model, with a known width of 200, makes the expected values
  // simple fractions.
  const ptr<IView> slider = CreateUSliderCtrl(RowOf(editor, EColourComponent::R).sliderModel->AsModel());
  root_->AddChild(slider, {10, 10, 200, 20});
  window_->BeginEvent();
  ptr<IView> capture;
  // The point is in the slider's own coordinates: 50 of 200 gives 0.25. Measured from the root it
  // would be 40 of 200, or 0.2.
  Edit([&] { SendMouse(slider, EMouseEventType::LBUTTON_DOWN, true, capture, {50, 10}); });
  EXPECT_EQ(hook_.calls, OneAssignment());
  EXPECT_EQ(FieldAt<ColourRGBA>(0)->R, 0.25f);
  // The same `capture` is passed on from the press, so these moves continue its drag. 150 of 200
  // gives 0.75, and points beyond either end are held at 0 and 1.
  const struct {
    coord_t x;
    float32 red;
  } moves[] = {{150, 0.75f}, {-30, 0.0f}, {260, 1.0f}};
  for (const auto& m : moves) {
    SCOPED_TRACE(m.x);
    Edit([&] { SendMouse(slider, EMouseEventType::MOVE, true, capture, {m.x, 10}); });
    EXPECT_EQ(FieldAt<ColourRGBA>(0)->R, m.red);
  }
  EXPECT_EQ(assigned_, std::vector<Path>{Path::MakeIndex0()});
}

TEST_F(ColourEditor, AReadOnlyFieldRefusesTypingAndSlidingADisabledOneSaysSo) {
  const ColourRows locked = Editor(9);
  const ColourRows::Row& red = RowOf(locked, EColourComponent::R);
  EXPECT_TRUE(red.boxModel->IsReadOnly());
  // Calls the model directly, so the refusal has to come from the model and not from a slider view
  // that ignores the mouse.
  Edit([&] { red.sliderModel->OnDragSliderCtrl(0.5); });
  EXPECT_EQ(hook_.calls, NoAssignment());
  EXPECT_EQ(FieldAt<ColourRGBA>(9)->R, 0);
  EXPECT_TRUE(red.boxModel->IsEnabled());

  // Disabled and read-only are separate answers: field 9 is read-only yet enabled, field 10 the
  // reverse.
  const ColourRows off = Editor(10);
  EXPECT_FALSE(RowOf(off, EColourComponent::R).boxModel->IsEnabled());
  EXPECT_FALSE(RowOf(off, EColourComponent::R).boxModel->IsReadOnly());
}

TEST_F(ColourEditor, EachFieldModelReadsAndWritesInItsOwnSpace) {
  // All three writes share one event, so `assigned_` must list them in this order. Each model is
  // given a colour in the space its field does not use, which forces a conversion.
  Edit([&] {
    ModelOf<ColourRGBCtrlModel, ColourRGB>(1, xstring())->SetHSLA(ColourHSLA{0, 1, 0.5f, 0.25f});
    ModelOf<ColourHSLCtrlModel, ColourHSL>(2, xstring())->SetRGBA(ColourRGBA{0, 1, 0, 0.25f});
    ModelOf<ColourHSLACtrlModel, ColourHSLA>(3, xstring())->SetRGBA(ColourRGBA{0, 1, 0, 0.25f});
  });
  EXPECT_EQ(assigned_, (std::vector<Path>{Path::MakeIndex(1), Path::MakeIndex(2), Path::MakeIndex(3)}));
  const ColourRGB rgb = *FieldAt<ColourRGB>(1);
  EXPECT_EQ(rgb.R, 1);
  EXPECT_EQ(rgb.G, 0);
  EXPECT_EQ(rgb.B, 0);
  // The expected hue comes from the library's own conversion, so the test does not depend on the
  // scale used for H.
  const ColourHSLA green = RGBAToHSLA(ColourRGBA{0, 1, 0, 0.25f});
  EXPECT_EQ(FieldAt<ColourHSL>(2)->H, green.H);
  EXPECT_EQ(FieldAt<ColourHSLA>(3)->H, green.H);
  EXPECT_EQ(FieldAt<ColourHSLA>(3)->A, 0.25f);
  // The types without alpha read as opaque.
  auto* hsl = ModelOf<ColourHSLCtrlModel, ColourHSL>(2, xstring());
  auto* rgbModel = ModelOf<ColourRGBCtrlModel, ColourRGB>(1, xstring());
  EXPECT_EQ(hsl->GetRGBA().A, 1);
  EXPECT_EQ(hsl->GetRGBA().G, 1);
  EXPECT_EQ(rgbModel->GetHSLA().A, 1);
  EXPECT_FALSE(hsl->PreferRGB());
  EXPECT_TRUE(rgbModel->PreferRGB());
}

// ---- the eyedropper

// A screen of one colour, or none that can be read; it keeps the points it
// was asked about.
class FakeScreen final : public IScreenPixelReader {
 public:
  bool ReadPixel(ptr<IView>, const Point2i& clientPos, ScreenPixel& out) override {
    // Recorded before the readable check, so failed reads are counted too. On failure `out` is
    // left as it was.
    asked.push_back(clientPos);
    if (!readable) return false;
    out = pixel;
    return true;
  }
  ScreenPixel pixel{255, 255, 255};
  bool readable = true;
  std::vector<Point2i> asked;
};

// Plays the window's part for a swatch: `capture_` carries the capture from one event to the next,
// and `screen_` stands in for the real screen. All swatches of a test share that screen, so its
// list of points keeps growing.
class Eyedropper : public ColourEditor {
 protected:
  // The mouse event of type at the window point p, in the swatch.
  bool Send(SolidColourView& swatch, EMouseEventType type, const Point2d& p = {40.7, 30.2}) {
    MouseEvent e;
    e.type = type;
    e.pos = p;
    e.windowPos = p;
    e.isMouseInView = true;
    e.view = swatch.AsView();
    e.captureView = capture_;
    const bool handled = swatch.OnMouseEvent(e);
    // The swatch takes or releases the capture by changing the event, so the result is kept for
    // the next Send. After LOSE_CAPTURE it is emptied whatever the swatch left there.
    capture_ = type == EMouseEventType::LOSE_CAPTURE ? ptr<IView>() : e.captureView;
    return handled;
  }
  // A press, a move to p and a release, in one event each.
  void Pick(SolidColourView& swatch, const Point2d& p) {
    Edit([&] { Send(swatch, EMouseEventType::LBUTTON_DOWN); });
    Edit([&] { Send(swatch, EMouseEventType::MOVE, p); });
    Edit([&] { Send(swatch, EMouseEventType::LBUTTON_UP, p); });
  }

  FakeScreen screen_;
  ptr<IView> capture_;
};

TEST_F(Eyedropper, ADragOverWhiteStoresOpaqueWhiteInTheFieldsSpace) {
  *FieldAt<ColourRGBA>(0) = ColourRGBA{0.2f, 0.3f, 0.4f, 0};
  // The ColourRows is a temporary; the swatch outlives it as part of the view added to the root.
  SolidColourView& rgba = *Editor(0).swatch;
  rgba.UseScreenPixelReader(&screen_);
  EXPECT_FALSE(Send(rgba, EMouseEventType::MOVE)) << "no drag, no reading";
  EXPECT_TRUE(screen_.asked.empty());
  EXPECT_TRUE(Send(rgba, EMouseEventType::LBUTTON_DOWN));
  EXPECT_TRUE(rgba.IsCapturing());
  Edit([&] { EXPECT_TRUE(Send(rgba, EMouseEventType::MOVE, {312.9, 7.5})); });
  EXPECT_EQ(hook_.calls, OneAssignment());
  EXPECT_EQ(assigned_, std::vector<Path>{Path::MakeIndex0()});
  ASSERT_EQ(screen_.asked.size(), 1u);
  // Fractions are cut off, not rounded: 312.9 gives 312, not 313. The single entry also shows that
  // the press itself read nothing.
  EXPECT_EQ(screen_.asked[0], (Point2i{312, 7})) << "whole pixels of the window";
  const ColourRGBA white = *FieldAt<ColourRGBA>(0);
  EXPECT_EQ(white.R, 1);
  EXPECT_EQ(white.G, 1);
  EXPECT_EQ(white.B, 1);
  // The field began with alpha 0, so a pick replaces alpha too and does not keep the old one.
  EXPECT_EQ(white.A, 1);
  EXPECT_TRUE(Send(rgba, EMouseEventType::LBUTTON_UP, {312.9, 7.5}));
  EXPECT_FALSE(rgba.IsCapturing());
  EXPECT_FALSE(Send(rgba, EMouseEventType::MOVE));
  EXPECT_EQ(screen_.asked.size(), 1u) << "released where the last move was: read once";

  // An HSLA field takes white as lightness 1.
  SolidColourView& hsla = *Editor(3).swatch;
  hsla.UseScreenPixelReader(&screen_);
  Pick(hsla, {5, 5});
  EXPECT_EQ(FieldAt<ColourHSLA>(3)->L, 1);
  EXPECT_EQ(FieldAt<ColourHSLA>(3)->A, 1);
}

TEST_F(Eyedropper, NothingIsWrittenWhenThePixelOrTheFieldCannotBeTaken) {
  const struct {
    const char* why;
    ssize32 field;
    bool readable;
  } cases[] = {
      {"the screen cannot be read", 0, false},
      {"the field is read-only", 9, true},
      {"the field is disabled", 10, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    *FieldAt<ColourRGBA>(c.field) = ColourRGBA{0.2f, 0.3f, 0.4f, 0.5f};
    SolidColourView& swatch = *Editor(c.field).swatch;
    swatch.UseScreenPixelReader(&screen_);
    screen_.readable = c.readable;
    Edit([&] { Send(swatch, EMouseEventType::LBUTTON_DOWN); });
    // The move counts as handled even when nothing can be written, because the drag itself is
    // still running.
    Edit([&] { EXPECT_TRUE(Send(swatch, EMouseEventType::MOVE, {5, 5})); });
    EXPECT_EQ(hook_.calls, NoAssignment());
    EXPECT_EQ(FieldAt<ColourRGBA>(c.field)->R, 0.2f);
    EXPECT_EQ(FieldAt<ColourRGBA>(c.field)->A, 0.5f);
    // A lost capture ends the drag as a release does.
    EXPECT_TRUE(Send(swatch, EMouseEventType::LOSE_CAPTURE));
    EXPECT_FALSE(swatch.IsCapturing());
  }
  // Another view's capture keeps a press from starting a drag.
  SolidColourView& swatch = *Editor(0).swatch;
  // With the root holding the capture, the press must be reported as unhandled and leave the
  // swatch idle.
  capture_ = root_->AsView();
  EXPECT_FALSE(Send(swatch, EMouseEventType::LBUTTON_DOWN));
  EXPECT_FALSE(swatch.IsCapturing());
}

}  // namespace colour_ctrl_test
}  // namespace orvo::test
