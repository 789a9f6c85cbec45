// What one user has selected in a drawing: whole elements, and single
// vertices of paths. Both collections are ordered by object address, so
// walking them is deterministic for one run of the program and cheap to
// compare. The selection holds plain pointers; its holder (the Drawing)
// hands the objects to the collector.
#pragma once

#include <map>
#include <set>

#include "ovObject/IObject.h"

namespace orvo {

class PGePath;
class PPathVertex;
class TextWriter;

struct DrawingSelection {
  // Selected elements: the element's object and its IPersistable pair.
  std::map<void*, AnyInterface> elements;
  // Selected vertices, by path.
  std::map<PGePath*, std::set<PPathVertex*>> vertices;

  bool Empty() const { return elements.empty() && vertices.empty(); }
  void Clear() {
    elements.clear();
    vertices.clear();
  }
  // Clears both, then selects e.
  void SelectOnlyElement(AnyInterface e);
  // Removes e when it is selected; otherwise drops e's vertex entry and
  // selects it.
  void ToggleElement(AnyInterface e);
  bool IsElementSelected(const void* object) const { return elements.count(const_cast<void*>(object)) != 0; }
  // Clears both, then selects v of p alone.
  void SelectOnlyVertex(PGePath* p, PPathVertex* v);
  // Drops p from the elements, then toggles v in p's entry (made when
  // missing).
  void ToggleVertex(PGePath* p, PPathVertex* v);
  bool IsVertexSelected(PGePath* p, PPathVertex* v) const;
  // When the elements and the vertex map hold exactly one entry together:
  // that element, or that path (as its IPersistable pair). Otherwise null.
  AnyInterface SingleSelected() const;

  friend bool operator==(const DrawingSelection&, const DrawingSelection&) = default;
};

// A selection prints as nothing.
inline void Print(TextWriter&, const DrawingSelection&) {}

}  // namespace orvo
