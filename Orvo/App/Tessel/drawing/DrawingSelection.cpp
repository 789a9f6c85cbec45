/*
 * Keeps a selection as two maps, whole elements by object and vertex sets by path, in one heap
 * block that an empty selection can do without. Each selection owns its block: a copy duplicates
 * it, a move hands it over and leaves the source empty. The toggles remove a path from one map
 * before adding it to the other.
 */
#include "Tessel/drawing/DrawingSelection.h"

#include <utility>

#include "ovTessel/gen/PGePath.h"
#include "ovTessel/gen/PPathVertex.h"

namespace orvo {

namespace {
// Shared by the const accessors, so reading a selection without a block allocates nothing.
const DrawingSelection::ElementMap kNoElements;
const DrawingSelection::VertexMap kNoVertices;
}  // namespace

DrawingSelection::DrawingSelection(const DrawingSelection& other)
    : sets_(other.sets_ ? new Sets(*other.sets_) : nullptr) {}

DrawingSelection::DrawingSelection(DrawingSelection&& other) noexcept : sets_(std::exchange(other.sets_, nullptr)) {}

DrawingSelection& DrawingSelection::operator=(const DrawingSelection& other) {
  if (this != &other) {
    // The copy is made before the old block is deleted, so a failed allocation leaves this
    // selection as it was.
    Sets* copy = other.sets_ ? new Sets(*other.sets_) : nullptr;
    delete sets_;
    sets_ = copy;
  }
  return *this;
}

DrawingSelection& DrawingSelection::operator=(DrawingSelection&& other) noexcept {
  if (this != &other) {
    delete sets_;
    sets_ = std::exchange(other.sets_, nullptr);
  }
  return *this;
}

DrawingSelection::~DrawingSelection() { delete sets_; }

void DrawingSelection::Clear() {
  delete sets_;
  sets_ = nullptr;
}

DrawingSelection::Sets& DrawingSelection::Made() {
  if (!sets_) sets_ = new Sets();
  return *sets_;
}

const DrawingSelection::ElementMap& DrawingSelection::Elements() const {
  return sets_ ? sets_->elements : kNoElements;
}

const DrawingSelection::VertexMap& DrawingSelection::Vertices() const {
  return sets_ ? sets_->vertices : kNoVertices;
}

void DrawingSelection::SelectOnlyElement(AnyInterface e) {
  Clear();
  Elements().emplace(e.Object, e);
}

void DrawingSelection::ToggleElement(AnyInterface e) {
  if (Elements().erase(e.Object) != 0) return;
  Vertices().erase(static_cast<PGePath*>(e.Object));
  Elements().emplace(e.Object, e);
}

void DrawingSelection::SelectOnlyVertex(PGePath* p, PPathVertex* v) {
  Clear();
  Vertices()[p].insert(v);
}

void DrawingSelection::ToggleVertex(PGePath* p, PPathVertex* v) {
  Elements().erase(p);
  std::set<PPathVertex*>& set = Vertices()[p];
  if (set.erase(v) == 0) set.insert(v);
}

bool DrawingSelection::IsVertexSelected(PGePath* p, PPathVertex* v) const {
  const VertexMap& vertices = Vertices();
  const auto found = vertices.find(p);
  return found != vertices.end() && found->second.count(v) != 0;
}

AnyInterface DrawingSelection::SingleSelected() const {
  const ElementMap& elements = Elements();
  const VertexMap& vertices = Vertices();
  // Counts paths, not vertices: three vertices of one path yield that path, while an element and a
  // vertex of another path yield null.
  if (elements.size() + vertices.size() != 1) return {};
  if (!elements.empty()) return elements.begin()->second;
  const ptr<IPersistable> path = vertices.begin()->first->AsIPersistable();
  return AnyInterface{path.Object, path.Table};
}

}  // namespace orvo
