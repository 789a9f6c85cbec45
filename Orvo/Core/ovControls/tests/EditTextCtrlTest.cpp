// The edit-text, password and static-text controls in a window without the
// window toolkit: their composition, colours and shading by the model's
// state, the factory's look followed by every control it made, and the
// static texts, which show a model's text and take no input.
#include <gtest/gtest.h>
#include <pango/pangocairo.h>

#include <string>

#include "ovControls/gen/CreateEditTextCtrl.h"
#include "ovControls/gen/CreatePasswordTextCtrl.h"
#include "ovControls/gen/CreateSimpleStaticTextCtrl.h"
#include "ovControls/gen/CreateSimpleStaticTextCtrl2.h"
#include "ovControls/gen/CreateStaticTextCtrl.h"
#include "ovControls/gen/FindStaticTextCtrlViewFactory.h"
#include "ovControls/gen/GetMEditTextCtrlFactory.h"
#include "ovControls/gen/IBoolViewModel.h"
#include "ovControls/gen/MEditTextCtrlFactory.h"
#include "ovControls/tests/ScrollingTestModels.h"
#include "ovControls/tests/TextTestModels.h"
#include "ovControls/tests/WindowlessFixture.h"
#include "ovControls/text/StaticText.h"
#include "ovObject/CSpaceLock.h"
#include "ovView/gen/FindViewFactory.h"

namespace orvo::test {
namespace {

// A static text's model whose text is a model field of its own.
class TestStaticText final
    : public TextScrollingModelBaseMixin<ViewModelBaseMixin<IObjectBaseMixin<TestStaticText>>> {
 public:
  // The text is stored directly, not through SetText, since no view can have read the field yet.
  // The object is registered once its field is filled.
  static TestStaticText* Make(const std::string& text) {
    auto* m = new TestStaticText;
    m->text_ = xstring(text.c_str());
    RegisterGcObject(m->AsIObject());
    return m;
  }
  // Goes through the same interface lookup a control would use. QueryInterface below lists
  // IStaticTextCtrlModel alone, so this model can't stand in for an edit text's.
  ptr<IStaticTextCtrlModel> AsStaticText() { return gen::InterfaceOf<IStaticTextCtrlModel>(this); }
  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<TestStaticText, IStaticTextCtrlModel>(this, i);
  }
  // Writes under field path 0, the path GetText observes. The two must stay the same, or a view
  // that read the text would not hear of the change.
  void SetText(const std::string& s) { gen::AssignField(TextFieldPath(0), &text_, xstring(s.c_str()), AsIObject()); }

  // The view handed over is dropped, as no test here asks this model for it.
  void SetView(ptr<IView>) {}
  // The read is recorded only while someone is observing; a plain call just returns the text.
  xstring GetText() {
    if (gen::IsObserving()) gen::ObserveField(TextFieldPath(0), AsIObject());
    return text_;
  }

