/*
 * Assembles a puzzle's screen from a two-child stack: the status text at index 0 and the board,
 * inside a scaling transform, at index 1. CreateTesselViewStack makes the stack model, whose two
 * nodes hold the callbacks that build the children when GetChildView asks for them. The
 * transform's model then creates the TesselView and hands it to the TesselApp, the state both
 * models share. Scale and translation are computed from that app on each call, while the status
 * text is written out once per view built.
 */
#include "Tessel/puzzle/TesselViewModels.h"

#include <pango/pango.h>

#include <algorithm>

#include "Tessel/RunTimeClass.h"
#include "Tessel/puzzle/TesselApp.h"
#include "Tessel/puzzle/TesselModel.h"
#include "Tessel/puzzle/TesselView.h"
#include "Tessel/world/ArenaHost.h"
#include "Tessel/world/Users.h"
#include "ovControls/containers/ContainerViews.h"
#include "ovControls/gen/CreateHomogTrans2DCtrl_old.h"
#include "ovControls/gen/CreateSimpleLinearGradientBackdrop.h"
#include "ovControls/gen/CreateSimpleMarginsCtrl.h"
#include "ovControls/gen/CreateSimpleStaticTextCtrl2.h"
#include "ovControls/gen/CreateStackCtrl.h"
#include "ovControls/gen/MCornerColours.h"
#include "ovObject/IObjectVisitor.h"
#include "ovObject/ObjectSpace.h"
#include "ovOperation/WorkingSetMachine.h"
#include "ovPersistStore/BPlusTree.h"
#include "ovPersistStore/Pref.h"
#include "ovTessel/gen/MTessel.h"
#include "ovTessel/gen/MTesselUser.h"
#include "ovTessel/gen/MUser.h"
#include "ovTessel/gen/MUserAccounts.h"
#include "ovTessel/gen/TUserId.h"
#include "ovUtils/TextWriter.h"
#include "ovView/Justify.h"

