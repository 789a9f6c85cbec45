// Groups of joined pieces. The model stores only, per piece, whether it is
// joined to its right and to its lower neighbour; every machine derives the
// same groups, leaders and group boxes from those flags.
//
// Invariants after every build and merge: every piece is in exactly one
// group; a group's first member is its leader, its smallest piece; groups
// are ordered by their leaders; a leader's box is the union of its members'
// boxes. The order of the members is that of the merges: a merge appends the
// members of the group with the greater leader to the other's.
#pragma once

#include <memory>
#include <vector>

#include "Tessel/puzzle/TesselGeom.h"
#include "ovUtils/DynArray.h"

namespace orvo {

class MTessel;
struct MTesselPieceJoin;

struct PieceGroupInfo {
  int32 Leader = 0;  // the leader of the piece's group
  // For a leader, its group's box; for another member, the box of the group
  // it led before it was merged (not used). Picture pixels.
  Box2d Box{};
};

class PieceGroups {
 public:
  // The geometry the groups were built from (piece boxes, rows, columns).
  std::shared_ptr<const TesselGeom> Geom;
  std::vector<std::vector<int32>> Groups;
  std::vector<PieceGroupInfo> PieceInfo;

  // Rebuilds from the model's join flags (read through the read barrier).
  void BuildGroups(const MTessel& tessel, std::shared_ptr<const TesselGeom> geom);
  // Rebuilds from join flags: entry i is piece i's (missing entries are not
  // joined, entries beyond the pieces and flags that name no neighbour are
  // ignored).
  void Build(std::shared_ptr<const TesselGeom> geom, const DynArray<MTesselPieceJoin>& joins);

  int32 NumPieces() const { return static_cast<int32>(PieceInfo.size()); }
  // The index in Groups of the piece's group; -1 for a piece there is not.
  int32 GroupIndexOf(int32 piece) const;
  // Merges the groups of pieces i and j when they differ.
  void UnionPieces(int32 i, int32 j);
  // Merges groups gi and gj into the one with the smaller index (the smaller
  // leader), which keeps its leader and position; answers its index. Equal
  // indices change nothing; an index that names no group raises
  // ProgrammingErrorException.
  int32 MergeGroups(int32 gi, int32 gj);
  // When some member of one group is a neighbour of the other group, writes
  // one join flag into the model for that pair (recorded) and answers true;
  // false, with nothing written, when the groups are not adjacent or an
  // index names no group or both name the same.
  bool JoinIfAdjacent(MTessel* tessel, int32 gi, int32 gj) const;
};

}  // namespace orvo
