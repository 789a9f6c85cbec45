// The module's registration: once only, under its name, after the modules
// it builds on; its interfaces with their operations in slot order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Tessel/TesselModule.h"
#include "Tessel/gen/IActivity.h"
#include "Tessel/gen/IBrowserHandler.h"
#include "Tessel/gen/IDecorator.h"
#include "Tessel/gen/IMenuModel.h"
#include "TesselTesting.h"
#include "ovModel/gen/MImageLib.h"
#include "ovModel/gen/PMargins.h"
#include "ovModel/gen/PScrollSettings.h"
#include "ovObject/Module.h"
#include "ovObject/Reflection.h"
#include "ovObject/ReflectionRegistry.h"
#include "Tessel/world/Arena.h"
#include "ovObject/FieldNotification.h"
#include "ovObject/InterfaceAdapters.h"
#include "ovOperation/WorkingSet.h"
#include "ovOperation/gen/UTRoot.h"
#include "ovTessel/ActivityTree.h"
#include "ovTessel/gen/MActivityVec.h"
#include "ovTessel/gen/MChat.h"
#include "ovTessel/gen/MDrawingCanvas.h"
#include "ovTessel/gen/MRoomList.h"
#include "ovTessel/gen/MTessel.h"
#include "ovTessel/gen/MTextDoc.h"
#include "ovTessel/gen/PHomogTrans2d.h"
#include "ovTessel/gen/PImageBackdrop.h"
#include "ovTessel/gen/PPanZoom.h"
#include "ovTessel/gen/PPropMargins.h"
#include "ovTessel/gen/PSolidBackdrop.h"

