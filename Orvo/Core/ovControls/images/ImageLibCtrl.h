// The image library control (CreateImageLibCtrl, ovControls.ovd): a
// table of thumbnails that fills the table's width row by row. Its model,
// ImageLibraryTableModel, takes the library's names once, when it is made,
// and the thumbnail index t from the application's IImageLibCtrlModel;
// every cell is an ImageCtrl over an ImageReadOnlyViewModel of level
// min(k - 1, t) of its entry (k levels), fitted to T x T (T = 32 * 2^t),
// decoded in the background, centred in a cell with a margin of 1.
//
// The column count follows the table's ambient width (w / T, at least 1);
// a change of it drops every thumbnail (unlinking the linked ones), which
// are made again on request. The table's suggested width is its width in one
// column, the widest thumbnail's, read without the ambient width: a
// container that sizes the table by its suggested width (a row's column
// beside the one that takes the rest) gives it one column of thumbnails,
// where a width read from the columns would wait on itself. The counts, the
// children, the column widths and row heights and the suggested width are
// cached in six dependency-graph nodes.
//
// A name whose entry has left the library since shows an empty cell that
// counts 0 toward its column and row; entries are only ever looked up,
// never inserted (a lookup that inserted would write the replicated map).
//
// GUI thread, under the object-space lock of the window's event handling.
#pragma once

#include <sys/types.h>

#include <vector>

#include "ovControls/containers/TableCtrl.h"
#include "ovControls/gen/DragGridLines.h"
#include "ovControls/gen/GridMargins.h"
#include "ovControls/gen/IImageLibCtrlModel.h"
#include "ovControls/gen/IMImageCtrlModel.h"
#include "ovControls/gen/ITableCtrlModel.h"
#include "ovModel/gen/MImageLib.h"
#include "ovModel/gen/MMultiScaleImage.h"
#include "ovObject/ModelMixin.h"

namespace orvo {

// The thumbnail index as used: t kept between 0 and 20.
ssize_t ClampThumbsIndex(ssize_t t);
// The thumbnail limit of index t: 32 * 2^t pixels.
float64 ThumbnailLimit(ssize_t t);

class ImageLibraryTableModel final
    : public TableCtrlModelBaseMixin<ViewModelBaseMixin<IObjectBaseMixin<ImageLibraryTableModel>>> {
  using Base = TableCtrlModelBaseMixin<ViewModelBaseMixin<IObjectBaseMixin<ImageLibraryTableModel>>>;

 public:
  // Records a read of the library's map and copies its names in key order.
  ImageLibraryTableModel(MImageLib& lib, ssize_t t, ptr<IImageLibCtrlModel> m);
  ~ImageLibraryTableModel() override;

  ptr<ITableCtrlModel> AsModel() { return gen::InterfaceOf<ITableCtrlModel>(this); }
  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<ImageLibraryTableModel, IViewModel, ITableCtrlModel>(this, i);
  }
  void VisitObjects(IObjectVisitor& visitor);

  void OnDestroyViewModel();

  // ---- ITableCtrlModel
  ssize_t GetNumCols() { return numCols_.Get(); }
  ssize_t GetNumRows() { return numRows_.Get(); }
  void VisitChildViews(IViewVisitor& visitor);
  ptr<IView> GetCellView(ssize_t row, ssize_t col);
  MMargins GetCellMargins(ssize_t, ssize_t) { return MMargins{1, 1, 1, 1}; }
  coord_t GetSpecifiedColWidth(ssize_t c);
  coord_t GetSpecifiedRowHeight(ssize_t r);
  float64 GetColProportion(ssize_t) { return 1.0; }
  float64 GetRowProportion(ssize_t) { return 1.0; }
  MJustify GetJustification(ssize_t, ssize_t);
  VarSizePriority GetVarWidthPriority() { return 100; }
  VarSizePriority GetVarHeightPriority() { return 50; }
  // The widest thumbnail's width (0 for an empty library).
  coord_t GetSuggestedWidth() { return suggestedWidth_.Get(); }
  void DrawBelow(const GridMargins& gm, const DragGridLines& dgl, const Box2d& visibleRect);
  bool OnKey(const GridMargins&, const DragGridLines&, const WindowsKeyEvent& e) { return model_ && model_.OnKey(e); }
  bool OnMouseEvent(const GridMargins&, const DragGridLines&, MouseEvent& e) {
    return model_ && model_.OnMouseEvent(e);
  }