 private:
  xstring text_;
};

// The casts in these helpers are unchecked, so each must be given a box, or a factory name, of the
// kind it casts to.
class TextControls : public WindowlessControlTest {
 protected:
  // The control at (10, 10) in 200 x 40, linked; its text box.
  TextBox* Show(ptr<IView> control, Box2d rect = {10, 10, 200, 40}) {
    // The link is checked only after BeginEvent has run on the window. A failed check doesn't stop
    // the test and the box may be null, so callers assert the result before using it.
    root_->AddChild(control, rect);
    window_->BeginEvent();
    TextBox* box = TextBoxOf(control);
    EXPECT_TRUE(box && box->IsLinked());
    return box;
  }
  // Reads the Pango layout rather than the model, so a masked control gives its mask characters
  // and a stale layout would be noticed.
  static std::string ShownText(TextBox& box) { return pango_layout_get_text(box.GetTextLayout().layout); }
  // This is the model the control puts between its text box and the application's model, not the
  // application's model itself.
  static EditTextCtrl_TextCtrlModel& ControlModel(TextBox& box) {
    return *static_cast<EditTextCtrl_TextCtrlModel*>(box.Model().Object);
  }
  EditTextCtrlFactoryObject& Factory(const char* name) {
    return *static_cast<EditTextCtrlFactoryObject*>(FindViewFactory(name).Object);
  }
};

TEST_F(TextControls, ColoursAndShadingFollowTheState) {
  const MEditTextCtrlFactory look = MakeStandardEditTextLook(false);
  // The rows fix an order of precedence: disabled wins over read-only, and read-only over invalid
  // and dirty. "enabled read-only" is also invalid and dirty, yet expects the immutable colours.
  // When both invalid and dirty apply, the text takes the invalid colour and the background the
  // dirty one.
  const struct {
    const char* what;
    bool enabled, isMutable, valid, dirty;
    ColourRGBA fore, back;
    EShadowEffect shadow;
  } rows[] = {
      {"disabled", false, true, true, false, look.DisableForeColour, look.DisableBackColour, EShadowEffect::Lowered},
      {"disabled read-only", false, false, true, false, look.DisableForeColour, look.DisableBackColour, EShadowEffect::Lowered},
      {"enabled read-only", true, false, false, true, look.ImmutableForeColour, look.ImmutableBackColour, EShadowEffect::Flat},
      {"invalid and dirty", true, true, false, true, look.InvalidForeColour, look.DirtyBackColour, EShadowEffect::Lowered},
      {"invalid and clean", true, true, false, false, look.InvalidForeColour, look.InvalidBackColour, EShadowEffect::Lowered},
      {"valid and dirty", true, true, true, true, look.DirtyForeColour, look.DirtyBackColour, EShadowEffect::Lowered},
      {"valid and clean", true, true, true, false, look.TextForeColour, look.TextBackColour, EShadowEffect::Lowered},
  };
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  TestTextBox* m = TestTextBox::Make("text");
  // One control serves all the rows, so each row also shows that a live control follows SetState,
  // not just the state it was made with.
  const ptr<IView> control = CreateEditTextCtrl(m->AsEditText());
  TextBox* box = Show(control);
  ASSERT_TRUE(box);
  auto& border = *static_cast<UBorderCtrl*>(control.Object);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // The choice is checked first as a plain function, then below through the control, which tells
    // a wrong rule from a state that did not arrive.
    const EditTextColours c = ChooseEditTextColours(look, row.enabled, row.isMutable, row.valid, row.dirty);
    EXPECT_EQ(c.fore, row.fore);
    EXPECT_EQ(c.back, row.back);
    m->SetState(row.enabled, row.isMutable, row.valid, row.dirty);
    EditTextCtrl_TextCtrlModel& cm = ControlModel(*box);
    EXPECT_EQ(cm.Colours().fore, row.fore);
    EXPECT_EQ(cm.GetTextBackColour(), row.back);
    EXPECT_EQ(cm.GetShadowEffect(), row.shadow);
    // A bevel of 2 on both sides turns the 200 x 40 given by Show into 200 - 4 = 196 by 40 - 4 =
    // 36.
    EXPECT_EQ(cm.GetBevel(), 2);
    // The border keeps 2 on every side around the scroll view.
    EXPECT_EQ(border.ChildBox(), (Box2d{2, 2, 196, 36}));
  }
}

TEST_F(TextControls, AFactorysFontChangeReachesEveryControlItMade) {
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  TestTextBox* m1 = TestTextBox::Make("one");
  TestTextBox* m2 = TestTextBox::Make("two");
  TextBox* b1 = Show(CreateEditTextCtrl(m1->AsEditText()), {10, 10, 200, 40});
  TextBox* b2 = Show(CreateEditTextCtrl(m2->AsEditText()), {10, 60, 200, 40});
  ASSERT_TRUE(b1 && b2);
  // Taken before the factory changes; both controls already exist by then, so any growth comes
  // from the shared look and not from creation.
  const coord_t h1 = b1->GetSuggestedHeight(), h2 = b2->GetSuggestedHeight();
  Factory("EditTextCtrl").SetParams_Font_Size(26);
  EXPECT_GT(b1->GetSuggestedHeight(), h1 + 10);
  EXPECT_GT(b2->GetSuggestedHeight(), h2 + 10);
  EXPECT_EQ(FontPixelSize(b1->Model().GetFontDescription()), 26);
}

