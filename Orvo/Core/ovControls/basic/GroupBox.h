// The group box: an etched frame around one child, its top edge
// interrupted by a label. It has no view of its own: its factory (registered
// as "GroupBox", used by CreateGroupBox) makes a bordered control
// (UBorderCtrl) over a GroupBox_UBorderCtrlModel, which draws the frame and
// the label, gives the margins that place the child inside the frame, and
// asks the application's IGroupBoxModel for the child.
#pragma once

#include <cairo.h>

#include "ovControls/LookFactory.h"
#include "ovControls/ViewMixins.h"
#include "ovControls/basic/BorderCtrl.h"
#include "ovControls/gen/GroupBoxFactory.h"
#include "ovControls/gen/IGroupBoxModel.h"
#include "ovControls/gen/IUBorderCtrlModel.h"
#include "ovControls/gen/MGroupBoxFactory.h"
#include "ovObject/ModelMixin.h"
#include "ovView/TextLayout.h"

namespace orvo {

// Adds the frame's path for the rectangle (X, Y, W, H) on pixel centres
// (L = X + 0.5, R = X + W - 0.5, T = Y + 0.5, B = Y + H - 0.5), each corner
// cut by a 45-degree segment of `bevel` along both edges, the top edge open
// from g0 to g1.
void GroupBoxFramePath(cairo_t* cr, const Box2d& r, float64 bevel, float64 g0, float64 g1);

// Draws a group box's frame and label into the rectangle: the label's
// logical extents (lw, lh) drop the frame's top by trunc(lh / 2) so that it
// runs through the label's middle; the gap runs from x + TextIndent to
// x + TextIndent + 2 TextMargin + lw; the frame is stroked one pixel wide
// in the highlight colour one pixel inside, then in the dark colour; the
// label is shown with its top-left at (x + TextIndent + TextMargin, y).
void PaintGroupBox(cairo_t* cr, const Box2d& rect, const MGroupBoxFactory& look, const TextLayout& label);

class GroupBoxFactoryObject;

// The border model of a group box: the frame and the label drawn from the
// factory's look and the model's label; the margins place the child inside
// the frame (the label's height above it). The application model's own
// life-cycle calls are not made.
class GroupBox_UBorderCtrlModel final
    : public ViewModelMixin<ViewModelBaseMixin<IObjectBaseMixin<GroupBox_UBorderCtrlModel>>, IGroupBoxModel,
                            GroupBoxFactoryObject> {
 public:
  using ViewModelMixin::ViewModelMixin;

  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<GroupBox_UBorderCtrlModel, IViewModel, IUBorderCtrlModel>(this, i);
  }

  ptr<IView> CreateChildView() { return Model().CreateView(); }
  void DrawBorder(cairo_t* cr, const Box2d& rect);
  coord_t GetLeftMargin();
  coord_t GetTopMargin();
  coord_t GetRightMargin();
  coord_t GetBottomMargin();
  void OnDestroyViewModel() { textLayout_.Evict(); }

  // The label laid out in the factory's font, brought up to date.
  const TextLayout& GetTextLayout() {
    textLayout_.Get();
    return layout_;
  }

 private:
  static GroupBox_UBorderCtrlModel& Of(void* m) { return *static_cast<GroupBox_UBorderCtrlModel*>(m); }
  int32 ComputeTextLayout();
  const MGroupBoxFactory& Look();

  TextLayout layout_ = TextLayout::Create();
  gen::DGCachedMember<int32> textLayout_{{this, [](void* m) { return Of(m).AsIObject(); }},
                                         "GroupBox_UBorderCtrlModel::GetTextLayout()",
                                         [](void* m) -> int32 { return Of(m).ComputeTextLayout(); }};
};

// The factory registered as "GroupBox".
class GroupBoxFactoryObject final
    : public LookFactoryMixin<GroupBoxFactoryObject,
                              GroupBoxFactory_interface_mixin<
                                  GroupBoxFactoryObject,
                                  GroupBoxFactory_model_mixin<GroupBoxFactoryObject, IObjectBaseMixin<GroupBoxFactoryObject>>>,
                              UBorderCtrl, IGroupBoxModel> {
 public:
  explicit GroupBoxFactoryObject(const MGroupBoxFactory& look) { _model_.Params = look; }
  const ReflectedClass* GetReflectedClass() { return &GetReflectedClass_GroupBoxFactory(); }
  // A bordered control over a new border model of the IGroupBoxModel; null
  // for any other interface, and for a null model.
  ptr<IView> CreateView(const ReflectedInterface* ri, AnyInterface vm);
};

// A group box's model of a child view (the same at every call) and a label.
class SimpleGroupBoxModel final : public ViewModelBaseMixin<IObjectBaseMixin<SimpleGroupBoxModel>> {
 public:
  SimpleGroupBoxModel(ptr<IView> view, const xstring& label) : view_(view), label_(label) {}

  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<SimpleGroupBoxModel, IViewModel, IGroupBoxModel>(this, i);
  }
  void VisitObjects(IObjectVisitor& visitor) { VisitPtr(visitor, view_); }

  ptr<IView> CreateView() { return view_; }
  xstring GetLabel() { return label_; }

 private:
  ptr<IView> view_;
  xstring label_;
};

}  // namespace orvo
