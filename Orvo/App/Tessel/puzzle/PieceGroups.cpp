/*
 * Derives the groups of joined pieces from the model's join flags and merges them in place
 * afterwards. A build runs a union-find over the flags, then lists the groups by ascending leader;
 * the binary search in GroupIndexOf relies on that order, and MergeGroups keeps it. JoinIfAdjacent
 * works the other way: it writes one flag into the model and leaves the groups as they are until a
 * later build or merge.
 */
#include "Tessel/puzzle/PieceGroups.h"

#include <algorithm>
#include <utility>

#include "Tessel/puzzle/TesselModel.h"
#include "ovTessel/gen/MTessel.h"
#include "ovTessel/gen/MTesselPieceJoin.h"
#include "ovUtils/Exceptions.h"

namespace orvo {
namespace {

Box2d UnionOf(const Box2d& a, const Box2d& b) {
  const float64 left = std::min(a.x, b.x), top = std::min(a.y, b.y);
  const float64 right = std::max(a.x + a.w, b.x + b.w), bottom = std::max(a.y + a.h, b.y + b.h);
  return {left, top, right - left, bottom - top};
}

// The merges of a build, made in the order the flags ask for them, on a
// union-find whose roots are the leaders (a merge makes the smaller leader
// the root) and whose groups keep their members in linked lists, so that a
// merge appends in constant time and the members come out in the order that
// merging one group list into another gives.
class GroupMerger {
 public:
  // Each piece starts as its own root and as the last member of a one-piece list; -1 in next_ ends
  // a list.
  GroupMerger(std::vector<PieceGroupInfo>& info) : info_(info), parent_(info.size()), next_(info.size(), -1), last_(info.size()) {
    for (std::size_t i = 0; i < info.size(); ++i) parent_[i] = last_[i] = static_cast<int32>(i);
  }

  int32 Find(int32 i) {
    while (parent_[i] != i) {
      // Pointing i at its grandparent shortens later searches; a root is its own parent, so no
      // root changes.
      parent_[i] = parent_[parent_[i]];
      i = parent_[i];
    }
    return i;
  }

  void Union(int32 i, int32 j) {
    int32 a = Find(i), b = Find(j);
    if (a == b) return;
    // Keeping the smaller root makes every leader the smallest piece of its group, which Emit
    // relies on.
    if (a > b) std::swap(a, b);
    info_[a].Box = UnionOf(info_[a].Box, info_[b].Box);
    parent_[b] = a;
    // The list of b is hung after the last member of a, so members need not ascend: in a 2 x 2
    // board, joining 0-2, 1-3 and then 2-3 gives 0, 2, 1, 3.
    next_[last_[a]] = b;
    last_[a] = last_[b];
  }

  void Emit(std::vector<std::vector<int32>>& groups) {
    const int32 n = static_cast<int32>(info_.size());
    for (int32 i = 0; i < n; ++i) {
      const int32 leader = Find(i);
      info_[i].Leader = leader;
      // A leader is its group's smallest piece, so going up through i emits the groups in the
      // order of their leaders.
      if (leader != i) continue;
      std::vector<int32>& members = groups.emplace_back();
      for (int32 m = i; m >= 0; m = next_[m]) members.push_back(m);
    }
  }