TEST_F(TextControls, EditAndPasswordControlsDifferOnlyInMasking) {
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  TestTextBox* m = TestTextBox::Make("secret");
  // Both controls show the same model, so a difference in the shown text can only come from the
  // controls.
  TextBox* plain = Show(CreateEditTextCtrl(m->AsEditText()), {10, 10, 200, 40});
  TextBox* masked = Show(CreatePasswordTextCtrl(m->AsEditText()), {10, 60, 200, 40});
  ASSERT_TRUE(plain && masked);
  EXPECT_EQ(ShownText(*plain), "secret");
  EXPECT_EQ(ShownText(*masked), "******");
  MEditTextCtrlFactory* edit = GetMEditTextCtrlFactory(FindViewFactory("EditTextCtrl"));
  MEditTextCtrlFactory* password = GetMEditTextCtrlFactory(FindViewFactory("PasswordTextCtrl"));
  ASSERT_TRUE(edit && password);
  EXPECT_FALSE(edit->IsPassword);
  EXPECT_TRUE(password->IsPassword);
  // A copy, so clearing the flag leaves the password factory as it was. Equality then means that
  // the flag is the only compared difference.
  MEditTextCtrlFactory unmasked = *password;
  unmasked.IsPassword = false;
  EXPECT_EQ(unmasked, *edit);
  // Holds only if the factory still has its standard look: a font size set as in the test above
  // would break it.
  EXPECT_EQ(*edit, MakeStandardEditTextLook(false));
  // Factories of other kinds, and models of other interfaces, give nothing.
  EXPECT_EQ(GetMEditTextCtrlFactory(FindViewFactory("CheckBox")), nullptr);
  // A static text's factory keeps an edit-text factory inside, but is not one itself, so the
  // lookup must not reach through.
  EXPECT_EQ(GetMEditTextCtrlFactory(FindViewFactory("StaticTextCtrl")), nullptr);
  EXPECT_EQ(GetMEditTextCtrlFactory(nullptr), nullptr);
  EXPECT_FALSE(Factory("EditTextCtrl").CreateView(&IBoolViewModel::GetReflectedInterface(), m->AsIObject()));
  EXPECT_FALSE(FindStaticTextCtrlViewFactory().CreateView(&IEditTextCtrlModel::GetReflectedInterface(),
                                                          m->AsEditText()));
}

TEST_F(TextControls, TheControlEditsThroughTheApplicationsModel) {
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  TestTextBox* m = TestTextBox::Make("ab");
  TextBox* box = Show(CreateEditTextCtrl(m->AsEditText()));
  ASSERT_TRUE(box);
  window_->OnFocusInput(true);
  // The manual timer goes in before the box takes the focus, so the caret's blinking doesn't
  // depend on real time.
  box->UseBlinkTimer(std::make_unique<ManualTimer>(std::make_shared<ManualTimerState>()));
  EXPECT_TRUE(box->OnKey(WindowsKeyEvent(EKeyEventType::TakeTheFocus)));
  // Both caret ends go to 2, the end of "ab", which leaves nothing selected. Typing 'c' therefore
  // inserts: "abc", with the caret at 3.
  box->SetCaretPos1(2);
  box->SetCaretPos2(2);
  EXPECT_TRUE(box->OnKey(CharKey('c')));
  EXPECT_EQ(m->Text(), "abc");
  EXPECT_EQ(box->GetCaretPos2(), 3);
  EXPECT_TRUE(SameView(m->view, box->AsView())) << "the application's model is given the text box";
}

TEST_F(TextControls, AStaticTextTakesNoInputAndFollowsItsModel) {
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  TestStaticText* m = TestStaticText::Make("before");
  const ptr<IView> control = CreateStaticTextCtrl(m->AsStaticText());
  TextBox* box = Show(control);
  ASSERT_TRUE(box);
  // The window has the focus first, so the refusals below come from the text box and not from an
  // inactive window.
  window_->OnFocusInput(true);
  EXPECT_EQ(ShownText(*box), "before");
  MouseEvent press;
  press.type = EMouseEventType::LBUTTON_DOWN;
  press.pos = {5, 5};
  EXPECT_FALSE(box->OnMouseEvent(press));
  press.type = EMouseEventType::LBUTTON_DBL_CLICK;
  EXPECT_FALSE(box->OnMouseEvent(press));
  EXPECT_FALSE(box->OnKey(CharKey('x')));
  EXPECT_FALSE(box->OnKey(KeyDown(8)));
  // The result is left unchecked; what counts is that the box has neither focus nor caret
  // afterwards.
  box->OnKey(WindowsKeyEvent(EKeyEventType::TakeTheFocus));
  EXPECT_FALSE(box->GetHasKeyboardFocus());
  EXPECT_FALSE(box->ShowsCaret());
  // A new text shows in the same view.
  m->SetText("after");
  EXPECT_EQ(ShownText(*box), "after");
  EXPECT_EQ(TextBoxOf(control), box);
  // The factory keeps an edit-text factory of its own look.
  auto& factory = *static_cast<StaticTextCtrlFactoryObject*>(FindStaticTextCtrlViewFactory().Object);
  // The looks are compared by value.
  MEditTextCtrlFactory* own = GetMEditTextCtrlFactory(factory.GetEditTextCtrlFactory());
  ASSERT_TRUE(own);
  EXPECT_EQ(*own, factory.GetParams());
}

