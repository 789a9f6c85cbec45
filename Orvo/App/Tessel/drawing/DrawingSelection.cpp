#include "Tessel/drawing/DrawingSelection.h"

#include "ovTessel/ovTessel.gen.h"

namespace orvo {

void DrawingSelection::SelectOnlyElement(AnyInterface e) {
  Clear();
  elements.emplace(e.Object, e);
}

void DrawingSelection::ToggleElement(AnyInterface e) {
  if (elements.erase(e.Object) != 0) return;
  vertices.erase(static_cast<PGePath*>(e.Object));
  elements.emplace(e.Object, e);
}

void DrawingSelection::SelectOnlyVertex(PGePath* p, PPathVertex* v) {
  Clear();
  vertices[p].insert(v);
}

void DrawingSelection::ToggleVertex(PGePath* p, PPathVertex* v) {
  elements.erase(p);
  std::set<PPathVertex*>& set = vertices[p];
  if (set.erase(v) == 0) set.insert(v);
}

bool DrawingSelection::IsVertexSelected(PGePath* p, PPathVertex* v) const {
  const auto found = vertices.find(p);
  return found != vertices.end() && found->second.count(v) != 0;
}

AnyInterface DrawingSelection::SingleSelected() const {
  if (elements.size() + vertices.size() != 1) return {};
  if (!elements.empty()) return elements.begin()->second;
  const ptr<IPersistable> path = vertices.begin()->first->AsIPersistable();
  return AnyInterface{path.Object, path.Table};
}

}  // namespace orvo
