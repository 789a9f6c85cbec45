// The control module's registration: every declaration of the toolkit
// registered once, file by file in the module's order; found by name
// afterwards; the standard controls' names in the order of their
// registration; and an exit that closes the thread pool once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "ovControls/OvControlsModule.h"
#include "ovControls/gen/FindStaticTextCtrlViewFactory.h"
#include "ovControls/gen/FindTextButtonViewFactory.h"
#include "ovControls/gen/MetaDataParams.h"
#include "ovControls/gen/RegisterStandardControls.h"
#include "ovObject/CSpace.h"
#include "ovObject/IObjectVisitor.h"
#include "ovObject/Module.h"
#include "ovObject/ObjectSpace.h"
#include "ovObject/OvObjectModule.h"
#include "ovObject/ReflectionRegistry.h"
#include "ovObject/ThreadState.h"
#include "ovObject/tests/ValueTestUtil.h"
#include "ovView/gen/CreateViewFactoryRegistry.h"
#include "ovView/gen/SetTheViewFactoryRegistry.h"

namespace orvo::test {
namespace module_registration_test {

// Checks the control module's registration against a hand-written table, kRegistrations, whose
// rows each pair a Kind with a name. Expected takes one kind's rows out of the table, while
// NamesOf and ClassesOf read the matching lists back from the module, so the two sides compare as
// plain vectors of strings. The other tests look declarations up by name, record what
// RegisterStandardControls puts into a registry, and run the module's exit in a child process.
// Each test calls RegisterOvControlsModule itself, so it can run alone or after the others.
enum Kind { Function, Interface, ModelStruct, Enum, PlainStruct, Typedef };

// One row of the table. The name is written without its namespace, which Expected adds, and it
// points at a string literal, so it needs no owner.
struct Registration {
  Kind kind;
  const char* name;
};

// What the module registers, file by file in the module's order, each
// file's declarations in their own order.
const Registration kRegistrations[] = {
    // auto table
    {Interface, "IAutoTableModel"},
    {Function, "CreateAutoTable"},
    {Function, "CreateSimpleAutoTable"},
    {Function, "CreateVBoxOf2Views"},
    // board control
    {Interface, "IBoardCtrl"},
    {Interface, "IBoardCtrlModel"},
    {Function, "CreateBoardCtrl"},
    // border control
    {Interface, "IBorderCtrlModel"},
    {ModelStruct, "MBorderCtrlFactory"},
    {Function, "CreateBorderCtrlFactory"},
    // buttons
    {ModelStruct, "MButtonAppearance"},
    {ModelStruct, "MButtonFactory"},
    {ModelStruct, "MButtonParams"},
    {Interface, "ITextButtonModel"},
    {Function, "CreateButtonFactory"},
    // glossy button
    {Interface, "ICairoButtonModel"},
    {Function, "CreateCairoButton"},
    // check box
    {Interface, "IBoolViewModel"},
    {ModelStruct, "MCheckBoxAppearance"},
    {ModelStruct, "MCheckBoxFactory"},
    {Function, "CreateCheckBoxFactory"},
    // colour editors
    {Interface, "IColourCtrlModel"},
    {Function, "CreateColourRGBCtrl"},
    {Function, "CreateColourRGBACtrl"},
    {Function, "CreateColourHSLCtrl"},
    {Function, "CreateColourHSLACtrl"},
    {Function, "CreateColourCtrl"},
    // combo box
    {ModelStruct, "MComboBoxAppearance"},
    {ModelStruct, "MComboBoxFactory"},
    {Interface, "IComboBoxModel"},
    {Enum, "EComboBoxState"},
    {Function, "CreateComboBoxFactory"},
    // the standard controls
    {Function, "CreateTextButton"},
    {Function, "CreateHorizSliderCtrl"},
    {Function, "CreateVertSliderCtrl"},
    {Function, "CreateHorizScrollBar"},
    {Function, "CreateVertScrollBar"},
    {Function, "CreateScrollView"},
    {Function, "CreateImageCtrl"},
    {Function, "CreateCheckBox"},
    {Function, "CreateGroupBox"},
    {Function, "CreateRadioButton"},
    {Function, "CreateStaticTextCtrl"},
    {Function, "CreateEditTextCtrl"},
    {Function, "CreatePasswordTextCtrl"},
    {Function, "CreateBorderCtrl"},
    {Function, "CreateTextListBox"},
    {Function, "CreateDropDownList"},
    {Function, "CreateComboBox"},
    {Function, "RegisterStandardControls"},
    {Function, "FindStaticTextCtrlViewFactory"},
    {Function, "FindTextButtonViewFactory"},
    // dock control
    {Enum, "EDockCtrlNodeType"},
    {Interface, "IDockCtrlNode"},
    {Interface, "IDockCtrlModel"},
    {Function, "CreateDockCtrl"},
    // drop-down list
    {ModelStruct, "MDropDownListAppearance"},
    {ModelStruct, "MDropDownListFactory"},
    {Interface, "IDropDownListModel"},
    {Enum, "EDropDownListState"},
    {Function, "CreateDropDownListFactory"},
    // field edit boxes
    {Interface, "IEditBoxOnAssignableFieldModel"},
    {Interface, "IEditBoxOnAssignableFieldModelx"},
    {Function, "CreateEditBoxOnAssignableField"},
    {Function, "CreateEditBoxOnAssignableFieldx"},
    // edit-text control
    {Interface, "IEditTextCtrlModel"},
    {ModelStruct, "MEditTextCtrlFactory"},
    {Function, "CreateEditTextCtrlFactory"},
    {Function, "GetMEditTextCtrlFactory"},
    // grid layout
    {Interface, "IGridLayoutModel"},
    {Function, "CreateGridLayout"},
    // group box
    {ModelStruct, "MGroupBoxFactory"},
    {Interface, "IGroupBoxModel"},
    {Function, "CreateGroupBoxFactory"},
    {Function, "CreateSimpleGroupBox"},
    // homogeneous-transform controls
    {Interface, "IHomogTrans2DCtrlModel"},
    {Function, "CreateHomogTrans2DCtrl"},
    {Function, "CreateHomogTrans2DCtrl_old"},
    // image controls
    {ModelStruct, "MImageCtrlFactory"},
    {Interface, "IImageCtrlModel"},
    {Interface, "ITextureCtrlModel"},
    {Interface, "IMImageCtrlModel"},
    {Function, "CreateImageCtrlFactory"},
    {Function, "CreateMImageCtrl"},
    {Function, "CreateTextureCtrl"},
    {Function, "CreateStaticImageView"},
    // image library control
    {Interface, "IImageLibCtrlModel"},
    {Function, "CreateImageLibCtrl"},
    // image import
    {Interface, "IImageImporter"},
    {Interface, "IImageImportHandler"},
    {Function, "ImportImagesFromFolder"},
    // indirection control
    {Interface, "IIndirectionCtrl"},
    {Interface, "IIndirectionCtrlModel"},
    {Function, "CreateIndirectionCtrl"},
    // linear-gradient backdrops
    {ModelStruct, "MCornerColours"},
    {ModelStruct, "MLinearGradientArray"},
    {Interface, "ILinearGradientBackdropModel"},
    {Function, "CreateLinearGradientBackdrop"},
    {Function, "CreateSimpleLinearGradientBackdrop"},
    {Function, "CreateSimpleLinearGradientArrayBackdrop"},
    // list box
    {Enum, "EListBoxItemEvent"},
    {Interface, "IListBox"},
    {Interface, "IListBoxHandler"},
    {Function, "CreateListBox"},
    {ModelStruct, "TransientListBoxStateModel"},
    // margins controls
    {Interface, "IMarginsCtrlModel"},
    {Function, "CreateMarginsCtrl"},
    {Function, "CreatePropMarginsCtrl"},
    {Function, "CreateSimpleMarginsCtrl"},
    {Function, "CreateSimpleSolidBorderCtrl"},
    // menu control
    {Interface, "IMenuCtrlModel"},
    {Function, "CreateMenuCtrl"},
    // MetaDataParams
    {ModelStruct, "MetaDataParams"},
    // pan view
    {Interface, "IPanViewModel"},
    {Interface, "IPanView"},
    {Function, "CreatePanView"},
    // radio button
    {Interface, "IRadioButtonModel"},
    {ModelStruct, "MRadialGradientParams"},
    {ModelStruct, "MRadioButtonAppearance"},
    {ModelStruct, "MRadioButtonFactory"},
    {Function, "CreateRadioButtonFactory"},
    // reflected-variable editors and GUI policy
    {Interface, "IGuiPolicy"},
    {Function, "CreateBoolVarCtrl"},
    {Function, "CreateDropDownListOnEnumFieldOfModel"},
    {Function, "CreateEditBoxOnVectorField_xstring"},
    {Function, "CreateReflectedArrayInstanceCtrl"},
    {Function, "CreateReflectedClassInstanceCtrl"},
    {Function, "CreateReflectedVarCtrl"},
    {Function, "CreateSliderOnAssignableField_float32"},
    {Function, "CreateSliderOnAssignableField_float64"},
    {Function, "CreateSliderOnAssignableField_int16"},
    {Function, "CreateSliderOnAssignableField_int32"},
    {Function, "CreateSliderOnAssignableField_int64"},
    {Function, "CreateSliderOnAssignableField_int8"},
    {Function, "CreateSliderOnAssignableField_uint16"},
    {Function, "CreateSliderOnAssignableField_uint32"},
    {Function, "CreateSliderOnAssignableField_uint64"},
    {Function, "CreateSliderOnAssignableField_uint8"},
    {Function, "CreateViewOnAssignableField_float32"},
    {Function, "CreateViewOnAssignableField_float64"},
    {Function, "CreateViewOnAssignableField_int16"},
    {Function, "CreateViewOnAssignableField_int32"},
    {Function, "CreateViewOnAssignableField_int64"},
    {Function, "CreateViewOnAssignableField_int8"},
    {Function, "CreateViewOnAssignableField_uint16"},
    {Function, "CreateViewOnAssignableField_uint32"},
    {Function, "CreateViewOnAssignableField_uint64"},
    {Function, "CreateViewOnAssignableField_uint8"},
    {Function, "GetTheDefaultGuiPolicy"},
    {Function, "IsClassFieldHidden"},
    // scale control
    {Interface, "IScaleCtrlModel"},
    {Function, "CreateScaleCtrl"},
    // scroll bar
    {Enum, "EScrollBarButtonEvent"},
    {Interface, "IScrollBarModel"},
    {ModelStruct, "MScrollBarFactory"},
    {Function, "CreateScrollBarFactory"},
    // scroll view
    {Interface, "IScrollViewModel"},
    {ModelStruct, "MScrollViewFactory"},
    {Function, "CreateScrollViewFactory"},
    {Function, "CreateSimpleScrollView"},
    // simple tab control
    {Interface, "ISimpleTabCtrlModel"},
    {Function, "CreateSimpleTabCtrl"},
    // slider control
    {Interface, "ISliderCtrlModel"},
    {ModelStruct, "MSliderCtrlFactory"},
    {Function, "CreateSliderCtrlFactory"},
    // stack control
    {Interface, "IStackCtrl"},
    {Interface, "IStackCtrlModel"},
    {Function, "CreateStackCtrl"},
    // static text control
    {Interface, "IStaticTextCtrlModel"},
    {Function, "CreateStaticTextCtrlFactory"},
    {Function, "CreateSimpleStaticTextCtrl"},
    {Function, "CreateSimpleStaticTextCtrl2"},
    // tab control
    {Interface, "ITabCtrl"},
    {Enum, "ETabState"},
    {ModelStruct, "MTabColours"},
    {Interface, "ITabCtrlModel"},
    {Function, "CreateTabCtrl"},
    // table control
    {PlainStruct, "GridMargins"},
    {PlainStruct, "DragGridLines"},
    {Interface, "ITableCtrl"},
    {Interface, "ITableCtrlModel"},
    {Function, "CreateTableCtrl"},
    // text box
    {Interface, "ITextBoxModel"},
    {Function, "CreateTextBox"},
    // pure text button
    {Interface, "IPureTextButtonModel"},
    {Function, "CreatePureTextButton"},
    {ModelStruct, "MPureTextButtonParams"},
    // text control
    {Interface, "ITextCtrlModel"},
    {Function, "CreateTextCtrl"},
    // text list box
    {ModelStruct, "MTextListBoxFactory"},
    {Enum, "EListBoxSelectionMode"},
    {Interface, "ITextListBoxModel"},
    {Function, "CreateTextListBoxFactory"},
    // translate control
    {Interface, "ITranslateCtrlModel"},
    {Function, "CreateTranslateCtrl"},
    // tree control
    {Interface, "ITreeCtrlModel"},
    {Typedef, "TreeCtrlNode"},
    {Function, "CreateTreeCtrl"},
    // model-drawn border control
    {Interface, "IUBorderCtrlModel"},
    {Function, "CreateUBorderCtrl"},
    // model-drawn button
    {Typedef, "ButtonState"},
    {Enum, "EButtonEvent"},
    {Enum, "EButtonState"},
    {Interface, "IUButtonCtrlModel"},
    {Function, "CreateUButtonCtrl"},
    // model-drawn slider
    {Interface, "IUSliderCtrlModel"},
    {Function, "CreateUSliderCtrl"},
};

// Gives the names the module should hold for one kind, in table order. The vectors are later
// compared element by element, so moving a row past another of its own kind fails the test, while
// moving it past rows of other kinds does not.
std::vector<std::string> Expected(Kind kind) {
  std::vector<std::string> names;
  // Rows of other kinds are skipped and the rest are qualified, since the module keeps full names:
  // the row "CreateBoardCtrl" becomes "orvo::CreateBoardCtrl".
  for (const Registration& r : kRegistrations)
    if (r.kind == kind) names.push_back(std::string("orvo::") + r.name);
  return names;
}

// Works for every record type that has a Name, with T deduced from the registry passed in. Classes
// go through ClassesOf instead, because their one registry holds two kinds.
template <class T>
std::vector<std::string> NamesOf(const std::vector<const T*>& records) {
  std::vector<std::string> names;
  // The names are copied into strings, so the result is a snapshot that later registrations cannot
  // alter.
  for (const T* r : records) names.emplace_back(r->Name);
  return names;
}

// Model structs and plain structs share the module's class registry, so this splits them by
// IsModel: true gives the ModelStruct rows, false the PlainStruct rows. Registry order is kept
// within each half, but the order between the halves is not seen.
std::vector<std::string> ClassesOf(const XTarget& m, bool model) {
  std::vector<std::string> names;
  for (const ReflectedClass* c : m.GetClassRegistry())
    if (c->IsModel() == model) names.emplace_back(c->Name);
  return names;
}

// Compares the module's registries with the table kind by kind, then registers again and expects
// the same contents. A declaration added to the module needs a row at its place in the table and a
// higher count for its kind.
TEST(ControlModule, RegistersEachDeclarationOnceFileByFile) {
  RegisterOvControlsModule();
  const XTarget& m = GetOvControlsModule();
  // The registered lists are copied here before the second registration, so they serve as the
  // state to compare with afterwards. The checks at the end use positions in this array: 0
  // functions, 1 interfaces, 2 model structs, 3 enums, 4 plain structs, 5 typedefs. Reordering the
  // rows means changing those indexes too.
  const struct {
    const char* kind;
    std::vector<std::string> registered;
    std::vector<std::string> expected;
    // A number written by hand and independent of the table. If a function vanished from both the
    // module and the table, the lists would still agree, but 111 names would fail against 112.
    size_t count;
  } kinds[] = {
      {"functions", NamesOf(m.GetGlobalFunctionRegistry()), Expected(Function), 112},
      {"interfaces", NamesOf(m.GetInterfaceRegistry()), Expected(Interface), 56},
      {"model structs", ClassesOf(m, true), Expected(ModelStruct), 26},
      {"enums", NamesOf(m.GetEnumRegistry()), Expected(Enum), 9},
      {"plain structs", ClassesOf(m, false), Expected(PlainStruct), 2},
      {"typedefs", NamesOf(m.GetTypedefRegistry()), Expected(Typedef), 2},
  };
  // Adds up what was registered over the six kinds, to be held against the length of the whole
  // table.
  size_t total = 0;
  for (const auto& k : kinds) {
    // Puts the kind's name into any failure message of this pass, as the checks below are the same
    // for all six.
    SCOPED_TRACE(k.kind);
    // Compares content and order at once: a missing, extra, repeated or misplaced name makes the
    // vectors differ.
    EXPECT_EQ(k.registered, k.expected);
    EXPECT_EQ(k.registered.size(), k.count);
    total += k.registered.size();
  }
  // The six counts add up to 207, which must be the number of rows. A row with a new Kind that has
  // no entry in kinds would be compared with nothing above, and only this sum would show it.
  EXPECT_EQ(total, std::size(kRegistrations));
  // Variants and functors have no Kind and so no rows; these two checks cover them by requiring
  // that the module has none.
  EXPECT_TRUE(m.GetVariantRegistry().empty());
  EXPECT_TRUE(m.GetFunctorRegistry().empty());

  // A second init registers nothing.
  RegisterOvControlsModule();
  // Functions and interfaces are compared name by name with the snapshot; for classes, enums and
  // typedefs the sizes are enough to show an added record.
  EXPECT_EQ(NamesOf(m.GetGlobalFunctionRegistry()), kinds[0].registered);
  EXPECT_EQ(NamesOf(m.GetInterfaceRegistry()), kinds[1].registered);
  // The class registry holds both sorts of struct, so its size is the sum of two counts: 26 model
  // structs and 2 plain ones make 28.
  EXPECT_EQ(m.GetClassRegistry().size(), kinds[2].count + kinds[4].count);
  EXPECT_EQ(m.GetEnumRegistry().size(), kinds[3].count);
  EXPECT_EQ(m.GetTypedefRegistry().size(), kinds[5].count);
}

// Looks names up through the static Find of each registry class rather than through the module
// object, so it shows that registered declarations can be reached without knowing their module.
// The names must be given with their namespace.
TEST(ControlModule, ItsDeclarationsAreFoundByNameWithTheirOperations) {
  RegisterOvControlsModule();
  for (const char* name : {"orvo::CreateReflectedVarCtrl", "orvo::GetTheDefaultGuiPolicy",
                           "orvo::RegisterStandardControls", "orvo::IsClassFieldHidden"})
    EXPECT_NE(ReflectedGlobalFunctionRegistry::Find(name), nullptr) << name;
  EXPECT_NE(ReflectedInterfaceRegistry::Find("orvo::IGuiPolicy"), nullptr);
  EXPECT_NE(ReflectedTypedefRegistry::Find("orvo::TreeCtrlNode"), nullptr);
  const ReflectedClass* params = ReflectedClassRegistry::Find("orvo::MetaDataParams");
  // The asserts stop the test here if the class or its Print operation is missing, because the
  // lines below go through both pointers.
  ASSERT_NE(params, nullptr);
  ASSERT_NE(params->Ops.Print, nullptr);
  const MetaDataParams defaults;
  // With a start position of 0, rfind can match only at the very beginning, so a result of 0 means
  // that the text starts with "MetaDataParams(". The printed name has no namespace, unlike the
  // registered one, and the field values after the bracket are left unchecked.
  EXPECT_EQ(PrintedByOps(params->Ops, &defaults).rfind("MetaDataParams(", 0), 0u);
}

// A registry that keeps the names in the order they are registered.
class RecordingRegistry final : public IObjectBaseMixin<RecordingRegistry> {
 public:
  // Answers for IViewFactoryRegistry, which is what lets the test pass this object to
  // RegisterStandardControls as a registry.
  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<RecordingRegistry, IViewFactoryRegistry>(this, i);
  }
  // Reports each held factory to the visitor. A further member that holds a ptr would have to be
  // visited here too; the names are plain strings and need no visit.
  void VisitObjects(IObjectVisitor& v) {
    for (auto& f : factories) VisitPtr(v, f);
  }
  // Appends to both vectors at once, so names[i] and factories[i] belong to the same call. Nothing
  // is merged or replaced: a name registered twice would appear twice and break the comparison
  // with the expected list.
  void Register(const xstring& name, ptr<IViewFactory> vf) {
    names.emplace_back(name.begin(), name.end());
    factories.push_back(vf);
  }
  // Returns an empty pointer for every name, since the test reads the recorded vectors directly.
  // Lookups by name are tested on the registry from CreateViewFactoryRegistry.
  ptr<IViewFactory> GetFactory(const xstring&) { return {}; }

