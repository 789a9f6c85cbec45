// Models of the single-child and free-form containers' tests, shared by
// the unit and the window tests. Each keeps its child (or children) as an
// application's model does, answers from plain members a test sets, and
// logs the calls that matter to the order of events. The values a
// control's drawing reads (transforms, factors, offsets) are observed
// fields, so that a change makes the window draw again.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "ovControls/containers/BoardCtrl.h"
#include "ovControls/containers/ContainerViews.h"
#include "ovControls/containers/GradientBackdrops.h"
#include "ovControls/containers/HomogTrans2DCtrl.h"
#include "ovControls/containers/ScaleTranslateCtrls.h"
#include "ovControls/containers/IndirectionCtrl.h"
#include "ovControls/containers/MarginsCtrl.h"
#include "ovControls/tests/ContainerTestModels.h"
#include "ovObject/GeneratedInterfaces.h"
#include "ovObject/ModelMixin.h"
#include "ovObject/ObjectSpace.h"

namespace orvo::test {

// A value a test sets and a control reads under observation.
struct Observed {
  coord_t Get(ptr<IObject> owner, const char* name) {
    gen::ObserveTransientField(&value, owner, name);
    return value;
  }
  void Set(ptr<IObject> owner, coord_t v) { gen::SetTransientField(&value, v, owner); }
  coord_t value = 0;
};

// What the models share: their log, and keys and mouse events logged under
// a name ("model:OnKey", "board:LBUTTON_DOWN") and taken when told.
struct InputLog {
  void Write(const std::string& s) {
    if (log_) log_->push_back(s);
  }
  bool Key(const char* who) {
    Write(std::string(who) + ":OnKey");
    return takesKeys;
  }
  bool Mouse(const char* who, const MouseEvent& e) {
    Write(std::string(who) + ":" + MouseTypeName(e.type));
    return takesMouse;
  }

  bool takesKeys = false;
  bool takesMouse = false;

 protected:
  Log* log_ = nullptr;
};

// The model of an indirection control and of a transform control: one
// child, given the control's context when set; scale and translation kept
// as observed values and every setter call logged ("SetScaleX(2)").
class TestTransformModel final : public ViewModelBaseMixin<IObjectBaseMixin<TestTransformModel>>, public InputLog {
 public:
  static TestTransformModel* Make(Log* log) {
    auto* m = new TestTransformModel;
    m->log_ = log;
    RegisterGcObject(m->AsIObject());
    return m;
  }
  ~TestTransformModel() override {
    for (Observed* o : {&sx_, &sy_, &tx_, &ty_}) gen::EvictTransientField(&o->value);
  }

  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<TestTransformModel, IHomogTrans2DCtrlModel>(this, i);
  }
  void VisitObjects(IObjectVisitor& v) {
    VisitPtr(v, control_);
    VisitPtr(v, child_);
  }
  ptr<IIndirectionCtrlModel> AsIndirectionModel() { return gen::InterfaceOf<IIndirectionCtrlModel>(this); }
  ptr<IHomogTrans2DCtrlModel> AsTransformModel() { return gen::InterfaceOf<IHomogTrans2DCtrlModel>(this); }
  const ptr<IIndirectionCtrl>& Control() const { return control_; }

  // Puts the child in place now, with a context of the control's.
  void SetChild(ptr<IView> view) { AssignViewWithIndirectionContext(control_, child_, view); }
  // Sets the four values without logging.
  void Place(coord_t sx, coord_t sy, coord_t tx, coord_t ty) {
    sx_.Set(AsIObject(), sx);
    sy_.Set(AsIObject(), sy);
    tx_.Set(AsIObject(), tx);
    ty_.Set(AsIObject(), ty);
  }

  // ---- IIndirectionCtrlModel
  void SetView(ptr<IIndirectionCtrl> ic) { control_ = ic; }
  bool OnKey(const WindowsKeyEvent&) { return Key("model"); }
  bool OnMouseEvent(MouseEvent& e) { return Mouse("model", e); }
  void VisitChildViews(IViewVisitor& visitor) {
    if (child_) visitor.Visit(child_);
  }
  ptr<IView> GetChildView() { return child_; }

