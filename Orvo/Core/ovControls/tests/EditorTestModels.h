// Models of the field editors' tests, shared by the unit and the window
// tests.
//
// TestSlider answers both slider interfaces (ISliderCtrlModel and
// IUSliderCtrlModel) over a position that is a model field of its own, read
// through the model read barrier and written through the model-field
// writes, so that a slider that read it redraws when it changes. It logs
// every drag and by default stores the position dragged to.
//
// FieldPolicy is a GUI policy for the editors' tests: a field is enabled
// when its hints say so and its path is not listed as disabled; it makes no
// editors of its own.
//
// FieldEditorFixture: a store over memory with its persistent space
// current, a holder of one field of every kind in it, the standard controls
// installed, and a root view of 300 x 200 in a window core whose toolkit
// only records (ovView's TestWindow). FieldWrites, an operation hook put
// over the store's for its lifetime, records the batches and the field
// writes of the holder and of any other object, passing every call on.
#pragma once

#include <gtest/gtest.h>
#include <pango/pangocairo.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ovControls/OvControlsModule.h"
#include "ovControls/StandardControls.h"
#include "ovControls/tests/EditorHolders.gen.h"
#include "ovControls/tests/TextTestModels.h"
#include "ovControls/text/TextBox.h"
#include "ovModel/tests/ModelStoreOf.h"
#include "ovObject/CSpaceLock.h"
#include "ovObject/OperationCallBacks.h"
#include "ovView/MouseEvent.h"
#include "ovView/tests/TestViews.h"

#include "ovControls/ViewMixins.h"
#include "ovControls/editors/SliderCtrl.h"
#include "ovControls/ovControls.gen.h"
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

inline void RegisterEditorTestTypes() {
  RegisterOvControlsModule();
  editortest::RegisterTypes_ovControlsEditorHolders();
}

// The field paths of the holder, by the field's index.
inline Path HolderPath(uint32 index) { return Path::MakeIndex(index); }

class FieldEditorFixture : public ModelStoreOf<&RegisterEditorTestTypes> {
 protected:
  void SetUp() override {
    ModelStoreOf::SetUp();
    Open(OM_OPEN_ALWAYS);
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    registry_ = CreateViewFactoryRegistry();
    RegisterStandardControls(registry_);
    SetTheViewFactoryRegistry(registry_);
    policy_ = FieldPolicy::Make();
    holder_ = New<editortest::MFieldHolder>();
    window_ = std::make_unique<TestWindow>();
    root_ = TestView::Make("root", &log_, 300, 200);
    window_->SetRootView(root_->AsView(), {300, 200});
  }
  void TearDown() override {
    window_.reset();
    SetTheViewFactoryRegistry(nullptr);
    ModelStoreOf::TearDown();
  }

  // The holder's field of type T at `field` (one of its model's members).
  template <class T>
  T* Field(const T& member) {
    return const_cast<T*>(&member);
  }
  const editortest::MFieldHolder_model& Model() { return holder_->GetModel(); }
  // The control shown at (10, 10) in 200 x 26, linked.
  void Show(ptr<IView> control, Box2d rect = {10, 10, 200, 26}) {
    root_->AddChild(control, rect);
    window_->BeginEvent();
  }
  static std::string ShownText(TextBox& box) { return pango_layout_get_text(box.GetTextLayout().layout); }

  Log log_;
  std::unique_ptr<TestWindow> window_;
  TestView* root_ = nullptr;
  ptr<IViewFactoryRegistry> registry_;
  FieldPolicy* policy_ = nullptr;
  editortest::MFieldHolder* holder_ = nullptr;
};

class FieldWrites final : public IOperationCallBacks {
 public:
  explicit FieldWrites(ptr<IObject> holder) : holder_(holder.Object), previous_(SetOperationCallBacks(this)) {}
  ~FieldWrites() override { SetOperationCallBacks(previous_); }
  FieldWrites(const FieldWrites&) = delete;
  FieldWrites& operator=(const FieldWrites&) = delete;

  // "Begin", "End", and per field write "<who> <slot> <path>", who being
  // "holder" or "other".
  std::vector<std::string> calls;

  void BeginWriteTxn(CSpace* s) override {
    calls.emplace_back("Begin");
    if (previous_) previous_->BeginWriteTxn(s);
  }
  void EndWriteTxn(CSpace* s) override {
    calls.emplace_back("End");
    if (previous_) previous_->EndWriteTxn(s);
  }
  void BeforeAssign(ModelFieldEvent& e) override { Pass(&IOperationCallBacks::BeforeAssign, "Assign", e); }
  void AfterAssign(ModelFieldEvent& e) override { Pass(&IOperationCallBacks::AfterAssign, nullptr, e); }
  void AssignPref(ModelFieldEvent& e) override { Pass(&IOperationCallBacks::AssignPref, "AssignPref", e); }
  void OffsetInt64(ModelFieldEvent& e) override { Pass(&IOperationCallBacks::OffsetInt64, "Offset", e); }
  void AfterVectorInsert(ModelFieldEvent& e) override { Pass(&IOperationCallBacks::AfterVectorInsert, "Insert", e); }
  void BeforeVectorErase(ModelFieldEvent& e) override { Pass(&IOperationCallBacks::BeforeVectorErase, "Erase", e); }
  void InsertIntoVector16(ModelFieldEvent& e) override { Pass(&IOperationCallBacks::InsertIntoVector16, "Insert16", e); }
  void EraseFromVector16(ModelFieldEvent& e) override { Pass(&IOperationCallBacks::EraseFromVector16, "Erase16", e); }
  void InsertIntoSet(ModelFieldEvent& e) override { Pass(&IOperationCallBacks::InsertIntoSet, "SetInsert", e); }
  void EraseFromSet(ModelFieldEvent& e) override { Pass(&IOperationCallBacks::EraseFromSet, "SetErase", e); }
  void InsertIntoSet16(ModelFieldEvent& e) override { Pass(&IOperationCallBacks::InsertIntoSet16, "SetInsert16", e); }
  void EraseFromSet16(ModelFieldEvent& e) override { Pass(&IOperationCallBacks::EraseFromSet16, "SetErase16", e); }

  // The calls about the holder, and the batches.
  std::vector<std::string> OfHolder() const {
    std::vector<std::string> out;
    for (const std::string& c : calls)
      if (c.rfind("other", 0) != 0) out.push_back(c);
    return out;
  }

 private:
  void Pass(void (IOperationCallBacks::*slot)(ModelFieldEvent&), const char* name, ModelFieldEvent& e) {
    if (name) {
      std::string text = e.Object.Object == holder_ ? "holder " : "other ";
      text += name;
      text += " [";
      for (const octet* b = e.FieldPath.begin(); b != e.FieldPath.end(); ++b)
        text += (b == e.FieldPath.begin() ? "" : ",") + std::to_string(*b);
      calls.push_back(text + "]");
    }
    if (previous_) (previous_->*slot)(e);
  }

  void* holder_;
  IOperationCallBacks* previous_;
};

}  // namespace orvo::test
