/*
 * Builds the per-puzzle manager object and describes the puzzle activity to the activity
 * framework. RegisterTesselAdapter hands the static functions of TesselActivity over as a template
 * argument. CreateActivityMgr makes a TesselApp for the activity's room, and the view, settings
 * tabs and actions menu get that manager back through TesselApp::Of, which gives null for a
 * foreign one. The manager gathers its pointers once, in its constructor, and stores null where a
 * link of the chain is missing, so users of these pointers check them.
 */
#include "Tessel/puzzle/TesselApp.h"

#include "Tessel/RunTimeClass.h"
#include "Tessel/activities/Activity.h"
#include "Tessel/activities/ActivityAdapters.h"
#include "Tessel/puzzle/TesselCommands.h"
#include "Tessel/puzzle/TesselGuiPolicy.h"
#include "Tessel/puzzle/TesselModel.h"
#include "Tessel/puzzle/TesselView.h"
#include "Tessel/puzzle/TesselViewModels.h"
#include "Tessel/world/Arena.h"
#include "Tessel/world/ArenaHost.h"
#include "Tessel/world/Menus.h"
#include "Tessel/world/Users.h"
#include "ovControls/editors/GuiPolicy.h"
#include "ovObject/IObjectVisitor.h"
#include "ovObject/ObjectSpace.h"
#include "ovPersistStore/ThreadPSpace.h"
#include "ovTessel/ActivityTree.h"
#include "ovTessel/gen/MTessel.h"
#include "ovTessel/gen/MUserTesselSettings.h"

namespace orvo {

TesselApp::TesselApp(Room* room, MTessel* model) : room_(room), model_(model) {
  RunTimeClass<TesselApp>::NoteModelOffset(*this);
  Arena* arena = room != nullptr ? room->GetArena() : nullptr;
  host_ = arena != nullptr ? arena->GetHost() : nullptr;
  // Without a host the manager still gets a persistent space, the calling thread's own, so the
  // thread that constructs it matters in that case.
  pspace_ = host_ != nullptr ? host_->GetPSpace() : GetThreadPSpace();
  machine_ = arena != nullptr ? arena->GetMachine() : nullptr;
  users_ = room != nullptr ? room->GetUsers() : nullptr;
  // With no room, no users or no local user the settings stay null, and CreateStabView then has
  // nothing to show for tabs 1 to 3.
  if (users_ != nullptr && users_->GetLocalUser() != nullptr) settings_ = &GetTesselSettings(*users_->GetLocalUser());
}

TesselApp* TesselApp::Make(Room* room, MTessel* model) {
  auto* app = new TesselApp(room, model);
  // Registration comes only after the constructor has finished, so a constructor that throws
  // leaves no half-built object registered.
  RegisterGcObject(app->AsIObject());
  return app;
}

const ReflectedClass& TesselApp::Record() { return RunTimeClass<TesselApp>::Record("orvo::TesselApp"); }

TesselApp* TesselApp::Of(const ptr<IObject>& manager) {
  // The class record is compared by address before the cast, because the manager arrives untyped;
  // the class is final, so an exact match is enough.
  if (!manager || manager.GetReflectedClass() != &Record()) return nullptr;
  return static_cast<TesselApp*>(manager.Object);
}

// A pointer member added later to a collected object has to be visited here too. The host, the
// persistent space and the working set machine are held as plain pointers and are not reported.
void TesselApp::VisitObjects(IObjectVisitor& visitor) {
  if (users_ != nullptr) VisitPtr(visitor, users_->AsIObject());
  if (room_ != nullptr) VisitPtr(visitor, room_->AsIObject());
  if (model_ != nullptr) VisitPtr(visitor, model_->AsIObject());
  if (settings_ != nullptr) VisitPtr(visitor, settings_->AsIObject());
  if (userRecord_ != nullptr) VisitPtr(visitor, userRecord_->AsIObject());
  if (view_ != nullptr) VisitPtr(visitor, view_->AsIObject());
}

void Print(TextWriter& w, const TesselAppState& v) {
  w << "TesselApp(" << v.Scale << ",MPoint2d(" << v.Translate.x << ',' << v.Translate.y << ")," << v.EnableTesselImage
    << ')';
}

namespace {

struct TesselActivity {
  using Model = MTessel;

