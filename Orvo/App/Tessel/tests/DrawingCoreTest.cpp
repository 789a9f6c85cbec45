// Drawings apart from their view: the selection's operations, a new drawing
// activity and its settings policy, the path geometry and hit tests, and
// painting paths, line ends and the grid on Cairo surfaces.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "DrawingTesting.h"
#include "Tessel/drawing/DrawingGuiPolicy.h"
#include "Tessel/drawing/DrawingRender.h"
#include "ovObject/FieldAssign32.h"
#include "ovTessel/gen/MActivity.h"
#include "ovTessel/gen/MDrawingCanvas.h"
#include "ovTessel/gen/PGePath.h"
#include "ovTessel/gen/PPathVertex.h"

namespace orvo::test {
namespace drawing_core_test {

// A context whose matrix scales canvas units by s (the hit tests' matrix).
struct ScaledContext {
  explicit ScaledContext(float64 s, int size = 1)
      : surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size)), cr(cairo_create(surface)) {
    cairo_scale(cr, s, s);
  }
  ~ScaledContext() {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
  // The alpha of the pixel (x, y).
  int Alpha(int x, int y) {
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    return data[y * stride + x * 4 + 3];
  }
  cairo_surface_t* surface;
  cairo_t* cr;
};

using DrawingSelectionOps = PuzzleObjects;

TEST_F(DrawingSelectionOps, OperationTable) {
  PGePath* a = MakeTestPath({{0, 0}, {10, 0}});
  PGePath* b = MakeTestPath({{0, 0}, {10, 0}});
  PPathVertex* va = PathVertices(*a)[0];
  PPathVertex* va2 = PathVertices(*a)[1];
  DrawingSelection s;
  EXPECT_TRUE(s.Empty());
  EXPECT_TRUE(s.SingleSelected().IsNull());

  s.SelectOnlyElement(PathElement(a));
  EXPECT_TRUE(s.IsElementSelected(a));
  EXPECT_EQ(s.SingleSelected().Object, a);
  // Toggling a vertex drops its path from the element set.
  s.ToggleVertex(a, va);
  EXPECT_FALSE(s.IsElementSelected(a));
  EXPECT_TRUE(s.IsVertexSelected(a, va));
  EXPECT_EQ(s.SingleSelected().Object, a) << "a path selected by vertices is the single element";
  s.ToggleVertex(a, va2);
  EXPECT_EQ(s.SingleSelected().Object, a) << "one entry, two vertices";
  // Toggling an element drops its vertex entry.
  s.ToggleElement(PathElement(a));
  EXPECT_TRUE(s.IsElementSelected(a));
  EXPECT_FALSE(s.IsVertexSelected(a, va));
  EXPECT_TRUE(s.Vertices().empty());
  s.ToggleElement(PathElement(b));
  EXPECT_TRUE(s.SingleSelected().IsNull()) << "two elements";
  s.ToggleElement(PathElement(a));
  EXPECT_FALSE(s.IsElementSelected(a));
  EXPECT_EQ(s.SingleSelected().Object, b);
  s.SelectOnlyVertex(a, va2);
  EXPECT_FALSE(s.IsElementSelected(b));
  EXPECT_TRUE(s.IsVertexSelected(a, va2));
  s.ToggleVertex(a, va2);
  EXPECT_TRUE(s.Vertices().count(a)) << "an emptied entry stays";
  EXPECT_EQ(s.SingleSelected().Object, a);
  s.Clear();
  EXPECT_TRUE(s.Empty());
}

// The collections live behind an owner allocated on the first change: a
// copy owns its own, and an emptied selection equals one never changed.
TEST_F(DrawingSelectionOps, CopiesAreIndependentValues) {
  PGePath* a = MakeTestPath({{0, 0}, {10, 0}});
  PPathVertex* va = PathVertices(*a)[0];
  DrawingSelection s;
  s.SelectOnlyElement(PathElement(a));
  DrawingSelection copy = s;
  EXPECT_EQ(copy, s);
  copy.ToggleVertex(a, va);
  EXPECT_TRUE(s.IsElementSelected(a)) << "the copy's change stays in the copy";
  EXPECT_FALSE(s.IsVertexSelected(a, va));
  EXPECT_NE(copy, s);
  s = copy;
  EXPECT_TRUE(s.IsVertexSelected(a, va));
  copy.Clear();
  EXPECT_TRUE(s.IsVertexSelected(a, va)) << "clearing the source of an assignment";

  DrawingSelection emptied;
  emptied.ToggleElement(PathElement(a));
  emptied.ToggleElement(PathElement(a));
  EXPECT_TRUE(emptied.Empty());
  EXPECT_EQ(emptied, DrawingSelection{});
  DrawingSelection moved = std::move(s);
  EXPECT_TRUE(moved.IsVertexSelected(a, va));
  const DrawingSelection fresh;
  EXPECT_TRUE(fresh.Elements().empty() && fresh.Vertices().empty()) << "an unallocated selection reads as empty";
}

using DrawingActivityTest = TesselSite;

TEST_F(DrawingActivityTest, ANewDrawingIsAnEmptyMutableOpaqueView) {
  InTransaction([&] {
    MActivity* node = CreateDrawingActivity();
    EXPECT_EQ(Str(node->GetName()), "Drawing");
    const ptr<IPersistable> model = node->GetActivity().Deref();
    ASSERT_EQ(AsIObject(model).GetReflectedClass(), &MDrawingCanvas::InitReflectedClass());
    auto* canvas = static_cast<MDrawingCanvas*>(model.Object);
    EXPECT_TRUE(canvas->GetWindow() == (MBox2d{0, 0, 500, 500}));
    EXPECT_TRUE(canvas->GetSize() == (MPoint2d{500, 500}));
    EXPECT_TRUE(canvas->GetIsMutable());
    EXPECT_TRUE(canvas->GetIsMutableTranslation());
    EXPECT_TRUE(canvas->GetIsMutableScale());
    EXPECT_EQ(canvas->GetAlpha(), 1.0f);
    EXPECT_EQ(canvas->GetElements().Count(), 0);

    // The activity: two tabs; its manager starts with the default view.
    Activity* activity = Activity::Make(nullptr, node, FindActivityModel(*node));
    const ptr<IActivity> a = activity->GetModel();
    ASSERT_TRUE(a);
    EXPECT_FALSE(a.HasChildActivities());
    EXPECT_TRUE(a.EnableChatOverlay(*activity));
    EXPECT_EQ(a.GetNumStabs(*activity), 2);
    EXPECT_EQ(Str(a.GetStabName(*activity, 0)), "Element");
    EXPECT_EQ(Str(a.GetStabName(*activity, 1)), "Mode");
    EXPECT_EQ(Str(a.GetStabName(*activity, 7)), "Mode");
    Drawing* drawing = Drawing::Of(activity->GetActivityMgr());
    ASSERT_NE(drawing, nullptr);
    EXPECT_EQ(drawing->GetCanvas(), canvas);
    EXPECT_EQ(drawing->GetInputMode(), EDrawingInputMode::Select);
    EXPECT_FALSE(drawing->GetShowGrid());
    EXPECT_EQ(drawing->GetGridSpacing(), 10.0);
    EXPECT_EQ(PrintedDrawingValue(drawing->GetModel()), "MDrawingView(Select,false,false,10,)");

    // The objects the tabs edit: the canvas, the single selected path (none
    // while nothing or two things are selected), the manager.
    EXPECT_EQ(DrawingStabObject(*drawing, -1).Object, canvas);
    EXPECT_FALSE(DrawingStabObject(*drawing, 0));
    PGePath* p = MakeTestPath({{0, 0}, {1, 1}});
    PGePath* q = MakeTestPath({{0, 0}, {1, 1}});
    drawing->EditSelection([&](DrawingSelection& s) { s.SelectOnlyVertex(p, PathVertices(*p)[1]); });
    EXPECT_EQ(DrawingStabObject(*drawing, 0).Object, p);
    drawing->EditSelection([&](DrawingSelection& s) { s.ToggleElement(PathElement(q)); });
    EXPECT_FALSE(DrawingStabObject(*drawing, 0));
    EXPECT_EQ(DrawingStabObject(*drawing, 1).Object, drawing);
    EXPECT_FALSE(DrawingStabObject(*drawing, 2));
  });
}

// The view settings stay on this machine: writing them records nothing.
TEST_F(DrawingActivityTest, ModeSettingsRecordNoOperation) {
  InTransaction([&] {
    auto* canvas = NewModel<MDrawingCanvas>();
    Drawing* drawing = Drawing::Make(nullptr, canvas);
    spy_->calls.clear();
    drawing->SetInputMode(EDrawingInputMode::Path);
    drawing->SetShowGrid(true);
    drawing->SetSnapToGrid(true);
    drawing->SetGridSpacing(25);
    drawing->EditSelection([](DrawingSelection& s) { s.Clear(); });
    EXPECT_TRUE(spy_->calls.empty());
    // Window is one 32-byte assignment at path [0].
    const MBox2d w{1, 2, 3, 4};
    Assign32ByteFieldByPath(MDrawingCanvas::ModelPath_Window(), const_cast<MBox2d*>(&canvas->GetModel().Window), &w,
                            canvas->AsIObject());
    ASSERT_EQ(spy_->Of("BeforeAssign").size(), 1u);
    EXPECT_EQ(spy_->Of("BeforeAssign")[0].path, MDrawingCanvas::ModelPath_Window());
    EXPECT_TRUE(canvas->GetWindow() == w);
  });
}

TEST_F(DrawingActivityTest, SettingsPolicyLabelsTheCanvasRows) {
  InTransaction([&] {
    const ptr<IGuiPolicy> gp = GetDrawingSettingsGuiPolicy();
    EXPECT_EQ(gp.Object, GetDrawingSettingsGuiPolicy().Object);
    const ReflectedClass& rc = GetReflectedClass_MDrawingCanvas();
    std::vector<std::string> labels;
    for (ssize32 i = 0; i < rc.GetNumModelFields(); ++i)
      if (!gp.IsClassFieldHidden(rc, i)) labels.push_back(Str(gp.GetClassFieldDisplayName(rc, i)));
    EXPECT_EQ(labels, (std::vector<std::string>{"Window", "Size", "Mutable", "Enable translation", "Enable scale",
                                                "Alpha"}));
    EXPECT_EQ(Str(gp.GetClassFieldDisplayName(GetReflectedClass_MStroke(), 0)), "");
    EXPECT_EQ(Str(gp.GetClassFieldDisplayName(rc, 7)), "");
  });
}

// ---- geometry and hit tests

using DrawingGeometry = PuzzleObjects;

TEST_F(DrawingGeometry, SubpathsTangentsAndEnds) {
  using K = EPathVertexKind;
  // An open subpath of three, a closed triangle, a lone vertex.
  PGePath* p = MakeTestPath({{0, 0},
                             {10, 0},
                             {10, 10, K::Open},
                             {20, 0},
                             {30, 0},
                             {25, 10, K::Close},
                             {50, 50}});
  const std::vector<PPathVertex*> v = PathVertices(*p);
  const std::vector<Subpath> subs = Subpaths(v);
  ASSERT_EQ(subs.size(), 3u);
  EXPECT_EQ(subs[1].first, 3);
  EXPECT_EQ(subs[1].last, 5);
  EXPECT_TRUE(subs[1].closed);
  const std::vector<Subpath> open = OpenSubpaths(v);
  ASSERT_EQ(open.size(), 2u);
  EXPECT_EQ(open[1].first, 6);
  EXPECT_EQ(open[1].last, 6) << "a lone vertex is both its ends";

  const struct {
    int32 k;
    std::optional<V2> out, in;
  } tangents[] = {
      {0, V2(1, 0), std::nullopt},  // first vertex: no incoming
      {1, V2(0, 1), V2(-1, 0)},
      {2, std::nullopt, V2(0, -1)},  // Open: no outgoing
      {3, V2(1, 0), std::nullopt},   // after an Open vertex: no incoming
      {6, V2(-50 / std::sqrt(5000.0), -50 / std::sqrt(5000.0)), std::nullopt},  // the last: towards vertex 0
  };
  for (const auto& t : tangents) {
    const auto out = OutgoingTangent(v, t.k), in = IncomingTangent(v, t.k);
    ASSERT_EQ(out.has_value(), t.out.has_value()) << t.k;
    ASSERT_EQ(in.has_value(), t.in.has_value()) << t.k;
    if (out) {
      EXPECT_NEAR(out->x, t.out->x, 1e-12) << t.k;
      EXPECT_NEAR(out->y, t.out->y, 1e-12) << t.k;
    }
    if (in) {
      EXPECT_NEAR(in->x, t.in->x, 1e-12) << t.k;
      EXPECT_NEAR(in->y, t.in->y, 1e-12) << t.k;
    }
  }
  // Handles give the tangents when set.
  PGePath* h = MakeTestPath({{0, 0, K::Continue, {0, 0}, {0, 3}}, {10, 0, K::Continue, {-4, 0}}});
  const auto hv = PathVertices(*h);
  EXPECT_NEAR(OutgoingTangent(hv, 0)->y, 1, 1e-12);
  EXPECT_NEAR(IncomingTangent(hv, 1)->x, -1, 1e-12);
}

TEST_F(DrawingGeometry, ToleranceFollowsTheMatrix) {
  ScaledContext one(1), two(2);
  EXPECT_DOUBLE_EQ(HandleTolerance(one.cr), 10 / std::sqrt(2.0));
  EXPECT_DOUBLE_EQ(HandleTolerance(two.cr), 10 / std::sqrt(2.0) / 2);
}

TEST_F(DrawingGeometry, VertexSegmentAndEndHits) {
  using K = EPathVertexKind;
  const float64 r = 10 / std::sqrt(2.0);
  PGePath* p = MakeTestPath({{0, 0, K::Continue, {0, 0}, {0, 20}}, {100, 0}, {100, 100, K::Open}});
  const auto v = PathVertices(*p);
  const struct {
    V2 q;
    int32 index, handle;
  } vertexCases[] = {
      {V2(r, 0), -1, 0},                 // exactly at r: missed
      {V2(r * 0.999, 0), 0, 0},          // slightly nearer: hit
      {V2(0, 19), 0, 1},                 // the Lead handle
      {V2(100, 3), 1, 0},
      {V2(50, 50), -1, 0},
  };
  for (const auto& c : vertexCases) {
    const VertexHit hit = HitVertex(v, c.q, r);
    EXPECT_EQ(hit.index, c.index) << c.q.x << "," << c.q.y;
    EXPECT_EQ(hit.handle, c.handle) << c.q.x << "," << c.q.y;
  }
  // Equally near candidates: the earliest wins (the vertex before its
  // coincident handle, the first of two coincident vertices).
  PGePath* same = MakeTestPath({{5, 5, K::Continue, {0, 0}, {0, 0}}, {5, 5}});
  EXPECT_EQ(HitVertex(PathVertices(*same), V2(6, 5), r).index, 0);
  EXPECT_EQ(HitVertex(PathVertices(*same), V2(6, 5), r).handle, 0);

  const struct {
    V2 q;
    int32 start, end;
  } segmentCases[] = {
      {V2(60, 3), 0, 1}, {V2(103, 50), 1, 2}, {V2(50, 50), -1, -1}, {V2(60, -3 - r), -1, -1},
  };
  for (const auto& c : segmentCases) {
    const SegmentHit hit = HitSegment(v, c.q, r);
    EXPECT_EQ(hit.start, c.start) << c.q.x << "," << c.q.y;
    EXPECT_EQ(hit.end, c.end) << c.q.x << "," << c.q.y;
  }
  // A closing segment runs from the last vertex to the first.
  PGePath* tri = MakeTestPath({{0, 0}, {100, 0}, {0, 100, K::Close}});
  const SegmentHit closing = HitSegment(PathVertices(*tri), V2(-2, 50), r);
  EXPECT_EQ(closing.start, 2);
  EXPECT_EQ(closing.end, 0);
  // Ends: the last vertex of each open subpath before its first.
  const EndHit last = HitEnd(v, V2(101, 99), r);
  EXPECT_EQ(last.index, 2);
  EXPECT_FALSE(last.start);
  const EndHit first = HitEnd(v, V2(1, 1), r);
  EXPECT_EQ(first.index, 0);
  EXPECT_TRUE(first.start);
  EXPECT_EQ(HitEnd(PathVertices(*tri), V2(0, 0), r).index, -1) << "a closed subpath has no ends";
}

TEST_F(DrawingGeometry, PathHitsByStrokeOrFill) {
  using K = EPathVertexKind;
  ScaledContext cx(1);
  const std::vector<VertexSpec> triangle{{0, 0}, {100, 0}, {0, 100, K::Close}};
  const struct {
    bool stroke, fill;
    V2 c;
    bool hit;
  } cases[] = {
      {true, false, V2(20, 20), false},   // inside, stroke only
      {true, false, V2(50, 2), true},     // on an edge
      {false, true, V2(20, 20), true},    // inside, fill only
      {false, true, V2(90, 90), false},   // outside
      {true, true, V2(20, 20), false},    // the stroke decides when enabled
      {false, false, V2(50, 0), false},
  };
  for (const auto& c : cases) {
    PGePath* p = MakeTestPath(triangle, c.stroke, c.fill, MPoint2d{0, 0});
    EXPECT_EQ(HitPath(*p, c.c, cx.cr), c.hit) << c.stroke << c.fill << " " << c.c.x << "," << c.c.y;
  }
  // Hits are relative to the translation only.
  PGePath* moved = MakeTestPath(triangle, false, true, MPoint2d{1000, 0});
  moved->SetHomogTrans_Scale(MPoint2d{3, 3});
  EXPECT_TRUE(HitPath(*moved, V2(1020, 20), cx.cr));
  EXPECT_FALSE(HitPath(*moved, V2(1150, 20), cx.cr));
  // One vertex: never hit, never drawn.
  PGePath* lone = MakeTestPath({{10, 10}}, true, true);
  EXPECT_FALSE(HitPath(*lone, V2(10, 10), cx.cr));
  cairo_new_path(cx.cr);
  EXPECT_FALSE(AddCairoPath(cx.cr, PathVertices(*lone)));
}

// ---- painting

using DrawingPainting = PuzzleObjects;

TEST_F(DrawingPainting, DashesFromTheMaskAndScale) {
  MStroke s;
  EXPECT_TRUE(StrokeDashes(s).empty()) << "scale 0: solid";
  s.PatternScale = 255;
  s.PatternMask = 0x0000000000030A05;
  EXPECT_EQ(StrokeDashes(s), (std::vector<double>{5, 10, 3}));
  s.PatternMask = 0x0102030405060708;
  EXPECT_EQ(StrokeDashes(s).size(), 8u);
  s.PatternMask = 0;
  EXPECT_TRUE(StrokeDashes(s).empty());
  s.PatternScale = 0;
  s.PatternMask = 0x0000000000030A05;
  EXPECT_TRUE(StrokeDashes(s).empty());
}

TEST_F(DrawingPainting, ATriangleIsFilledAndStrokedAndALoneVertexNotDrawn) {
  using K = EPathVertexKind;
  ScaledContext cx(1, 64);
  PGePath* tri = MakeTestPath({{10, 10}, {50, 10}, {10, 50, K::Close}}, true, true);
  cairo_path_t* built = nullptr;
  cairo_new_path(cx.cr);
  AddCairoPath(cx.cr, PathVertices(*tri));
  built = cairo_copy_path(cx.cr);
  int curves = 0;
  for (int i = 0; i < built->num_data; i += built->data[i].header.length)
    if (built->data[i].header.type == CAIRO_PATH_CURVE_TO) ++curves;
  cairo_path_destroy(built);
  cairo_new_path(cx.cr);
  EXPECT_EQ(curves, 3) << "three segments";
  DrawPath(cx.cr, *tri);
  EXPECT_EQ(cx.Alpha(20, 20), 255) << "filled";
  EXPECT_GT(cx.Alpha(30, 10), 0) << "stroked";
  EXPECT_EQ(cx.Alpha(45, 45), 0) << "outside";
  ScaledContext lone(1, 16);
  DrawPath(lone.cr, *MakeTestPath({{8, 8}}, true, true));
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) ASSERT_EQ(lone.Alpha(x, y), 0);
}

