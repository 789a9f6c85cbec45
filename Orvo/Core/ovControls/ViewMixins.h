// The levels from which controls are composed. A control's class is a stack
// of mixins, each a class template over the level below it that adds one
// concern; the bottom is IObjectBaseMixin of the concrete class:
//
//   class CheckBox final
//       : public PressCheckBoxMixin<FixedViewSizeMixin<DrawCheckBoxMixin<DrawWithCairoMixin<
//             TransientCheckBoxStateModel_model_mixin<CheckBox,
//                 ViewModelMixin<BaseViewMixin<IObjectBaseMixin<CheckBox>>, IBoolViewModel, F>>>>>>
//
// The interface tables call the concrete class's members, so a level
// overrides an operation of the levels below by declaring one of the same
// name and signature (and calls Base's where it extends it). Every level
// reaches the concrete class through Self().
//
// - BaseViewMixin: the life-cycle record, the checks of the four life-cycle
//   calls, the context, linking under a linked parent, the defaults of a
//   leaf view (no children, hit wherever asked, no keys).
// - ViewModelMixin2 (the model alone) and ViewModelMixin (the model and the
//   factory that made the view): the model level, which forwards the life
//   cycle to the model's IViewModel operations and, at OnDestroyView, drops
//   the nodes of the transient state above it.
// - ViewModelBaseMixin: the four IViewModel operations of a model, doing
//   nothing.
// - FixedViewSizeMixin, RangesForSizeCapsMixin: sizes.
// - OwnTextureMixin: the view's own texture, which the dependency graph
//   keeps; DrawWithCairoMixin: the view painted with Cairo into it, drawn
//   as one quad.
//
// GUI thread only, under the object-space lock of the window's event
// handling. Destructors may run on the collector's thread: nothing below
// touches the window toolkit or OpenGL there (a texture's name is queued for
// its window).
#pragma once

#include <cairo.h>

#include <concepts>
#include <type_traits>

#include "ovObject/GeneratedInterfaces.h"
#include "ovObject/IObjectVisitor.h"
#include "ovObject/ObjectSpace.h"
#include "ovView/IView.h"
#include "ovView/Texture.h"

namespace orvo {

// The common root of every view's chain.
struct ViewBaseClass {};

template <class T>
struct ViewFinalOf;
template <class F, class B>
struct ViewFinalOf<IObjectBaseMixin<F, B>> {
  using type = F;
};

template <class Base>
class BaseViewMixin : public Base, public ViewBaseClass {
 public:
  using Final = typename ViewFinalOf<Base>::type;

  BaseViewMixin() = default;
  BaseViewMixin(const BaseViewMixin&) = delete;
  BaseViewMixin& operator=(const BaseViewMixin&) = delete;

  ptr<IView> AsView() { return gen::InterfaceOf<IView>(&Self()); }

  // ---- IObject: a view answers IObject and IView; it is not a reflected
  // class.
  AnyInterface QueryInterface(const ReflectedInterface& i) { return gen::QueryInterface<Final, IView>(&Self(), i); }

  // ---- IView: the life cycle. Each check tests the record before marking
  // it; a failed check traces the record and the call goes on without
  // marking.
  void OnLinkView() {
    const ViewLifecycleState& s = lifecycle_;
    Check("OnLinkView", HasWindow() && !s.calledOnLinkView && !s.calledOnUnlinkView && !s.calledOnCreateView &&
                            !s.calledOnDestroyView,
          lifecycle_.calledOnLinkView);
  }
  void OnCreateView() {
    const ViewLifecycleState& s = lifecycle_;
    Check("OnCreateView", HasWindow() && s.calledOnLinkView && !s.calledOnCreateView && !s.calledOnDestroyView,
          lifecycle_.calledOnCreateView);
  }
  void OnUnlinkView() {
    const ViewLifecycleState& s = lifecycle_;
    Check("OnUnlinkView", HasWindow() && s.calledOnLinkView && !s.calledOnUnlinkView && !s.calledOnDestroyView,
          lifecycle_.calledOnUnlinkView);
  }
  void OnDestroyView() {
    const ViewLifecycleState& s = lifecycle_;
    Check("OnDestroyView",
          s.context && !s.context->viewWindow && s.calledOnLinkView && s.calledOnUnlinkView && !s.calledOnDestroyView,
          lifecycle_.calledOnDestroyView);
  }

