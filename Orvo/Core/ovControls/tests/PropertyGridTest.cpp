// The property grids of class instances and fixed arrays: their rows and
// labels, their layout answers, the paths through which the editors of
// nested fields and elements write, and a policy's say at every depth.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "WindowlessFixture.h"
#include "ovControls/editors/GuiPolicy.h"
#include "ovControls/editors/PropertyGrids.h"
#include "ovControls/gen/GetTheDefaultGuiPolicy.h"
#include "ovControls/tests/GridFields.gen.h"
#include "ovControls/tests/PropertyGridTesting.h"
#include "ovGeom/gen/Point2d.h"
#include "ovModel/gen/EHorizJustification.h"
#include "ovModel/gen/EVertJustification.h"
#include "ovModel/gen/MMargins.h"
#include "ovModel/gen/PMargins.h"
#include "ovObject/CSpaceLock.h"
#include "ovObject/ObjectSpace.h"
#include "ovObject/tests/RecordingHook.h"

namespace orvo::test {
namespace property_grid_test {

// Checks the grids by building them over a freshly created gridtest::MGridCases and asking their
// layout models directly, without laying anything out on screen. GridOfCases makes the root grid
// at the empty path, ClassGrid and ArrayGrid reach the model behind a view, and RowOf turns a
// label into a row for CreateView, where column 0 is the label and column 1 the editor. Edits go
// through the models of such editors, and PathsWrittenBy reports which fields of cases_ they
// wrote. The types must be registered before the constructor creates cases_.
class PropertyGrid : public WindowlessControlTest {
 protected:
  // Hides the base's static function of the same name, so the base's setup has to be called by
  // hand. GoogleTest runs this before it constructs the first fixture, which puts the registration
  // ahead of the constructor's CreateRegisteredObject.
  static void SetUpTestSuite() {
    WindowlessControlTest::SetUpTestSuite();
    gridtest::RegisterTypes_ovControlsGridFields();
  }
  PropertyGrid() { cases_ = CreateRegisteredObject<gridtest::MGridCases>(); }

  static const ReflectedClass& Cases() { return gridtest::GetReflectedClass_MGridCases(); }
  // The object goes in twice: as the owner to which writes are reported and as the address of the
  // data. The empty path makes the grid the root, so a field's path starts with its own index.
  ptr<IView> GridOfCases(ptr<IGuiPolicy> gp = GetTheDefaultGuiPolicy(), const MetaDataParams& params = {}) {
    return CreateReflectedClassInstanceCtrl(gp, params, cases_->AsIObject(), Path(), Cases(), cases_);
  }
  // Gives null for a null view as well as for a view of another kind, so a test can chain the
  // calls and assert once on the result.
  static ReflectedClassInstanceGridLayoutModel* ClassGrid(ptr<IView> v) {
    return v ? ModelOfClass<ReflectedClassInstanceGridLayoutModel>(v.GetViewModel()) : nullptr;
  }
  static ReflectedArrayInstanceGridLayoutModel* ArrayGrid(ptr<IView> v) {
    return v ? ModelOfClass<ReflectedArrayInstanceGridLayoutModel>(v.GetViewModel()) : nullptr;
  }
  // The row of the class grid whose label is `label`.
  static int64 RowOf(ReflectedClassInstanceGridLayoutModel* grid, const char* label) {
    for (int64 r = 0; r < grid->GetNumRows(); ++r)
      if (grid->GetRowLabel(r) == xstring(label)) return r;
    // A missing label fails the test but does not stop it; the caller goes on with row -1.
    ADD_FAILURE() << "no row " << label;
    return -1;
  }
  // The paths of the writes of one event to the object of cases (an edit
  // box writes its own text and state too).
  template <class F>
  std::vector<Path> PathsWrittenBy(F&& f) {
    std::vector<Path> paths;
    // Calls without an event are passed over, and so are events of other objects, which leaves out
    // what an edit box writes to itself. The lambda holds a reference to the local vector, so the
    // hook must be cleared before the function returns.
    hook_.onCall = [&](const char*, CSpace*, ModelFieldEvent* e) {
      if (e && e->Object.Object == static_cast<void*>(cases_)) paths.push_back(e->FieldPath);
    };
    {
      // The inner scope releases the lock while the hook is still set, so a call made during the
      // release is collected too.
      CSpaceLock lock(ECSpaceLockMode::Transaction);
      f();
    }
    hook_.onCall = nullptr;
    return paths;
  }

