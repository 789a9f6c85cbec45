/*
 * Checks the failures that the reflection lookups report by throwing, together with the text those
 * exceptions carry. One hand-made class record serves as the reflected class of a small mixin
 * object, so lookups and error messages can be compared with a known name and address. The last
 * test feeds the byte code scanner octets that stand for no type.
 */
#include <gtest/gtest.h>

#include <string>

#include "ValueTestUtil.h"
#include "ovObject/ReflectionByteCode.h"
#include "ovObject/ReflectionExceptions.h"
#include "ovObject/ReflectionRegistry.h"
#include "ovUtils/TextWriter.h"

namespace orvo {
namespace {

using test::TextOf;

class Widget : public IObjectBaseMixin<Widget> {
 public:
  const ReflectedClass* GetReflectedClass();
};

ReflectedClass MakeWidgetClass() {
  ReflectedClass c{};
  c.Name = "extest::Widget";
  return c;
}
const ReflectedClass kWidget = MakeWidgetClass();
const ReflectedClass* Widget::GetReflectedClass() { return &kWidget; }

TEST(ReflectionExceptions, FindReflectedClass) {
  try {
    FindReflectedClass("x");
    ADD_FAILURE();
  } catch (const ReflectedClassNotFoundException& e) {
    EXPECT_EQ(TextOf(e), "Reflected Class not found : x");
  }
  // The result is ignored: when the test is repeated in one process the name is already taken, and
  // the lookup below still finds the same record.
  RegisterReflectedClassGlobally(&kWidget, nullptr);
  EXPECT_EQ(&FindReflectedClass("extest::Widget"), &kWidget);
}

TEST(ReflectionExceptions, CheckedQueryInterface) {
  static const ReflectedInterface other = {"extest::IOther", 0, nullptr, 0, 0, nullptr, 0, nullptr, 0, nullptr};
  Widget w;
  EXPECT_EQ(CheckedQueryInterface(w.AsIObject(), IObject::GetReflectedInterface()), AnyInterface(w.AsIObject()));
  EXPECT_EQ(CheckedQueryInterface<IObject>(w.AsIObject()), w.AsIObject());
  // A null object gives a null interface instead of an exception, even for an interface the widget
  // doesn't support.
  EXPECT_TRUE(CheckedQueryInterface(nullptr, other).IsNull());
  try {
    CheckedQueryInterface(w.AsIObject(), other);
    ADD_FAILURE();
  } catch (const TypeMismatchException& e) {
    EXPECT_EQ(TextOf(e),
              "Type mismatch during deserialisation : class extest::Widget doesn't support interface extest::IOther");
    // The exception also carries the object's class record, compared here by address.
    EXPECT_EQ(e.GetReflectedClass(), &kWidget);
  }
}

TEST(ReflectionExceptions, CodesOutsideTheTableAreProgrammingErrors) {
  for (octet bad : {octet{18}, octet{40}, octet{55}, octet{74}, octet{82}, octet{159}}) {
    const octet code[] = {FT_CONST, bad, 0, 0};
    ReflectionByteCode bc(code, nullptr);
    EXPECT_THROW(bc.ScanType(), ProgrammingErrorException) << int(bad);
  }
}

}  // namespace
}  // namespace orvo
