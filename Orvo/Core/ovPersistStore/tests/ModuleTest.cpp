// Registering the module: its reflected types and the hooks it installs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestThing.h"
#include "ovObject/ReflectionRegistry.h"

namespace orvo::test {
namespace {

// Registers twice, then checks what registration left behind: descriptors looked up by name in the
// reflection registry, and the two pref delta hooks. The interface found by name must be the very
// object that IPersistable::GetReflectedInterface returns. Method and field names are compared as
// whole vectors in index order, so adding, dropping or reordering a member of IPersistable or
// PersistStoreSettings fails here.
TEST(OvPersistStoreModule, RegistersItsTypesAndHooks) {
  RegisterOvPersistStoreModule();
  RegisterOvPersistStoreModule();  // only the first call does anything

  const ReflectedInterface* persistable = ReflectedInterfaceRegistry::Find("orvo::IPersistable");
  ASSERT_EQ(persistable, &IPersistable::GetReflectedInterface());
  EXPECT_TRUE(persistable->InheritsIObject());
  EXPECT_EQ(persistable->GetNumBaseMethods(), 7);
  std::vector<std::string> methods;
  // Indexes start at the interface's own methods: index 0 is VisitPrefs, and the seven base
  // methods counted above do not appear in the list.
  for (ssize32 i = 0; i < persistable->GetNumMethods(); ++i) methods.emplace_back(persistable->GetMethod(i).GetName());
  EXPECT_EQ(methods, (std::vector<std::string>{"VisitPrefs", "RepresentsSubTree", "Serialise", "Deserialise",
                                                "OnCreate", "GetPersistObjState"}));
  EXPECT_EQ(FindReflectedClass("orvo::OID").GetSize(), 8);
  EXPECT_EQ(FindReflectedClass("orvo::PersistObjState").GetSize(), 8);
  const ReflectedClass& settings = FindReflectedClass("orvo::PersistStoreSettings");
  std::vector<std::string> fields;
  for (ssize32 i = 0; i < settings.GetNumFields(); ++i) fields.emplace_back(settings.GetField(i).GetName());
  EXPECT_EQ(fields, (std::vector<std::string>{"deltasDirPath", "lssSettings", "translationTable", "startObjectDeletion"}));

  EXPECT_NE(GetPrefDeltaSerialiser(), nullptr);
  EXPECT_NE(GetPrefDeltaDeserialiser(), nullptr);
}

}  // namespace
}  // namespace orvo::test
