#include "ovControls/buttons/StateTextures.h"

#include "ovObject/IObjectVisitor.h"

// OpenGL last: X11's headers define None and Always.
#include <GL/gl.h>

namespace orvo {

void StateTextures::Draw(ptr<IView> view, ptr<IObject> owner, ButtonState bs) {
  std::unique_ptr<Node>& slot = entries_[bs];
  if (!slot) slot = std::make_unique<Node>(*this, bs);
  Node& node = *slot;
  node.view = view;
  node.owner = owner;
  GLTextureId2& t = node.texture;
  if (t.name == 0) glGenTextures(1, &t.name);
  glBindTexture(GL_TEXTURE_2D, t.name);
  const int32 runs = node.runs;
  node.Evaluate();
  if (!(t.rect.w > 0) || !(t.rect.h > 0)) return;
  // Whatever ran may have bound another texture, or released this one.
  if (t.name == 0) {
    glGenTextures(1, &t.name);
    glBindTexture(GL_TEXTURE_2D, t.name);
  } else if (node.runs != runs) {
    glBindTexture(GL_TEXTURE_2D, t.name);
  }
  SetTextureDrawState(true, true, 1.0);
  DrawTexturedQuad(t.rect);
}

void StateTextures::EvictAll() {
  EvictEachEntry(entries_, [](Node& node) { node.texture.Release(); });
}

const GLTextureId2* StateTextures::Find(ButtonState bs) const {
  const auto it = entries_.find(bs);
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
