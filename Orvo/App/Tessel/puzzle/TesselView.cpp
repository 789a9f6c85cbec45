/*
 * Ties the puzzle's model to the screen: it caches geometry, groups, images and textures derived
 * from model fields, and draws the board from them in fractions of the desktop. Creating the view
 * finds or makes the local user's record and starts the animation thread; destroying it resets
 * that record, stops the thread and evicts the cached nodes. Mouse input goes to the drag object
 * and keys to HandleTesselKey. A draw uploads pending piece textures, then paints backdrop, ghost,
 * pieces, selection and user icons in that order.
 */
#include "Tessel/puzzle/TesselView.h"

#include <wx/settings.h>

#include <algorithm>
#include <cmath>
#include <iterator>

#include "Tessel/RunTimeClass.h"
#include "Tessel/activities/DrawImageTexture.h"
#include "Tessel/puzzle/TesselApp.h"
#include "Tessel/puzzle/TesselCommands.h"
#include "Tessel/puzzle/TesselGeom.h"
#include "Tessel/puzzle/TesselModel.h"
#include "Tessel/puzzle/TesselSounds.h"
#include "Tessel/world/Arena.h"
#include "Tessel/world/Environment.h"
#include "Tessel/world/Users.h"
#include "ovImage/MagickImage.h"
#include "ovModel/Colour.h"
#include "ovModel/ImageObject.h"
#include "ovModel/gen/MImageRodObject.h"
#include "ovObject/CSpace.h"
#include "ovObject/IObjectVisitor.h"
#include "ovObject/ObjectSpace.h"
#include "ovObject/ThreadState.h"
#include "ovOperation/WorkingSetMachine.h"
#include "ovPersistStore/BPlusTree.h"
#include "ovPersistStore/Pref.h"
#include "ovPersistStore/ThreadPSpace.h"
#include "ovTessel/gen/MBackdrop.h"
#include "ovTessel/gen/MTesselUser.h"
#include "ovTessel/gen/MUser.h"
#include "ovTessel/gen/TUserId.h"
#include "ovUtils/Exceptions.h"
#include "ovUtils/Trace.h"
#include "ovView/GLDrawing.h"

#include <GL/gl.h>

