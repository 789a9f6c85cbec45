/*
 * Computes the layout of a tab strip and draws it with cairo. PosX adds up the tab widths,
 * ChildRects places each label view inside its tab, and CairoDraw works back from those rectangles
 * to the tab outlines. The same lead, bevel, margins and lag enter all three, so a change to the
 * horizontal measures in one must be made in the others. Sizes come from the model, or from the
 * label views where the model specifies none.
 */
#include "ovControls/gen/CreateTabCtrl.h"
#include "ovControls/tabs/TabCtrl.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace orvo {

void SetCairoSourceForTab(cairo_t* cr, const MTabColours& colours, ETabState state, bool fill) {
  ColourRGBA c{0, 0, 0, 0};
  switch (state) {
    case ETabState::Disabled: c = colours.Disabled; break;
    case ETabState::Normal: c = colours.Normal; break;
    case ETabState::MouseOver: c = colours.MouseOver; break;
    case ETabState::Selected: c = colours.Selected; break;
    default: break;
  }
  if (fill) {
    cairo_set_source_rgba(cr, c.R, c.G, c.B, c.A);
    return;
  }
  // Outlines use the fill colour at half strength with its alpha unchanged, so a component of 0.8
  // becomes 0.4. The line is thicker under the mouse.
  cairo_set_line_width(cr, state == ETabState::MouseOver ? 1.5 : 1.0);
  const auto half = [](float32 v) { return std::min(v * 0.5f, 1.0f); };
  cairo_set_source_rgba(cr, half(c.R), half(c.G), half(c.B), c.A);
}