  static TesselApp* AppOf(Activity& activity) { return TesselApp::Of(activity.GetActivityMgr()); }

  static bool HasChildActivities(MTessel&) { return false; }
  static void GetChildActivities(MTessel&, Activity&, xvector<Activity*>&) {}
  static bool EnableChatOverlay(MTessel&, Activity&) { return true; }
  static ptr<IObject> CreateActivityMgr(MTessel& m, Activity& activity) {
    return TesselApp::Make(activity.GetRoom(), &m)->AsIObject();
  }
  static ptr<IView> CreateView(MTessel&, Activity& activity) {
    TesselApp* app = AppOf(activity);
    // An activity whose manager is not a TesselApp gets an empty view.
    return app != nullptr ? CreateTesselViewStack(app) : ptr<IView>();
  }
  static int64 GetNumStabs(MTessel&, Activity&) { return 4; }
  static xstring GetStabName(MTessel&, Activity&, int64 i) {
    static const char* const kNames[] = {"Board", "Local", "Sounds", "Throw"};
    // The bound matches the four names and GetNumStabs; the three must change together, along with
    // the cases of CreateStabView.
    return i >= 0 && i < 4 ? xstring(kNames[i]) : xstring();
  }
  // -1: the puzzle's settings; 0 its board; 1 to 3 the local user's puzzle
  // settings, whole, their sounds and their throw.
  static ptr<IView> CreateStabView(MTessel& m, Activity& activity, int64 i) {
    TesselApp* app = AppOf(activity);
    const ptr<IGuiPolicy> gp = GetTesselGuiPolicy()->AsPolicy();
    const MetaDataParams params;
    const auto edit = [&](ptr<IObject> object, const Path& path, const ReflectedClass& rc, void* data) {
      return CreateReflectedClassInstanceCtrl(gp, params, object, path, rc, data);
    };
    MUserTesselSettings* s = app != nullptr ? app->GetSettings() : nullptr;
    // The puzzle's own tabs are decided first, since they work without a local user; the remaining
    // ones need the settings and are handled after the null check.
    switch (i) {
      case -1: return edit(m.AsIObject(), Path(), MTessel::InitReflectedClass(), &m);
      case 0:
        // The model hands out its board as const while the editor takes a plain void pointer,
        // hence the cast; the object and the path passed beside it say which part of which object
        // is edited.
        return edit(m.AsIObject(), MTessel::ModelPath_TesselBoard(), GetReflectedClass_MTesselBoard(),
                    const_cast<MTesselBoard*>(&m.GetModel().TesselBoard));
      default: break;
    }
    if (s == nullptr) return {};
    switch (i) {
      case 1: return edit(s->AsIObject(), Path(), MUserTesselSettings::InitReflectedClass(), s);
      case 2:
        return edit(s->AsIObject(), MUserTesselSettings::ModelPath_SoundSettings(),
                    GetReflectedClass_MTesselSoundSettings(),
                    const_cast<MTesselSoundSettings*>(&s->GetModel().SoundSettings));
      case 3:
        return edit(s->AsIObject(), MUserTesselSettings::ModelPath_ThrowPiece(), GetReflectedClass_MThrowPieceSettings(),
                    const_cast<MThrowPieceSettings*>(&s->GetModel().ThrowPiece));
      default: return {};
    }
  }
  static ptr<IView> CreateActionsMenu(MTessel&, Activity& activity) {
    // A null manager is acceptable here, because the menu model checks for it before acting on a
    // selection.
    return CreateMenuCtrlView(TesselActionsMenuModel::Make(AppOf(activity))->AsMenuModel());
  }
};

}  // namespace

bool RegisterTesselAdapter() { return RegisterActivityAdapter<TesselActivity>(); }

MActivity* CreateTesselActivity(MTessel* puzzle) {
  // The picture is set before the node is made over the puzzle. A picture that cannot be read is
  // no error: the node is made all the same.
  GiveNewTesselItsPicture(puzzle);
  return CreateMActivity(pref<IPersistable>(puzzle->AsIPersistable()), xstring("Tessel"));
}

MActivity* CreateTesselActivity() { return CreateTesselActivity(CreateTesselModel()); }

}  // namespace orvo
