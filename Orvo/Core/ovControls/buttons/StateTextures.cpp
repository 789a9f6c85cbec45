/*
 * Keeps one texture node per button state, created on first drawing. Draw refreshes the node's
 * view and owner and hands it on to be drawn; Recalculate renders through the stored paint
 * callback, and eviction releases the texture and erases the entry.
 */
#include "ovControls/buttons/StateTextures.h"

#include "ovObject/IObjectVisitor.h"

namespace orvo {

void StateTextures::Draw(ptr<IView> view, ptr<IObject> owner, ButtonState bs) {
  std::unique_ptr<Node>& slot = entries_[bs];
  if (!slot) slot = std::make_unique<Node>(*this, bs);
  Node& node = *slot;
  // Set before drawing, since Recalculate renders for the node's view.
  node.view = view;
  node.owner = owner;
  DrawNodeTexture(node.texture, node, node.runs, true, true, 1.0);
}

void StateTextures::EvictAll() {
  EvictEachEntry(entries_, [](Node& node) { node.texture.Release(); });
}

const GLTextureId2* StateTextures::Find(ButtonState bs) const {
  const auto it = entries_.find(bs);
  // The pointer leads into the node, so it is valid only until that state is evicted.
  return it == entries_.end() ? nullptr : &it->second->texture;
}

bool StateTextures::Node::Recalculate() {
  ++runs;
  const ButtonState bs = bs_;
  const Paint& paint = cache_.paint_;
  GenerateCairoTexture(texture, view, [&](cairo_t* cr, const Box2d& box) { paint(cr, box, bs); });
  return true;
}

void StateTextures::Node::OnEvict() {
  texture.Release();
  // Removes the entry, and with it this node: nothing of it is used after.
  cache_.entries_.erase(bs_);
}

xstring StateTextures::Node::GetDescription() {
  const std::string name = cache_.className_ + "::GetTextureId(" + std::to_string(bs_) + ")";
  return xstring(name.c_str());
}

void StateTextures::Node::VisitObjects(IObjectVisitor& visitor) {
  VisitPtr(visitor, owner);
  VisitPtr(visitor, texture.owner);
}

}  // namespace orvo
