// The board's keys and the view commands they share with the actions menu.
#include <wx/defs.h>

#include <cmath>
#include <memory>
#include <vector>

#include "Tessel/puzzle/TesselApp.h"
#include "Tessel/puzzle/TesselCommands.h"
#include "Tessel/puzzle/TesselDrag.h"
#include "Tessel/puzzle/TesselGeom.h"
#include "Tessel/puzzle/TesselLayout.h"
#include "Tessel/puzzle/TesselModel.h"
#include "Tessel/puzzle/TesselView.h"
#include "ovTessel/gen/MTesselUser.h"
#include "ovUtils/Trace.h"
#include "ovView/WindowsKeyEvent.h"

namespace orvo {

namespace tessel_keys {

// The board point under a point of the board's parent (the view's ambient
// space): the desktop is shown fitted, zoomed by Scale and moved by
// Translate.
Point2d BoardPointOf(TesselView& view, Point2d p) {
  TesselApp& app = *view.GetApp();
  const Point2d fit = view.FittedSize();
  const float64 s = app.GetScale();
  const MPoint2d t = app.GetTranslate();
  // Inverts parent = translate + board * fitted size * scale. With a fit of 800 x 600, scale 2 and
  // translation (100, 50), the parent point (900, 650) gives (800 / 1600, 600 / 1200), the board
  // point (0.5, 0.5).
  return Point2d{(p.x - t.x) / (fit.x * s), (p.y - t.y) / (fit.y * s)};
}

void TraceValue(const char* name, float64 v) {
  Tracer t;
  t << name << " = " << v << '\n';
}

}  // namespace tessel_keys

using namespace tessel_keys;

// Multiplies the scale by factor, once the limits below have adjusted it, and shifts the
// translation so that the given board point stays where it is in the parent.
void ZoomBoard(TesselView& view, Point2d point, float64 factor, bool stopAtOneToOne, float64 minFactor,
               float64 maxFactor) {
  TesselApp& app = *view.GetApp();
  const Point2d fit = view.FittedSize();
  const Point2d desktop = GetDesktopSize(*view.GetTessel());
  const float64 t = app.GetScale();
  // Before the board has a size there is no 1:1 scale to zoom by.
  if (!(fit.x > 0 && fit.y > 0)) return;
  // The scale at which one picture pixel of the desktop takes one unit of the view: a desktop 3000
  // wide fitted to 1500 gives 2. minFactor and maxFactor are multiples of this scale, not of the
  // fitted one.
  const float64 v = desktop.x / fit.x;
  float64 u = factor;
  // A zoom that would cross 1:1 from below lands on it: with v = 2 and t = 1.8, a factor of 1.25
  // would reach 2.25 and is cut to 2 / 1.8. The tolerance lets a scale that is 1:1 but for
  // rounding count as not yet past it.
  if (stopAtOneToOne && t < v + 1e-10 && t * u > v) u = v / t;
  if (t * u > v * maxFactor) u = v * maxFactor / t;
  if (t * u < v * minFactor) u = v * minFactor / t;
  const MPoint2d tr = app.GetTranslate();
  // A board point lies at translate + t * fit * point, so scaling by u moves it by (u - 1) * t *
  // fit * point; adding the opposite amount holds it still.
  app.SetTranslate(MPoint2d{tr.x + (1 - u) * t * fit.x * point.x, tr.y + (1 - u) * t * fit.y * point.y});
  app.SetScale(t * u);
}

void CentreView(TesselView& view) {
  view.GetApp()->SetScale(1);
  view.GetApp()->SetTranslate(MPoint2d{0, 0});
}

// Follows the line from the board's centre through k to the frame 0.05 .. 0.95, trying the left or
// right side first. (0.4, 0.45) leaves at (0.05, 0.275); (0.45, 0.4) would meet the left side at y
// = -0.4, so it leaves by the top at (0.275, 0.05). The centre itself has no direction and gives
// (0, 0).
Point2d GhostAreaExit(Point2d k) {
  constexpr float64 m = 0.04999999999999999, e = 0.95;
  const float64 dx = k.x - 0.5, dy = k.y - 0.5;
  const auto inside = [](float64 v) { return v >= m && v <= e; };
  if (dx < 0) {
    const float64 y = k.y + (m - k.x) * dy / dx;
    if (inside(y)) return Point2d{m, y};
  } else if (dx > 0) {
    const float64 y = k.y + (e - k.x) * dy / dx;
    if (inside(y)) return Point2d{e, y};
  }
  if (dy < 0) {
    const float64 x = k.x + (m - k.y) * dx / dy;
    return inside(x) ? Point2d{x, m} : Point2d{0, 0};
  }
  if (dy > 0) {
    const float64 x = k.x + (e - k.y) * dx / dy;
    return inside(x) ? Point2d{x, e} : Point2d{0, 0};
  }
  return Point2d{0, 0};
}

void ClearGhostArea(TesselView& view) {
  const std::shared_ptr<const TesselGeom> geom = view.GetGeom();
  const Point2d desktop = GetDesktopSize(*view.GetTessel());
  // The ghost's box in fractions of the desktop, with the same 5% margin that LayoutPieces keeps
  // free. A picture 1000 wide on a desktop 2500 wide gives 0.42, from 0.29 to 0.71.
  const float64 aw = 1.05 * geom->Width / desktop.x, ah = 1.05 * geom->Height / desktop.y;
  const Box2d area{0.5 - aw / 2, 0.5 - ah / 2, aw, ah};
  const PieceGroups& groups = view.GetGroups();
  const float64 t = view.Animator().GetAnimationTime();
  const std::size_t n = groups.Groups.size();
  std::vector<bool> selected(n, false);
  std::vector<Point2d> targets(n);
  for (std::size_t gi = 0; gi < n; ++gi) {
    const std::vector<int32>& group = groups.Groups[gi];
    if (group.size() != 1 || !geom->IsPiece(group.front())) continue;
    // The position at the animation time is tested, so a gliding piece counts where it is shown
    // and not where it will rest.
    const Point2d p = view.GetGroupPosition(group.front(), t);
    const Box2d& b = geom->PieceBoxes[group.front()];
    const float64 w = b.w / desktop.x, h = b.h / desktop.y;
    // The comparisons are strict: a piece that only touches the area's edge stays.
    if (!(p.x < area.x + area.w && area.x < p.x + w && p.y < area.y + area.h && area.y < p.y + h)) continue;
    selected[gi] = true;
    targets[gi] = GhostAreaExit(Point2d{p.x + w / 2, p.y + h / 2});
  }
  view.Drag().SendGroupsNear(selected, [&](int32 gi) { return targets[static_cast<std::size_t>(gi)]; });
}

void SendEdgePiecesHome(TesselView& view, bool left, bool top, bool right, bool bottom) {
  MTesselUser* user = view.GetUserRecord();
  if (user == nullptr) return;
  const MPoint2d home = user->GetHomePos();
  // A negative x marks a home that is not set, as ResetTesselUser leaves it.
  if (home.x < 0) return;
  const std::shared_ptr<const TesselGeom> geom = view.GetGeom();
  const PieceGroups& groups = view.GetGroups();
  std::vector<bool> selected(groups.Groups.size(), false);
  for (std::size_t gi = 0; gi < groups.Groups.size(); ++gi) {
    const std::vector<int32>& group = groups.Groups[gi];
    if (group.size() != 1 || !geom->IsPiece(group.front())) continue;
    // Pieces are numbered row by row: with 12 columns, piece 23 is row 1, column 11, on the right
    // edge. A corner piece answers to both of its sides.
    const int32 row = group.front() / geom->NumCols, col = group.front() % geom->NumCols;
    selected[gi] = (left && col == 0) || (top && row == 0) || (right && col == geom->NumCols - 1) ||
                   (bottom && row == geom->NumRows - 1);
  }
  view.Drag().SendGroupsNear(selected, [&](int32) { return Point2d{home.x, home.y}; });
}

bool HandleTesselKey(TesselView& view, const WindowsKeyEvent& e) {
  if (!view.IsLinked()) return false;
  if (!view.GetHasKeyboardFocus() || !(e.IsKeyDown() || e.IsKeyUp())) return view.OnFocusEvent(e);
  TesselApp& app = *view.GetApp();
  MTessel& model = *view.GetTessel();
  const int32 key = e.GetKeyCode();
  const bool ctrl = e.ControlDown();
  // Space shows the picture while it is held, so it must be handled before key releases are passed
  // on below. The tests of the current value keep a repeating key from writing it again.
  if (key == WXK_SPACE) {
    if (e.IsKeyDown() && !app.GetEnableTesselImage()) app.SetEnableTesselImage(true);
    if (e.IsKeyUp() && app.GetEnableTesselImage()) app.SetEnableTesselImage(false);
    return true;
  }
  if (!e.IsKeyDown()) return view.OnFocusEvent(e);
  if (!ctrl) {
    const MPoint2d t = app.GetTranslate();
    switch (key) {
      case WXK_HOME: CentreView(view); return true;
      // The arrows move the view, so the board goes the other way: Left adds 20 to the translation
      // and brings what lies further left into sight.
      case WXK_LEFT: app.SetTranslate(MPoint2d{t.x + 20, t.y}); return true;
      case WXK_UP: app.SetTranslate(MPoint2d{t.x, t.y + 20}); return true;
      case WXK_RIGHT: app.SetTranslate(MPoint2d{t.x - 20, t.y}); return true;
      case WXK_DOWN: app.SetTranslate(MPoint2d{t.x, t.y - 20}); return true;
      case WXK_PAGEUP:
      case WXK_PAGEDOWN: {
        const Point2d centre =
            BoardPointOf(view, Point2d{view.GetAmbientViewWidth() / 2, view.GetAmbientViewHeight() / 2});
        // The two factors are not inverses: a step in and a step out leave 1.25 * 0.75 = 0.9375 of
        // the scale.
        ZoomBoard(view, centre, key == WXK_PAGEUP ? 1.25 : 0.75, false, 0.01, 20);
        return true;
      }
      default: return view.OnFocusEvent(e);
    }
  }
  switch (key) {
    case WXK_HOME: return true;
    case ',': {
      const float64 a = model.GetTesselBoard_DesktopAspect();
      // 9.900990099009901 is 10 / 1.01, so a step up from here cannot pass 10; the factor's upper
      // test below works the same way.
      if (a <= 9.900990099009901) {
        model.SetTesselBoard_DesktopAspect(a * 1.01);
        TraceValue("DesktopAspect", a * 1.01);
      }
      return true;
    }
    case '.': {
      const float64 a = model.GetTesselBoard_DesktopAspect();
      // 0.101 / 1.01 is 0.1, the smallest aspect this key reaches.
      if (a >= 0.101) {
        model.SetTesselBoard_DesktopAspect(a / 1.01);
        TraceValue("DesktopAspect", a / 1.01);
      }
      return true;
    }
    case '/': {
      const float64 w = view.GetAmbientViewWidth(), h = view.GetAmbientViewHeight();
      if (!(w > 0 && h > 0)) return true;  // a view without a size has no shape
      // The aspect is height over width: a view of 1600 x 900 gives 0.5625.
      const float64 a = h / w;
      model.SetTesselBoard_DesktopAspect(a);
      TraceValue("DesktopAspect", a);
      return true;
    }
    case '[': {
      const float64 f = model.GetTesselBoard_DesktopAreaFactor();
      if (f >= 1.01) {
        model.SetTesselBoard_DesktopAreaFactor(f / 1.01);
        TraceValue("DesktopAreaFactor", f / 1.01);
      }
      return true;
    }
    case '\\':
      model.SetTesselBoard_DesktopAreaFactor(2.5);
      TraceValue("DesktopAreaFactor", 2.5);
      return true;
    case ']': {
      const float64 f = model.GetTesselBoard_DesktopAreaFactor();
      if (f <= 9.900990099009901) {
        model.SetTesselBoard_DesktopAreaFactor(f * 1.01);
        TraceValue("DesktopAreaFactor", f * 1.01);
      }
      return true;
    }
    case 'A': view.Animator().ReplayAnimations(); return true;
    case 'F': RelayoutKeepingGroups(&model, view.GetGroups()); return true;
    case 'G':
      // A run of presses posts one event, though each press draws a new seed, from which
      // ComputeTesselGeom cuts a different geometry. Within this function only G and S set
      // lastKeyAction, so other keys in between do not end the run.
      if (view.lastKeyAction != 1) PostTesselEvent(view, xstring("set new tessel geometry"));
      model.SetRandomNumberSeed(NextTesselSeed(model.GetRandomNumberSeed()));
      view.lastKeyAction = 1;
      return true;
    case 'J': view.showOwnIcon = !view.showOwnIcon; return true;
    case 'S':
      // Repeated presses post the scores once, until G has been pressed in between.
      if (view.lastKeyAction != 3) view.Drag().PostScores();
      view.lastKeyAction = 3;
      return true;
    case 'X': ClearGhostArea(view); return true;
    case WXK_LEFT: SendEdgePiecesHome(view, true, false, false, false); return true;
    case WXK_UP: SendEdgePiecesHome(view, false, true, false, false); return true;
    case WXK_RIGHT: SendEdgePiecesHome(view, false, false, true, false); return true;
    case WXK_DOWN: SendEdgePiecesHome(view, false, false, false, true); return true;
    default: return view.OnFocusEvent(e);
  }
}

}  // namespace orvo
