// The puzzle's board: the shared desktop with its backdrop, the faint ghost
// of the finished picture, every piece at its current (perhaps moving)
// place with its shadow, the selection rectangle, and the icons and
// cursors of the other users. The board draws in board coordinates (the
// unit square of the desktop); the transform around it stretches them to
// the view (TesselViewModels.h).
//
// The board keeps no shared state of its own: it reads the puzzle, the
// users' records and the local user's settings through the dependency
// graph, so a change to any of them draws it again. Per machine it keeps
// the pieces' textures (painted on the thread pool, PieceTextures.h) and
// the progress of every piece's movement (its own clock and animation
// thread, PieceAnimation.h).
//
// GUI thread, under the object-space lock of the window's event, except the
// texture jobs and the animation thread, which take the lock themselves.
#pragma once

#include <memory>
#include <vector>

#include "Tessel/gen/TesselViewState.h"
#include "Tessel/puzzle/PieceAnimation.h"
#include "Tessel/puzzle/PieceGroups.h"
#include "Tessel/puzzle/PieceTextures.h"
#include "Tessel/puzzle/TesselDrag.h"
#include "ovControls/BoardViewMixins.h"
#include "ovControls/ViewMixins.h"
#include "ovObject/ModelMixin.h"
#include "ovView/Texture.h"

namespace orvo {

class MImageRodObject;
class MTessel;
class MTesselUser;
class MUserTesselSettings;
class PSpace;
class Room;
class TesselApp;
class Users;
class WorkingSetMachine;
struct TesselSounds;

class TesselView;
using TesselViewBase = DragObjectMixin<VariableViewSizeMixin<
    FocusMixin<TesselViewState_model_mixin<TesselView, BaseViewMixin<IObjectBaseMixin<TesselView>>>>>>;

class TesselView final : public TesselViewBase {
 public:
  // A board of the manager's puzzle; the clock drives its animations (the
  // high-resolution clock unless a test gives its own).
  explicit TesselView(TesselApp* app, PieceAnimator::Clock clock = {});
  // Waits for the animation thread and the texture jobs.
  ~TesselView() override;

  // A new board registered with the thread's object space.
  static TesselView* Make(TesselApp* app, PieceAnimator::Clock clock = {});
  static const ReflectedClass& Record();
  const ReflectedClass* GetReflectedClass() { return &Record(); }
  // The manager, the users, the local user's record, the room, the puzzle
  // and the local user's settings.
  void VisitObjects(IObjectVisitor& visitor);

  // ---- IView
  // Starts the texture job.
  void OnLinkView();
  // The job is cancelled and every texture discarded.
  void OnUnlinkView();
  // The local user's record (made when the puzzle has none), the clock and
  // the animation thread.
  void OnCreateView();
  // The local user's record reset (no home, cursor or moving piece shown to
  // the others), the animation thread stopped (joined as soon as the
  // event's lock is released), the nodes dropped.
  void OnDestroyView();
  ptr<IViewModel> GetViewModel() { return {}; }
  void Draw();
  // The mouse: cursor, focus, home spot and drags (TesselDrag.h).
  bool OnMouseEvent(MouseEvent& e);
  // The board's keys (TesselCommands.h).
  bool OnKey(const WindowsKeyEvent& e);
  // The desktop's size in picture pixels (the suggested size).
  Point2d GetSize();

  // ---- What the board's layers share
  TesselApp* GetApp() const { return app_; }
  MTessel* GetTessel() const { return model_; }
  MTesselUser* GetUserRecord() const { return userRecord_; }
  MUserTesselSettings* GetSettings() const { return settings_; }
  // "TesselView_Mixin_0::GetGeom()": the geometry of the puzzle's fields.
  std::shared_ptr<const TesselGeom> GetGeom();
  // "TesselView_Mixin_0::Groups": the groups of its join flags. Built after
  // a peer's change that leaves some join, they play the remote snap.
  const PieceGroups& GetGroups();
  // "TesselView_Mixin_0::GetImagePtr()" and "...GetBackgndImagePtr()": the
  // picture's and the backdrop's image objects (null while none is here).
  MImageRodObject* GetImagePtr();
  MImageRodObject* GetBackgndImagePtr();
  // Set when the groups went stale while a peer's change was applied.
  bool GroupsChangedRemotely() const { return groupsChangedRemotely_; }
  void ClearGroupsChangedRemotely() { groupsChangedRemotely_ = false; }

  PieceAnimator& Animator() { return animator_; }
  PieceTextureJobs& Textures() { return textures_; }
  TesselDrag& Drag() { return drag_; }
  TesselSounds* Sounds() { return sounds_.get(); }
  // The group led by piece at the animation time, clamped; a moving piece
  // marks that the drawing saw a movement.
  Point2d GetGroupPosition(int32 piece, float64 t, bool* animating = nullptr);
  // One turn of the animation thread (under the lock): the time of the
  // tick, then the thrown groups' joins.
  void AnimationTick();
  // The local user's own icon shown while it drags (Ctrl+J).
  bool showOwnIcon = false;
  int32 lastKeyAction = 0;

  // The desktop fitted into the view: the largest box of its aspect inside
  // the ambient size (fitW, fitH).
  Point2d FittedSize();

  // How many times Draw ran (for the tests).
  int32 draws = 0;

 private:
  class GroupsNode final : public DGDepNode {
   public:
    explicit GroupsNode(TesselView& view) : view_(view) {}
    bool Recalculate() override;
    void OnInvalidated() override;
    xstring GetDescription() override { return xstring("TesselView_Mixin_0::Groups"); }
    void VisitObjects(IObjectVisitor& visitor) override;
    PieceGroups value;

   private:
    TesselView& view_;
  };

  static ptr<IObject> OwnerOf(void* self) { return static_cast<TesselView*>(self)->AsIObject(); }
  void DrawPicture(const Box2d& box, float64 alpha);
  void DrawPieces(float64 t);
  void DrawIcons();

  TesselApp* app_;
  Users* users_;
  Room* room_;
  MTessel* model_;
  MUserTesselSettings* settings_;
  WorkingSetMachine* machine_;
  PSpace* pspace_;
  MTesselUser* userRecord_ = nullptr;
  bool groupsChangedRemotely_ = false;
  // The groups were built after another user's join: its snap is played.
  bool remoteSnapDue_ = false;
  std::unique_ptr<TesselSounds> sounds_;

  gen::DGCachedMember<std::shared_ptr<const TesselGeom>> geom_;
  gen::DGCachedMember<MImageRodObject*> image_;
  gen::DGCachedMember<MImageRodObject*> backdropImage_;
  GroupsNode groups_{*this};
  DependentTexture backdropTexture_;
  DependentTexture pictureTexture_;
  PieceTextureJobs textures_;
  PieceAnimator animator_;
  TesselDrag drag_{*this};
  // A frame's pieces and shadows in drawing order: each quad's four corners
  // (x, y, then the texture's s, t) and its texture; kept between frames,
  // so that a frame allocates nothing.
  std::vector<float> quadCorners_;
  std::vector<uint32> quadTextures_;
};

// The picture shrunk, with its aspect, to fit a screen of w x h: to the
// width when wider, then to the height when still taller; a picture that
// fits, or a screen size that is not positive, keeps its size.
Point2i FitPictureToScreen(Point2i picture, int32 w, int32 h);

}  // namespace orvo
