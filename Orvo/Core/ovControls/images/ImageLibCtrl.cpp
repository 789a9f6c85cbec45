/*
 * Lays out the images of a library as a table of thumbnails whose columns follow the width
 * available. The names are copied once at construction, and a cell's position in that list is the
 * index used for layout, cell views and input alike. Column count, row count, cell slots and
 * extents are computed from one another as cached nodes, while the cell views are made on first
 * request. Each cell looks its library entry up again by name, so an entry that has moved or gone
 * is handled at the time of use.
 */
#include "ovControls/images/ImageLibCtrl.h"

#include <algorithm>
#include <cmath>

#include "ovControls/containers/GridMargins.h"
#include "ovControls/gen/CreateImageCtrl.h"
#include "ovControls/gen/CreateImageLibCtrl.h"
#include "ovControls/gen/CreateTableCtrl.h"
#include "ovControls/images/ImageFieldNumbers.h"
#include "ovControls/images/ImageFieldView.h"
#include "ovObject/ObjectSpace.h"
#include "ovPersistStore/MapField.h"
#include "ovPersistStore/MapFieldWrites.h"
#include "ovView/Justify.h"

namespace orvo {

ssize_t ClampThumbsIndex(ssize_t t) { return std::clamp<ssize_t>(t, 0, 20); }
// Index 0 gives 32 pixels, 2 gives 128, and the clamp stops the growth at 20. The limit for index
// t equals the square that level t of an imported image fits.
float64 ThumbnailLimit(ssize_t t) { return std::ldexp(32.0, static_cast<int>(ClampThumbsIndex(t))); }

ImageLibraryTableModel::ImageLibraryTableModel(MImageLib& lib, ssize_t t, ptr<IImageLibCtrlModel> m)
    : lib_(&lib), t_(ClampThumbsIndex(t)), limit_(ThumbnailLimit(t)), model_(m) {
  const auto& map = lib.GetMap();  // the read is recorded
  const ptr<IBiDirIterator> it = MapField::GetIterator(map.TypedReference());
  // The key is copied because the iterator hands out a pointer to it; the order of iteration
  // becomes the order of the cells.
  for (const void* key = it.GetElement(); key != nullptr; it.Next(), key = it.GetElement())
    names_.push_back(*static_cast<const ImageName*>(key));
  it.Close();
}

ImageLibraryTableModel::~ImageLibraryTableModel() {
  numCols_.Evict();
  numRows_.Evict();
  childrenNode_.Evict();
  colWidths_.Evict();
  rowHeights_.Evict();
  suggestedWidth_.Evict();
}

void ImageLibraryTableModel::VisitObjects(IObjectVisitor& visitor) {
  Base::VisitObjects(visitor);
  VisitPtr(visitor, lib_->AsIObject());
  VisitPtr(visitor, model_);
  // The slots own the cell views made so far, so they must be reported or the collector could take
  // views still on show.
  for (auto& v : children_.slots) VisitPtr(visitor, v);
}

void ImageLibraryTableModel::ChildrenNode::VisitObjects(IObjectVisitor& visitor) {
  VisitPtr(visitor, m_.AsIObject());
}

void ImageLibraryTableModel::OnDestroyViewModel() {
  numCols_.Evict();
  numRows_.Evict();
  childrenNode_.Evict();
  colWidths_.Evict();
  rowHeights_.Evict();
  suggestedWidth_.Evict();
}

ssize_t ImageLibraryTableModel::ComputeNumCols(void* p) {
  auto& self = *static_cast<ImageLibraryTableModel*>(p);
  const ptr<ITableCtrl>& table = self.GetTableCtrl();
  const coord_t w = table ? table.GetAmbientViewWidth() : 0;
  // A width of 500 with a limit of 128 gives 3 columns. Without a table the width is 0, which
  // leads to one column below.
  const float64 c = std::trunc(w / self.limit_);
  // Also when the width is not a number, or not positive.
  if (!(c >= 1)) return 1;
  // The cap keeps the cast within range for huge or infinite widths.
  return c >= 1e15 ? static_cast<ssize_t>(1e15) : static_cast<ssize_t>(c);
}

ssize_t ImageLibraryTableModel::ComputeNumRows(void* p) {
  auto& self = *static_cast<ImageLibraryTableModel*>(p);
  const auto n = static_cast<ssize_t>(self.names_.size());
  if (n == 0) return 0;
  const ssize_t c = self.numCols_.Get();
  // Rounds up: 7 names in 3 columns give (7 + 2) / 3 = 3 rows. The division relies on
  // ComputeNumCols never giving less than 1.
  return (n + c - 1) / c;
}

bool ImageLibraryTableModel::ChildrenNode::Recalculate() {
  // The old views are unlinked from their window before their slots are replaced. The new slots
  // start empty and GetCellView fills them.
  for (ptr<IView>& v : m_.children_.slots) UnlinkViewFromItsWindow(v);
  Children fresh;
  fresh.rows = m_.numRows_.Get();
  fresh.cols = m_.numCols_.Get();
  // Cells after the last name stay empty: no slot is kept for them.
  const auto n = static_cast<ssize_t>(m_.names_.size());
  fresh.slots.resize(static_cast<std::size_t>(std::min(n, fresh.rows * fresh.cols)));
  m_.children_ = std::move(fresh);
  return true;
}

void ImageLibraryTableModel::VisitChildViews(IViewVisitor& visitor) {
  for (auto& v : children_.slots) visitor.Visit(v);
}

// Gives null for an index out of range, for a name no longer in the map and for an entry without
// levels. ShownLevel relies on the last of these, as it subtracts 1 from NumImages.
const MMultiScaleImage* ImageLibraryTableModel::FindEntry(ssize_t index) {
  if (index < 0 || index >= static_cast<ssize_t>(names_.size())) return nullptr;
  const MMultiScaleImage* entry = lib_->GetModel().Map.Find(names_[static_cast<std::size_t>(index)]);
  return entry && entry->NumImages > 0 ? entry : nullptr;
}

int32 ImageLibraryTableModel::ShownLevel(const MMultiScaleImage& entry) const {
  // With index 3 and an entry of two levels, level 1 is shown, the largest there is. With index 1
  // and five levels it is also level 1, which fits the limit of 64.
  return static_cast<int32>(std::min<ssize_t>(entry.NumImages - 1, t_));
}

ptr<IView> ImageLibraryTableModel::GetCellView(ssize_t row, ssize_t col) {
  childrenNode_.Evaluate();
  const ssize_t i = row * children_.cols + col;
  // The column needs its own check: with 3 columns, row 0 and column 3 would give index 3, which
  // is the first cell of row 1.
  if (row < 0 || col < 0 || col >= children_.cols || i >= static_cast<ssize_t>(children_.slots.size())) return nullptr;
  // A reference, so that the view assigned below stays in children_ and later calls return the
  // same one.
  ptr<IView>& slot = children_.slots[static_cast<std::size_t>(i)];
  if (slot) return slot;
  const MMultiScaleImage* entry = FindEntry(i);
  if (entry == nullptr) return nullptr;
  const int32 level = ShownLevel(*entry);
  const ImageName& name = names_[static_cast<std::size_t>(i)];
  Path path = gen::MapEntryPath(MImageLib::ModelPath_Map(), name);
  path.PushIndex(kMultiScaleImagesField);
  path.PushIndex(static_cast<uint32>(level));
  // The lambda holds a plain pointer; the owner stored beside it in the source is what keeps the
  // library reachable.
  MImageLib* lib = lib_;
  // The entry is found anew at every use: the tree may have moved it. An
  // element beyond the end of Images reads as an empty image.
  ImageFieldSource source{lib->AsIObject(), path, [lib, name, level]() -> MImage* {
                            MMultiScaleImage* e = lib->GetModel().Map.Find(name);
                            if (e == nullptr || level >= e->Images.Count()) return nullptr;
                            return &e->Images[level];
                          }};
  auto* input = new MImageCtrlModel_For_ChildImage(this, i);
  RegisterGcObject(input->AsIObject());
  // Uses the same limit as ThumbnailSize, so the picture's display size agrees with the column and
  // row extents.
  auto* model = new ImageReadOnlyViewModel(source, limit_, limit_, input->AsModel());
  RegisterGcObject(model->AsIObject());
  AssignViewWithTableCellContext(slot, row, col, CreateImageCtrl(model->AsModel()));
  return slot;
}

// Works from the stored size alone, so the layout needs neither the cell's view nor a decoded
// picture.
Point2d ImageLibraryTableModel::ThumbnailSize(ssize_t index) {
  const MMultiScaleImage* entry = FindEntry(index);
  if (entry == nullptr) return Point2d{0, 0};
  const int32 level = ShownLevel(*entry);
  if (level >= entry->Images.Count()) return Point2d{0, 0};
  bool resize = false;
  return FitImageDisplaySize(entry->Images[level].Size, limit_, limit_, resize);
}

std::vector<int32> ImageLibraryTableModel::Extents(bool rows) {
  lib_->GetMap();  // the read is recorded
  const ssize_t cols = numCols_.Get();
  const ssize_t count = rows ? numRows_.Get() : cols;
  std::vector<int32> extents(static_cast<std::size_t>(std::max<ssize_t>(count, 0)), 0);
  const auto n = static_cast<ssize_t>(names_.size());
  for (ssize_t i = 0; i < n; ++i) {
    const Point2d size = ThumbnailSize(i);
    // With 3 columns, index 5 falls in row 1 and column 2. The column count is at least 1, and the
    // rows were rounded up from the same names, so the position stays within extents.
    int32& e = extents[static_cast<std::size_t>(rows ? i / cols : i % cols)];
    // Fractions are cut off: a thumbnail 85.3 high counts as 85.
    e = std::max(e, static_cast<int32>(rows ? size.y : size.x));
  }
  return extents;
}

std::vector<int32> ImageLibraryTableModel::ComputeColWidths(void* p) {
  return static_cast<ImageLibraryTableModel*>(p)->Extents(false);
}
std::vector<int32> ImageLibraryTableModel::ComputeRowHeights(void* p) {
  return static_cast<ImageLibraryTableModel*>(p)->Extents(true);
}

// The one column's width as Extents gives it (the margins between columns
// are 0), without the column count.
coord_t ImageLibraryTableModel::ComputeSuggestedWidth(void* p) {
  auto& self = *static_cast<ImageLibraryTableModel*>(p);
  // Reading numCols_ here would make the suggested width depend on the width the table has been
  // given, so only the thumbnails are measured.
  self.lib_->GetMap();  // the read is recorded
  int32 widest = 0;
  const auto n = static_cast<ssize_t>(self.names_.size());
  for (ssize_t i = 0; i < n; ++i) widest = std::max(widest, static_cast<int32>(self.ThumbnailSize(i).x));
  return widest;
}

coord_t ImageLibraryTableModel::GetSpecifiedColWidth(ssize_t c) {
  const std::vector<int32>& w = colWidths_.Get();
  // An index outside the computed columns gives width 0 instead of reading past the end; rows are
  // handled the same way.
  return c >= 0 && c < static_cast<ssize_t>(w.size()) ? w[static_cast<std::size_t>(c)] : 0;
}
coord_t ImageLibraryTableModel::GetSpecifiedRowHeight(ssize_t r) {
  const std::vector<int32>& h = rowHeights_.Get();
  return r >= 0 && r < static_cast<ssize_t>(h.size()) ? h[static_cast<std::size_t>(r)] : 0;
}

MJustify ImageLibraryTableModel::GetJustification(ssize_t, ssize_t) {
  return JustifyAs(EHorizJustification::Centre, EVertJustification::Centre);
}

void ImageLibraryTableModel::DrawBelow(const GridMargins& gm, const DragGridLines& dgl, const Box2d&) {
  DrawDarkRedGridMarginsRaised(gm, dgl);
}

bool ImageLibraryTableModel::OnKeyOnImage(ssize_t index, const WindowsKeyEvent& e) {
  // The cell index is turned back into a name, since the receiver knows images by name. False
  // means that the event was not taken.
  if (!model_ || index < 0 || index >= static_cast<ssize_t>(names_.size())) return false;
  return model_.OnKeyOnImage(names_[static_cast<std::size_t>(index)], e);
}
bool ImageLibraryTableModel::OnMouseEventOnImage(ssize_t index, MouseEvent& e) {
  if (!model_ || index < 0 || index >= static_cast<ssize_t>(names_.size())) return false;
  return model_.OnMouseEventOnImage(names_[static_cast<std::size_t>(index)], e);
}

ptr<IView> CreateImageLibCtrl(MImageLib& lib, ptr<IImageLibCtrlModel> m) {
  // Without a model the index is 0, so thumbnails are limited to 32 pixels, and events on the
  // images are answered with false.
  const ssize_t t = m ? m.GetThumbsIndex() : 0;
  auto* model = new ImageLibraryTableModel(lib, t, m);
  RegisterGcObject(model->AsIObject());
  return CreateTableCtrl(model->AsModel());
}

}  // namespace orvo