TEST_F(DrawingPainting, ArrowsAtTheEndOfEachOpenSubpath) {
  using K = EPathVertexKind;
  ScaledContext cx(1, 100);
  PGePath* p = MakeTestPath({{10, 20}, {60, 20, K::Open}, {10, 70}, {60, 70, K::Open}}, false, false);
  p->SetStroke_EndStyle(MLineEndStyle{ELineEndType::Arrow, 10, 10, 0});
  DrawPath(cx.cr, *p);
  // Each arrow fills the triangle behind its tip (60, y): its base at x 50.
  EXPECT_GT(cx.Alpha(56, 20), 0);
  EXPECT_GT(cx.Alpha(56, 70), 0);
  EXPECT_GT(cx.Alpha(52, 23), 0);
  EXPECT_EQ(cx.Alpha(30, 20), 0) << "the stroke itself is off";
  EXPECT_EQ(cx.Alpha(12, 20), 0) << "no arrow at the start";
  EXPECT_EQ(cx.Alpha(64, 20), 0) << "nothing beyond the tip";
}

// Rotation, cap, join and compound type change nothing of the painting.
TEST_F(DrawingPainting, RotationCapJoinAndCompoundAreNotApplied) {
  using K = EPathVertexKind;
  auto paint = [](PGePath* p) {
    ScaledContext cx(1, 64);
    DrawPath(cx.cr, *p);
    cairo_surface_flush(cx.surface);
    const unsigned char* data = cairo_image_surface_get_data(cx.surface);
    return std::string(reinterpret_cast<const char*>(data), 64 * cairo_image_surface_get_stride(cx.surface));
  };
  const std::vector<VertexSpec> zigzag{{10, 10}, {50, 20}, {10, 50, K::Open}};
  PGePath* plain = MakeTestPath(zigzag);
  plain->SetStroke_Width(6);
  const std::string reference = paint(plain);
  PGePath* styled = MakeTestPath(zigzag);
  styled->SetStroke_Width(6);
  styled->SetHomogTrans_Rotation(1.2);
  styled->SetStroke_Cap(ELineCap::Round);
  styled->SetStroke_Join(ELineJoin::Miter);
  styled->SetStroke_CompoundType(ELineCompoundType::Triple);
  EXPECT_TRUE(paint(styled) == reference);
}