  // ---- IHomogTrans2DCtrlModel
  coord_t GetScaleX() { return Read("GetScaleX", sx_, "TestTransformModel::sx"); }
  coord_t GetScaleY() { return Read("GetScaleY", sy_, "TestTransformModel::sy"); }
  coord_t GetTranslateX() { return Read("GetTranslateX", tx_, "TestTransformModel::tx"); }
  coord_t GetTranslateY() { return Read("GetTranslateY", ty_, "TestTransformModel::ty"); }
  bool IsMutableTranslation() { return mutableTranslation; }
  bool IsMutableRotation() { return false; }
  bool IsMutableScale() { return mutableScale; }
  void SetScaleX(coord_t v) { Store("SetScaleX", sx_, v); }
  void SetScaleY(coord_t v) { Store("SetScaleY", sy_, v); }
  void SetTranslateX(coord_t v) { Store("SetTranslateX", tx_, v); }
  void SetTranslateY(coord_t v) { Store("SetTranslateY", ty_, v); }

  bool mutableTranslation = true;
  bool mutableScale = true;
  // Whether reads of the four values are logged too.
  bool logReads = false;

 private:
  TestTransformModel() { Place(1, 1, 0, 0); }
  coord_t Read(const char* what, Observed& o, const char* name) {
    if (logReads) Write(what);
    return o.Get(AsIObject(), name);
  }
  void Store(const char* what, Observed& o, coord_t v) {
    Write(std::string(what));
    o.Set(AsIObject(), v);
  }

  ptr<IIndirectionCtrl> control_;
  ptr<IView> child_;
  Observed sx_, sy_, tx_, ty_;
};

// The model of a margins control: a child made by makeChild (counted), the
// four margins, DrawChild logged with its size and then drawing the child,
// and input taken when told.
class TestMarginsModel final : public ViewModelBaseMixin<IObjectBaseMixin<TestMarginsModel>>, public InputLog {
 public:
  static TestMarginsModel* Make(Log* log, const MMargins& margins) {
    auto* m = new TestMarginsModel;
    m->log_ = log;
    m->margins = margins;
    RegisterGcObject(m->AsIObject());
    return m;
  }

  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<TestMarginsModel, IMarginsCtrlModel>(this, i);
  }
  void VisitObjects(IObjectVisitor& v) {
    VisitPtr(v, control_);
    VisitPtr(v, child);
  }
  ptr<IMarginsCtrlModel> AsModel() { return gen::InterfaceOf<IMarginsCtrlModel>(this); }
  const ptr<IView>& Control() const { return control_; }

  void SetView(ptr<IView> v) { control_ = v; }
  ptr<IView> CreateChildView() {
    ++childMade;
    return child;
  }
  void DrawChild(ptr<IView> childView, const Point2d& size) {
    Write("DrawChild " + std::to_string(static_cast<int>(size.x)) + "x" + std::to_string(static_cast<int>(size.y)));
    if (childView) DrawView(childView);
  }
  bool OnKey(const WindowsKeyEvent&) { return Key("model"); }
  bool OnMouseEvent(MouseEvent& e) { return Mouse("model", e); }
  coord_t GetLeftMargin() { return margins.Left; }
  coord_t GetTopMargin() { return margins.Top; }
  coord_t GetRightMargin() { return margins.Right; }
  coord_t GetBottomMargin() { return margins.Bottom; }

  ptr<IView> child;
  MMargins margins;
  int childMade = 0;

 private:
  ptr<IView> control_;
};

