// Models of the scrolling controls' tests, shared by the unit and the window
// tests.
//
// TestPanModel is a pan view's model over the toolkit's own model levels
// (PanViewModelBaseMixin over TransientPanMixin): every answer is a plain
// member the test sets, except the child, a transient field whose change
// makes the pan view ask for the child again; each SetTranslateX and
// SetTranslateY is logged with its arguments before it is stored.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "ovControls/scrolling/PanView.h"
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
    Base::SetTranslateX(t, ambient, child);
  }
  void SetTranslateY(coord_t t, coord_t ambient, coord_t child) {
    if (calls_) calls_->push_back(TranslateCall{name_, 'y', t, ambient, child});
    Base::SetTranslateY(t, ambient, child);
  }

  EPanPolicy policyX = EPanPolicy::ChildSize;
  EPanPolicy policyY = EPanPolicy::ChildSize;
  Point2d specified{100, 100};
  bool fromLeft = true;
  bool fromTop = true;
  Point2d minSize{0, 0};
  Point2d maxSize{2147483647.0, 2147483647.0};
  Point2d wheel{0, 40};
  bool dragX = true;
  bool dragY = true;

 private:
  ptr<IView> child_;
  std::vector<TranslateCall>* calls_ = nullptr;
  std::string name_;
};

}  // namespace orvo::test