 private:
  std::vector<PieceGroupInfo>& info_;
  std::vector<int32> parent_, next_, last_;
};

}  // namespace

void PieceGroups::BuildGroups(const MTessel& tessel, std::shared_ptr<const TesselGeom> geom) {
  Build(std::move(geom), tessel.GetPieceJoins());
}

void PieceGroups::Build(std::shared_ptr<const TesselGeom> geom, const DynArray<MTesselPieceJoin>& joins) {
  Geom = std::move(geom);
  Groups.clear();
  PieceInfo.clear();
  // Without a geometry there are no pieces and no groups, so the lookups find nothing and
  // JoinIfAdjacent returns before it reads Geom.
  if (!Geom) return;
  const int32 n = Geom->NumPieces(), cols = Geom->NumCols;
  PieceInfo.resize(static_cast<std::size_t>(n));
  for (int32 i = 0; i < n; ++i) PieceInfo[i] = {i, Geom->PieceBoxes[i]};
  GroupMerger merger(PieceInfo);
  const int32 flagged = std::min(n, joins.Count());
  for (int32 i = 0; i < flagged; ++i) {
    // A flag that names no neighbour (the last column's right, the last
    // row's bottom) can only come from a faulty peer: it joins nothing.
    if (joins[i].JoinedOnRight && i % cols + 1 < cols) merger.Union(i, i + 1);
    if (joins[i].JoinedOnBottom && i + cols < n) merger.Union(i, i + cols);
  }
  Groups.reserve(static_cast<std::size_t>(n));
  merger.Emit(Groups);
}

int32 PieceGroups::GroupIndexOf(int32 piece) const {
  if (piece < 0 || piece >= NumPieces()) return -1;
  const int32 leader = PieceInfo[piece].Leader;
  const auto at = std::lower_bound(Groups.begin(), Groups.end(), leader,
                                   [](const std::vector<int32>& g, int32 l) { return g.front() < l; });
  if (at == Groups.end() || at->front() != leader) return -1;
  return static_cast<int32>(at - Groups.begin());
}

void PieceGroups::UnionPieces(int32 i, int32 j) {
  // A piece that does not exist gives -1 and is skipped here, so MergeGroups does not throw for
  // it.
  const int32 gi = GroupIndexOf(i), gj = GroupIndexOf(j);
  if (gi >= 0 && gj >= 0 && gi != gj) MergeGroups(gi, gj);
}

int32 PieceGroups::MergeGroups(int32 gi, int32 gj) {
  const int32 count = static_cast<int32>(Groups.size());
  if (gi < 0 || gj < 0 || gi >= count || gj >= count) throw ProgrammingErrorException("MergeGroups: no such group");
  if (gi == gj) return gi;
  // With gi the smaller index, erasing gj does not move gi, and the leaders stay in ascending
  // order.
  if (gi > gj) std::swap(gi, gj);
  const int32 a = Groups[gi].front(), b = Groups[gj].front();
  PieceInfo[a].Box = UnionOf(PieceInfo[a].Box, PieceInfo[b].Box);
  // The leaders are rewritten from the list of gj, so this must come before that list is erased.
  for (int32 m : Groups[gj]) PieceInfo[m].Leader = a;
  Groups[gi].insert(Groups[gi].end(), Groups[gj].begin(), Groups[gj].end());
  Groups.erase(Groups.begin() + gj);
  return gi;
}

bool PieceGroups::JoinIfAdjacent(MTessel* tessel, int32 gi, int32 gj) const {
  const int32 count = static_cast<int32>(Groups.size());
  if (gi < 0 || gj < 0 || gi >= count || gj >= count || gi == gj) return false;
  // Walking the smaller group is enough, as adjacency is symmetric, and costs at most four lookups
  // per member.
  const bool firstIsSmaller = Groups[gi].size() <= Groups[gj].size();
  const std::vector<int32>& visited = firstIsSmaller ? Groups[gi] : Groups[gj];
  const int32 other = (firstIsSmaller ? Groups[gj] : Groups[gi]).front();
  const int32 n = NumPieces(), cols = Geom->NumCols;
  auto ledByOther = [&](int32 piece) { return PieceInfo[piece].Leader == other; };
  for (int32 p : visited) {
    const int32 col = p % cols;
    if (p - cols >= 0 && ledByOther(p - cols)) {
      // The flag belongs to the upper or left piece of a pair: with 4 columns, piece 5 joins
      // upwards through piece 1's bottom flag.
      SetPieceJoinedOnBottom(tessel, p - cols, true);
      return true;
    }
    // The column test stops a wrap to the row above: with 4 columns, piece 4 has no left neighbour
    // although piece 3 exists.
    if (col > 0 && ledByOther(p - 1)) {
      SetPieceJoinedOnRight(tessel, p - 1, true);
      return true;
    }
    if (p + cols < n && ledByOther(p + cols)) {
      SetPieceJoinedOnBottom(tessel, p, true);
      return true;
    }
    if (col + 1 < cols && ledByOther(p + 1)) {
      SetPieceJoinedOnRight(tessel, p, true);
      return true;
    }
  }
  return false;
}

}  // namespace orvo