// The model of a board: children set by the test (given the board's
// contexts), one transform each (observed, identity at first), a size, and
// its draw hook, keys and mouse logged ("hook 2", "board:OnKey").
class TestBoardModel final : public ViewModelBaseMixin<IObjectBaseMixin<TestBoardModel>>, public InputLog {
 public:
  static TestBoardModel* Make(Log* log) {
    auto* m = new TestBoardModel;
    m->log_ = log;
    RegisterGcObject(m->AsIObject());
    return m;
  }
  ~TestBoardModel() override { gen::EvictTransientField(&version_.value); }

  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<TestBoardModel, IBoardCtrlModel>(this, i);
  }
  void VisitObjects(IObjectVisitor& v) {
    VisitPtr(v, board_);
    for (const ptr<IView>& c : children_) VisitPtr(v, c);
  }
  ptr<IBoardCtrlModel> AsModel() { return gen::InterfaceOf<IBoardCtrlModel>(this); }
  BoardCtrl& Board() { return *static_cast<BoardCtrl*>(board_.Object); }

  // Child i (null for none), placed at t with the scale s.
  void SetChild(ssize_t i, ptr<IView> view, Point2d t = {0, 0}, Point2d s = {1, 1}) {
    const size_t k = static_cast<size_t>(i);
    if (children_.size() <= k) {
      children_.resize(k + 1);
      trans_.resize(k + 1);
    }
    AssignViewWithBoardChildContext(board_, children_[k], i, view);
    Place(i, t, s);
  }
  void Place(ssize_t i, Point2d t, Point2d s, radians_t rotation = 0) {
    MHomogTrans2d& h = trans_[static_cast<size_t>(i)];
    h.Translation = MPoint2d{t.x, t.y};
    h.Scale = MPoint2d{s.x, s.y};
    h.Rotation = rotation;
    version_.Set(AsIObject(), version_.value + 1);
  }

  // ---- IBoardCtrlModel
  void SetView(ptr<IBoardCtrl> b) { board_ = b; }
  ssize_t GetNumChildren() { return static_cast<ssize_t>(children_.size()); }
  void VisitChildViews(IViewVisitor& visitor) {
    for (const ptr<IView>& c : children_)
      if (c) visitor.Visit(c);
  }
  ptr<IView> GetChildView(ssize_t i) { return children_[static_cast<size_t>(i)]; }
  MHomogTrans2d GetHomogTrans(ssize_t i) {
    (void)version_.Get(AsIObject(), "TestBoardModel::trans");
    return trans_[static_cast<size_t>(i)];
  }
  coord_t GetSuggestedWidth() { return size.x; }
  coord_t GetSuggestedHeight() { return size.y; }
  ESizeCaps GetSizeCaps() { return ESizeCaps::VariableWidthVariableHeight; }
  VarSizePriority GetVarWidthPriority() { return 5; }
  VarSizePriority GetVarHeightPriority() { return 6; }
  void DrawHook(ssize_t i) { Write("hook " + std::to_string(i)); }
  bool OnKey(const WindowsKeyEvent&) { return Key("board"); }
  bool OnMouseEvent(MouseEvent& e) { return Mouse("board", e); }

  Point2d size{200, 150};

 private:
  ptr<IBoardCtrl> board_;
  std::vector<ptr<IView>> children_;
  std::vector<MHomogTrans2d> trans_;
  Observed version_;
};

// The model of a scale control and of a translate control: the child and
// two observed values, the factors or the offsets.
class TestScaleModel final : public ViewModelBaseMixin<IObjectBaseMixin<TestScaleModel>> {
 public:
  static TestScaleModel* Make(ptr<IView> child, coord_t x, coord_t y) {
    auto* m = new TestScaleModel;
    m->child = child;
    m->Set(x, y);
    RegisterGcObject(m->AsIObject());
    return m;
  }
  ~TestScaleModel() override {
    gen::EvictTransientField(&x_.value);
    gen::EvictTransientField(&y_.value);
  }

  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<TestScaleModel, IScaleCtrlModel, ITranslateCtrlModel>(this, i);
  }
  void VisitObjects(IObjectVisitor& v) { VisitPtr(v, child); }
  ptr<IScaleCtrlModel> AsScale() { return gen::InterfaceOf<IScaleCtrlModel>(this); }
  ptr<ITranslateCtrlModel> AsTranslate() { return gen::InterfaceOf<ITranslateCtrlModel>(this); }
  void Set(coord_t x, coord_t y) {
    x_.Set(AsIObject(), x);
    y_.Set(AsIObject(), y);
  }

  ptr<IView> CreateChildView() { return child; }
  coord_t GetScaleX() { return x_.Get(AsIObject(), "TestScaleModel::x"); }
  coord_t GetScaleY() { return y_.Get(AsIObject(), "TestScaleModel::y"); }
  coord_t GetTranslateX() { return GetScaleX(); }
  coord_t GetTranslateY() { return GetScaleY(); }

  ptr<IView> child;

 private:
  Observed x_, y_;
};

}  // namespace orvo::test
