// Textures of a button kept per button state: a button model that paints
// itself with Cairo renders each state it is shown in once, into a texture
// whose node ("<Class>::GetTextureId(<state>)") depends on whatever the
// painting read, and switches between them as the state changes. A node
// that is evicted releases its texture (the name goes to the deletions of
// the window it was made in) and removes its own entry.
//
// GUI thread only, with the window's OpenGL context current when drawing.
#pragma once

#include <cairo.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "ovControls/gen/ButtonState.h"
#include "ovObject/DGNode.h"
#include "ovView/Texture.h"

namespace orvo {

// Evicts the first entry of a map of nodes whose eviction removes their own
// entry, until the map is empty. A node that was never cached is not
// evicted: its entry is released (`release(node)`) and erased here.
template <class Map, class Release>
void EvictEachEntry(Map& entries, Release release) {
  while (!entries.empty()) {
    const auto first = entries.begin();
    const auto key = first->first;
    auto* node = first->second.get();
    node->Evict();
    const auto left = entries.find(key);
    if (left != entries.end() && left->second.get() == node) {
      release(*node);
      entries.erase(left);
    }
  }
}

class StateTextures {
 public:
  // Paints the state into the box (0, 0, W, H) of the view's ambient size.
  using Paint = std::function<void(cairo_t* cr, const Box2d& box, ButtonState bs)>;

  // `className` names the nodes; the owner is kept alive by every cached
  // texture.
  StateTextures(const char* className, Paint paint) : className_(className), paint_(std::move(paint)) {}
  // Evicts every entry.
  ~StateTextures() { EvictAll(); }
  StateTextures(const StateTextures&) = delete;
  StateTextures& operator=(const StateTextures&) = delete;

  // Finds or makes the state's texture, brings it up to date for the view
  // and, unless it is empty, draws it at its rectangle (linear filtering,
  // premultiplied alpha, alpha 1).
  void Draw(ptr<IView> view, ptr<IObject> owner, ButtonState bs);
  // Evicts the first entry until there is none.
  void EvictAll();

  size_t Size() const { return entries_.size(); }
  bool Has(ButtonState bs) const { return entries_.count(bs) != 0; }
  // The texture of a state made so far (null when none is).
  const GLTextureId2* Find(ButtonState bs) const;

 private:
  class Node final : public DGDepNode {
   public:
    Node(StateTextures& cache, ButtonState bs) : cache_(cache), bs_(bs) {}
    bool Recalculate() override;
    void OnEvict() override;
    xstring GetDescription() override;
    void VisitObjects(IObjectVisitor& visitor) override;

    GLTextureId2 texture;
    ptr<IView> view;
    ptr<IObject> owner;
    int32 runs = 0;

   private:
    StateTextures& cache_;
    ButtonState bs_;
  };

  std::string className_;
  Paint paint_;
  std::map<ButtonState, std::unique_ptr<Node>> entries_;
};

}  // namespace orvo