  // ---- what the thumbnails' input models ask
  bool OnKeyOnImage(ssize_t index, const WindowsKeyEvent& e);
  bool OnMouseEventOnImage(ssize_t index, MouseEvent& e);

  // ---- for the tests
  const std::vector<ImageName>& GetNames() const { return names_; }
  ssize_t GetThumbsIndex() const { return t_; }
  // The thumbnails made so far (null for a cell not made or empty).
  const std::vector<ptr<IView>>& GetChildSlots() const { return children_.slots; }

 private:
  struct Children {
    std::vector<ptr<IView>> slots;
    ssize_t rows = 0;
    ssize_t cols = 0;
  };
  class ChildrenNode final : public DGDepNode {
   public:
    explicit ChildrenNode(ImageLibraryTableModel& m) : m_(m) {}
    bool Recalculate() override;
    // The thumbnails may be linked: only the model's destruction drops them.
    bool CanEvict() override { return false; }
    void OnEvict() override { m_.children_ = Children{}; }
    xstring GetDescription() override { return xstring("ImageLibraryTableModel::GetChildren()"); }
    void VisitObjects(IObjectVisitor& visitor) override;

   private:
    ImageLibraryTableModel& m_;
  };

  static ptr<IObject> OwnerOf(void* self) { return static_cast<ImageLibraryTableModel*>(self)->AsIObject(); }
  static ssize_t ComputeNumCols(void* self);
  static ssize_t ComputeNumRows(void* self);
  static std::vector<int32> ComputeColWidths(void* self);
  static std::vector<int32> ComputeRowHeights(void* self);
  static coord_t ComputeSuggestedWidth(void* self);
  // The shown level of the named entry and its display size; null when the
  // entry has left the library or has no levels.
  const MMultiScaleImage* FindEntry(ssize_t index);
  int32 ShownLevel(const MMultiScaleImage& entry) const;
  Point2d ThumbnailSize(ssize_t index);
  std::vector<int32> Extents(bool rows);

  gen::DGCachedMember<ssize_t> numCols_{gen::NodeOwner{this, &OwnerOf}, "ImageLibraryTableModel::GetNumCols()",
                                        &ComputeNumCols, DGF_NO_STALE_PROPAGATION};
  gen::DGCachedMember<ssize_t> numRows_{gen::NodeOwner{this, &OwnerOf}, "ImageLibraryTableModel::GetNumRows()",
                                        &ComputeNumRows, DGF_NO_STALE_PROPAGATION};
  Children children_;
  ChildrenNode childrenNode_{*this};
  gen::DGCachedMember<std::vector<int32>> colWidths_{
      gen::NodeOwner{this, &OwnerOf}, "ImageLibraryTableModel::GetColWidths()", &ComputeColWidths};
  gen::DGCachedMember<std::vector<int32>> rowHeights_{
      gen::NodeOwner{this, &OwnerOf}, "ImageLibraryTableModel::GetRowHeights()", &ComputeRowHeights};
  gen::DGCachedMember<coord_t> suggestedWidth_{gen::NodeOwner{this, &OwnerOf},
                                               "ImageLibraryTableModel::GetSuggestedWidth()", &ComputeSuggestedWidth};
  MImageLib* lib_;
  ssize_t t_;
  float64 limit_;
  std::vector<ImageName> names_;
  ptr<IImageLibCtrlModel> model_;
};

// The input model of one thumbnail: its events go to the application's
// model with the image's name.
class MImageCtrlModel_For_ChildImage final
    : public ViewModelBaseMixin<IObjectBaseMixin<MImageCtrlModel_For_ChildImage>> {
 public:
  MImageCtrlModel_For_ChildImage(ImageLibraryTableModel* table, ssize_t index) : table_(table), index_(index) {}

  ptr<IMImageCtrlModel> AsModel() { return gen::InterfaceOf<IMImageCtrlModel>(this); }
  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<MImageCtrlModel_For_ChildImage, IViewModel, IMImageCtrlModel>(this, i);
  }
  void VisitObjects(IObjectVisitor& visitor) { VisitPtr(visitor, table_->AsIObject()); }

  bool OnKey(const WindowsKeyEvent& e) { return table_->OnKeyOnImage(index_, e); }
  bool OnMouseEvent(MouseEvent& e) { return table_->OnMouseEventOnImage(index_, e); }

 private:
  ImageLibraryTableModel* table_;
  ssize_t index_;
};

}  // namespace orvo