  // GoogleTest constructs a fixture for each test, so a value written by one test is not seen by
  // the next.
  gridtest::MGridCases* cases_ = nullptr;
  RecordingHook hook_;
};

TEST_F(PropertyGrid, RowsAreTheShownFieldsInDeclarationOrder) {
  auto* grid = ClassGrid(GridOfCases());
  ASSERT_NE(grid, nullptr);
  std::vector<std::string> labels;
  for (int64 r = 0; r < grid->GetNumRows(); ++r) labels.emplace_back(grid->GetRowLabel(r).CStr());
  // Secret is hidden, Gone dropped.
  EXPECT_EQ(labels, (std::vector<std::string>{"Flag", "Percent", "Shade", "ShadeNumber", "Whole", "Text", "Wide",
                                              "WideWhole", "Picture", "Colour", "Inner", "Triple", "Many", "Table",
                                              "Grow", "Locked", "Off", "Unlisted", "UnlistedClass", "Level",
                                              "Letter", "Ratio"}));
  // Rows() maps a row to its field index. Row 15 is Locked, and the two fields left out before it
  // make its index 17. Paths are built from field indices, so the two numbers must not be mixed up
  // from there on.
  EXPECT_EQ(grid->Rows()[15], 17);
  // A cell is the label, or the field's editor; fields without one leave
  // their cell empty.
  auto* label = EditTextModelOf(grid->CreateView(0, 0));
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->Model().AccessText(), xstring("Flag"));
  EXPECT_EQ(DescribeEditor(grid->CreateView(0, 1)), "check box");
  EXPECT_EQ(DescribeEditor(grid->CreateView(RowOf(grid, "Inner"), 1)), "grid(Depth,Lit)");
  EXPECT_EQ(DescribeEditor(grid->CreateView(RowOf(grid, "Many"), 1)), "none");
  // One past the last row, and a third column, answer with a null view.
  EXPECT_FALSE(grid->CreateView(grid->GetNumRows(), 0));
  EXPECT_FALSE(grid->CreateView(0, 2));
}

TEST_F(PropertyGrid, TheLayoutAnswersOfBothGrids) {
  auto* grid = ClassGrid(GridOfCases());
  // The array grid is taken from a cell of the class grid, so its answers are those of a nested
  // grid.
  auto* array = ArrayGrid(grid->CreateView(RowOf(grid, "Triple"), 1));
  ASSERT_NE(array, nullptr);
  const MJustify label{EHorizJustification::Stretch, EVertJustification::Stretch, false, false, false};
  const MJustify editor{EHorizJustification::Left, EVertJustification::Centre, true, true, false};
  // Holds just the answers in which the two grids differ. The class grid gives its spare width to
  // the editors (proportions 0 and 1) and has a justification of its own for labels; the array
  // grid has proportion 0 in both columns and justifies its labels like its editors.
  const struct {
    const char* grid;
    ptr<IGridLayoutModel> m;
    float64 labelProportion, editorProportion;
    MJustify labelJust;
    VarSizePriority priority;
  } rows[] = {
      {"class", grid->AsModel(), 0, 1, label, 50},
      {"array", array->AsModel(), 0, 0, editor, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.grid);
    const ptr<IGridLayoutModel>& m = row.m;
    EXPECT_EQ(m.GetNumCols(), 2);
    EXPECT_EQ(m.GetColMargin(0), 3.0);
    EXPECT_EQ(m.GetRowMargin(1), 3.0);
    EXPECT_EQ(m.GetCellMargins(1, 1), MMargins{});
    EXPECT_EQ(m.GetSpecifiedColWidth(0), -1);
    EXPECT_EQ(m.GetSpecifiedRowHeight(0), -1);
    // Both calls answer with their own argument, which makes each of these a group of one. Row 2
    // is the highest row asked about in this loop and the last one of the array grid.
    EXPECT_EQ(m.GetNextColInGroup(1), 1);
    EXPECT_EQ(m.GetNextRowInGroup(2), 2);
    EXPECT_EQ(m.GetColProportion(0), row.labelProportion);
    EXPECT_EQ(m.GetColProportion(1), row.editorProportion);
    EXPECT_EQ(m.GetRowProportion(0), 0);
    EXPECT_EQ(m.GetJustification(0, 0), row.labelJust);
    EXPECT_EQ(m.GetJustification(1, 1), editor);
    EXPECT_EQ(m.GetSizeCaps(), ESizeCaps::VariableWidthVariableHeight);
    EXPECT_EQ(m.GetVarWidthPriority(), row.priority);
    EXPECT_EQ(m.GetVarHeightPriority(), row.priority);
    MMargins band;
    EXPECT_FALSE(m.EnableDragColMargin(0, band));
    EXPECT_FALSE(m.EnableDragRowMargin(0, band));
  }
  EXPECT_EQ(array->GetNumRows(), 3);
}

TEST_F(PropertyGrid, AnArrayShowsItsElementsByIndex) {
  auto* grid = ClassGrid(GridOfCases());
  auto* array = ArrayGrid(grid->CreateView(RowOf(grid, "Triple"), 1));
  ASSERT_NE(array, nullptr);
  for (int64 r = 0; r < 3; ++r) {
    EXPECT_EQ(DescribeEditor(array->CreateView(r, 1)), "float64 box");
    auto* label = EditTextModelOf(array->CreateView(r, 0));
    ASSERT_NE(label, nullptr);
    // The label is the index in decimal, counted from zero: "0", "1", "2".
    EXPECT_EQ(label->Model().AccessText(), xstring(std::to_string(r).c_str()));
  }
  EXPECT_FALSE(array->CreateView(3, 1));
  EXPECT_FALSE(array->CreateView(-1, 0));
  // A count no code can carry, or elements without a size, make no grid.
  const MetaDataParams none;
  // Field 0 is Flag, whose code serves as an element type with a size. The 20 below is a field
  // index too, not a row.
  const ReflectionByteCode code = GetModelFieldByteCode(Cases(), Cases().GetModelField(0));
  const ReflectionByteCode unlisted = GetModelFieldByteCode(Cases(), Cases().GetModelField(20));
  EXPECT_FALSE(CreateReflectedArrayInstanceCtrl(GetTheDefaultGuiPolicy(), none, {}, Path(), code, -1, cases_));
  // The shift needs int64{1}, since shifting a 32-bit int by 40 places is undefined. The count is
  // 1099511627776.
  EXPECT_FALSE(CreateReflectedArrayInstanceCtrl(GetTheDefaultGuiPolicy(), none, {}, Path(), code, int64{1} << 40,
                                                cases_));
  EXPECT_FALSE(CreateReflectedArrayInstanceCtrl(GetTheDefaultGuiPolicy(), none, {}, Path(), unlisted, 2, cases_));
  // The counterpart of the refusals: each of them differs from this call in one argument, the
  // count or the element code, so that argument is what causes the null view.
  EXPECT_TRUE(CreateReflectedArrayInstanceCtrl(GetTheDefaultGuiPolicy(), none, {}, Path(), code, 2, cases_));
}

TEST_F(PropertyGrid, WrappersShowTheModelTheyHoldAndPlainStructsNoGrid) {
  auto* margins = CreateRegisteredObject<PMargins>();
  const ptr<IGuiPolicy> gp = GetTheDefaultGuiPolicy();
  EXPECT_EQ(DescribeEditor(CreateReflectedClassInstanceCtrl(gp, {}, margins->AsIObject(), Path(),
                                                            GetReflectedClass_PMargins(), margins)),
            "grid(Left,Top,Right,Bottom)");

  // A class that names the model it embeds, at the offset it gives.
  struct Wrapper {
    // Keeps the model away from offset zero, so the offset in the field entry below is not
    // trivially 0.
    int64 before = 0;
    MMargins model{1, 2, 3, 4};
  } wrapper;
  const ReflectedModelField embedded{"orvo::MMargins", static_cast<ssize32>(offsetof(Wrapper, model)), nullptr, 0, -1,
                                     nullptr};
  // A copy, so the changes below do not touch the reflected class that other code shares. It
  // points at `embedded`, which therefore has to live as long as the copy is used.
  ReflectedClass wrapping = GetReflectedClass_PMargins();
  wrapping.Flags |= RcfBit(RCF_REFERENCES_MODEL);
  wrapping.ModelFields = &embedded;
  // The entry stays reachable through ModelFields although the count says there are no fields. The
  // grid must find the embedded model by way of the flag, not by listing fields.
  wrapping.NumModelFields = 0;
  LoggingGuiPolicy* policy = LoggingGuiPolicy::Make();
  const ptr<IView> view = CreateReflectedClassInstanceCtrl(policy->AsPolicy(), {}, ptr<IObject>(), Path::MakeIndex(4),
                                                           wrapping, &wrapper);
  EXPECT_EQ(DescribeEditor(view), "grid(Left,Top,Right,Bottom)");
  ClassGrid(view)->CreateView(2, 1);
  // One call, because the outer grid was made by the free function and not through the policy, and
  // describing the grid only read its labels. The single entry comes from the cell of row 2.
  ASSERT_EQ(policy->calls.size(), 1u);
  // The embedded model adds no index of its own: the grid's path [4] is followed directly by 2,
  // the index of Right.
  EXPECT_EQ(policy->calls[0].path, Path::MakeIndices({4, 2}));

  EXPECT_FALSE(CreateReflectedClassInstanceCtrl(gp, {}, ptr<IObject>(), Path(), GetReflectedClass_Point2d(),
                                                &wrapper));
}

TEST_F(PropertyGrid, EditsOfNestedFieldsAndElementsWriteThroughTheOwnersPaths) {
  auto* grid = ClassGrid(GridOfCases());
  // [i]: the check box of Flag.
  auto* flag = ModelOfClass<CheckBoxOnBoolFieldOfModel>(grid->CreateView(0, 1).GetViewModel());
  ASSERT_NE(flag, nullptr);
  EXPECT_EQ(PathsWrittenBy([&] { flag->OnStateChanged(true); }), std::vector<Path>{Path::MakeIndex(0)});
  EXPECT_TRUE(cases_->GetFlag());

  // [i, j]: the check box of Inner.Lit.
  auto* inner = ClassGrid(grid->CreateView(RowOf(grid, "Inner"), 1));
  ASSERT_NE(inner, nullptr);
  auto* lit = ModelOfClass<CheckBoxOnBoolFieldOfModel>(inner->CreateView(1, 1).GetViewModel());
  ASSERT_NE(lit, nullptr);
  // Inner is field 10 and Lit is field 1 of its class, so the nested grid has put its own index
  // behind the outer one.
  EXPECT_EQ(PathsWrittenBy([&] { lit->OnStateChanged(true); }), std::vector<Path>{Path::MakeIndices({10, 1})});
  EXPECT_TRUE(cases_->GetInner().Lit);

  // [i, k]: the box of Triple[2], typed into and committed.
  auto* array = ArrayGrid(grid->CreateView(RowOf(grid, "Triple"), 1));
  ASSERT_NE(array, nullptr);
  auto* text = EditTextModelOf(array->CreateView(2, 1));
  ASSERT_NE(text, nullptr);
  auto* box = ModelOfClass<EditBoxOnAssignableFieldObject>(text->Model());
  ASSERT_NE(box, nullptr);
  std::vector<Path> paths;
  {
    // Typing gets a transaction of its own, outside PathsWrittenBy, so the paths collected below
    // are those of the commit alone. The old text is deleted first; otherwise "2.5" would land in
    // front of it.
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    box->DeleteText(0, box->AccessText().Length());
    box->InsertText(0, "2.5", 3);
  }
  paths = PathsWrittenBy([&] { box->OnEnter(); });
  EXPECT_EQ(paths, std::vector<Path>{Path::MakeIndices({11, 2})});
  EXPECT_EQ(cases_->GetTriple()[2], 2.5);
  // The neighbouring element stays at zero, so the index selected one element and not the whole
  // array.
  EXPECT_EQ(cases_->GetTriple()[1], 0.0);
}

TEST_F(PropertyGrid, TheHintsOfAClassFieldReachTheFieldsInsideIt) {
  // Set on the outermost grid only. Lit sits one grid further down, so it is disabled only if the
  // hints are handed on with each nested creation.
  MetaDataParams off;
  off.Enabled = false;
  auto* grid = ClassGrid(GridOfCases(GetTheDefaultGuiPolicy(), off));
  auto* inner = ClassGrid(grid->CreateView(RowOf(grid, "Inner"), 1));
  auto* lit = ModelOfClass<CheckBoxOnBoolFieldOfModel>(inner->CreateView(1, 1).GetViewModel());
  ASSERT_NE(lit, nullptr);
  EXPECT_FALSE(lit->IsEnabled());
  // The field's own hints apply over the grid's: Off is disabled in a grid
  // that enables all.
  auto* all = ClassGrid(GridOfCases());
  auto* text = EditTextModelOf(all->CreateView(RowOf(all, "Off"), 1));
  ASSERT_NE(text, nullptr);
  EXPECT_FALSE(text->Model().IsEnabled());
  // Shows that the default hints leave a field enabled, so the disabled state of Off comes from
  // the field itself.
  EXPECT_TRUE(ModelOfClass<CheckBoxOnBoolFieldOfModel>(all->CreateView(0, 1).GetViewModel())->IsEnabled());
}

TEST_F(PropertyGrid, APolicyReplacingOnlyTheLabelsLabelsNestedFieldsToo) {
  LoggingGuiPolicy* policy = LoggingGuiPolicy::Make();
  // Reflected classes are told apart by address, as index 1 means Percent in one class and Lit in
  // the other.
  policy->label = [](const ReflectedClass& rc, int64 i) {
    if (&rc == &gridtest::GetReflectedClass_MGridCases() && i == 0) return xstring("The flag");
    if (&rc == &gridtest::GetReflectedClass_MInner() && i == 1) return xstring("Lit inside");
    // An empty string means no label from the policy: the grid then shows the field's own name, as
    // the check on Percent confirms.
    return xstring();
  };
  auto* grid = ClassGrid(GridOfCases(policy->AsPolicy()));
  EXPECT_EQ(grid->GetRowLabel(0), xstring("The flag"));
  EXPECT_EQ(grid->GetRowLabel(1), xstring("Percent"));
  EXPECT_EQ(DescribeEditor(grid->CreateView(0, 1)), "check box");
  EXPECT_EQ(DescribeEditor(grid->CreateView(RowOf(grid, "Inner"), 1)), "grid(Depth,Lit inside)");
}

TEST_F(PropertyGrid, TheRowListIsFixedWhenFirstComputed) {
  // A policy whose hiding changes later: the grid keeps its first rows.
  class Hiding final : public DefaultGuiPolicyMixin<IObjectBaseMixin<Hiding>> {
   public:
    AnyInterface QueryInterface(const ReflectedInterface& i) { return gen::QueryInterface<Hiding, IGuiPolicy>(this, i); }
    bool IsClassFieldHidden(const ReflectedClass&, int64 i) { return i < hide; }
    // With 1, field 0 (Flag) is hidden and Percent, field 1, becomes the first row.
    int64 hide = 1;
  };
  auto* policy = new Hiding;
  RegisterGcObject(policy->AsIObject());
  auto* grid = ClassGrid(GridOfCases(gen::InterfaceOf<IGuiPolicy>(policy)));
  EXPECT_EQ(grid->GetRowLabel(0), xstring("Percent"));
  const int64 rows = grid->GetNumRows();
  // Must come after the rows were asked for. Fields 0 to 4 would now be hidden, so a list computed
  // anew would be shorter and start with Text, field 5.
  policy->hide = 5;
  EXPECT_EQ(grid->GetNumRows(), rows);
  EXPECT_EQ(grid->GetRowLabel(0), xstring("Percent"));
}

}  // namespace property_grid_test
}  // namespace orvo::test
