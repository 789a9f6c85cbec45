// The view factory registry, lists of registries, the process-wide
// registry and the module's registration.
#include <gtest/gtest.h>

#include <algorithm>

#include "TestViews.h"
#include "ovObject/CSpace.h"
#include "ovObject/Module.h"
#include "ovObject/ReflectionRegistry.h"
#include "ovObject/ThreadState.h"
#include "ovUtils/TextWriter.h"
#include "ovView/OvViewModule.h"
#include "ovView/gen/CreateViewFactoryList.h"
#include "ovView/gen/CreateViewFactoryRegistry.h"
#include "ovView/gen/CreateViewUsingTheViewFactoryRegistry.h"
#include "ovView/gen/FindViewFactory.h"
#include "ovView/gen/IViewFactory.h"
#include "ovView/gen/IViewFactoryList.h"
#include "ovView/gen/IViewFactoryRegistry.h"
#include "ovView/gen/SetTheViewFactoryRegistry.h"

namespace orvo::test {
namespace {

// Makes a TestView for models of IViewModel, nothing for other interfaces.
class TestFactory final : public IObjectBaseMixin<TestFactory> {
 public:
  explicit TestFactory(Log* log) : log_(log) {}
  static ptr<IViewFactory> Make(Log* log) {
    auto* f = new TestFactory(log);
    // Hands the new factory to the collector, so nobody deletes it by hand and it counts in
    // GetNumObjects(). It lives on only while something the collector follows refers to it.
    RegisterGcObject(f->AsIObject());
    return gen::InterfaceOf<IViewFactory>(f);
  }
  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<TestFactory, IViewFactory>(this, i);
  }
  ptr<IView> CreateView(const ReflectedInterface* ri, AnyInterface) {
    // Interfaces are compared by the address of their reflected description. Any but IViewModel
    // gives null, which lets a test tell a factory that declines from a name that is not
    // registered. The model itself is ignored.
    if (ri != &IViewModel::GetReflectedInterface()) return nullptr;
    return TestView::Make("made", log_)->AsView();
  }

 private:
  // Not owned: the fixture's log has to outlive the factories and the views they make.
  Log* log_;
};

class ViewFactoryRegistryTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterOvViewModule(); }
  // The installed registry is shared by the whole process and lives in this test's space. Left in
  // place, it would reach into the next test after that space is gone.
  void TearDown() override { SetTheViewFactoryRegistry(nullptr); }

  CSpace space_;
  // Objects made in the tests go to the current space, so this comes after space_ and before
  // anything is created.
  CSpaceSwitch current_{&space_};
  Log log_;
};

// Registers one name twice and a longer name that begins with it. The second registration replaces
// the first for that name alone, so "CheckBoxes" still gives the first factory.
TEST_F(ViewFactoryRegistryTest, ANameRegisteredTwiceGivesTheSecondFactoryAndOnlyWholeNamesMatch) {
  const ptr<IViewFactoryRegistry> r = CreateViewFactoryRegistry();
  const ptr<IViewFactory> first = TestFactory::Make(&log_);
  const ptr<IViewFactory> second = TestFactory::Make(&log_);
  r.Register(xstring("CheckBox"), first);
  r.Register(xstring("CheckBox"), second);
  r.Register(xstring("CheckBoxes"), first);
  EXPECT_EQ(r.GetFactory(xstring("CheckBox")).Object, second.Object);
  EXPECT_EQ(r.GetFactory(xstring("Check")).Object, nullptr);
  // This name is longer than one registered name and shorter than the other, so a match by prefix
  // in either direction would show here.
  EXPECT_EQ(r.GetFactory(xstring("CheckBoxe")).Object, nullptr);
  EXPECT_EQ(r.GetFactory(xstring("")).Object, nullptr);
  EXPECT_EQ(r.GetFactory(xstring("CheckBoxes")).Object, first.Object);
}

