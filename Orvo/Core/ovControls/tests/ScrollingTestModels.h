// Models of the scrolling controls' tests, shared by the unit and the window
// tests.
//
// TestPanModel is a pan view's model over the toolkit's own model levels
// (PanViewModelBaseMixin over TransientPanMixin): every answer is a plain
// member the test sets, except the child, a transient field whose change
// makes the pan view ask for the child again; each SetTranslateX and
// SetTranslateY is logged with its arguments before it is stored.
#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "ovControls/scrolling/IOneShotTimer.h"
#include "ovControls/scrolling/PanView.h"
#include "ovControls/scrolling/ScrollView.h"
#include "ovObject/GeneratedInterfaces.h"
#include "ovObject/ModelMixin.h"
#include "ovObject/ObjectSpace.h"

namespace orvo::test {

// One SetTranslateX or SetTranslateY a model received.
struct TranslateCall {
  std::string model;
  char axis;  // 'x' or 'y'
  coord_t t, ambient, child;
  friend bool operator==(const TranslateCall&, const TranslateCall&) = default;
};
inline std::ostream& operator<<(std::ostream& o, const TranslateCall& c) {
  return o << c.model << ".SetTranslate" << static_cast<char>(c.axis - 'a' + 'A') << "(" << c.t << ", " << c.ambient
           << ", " << c.child << ")";
}

class TestPanModel final : public PanViewModelBaseMixin<TransientPanMixin<TestPanModel, IObjectBaseMixin<TestPanModel>>> {
  using Base = PanViewModelBaseMixin<TransientPanMixin<TestPanModel, IObjectBaseMixin<TestPanModel>>>;

 public:
  // A new model showing child, registered with the thread's object space;
  // its translation calls go to `calls` under `name`.
  static TestPanModel* Make(ptr<IView> child, std::vector<TranslateCall>* calls = nullptr, std::string name = "m") {
    auto* m = new TestPanModel;
    m->child_ = child;
    m->calls_ = calls;
    m->name_ = std::move(name);
    RegisterGcObject(m->AsIObject());
    return m;
  }
  ~TestPanModel() override { gen::EvictTransientField(&child_); }

  ptr<IPanViewModel> AsPanModel() { return gen::InterfaceOf<IPanViewModel>(this); }
  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<TestPanModel, IPanViewModel>(this, i);
  }
  void VisitObjects(IObjectVisitor& visitor) {
    Base::VisitObjects(visitor);
    VisitPtr(visitor, child_);
  }

  // The child the view shows from now on.
  void SetChild(ptr<IView> child) { gen::SetTransientField(&child_, child, AsIObject()); }

  // ---- IPanViewModel
  ptr<IView> CreateView() {
    gen::ObserveTransientField(&child_, AsIObject(), "TestPanModel::child");
    return child_;
  }
  EPanPolicy GetPanPolicyX() { return policyX; }
  EPanPolicy GetPanPolicyY() { return policyY; }
  coord_t GetSpecifiedWidth() { return specified.x; }
  coord_t GetSpecifiedHeight() { return specified.y; }
  bool TranslateRelativeToLeft() { return fromLeft; }
  bool TranslateRelativeToTop() { return fromTop; }
  coord_t GetMinWidth() { return minSize.x; }
  coord_t GetMinHeight() { return minSize.y; }
  coord_t GetMaxWidth() { return maxSize.x; }
  coord_t GetMaxHeight() { return maxSize.y; }
  Point2d GetMouseWheelTranslationPerClick() { return wheel; }
  bool EnableDragPanViewX() { return dragX; }
  bool EnableDragPanViewY() { return dragY; }
  void SetTranslateX(coord_t t, coord_t ambient, coord_t child) {
    if (calls_) calls_->push_back(TranslateCall{name_, 'x', t, ambient, child});
    if (!atTheEnd) Base::SetTranslateX(t, ambient, child);
  }
  void SetTranslateY(coord_t t, coord_t ambient, coord_t child) {
    if (calls_) calls_->push_back(TranslateCall{name_, 'y', t, ambient, child});
    if (!atTheEnd) Base::SetTranslateY(t, ambient, child);
  }

  EPanPolicy policyX = EPanPolicy::ChildSize;
  EPanPolicy policyY = EPanPolicy::ChildSize;
  Point2d specified{100, 100};
  bool fromLeft = true;
  bool fromTop = true;
  Point2d minSize{0, 0};
  Point2d maxSize{2147483647.0, 2147483647.0};
  Point2d wheel{0, 40};
  // Keeps the translation where it is whatever is asked, as a model whose
  // content lies at the end it is moved toward does.
  bool atTheEnd = false;
  bool dragX = true;
  bool dragY = true;

 private:
  ptr<IView> child_;
  std::vector<TranslateCall>* calls_ = nullptr;
  std::string name_;
};

