// The level of a control sized by its one-line label: the label laid out in
// its factory's font at its natural width, kept by the node
// Names::kTextLayoutNode, and the control's fixed size around it, kept by
// Names::kSizeNode. The concrete class gives the size around the label's
// logical extents (SizeAroundLabel(const Box2i&)).
//
// The level expects the model level below it: ViewModelMixin with a model
// that answers GetLabel() (or a concrete class that gives the label itself,
// GetLabelText()) and a factory whose font_description node holds the
// look's font.
#pragma once

#include "ovControls/ViewMixins.h"
#include "ovObject/ModelMixin.h"
#include "ovView/TextLayout.h"

namespace orvo {

template <class Base, class Names>
class LabelLayoutMixin : public Base {
 public:
  using Base::Base;

  // The label laid out in the factory's font, brought up to date.
  const TextLayout& GetTextLayout() {
    textLayout_.Get();
    return layout_;
  }
  // The fixed size (width, height).
  Point2d GetSize() { return size_.Get(); }

  // After the levels below: the size, then the label's layout.
  void OnDestroyView() {
    Base::OnDestroyView();
    EvictLabelNodes();
  }
  void EvictLabelNodes() {
    size_.Evict();
    textLayout_.Evict();
  }

 private:
  static LabelLayoutMixin& Of(void* m) { return *static_cast<LabelLayoutMixin*>(m); }
  gen::NodeOwner Owner() {
    return {this, [](void* m) { return Of(m).Self().AsIObject(); }};
  }

  // The factory's font and the label; the layout's byte length is
  // the node's value.
  int32 ComputeTextLayout() {
    layout_.SetFont(this->GetFactory().font_description());
    if constexpr (requires(typename Base::Final& f) { f.GetLabelText(); }) layout_.SetText(this->Self().GetLabelText());
    else layout_.SetText(this->Model().GetLabel());
    return layout_.textLength;
  }
  Point2d ComputeSize() {
    GetTextLayout();
    return this->Self().SizeAroundLabel(layout_.GetPixelExtents());
  }

  TextLayout layout_ = TextLayout::Create();
  gen::DGCachedMember<int32> textLayout_{Owner(), Names::kTextLayoutNode,
                                         [](void* m) -> int32 { return Of(m).ComputeTextLayout(); }};
  gen::DGCachedMember<Point2d> size_{Owner(), Names::kSizeNode,
                                     [](void* m) -> Point2d { return Of(m).ComputeSize(); }};
};

}  // namespace orvo