TEST_F(ViewFactoryRegistryTest, AListAnswersFromTheFirstRegistryThatKnowsTheName) {
  const ptr<IViewFactoryList> list = CreateViewFactoryList();
  // A list without registries answers null, as it does for a name that none of its registries
  // knows.
  EXPECT_EQ(list.GetFactory(xstring("Button")).Object, nullptr);
  const ptr<IViewFactoryRegistry> r1 = CreateViewFactoryRegistry();
  const ptr<IViewFactoryRegistry> r2 = CreateViewFactoryRegistry();
  const ptr<IViewFactory> f1 = TestFactory::Make(&log_);
  const ptr<IViewFactory> f2 = TestFactory::Make(&log_);
  r1.Register(xstring("Button"), f1);
  r2.Register(xstring("Button"), f2);
  r2.Register(xstring("Slider"), f2);
  // The order of adding decides: both registries know "Button" and r1, added first, answers with
  // f1. It does not know "Slider", so the search goes on to r2.
  list.Add(r1);
  list.Add(r2);
  EXPECT_EQ(list.GetFactory(xstring("Button")).Object, f1.Object);
  EXPECT_EQ(list.GetFactory(xstring("Slider")).Object, f2.Object);
  EXPECT_EQ(list.GetFactory(xstring("Tree")).Object, nullptr);
}

