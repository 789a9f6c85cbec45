// The module's registration: once only, under its name, after the modules
// it builds on; its interfaces with their operations in slot order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Tessel/Tessel.gen.h"
#include "Tessel/TesselModule.h"
#include "TesselTesting.h"
#include "ovObject/Module.h"
#include "ovObject/Reflection.h"
#include "ovObject/ReflectionRegistry.h"
#include "ovObject/FieldNotification.h"
#include "ovOperation/WorkingSet.h"
#include "ovOperation/ovOperation.gen.h"
#include "ovTessel/ActivityTree.h"
#include "ovTessel/ovTessel.gen.h"

namespace orvo {
namespace {

using Registration = test::TesselTypes;

std::vector<std::string> InterfaceNames(const XTarget& module) {
  std::vector<std::string> names;
  for (const ReflectedInterface* i : module.GetInterfaceRegistry()) names.push_back(i->GetName());
  return names;
}

TEST_F(Registration, OnceUnderItsNameAfterWhatItBuildsOn) {
  XTarget& module = GetTesselModule();
  EXPECT_STREQ(module.GetName(), "Orvo/App/Tessel");
  EXPECT_EQ(FindXTarget("Orvo/App/Tessel"), &module);
  for (const char* below : {"Orvo/Core/ovOperation", "Orvo/Core/ovView", "Orvo/App/ovTessel"})
    EXPECT_NE(FindXTarget(below), nullptr) << below;
  const std::vector<std::string> before = InterfaceNames(module);
  const size_t classes = module.GetClassRegistry().size();
  RegisterTesselModule();
  EXPECT_EQ(InterfaceNames(module), before);
  EXPECT_EQ(module.GetClassRegistry().size(), classes);
}

TEST_F(Registration, InterfacesInRowOrderWithTheirOperationsInSlotOrder) {
  const XTarget& module = GetTesselModule();
  ASSERT_FALSE(module.GetInterfaceRegistry().empty());
  EXPECT_EQ(InterfaceNames(module).front(), "orvo::IActivity");
  const ReflectedInterface& activity = IActivity::GetReflectedInterface();
  std::vector<std::string> methods;
  for (ssize32 m = 0; m < activity.GetNumMethods(); ++m) methods.push_back(activity.GetMethod(m).GetName());
  EXPECT_EQ(methods, (std::vector<std::string>{"HasChildActivities", "GetChildActivities", "EnableChatOverlay",
                                               "CreateActivityMgr", "CreateView", "GetNumStabs", "GetStabName",
                                               "CreateStabView", "CreateActionsMenu"}));
}

// The test site's watch of the hook passes every change on: the working set
// records what a transaction writes.
using SiteTest = test::TesselSite;

TEST_F(SiteTest, TheWatchedHookStillRecordsForTheWorkingSet) {
  EXPECT_EQ(site_->machine->HistoryBufferSize(), 0);
  InTransaction([&] {
    // A room placed under a key of the working set's root.
    UTRoot& root = site_->machine->GetUTRoot();
    const xstring key("Rooms");
    const octet steps[] = {0, 5, 'R', 'o', 'o', 'm', 's'};
    const Path path(steps, 7);
    const pref<IObject> room(CreateMRoom()->AsIPersistable());
    InsertIntoVectorField16(path, &root.GetMap()[key], 0, &room, 1, root.AsIObject());
  });
  EXPECT_FALSE(spy_->Of("AfterAssign").empty());
  EXPECT_GT(site_->machine->HistoryBufferSize(), 0);
}

}  // namespace
}  // namespace orvo