  std::vector<std::string> names;
  std::vector<ptr<IViewFactory>> factories;
};

// Registers the standard controls twice, first into the recorder to see names and order, then into
// a real registry to see that each name resolves to a factory of the same class as the recorded
// one.
TEST(ControlModule, TheStandardNamesResolveInTheOrderOfTheirRegistration) {
  RegisterOvControlsModule();
  // The space is declared before the switch that makes it current, so on leaving the test the
  // switch is undone first, while the space still exists.
  CSpace space;
  CSpaceSwitch current(&space);
  auto* recording = new RecordingRegistry;
  // The recorder is made with new and handed over as a garbage-collected object, so the test never
  // deletes it.
  RegisterGcObject(recording->AsIObject());
  RegisterStandardControls(gen::InterfaceOf<IViewFactoryRegistry>(recording));
  // Seventeen bare names, without the namespace. Their order is that of the Register calls and
  // differs from the table's: here EditTextCtrl comes before StaticTextCtrl, while in
  // kRegistrations CreateStaticTextCtrl comes before CreateEditTextCtrl.
  const std::vector<std::string> names = {
      "TextButton",   "HorizSliderCtrl", "VertSliderCtrl", "HorizScrollBar",   "VertScrollBar", "ScrollView",
      "ImageCtrl",    "CheckBox",        "GroupBox",       "RadioButton",      "EditTextCtrl",  "StaticTextCtrl",
      "PasswordTextCtrl", "BorderCtrl",  "TextListBox",    "DropDownList",     "ComboBox"};
  EXPECT_EQ(recording->names, names);
  for (const ptr<IViewFactory>& f : recording->factories) EXPECT_TRUE(f);

  const ptr<IViewFactoryRegistry> registry = CreateViewFactoryRegistry();
  RegisterStandardControls(registry);
  // Must come before the two Find functions are called below, as they take no registry and are
  // expected to answer from this one.
  SetTheViewFactoryRegistry(registry);
  for (size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    const ptr<IViewFactory> f = registry.GetFactory(xstring(names[i].c_str()));
    ASSERT_TRUE(f);
    // Compares classes and not objects, because the two registries were filled by separate calls
    // and need not share factory objects. The index works on both sides since the recorder keeps
    // its factories in the order of names.
    EXPECT_EQ(f.GetReflectedClass(), recording->factories[i].GetReflectedClass());
  }
  // Here the objects themselves must be the same: the Find functions have to return the very
  // factory stored under the name, not another of its class.
  EXPECT_EQ(FindTextButtonViewFactory().Object, registry.GetFactory("TextButton").Object);
  EXPECT_EQ(FindStaticTextCtrlViewFactory().Object, registry.GetFactory("StaticTextCtrl").Object);
  // Clears the process-wide registry before the local space ends, so that tests run later do not
  // find one made in this space.
  SetTheViewFactoryRegistry(nullptr);
}

// The child's exit code tells which step failed: 1 if there is no thread pool after registration,
// 2 if it is still there after the first exit, 3 if there is one after the second. Each later
// check runs only while the code is 0, so the first failure is the one reported. A crash in the
// second exit fails too, as the child then does not end with code 0.
TEST(ControlModule, ASecondExitClosesNothingMore) {
  // In this style googletest starts the test program afresh for the child and runs only this test
  // in it, instead of going on from a bare fork, which would copy only the calling thread. The
  // child therefore reaches the exit with a module it registered itself.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The modules' state is process-wide: the exit runs in a child process.
  EXPECT_EXIT(
      {
        RegisterOvControlsModule();
        int code = GetTheThreadPool() != nullptr ? 0 : 1;
        ExitOvControlsModule();
        if (code == 0 && GetTheThreadPool() != nullptr) code = 2;
        ExitOvControlsModule();
        if (code == 0 && GetTheThreadPool() != nullptr) code = 3;
        std::exit(code);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace module_registration_test
}  // namespace orvo::test