namespace orvo {

// ---- the stack

TesselViewStackModel::TesselViewStackModel(TesselApp* app)
    : app_(app),
      scores_(
          this, [](void* m) { return static_cast<TesselViewStackModel*>(m)->AsIObject(); },
          "TesselViewStackModel::GetScoresView()",
          [](void* m) { return CreateScoresView(static_cast<TesselViewStackModel*>(m)->app_); },
          [](void* m) -> IViewContext* {
            // The 0 here, and the 1 for the board below, must agree with the indices that
            // GetChildView and GetChildJustification answer to.
            return new StackChildContext(static_cast<TesselViewStackModel*>(m)->GetStackCtrl(), 0);
          }),
      board_(
          this, [](void* m) { return static_cast<TesselViewStackModel*>(m)->AsIObject(); },
          "TesselViewStackModel::GetTesselView()",
          [](void* m) -> ptr<IView> {
            auto* model = new HomogTrans2DTesselViewModel(static_cast<TesselViewStackModel*>(m)->app_);
            RegisterGcObject(model->AsIObject());
            // The board draws in units of the desktop; this transform draws
            // it under an OpenGL scale, in its own ambient size.
            return CreateHomogTrans2DCtrl_old(model->AsModel());
          },
          [](void* m) -> IViewContext* {
            return new StackChildContext(static_cast<TesselViewStackModel*>(m)->GetStackCtrl(), 1);
          }) {
  RunTimeClass<TesselViewStackModel>::NoteModelOffset(*this);
}

const ReflectedClass& TesselViewStackModel::Record() {
  return RunTimeClass<TesselViewStackModel>::Record("orvo::TesselViewStackModel");
}

// Reports what the model holds through raw pointers and nodes. The nodes are asked for Last()
// rather than Get(), so a visit reports the views already there.
void TesselViewStackModel::VisitObjects(IObjectVisitor& visitor) {
  StackCtrlModelBaseMixin::VisitObjects(visitor);
  VisitPtr(visitor, app_->AsIObject());
  VisitPtr(visitor, scores_.Last());
  VisitPtr(visitor, board_.Last());
}

void TesselViewStackModel::OnDestroyViewModel() {
  scores_.Evict();
  board_.Evict();
}

// Returning true consumes the key. Key-up and non-standard events return false as well, so one
// press of Tab toggles the text once and not again on release.
bool TesselViewStackModel::OnKey(const WindowsKeyEvent& e) {
  if (e.keyEventType != EKeyEventType::StandardEvent || !e.IsKeyDown() || e.GetKeyCode() != 9) return false;
  SetShowScores(!GetShowScores());
  return true;
}

// Either child may not have been built yet, hence the null tests.
void TesselViewStackModel::VisitChildViews(IViewVisitor& visitor) {
  if (scores_.Last()) visitor.Visit(scores_.Last());
  if (board_.Last()) visitor.Visit(board_.Last());
}

// A hidden status text is an empty pointer, not a smaller child count, so the board keeps index 1
// whether or not the text is shown.
ptr<IView> TesselViewStackModel::GetChildView(int64 i) {
  if (i == 0) return GetShowScores() ? scores_.Get() : ptr<IView>();
  return board_.Get();
}

MJustify TesselViewStackModel::GetChildJustification(int64 i) {
  return i == 0 ? JustifyAs(EHorizJustification::Right, EVertJustification::Bottom)
                : JustifyAs(EHorizJustification::Stretch, EVertJustification::Stretch);
}

void Print(TextWriter& w, const TesselViewStackState& v) {
  w << "TesselViewStackModel(" << (v.ShowScores ? "true" : "false") << ')';
}

ptr<IView> CreateTesselViewStack(TesselApp* app) {
  auto* model = new TesselViewStackModel(app);
  RegisterGcObject(model->AsIObject());
  return CreateStackCtrl(model->AsModel());
}

// ---- the transform

HomogTrans2DTesselViewModel::HomogTrans2DTesselViewModel(TesselApp* app)
    : IndirectionNodeModelMixin("HomogTrans2DTesselViewModel::GetChildView()"), app_(app) {}

void HomogTrans2DTesselViewModel::VisitObjects(IObjectVisitor& visitor) {
  VisitPtr(visitor, app_->AsIObject());
  VisitPtr(visitor, ic_);
  VisitPtr(visitor, child_.Last());
}

// SetView is what lets ScoresText reach the board's groups through the app; while the app has no
// view, the "Pieces to connect" line is left out.
ptr<IView> HomogTrans2DTesselViewModel::MakeChildView() {
  TesselView* view = TesselView::Make(app_, app_->boardClock);
  app_->SetView(view);
  return view->AsView();
}

// The (0, 0) given without a context makes both scale factors 0 in FitBoardScale.
Point2d HomogTrans2DTesselViewModel::AmbientSize() {
  if (!ic_) return Point2d{0, 0};
  const ptr<IView> view(ic_);
  return Point2d{view.GetAmbientViewWidth(), view.GetAmbientViewHeight()};
}

Point2d FitBoardScale(float64 a, Point2d ambient, float64 s) {
  // The first case fills the width, the second the height. With a = 0.5 and s = 1, an ambient size
  // of 1000 x 800 gives 500 <= 800, so the box is 1000 x 500; at 1000 x 400 the height limits it,
  // giving 400 / 0.5 = 800 by 400. The zoom multiplies the fitted box afterwards, so s = 2 makes
  // that 1600 x 800, larger than the view.
  return Point2d{a * ambient.x <= ambient.y ? s * ambient.x : s * ambient.y / a, s * std::min(ambient.y, a * ambient.x)};
}

// Works out the same pair as GetScaleY and keeps one half, so both must use the same aspect,
// ambient size and zoom or the picture is distorted. The aspect is height over width, which needs
// a desktop width other than 0.
coord_t HomogTrans2DTesselViewModel::GetScaleX() {
  const Point2d d = GetDesktopSize(*app_->GetTessel());
  return FitBoardScale(d.y / d.x, AmbientSize(), app_->GetScale()).x;
}

coord_t HomogTrans2DTesselViewModel::GetScaleY() {
  const Point2d d = GetDesktopSize(*app_->GetTessel());
  return FitBoardScale(d.y / d.x, AmbientSize(), app_->GetScale()).y;
}

// The translation is passed on as the app holds it, not multiplied by the zoom.
coord_t HomogTrans2DTesselViewModel::GetTranslateX() { return app_->GetTranslate().x; }
coord_t HomogTrans2DTesselViewModel::GetTranslateY() { return app_->GetTranslate().y; }

// ---- the status text

void ScoresText(TextWriter& w, TesselApp& app) {
  MTessel& model = *app.GetTessel();
  // The position is not printed. The call is made for the read itself, which ties the text to the
  // cursor's field in the dependency graph.
  if (MTesselUser* record = app.GetUserRecord()) record->GetCursorPos();
  w << "Network connections: " << (app.GetHost() ? app.GetHost()->GetConnectionCount() : 0) << "\n\n";
  w << "Operations: " << (app.GetMachine() ? app.GetMachine()->HistoryBufferSize() : int64{0}) << "\n\n";
  const MPoint2i size = model.GetImage_Size();
  w << "Image dimensions: " << static_cast<float64>(size.x) << "x" << static_cast<float64>(size.y) << "\n";
  const int32 rows = model.GetNumRows(), cols = model.GetNumCols();
  w << "Pieces: " << rows * cols << " (" << rows << "x" << cols << ")" << "\n";
  if (TesselView* view = app.GetView()) {
    const PieceGroups& groups = view->GetGroups();
    // Each join merges two groups into one, so n groups need n - 1 more joins: 12 groups print 11,
    // and a single group, the finished puzzle, prints 0. The empty test keeps -1 from being
    // printed.
    if (!groups.Groups.empty()) w << "Pieces to connect: " << static_cast<int64>(groups.Groups.size()) - 1 << "\n";
  }
  if (MTesselUser* record = app.GetUserRecord()) w << "Score: " << record->GetNumPiecesConnected() << "\n";
  Users* users = app.GetUsers();
  MUserAccounts* accounts = users != nullptr ? users->GetAccounts() : nullptr;
  // Walks the users in the tree's key order, so the lines below are sorted by user id and not by
  // score.
  BPlusTree& tree = const_cast<BPlusTree&>(model.GetTesselUsers().Tree());
  for (auto it = tree.begin(); !(it == tree.end()); ++it) {
    // The tree hands out untyped keys and values; the casts here and on it.Value() must match the
    // key and value types of the model's user map.
    const TUserId& id = *static_cast<const TUserId*>(it.Key());
    // An entry whose record or account is not here (a faulty peer's) is
    // left out rather than stopping the whole text.
    const cref<MUser>* account = accounts != nullptr ? accounts->GetMap().Find(id) : nullptr;
    const ptr<IPersistable> user = account != nullptr ? TryDerefPref(*account) : ptr<IPersistable>();
    const ptr<IPersistable> record = TryDerefPref(*static_cast<cref<MTesselUser>*>(it.Value()));
    if (!user || !record) continue;
    const int32 connected = static_cast<MTesselUser*>(record.Object)->GetNumPiecesConnected();
    // Users without a join get no line. The local user is not skipped, so a player with joins can
    // appear here as well as under "Score".
    if (connected > 0)
      w << "\n" << static_cast<MUser*>(user.Object)->GetName() << " has connected " << connected << " pieces";
  }
}

ptr<IView> CreateScoresView(TesselApp* app) {
  // Made on the first call and kept for the life of the process; every status text shares it, so
  // it must not be changed or freed.
  static PangoFontDescription* const font = [] {
    PangoFontDescription* f = pango_font_description_new();
    pango_font_description_set_family(f, "Arial");
    // Pango counts sizes in 1024ths of a unit, and an absolute size is in device units: 13312 /
    // 1024 = 13 pixels.
    pango_font_description_set_absolute_size(f, 13312);
    return f;
  }();
  // The text is fixed as a string here, so newer numbers appear only when the view is created
  // again.
  StringTextWriter w;
  ScoresText(w, *app);
  const ptr<IView> text = CreateSimpleStaticTextCtrl2(w.ToXString(), font, ColourRGBA{1, 1, 1, 1});
  const ptr<IView> margins = CreateSimpleMarginsCtrl(text, MMargins{10, 10, 10, 10});
  const ColourRGBA top{0.1f, 0.6f, 0.7f, 0.95f}, bottom{0.2f, 0.5f, 1.0f, 0.95f};
  return CreateSimpleLinearGradientBackdrop(margins, MCornerColours{top, top, bottom, bottom});
}

}  // namespace orvo