// The overlays of a view with the keyboard focus: a dashed rectangle around
// a selected path in Select mode, its vertex markers and handles in Edit
// mode; none without the focus.
TEST_F(DrawingPainting, OverlaysOfTheModes) {
  using K = EPathVertexKind;
  auto* canvas = NewModel<MDrawingCanvas>();
  canvas->SetWindow(MBox2d{0, 0, 64, 64});
  Drawing* drawing = Drawing::Make(nullptr, canvas);
  PGePath* p = MakeTestPath({{10, 10}, {50, 10, K::Continue, {-10, 0}}, {50, 50, K::Open}}, true, false);
  AppendElement(*canvas, p);
  drawing->EditSelection([&](DrawingSelection& s) { s.SelectOnlyElement(PathElement(p)); });
  struct Pixel {
    int r, g, b, a;
  };
  auto paint = [&](EDrawingInputMode mode, bool focus, int x, int y) {
    drawing->SetInputMode(mode);
    ScaledContext cx(1, 64);
    const DrawingOverlay overlay{};
    DrawDrawing(cx.cr, Box2d{0, 0, 64, 64}, *drawing, focus ? &overlay : nullptr);
    cairo_surface_flush(cx.surface);
    const unsigned char* d = cairo_image_surface_get_data(cx.surface) + y * cairo_image_surface_get_stride(cx.surface) + x * 4;
    return Pixel{d[2], d[1], d[0], d[3]};
  };
  // The left edge of the extents, where the path itself has no segment.
  EXPECT_GT(paint(EDrawingInputMode::Select, true, 10, 11).a, 0);
  EXPECT_EQ(paint(EDrawingInputMode::Select, false, 10, 11).a, 0);
  // The Trail handle's red circle at (40, 10), below the stroke.
  const Pixel trail = paint(EDrawingInputMode::Edit, true, 40, 12);
  EXPECT_GT(trail.a, 0);
  EXPECT_GT(trail.r, trail.g);
  // The vertex marker: white inside its circle.
  const Pixel marker = paint(EDrawingInputMode::Edit, true, 50, 30 - 18);
  EXPECT_GT(marker.a, 0);
  EXPECT_EQ(paint(EDrawingInputMode::Edit, false, 40, 12).a, 0);
}