  IViewContext* GetContext() { return lifecycle_.context; }
  // Takes the context, deleting the one held before; under a linked parent
  // the parent's window links this view at once.
  void SetContext(IViewContext* context) {
    if (context == lifecycle_.context) return;
    delete lifecycle_.context;
    lifecycle_.context = context;
    if (context && context->parentView)
      if (IViewWindow* w = GetViewWindowOfView(context->parentView)) w->LinkViewNotification(AsView());
  }
  bool IsLinked() { return HasWindow(); }
  bool IsEvictable() { return !HasWindow(); }
  coord_t GetAmbientViewWidth() { return lifecycle_.context ? lifecycle_.context->GetAmbientWidth() : 0; }
  coord_t GetAmbientViewHeight() { return lifecycle_.context ? lifecycle_.context->GetAmbientHeight() : 0; }

  // Defaults of a leaf view: no children, hit wherever it is asked, no keys.
  void VisitChildViews(IViewVisitor&) {}
  void HitTest(IHitTestViewVisitor& visitor, const Point2d& pos) { visitor.Visit(AsView(), pos); }
  bool OnKey(const WindowsKeyEvent&) { return false; }

  const ViewLifecycleState& Lifecycle() const { return lifecycle_; }

 protected:
  Final& Self() { return static_cast<Final&>(*this); }

  // The check of a view that is being freed, called by the concrete class's
  // destructor (where the view is still whole): a view never linked, or one
  // that went through its whole life cycle, passes.
  void CheckDestruction() {
    const ViewLifecycleState& s = lifecycle_;
    const bool neverLinked = !s.context && !s.calledOnLinkView && !s.calledOnUnlinkView && !s.calledOnCreateView &&
                             !s.calledOnDestroyView;
    const bool finished = s.context && !s.context->viewWindow && s.calledOnLinkView && s.calledOnUnlinkView &&
                          s.calledOnDestroyView;
    if (!neverLinked && !finished) lifecycle_.ReportFailure("Destructor", AsView());
  }

 private:
  bool HasWindow() const { return lifecycle_.context && lifecycle_.context->viewWindow; }
  void Check(const char* operation, bool passes, bool& flag) {
    if (passes) flag = true;
    else lifecycle_.ReportFailure(operation, AsView());
  }

  ViewLifecycleState lifecycle_;
};

// The model level of a view that holds its model alone (views made directly
// by a create function).
template <class Base, class IModel>
class ViewModelMixin2 : public Base {
 public:
  explicit ViewModelMixin2(ptr<IModel> model) : model_(model) {}

  const ptr<IModel>& Model() const { return model_; }
  ptr<IViewModel> GetViewModel() { return model_; }
  void VisitObjects(IObjectVisitor& visitor) { VisitPtr(visitor, model_); }

  // Link and create check first and then tell the model; unlink and destroy
  // tell the model first. After the destruction's check the nodes of the
  // view's transient state are dropped, before the levels above drop
  // theirs.
  void OnLinkView() {
    Base::OnLinkView();
    if (model_) ptr<IViewModel>(model_).OnLinkViewModel();
  }
  void OnCreateView() {
    Base::OnCreateView();
    if (model_) ptr<IViewModel>(model_).OnCreateViewModel();
  }
  void OnUnlinkView() {
    if (model_) ptr<IViewModel>(model_).OnUnlinkViewModel();
    Base::OnUnlinkView();
  }
  void OnDestroyView() {
    if (model_) ptr<IViewModel>(model_).OnDestroyViewModel();
    Base::OnDestroyView();
    if constexpr (requires(typename Base::Final& f) { f.EvictModelFieldNodes(); }) this->Self().EvictModelFieldNodes();
  }

 private:
  ptr<IModel> model_;
};

// The model level of a view made by a factory object: the model and the
// factory, which the view keeps alive.
template <class Base, class IModel, class Factory>
class ViewModelMixin : public ViewModelMixin2<Base, IModel> {
 public:
  ViewModelMixin(ptr<IModel> model, Factory* factory) : ViewModelMixin2<Base, IModel>(model), factory_(factory) {}

  Factory& GetFactory() const { return *factory_; }
  void VisitObjects(IObjectVisitor& visitor) {
    ViewModelMixin2<Base, IModel>::VisitObjects(visitor);
    VisitPtr(visitor, factory_->AsIObject());
  }

