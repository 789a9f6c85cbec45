#include "Tessel/TesselModule.h"

#include <mutex>

#include "Tessel/activities/Activity.h"
#include "Tessel/activities/ActivityVec.h"
#include "Tessel/activities/EditActivitiesTable.h"
#include "Tessel/activities/RoomList.h"
#include "Tessel/activities/SettingsEditors.h"
#include "Tessel/activities/decorators/Decorators.h"
#include "Tessel/chat/Chat.h"
#include "Tessel/chat/ChatSettingsGuiPolicy.h"
#include "Tessel/drawing/Drawing.h"
#include "Tessel/drawing/DrawingGuiPolicy.h"
#include "Tessel/gen/Tessel_module.h"
#include "Tessel/media/ImageLib.h"
#include "Tessel/media/ImageView.h"
#include "Tessel/media/MediaActivities.h"
#include "Tessel/media/TextDoc.h"
#include "Tessel/media/TextSettingsGuiPolicy.h"
#include "Tessel/puzzle/TesselApp.h"
#include "Tessel/puzzle/TesselGuiPolicy.h"
#include "Tessel/puzzle/TesselView.h"
#include "Tessel/puzzle/TesselViewModels.h"
#include "Tessel/shell/ProfileGuiPolicy.h"
#include "Tessel/world/Arena.h"
#include "Tessel/shell/Browser.h"
#include "Tessel/shell/BrowserHandler.h"
#include "Tessel/shell/EventsLog.h"
#include "Tessel/shell/RoomPage.h"
#include "Tessel/shell/RoomSettings.h"
#include "Tessel/shell/SeedHomeRoom.h"
#include "Tessel/shell/Toolkit.h"
#include "Tessel/world/UserMessage.h"
#include "ovObject/GeneratedCode.h"
#include "ovOperation/OvOperationModule.h"
#include "ovTessel/OvTesselModule.h"
#include "ovView/OvViewModule.h"

namespace orvo {

XTarget& GetTesselModule() { return GetModule_Tessel(); }

void RegisterTesselModule() {
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterOvOperationModule();
    RegisterOvViewModule();
    RegisterOvTesselModule();
    // The module's types in the order of its rows (Tessel.ovd declares the
    // rows' interfaces and classes in that order), then the adapters, row
    // by row:
    //   1  IActivity
    //   2  MActivityVec's activity, ActivityVecSettingsGuiPolicy
    //   3  MChat's activity, ChatSettingsGuiPolicy
    //   4  the decorators PHomogTrans2d, PImageBackdrop, PMargins, PPanZoom,
    //      PPropMargins
    //   5  ScrollSettingsGuiPolicy, the decorators PScrollSettings,
    //      PSolidBackdrop
    //   6  IDecorator
    //   7  MDrawingCanvas's activity, DrawingSettingsGuiPolicy
    //   8  BrowserAddress, IBrowserHandler, IMenuModel
    //   9  PImageBackdrop's activity, ImageSettingsGuiPolicy, MImageLib's
    //      activity
    //   10 MTessel's activity
    //   11 the activities of MRoomList and MTextDoc, TextSettingsGuiPolicy
    // with the run-time classes of the shell, the drawing's and the image
    // library's managers and the puzzle before the settings policies of rows
    // 10 and 11.
    XTarget& module = GetTesselModule();
    RegisterTypes_Tessel();
    RegisterActivityVecAdapter();
    gen::Register(module, ActivityVecSettingsGuiPolicy::Record());
    RegisterChatAdapter();
    gen::Register(module, ChatSettingsGuiPolicy::Record());
    RegisterDecoratorAdapters();
    RegisterDrawingAdapter();
    gen::Register(module, DrawingSettingsGuiPolicy::Record());
    RegisterImageAdapter();
    gen::Register(module, ImageSettingsGuiPolicy::Record());
    RegisterImageLibAdapter();
    RegisterTesselAdapter();
    RegisterRoomListAdapter();
    RegisterTextDocAdapter();
    gen::Register(module, ActivityVec::Record());
    gen::Register(module, Room::Record());
    gen::Register(module, RoomList::Record());
    gen::Register(module, Browser::Record());
    gen::Register(module, BrowserHandler::Record());
    gen::Register(module, EventsLog::Record());
    gen::Register(module, Drawing::Record());
    gen::Register(module, ImageLib::Record());
    gen::Register(module, TesselApp::Record());
    gen::Register(module, TesselViewStackModel::Record());
    gen::Register(module, RoomStackViewModel::Record());
    gen::Register(module, TesselView::Record());
    gen::Register(module, GuiPolicy::Record());
    gen::Register(module, ProfileGuiPolicy::Record());
    gen::Register(module, ActivitySettingsGuiPolicy::Record());
    gen::Register(module, TextSettingsGuiPolicy::Record());
    // What the world asks of the layers over it: the rooms' root activities
    // (the activities'), their events logs (the chat's) and the seed of a
    // service's home room (the shell's).
    RegisterRootActivityMaker();
    RegisterEventsLogPoster();
    SetHomeRoomSeeder(&SeedHomeRoom);
    // The box in which the layers below tell the user of a failure.
    SetUserErrorBox([](const xstring& text, const xstring& caption) { ShowMessageBox(text, caption, true); });
    // The activities' "Add" buttons, the features' nodes among them.
    SetActivityAdders({{"Add node", CreateNodeActivity},
                       {"Add tessel", CreateTesselActivity},
                       {"Add image library", CreateImageLibActivity},
                       {"Add text document", CreateTextActivity},
                       {"Add drawing", CreateDrawingActivity},
                       {"Add image", CreateImageActivity},
                       {"Add chat", CreateChatActivity},
                       {"Add events", CreateEventsActivity}});
  });
}

}  // namespace orvo
