// The sizes every grid container caches (the table, the auto table and the
// grid layout): its column and row margin totals, its suggested, smallest
// and largest width and height, and its grid margins, each a node of the
// dependency graph named after the container's drawing level, as in
// "DrawTableCtrlMixin::GetSuggestedWidth()". This level answers the view's
// size questions from the nodes; the container computes each value through
// its own functions, reached through Self():
//
//   coord_t ComputeTotalMargins(bool rows);
//   coord_t ComputeExtent(bool rows, ExtentMeasure what);  // suggested, min, max
//   GridMargins ComputeGridMargins();
//
// and names the nodes by the prefix kSizeNodePrefix ("DrawTableCtrlMixin::").
#pragma once

#include <array>
#include <string>

#include "ovControls/containers/ContainerViews.h"
#include "ovObject/ModelMixin.h"

namespace orvo {

template <class Base>
class GridSizeNodesMixin : public Base {
 public:
  using Base::Base;
  GridSizeNodesMixin(const GridSizeNodesMixin&) = delete;
  GridSizeNodesMixin& operator=(const GridSizeNodesMixin&) = delete;

  coord_t GetSuggestedWidth() { return extent_[0][0].Get(); }
  coord_t GetSuggestedHeight() { return extent_[1][0].Get(); }
  coord_t GetMinWidth() { return extent_[0][1].Get(); }
  coord_t GetMinHeight() { return extent_[1][1].Get(); }
  coord_t GetMaxWidth() { return extent_[0][2].Get(); }
  coord_t GetMaxHeight() { return extent_[1][2].Get(); }
  coord_t GetTotalColMargins() { return totalMargins_[0].Get(); }
  coord_t GetTotalRowMargins() { return totalMargins_[1].Get(); }
  const GridMargins& GetGridMargins() { return gridMargins_.Get(); }

 protected:
  // The nine nodes: the margin totals (columns, rows), the suggested,
  // smallest and largest width, the same heights, the grid margins.
  std::array<DGBaseNode*, 9> SizeNodes() {
    return {&totalMargins_[0], &totalMargins_[1], &extent_[0][0], &extent_[1][0], &extent_[0][1],
            &extent_[1][1],    &extent_[0][2],    &extent_[1][2], &gridMargins_};
  }

 private:
  static GridSizeNodesMixin& Of(void* m) { return *static_cast<GridSizeNodesMixin*>(m); }
  gen::NodeOwner Owner() {
    return {this, [](void* m) { return Of(m).Self().AsIObject(); }};
  }
  const char* Name(int i) {
    static const char* const kQuantities[] = {
        "GetTotalColMargins()", "GetTotalRowMargins()", "GetSuggestedWidth()", "GetSuggestedHeight()",
        "GetMinWidth()",        "GetMinHeight()",       "GetMaxWidth()",       "GetMaxHeight()",
        "GetGridMargins()"};
    names_[static_cast<size_t>(i)] = std::string(Base::Final::kSizeNodePrefix) + kQuantities[i];
    return names_[static_cast<size_t>(i)].c_str();
  }
  // (Templates, so that they are compiled once the container is complete.)
  template <bool rows>
  static coord_t TotalMargins(void* m) {
    return Of(m).Self().ComputeTotalMargins(rows);
  }
  template <bool rows, ExtentMeasure what>
  static coord_t Extent(void* m) {
    return Of(m).Self().ComputeExtent(rows, what);
  }
  template <int = 0>
  static GridMargins Margins(void* m) {
    return Of(m).Self().ComputeGridMargins();
  }
  template <class T>
  using Node = gen::DGCachedMember<T>;

  // The nodes' names, made before the nodes that point at them.
  std::array<std::string, 9> names_;
  Node<coord_t> totalMargins_[2] = {{Owner(), Name(0), &TotalMargins<false>}, {Owner(), Name(1), &TotalMargins<true>}};
  // [widths, heights][suggested, min, max]
  Node<coord_t> extent_[2][3] = {
      {{Owner(), Name(2), &Extent<false, ExtentMeasure::Suggested>},
       {Owner(), Name(4), &Extent<false, ExtentMeasure::Min>},
       {Owner(), Name(6), &Extent<false, ExtentMeasure::Max>}},
      {{Owner(), Name(3), &Extent<true, ExtentMeasure::Suggested>},
       {Owner(), Name(5), &Extent<true, ExtentMeasure::Min>},
       {Owner(), Name(7), &Extent<true, ExtentMeasure::Max>}}};
  Node<GridMargins> gridMargins_{Owner(), Name(8), &Margins<>};
};

}  // namespace orvo
