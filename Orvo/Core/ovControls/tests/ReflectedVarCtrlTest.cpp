// The editors of reflected values: the dispatch on a field's type code, the
// pointers and references it follows, and the models of the check box, the
// drop-down list of an enum and the in-place string box, which read their
// field and write it through its object and path.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ModelFieldsFixture.h"
#include "ovControls/editors/EditingHints.h"
#include "ovControls/editors/GuiPolicy.h"
#include "ovControls/editors/ReflectedVarCtrl.h"
#include "ovControls/lists/DropDownList.h"
#include "ovControls/tests/GridFields.gen.h"
#include "ovControls/tests/PolicyFields.gen.h"
#include "ovControls/tests/PropertyGridTesting.h"
#include "ovObject/CSpaceLock.h"
#include "ovObject/ObjectSpace.h"
#include "ovObject/ReflectionByteCode.h"
#include "ovObject/tests/RecordingHook.h"
#include "ovPersistStore/Pref.h"

namespace orvo::test {
namespace reflected_var_ctrl_test {

// The fields of one model object of class C, their editors and the models
// made as the dispatch makes them, with the field's hints.
template <class C>
using FieldsOf = ModelFieldsFixture<C, &gridtest::RegisterTypes_ovControlsGridFields>;

// ---- the dispatch

using Dispatch = FieldsOf<gridtest::MGridCases>;

// Rows name a field by its index in MGridCases, so moving a field in that model shifts the
// expectations here. Kinds without an editor are expected to describe themselves as "none" rather
// than to fail the dispatch. Indices 15 to 18 have no row.
TEST_F(Dispatch, EachKindOfFieldGetsItsEditor) {
  const struct {
    ssize32 field;
    const char* editor;
  } rows[] = {
      {0, "check box"},
      {1, "hbox(int32 box,slider)"},
      {2, "drop-down(Light,Dark,Deep)"},
      {3, "int32 box"},
      {4, "string box"},
      {5, "in-place box"},
      {6, "none"},  // a UTF-16 string edited in place has no editor
      {7, "string16 box"},
      {8, "hbox(image,set-image button)"},
      {9, "colour(H,S,L,R,G,B,A)"},
      {10, "grid(Depth,Lit)"},
      {11, "array(3)"},
      {12, "none"},
      {13, "none"},
      {14, "none"},
      {19, "none"},  // an enum the registry does not know
      {20, "none"},  // a class the registry does not know
      {21, "int32 box"},
      {22, "char box"},
      {23, "float32 box"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(Class().GetModelField(row.field).GetName());
    // EditorOf makes the view through the dispatch and DescribeEditor turns the result into text,
    // so one string comparison covers both the kind of control and its parts, such as the three
    // options of field 2.
    EXPECT_EQ(DescribeEditor(EditorOf(row.field)), row.editor);
  }
  // The check box has no label of its own: a grid's label column names it.
  auto* flag = ModelOfClass<CheckBoxOnBoolFieldOfModel>(EditorOf(0).GetViewModel());
  // Stops the test here when the view model is of another class, since the next line dereferences
  // the pointer.
  ASSERT_NE(flag, nullptr);
  EXPECT_TRUE(flag->GetLabel().Empty());
}

// The logging policy records the requests that the dispatch sends back to it. Check box, slider
// box, drop-down and both string boxes must leave the log empty; a class or an array must leave
// one entry, which lets a policy replace the editor of a nested value.
TEST_F(Dispatch, ClassesAndArraysAreMadeThroughThePolicyValuesDirectly) {
  LoggingGuiPolicy* policy = LoggingGuiPolicy::Make();
  for (ssize32 i : {0, 1, 2, 4, 5}) EditorOf(i, policy->AsPolicy());
  EXPECT_TRUE(policy->calls.empty());

  EditorOf(10, policy->AsPolicy());
  // Asserted rather than expected, because the lines below index the first entry.
  ASSERT_EQ(policy->calls.size(), 1u);  // rows are made when the grid asks
  EXPECT_EQ(policy->calls[0].what, "class orvo::gridtest::MInner");
  // The object stays the holder and the path grows by the field's index, so an edit inside the
  // nested value can still be addressed from the object that owns it.
  EXPECT_EQ(policy->calls[0].path, Path::MakeIndex(10));
  EXPECT_EQ(policy->calls[0].object, holder_);

  // The log is emptied so that entry 0 below belongs to the array and not to the class before it.
  policy->calls.clear();
  EditorOf(11, policy->AsPolicy());
  ASSERT_EQ(policy->calls.size(), 1u);  // elements are made when the grid asks
  EXPECT_EQ(policy->calls[0].what, "array 3");
  EXPECT_EQ(policy->calls[0].path, Path::MakeIndex(11));
}

// The pointers and references of an MReferences value, set by each test.
class ReferenceDispatch : public Dispatch {
 protected:
  static const ReflectedClass& References() { return gridtest::GetReflectedClass_MReferences(); }
  // Calls the dispatch directly with a null object and an empty path. An object that later shows
  // up in the policy's log can therefore only come from following the reference. The field's type
  // code comes from its class, its address from refs_ plus the field's offset in bytes; both must
  // describe the same struct, or the dispatch would read the wrong memory.
  ptr<IView> EditorOfReference(ssize32 i, LoggingGuiPolicy* policy) {
    const ReflectedModelField& f = References().GetModelField(i);
    return CreateReflectedVarCtrl(policy->AsPolicy(), MetaDataParams{}, ptr<IObject>(), Path(),
                                  GetModelFieldByteCode(References(), f),
                                  reinterpret_cast<char*>(&refs_) + f.Offset);
  }

  // The editors get addresses inside this member, so a test sets the reference it needs before it
  // asks for the editor.
  gridtest::MReferences refs_;
};

TEST_F(ReferenceDispatch, NullPointersAndReferencesGiveNoEditor) {
  LoggingGuiPolicy* policy = LoggingGuiPolicy::Make();
  refs_.NullPointer = nullptr;
  refs_.NullObject = ptr<IObject>();
  refs_.NullRef = pref<IPersistable>();
  // Fields 0, 2 and 4 are the null halves of the pairs; their set counterparts 1, 3 and 5 are used
  // in the tests below.
  for (ssize32 i : {0, 2, 4}) {
    SCOPED_TRACE(References().GetModelField(i).GetName());
    EXPECT_EQ(DescribeEditor(EditorOfReference(i, policy)), "none");
  }
  // The class reference has one field for both cases, so it is emptied here and filled in the test
  // of set references.
  refs_.ClassRef = cref<gridtest::MGridCases>();
  EXPECT_EQ(DescribeEditor(EditorOfReference(6, policy)), "none");
  // A null must end the dispatch before the policy is asked, as there is no value to hand on.
  EXPECT_TRUE(policy->calls.empty());
}

TEST_F(ReferenceDispatch, APointeeIsEditedWithoutObjectOrPath) {
  LoggingGuiPolicy* policy = LoggingGuiPolicy::Make();
  bool flag = false;
  // The editor works on this local variable through the pointer, so the variable has to live as
  // long as the editor is used.
  refs_.SetPointer = &flag;
  EXPECT_EQ(DescribeEditor(EditorOfReference(1, policy)), "check box");
  ASSERT_EQ(policy->calls.size(), 1u);
  // The pointee goes back through the policy as a plain variable, unlike a bool field of an
  // object, which is made without asking it. Object and path are empty because a bare address does
  // not tell which object holds the value.
  EXPECT_EQ(policy->calls[0].what, "var");
  EXPECT_TRUE(policy->calls[0].path.IsEmpty());
  EXPECT_EQ(policy->calls[0].object, nullptr);
}

TEST_F(ReferenceDispatch, ObjectsBehindReferencesShowTheGridOfTheirClass) {
  const std::string cases = "class orvo::gridtest::MGridCases";
  refs_.Object = holder_->AsIObject();
  refs_.Ref = pref<IPersistable>(holder_->AsIPersistable());
  refs_.ClassRef = cref<gridtest::MGridCases>(holder_);
  for (ssize32 i : {3, 5, 6}) {
    SCOPED_TRACE(References().GetModelField(i).GetName());
    // A new policy for each reference keeps entry 0 of its log the request for that reference.
    LoggingGuiPolicy* policy = LoggingGuiPolicy::Make();
    // The prefix compared is ten characters long, just enough for the first row's name; the
    // remaining rows are covered by the dispatch test.
    EXPECT_EQ(DescribeEditor(EditorOfReference(i, policy)).substr(0, 10), "grid(Flag,");
    ASSERT_FALSE(policy->calls.empty());
    EXPECT_EQ(policy->calls[0].what, cases);
    // Following a reference starts a new address: the object becomes the one referred to and the
    // path begins empty there.
    EXPECT_TRUE(policy->calls[0].path.IsEmpty());
    EXPECT_EQ(policy->calls[0].object, holder_);
  }
  // An object that reports no class has no grid.
  refs_.Object = root_->AsIObject();
  EXPECT_EQ(DescribeEditor(EditorOfReference(3, LoggingGuiPolicy::Make())), "none");
}

// ---- the check box

class BoolFieldEditor : public FieldsOf<policytest::MEditedFields> {
 protected:
  CheckBoxOnBoolFieldOfModel* Box(ssize32 i) { return ModelOf<CheckBoxOnBoolFieldOfModel, bool>(i, xstring()); }
  // Hands the model the opposite of its present state, as a check box does on a click. It runs
  // inside InEvent because the write is expected between the start and the end of a transaction.
  void ClickIn(CheckBoxOnBoolFieldOfModel* m) {
    InEvent([&] { m->OnStateChanged(!m->GetState()); });
  }
};

TEST_F(BoolFieldEditor, AClickIsOneRecordedByteWriteThroughTheFieldPath) {
  CheckBoxOnBoolFieldOfModel* m = Box(0);
  std::vector<Path> paths;
  hook_.onCall = [&](const char* slot, CSpace*, ModelFieldEvent* e) {
    // The slot is turned into a std::string so that its text is compared and not the address of
    // the literal.
    if (std::string(slot) == "BeforeAssign") {
      paths.push_back(e->FieldPath);
      EXPECT_EQ(e->Object.Object, static_cast<void*>(holder_));
    }
  };
  EXPECT_TRUE(m->IsEnabled());
  EXPECT_FALSE(m->GetState());
  EXPECT_TRUE(m->GetLabel().Empty());
  ClickIn(m);
  // Reads the byte in the object itself, so the test does not depend on the model's own report of
  // its state.
  EXPECT_TRUE(*FieldAt<bool>(0));
  EXPECT_TRUE(m->GetState());
  EXPECT_EQ(hook_.calls, (std::vector<std::string>{"BeginWriteTxn", "BeforeAssign", "EndWriteTxn"}));
  EXPECT_EQ(paths, std::vector<Path>{Path::MakeIndex0()});
  ClickIn(m);
  EXPECT_FALSE(*FieldAt<bool>(0));
}

TEST_F(BoolFieldEditor, AReadOnlyFieldIgnoresClicksAndADisabledOneSaysSo) {
  CheckBoxOnBoolFieldOfModel* locked = Box(1);
  ClickIn(locked);
  EXPECT_FALSE(*FieldAt<bool>(1));
  // The event still opens and closes its transaction; the missing BeforeAssign shows that the
  // model dropped the click before writing.
  EXPECT_EQ(hook_.calls, (std::vector<std::string>{"BeginWriteTxn", "EndWriteTxn"}));
  // Read-only and disabled are separate hints: field 1 refuses the write but still reports itself
  // enabled, while field 2 reports itself disabled.
  EXPECT_TRUE(locked->IsEnabled());
  EXPECT_FALSE(Box(2)->IsEnabled());
}

// ---- the drop-down list of an enum

using EnumFieldEditor = Dispatch;

TEST_F(EnumFieldEditor, AChoiceStoresTheOptionsPositionInFourBytes) {
  auto* m = MakeRegisteredEditorModel<DropDownListOnEnumFieldOfModel>(
      GetTheDefaultGuiPolicy(), ParamsOf(2), holder_->AsIObject(), Path::MakeIndex(2), gridtest::GetReflectedEnum_EShade(),
      FieldAt<int32>(2));
  std::vector<Path> paths;
  hook_.onCall = [&](const char* slot, CSpace*, ModelFieldEvent* e) {
    if (std::string(slot) == "BeforeAssign") paths.push_back(e->FieldPath);
  };
  EXPECT_TRUE(m->IsEnabled());
  EXPECT_EQ(m->GetNumOptions(), 3);
  EXPECT_EQ(m->GetSelectedOptionIndex(), 0);
  // Option 2 of Light, Dark, Deep is stored as the number 2, which reads back as EShade::Deep.
  InEvent([&] { m->OnOptionSelected(2); });
  EXPECT_EQ(holder_->GetShade(), gridtest::EShade::Deep);
  EXPECT_EQ(m->GetSelectedOptionIndex(), 2);
  EXPECT_EQ(hook_.calls, (std::vector<std::string>{"BeginWriteTxn", "BeforeAssign", "EndWriteTxn"}));
  EXPECT_EQ(paths, std::vector<Path>{Path::MakeIndex(2)});
  // Positions past either end are no choice.
  InEvent([&] {
    // With three options the valid positions are 0 to 2, so 3 is the first one past the end. Both
    // calls share one event, hence the single pair of transaction calls and no assignment below.
    m->OnOptionSelected(3);
    m->OnOptionSelected(-1);
  });
  EXPECT_EQ(holder_->GetShade(), gridtest::EShade::Deep);
  EXPECT_EQ(hook_.calls, (std::vector<std::string>{"BeginWriteTxn", "EndWriteTxn"}));
}

TEST_F(EnumFieldEditor, AStoredValueOutsideTheOptionsSelectsNothing) {
  const ptr<IView> view = EditorOf(2);
  // The view's object pointer is untyped, so the table is compared first; the cast on the next
  // line is valid only for a DropDownList.
  ASSERT_EQ(view.Table, (&gen::kTable<IView, DropDownList>));
  auto* list = static_cast<DropDownList*>(view.Object);
  auto* m = ModelOfClass<DropDownListOnEnumFieldOfModel>(view.GetViewModel());
  for (const int32 stored : {7, -3, 1000}) {
    SCOPED_TRACE(stored);
    *FieldAt<int32>(2) = stored;  // as a peer may have written it
    // The index is the stored number as it is, not clamped to 0 to 2. Looking up an option must
    // therefore check its bounds and give an empty text, which the list shows as its label.
    EXPECT_EQ(m->GetSelectedOptionIndex(), stored);
    EXPECT_TRUE(m->GetOption(stored).Empty());
    EXPECT_TRUE(list->GetLabelText().Empty());
  }
  *FieldAt<int32>(2) = 1;
  // The value was changed in memory without telling the list, so the label has to be read from the
  // field at the time it is asked for.
  EXPECT_EQ(list->GetLabelText(), xstring("Dark"));
}

TEST_F(EnumFieldEditor, AReadOnlyFieldIgnoresChoicesAndTheHintsMayDisableIt) {
  MetaDataParams locked;
  locked.ReadOnly = true;
  auto* m = MakeRegisteredEditorModel<DropDownListOnEnumFieldOfModel>(
      GetTheDefaultGuiPolicy(), locked, holder_->AsIObject(), Path::MakeIndex(2), gridtest::GetReflectedEnum_EShade(),
      FieldAt<int32>(2));
  // The hints are given by hand instead of ParamsOf, so the same field can be tried read-only here
  // and disabled below.
  InEvent([&] { m->OnOptionSelected(1); });
  EXPECT_EQ(holder_->GetShade(), gridtest::EShade::Light);
  MetaDataParams off;
  off.Enabled = false;
  auto* disabled = MakeRegisteredEditorModel<DropDownListOnEnumFieldOfModel>(
      GetTheDefaultGuiPolicy(), off, holder_->AsIObject(), Path::MakeIndex(2), gridtest::GetReflectedEnum_EShade(),
      FieldAt<int32>(2));
  EXPECT_FALSE(disabled->IsEnabled());
}

// ---- the in-place string box

using StringFieldEditor = Dispatch;

TEST_F(StringFieldEditor, EditsAreRecordedStringOperationsAtClampedPositions) {
  auto* m = ModelOf<EditBoxOnVectorOfCharFieldOfModel, xstring>(5);
  std::vector<std::string> events;
  hook_.onCall = [&](const char* slot, CSpace*, ModelFieldEvent* e) {
    // Calls without a field event, such as those that begin and end the transaction, are skipped;
    // the list holds field operations only.
    if (e) {
      EXPECT_EQ(e->FieldPath, Path::MakeIndex(5));
      events.emplace_back(slot);
    }
  };
  EXPECT_TRUE(m->IsEnabled());
  EXPECT_TRUE(m->IsMutable());
  InEvent([&] {
    m->InsertText(0, "held", 4);
    m->InsertText(99, "!", 1);   // past the end: appended
    m->InsertText(-5, ">", 1);   // before the start: prepended
  });
  EXPECT_EQ(m->AccessText(), xstring(">held!"));
  EXPECT_EQ(hook_.calls.front(), "BeginWriteTxn");
  EXPECT_EQ(hook_.calls.back(), "EndWriteTxn");
  // The arguments are a start and an end that is not included. From ">held!", 1 to 3 removes "he"
  // and leaves ">ld!"; 2 to 99 is cut to 2 to 4 and leaves ">l". The empty range records no event,
  // so two erasures are expected.
  InEvent([&] {
    m->DeleteText(1, 3);
    m->DeleteText(2, 99);
    m->DeleteText(2, 2);  // nothing
  });
  EXPECT_EQ(m->AccessText(), xstring(">l"));
  EXPECT_EQ(events, (std::vector<std::string>{"AfterVectorInsert", "AfterVectorInsert", "AfterVectorInsert",
                                              "BeforeVectorErase", "BeforeVectorErase"}));
}

// Enter breaks the line only of a field hinted multiline (the window test of
// a replicated grid presses it in a one-line field).
TEST_F(StringFieldEditor, EnterBreaksTheLineOnlyOfAMultilineField) {
  for (const bool multiline : {false, true}) {
    MetaDataParams hints;
    hints.Multiline = multiline;
    auto* m = MakeRegisteredEditorModel<EditBoxOnVectorOfCharFieldOfModel>(
        GetTheDefaultGuiPolicy(), hints, holder_->AsIObject(), Path::MakeIndex(5), FieldAt<xstring>(5));
    EXPECT_EQ(m->OnEnter(), multiline);
  }
}

TEST_F(StringFieldEditor, AReadOnlyFieldTakesNoEdits) {
  MetaDataParams locked;
  locked.ReadOnly = true;
  // The text is set before the edits so that the deletion of positions 0 to 4 would have something
  // to remove if it got through.
  holder_->SetText(xstring("kept"));
  auto* m = MakeRegisteredEditorModel<EditBoxOnVectorOfCharFieldOfModel>(
      GetTheDefaultGuiPolicy(), locked, holder_->AsIObject(), Path::MakeIndex(5), FieldAt<xstring>(5));
  EXPECT_TRUE(m->IsEnabled());
  // The box stays enabled but is not mutable, and the edits sent to the model anyway must be
  // dropped by the model itself.
  EXPECT_FALSE(m->IsMutable());
  InEvent([&] {
    m->InsertText(0, "x", 1);
    m->DeleteText(0, 4);
  });
  EXPECT_EQ(holder_->GetText(), xstring("kept"));
}

}  // namespace reflected_var_ctrl_test
}  // namespace orvo::test
