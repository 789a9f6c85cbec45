/*
 * Checks which table of type operations is found for a type's byte code. Plain codes lead to
 * built-in tables, classes and variants to the table inside their registered record, persistent
 * references to one installed table, and composites to whatever was registered for that exact
 * type. Tables are compared by address, so their contents hardly matter. Registries keep pointers
 * to records and tables, which is why those are static.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "ovObject/BuiltinTypeOps.h"
#include "ovObject/Reflection.h"
#include "ovObject/ReflectionByteCode.h"
#include "ovObject/ReflectionByteCodeValue.h"
#include "ovObject/ReflectionRegistry.h"
#include "ovObject/TypeOps.h"

namespace orvo {
namespace {

// The string table may be left null for codes that name nothing.
const TypeOps* OpsOf(const octet* code, StringTable strings = nullptr) {
  return GetTypeOpsFromByteCode(ReflectionByteCode(code, strings));
}

TEST(GetTypeOpsFromByteCode, BasicCodesGetTheBuiltinTables) {
  const ConstStringZ names[] = {"test::Colour"};
  // The two octets after the code are an index into the names, low octet first.
  const octet enumCode[] = {FT_ENUM, 0, 0};
  const octet int32Code[] = {FT_INT32};
  const octet char16Code[] = {FT_CHAR16};
  const octet uint16Code[] = {FT_UINT16};
  const octet stringCode[] = {FT_STRING8};
  const octet pointerCode[] = {FT_POINTER, FT_INT32};
  const octet interfaceCode[] = {FT_INTERFACE_POINTER, FT_INTERFACE, 0, 0};
  // An enum shares the int32 table, and char16 shares that of uint16. For pointers the outer code
  // decides, whatever they point to.
  EXPECT_EQ(OpsOf(enumCode, names), GetBuiltinTypeOps(FT_INT32));
  EXPECT_EQ(OpsOf(int32Code), GetBuiltinTypeOps(FT_INT32));
  EXPECT_EQ(OpsOf(char16Code), GetBuiltinTypeOps(FT_UINT16));
  EXPECT_EQ(OpsOf(uint16Code), GetBuiltinTypeOps(FT_UINT16));
  EXPECT_EQ(OpsOf(stringCode), GetBuiltinTypeOps(FT_STRING8));
  EXPECT_EQ(OpsOf(pointerCode), GetBuiltinTypeOps(FT_POINTER));
  EXPECT_EQ(OpsOf(interfaceCode, names), GetBuiltinTypeOps(FT_INTERFACE_POINTER));
}

TEST(GetTypeOpsFromByteCode, QualifiersMetadataAndTypedefsArePassed) {
  static const octet int64Code[] = {FT_INT64};
  static const ReflectedTypedef alias{"test::Int64Alias", int64Code, nullptr};
  ReflectedTypedefRegistry::Get().Insert(alias.Name, &alias);
  const ConstStringZ names[] = {"test::Int64Alias"};
  // A hint (an int32 item), const, then the typedef.
  const octet code[] = {MDT_INT32, 5, 0, 0, 0, FT_CONST, FT_TYPEDEF, 0, 0};
  EXPECT_EQ(OpsOf(code, names), GetBuiltinTypeOps(FT_INT64));
}

TEST(GetTypeOpsFromByteCode, ClassesAndVariantsUseTheirDescriptorsTable) {
  static ReflectedClass point{};
  point.Name = "test::TablePoint";
  point.Size = 16;
  point.Ops.size = 16;
  ReflectedClassRegistry::Get().Insert(point.Name, &point);
  // Its table is left zeroed, yet its address is still the expected result: the lookup returns the
  // record's own table without judging its contents.
  static ReflectedVariant either{};
  either.Name = "test::Either";
  ReflectedVariantRegistry::Get().Insert(either.Name, &either);

  const ConstStringZ names[] = {"test::TablePoint", "test::Either", "test::Unknown"};
  const octet classCode[] = {FT_CLASS, 0, 0};
  const octet variantCode[] = {FT_VARIANT, 1, 0};
  const octet unknownCode[] = {FT_CLASS, 2, 0};
  EXPECT_EQ(OpsOf(classCode, names), &point.Ops);
  EXPECT_EQ(OpsOf(variantCode, names), &either.Ops);
  // Index 2 names a class that is in no registry, which gives null instead of an exception.
  EXPECT_EQ(OpsOf(unknownCode, names), nullptr);
}

TEST(GetTypeOpsFromByteCode, PersistentReferencesWaitForTheStore) {
  const ConstStringZ names[] = {"orvo::IObject"};
  const octet prefCode[] = {FT_PREF, FT_INTERFACE, 0, 0};
  const octet crefCode[] = {FT_CREF, FT_INTERFACE, 0, 0};
  // No table is installed yet, so the lookup gives null. One installed table then serves both
  // kinds of reference.
  EXPECT_EQ(OpsOf(prefCode, names), nullptr);
  static const TypeOps prefOps{.size = 16};
  InstallPrefTypeOps(&prefOps);
  EXPECT_EQ(OpsOf(prefCode, names), &prefOps);
  EXPECT_EQ(OpsOf(crefCode, names), &prefOps);
  // Removed again, because the installed table is shared by the process and a repeated run expects
  // null at the start.
  InstallPrefTypeOps(nullptr);
}

TEST(TypeOpsRegistry, CompositeTypesAreRegisteredOnce) {
  // The registry is the process's, and --gtest_repeat runs the test again
  // in the same process: each run registers a type of its own, an array of
  // as many map<int32, xvector<int64>> as the runs so far.
  static int32 runs = 0;
  const int32 n = ++runs;
  octet mapCode[] = {FT_ARRAY, 0, 0, 0, 0, FT_MAP, FT_INT32, FT_VECTOR, FT_INT64};
  // The array length sits right after the first octet. Copying it over the zeros makes the type
  // differ from run to run: array of 1, then array of 2.
  std::memcpy(mapCode + 1, &n, 4);
  const ReflectionByteCodeValue mapType(ReflectionByteCode(mapCode, nullptr));
  EXPECT_EQ(OpsOf(mapCode), nullptr);

  static const TypeOps first{.size = 16}, second{.size = 32};
  TypeOpsRegistry& registry = GetTheTypeOpsRegistry();
  EXPECT_TRUE(registry.Register(mapType, &first));
  // A second registration for the same type is refused and leaves the first table in place.
  EXPECT_FALSE(registry.Register(mapType, &second));
  EXPECT_EQ(registry.Find(mapType), &first);
  EXPECT_EQ(&GetTheTypeOpsRegistry(), &registry);

  // Found through the byte code, with metadata and qualifiers before it.
  EXPECT_EQ(OpsOf(mapCode), &first);
  octet hinted[] = {MDT_BOOL, 1, FT_CONST, FT_ARRAY, 0, 0, 0, 0, FT_MAP, FT_INT32, FT_VECTOR, FT_INT64};
  // The length starts at offset 4 here, after the hint, its value, the const and the array code.
  // This is another buffer, so the match has to rest on the type's content, not on its address.
  std::memcpy(hinted + 4, &n, 4);
  EXPECT_EQ(OpsOf(hinted), &first);

  // Other composites stay unknown.
  const octet otherCode[] = {FT_VECTOR, FT_INT32};
  const octet int128Code[] = {FT_INT128};
  const octet voidCode[] = {FT_VOID};
  EXPECT_EQ(OpsOf(otherCode), nullptr);
  // The int128 and void codes are single codes, but they have no table either.
  EXPECT_EQ(OpsOf(int128Code), nullptr);
  EXPECT_EQ(OpsOf(voidCode), nullptr);
}

}  // namespace
}  // namespace orvo
