// Models of the field editors' tests, shared by the unit and the window
// tests.
//
// TestSlider answers both slider interfaces (ISliderCtrlModel and
// IUSliderCtrlModel) over a position that is a model field of its own, read
// through the model read barrier and written through the model-field
// writes, so that a slider that read it redraws when it changes. It logs
// every drag and by default stores the position dragged to.
//
// TestNumberHolder is a model object of one int32 field, TestColourHolder
// one of a ColourRGBA field.
//
// FieldPolicy is a GUI policy for the editors' tests: a field is enabled
// when its hints say so and its path is not listed as disabled; it makes no
// editors of its own.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "ovControls/ViewMixins.h"
#include "ovControls/editors/SliderCtrl.h"
#include "ovControls/gen/IGuiPolicy.h"
#include "ovControls/gen/ISliderCtrlModel.h"
#include "ovControls/gen/IUSliderCtrlModel.h"
#include "ovControls/gen/IsClassFieldHidden.h"
#include "ovControls/gen/MetaDataParams.h"
#include "ovControls/tests/ControlTestModels.h"
#include "ovObject/DGSystem.h"
#include "ovObject/GeneratedInterfaces.h"
#include "ovObject/ModelFieldNodes.h"
#include "ovObject/ModelMixin.h"
#include "ovObject/ObjectSpace.h"
#include "ovUtils/Path.h"

namespace orvo::test {

class TestSlider final
    : public SliderCtrlModelBaseMixin<USliderCtrlModelBaseMixin<ViewModelBaseMixin<IObjectBaseMixin<TestSlider>>>> {
  using Base =
      SliderCtrlModelBaseMixin<USliderCtrlModelBaseMixin<ViewModelBaseMixin<IObjectBaseMixin<TestSlider>>>>;

 public:
  static TestSlider* Make(float64 rangeMin, float64 rangeMax, float64 pos) {
    auto* m = new TestSlider;
    m->rangeMin = rangeMin;
    m->rangeMax = rangeMax;
    m->pos_ = pos;
    RegisterGcObject(m->AsIObject());
    return m;
  }
  ~TestSlider() override {
    if (FindThreadDGSystem()) RemoveObjectDgiNodes(this);
  }

  ptr<ISliderCtrlModel> AsSlider() { return gen::InterfaceOf<ISliderCtrlModel>(this); }
  ptr<IUSliderCtrlModel> AsUSlider() { return gen::InterfaceOf<IUSliderCtrlModel>(this); }
  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<TestSlider, ISliderCtrlModel, IUSliderCtrlModel>(this, i);
  }

  // ---- both interfaces
  float64 RangeMin() { return rangeMin; }
  float64 RangeMax() { return rangeMax; }
  float64 Pos() {
    if (gen::IsObserving()) gen::ObserveField(PosPath(), AsIObject());
    return pos_;
  }
  void OnDragSliderCtrl(float64 pos) {
    drags.push_back(pos);
    if (storesDrags) SetPos(pos);
  }

  // ---- ISliderCtrlModel
  bool IsEnabled() { return enabled; }
  bool IsMutable() { return isMutable; }
  int64 NumTicks() { return static_cast<int64>(ticks.size()); }
  float64 TickPos(int64 i) { return ticks[static_cast<size_t>(i)]; }

  // ---- IUSliderCtrlModel
  EOrientation GetOrientation() { return orientation; }
  coord_t GetSuggestedWidth() { return suggested.x; }
  coord_t GetSuggestedHeight() { return suggested.y; }
  coord_t GetThumbHalfWidth() { return thumbHalfWidth; }
  void Draw(const Box2d& box) { draws.push_back(box); }

  void SetPos(float64 v) { gen::AssignField(PosPath(), &pos_, v, AsIObject()); }
  float64 StoredPos() const { return pos_; }

  float64 rangeMin = 0, rangeMax = 1;
  bool enabled = true, isMutable = true, storesDrags = true;
  std::vector<float64> ticks;
  EOrientation orientation = EOrientation::Horizontal;
  Point2d suggested{0, 0};
  coord_t thumbHalfWidth = 0;

  std::vector<float64> drags;
  std::vector<Box2d> draws;

 private:
  static const Path& PosPath() {
    static const Path path = Path::MakeIndices({0});
    return path;
  }
  float64 pos_ = 0;
};

