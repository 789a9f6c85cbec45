// What one user has selected in a drawing: whole elements, and single
// vertices of paths. Both collections are ordered by object address, so
// walking them is deterministic for one run of the program and cheap to
// compare. The selection holds plain pointers; its holder (the Drawing)
// hands the objects to the collector.
//
// The collections live behind one plain owning pointer, allocated on the
// first change: the selection is a field of the drawing view's model record,
// whose fields are reflected by their offsets, and a record must stay
// standard-layout for those offsets to be defined (the library's ordered
// maps are not standard-layout, nor is its unique_ptr under clang). An
// unallocated selection is empty.
#pragma once

#include <map>
#include <set>

#include "ovObject/IObject.h"

namespace orvo {

class PGePath;
class PPathVertex;
class TextWriter;

struct DrawingSelection {
 public:
  // Selected elements: the element's object and its IPersistable pair.
  using ElementMap = std::map<void*, AnyInterface>;
  // Selected vertices, by path.
  using VertexMap = std::map<PGePath*, std::set<PPathVertex*>>;

  DrawingSelection() = default;
  DrawingSelection(const DrawingSelection& other);
  DrawingSelection(DrawingSelection&& other) noexcept;
  DrawingSelection& operator=(const DrawingSelection& other);
  DrawingSelection& operator=(DrawingSelection&& other) noexcept;
  ~DrawingSelection();

  const ElementMap& Elements() const;
  ElementMap& Elements() { return Made().elements; }
  const VertexMap& Vertices() const;
  VertexMap& Vertices() { return Made().vertices; }

  bool Empty() const { return Elements().empty() && Vertices().empty(); }
  void Clear();
  // Clears both, then selects e.
  void SelectOnlyElement(AnyInterface e);
  // Removes e when it is selected; otherwise drops e's vertex entry and
  // selects it.
  void ToggleElement(AnyInterface e);
  bool IsElementSelected(const void* object) const { return Elements().count(const_cast<void*>(object)) != 0; }
  // Clears both, then selects v of p alone.
  void SelectOnlyVertex(PGePath* p, PPathVertex* v);
  // Drops p from the elements, then toggles v in p's entry (made when
  // missing).
  void ToggleVertex(PGePath* p, PPathVertex* v);
  bool IsVertexSelected(PGePath* p, PPathVertex* v) const;
  // When the elements and the vertex map hold exactly one entry together:
  // that element, or that path (as its IPersistable pair). Otherwise null.
  AnyInterface SingleSelected() const;

  friend bool operator==(const DrawingSelection& a, const DrawingSelection& b) {
    return a.Elements() == b.Elements() && a.Vertices() == b.Vertices();
  }

 private:
  struct Sets {
    ElementMap elements;
    VertexMap vertices;
  };
  Sets& Made();

  Sets* sets_ = nullptr;
};

// A selection prints as nothing.
inline void Print(TextWriter&, const DrawingSelection&) {}

}  // namespace orvo