TEST_F(ViewFactoryRegistryTest, TheProcessWideRegistryMakesViewsByNameAndKeepsItsFactoriesAlive) {
  // Starts before the first lookups, because their complaints about the uninstalled registry are
  // checked further down.
  TraceCapture trace;
  const xstring name("TestView");
  EXPECT_EQ(FindViewFactory(name).Object, nullptr);
  // Without an installed registry both functions give null and leave a trace under their own name,
  // so a caller has to be ready for null.
  EXPECT_EQ(CreateViewUsingTheViewFactoryRegistry(name, &IViewModel::GetReflectedInterface(), {}).Object, nullptr);

  const ptr<IViewFactoryRegistry> r = CreateViewFactoryRegistry();
  const ptr<IViewFactory> f = TestFactory::Make(&log_);
  r.Register(name, f);
  // From here the process-wide registry holds r, and r holds f, so both survive the collection
  // that follows.
  SetTheViewFactoryRegistry(r);
  space_.SynchronousGc();
  EXPECT_EQ(space_.GetNumObjects(), 2);  // the registry and its factory
  EXPECT_EQ(FindViewFactory(name).Object, f.Object);
  const ptr<IView> v = CreateViewUsingTheViewFactoryRegistry(name, &IViewModel::GetReflectedInterface(), {});
  ASSERT_TRUE(v);
  // The name is known here, but the factory declines this interface and its null is passed on.
  EXPECT_EQ(CreateViewUsingTheViewFactoryRegistry(name, &IView::GetReflectedInterface(), {}).Object, nullptr);
  EXPECT_EQ(CreateViewUsingTheViewFactoryRegistry(xstring("Other"), &IViewModel::GetReflectedInterface(), {}).Object,
            nullptr);

  const std::string text = trace.Text();
  EXPECT_NE(text.find("FindViewFactory(\"TestView\") : no view factory registry is installed\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("CreateViewUsingTheViewFactoryRegistry(\"TestView\") : no view factory registry is installed\n"),
            std::string::npos);
  EXPECT_NE(text.find("CreateViewUsingTheViewFactoryRegistry(\"Other\") : no view factory has this name\n"),
            std::string::npos);

  // A registry that is replaced is collected with its factories.
  SetTheViewFactoryRegistry(CreateViewFactoryRegistry());
  // r and f are still in scope, yet the old registry and its factory are collected: a local ptr
  // does not keep its object alive. The view v goes too, which leaves the newly installed registry
  // as the one object counted.
  space_.SynchronousGc();
  EXPECT_EQ(space_.GetNumObjects(), 1);
}

TEST(OvViewModuleTest, RegistersItsTypesInOrderOnce) {
  RegisterOvViewModule();
  RegisterOvViewModule();
  // The lists read below are still complete after both shutdowns, and the second registration has
  // added nothing to them.
  ShutDownViewModule();
  ShutDownViewModule();
  XTarget& m = GetViewModule();
  EXPECT_STREQ(m.GetName(), "Orvo/Core/ovView");
  std::vector<std::string> classes;
  for (const ReflectedClass* c : m.GetClassRegistry()) classes.push_back(c->Name);
  // Comparing the whole vector fixes the order as well as the names, and a type registered twice
  // would make it too long. A new class in the module has to be added here at its place.
  EXPECT_EQ(classes, (std::vector<std::string>{"orvo::AmbientResourceTable", "orvo::WindowsKeyEvent",
                                               "orvo::IHitTestViewVisitor", "orvo::IViewContext",
                                               "orvo::IViewVisitor", "orvo::IViewWindow", "orvo::ViewWithFocus",
                                               "orvo::MouseEvent", "orvo::ViewPos", "orvo::MJustify",
                                               "orvo::MShadowColours", "orvo::ViewWindowModel",
                                               "orvo::wxGLCanvasForView"}));
  std::vector<std::string> enums;
  for (const ReflectedEnum* e : m.GetEnumRegistry()) enums.push_back(e->Name);
  // For the enums only the presence of two names is checked; their order and the other entries are
  // left open.
  EXPECT_NE(std::find(enums.begin(), enums.end(), "orvo::EShadowEffect"), enums.end());
  EXPECT_NE(std::find(enums.begin(), enums.end(), "orvo::EFaceLightingEffect"), enums.end());
  std::vector<std::string> interfaces;
  for (const ReflectedInterface* i : m.GetInterfaceRegistry()) interfaces.push_back(i->Name);
  EXPECT_EQ(interfaces, (std::vector<std::string>{"orvo::IDragSource", "orvo::IDropTarget", "orvo::IView",
                                                  "orvo::IViewFactory", "orvo::IViewFactoryList",
                                                  "orvo::IViewFactoryRegistry", "orvo::IViewModel"}));
  std::vector<std::string> functions;
  for (const ReflectedGlobalFunction* f : m.GetGlobalFunctionRegistry()) functions.push_back(f->Name);
  EXPECT_EQ(functions, (std::vector<std::string>{
                           "orvo::GetThreadAmbientResourceTable", "orvo::SetThreadAmbientResourceTable",
                           "orvo::CreateViewFactoryList", "orvo::CreateViewFactoryRegistry",
                           "orvo::CreateViewUsingTheViewFactoryRegistry", "orvo::FindViewFactory",
                           "orvo::SetTheViewFactoryRegistry"}));
  const ReflectedClass& canvas = FindReflectedClass("orvo::wxGLCanvasForView");
  // The canvas class has no fields of its own to check here: it refers to an embedded model,
  // ViewWindowModel, whose four fields are the four values printed in the test below.
  EXPECT_TRUE(canvas.ReferencesModel());
  EXPECT_STREQ(canvas.GetEmbeddedModel()->Name, "orvo::ViewWindowModel");
  EXPECT_EQ(FindReflectedClass("orvo::ViewWindowModel").GetNumModelFields(), 4);
}

// Checks text, equality and order of the window's model on plain values, without a window. The
// order has to treat each changed field as a difference, or a change could pass for no change.
TEST(WindowModelTest, PrintsAsTheCanvasAndComparesTheFocusViewByObject) {
  RegisterOvViewModule();
  ViewWindowModel a;
  a.SizeX = 800;
  a.SizeY = -1;
  StringTextWriter w;
  Print(w, a);
  const xstring text = w.ToXString();
  // The model prints under the name of the canvas. The 0 is the unset keyboard focus, then come
  // the two sizes as stored, -1 included, and null for the missing focus view.
  EXPECT_EQ(std::string(text.begin(), text.end()), "wxGLCanvasForView(0,800,-1,null)");
  ViewWindowModel b = a;
  EXPECT_TRUE(a == b);
  // The address of b only serves as an object different from null, with no interface behind it.
  // Comparing therefore must not call into the view; null sorts before any object.
  b.viewWithTheKeyboardFocus_ = ptr<IView>(&b, nullptr);
  EXPECT_FALSE(a == b);
  EXPECT_TRUE(a < b);
  // Back to equal values, so the focus flag alone decides the next comparison, with false before
  // true.
  b = a;
  b.HasKeyboardFocus = true;
  EXPECT_TRUE(a < b);
  EXPECT_FALSE(b < a);
}

}  // namespace
}  // namespace orvo::test