// A model object of one int32 field (path [0]), written as model fields
// are: the window tests' edited object.
class TestNumberHolder final : public IObjectBaseMixin<TestNumberHolder> {
 public:
  static TestNumberHolder* Make(int32 value) {
    auto* h = new TestNumberHolder;
    h->value = value;
    RegisterGcObject(h->AsIObject());
    return h;
  }
  ~TestNumberHolder() override {
    if (FindThreadDGSystem()) RemoveObjectDgiNodes(this);
  }
  AnyInterface QueryInterface(const ReflectedInterface&) { return {}; }
  void VisitObjects(IObjectVisitor&) {}

  static const Path& ValuePath() {
    static const Path path = Path::MakeIndices({0});
    return path;
  }
  void SetValue(int32 v) { gen::AssignField(ValuePath(), &value, v, AsIObject()); }

  int32 value = 0;
};

// A model object of one ColourRGBA field (path [0]): the colour editor's
// window test's edited object.
class TestColourHolder final : public IObjectBaseMixin<TestColourHolder> {
 public:
  static TestColourHolder* Make(const ColourRGBA& colour) {
    auto* h = new TestColourHolder;
    h->colour = colour;
    RegisterGcObject(h->AsIObject());
    return h;
  }
  ~TestColourHolder() override {
    if (FindThreadDGSystem()) RemoveObjectDgiNodes(this);
  }
  AnyInterface QueryInterface(const ReflectedInterface&) { return {}; }
  void VisitObjects(IObjectVisitor&) {}

  static const Path& ColourPath() {
    static const Path path = Path::MakeIndices({0});
    return path;
  }

  ColourRGBA colour;
};

class FieldPolicy final : public NoEditorsGuiPolicyMixin<IObjectBaseMixin<FieldPolicy>> {
 public:
  static FieldPolicy* Make() {
    auto* p = new FieldPolicy;
    RegisterGcObject(p->AsIObject());
    return p;
  }
  ptr<IGuiPolicy> AsPolicy() { return gen::InterfaceOf<IGuiPolicy>(this); }
  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<FieldPolicy, IGuiPolicy>(this, i);
  }
  void VisitObjects(IObjectVisitor&) {}

  bool IsFieldEnabled(ptr<IGuiPolicy>, const MetaDataParams& params, ptr<IObject>, const Path& path, const void*) {
    return params.Enabled && !disabled.count(std::string(path.begin(), path.end()));
  }
  bool IsClassFieldHidden(const ReflectedClass&, int64) { return false; }
  xstring GetClassFieldDisplayName(const ReflectedClass&, int64) { return xstring(); }
  xstring& GetLoadFilePath(const ReflectedClass&, const Path&) { return loadPath; }

  void Disable(const Path& path) { disabled.insert(std::string(path.begin(), path.end())); }

  std::set<std::string> disabled;
  xstring loadPath;
};

// Editing hints built by chained setters: Hints().Hex().ShowBase().
struct Hints {
  MetaDataParams p;
  Hints& Hex() { return Set(p.Base, 16); }
  Hints& Oct() { return Set(p.Base, 8); }
  Hints& ShowBase() { return Set(p.ShowBase, true); }
  Hints& ShowPos() { return Set(p.ShowPos, true); }
  Hints& Upper() { return Set(p.Uppercase, true); }
  Hints& Fixed() { return Set(p.Fixed, true); }
  Hints& Scientific() { return Set(p.Scientific, true); }
  Hints& Precision(int32 n) { return Set(p.Precision, n); }
  Hints& Min(float64 lo) { return Set(p.RangeMin, lo); }
  Hints& Max(float64 hi) { return Set(p.RangeMax, hi); }
  Hints& Range(float64 lo, float64 hi) { return Min(lo).Max(hi); }
  Hints& Log() { return Set(p.LogScale, true); }
  Hints& ReadOnly() { return Set(p.ReadOnly, true); }
  Hints& Disabled() { return Set(p.Enabled, false); }
  Hints& NoSlider() { return Set(p.EnableSlider, false); }
  Hints& NoTextBox() { return Set(p.EnableTextBox, false); }
  Hints& Vertical() { return Set(p.Orientation, EOrientation::Vertical); }
  Hints& Ticks(int32 n) { return Set(p.NumTicks, n); }
  operator const MetaDataParams&() const { return p; }

 private:
  template <class F, class V>
  Hints& Set(F& field, V v) {
    field = v;
    return *this;
  }
};

}  // namespace orvo::test
