// The text list box: the items of a model as a column of text lines on a
// bevelled face, the model's selected item highlighted, a keyboard caret on
// one item, and the user's moves (commit false) and choices (commit true)
// reported to the model. It does not scroll: it asks for the size of all its
// items. Registered as "TextListBox" by RegisterStandardControls and made by
// CreateTextListBox; the drop-down list shows its options in one.
//
// The texture holds the face and the items only; the caret's dotted outline
// and the selection's highlight are drawn with OpenGL over it at every
// drawing, so moving them never paints the texture again.
//
// Item i's band runs from top(i) to top(i) + h(i) + LineSpacing, where
// top(0) = Margins.Top, top(i + 1) is the end of band i and h(i) is the
// height of the item's layout. The list never asks the model about an index
// outside 0 <= i < n: the caret and the highlight of an index outside it
// show nothing, and Return then reports nothing.
#pragma once

#include <cairo.h>

#include <map>
#include <memory>

#include "ovControls/LookFactory.h"
#include "ovControls/ViewMixins.h"
#include "ovControls/lists/CaretMixin.h"
#include "ovControls/ovControls.gen.h"
#include "ovObject/ModelMixin.h"
#include "ovView/TextLayout.h"

namespace orvo {

// The key codes of the window toolkit that the lists and the tree act on.
enum ListKeyCode : int32 {
  kKeyReturn = 13,
  kKeyEnd = 312,
  kKeyHome = 313,
  kKeyLeft = 314,
  kKeyUp = 315,
  kKeyRight = 316,
  kKeyDown = 317,
  kKeyPageUp = 366,
  kKeyPageDown = 367,
};

class TextListBox;

// The factory registered as "TextListBox".
class TextListBoxFactoryObject final
    : public LookFactoryMixin<TextListBoxFactoryObject,
                              TextListBoxFactory_interface_mixin<
                                  TextListBoxFactoryObject,
                                  TextListBoxFactory_model_mixin<TextListBoxFactoryObject,
                                                                 IObjectBaseMixin<TextListBoxFactoryObject>>>,
                              TextListBox, ITextListBoxModel> {
 public:
  explicit TextListBoxFactoryObject(const MTextListBoxFactory& look) { _model_.Params = look; }
  const ReflectedClass* GetReflectedClass() { return &GetReflectedClass_TextListBoxFactory(); }
};

class TextListBox final
    : public FixedViewSizeMixin<DrawWithCairoMixin<CaretMixin<TransientTextListBoxStateModel_model_mixin<
          TextListBox,
          ViewModelMixin<BaseViewMixin<IObjectBaseMixin<TextListBox>>, ITextListBoxModel, TextListBoxFactoryObject>>>>> {
 public:
  TextListBox(ptr<ITextListBoxModel> model, TextListBoxFactoryObject* factory);
  ~TextListBox() override;

  // ---- IView
  void Draw();
  bool OnMouseEvent(MouseEvent& e);
  bool OnKey(const WindowsKeyEvent& k);
  void OnDestroyView();

  // ---- the levels' hooks
  Point2d GetSize() { return size_.Get(); }
  void CairoDraw(cairo_t* cr, const Box2d& box);

  // ---- item geometry
  // The number of items (asked of the model).
  int64 NumItems();
  // The item whose band holds y; -1 above the first band, below the last
  // or in an empty list.
  int64 GetItemAtY(coord_t y);
  // Where item i's highlight and caret outline go (x, y, w, h).
  Box2d GetItemRect(int64 i);
  // The caret's outline rectangle: the item rectangle of CaretPos, or
  // (0, 0, 0, 0) when CaretPos names no item.
  Box2d GetCaretRect() { return caretRect_.Get(); }
  // Item i's layout, brought up to date (made on first use).
  const TextLayout& ItemLayout(int64 i);
  // How many item layouts are cached.
  size_t CachedLayouts() const { return layouts_.size(); }

  const MTextListBoxFactory& Look() { return GetFactory().GetModel().Params; }

 private:
  class ItemLayoutNode;
  static TextListBox& Of(void* m) { return *static_cast<TextListBox*>(m); }
  gen::NodeOwner Owner() {
    return {this, [](void* m) { return Of(m).AsIObject(); }};
  }
  coord_t ItemHeight(int64 i);
  Point2d ComputeSize();
  Box2d ComputeCaretRect();
  // Sets the caret and tells the model of the move.
  void MoveCaret(int64 i);

  std::map<int64, std::unique_ptr<ItemLayoutNode>> layouts_;
  gen::DGCachedMember<Point2d> size_{Owner(), "DrawTextListBoxMixin::Size",
                                     [](void* m) -> Point2d { return Of(m).ComputeSize(); }};
  gen::DGCachedMember<Box2d> caretRect_{Owner(), "DrawTextListBoxMixin::GetCaretRect()",
                                        [](void* m) -> Box2d { return Of(m).ComputeCaretRect(); }};
};

}  // namespace orvo