namespace orvo {

namespace {

MImageRodObject* ImageObjectOf(const cref<MImageRodObject>& ref) { return AsImageObject(AsyncDerefPref(ref)); }

void DrawTextureAt(const GLTextureId2& t, const Box2d& box, bool premultiplied, float64 alpha) {
  if (t.name == 0) return;
  glBindTexture(GL_TEXTURE_2D, t.name);
  SetTextureDrawState(true, premultiplied, alpha);
  DrawTexturedQuad(box);
}

bool HasSize(const GLTextureId2& t) { return t.rect.w > 0 && t.rect.h > 0; }

}  // namespace

// Shrinks a picture to the screen in its own proportions and never enlarges it. 4000 x 3000 on
// 1920 x 1080 becomes 1920 x 1440 by the width and then 1440 x 1080 by the height. A size or
// screen without extent is answered unchanged, and a very thin picture keeps at least one pixel.
Point2i FitPictureToScreen(Point2i p, int32 w, int32 h) {
  if (w <= 0 || h <= 0 || p.x <= 0 || p.y <= 0) return p;
  float64 x = p.x, y = p.y;
  if (x > w) {
    y = y * w / x;
    x = w;
  }
  if (y > h) {
    x = x * h / y;
    y = h;
  }
  return Point2i{std::max(1, static_cast<int32>(std::lround(x))), std::max(1, static_cast<int32>(std::lround(y)))};
}

TesselView::TesselView(TesselApp* app, PieceAnimator::Clock clock)
    : app_(app),
      users_(app->GetUsers()),
      room_(app->GetRoom()),
      model_(app->GetTessel()),
      settings_(app->GetSettings()),
      machine_(app->GetMachine()),
      pspace_(app->GetPSpace()),
      geom_(gen::NodeOwner{this, &OwnerOf}, "TesselView_Mixin_0::GetGeom()",
            [](void* self) -> std::shared_ptr<const TesselGeom> {
              // A fresh object for each computation: a caller still holding the previous geometry
              // keeps it intact.
              auto g = std::make_shared<TesselGeom>();
              ComputeTesselGeom(*static_cast<TesselView*>(self)->model_, *g);
              return g;
            }),
      image_(gen::NodeOwner{this, &OwnerOf}, "TesselView_Mixin_0::GetImagePtr()",
             [](void* self) { return ImageObjectOf(static_cast<TesselView*>(self)->model_->GetImage_Ref()); },
             DGF_NO_STALE_PROPAGATION),
      backdropImage_(gen::NodeOwner{this, &OwnerOf}, "TesselView_Mixin_0::GetBackgndImagePtr()",
                     [](void* self) {
                       return ImageObjectOf(static_cast<TesselView*>(self)->model_->GetTesselBoard_Backdrop_Image_Ref());
                     },
                     DGF_NO_STALE_PROPAGATION),
      backdropTexture_([this](GLTextureId2& t) { t.SetImage(AsView(), DecodeImageObject(GetBackgndImagePtr())); }),
      pictureTexture_([this](GLTextureId2& t) {
        MagickImage picture = DecodeImageObject(GetImagePtr());
        // An undecodable or absent picture skips the resizing, which needs a size, and reaches
        // SetImage empty.
        if (!picture.IsEmpty()) {
          const int32 sw = wxSystemSettings::GetMetric(wxSYS_SCREEN_X);
          const int32 sh = wxSystemSettings::GetMetric(wxSYS_SCREEN_Y);
          const Point2i fit = FitPictureToScreen(Point2i{picture.Width(), picture.Height()}, sw, sh);
          if (fit.x != picture.Width() || fit.y != picture.Height()) ResizeMagickImage(picture, fit.x, fit.y);
        }
        t.SetImage(AsView(), picture);
      }),
      textures_(AsIObject(),
                [this] {
                  PieceTextureJobs::Source s;
                  // A picture without a size gives an empty source, with neither image nor
                  // geometry to cut textures from.
                  if (model_->GetImage_Size().x <= 0 || model_->GetImage_Size().y <= 0) return s;
                  s.image = GetImagePtr();
                  if (s.image != nullptr) s.image->GetImg();  // a new blob starts a new job
                  s.geom = GetGeom();
                  return s;
                }),
      animator_(std::move(clock)) {
  RunTimeClass<TesselView>::NoteModelOffset(*this);
  sounds_ = std::make_unique<TesselSounds>(GetInstallFolder());
}

TesselView::~TesselView() {
  // The thread ticks this view: it ends before anything of it goes (joined
  // here, without the lock, unless OnDestroyView stopped it already).
  animator_.StopThread();
  CheckDestruction();
}

TesselView* TesselView::Make(TesselApp* app, PieceAnimator::Clock clock) {
  auto* view = new TesselView(app, std::move(clock));
  // Registered with the collector before the pointer is handed out.
  RegisterGcObject(view->AsIObject());
  return view;
}

const ReflectedClass& TesselView::Record() { return RunTimeClass<TesselView>::Record("orvo::TesselView"); }

// Reports the objects this view points to, so the collector can follow them. The application and
// the model must exist; the others may be null, as in a view without users or before OnCreateView
// has set the record.
void TesselView::VisitObjects(IObjectVisitor& visitor) {
  VisitPtr(visitor, app_->AsIObject());
  if (users_ != nullptr) VisitPtr(visitor, users_->AsIObject());
  if (userRecord_ != nullptr) VisitPtr(visitor, userRecord_->AsIObject());
  if (room_ != nullptr) VisitPtr(visitor, room_->AsIObject());
  VisitPtr(visitor, model_->AsIObject());
  if (settings_ != nullptr) VisitPtr(visitor, settings_->AsIObject());
}

void Print(TextWriter& w, const TesselViewState& v) {
  const MBox2d& r = v.SelectionRect;
  w << "TesselView((" << r.x << ',' << r.y << ',' << r.w << ',' << r.h << "))";
}

// ---- the life cycle

void TesselView::OnLinkView() {
  TesselViewBase::OnLinkView();
  // Linked after the base and discarded before the base unlinks, so the textures live inside the
  // base's linked period.
  textures_.Link(GetThreadCSpace(), pspace_);
}

void TesselView::OnUnlinkView() {
  textures_.DiscardTextures();
  TesselViewBase::OnUnlinkView();
}

void TesselView::OnCreateView() {
  if (users_ != nullptr && users_->GetLocalUser() != nullptr) {
    MUser* local = users_->GetLocalUser();
    const cref<MTesselUser>* found = model_->GetTesselUsers().Find(local->GetUserId());
    // An entry that cannot be bound counts as missing: a new record is then entered under the same
    // id.
    const ptr<IPersistable> bound = found != nullptr ? TryDerefPref(*found) : ptr<IPersistable>();
    userRecord_ = bound ? static_cast<MTesselUser*>(bound.Object) : CreateTesselUser(model_, local);
    app_->SetUserRecord(userRecord_);
  }
  animator_.StartClock();
  // Started once the record and the clock are in place, since ticks may come from here on.
  animator_.StartThread(GetThreadCSpace(), pspace_, [this] { AnimationTick(); });
  TesselViewBase::OnCreateView();
}

void TesselView::OnDestroyView() {
  // Clears the drag, home and cursor in the shared model, so that this user's icon does not stay
  // on the board after the view has gone.
  if (userRecord_ != nullptr) ResetTesselUser(userRecord_);
  // Joined once the window's event has released the lock, before the space
  // can close.
  animator_.StopThread();
  TesselViewBase::OnDestroyView();
  // The cached nodes are evicted last, after the base has finished with the view.
  EvictModelFieldNodes();
  geom_.Evict();
  image_.Evict();
  backdropImage_.Evict();
  groups_.Evict();
  backdropTexture_.node.Evict();
  pictureTexture_.node.Evict();
  animator_.TimeNode().Evict();
  textures_.PublishNode().Evict();
}

// ---- the cached values

std::shared_ptr<const TesselGeom> TesselView::GetGeom() { return geom_.Get(); }
MImageRodObject* TesselView::GetImagePtr() { return image_.Get(); }
MImageRodObject* TesselView::GetBackgndImagePtr() { return backdropImage_.Get(); }

const PieceGroups& TesselView::GetGroups() {
  groups_.Evaluate();
  // Played once the groups are built, so that they do not depend on the
  // sound settings read.
  if (remoteSnapDue_) {
    // Cleared before playing, so a call back into GetGroups from there does not play the sound
    // twice.
    remoteSnapDue_ = false;
    drag_.PlayRemoteSnapSound();
  }
  return groups_.value;
}

bool TesselView::GroupsNode::Recalculate() {
  value.BuildGroups(*view_.model_, view_.GetGeom());
  // Another user's join is heard when the groups it changed are built here,
  // once for each time they went stale, when some join is left.
  if (view_.groupsChangedRemotely_) {
    view_.groupsChangedRemotely_ = false;
    // Fewer groups than pieces means that at least one group holds two or more: 120 pieces in 119
    // groups have one join, in 120 groups none.
    view_.remoteSnapDue_ = static_cast<int32>(value.Groups.size()) < value.NumPieces();
  }
  return true;
}

void TesselView::GroupsNode::OnInvalidated() {
  // The cause is known only now, while the change is being applied; by the time the groups are
  // rebuilt it would be lost, so it is kept in a flag.
  if (view_.machine_ != nullptr && view_.machine_->ApplyingRemoteOperation()) view_.groupsChangedRemotely_ = true;
}

void TesselView::GroupsNode::VisitObjects(IObjectVisitor& visitor) { VisitPtr(visitor, view_.AsIObject()); }

Point2d TesselView::GetSize() { return GetDesktopSize(*model_); }

Point2d TesselView::FittedSize() {
  const Point2d d = GetDesktopSize(*model_);
  const float64 aw = GetAmbientViewWidth(), ah = GetAmbientViewHeight();
  // Takes the side that limits the fit. A desktop of 2000 x 1500 in a view of 1600 x 900 would
  // need a height of 1200 at full width, so the height decides and the result is 1200 x 900.
  if (ah < aw * d.y / d.x) return Point2d{ah * d.x / d.y, ah};
  return Point2d{aw, aw * d.y / d.x};
}

Point2d TesselView::GetGroupPosition(int32 piece, float64 t, bool* animating) {
  return animator_.GetGroupPosition(*model_, GetGroups(), GetDesktopSize(*model_), piece, t, animating);
}

void TesselView::AnimationTick() {
  // Thrown pieces advance only on a tick the animator accepts, and with that tick's time.
  if (animator_.Tick()) drag_.TickThrownPieces(animator_.LastTickTime());
}

// ---- input

bool TesselView::OnMouseEvent(MouseEvent& e) { return drag_.OnMouseEvent(e); }

bool TesselView::OnKey(const WindowsKeyEvent& e) { return HandleTesselKey(*this, e); }

// ---- drawing

void TesselView::DrawPicture(const Box2d& box, float64 alpha) {
  GLTextureId2& t = pictureTexture_.texture;
  // The texture needs a name and must be bound before the node is evaluated, because a stale node
  // loads its image into this texture during Evaluate. The backdrop in Draw follows the same
  // order.
  if (t.name == 0) glGenTextures(1, &t.name);
  glBindTexture(GL_TEXTURE_2D, t.name);
  pictureTexture_.node.Evaluate();
  if (HasSize(t)) DrawTextureAt(t, box, false, alpha);
}

void TesselView::Draw() {
  ++draws;
  // Done before the pieces are drawn, so that textures finished since the last draw appear in this
  // one.
  textures_.UploadPendingPieces(AsView());
  const std::shared_ptr<const TesselGeom> geom = GetGeom();
  const Point2d desktop = GetDesktopSize(*model_);
  const float64 iw = geom->Width, ih = geom->Height;
  if (app_->GetEnableTesselImage()) {
    // Fits the whole picture to the desktop in its own shape. A 1000 x 1000 picture on a 2000 x
    // 1000 desktop has a = 1 and b = 0.5, so w = 0.5 and h = 1: again a square in pixels. Nothing
    // else is drawn in this mode.
    const float64 a = ih / desktop.y, b = iw / desktop.x;
    const float64 w = a / b > 1 ? b / a : 1, h = a / b > 1 ? 1 : a / b;
    DrawPicture(Box2d{0.5 - w / 2, 0.5 - h / 2, w, h}, 1.0);
    return;
  }
  // The backdrop.
  const MBackdrop& backdrop = model_->GetTesselBoard_Backdrop();
  if (backdrop.EnableImage) {
    GLTextureId2& t = backdropTexture_.texture;
    if (t.name == 0) glGenTextures(1, &t.name);
    glBindTexture(GL_TEXTURE_2D, t.name);
    backdropTexture_.node.Evaluate();
    const ColourRGB tint = HSLToRGB(backdrop.Colour1);
    DrawImageTexture(Box2d{0, 0, 1, 1}, t, desktop, backdrop.RepeatPattern, tint, HSLAToRGBA(backdrop.Colour2));
  } else {
    FillRectRGBA(HSLAToRGBA(backdrop.Colour2), Box2d{0, 0, 1, 1});
  }
  // The ghost of the picture at its own size, centred (at an alpha of 0
  // it would draw nothing).
  if (model_->GetEnableGhostImage() && model_->GetGhostAlpha() > 0) {
    const float64 w = iw / desktop.x, h = ih / desktop.y;
    DrawPicture(Box2d{0.5 - w / 2, 0.5 - h / 2, w, h}, model_->GetGhostAlpha());
  }
  DrawPieces(animator_.GetAnimationTime());
  const MBox2d& sel = GetSelectionRect();
  // Painted over the pieces but under the icons, and only for a rectangle with an extent.
  if (sel.w > 0 && sel.h > 0) FillRectRGBA(ColourRGBA{0, 0, 1, 0.3f}, Box2d{sel.x, sel.y, sel.w, sel.h});
  DrawIcons();
}

void TesselView::DrawPieces(float64 t) {
  const std::shared_ptr<const TesselGeom> geom = GetGeom();
  std::vector<GLTextureId2>& pieces = textures_.PieceTextures();
  std::vector<GLTextureId2>& shadows = textures_.ShadowTextures();
  const int32 n = geom->NumPieces();
  // The textures may still belong to another geometry, their count differing from the number of
  // pieces; no piece is drawn until the two agree.
  if (n <= 0 || pieces.size() != static_cast<std::size_t>(n)) return;
  const PieceGroups& groups = GetGroups();
  const Point2d desktop = GetDesktopSize(*model_);
  const float64 iw = geom->Width, ih = geom->Height;
  // Texture rectangles are fractions of the picture; these factors turn them into fractions of the
  // desktop.
  const float64 kx = iw / desktop.x, ky = ih / desktop.y;
  // The side of a square with the area of an average piece: a 1200 x 1000 picture in 120 pieces
  // gives 100 pixels, and so a shadow offset of 2 pixels right and down.
  const float64 s = std::sqrt(iw * ih / n);
  const float64 sx = 0.02 * s / desktop.x, sy = 0.02 * s / desktop.y;
  const auto placed = [&](const Box2d& r, Point2d o, float64 dx, float64 dy) {
    return Box2d{o.x + r.x * kx + dx, o.y + r.y * ky + dy, r.w * kx, r.h * ky};
  };
  // The quads are gathered first, then drawn from one vertex array: a
  // bind and a draw each.
  quadCorners_.clear();
  quadTextures_.clear();
  const auto draw = [this](const GLTextureId2& tex, const Box2d& r) {
    const float x0 = static_cast<float>(r.x), y0 = static_cast<float>(r.y);
    const float x1 = static_cast<float>(r.x + r.w), y1 = static_cast<float>(r.y + r.h);
    // The texture's first row at the quad's top.
    const float corners[16] = {x0, y0, 0, 0, x1, y0, 1, 0, x1, y1, 1, 1, x0, y1, 0, 1};
    quadCorners_.insert(quadCorners_.end(), std::begin(corners), std::end(corners));
    quadTextures_.push_back(tex.name);
  };
  bool moving = false;
  for (const std::vector<int32>& group : groups.Groups) {
    const int32 leader = group.front();
    if (leader >= n || !HasSize(pieces[static_cast<std::size_t>(leader)])) continue;
    const Point2d p = GetGroupPosition(leader, t, &moving);
    const Box2d& lb = geom->PieceBoxes[leader];
    // Where the picture's own corner would lie if it moved with this group; each member is then
    // placed by its rectangle in the picture. A leader box at 200 on a desktop 2000 wide, shown at
    // 0.5, gives 0.4.
    const Point2d o{p.x - lb.x / desktop.x, p.y - lb.y / desktop.y};
    for (int32 m : group) {
      if (m >= n) continue;
      const GLTextureId2& shadow = shadows[static_cast<std::size_t>(m)];
      // The group's shadows go in before its pieces, so a shadow never darkens a neighbour joined
      // to it, while it still falls on groups drawn earlier.
      if (shadow.name != 0 && HasSize(shadow)) draw(shadow, placed(shadow.rect, o, sx, sy));
    }
    for (int32 m : group) {
      if (m >= n) continue;
      const GLTextureId2& piece = pieces[static_cast<std::size_t>(m)];
      if (piece.name != 0 && HasSize(piece)) draw(piece, placed(piece.rect, o, 0, 0));
    }
  }
  // Tells the animator that this draw showed a group in motion.
  if (moving) animator_.NoteAnimationSeen();
  if (quadTextures_.empty()) return;
  // Every piece and shadow is drawn in one state: premultiplied colour
  // replacing the fragment's, blended over what is below. Each texture
  // holds its own sampling (clamped, linear: set when it was uploaded).
  glEnable(GL_TEXTURE_2D);
  glEnable(GL_BLEND);
  glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  constexpr GLsizei kStride = 4 * sizeof(float);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glVertexPointer(2, GL_FLOAT, kStride, quadCorners_.data());
  // A vertex is x, y, u, v, so the texture coordinates start two floats in and share the stride of
  // 16 bytes.
  glTexCoordPointer(2, GL_FLOAT, kStride, quadCorners_.data() + 2);
  for (std::size_t i = 0; i < quadTextures_.size(); ++i) {
    glBindTexture(GL_TEXTURE_2D, quadTextures_[i]);
    // Four vertices per quad: quad 3 starts at vertex 12.
    glDrawArrays(GL_QUADS, static_cast<GLint>(4 * i), 4);
  }
  // The arrays point into quadCorners_, which the next draw refills and may reallocate, so they
  // are not left enabled.
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  glDisableClientState(GL_VERTEX_ARRAY);
}

void TesselView::DrawIcons() {
  if (users_ == nullptr) return;
  const std::shared_ptr<const TesselGeom> geom = GetGeom();
  const Point2d desktop = GetDesktopSize(*model_);
  // At least 1, so that a board without pieces does not divide by zero.
  const int32 n = std::max(1, geom->NumPieces());
  const float64 s = std::sqrt(geom->Width * geom->Height / n);
  const Point2d fit = FittedSize();
  const float64 scale = app_->GetScale();
  const MUser* local = users_->GetLocalUser();
  const TUserId localId = local != nullptr ? local->GetUserId() : TUserId{};
  const float64 sizeFactor = model_->GetIconSizeFactor(), cursorSize = model_->GetIconCursorSize();
  const float64 iconAlpha = model_->GetIconAlpha(), cursorAlpha = model_->GetIconCursorAlpha();
  BPlusTree& tree = const_cast<BPlusTree&>(model_->GetTesselUsers().Tree());
  for (auto it = tree.begin(); !(it == tree.end()); ++it) {
    const TUserId id = *static_cast<const TUserId*>(it.Key());
    // A record or an account that is not here (a faulty peer's entry) is
    // skipped: one entry must not stop the board from drawing.
    const ptr<IPersistable> bound = TryDerefPref(*static_cast<cref<MTesselUser>*>(it.Value()));
    if (!bound) continue;
    auto* record = static_cast<MTesselUser*>(bound.Object);
    const GLTextureId2* icon = nullptr;
    try {
      icon = &users_->GetIconTextureId(id);
    } catch (const DerefNullPrefException&) {
      continue;
    }
    // Besides having nothing to show, an icon without a size would make the divisions below fail.
    if (!HasSize(*icon)) continue;
    const float64 tw = icon->rect.w, th = icon->rect.h;
    // Scales the icon to the area of an average piece whatever its shape: with s = 100 a 50 x 200
    // icon keeps its size, and a 64 x 64 one grows by 1.5625.
    const float64 k = std::sqrt(s * s / (tw * th));
    const Point2d pieceSize{k * sizeFactor * tw / desktop.x, k * sizeFactor * th / desktop.y};
    const float64 r = th / tw;
    // Dividing by the fitted size and the scale keeps cursor icons equally large on screen at each
    // zoom. The roots keep the shape at a fixed area: size 32 with r = 4 gives 16 x 64.
    const Point2d cursorSizeOnBoard{cursorSize / std::sqrt(r) / (fit.x * scale),
                                    cursorSize * std::sqrt(r) / (fit.y * scale)};
    const auto drawAt = [&](Point2d c, Point2d size, float64 alpha) {
      DrawTextureAt(*icon, Box2d{c.x - size.x / 2, c.y - size.y / 2, size.x, size.y}, false, alpha);
    };
    const bool isLocal = id == localId;
    const int32 moved = record->GetPieceIndexBeingMoved();
    // A user who moves nothing is shown at the home position, and others also at their cursor. The
    // local user is treated so even during a drag while showOwnIcon is off, which the J key
    // toggles.
    if (moved == -1 || (isLocal && !showOwnIcon)) {
      const MPoint2d home = record->GetHomePos();
      if (home.x != -1) drawAt(Point2d{home.x, home.y}, pieceSize, iconAlpha);
      const MPoint2d cursor = record->GetCursorPos();
      if (cursor.x != -1 && !isLocal) drawAt(Point2d{cursor.x, cursor.y}, cursorSizeOnBoard, cursorAlpha);
    } else {
      const PieceGroups& groups = GetGroups();
      // The index comes from a shared record, so it is checked against the current groups. A piece
      // that no longer leads its group, for instance after a join, gets no icon here.
      if (moved >= 0 && moved < groups.NumPieces() && groups.PieceInfo[moved].Leader == moved) {
        const Point2d p = GetGroupPosition(moved, animator_.GetAnimationTime());
        const MPoint2d off = record->GetCursorOffsettoPieceBeingMoved();
        // The offset is added to the animated position, so the icon stays at the same spot of the
        // piece while it glides.
        drawAt(Point2d{p.x + off.x, p.y + off.y}, pieceSize, iconAlpha);
      }
    }
  }
}

}  // namespace orvo