namespace orvo {
namespace {

using Registration = test::TesselTypes;

// Lists the names in the registry's own order. They are copied into strings, so a list taken
// earlier stays as it was when the registry changes later and can be compared with a fresh one.
std::vector<std::string> InterfaceNames(const XTarget& module) {
  std::vector<std::string> names;
  for (const ReflectedInterface* i : module.GetInterfaceRegistry()) names.push_back(i->GetName());
  return names;
}

TEST_F(Registration, OnceUnderItsNameAfterWhatItBuildsOn) {
  XTarget& module = GetTesselModule();
  EXPECT_STREQ(module.GetName(), "Orvo/App/Tessel");
  // Compares addresses: the lookup by name has to give the very object GetTesselModule() returns,
  // not another one of the same name.
  EXPECT_EQ(FindXTarget("Orvo/App/Tessel"), &module);
  for (const char* below : {"Orvo/Core/ovOperation", "Orvo/Core/ovView", "Orvo/App/ovTessel"})
    EXPECT_NE(FindXTarget(below), nullptr) << below;
  // Both have to be taken before the second call, because module is a reference and would show
  // whatever that call added. For the classes the count is enough here; their names and order are
  // checked in the next test.
  const std::vector<std::string> before = InterfaceNames(module);
  const size_t classes = module.GetClassRegistry().size();
  // Has to be a repeat to prove anything: were this the first registration, the names taken above
  // would lack the four interfaces and the comparison below would fail.
  RegisterTesselModule();
  EXPECT_EQ(InterfaceNames(module), before);
  EXPECT_EQ(module.GetClassRegistry().size(), classes);
}

// Walks the methods by index, so a name's place in the result is its index in the interface.
// Inherited operations are not in the list; they are counted by GetNumBaseMethods().
std::vector<std::string> MethodNames(const ReflectedInterface& i) {
  std::vector<std::string> names;
  for (ssize32 m = 0; m < i.GetNumMethods(); ++m) names.push_back(i.GetMethod(m).GetName());
  return names;
}

TEST_F(Registration, InterfacesInRowOrderWithTheirOperationsInSlotOrder) {
  const XTarget& module = GetTesselModule();
  // Whole vectors are compared here and below, so an entry that is added, dropped, renamed or
  // moved fails the test. A deliberate change to an interface needs the same change in its list.
  EXPECT_EQ(InterfaceNames(module),
            (std::vector<std::string>{"orvo::IActivity", "orvo::IDecorator", "orvo::IBrowserHandler",
                                      "orvo::IMenuModel"}));
  EXPECT_EQ(MethodNames(IActivity::GetReflectedInterface()),
            (std::vector<std::string>{"HasChildActivities", "GetChildActivities", "EnableChatOverlay",
                                      "CreateActivityMgr", "CreateView", "GetNumStabs", "GetStabName",
                                      "CreateStabView", "CreateActionsMenu"}));
  EXPECT_EQ(MethodNames(IDecorator::GetReflectedInterface()),
            (std::vector<std::string>{"CreateDecoratorView", "GetName", "CreateSettingsView"}));
  EXPECT_EQ(MethodNames(IBrowserHandler::GetReflectedInterface()),
            (std::vector<std::string>{"OnDestroyBrowserView", "CreateView"}));
  EXPECT_EQ(MethodNames(IMenuModel::GetReflectedInterface()),
            (std::vector<std::string>{"GetNumMenuItems", "GetNumColumns", "GetItemText", "OnSelected"}));
  // 7 + 4 makes 11 inherited operations, counted apart from the four names just compared. An
  // operation added to either base changes this sum though IMenuModel's own list stays the same.
  EXPECT_EQ(IMenuModel::GetReflectedInterface().GetNumBaseMethods(), 7 + 4) << "after IObject's and IViewModel's";

  // The run-time objects' state, then their classes.
  std::vector<std::string> classes;
  // The order of registration counts as much as the names: a newly registered class has to be
  // entered below at the position where it is registered.
  for (const ReflectedClass* c : module.GetClassRegistry()) classes.push_back(c->GetName());
  EXPECT_EQ(classes,
            (std::vector<std::string>{"orvo::DrawingSelection", "orvo::MDrawingView", "orvo::ActivityVecState",
                                      "orvo::RoomState", "orvo::BrowserState", "orvo::EventsLogState",
                                      "orvo::TesselAppState", "orvo::TesselViewStackState", "orvo::TesselViewState",
                                      "orvo::RoomStackState", "orvo::ImageLibState", "orvo::EditChatMessageViewModel2State",
                                      "orvo::ActivityVecSettingsGuiPolicy", "orvo::ChatSettingsGuiPolicy",
                                      "orvo::ScrollSettingsGuiPolicy", "orvo::DrawingSettingsGuiPolicy",
                                      "orvo::ImageSettingsGuiPolicy",
                                      "orvo::ActivityVec", "orvo::Room",
                                      "orvo::RoomList", "orvo::Browser", "orvo::BrowserHandler", "orvo::EventsLog",
                                      "orvo::Drawing", "orvo::ImageLib", "orvo::TesselApp", "orvo::TesselViewStackModel",
                                      "orvo::RoomStackViewModel", "orvo::TesselView", "orvo::GuiPolicy",
                                      "orvo::ProfileGuiPolicy", "orvo::ActivitySettingsGuiPolicy",
                                      "orvo::TextSettingsGuiPolicy"}));
  // Ties the two halves of the list together: orvo::Room names orvo::RoomState as its embedded
  // model. The text is compared, not the pointer.
  EXPECT_STREQ(Room::Record().GetEmbeddedModel()->Name, "orvo::RoomState");
}

// The activity adapters of the model classes registered so far, and the
// decorator adapters of the seven settings classes (none for another
// class).
TEST_F(Registration, ModelClassesHaveTheirActivities) {
  const ReflectedInterface& activity = IActivity::GetReflectedInterface();
  for (const ReflectedClass* c : {&MActivityVec::InitReflectedClass(), &MChat::InitReflectedClass(),
                                  &MDrawingCanvas::InitReflectedClass(), &MRoomList::InitReflectedClass(),
                                  &MTessel::InitReflectedClass(), &MTextDoc::InitReflectedClass(),
                                  &PImageBackdrop::InitReflectedClass(), &MImageLib::InitReflectedClass()}) {
    // A plain int can stand in for an instance because the adapter is chosen by the class record
    // c, and the address is only handed through. An adapter lookup that read the object would
    // break this test.
    int object = 0;
    const AnyInterface a = QueryInterfaceViaAdapter(c, &activity, &object);
    // The same address has to come back, so the adapter neither wraps the object nor shifts its
    // pointer; what makes it usable as an activity is the table checked next.
    EXPECT_EQ(a.Object, &object) << c->GetName();
    EXPECT_NE(a.Table, nullptr) << c->GetName();
  }
  const ReflectedInterface& decorator = IDecorator::GetReflectedInterface();
  // PImageBackdrop is in both loops: one class can have an activity adapter and a decorator
  // adapter side by side.
  for (const ReflectedClass* c :
       {&PHomogTrans2d::InitReflectedClass(), &PMargins::InitReflectedClass(), &PPropMargins::InitReflectedClass(),
        &PPanZoom::InitReflectedClass(), &PScrollSettings::InitReflectedClass(),
        &PSolidBackdrop::InitReflectedClass(), &PImageBackdrop::InitReflectedClass()}) {
    int object = 0;
    const AnyInterface d = QueryInterfaceViaAdapter(c, &decorator, &object);
    EXPECT_EQ(d.Object, &object) << c->GetName();
    EXPECT_NE(d.Table, nullptr) << c->GetName();
  }
  // MChat passed the activity loop above, so the null result here shows that an adapter is found
  // for the pair of class and interface, not for the class alone.
  int object = 0;
  EXPECT_TRUE(QueryInterfaceViaAdapter(&MChat::InitReflectedClass(), &decorator, &object).IsNull());
}

// The test site's watch of the hook passes every change on: the working set
// records what a transaction writes.
using SiteTest = test::TesselSite;

TEST_F(SiteTest, TheWatchedHookStillRecordsForTheWorkingSet) {
  // The zero is the baseline: it lets the growth checked at the end be put down to the one
  // transaction that follows.
  EXPECT_EQ(site_->machine->HistoryBufferSize(), 0);
  InTransaction([&] {
    // A room placed under a key of the working set's root.
    UTRoot& root = site_->machine->GetUTRoot();
    const xstring key("Rooms");
    // The key spelled out as path octets: 5 is the length of "Rooms" and its five letters follow,
    // which with the leading 0 makes the 7 passed to Path. Another key would need new letters, a
    // new length octet and a new total, and has to match the key above.
    const octet steps[] = {0, 5, 'R', 'o', 'o', 'm', 's'};
    const Path path(steps, 7);
    const pref<IObject> room(CreateMRoom()->AsIPersistable());
    // Inserts one element at index 0. The path and the field's address are given separately and
    // have to mean the same place under the root, which is passed as the object that holds the
    // field.
    InsertIntoVectorField16(path, &root.GetMap()[key], 0, &room, 1, root.AsIObject());
  });
  // Both checks are needed: the first shows that the spy saw the write, the second that the write
  // still reached the working set's history with the spy in between.
  EXPECT_FALSE(spy_->Of("AfterAssign").empty());
  EXPECT_GT(site_->machine->HistoryBufferSize(), 0);
}

}  // namespace
}  // namespace orvo
