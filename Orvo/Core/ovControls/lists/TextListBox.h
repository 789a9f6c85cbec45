// The text list box: the items of a model as a column of text lines on a
// bevelled face, the model's selected item highlighted, a keyboard caret on
// one item, and the user's moves (commit false) and choices (commit true)
// reported to the model. It does not scroll itself: it asks for the size of
// all its items, and a scroll view around it shows a part. Registered as
// "TextListBox" by RegisterStandardControls and made by CreateTextListBox;
// the drop-down list shows its options in one.
//
// The texture holds the face and the items only; the caret's dotted outline
// and the selection's highlight are drawn with OpenGL over it at every
// drawing, so moving them never paints the texture again.
//
// Lists of any length cost what they show. Every item is one line (each
// line break in its text a space) of the height h of a line in the list's
// font, so item i's band runs from top(i) = Margins.Top
// + i * p to top(i) + p, with the pitch p = h + LineSpacing: the item under
// a point and an item's rectangle are a division and a multiplication.
// Only the items whose bands meet the part of the list being painted are
// laid out (on demand) and painted; their layouts stay cached until a
// painting of another part no longer needs them. The width is that of the
// widest of the first kWidthItems items (every item of a shorter list) at
// first; an item laid out later that is wider widens the list, at the next
// event of its window (a task it posts: the size cannot change while the
// window draws). When the count or the first items change, the width starts
// again from the items as they are now, widening as later ones are laid
// out; otherwise it never narrows. The height is that of
// all the bands. The list never asks the model about an index outside
// 0 <= i < n: the caret and the highlight of an index outside it show
// nothing, and Return then reports nothing.
#pragma once

#include <cairo.h>

#include <map>
#include <memory>

#include "ovControls/LookFactory.h"
#include "ovControls/ViewMixins.h"
#include "ovControls/gen/ITextListBoxModel.h"
#include "ovControls/gen/MTextListBoxFactory.h"
#include "ovControls/gen/TextListBoxFactory.h"
#include "ovControls/gen/TransientTextListBoxStateModel.h"
#include "ovControls/lists/CaretMixin.h"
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
  // How many of the first items the width is measured over.
  static constexpr int64 kWidthItems = 100;
  // The items [first, end).
  struct ItemRange {
    int64 first = 0, end = 0;
    friend bool operator==(const ItemRange&, const ItemRange&) = default;
  };

  // The number of items (asked of the model).
  int64 NumItems();
  // The height of a line in the list's font: every item's text height.
  coord_t LineHeight() { return lineHeight_.Get(); }
  // The item whose band holds y; -1 above the first band, below the last
  // or in an empty list.
  int64 GetItemAtY(coord_t y);
  // The items whose bands meet [y0, y1).
  ItemRange GetItemsBetween(coord_t y0, coord_t y1);
  // Where item i's highlight and caret outline go (x, y, w, h).
  Box2d GetItemRect(int64 i);
  // The caret's outline rectangle: the item rectangle of CaretPos, or
  // (0, 0, 0, 0) when CaretPos names no item.
  Box2d GetCaretRect() { return caretRect_.Get(); }
  // Item i's layout, brought up to date (made on first use).
  const TextLayout& ItemLayout(int64 i);
  // How many item layouts are cached.
  size_t CachedLayouts() const { return layouts_.size(); }
  // The widest item laid out since the items last changed, as the size
  // reads it.
  coord_t GetWidestItem() const {
    gen::ObserveTransientField(&widestItem_, const_cast<TextListBox*>(this)->AsIObject(),
                               "DrawTextListBoxMixin::WidestItem");
    return widestItem_;
  }

  const MTextListBoxFactory& Look() { return GetFactory().GetModel().Params; }

 private:
  class ItemLayoutNode;
  static TextListBox& Of(void* m) { return *static_cast<TextListBox*>(m); }
  gen::NodeOwner Owner() {
    return {this, [](void* m) { return Of(m).AsIObject(); }};
  }
  // The distance from one band's top to the next one's.
  coord_t Pitch() { return LineHeight() + Look().LineSpacing; }
  coord_t ComputeLineHeight();
  Point2d ComputeSize();
  Box2d ComputeCaretRect();
  // Drops the cached layouts of the items outside the range.
  void KeepLayoutsOf(const ItemRange& range);
  // An item was laid out `width` wide: a wider one than the list's width
  // widens it at the next event.
  void Measured(coord_t width);
  // Sets the caret and tells the model of the move.
  void MoveCaret(int64 i);

  std::map<int64, std::unique_ptr<ItemLayoutNode>> layouts_;
  // The layout the width is measured with.
  TextLayout measure_;
  // The widest item laid out; the widest one the size last held (of the
  // first items and widestItem_); the widest one laid out since, to be
  // taken into widestItem_ by the task posted when it was measured.
  coord_t widestItem_ = 0;
  coord_t sizedWidest_ = 0;
  coord_t widestLaidOut_ = 0;
  bool widening_ = false;
  // The count of items and the widest of the first ones when the size was
  // last computed.
  int64 sizedItems_ = -1;
  coord_t sizedFirst_ = 0;
  gen::DGCachedMember<coord_t> lineHeight_{Owner(), "DrawTextListBoxMixin::LineHeight",
                                           [](void* m) -> coord_t { return Of(m).ComputeLineHeight(); }};
  gen::DGCachedMember<Point2d> size_{Owner(), "DrawTextListBoxMixin::Size",
                                     [](void* m) -> Point2d { return Of(m).ComputeSize(); }};
  gen::DGCachedMember<Box2d> caretRect_{Owner(), "DrawTextListBoxMixin::GetCaretRect()",
                                        [](void* m) -> Box2d { return Of(m).ComputeCaretRect(); }};
};

}  // namespace orvo