TEST_F(TextControls, ASimpleStaticTextMeasuresItsTextUnwrapped) {
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  const std::string text = "a static text longer than the control is wide";
  TextBox* box = Show(CreateSimpleStaticTextCtrl(xstring(text.c_str())), {10, 10, 100, 40});
  ASSERT_TRUE(box);
  // -1 stands for no wrapping width. With the control only 100 wide, a wrapped text would suggest
  // a smaller width than the one expected below.
  EXPECT_EQ(box->Model().GetSuggestedTextWidth(), -1);
  // An independent layout with the same font and no width set gives the text's extent on one line;
  // the box must add just its left and right margins.
  TextLayout measured = TextLayout::Create();
  measured.SetFont(box->Model().GetFontDescription());
  measured.SetText(xstring(text.c_str()));
  const MMargins tm = MakeStandardEditTextLook(false).TextMargins;
  EXPECT_EQ(box->GetSuggestedWidth(), tm.Left + measured.GetPixelExtents().w + tm.Right);
  EXPECT_FALSE(box->Model().IsCaretEnabled());
  EXPECT_FALSE(box->Model().IsMutable());
}

TEST_F(TextControls, ABareStaticTextPaintsOnlyItsGlyphsInItsColour) {
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  // Declared before the view, so the description handed over stays valid for as long as the view
  // is used.
  PangoFontDescriptionHolder font;
  SetPangoFontDescription(font, MakeStandardFont());
  const ptr<IView> v = CreateSimpleStaticTextCtrl2(xstring("Hello"), font.description, ColourRGBA{1, 0, 0, 1});
  root_->AddChild(v, {10, 10, 80, 30});
  window_->BeginEvent();
  // The view is itself the text box, with no border around it, hence the direct cast instead of
  // Show.
  auto& box = *static_cast<TextBox*>(v.Object);
  const ptr<ITextBoxModel> m = box.Model();
  EXPECT_EQ(m.GetTextMargins(), (MMargins{0, 0, 0, 0}));
  EXPECT_FALSE(m.IsCaretEnabled());
  // Drawing into a buffer of its own keeps out whatever the window or parent would paint.
  CairoTextureBuffer buffer(80, 30);
  ASSERT_TRUE(buffer.HasPixels());
  box.CairoDraw(buffer.context, Box2d{0, 0, 80, 30});
  // Cairo may hold back drawing, so the surface is flushed before its pixels are read directly.
  cairo_surface_flush(buffer.surface);
  int painted = 0;
  for (int32 i = 0; i < buffer.width * buffer.height; ++i) {
    // Rows are taken as packed, 4 bytes a pixel: at width 80, pixel 80 starts the second row at
    // byte 320.
    const uint8* p = buffer.pixels + 4 * i;  // B, G, R, A premultiplied
    if (p[3] == 0) continue;
    ++painted;
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(p[1], 0);
    // Pure red times alpha equals alpha, so a half-covered edge pixel with alpha 128 has red 128
    // too.
    EXPECT_EQ(p[2], p[3]) << "red, premultiplied";
  }
  // Without this the loop would pass on an empty buffer, having checked no pixel.
  EXPECT_GT(painted, 20);
  EXPECT_EQ(buffer.pixels[3], 0) << "no background";
  root_->RemoveChild(v);
  (void)font;
}

}  // namespace
}  // namespace orvo::test
