// Field edit boxes in a window without the window toolkit, over a stored
// object: typed text stays apart from the field until Enter commits it as
// one recorded write; refused text stays dirty and invalid; a clean box
// follows the field; the policy and the hints decide caret and editing. And
// the numeric field editors the hints make.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "ovControls/containers/TableCtrl.h"
#include "ovControls/editors/FieldEditBox.h"
#include "ovControls/editors/NumericFieldEditors.h"
#include "ovControls/editors/SliderCtrl.h"
#include "ovControls/gen/CreateEditBoxOnAssignableField.h"
#include "ovControls/gen/CreateEditBoxOnAssignableFieldx.h"
#include "ovControls/gen/CreateSliderOnAssignableField_float32.h"
#include "ovControls/gen/CreateSliderOnAssignableField_float64.h"
#include "ovControls/gen/CreateSliderOnAssignableField_int16.h"
#include "ovControls/gen/CreateSliderOnAssignableField_int32.h"
#include "ovControls/gen/CreateSliderOnAssignableField_int64.h"
#include "ovControls/gen/CreateSliderOnAssignableField_int8.h"
#include "ovControls/gen/CreateSliderOnAssignableField_uint16.h"
#include "ovControls/gen/CreateSliderOnAssignableField_uint32.h"
#include "ovControls/gen/CreateSliderOnAssignableField_uint64.h"
#include "ovControls/gen/CreateSliderOnAssignableField_uint8.h"
#include "ovControls/gen/CreateViewOnAssignableField_float32.h"
#include "ovControls/gen/CreateViewOnAssignableField_float64.h"
#include "ovControls/gen/CreateViewOnAssignableField_int16.h"
#include "ovControls/gen/CreateViewOnAssignableField_int32.h"
#include "ovControls/gen/CreateViewOnAssignableField_int64.h"
#include "ovControls/gen/CreateViewOnAssignableField_int8.h"
#include "ovControls/gen/CreateViewOnAssignableField_uint16.h"
#include "ovControls/gen/CreateViewOnAssignableField_uint32.h"
#include "ovControls/gen/CreateViewOnAssignableField_uint64.h"
#include "ovControls/gen/CreateViewOnAssignableField_uint8.h"
#include "ovControls/tests/FieldEditorFixture.h"
#include "ovObject/tests/ValueTestUtil.h"
#include "ovUtils/NumberParsing.h"

namespace orvo::test {
namespace {

// The tests edit the holder's I32, the field at HolderPath(4). Keys go in through the text box,
// while the state of the edit, such as dirty and valid, is read from the box's model through box_.
class FieldEditBox : public FieldEditorFixture {
 protected:
  // A shown edit box of the int32 field under the hints; its text box.
  TextBox& ShowInt32Box(const MetaDataParams& hints = Hints()) {
    // The conversion turns the field into text and back. It gets the same hints as the control, so
    // both work with one range and one format.
    auto* conversion = new Eboafm_numeric<int32>(hints);
    RegisterGcObject(conversion->AsIObject());
    // The path and the pointer must name the same field: the path identifies it within the holder
    // and the pointer gives its storage. Model() gives const access, hence the cast; the tests
    // still expect changes to arrive as recorded writes.
    const ptr<IView> control = CreateEditBoxOnAssignableField(
        policy_->AsPolicy(), hints, holder_->AsIObject(), HolderPath(4),
        const_cast<int32*>(&Model().I32), conversion->AsModel());
    Show(control);
    TextBox* box = TextBoxOf(control);
    EXPECT_TRUE(box);
    box_ = &ModelOf(*box);
    return *box;
  }
  // Two models lie one inside the other: the text box's model wraps the edit box's model. The
  // casts are unchecked, so this suits only boxes made by CreateEditBoxOnAssignableField; the test
  // with its own value model has to cast to a different inner type.
  static EditBoxOnAssignableFieldObject& ModelOf(TextBox& box) {
    auto& composed = *static_cast<EditTextCtrl_TextCtrlModel*>(box.Model().Object);
    return *static_cast<EditBoxOnAssignableFieldObject*>(composed.Model().Object);
  }
  // Sends one key event per character and expects the box to handle each. The text goes in at the
  // caret and replaces a selection, so a test calls SelectAll first when it wants to replace the
  // whole text.
  void Type(TextBox& box, const std::string& text) {
    for (const char c : text) EXPECT_TRUE(box.OnKey(CharKey(c)));
  }
  // The two caret positions are the ends of the selection. Setting them to 0 and the text's length
  // makes the next typed character replace everything, so that "12" becomes "0" and not "120".
  void SelectAll(TextBox& box) {
    box.SetCaretPos1(0);
    box.SetCaretPos2(box.Model().AccessText().Length());
  }
  // Two steps are needed: the window gets the input focus, and then the box takes the focus within
  // the window.
  void Focus(TextBox& box) {
    window_->OnFocusInput(true);
    box.OnKey(WindowsKeyEvent(EKeyEventType::TakeTheFocus));
  }