 private:
  Factory* factory_;
};

// The IViewModel operations of a model that has nothing to do at its view's
// life-cycle calls.
template <class Base>
class ViewModelBaseMixin : public Base {
 public:
  using Base::Base;
  void OnLinkViewModel() {}
  void OnUnlinkViewModel() {}
  void OnCreateViewModel() {}
  void OnDestroyViewModel() {}
};

// One fixed size: the concrete class's GetSize() (a point: width, height),
// for the suggested, smallest and largest size alike.
template <class Base>
class FixedViewSizeMixin : public Base {
 public:
  using Base::Base;
  coord_t GetSuggestedWidth() { return this->Self().GetSize().x; }
  coord_t GetMinWidth() { return this->Self().GetSize().x; }
  coord_t GetMaxWidth() { return this->Self().GetSize().x; }
  coord_t GetSuggestedHeight() { return this->Self().GetSize().y; }
  coord_t GetMinHeight() { return this->Self().GetSize().y; }
  coord_t GetMaxHeight() { return this->Self().GetSize().y; }
  void SetSuggestedWidth(coord_t) {}
  void SetSuggestedHeight(coord_t) {}
  ESizeCaps GetSizeCaps() { return ESizeCaps::FixedWidthFixedHeight; }
  VarSizePriority GetVarWidthPriority() { return 0; }
  VarSizePriority GetVarHeightPriority() { return 0; }
};

// The largest size a view may take along a free axis.
inline constexpr coord_t kUnboundedViewSize = 2147483647.0;

// The smallest and largest sizes from the view's size caps (asked anew at
// every call): a fixed axis keeps its suggested size, a free one ranges
// from 0 to kUnboundedViewSize.
template <class Base>
class RangesForSizeCapsMixin : public Base {
 public:
  using Base::Base;
  coord_t GetMinWidth() { return FixedWidth() ? this->Self().GetSuggestedWidth() : 0; }
  coord_t GetMaxWidth() { return FixedWidth() ? this->Self().GetSuggestedWidth() : kUnboundedViewSize; }
  coord_t GetMinHeight() { return FixedHeight() ? this->Self().GetSuggestedHeight() : 0; }
  coord_t GetMaxHeight() { return FixedHeight() ? this->Self().GetSuggestedHeight() : kUnboundedViewSize; }

 private:
  bool FixedWidth() {
    const ESizeCaps c = this->Self().GetSizeCaps();
    return c == ESizeCaps::FixedWidthFixedHeight || c == ESizeCaps::FixedWidthVariableHeight;
  }
  bool FixedHeight() {
    const ESizeCaps c = this->Self().GetSizeCaps();
    return c == ESizeCaps::FixedWidthFixedHeight || c == ESizeCaps::VariableWidthFixedHeight;
  }
};

// A view drawn from one texture of its own, which the level above makes in
// GenerateTexture(GLTextureId2&) and draws from GetTexture() in its Draw.
// The texture is generated again only after something the generation read
// has changed; its node is evicted when the view is destroyed.
template <class Base>
class OwnTextureMixin : public Base {
 public:
  using Base::Base;

  void OnDestroyView() {
    Base::OnDestroyView();
    texture_.node.Evict();
  }
  DependentTexture& GetTexture() { return texture_; }

 private:
  DependentTexture texture_{[this](GLTextureId2& t) { this->Self().GenerateTexture(t); }};
};

// The view painted into its own texture by the concrete class's
// CairoDraw(cairo_t*, const Box2d&) over its ambient size (nothing when
// either side is not positive), regenerated only after something the
// painting read has changed, and drawn as one quad: nearest filtering,
// premultiplied alpha, alpha 1.
template <class Base>
class DrawWithCairoMixin : public OwnTextureMixin<Base> {
 public:
  using OwnTextureMixin<Base>::OwnTextureMixin;

  void Draw() { DrawViewTexture(this->GetTexture(), false, true, 1.0); }
  void GenerateTexture(GLTextureId2& t) {
    GenerateCairoTexture(t, this->AsView(),
                         [this](cairo_t* cr, const Box2d& box) { this->Self().CairoDraw(cr, box); });
  }
};

// A new view of class V (constructed from args), registered with the
// thread's object space, as IView.
template <class V, class... Args>
ptr<IView> MakeRegisteredView(Args&&... args) {
  V* view = new V(std::forward<Args>(args)...);
  RegisterGcObject(view->AsIObject());
  return view->AsView();
}

}  // namespace orvo