class TestScrollModel final
    : public ScrollViewModelBaseMixin<PanViewModelBaseMixin<TransientPanMixin<TestScrollModel, IObjectBaseMixin<TestScrollModel>>>> {
  using Base =
      ScrollViewModelBaseMixin<PanViewModelBaseMixin<TransientPanMixin<TestScrollModel, IObjectBaseMixin<TestScrollModel>>>>;

 public:
  static TestScrollModel* Make(ptr<IView> content, std::vector<TranslateCall>* calls = nullptr) {
    auto* m = new TestScrollModel;
    m->content_ = content;
    m->calls_ = calls;
    RegisterGcObject(m->AsIObject());
    return m;
  }
  ptr<IScrollViewModel> AsScrollModel() { return gen::InterfaceOf<IScrollViewModel>(this); }
  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<TestScrollModel, IScrollViewModel>(this, i);
  }
  void VisitObjects(IObjectVisitor& visitor) {
    Base::VisitObjects(visitor);
    VisitPtr(visitor, content_);
  }

  ptr<IView> CreateView() { return content_; }
  EPanPolicy GetPanPolicyX() { return panPolicyX; }
  EPanPolicy GetPanPolicyY() { return panPolicyY; }
  coord_t GetMinWidth() { return minSize.x; }
  coord_t GetMinHeight() { return minSize.y; }
  coord_t GetMaxWidth() { return maxSize.x; }
  coord_t GetMaxHeight() { return maxSize.y; }
  MRangeMargins GetXRangeMargins() { return xMargins; }
  MRangeMargins GetYRangeMargins() { return yMargins; }
  EScrollBarPolicy GetHorizScrollBarPolicy() { return horizPolicy; }
  EScrollBarPolicy GetVertScrollBarPolicy() { return vertPolicy; }
  float64 GetHorizJustProportion() { return horizJust; }
  float64 GetVertJustProportion() { return vertJust; }
  void SetSuggestedWidth(coord_t w) { suggested.x = w; }
  void SetSuggestedHeight(coord_t h) { suggested.y = h; }
  void SetTranslateX(coord_t t, coord_t ambient, coord_t child) {
    if (calls_) calls_->push_back(TranslateCall{"m", 'x', t, ambient, child});
    Base::SetTranslateX(t, ambient, child);
  }
  void SetTranslateY(coord_t t, coord_t ambient, coord_t child) {
    if (calls_) calls_->push_back(TranslateCall{"m", 'y', t, ambient, child});
    Base::SetTranslateY(t, ambient, child);
  }

  EPanPolicy panPolicyX = EPanPolicy::ChildSize;
  EPanPolicy panPolicyY = EPanPolicy::ChildSize;
  Point2d minSize{0, 0};
  Point2d maxSize{2147483647.0, 2147483647.0};
  MRangeMargins xMargins{0, 0};
  MRangeMargins yMargins{0, 0};
  EScrollBarPolicy horizPolicy = EScrollBarPolicy::AsNeeded;
  EScrollBarPolicy vertPolicy = EScrollBarPolicy::AsNeeded;
  float64 horizJust = 0;
  float64 vertJust = 0;
  Point2d suggested{-1, -1};

 private:
  ptr<IView> content_;
  std::vector<TranslateCall>* calls_ = nullptr;
};

class TestScrollBarModel final : public ViewModelBaseMixin<IObjectBaseMixin<TestScrollBarModel>> {
 public:
  // A new model registered with the thread's object space.
  static TestScrollBarModel* Make(float64 rangeMin, float64 rangeMax, float64 posMin, float64 posMax) {
    auto* m = new TestScrollBarModel;
    m->rangeMin = rangeMin;
    m->rangeMax = rangeMax;
    m->posMin = posMin;
    m->posMax = posMax;
    RegisterGcObject(m->AsIObject());
    return m;
  }
  ptr<IScrollBarModel> AsBarModel() { return gen::InterfaceOf<IScrollBarModel>(this); }
  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<TestScrollBarModel, IScrollBarModel>(this, i);
  }

  bool AllowShowFullSizedThumb() { return allowFullSizedThumb; }
  bool InvertAxis() { return invert; }
  float64 RangeMin() { return rangeMin; }
  float64 RangeMax() { return rangeMax; }
  float64 PosMin() { return posMin; }
  float64 PosMax() { return posMax; }
  void OnScrollButtonEvent(EScrollBarButtonEvent e) { events.push_back(e); }
  void OnDragScrollBar(float64 p) { drags.push_back(p); }

  bool allowFullSizedThumb = true;
  bool invert = false;
  float64 rangeMin = 0, rangeMax = 0, posMin = 0, posMax = 0;
  std::vector<EScrollBarButtonEvent> events;
  std::vector<float64> drags;
};

// What a ManualTimer was asked, and its pending function.
struct ManualTimerState {
  std::vector<int32> starts;
  int stops = 0;
  bool armed = false;
  std::function<void()> pending;

  // The time has elapsed: runs the pending function once; false when none
  // is pending.
  bool Fire() {
    if (!armed) return false;
    armed = false;
    const std::function<void()> f = std::move(pending);
    pending = nullptr;
    f();
    return true;
  }
};

// (The state outlives a timer that a view frees late.)
class ManualTimer final : public IOneShotTimer {
 public:
  explicit ManualTimer(std::shared_ptr<ManualTimerState> state) : state_(std::move(state)) {}
  void Start(int32 milliseconds, std::function<void()> function) override {
    state_->starts.push_back(milliseconds);
    state_->pending = std::move(function);
    state_->armed = true;
  }
  void Stop() override {
    if (!state_->armed) return;
    ++state_->stops;
    state_->armed = false;
    state_->pending = nullptr;
  }

 private:
  std::shared_ptr<ManualTimerState> state_;
};

}  // namespace orvo::test