  // Null until ShowInt32Box runs, and replaced by each later call, so it refers to the box shown
  // last.
  EditBoxOnAssignableFieldObject* box_ = nullptr;
};

// Follows one edit from 12 to 7. The leading zeros matter: "007" and 7 are the same number, so the
// text after Enter tells whether the box shows the value formatted anew or keeps what was typed.
TEST_F(FieldEditBox, TypedTextIsWrittenOnlyByEnterAndShowsAsFormatted) {
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  holder_->SetI32(12);
  TextBox& box = ShowInt32Box();
  Focus(box);
  EXPECT_EQ(ShownText(box), "12");
  EXPECT_FALSE(box_->IsDirty());
  SelectAll(box);
  Type(box, "0");
  EXPECT_TRUE(box_->IsDirty());
  EXPECT_EQ(Model().I32, 12) << "typing leaves the field";
  Type(box, "07");
  EXPECT_EQ(ShownText(box), "007");
  // Character 13 is the carriage return that Enter sends. The box reports the key as handled,
  // though its model's OnEnter returns false.
  EXPECT_TRUE(box.OnKey(CharKey(13)));
  EXPECT_EQ(Model().I32, 7);
  EXPECT_FALSE(box_->IsDirty());
  EXPECT_EQ(ShownText(box), "7") << "the value as formatted, without a line break";
  EXPECT_EQ(Printed(box_->GetModel()), "EditBoxOnAssignableField(7,0)");
}

TEST_F(FieldEditBox, RefusedTextStaysDirtyAndInvalid) {
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  holder_->SetI32(5);
  TextBox& box = ShowInt32Box(Hints().Range(0, 100));
  Focus(box);
  SelectAll(box);
  Type(box, "200");
  // Validity is judged while typing, before Enter is tried: 200 is a proper int32 but lies outside
  // 0 to 100.
  EXPECT_TRUE(box_->IsValid() == false);
  // OnEnter returns false for refused and for accepted text alike, so its result does not tell
  // whether the field was written. IsDirty does: it stays true after a refusal and turns false
  // after a commit.
  EXPECT_FALSE(box_->OnEnter()) << "Enter is never a line break";
  EXPECT_EQ(Model().I32, 5);
  EXPECT_TRUE(box_->IsDirty());
  EXPECT_EQ(ShownText(box), "200");
  EXPECT_FALSE(box_->IsValid());
  // A change of the field elsewhere does not replace typed text.
  holder_->SetI32(6);
  EXPECT_EQ(ShownText(box), "200");
  SelectAll(box);
  Type(box, "99");
  EXPECT_TRUE(box_->IsValid());
  // This commit replaces the 6 that was set elsewhere in the meantime. Typed text is not merged
  // with or checked against a newer field value, so the last writer wins.
  EXPECT_FALSE(box_->OnEnter());
  EXPECT_EQ(Model().I32, 99);
  EXPECT_FALSE(box_->IsDirty());
}

// Escape drops typed text, refused or not, and shows the value again; the
// field is not written. A clean or read-only box leaves Escape to others.
TEST_F(FieldEditBox, EscapeDropsTypedTextAndLeavesTheField) {
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  holder_->SetI32(12);
  TextBox& box = ShowInt32Box(Hints().Range(0, 100));
  Focus(box);
  // The unhandled result lets an enclosing view use Escape while there is nothing to drop.
  EXPECT_FALSE(box.OnKey(KeyDown(kKeyEscape))) << "nothing typed";
  // One text that Enter would accept and one it would refuse, since dropping must not depend on
  // validity.
  for (const char* typed : {"77", "200"}) {
    SelectAll(box);
    Type(box, typed);
    EXPECT_TRUE(box_->IsDirty());
    EXPECT_TRUE(box.OnKey(KeyDown(kKeyEscape))) << typed;
    EXPECT_FALSE(box_->IsDirty());
    EXPECT_EQ(ShownText(box), "12");
    EXPECT_EQ(Model().I32, 12);
    EXPECT_TRUE(box_->IsValid());
  }
  EXPECT_EQ(Printed(box_->GetModel()), "EditBoxOnAssignableField(12,0)");
  // Typing goes on from a caret within the text shown again.
  Type(box, "3");
  EXPECT_TRUE(box_->IsDirty());
  EXPECT_EQ(ShownText(box), "123");
}

// A number box shown at its suggested size holds its type's longest value;
// text longer than that stays on one line, running past the box's edge,
// and the box asks for no more height.
TEST_F(FieldEditBox, ANumberBoxHoldsItsLongestValueAndKeepsOneLine) {
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  // The lowest int32 is the longest in decimal, with 11 characters including the sign, against 10
  // for the highest.
  holder_->SetI32(std::numeric_limits<int32>::min());
  auto* conversion = new Eboafm_numeric<int32>(Hints());
  RegisterGcObject(conversion->AsIObject());
  // Built here and not through ShowInt32Box, because the suggested size has to be asked of the
  // control before it is shown at that size.
  const ptr<IView> control = CreateEditBoxOnAssignableField(policy_->AsPolicy(), Hints(), holder_->AsIObject(),
                                                            HolderPath(4), Field(Model().I32), conversion->AsModel());
  const coord_t height = control.GetSuggestedHeight();
  Show(control, {10, 10, control.GetSuggestedWidth(), height});
  TextBox& box = *TextBoxOf(control);
  // Compares the pixel width of the laid-out text with the view's width less the left and right
  // margins, which is the room the text really has.
  const auto fits = [&] {
    const MMargins m = box.Model().GetTextMargins();
    const int w = box.GetTextLayout().GetPixelExtents().w;
    const coord_t room = box.GetAmbientViewWidth() - m.Left - m.Right;
    return w <= room;
  };
  // Pango counts wrapped lines as well as those ended by a line break, so 1 also proves that long
  // text has not been wrapped.
  const auto lines = [&] { return pango_layout_get_line_count(box.GetTextLayout().layout); };
  EXPECT_EQ(ShownText(box), "-2147483648");
  EXPECT_TRUE(fits());
  EXPECT_EQ(lines(), 1);
  Focus(box);
  SelectAll(box);
  Type(box, "-21474836480000000");
  EXPECT_FALSE(ModelOf(box).IsValid());
  EXPECT_FALSE(fits());
  EXPECT_EQ(lines(), 1);
  // Were the height to grow with the text, typing would disturb the layout around the box.
  EXPECT_EQ(control.GetSuggestedHeight(), height);
}

TEST_F(FieldEditBox, ACleanBoxShowsAChangeOfTheFieldAtOnce) {
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  TextBox& box = ShowInt32Box();
  EXPECT_EQ(ShownText(box), "0");
  // No key, focus or other event comes between this write and the check, so the box has to react
  // to the change of the field itself.
  holder_->SetI32(-42);
  EXPECT_EQ(ShownText(box), "-42");
}

// The two ways to prevent editing differ: a field disabled by the policy loses its caret too,
// whereas a read-only one keeps the caret and counts as enabled.
TEST_F(FieldEditBox, ThePolicyAndTheHintsDecideCaretAndEditing) {
  const struct {
    const char* what;
    bool disabledByPolicy, readOnly;
    bool caret, isMutable, enabled;
  } rows[] = {
      {"enabled", false, false, true, true, true},
      {"disabled by the policy", true, false, false, false, false},
      {"read-only", false, true, true, false, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    // The policy object is shared by the rows, so a path disabled for one row would otherwise stay
    // disabled for the next.
    policy_->disabled.clear();
    if (row.disabledByPolicy) policy_->Disable(HolderPath(4));
    holder_->SetI32(3);
    Hints hints;
    if (row.readOnly) hints.ReadOnly();
    TextBox& box = ShowInt32Box(hints);
    EXPECT_EQ(box_->IsCaretEnabled(), row.caret);
    EXPECT_EQ(box_->IsMutable(), row.isMutable);
    EXPECT_EQ(box_->IsEnabled(), row.enabled);
    EXPECT_EQ(ShownText(box), "3");
    if (!row.isMutable) {
      Focus(box);
      // The result of the key is left open on purpose of the table; what counts is that neither
      // the text nor the dirty flag changes.
      box.OnKey(CharKey('8'));
      EXPECT_EQ(ShownText(box), "3") << "shown, and never typed into";
      EXPECT_FALSE(box_->IsDirty());
    }
  }
}

TEST_F(FieldEditBox, TypingAndEnterRecordOneAssignmentOfTheStoredField) {
  TextBox* shown = nullptr;
  {
    // The lock ends with this block, before the keys are sent. Were it still held, the locks
    // around the single events would be nested and would not stand for transactions of their own.
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    shown = &ShowInt32Box();
    Focus(*shown);
    SelectAll(*shown);
  }
  TextBox& box = *shown;
  // Made after the box is shown and focused, so the writes of the set-up are not in the log.
  FieldWrites writes(holder_->AsIObject());
  // Each key is one event under its own transaction lock, as the canvas
  // handles it.
  for (const int32 key : {'4', '2'}) {
    CSpaceLock event(ECSpaceLockMode::Transaction);
    EXPECT_TRUE(box.OnKey(CharKey(key)));
  }
  // Two keys give two pairs of Begin and End with no assignment to the holder in between.
  EXPECT_EQ(writes.OfHolder(), (std::vector<std::string>{"Begin", "End", "Begin", "End"}))
      << "typing writes only the box's own fields";
  // Four calls are the two pairs themselves; anything beyond them comes from the box storing its
  // own text and state.
  EXPECT_GT(writes.calls.size(), 4u) << "the box's own writes reach the hook too";
  writes.calls.clear();
  {
    CSpaceLock event(ECSpaceLockMode::Transaction);
    EXPECT_TRUE(box.OnKey(CharKey(13)));
  }
  // Enter adds exactly one assignment, at path [4], inside its own transaction, so one edit is one
  // recorded step however many keys it took.
  EXPECT_EQ(writes.OfHolder(), (std::vector<std::string>{"Begin", "holder Assign [4]", "End"}));
  EXPECT_EQ(Model().I32, 42);
}

// A value kept by the conversion model itself.
class PercentValueModel final : public ViewModelBaseMixin<IObjectBaseMixin<PercentValueModel>> {
 public:
  ptr<IEditBoxOnAssignableFieldModelx> AsModel() { return gen::InterfaceOf<IEditBoxOnAssignableFieldModelx>(this); }
  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<PercentValueModel, IEditBoxOnAssignableFieldModelx>(this, i);
  }
  void VisitObjects(IObjectVisitor&) {}
  coord_t GetSuggestedTextWidth() { return 40; }
  ESizeCaps GetSizeCaps() { return ESizeCaps::FixedWidthFixedHeight; }
  // Called to show the value, it replaces the whole text with the formatted number.
  void SetTextFromField(xstring& text) { text = Int32ToXString(value); }
  // Parses into a local and stores it after the range check, so refused text leaves value as it
  // was. The result decides the box's state: "101" gives false and the box stays dirty, "10" gives
  // true and it becomes clean. v is read only when the parse has succeeded.
  bool SetFieldFromText(const xstring& text) {
    int32 v;
    xstring error;
    if (!ParseInt32(text, v, error) || v < 0 || v > 100) return false;
    value = v;
    return true;
  }
  // Makes the same decision as SetFieldFromText without writing. The two conditions must stay
  // alike, or the box would show text as valid that Enter then refuses.
  bool IsValidText(const xstring& text) {
    int32 v;
    xstring error;
    return ParseInt32(text, v, error) && v >= 0 && v <= 100;
  }
  bool IsReadOnly() { return readOnly; }
  bool IsEnabled() { return true; }
  int32 value = 50;
  bool readOnly = false;
};
TEST_F(FieldEditBox, AValueModelOfItsOwnIsEditedTheSameWay) {
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  auto* percent = new PercentValueModel;
  RegisterGcObject(percent->AsIObject());
  const ptr<IView> control = CreateEditBoxOnAssignableFieldx(percent->AsModel());
  Show(control);
  TextBox* box = TextBoxOf(control);
  ASSERT_TRUE(box);
  auto& composed = *static_cast<EditTextCtrl_TextCtrlModel*>(box->Model().Object);
  // The inner model is the type for boxes without a field path, which is why the fixture's ModelOf
  // cannot be used here.
  auto& m = *static_cast<EditBoxOnAssignableFieldxObject*>(composed.Model().Object);
  EXPECT_EQ(ShownText(*box), "50");
  EXPECT_EQ(m.GetSuggestedTextWidth(), 40);
  EXPECT_TRUE(m.IsCaretEnabled());
  // Edits go straight to the model here, with no focus or keys. Removing the two characters of
  // "50" and inserting three gives "101", one above the limit.
  m.DeleteText(0, 2);
  m.InsertText(0, "101", 3);
  EXPECT_FALSE(m.IsValid());
  EXPECT_FALSE(m.OnEnter());
  EXPECT_EQ(percent->value, 50);
  // The arguments are a start and an end, not a start and a length: from 2 to 3 is the last
  // character, which turns "101" into "10".
  m.DeleteText(2, 3);
  EXPECT_FALSE(m.OnEnter());
  EXPECT_EQ(percent->value, 10);
  EXPECT_FALSE(m.IsDirty());
  EXPECT_EQ(Printed(m.GetModel()), "EditBoxOnAssignableFieldx(10,0)");
  // Changed after the box was made and still effective, so the box asks its value model each time
  // and does not keep the first answer.
  percent->readOnly = true;
  EXPECT_FALSE(m.IsMutable());
}

// ---- the editors the hints make

class NumericFieldEditors : public FieldEditorFixture {
 protected:
  struct Made {
    bool box = false, slider = false, vertical = false, both = false;
  };
  // Tells the kind of a view by the address of its interface table, which differs by implementing
  // class. The cast of Object is done only after the table has matched. A null view leaves every
  // flag false, which is what the row without box and slider expects.
  static Made Kind(ptr<IView> v) {
    Made k;
    if (!v) return k;
    if (v.Table == &gen::kTable<IView, SliderCtrl>) {
      k.slider = true;
      // Read for a slider standing alone; for a table of both, vertical stays false whatever the
      // slider's orientation.
      k.vertical = !static_cast<SliderCtrl*>(v.Object)->IsHorizontal();
    } else if (v.Table == &gen::kTable<IView, TableCtrl>) {
      k.both = true;
      auto& table = *static_cast<TableCtrl*>(v.Object);
      // The box is expected in cell (0, 0) and the slider in (0, 1). Each cell is checked by
      // itself, so a table with a wrong cell fails on that flag and not on both.
      k.box = table.Model().GetCellView(0, 0).Table == &gen::kTable<IView, UBorderCtrl>;
      const ptr<IView> second = table.Model().GetCellView(0, 1);
      k.slider = second.Table == &gen::kTable<IView, SliderCtrl>;
    } else {
      // An edit-text control is a border around its text (its inner views
      // are made only when it is shown).
      k.box = v.Table == &gen::kTable<IView, UBorderCtrl>;
    }
    return k;
  }
};

// A slider needs a lower and an upper bound, and on a log scale a minimum above 0, because the
// logarithm of 0 is not finite. That is why the range 0 to 100 with Log falls back to the box,
// while 1 to 100 gets a slider.
TEST_F(NumericFieldEditors, TheHintsChooseTheBoxTheSliderOrBoth) {
  const struct {
    const char* what;
    MetaDataParams hints;
    bool box, slider, both, vertical;
  } rows[] = {
      {"a range: both side by side", Hints().Range(0, 100), true, true, true, false},
      {"slider(false): the box", Hints().Range(0, 100).NoSlider(), true, false, false, false},
      {"textbox(false): the slider", Hints().Range(0, 100).NoTextBox(), false, true, false, false},
      {"both false: none", Hints().Range(0, 100).NoSlider().NoTextBox(), false, false, false, false},
      {"no range: the box", Hints(), true, false, false, false},
      {"only a minimum: the box", Hints().Min(0), true, false, false, false},
      {"only a maximum: the box", Hints().Max(10), true, false, false, false},
      {"vertical", Hints().Range(0, 100).NoTextBox().Vertical(), false, true, false, true},
      {"log scale from 0: no slider", Hints().Range(0, 100).Log(), true, false, false, false},
      {"log scale from 1", Hints().Range(1, 100).Log().NoTextBox(), false, true, false, false},
  };
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  auto& m = const_cast<editortest::MFieldHolder_model&>(Model());
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const ptr<IView> v = CreateViewOnAssignableField_int32(policy_->AsPolicy(), row.hints, holder_->AsIObject(),
                                                           HolderPath(4), &m.I32);
    const Made k = Kind(v);
    EXPECT_EQ(k.box, row.box);
    EXPECT_EQ(k.slider, row.slider);
    EXPECT_EQ(k.both, row.both);
    EXPECT_EQ(k.vertical, row.vertical);
  }
  // Every type has both creators.
  const MetaDataParams range = Hints().Range(0, 10);
  const ptr<IGuiPolicy> gp = policy_->AsPolicy();
  const ptr<IObject> obj = holder_->AsIObject();
  // One path serves for fields of every type, because these views are neither shown nor edited;
  // just their kind is looked at.
  const Path p = HolderPath(0);
  const ptr<IView> views[] = {
      CreateViewOnAssignableField_int8(gp, range, obj, p, &m.I8),
      CreateViewOnAssignableField_uint8(gp, range, obj, p, &m.U8),
      CreateViewOnAssignableField_int16(gp, range, obj, p, &m.I16),
      CreateViewOnAssignableField_uint16(gp, range, obj, p, &m.U16),
      CreateViewOnAssignableField_uint32(gp, range, obj, p, &m.U32),
      CreateViewOnAssignableField_int64(gp, range, obj, p, &m.I64),
      CreateViewOnAssignableField_uint64(gp, range, obj, p, &m.U64),
      CreateViewOnAssignableField_float32(gp, range, obj, p, &m.F32),
      CreateViewOnAssignableField_float64(gp, range, obj, p, &m.F64),
  };
  // int32 is missing from this list since the rows above already went through its creator.
  for (const ptr<IView>& v : views) EXPECT_TRUE(Kind(v).both);
  const ptr<IView> sliders[] = {
      CreateSliderOnAssignableField_int8(gp, range, obj, p, &m.I8),
      CreateSliderOnAssignableField_uint8(gp, range, obj, p, &m.U8),
      CreateSliderOnAssignableField_int16(gp, range, obj, p, &m.I16),
      CreateSliderOnAssignableField_uint16(gp, range, obj, p, &m.U16),
      CreateSliderOnAssignableField_int32(gp, range, obj, p, &m.I32),
      CreateSliderOnAssignableField_uint32(gp, range, obj, p, &m.U32),
      CreateSliderOnAssignableField_int64(gp, range, obj, p, &m.I64),
      CreateSliderOnAssignableField_uint64(gp, range, obj, p, &m.U64),
      CreateSliderOnAssignableField_float32(gp, range, obj, p, &m.F32),
      CreateSliderOnAssignableField_float64(gp, range, obj, p, &m.F64),
  };
  for (const ptr<IView>& v : sliders) EXPECT_TRUE(Kind(v).slider);
}

TEST_F(NumericFieldEditors, TheBoxAndTheSliderOfOneFieldFollowEachOther) {
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  auto& m = const_cast<editortest::MFieldHolder_model&>(Model());
  const ptr<IView> v = CreateViewOnAssignableField_float64(policy_->AsPolicy(), Hints().Range(0, 10),
                                                           holder_->AsIObject(), HolderPath(9), &m.F64);
  Show(v, Box2d{10, 10, 280, 30});
  auto& table = *static_cast<TableCtrl*>(v.Object);
  TextBox* box = TextBoxOf(table.Model().GetCellView(0, 0));
  auto& slider = *static_cast<SliderCtrl*>(table.Model().GetCellView(0, 1).Object);
  ASSERT_TRUE(box);
  auto& sliderModel = *static_cast<SliderOnAssignableNumericField<float64>*>(slider.Model().Object);
  // Stands in for a drag with the mouse: the model writes the field, and the clean box shows the
  // new value without being told of it.
  sliderModel.OnDragSliderCtrl(2.5);
  EXPECT_EQ(Model().F64, 2.5);
  EXPECT_EQ(ShownText(*box), "2.5");
  // The opposite direction: a write from outside both controls has to move the thumb as well.
  holder_->SetF64(7.5);
  // The box keeps its suggested width and the slider has the rest of the
  // row, 203 pixels: its thumb travels from 5 to 198, and 7.5 of 0 to 10 is
  // three quarters of the way, at 149.75.
  ASSERT_EQ(slider.GetAmbientViewWidth(), 203);
  // The travel is 198 - 5 = 193 pixels, and 5 + 0.75 * 193 = 149.75. Both 0.75 and the result are
  // exact in binary, so an exact comparison works. The width check before it is fatal, since
  // another width would make this number meaningless.
  EXPECT_EQ(slider.GetTravel().centre, 149.75);
}

}  // namespace
}  // namespace orvo::test