namespace tab_strip {

Measures ReadMeasures(ptr<ITabCtrlModel> m) {
  Measures k;
  k.bevel = m.GetBevel();
  k.lead = m.GetLead();
  k.leftMargin = m.GetTabViewLeftMargin();
  k.rightMargin = m.GetTabViewRightMargin();
  k.lag = m.GetLag();
  k.spacing = m.GetTabSpacing();
  k.specifiedWidth = m.GetSpecifiedTabViewWidth();
  k.numTabs = m.GetNumTabs();
  return k;
}

coord_t TabViewWidth(ptr<ITabCtrlModel> m, const Measures& k, ssize_t i) {
  // Zero is a valid specified width; only a negative one means that the label view is asked.
  if (k.specifiedWidth >= 0) return k.specifiedWidth;
  const ptr<IView> v = m.GetTabView(i);
  return v ? v.GetSuggestedWidth() : 0;
}

std::vector<coord_t> PosX(ptr<ITabCtrlModel> m) {
  const Measures k = ReadMeasures(m);
  std::vector<coord_t> pos;
  // There is one entry more than there are tabs: the last is the end of the strip, including the
  // spacing after the last tab.
  pos.reserve(static_cast<size_t>(std::max<ssize_t>(k.numTabs, 0)) + 1);
  coord_t x = 0;
  for (ssize_t i = 0; i < k.numTabs; ++i) {
    pos.push_back(x);
    // With lead 10, bevel 2, margins 3, lag 4, spacing 1 and a view 50 wide, the step is 17 + 50 +
    // 11 + 1 = 79, so two tabs give 0, 79, 158.
    x = x + (k.lead + 2 * k.bevel + k.leftMargin) + TabViewWidth(m, k, i) +
        (k.rightMargin + k.lag + 2 * k.bevel) + k.spacing;
  }
  pos.push_back(x);
  return pos;
}

coord_t SuggestedHeight(ptr<ITabCtrlModel> m) {
  const coord_t top = m.GetTabViewTopMargin();
  coord_t hv = m.GetSpecifiedTabViewHeight();
  // A negative height means that the tallest label view decides; without tabs only the two margins
  // remain.
  if (hv < 0) {
    hv = 0;
    const ssize_t n = m.GetNumTabs();
    for (ssize_t i = 0; i < n; ++i)
      if (const ptr<IView> v = m.GetTabView(i)) hv = std::max(hv, v.GetSuggestedHeight());
  }
  return top + hv + m.GetTabViewBottomMargin();
}

namespace {

// One axis of a cell [start, start + extent) for a natural size by the
// justification code (0 start, 1 centre, 2 end, 3 stretch).
void PlaceAxis(int code, coord_t start, coord_t extent, coord_t natural, coord_t& pos, coord_t& size) {
  switch (code) {
    case 1:
      // Rounded down to a whole coordinate: start 10, extent 25 and natural size 10 give 17.5,
      // hence 17.
      pos = std::floor((start + (start + extent) - natural) * 0.5);
      size = natural;
      break;
    case 2:
      pos = start + extent - natural;
      size = natural;
      break;
    case 3:
      pos = start;
      size = extent;
      break;
    default:
      pos = start;
      size = natural;
      break;
  }
}

}  // namespace

Box2d JustifyInCell(const MJustify& j, const Box2d& cell, coord_t nw, coord_t nh) {
  const int hc = static_cast<int>(j.Horiz), vc = static_cast<int>(j.Vert);
  Box2d r{};
  // A zero natural size has no aspect to keep and would be a divisor below, so it takes the plain
  // path.
  if (!j.PreserveAspect || nw == 0 || nh == 0) {
    PlaceAxis(hc, cell.x, cell.w, nw, r.x, r.w);
    PlaceAxis(vc, cell.y, cell.h, nh, r.y, r.h);
  } else if (nw * cell.h > nh * cell.w) {
    // The natural shape is relatively wider than the cell, so the width fills it and the height
    // follows: 200 by 100 in a 100 by 80 cell becomes 100 by 50, then placed vertically.
    r.x = cell.x;
    r.w = cell.w;
    PlaceAxis(vc, cell.y, cell.h, std::floor(nh * cell.w / nw), r.y, r.h);
  } else {
    r.y = cell.y;
    r.h = cell.h;
    PlaceAxis(hc, cell.x, cell.w, std::floor(nw * cell.h / nh), r.x, r.w);
  }
  return r;
}

std::vector<Box2d> ChildRects(ptr<ITabCtrlModel> m, const std::vector<coord_t>& posX, coord_t h) {
  const Measures k = ReadMeasures(m);
  const MJustify j = m.GetJustification();
  const coord_t mt = m.GetTabViewTopMargin(), mb = m.GetTabViewBottomMargin();
  // posX holds one entry more than its tabs, hence the -1; an empty posX yields no rectangles.
  const ssize_t n = std::min<ssize_t>(m.GetNumTabs(), static_cast<ssize_t>(posX.size()) - 1);
  std::vector<Box2d> rects;
  rects.reserve(static_cast<size_t>(std::max<ssize_t>(n, 0)));
  for (ssize_t i = 0; i < n; ++i) {
    const coord_t w = TabViewWidth(m, k, i);
    // The left offset must equal the part that PosX adds before the view's width.
    const Box2d cell{posX[static_cast<size_t>(i)] + k.lead + 2 * k.bevel + k.leftMargin, mt, w, h - mt - mb};
    coord_t nw = 0, nh = 0;
    if (k.specifiedWidth < 0)
      if (const ptr<IView> v = m.GetTabView(i)) {
        nw = v.GetSuggestedWidth();
        nh = v.GetSuggestedHeight();
      }
    rects.push_back(JustifyInCell(j, cell, nw, nh));
  }
  return rects;
}

void TabPath(cairo_t* cr, coord_t x, coord_t y, coord_t w, coord_t h, coord_t lead, coord_t bevel) {
  cairo_new_sub_path(cr);
  const coord_t r = bevel;
  if (r == 0) {
    cairo_move_to(cr, x, y + h);
    cairo_line_to(cr, x + lead, y);
    cairo_line_to(cr, x + w - lead, y);
    cairo_line_to(cr, x + w, y + h);
    return;
  }
  constexpr coord_t pi = std::numbers::pi;
  // The slanted side is the line that touches both corner circles from opposite sides. c and a are
  // half the distances between their centres, d is half the direct distance, and phi is the angle
  // of the touching point on the lower circle. With h 20, lead 8 and r 4, a is 6, c is 8, d is 10
  // and phi is about 0.52. A lead of zero or more keeps d at least r, which acos needs.
  const coord_t a = h * 0.5 - r, c = lead * 0.5 + r;
  const coord_t d = std::sqrt(a * a + c * c);
  const coord_t phi = std::acos(r / d) - std::atan2(a, c);
  cairo_arc_negative(cr, x, y + h - r, r, pi / 2, phi);
  // cairo joins the end of one arc to the start of the next with a straight line, which draws the
  // sides and the top.
  cairo_arc(cr, x + lead + 2 * r, y + r, r, phi + pi, 3 * pi / 2);
  cairo_arc(cr, x + w - lead - 2 * r, y + r, r, -pi / 2, -phi);
  cairo_arc_negative(cr, x + w, y + h - r, r, pi - phi, pi / 2);
}

namespace {

void DrawTab(ptr<ITabCtrlModel> m, cairo_t* cr, ssize_t i, ETabState state, bool closed, coord_t x, coord_t y,
             coord_t w, coord_t h, coord_t lead, coord_t bevel) {
  m.SetSourceToDrawTab(cr, i, state, true, x, y, w, h);
  TabPath(cr, x, y, w, h, lead, bevel);
  cairo_fill(cr);
  m.SetSourceToDrawTab(cr, i, state, false, x, y, w, h - 1);
  // The half-unit shift and reduced height centre a one-unit line on the top and bottom pixel
  // rows, the bottom one level with the strip's base line.
  TabPath(cr, x, y + 0.5, w, h - 1, lead, bevel);
  if (closed) cairo_close_path(cr);
  cairo_stroke(cr);
}

}  // namespace

void CairoDraw(ptr<ITabCtrlModel> m, cairo_t* cr, const Box2d& r, const std::vector<Box2d>& rects,
               ssize_t mouseOverTab, coord_t dragShift) {
  const coord_t b = m.GetBevel(), lead = m.GetLead(), ml = m.GetTabViewLeftMargin(), mr = m.GetTabViewRightMargin(),
                lag = m.GetLag();
  const ssize_t n = std::min<ssize_t>(m.GetNumTabs(), static_cast<ssize_t>(rects.size()));
  if (n <= 0) return;
  const ssize_t sel = ClampedSelection(m.GetTabSelected(), n);
  // Leads from a view's left edge back to its tab's. With the measures used in PosX, toView is 17
  // and wider is 28, so a view 50 wide at 17 belongs to a tab 78 wide at 0: the step of 79 less
  // the spacing.
  const coord_t toView = lead + 2 * b + ml;
  const coord_t wider = lead + lag + 4 * b + ml + mr;
  const ssize_t hover = mouseOverTab;
  if (m.GetLocation() == EDirection2D::Down) {
    cairo_matrix_t mirror;
    cairo_matrix_init(&mirror, 1, 0, 0, -1, 0, r.y + r.h);
    cairo_transform(cr, &mirror);
  }
  const bool enabled = m.IsEnabled();

  // The base line goes first, so that the selected tab's fill later covers it and, with its open
  // outline, joins the tab to the page.
  m.SetSourceToDrawTab(cr, 0, enabled ? ETabState::Normal : ETabState::Disabled, false, r.x, r.y, r.w, r.h);
  cairo_new_sub_path(cr);
  cairo_move_to(cr, r.x, r.y + r.h - 0.5);
  cairo_line_to(cr, r.x + r.w, r.y + r.h - 0.5);
  cairo_stroke(cr);

  // Drawn from last to first, so that where neighbours overlap the earlier tab lies on top.
  for (ssize_t i = n - 1; i >= 0; --i) {
    if (i == sel) continue;
    const ETabState state = !enabled ? ETabState::Disabled : i == hover ? ETabState::MouseOver : ETabState::Normal;
    const Box2d& ri = rects[static_cast<size_t>(i)];
    DrawTab(m, cr, i, state, true, ri.x - toView, r.y, ri.w + wider, r.h, lead, b);
  }
  // A negative selection draws no selected tab.
  if (sel < 0) return;
  // The selected tab comes last, above its neighbours, and is the only one moved by dragShift.
  const Box2d& rs = rects[static_cast<size_t>(sel)];
  DrawTab(m, cr, sel, enabled ? ETabState::Selected : ETabState::Disabled, false, rs.x - toView + dragShift, r.y,
          rs.w + wider, r.h, lead, b);
}

}  // namespace tab_strip

ptr<IView> CreateTabCtrl(ptr<ITabCtrlModel> m) { return MakeViewOverModel<TabCtrl>("CreateTabCtrl", m); }

}  // namespace orvo