TEST_F(DrawingPainting, GridLinesAndTheirSpacing) {
  ScaledContext cx(1, 64);
  DrawDrawingGrid(cx.cr, Box2d{0, 0, 64, 64}, 10);
  // Faint lines every 10, darker every 100 (at 0).
  const int faint = cx.Alpha(20, 5), dark = cx.Alpha(0, 5);
  EXPECT_GT(faint, 0);
  EXPECT_GT(dark, faint);
  EXPECT_EQ(cx.Alpha(25, 5), 0);
  // Spacing 0.5 is drawn as 1: every pixel column holds a line.
  ScaledContext fine(1, 8);
  DrawDrawingGrid(fine.cr, Box2d{0, 0, 8, 8}, 0.5);
  for (int x = 0; x < 8; ++x) EXPECT_GT(fine.Alpha(x, 3), 0) << x;
  // Lines that would outnumber the pixels are left out: a huge window seen
  // through a small clip draws no faint lines.
  ScaledContext far(1.0 / 1000, 8);
  DrawDrawingGrid(far.cr, Box2d{-1e12, -1e12, 2e12, 2e12}, 1);
  int lit = 0;
  for (int x = 0; x < 8; ++x) lit += far.Alpha(x, 3) > 0;
  EXPECT_EQ(lit, 0);
}

}  // namespace drawing_core_test
}  // namespace orvo::test
