// The textures of views. A view does not draw with OpenGL primitives each
// frame: it renders itself into an OpenGL texture, usually by painting with
// Cairo into a pixel buffer, and draws that texture as one quad.
//
// - GLTextureId2: one texture of a view (its name, where it is drawn, the
//   view and the window it belongs to).
// - DependentTexture: a texture computed by a generator and cached in the
//   dependency graph, so that it is generated again only after something
//   the generator read has changed. DrawViewTexture brings it up to date and
//   draws it.
// - CairoTextureBuffer: the zero-filled ARGB32 buffer a generator paints
//   into with Cairo, uploaded unchanged (premultiplied) as GL_BGRA.
// - Uploads of GraphicsMagick images (straight alpha).
//
// Texture names are deleted only by their window, on the GUI thread with its
// OpenGL context current: releasing a texture queues its name there
// (ViewWindowCore::DeleteTextureLater). A view evicts its textures' nodes
// when it is destroyed (OnDestroyView), while its window still exists.
//
// Everything but the buffers runs on the GUI thread with the window's OpenGL
// context current, under the object-space lock (inside the window's event
// handling). A CairoTextureBuffer may be painted on any thread; only its
// upload needs the context.
#pragma once

#include <cairo.h>

#include <functional>
#include <vector>

#include "ovObject/DGNode.h"
#include "ovView/IView.h"

namespace orvo {

class MagickImage;
class ViewWindowCore;

// One OpenGL texture of a view; all zero or null when made.
struct GLTextureId2 {
  // The view the texture belongs to (its holder keeps it alive).
  ptr<IView> owner;
  // The window of the owner when the texture was made: the one that deletes
  // the name.
  ViewWindowCore* canvas = nullptr;
  // Where the texture is drawn, in the owner's coordinates. A width or
  // height of 0 or less draws nothing.
  Box2d rect;
  // The OpenGL texture name; 0 when none exists.
  uint32 name = 0;
  // For a texture that holds only a part of its view (a view too large for
  // one texture, GenerateCairoTexture): the view's whole box (0, 0, W, H),
  // rect being the part held. Empty for a texture of the whole view.
  Box2d partOf;

  // When a name exists: queues it on the canvas for deletion and clears
  // the record. Nothing otherwise. Any thread.
  void Release();
  // Makes the texture show the image (straight alpha), drawn at (0, 0, its
  // columns, its rows): a name is made when there is none, bound, and the
  // pixels uploaded. An empty image (or one larger than the largest
  // texture) keeps the name and makes the rectangle empty.
  void SetImage(ptr<IView> owner, const MagickImage& image);
};

// A texture computed by a generator and cached in a dependency-graph node.
// The node recalculates (runs the generator) when it is drawn after
// something the generator read has changed; evicting it releases the
// texture. Neither copied nor moved (the node refers back to it).
class DependentTexture {
 public:
  // Paints into the texture bound to GL_TEXTURE_2D and fills the record
  // (GenerateCairoTexture does both for a Cairo painting).
  using Generator = std::function<void(GLTextureId2&)>;

  explicit DependentTexture(Generator generator);
  // Tears the node down, which releases the texture.
  ~DependentTexture();
  DependentTexture(const DependentTexture&) = delete;
  DependentTexture& operator=(const DependentTexture&) = delete;

  // The node of the texture, "DependentTexture::Texture": it runs the
  // generator when it recalculates, releases the texture when evicted, and
  // keeps the owner view alive while it is cached.
  class Depnode_Texture final : public DGDepNode {
   public:
    explicit Depnode_Texture(DependentTexture& t) : t_(t) {}
    bool Recalculate() override;
    void OnEvict() override;
    xstring GetDescription() override;
    void VisitObjects(IObjectVisitor& visitor) override;

    // How many times the generator has run.
    int32 runs = 0;

   private:
    DependentTexture& t_;
  };

  Generator generator;
  GLTextureId2 texture;
  Depnode_Texture node{*this};
};

// Brings the texture up to date and draws it as one quad at its rectangle
// (DrawNodeTexture): a name is made and bound, the node evaluated (the
// generator runs when it is stale, and whatever is being evaluated, normally
// the window's display, comes to depend on the texture), then, unless the
// rectangle is empty, the drawing state set and the quad drawn. A texture
// holding a part of its view is generated again first when the visible part
// of the view (the clip, GetVisiblePartOfView) has left that part, as when a
// scroll view scrolls it. The standard controls draw with nearest filtering,
// premultiplied alpha and alpha 1; GraphicsMagick textures are straight. An
// exception of the generator passes on.
void DrawViewTexture(DependentTexture& t, bool linearFilter, bool premultiplied, float64 alpha);
// The same for any texture that a node generates, without the check of the
// part held: `runs` is the node's count of its generator's runs, by which
// the texture is known to need binding again after the evaluation.
void DrawNodeTexture(GLTextureId2& texture, DGDepNode& node, const int32& runs, bool linearFilter, bool premultiplied,
                     float64 alpha);

// The typical generator: asks the owner's context for its ambient width W
// and height H; when both are positive, paints (0, 0, W, H) with `paint`
// into a CairoTextureBuffer in device pixels (the integer parts of W and H
// times TheDeviceScale, the Cairo surface scaled so that `paint` works in
// the view's coordinates), uploads it into the bound texture and sets the
// record to {owner, the owner's window, (0, 0, W, H)}. A view larger than
// one texture may be (a side above the largest texture, or more than
// kWholeTexturePixels device pixels, as a long document in a scroll view)
// gets a texture of the part of it that is visible now and a margin around
// it: `paint` still paints the whole box, Cairo keeps what falls into the
// part, the record's rect is that part and its partOf the whole box.
// Otherwise, or when the buffer is refused, the record gets the owner and
// its window and an empty rectangle, and nothing is uploaded. Views are
// drawn up to kMaxViewExtent device pixels each way.
void GenerateCairoTexture(GLTextureId2& t, ptr<IView> owner,
                          const std::function<void(cairo_t* cr, const Box2d& box)>& paint);
// The first step of painting a view into a texture: the record gets
// {owner, the owner's window} and empty rectangles, and `whole` the owner's
// box (0, 0, W, H) as its context lays it out now. False, with nothing to
// paint, when either side is not positive (or not a number).
bool BeginViewTexture(GLTextureId2& t, ptr<IView> owner, Box2d& whole);
// The part of the box that is visible now (GetVisiblePartOfView within it);
// false when no part is.
bool VisiblePartOf(const Box2d& whole, Box2d& visible);
inline constexpr int64 kWholeTexturePixels = int64{2048} * 2048;
inline constexpr int64 kMaxViewExtent = int64{1} << 30;

// A zero-filled ARGB32 pixel buffer (stride width * 4) with a Cairo image
// surface and context on it. Sizes come from layouts of replicated models,
// so a size that is not finite, above the largest texture side, or whose
// bytes overflow is refused (traced): the buffer is then empty, and its
// context paints nowhere and uploads nothing, as for a size of 0 or less.
// The destructor releases what is left, also when painting threw.
class CairoTextureBuffer {
 public:
  // A buffer of the integer parts of width and height.
  CairoTextureBuffer(float64 width, float64 height);
  ~CairoTextureBuffer() { Release(); }
  CairoTextureBuffer(const CairoTextureBuffer&) = delete;
  CairoTextureBuffer& operator=(const CairoTextureBuffer&) = delete;

  // Whether the buffer has pixels (its size was positive and accepted).
  bool HasPixels() const { return pixels != nullptr; }
  // Uploads the pixels unchanged into the texture bound to GL_TEXTURE_2D
  // (GL_RGBA8 from GL_BGRA: premultiplied colour), then releases the
  // buffer. An empty buffer uploads nothing.
  void UploadAndRelease();
  // Destroys the context and the surface and frees the pixels.
  void Release();

  int32 width = 0;
  int32 height = 0;
  uint8* pixels = nullptr;
  cairo_surface_t* surface = nullptr;
  cairo_t* context = nullptr;
};

// Owns a Cairo image surface for the length of a scope.
struct CairoSurfaceHolder {
  explicit CairoSurfaceHolder(cairo_surface_t* s) : surface(s) {}
  ~CairoSurfaceHolder() { cairo_surface_destroy(surface); }
  CairoSurfaceHolder(const CairoSurfaceHolder&) = delete;
  CairoSurfaceHolder& operator=(const CairoSurfaceHolder&) = delete;
  cairo_surface_t* surface;
};

// Owns a Cairo surface and a context on it; Release (or the end of the
// scope) destroys the context, then the surface.
struct CairoSurfaceContext {
  CairoSurfaceContext(cairo_surface_t* s, cairo_t* c) : surface(s), context(c) {}
  ~CairoSurfaceContext() { Release(); }
  CairoSurfaceContext(const CairoSurfaceContext&) = delete;
  CairoSurfaceContext& operator=(const CairoSurfaceContext&) = delete;
  void Release();
  cairo_surface_t* surface;
  cairo_t* context;
};

// The bytes of an image as a texture takes them: B, G, R, A per pixel, the
// top row first, alpha straight (255 - opacity).
struct BgraBuffer {
  int32 width = 0;
  int32 height = 0;
  std::vector<uint8> bytes;
};
// The image's pixels as a BgraBuffer; an empty image gives 0 x 0 and no
// bytes.
void ImageToBgraBuffer(const MagickImage& image, BgraBuffer& out);
// Uploads the image into the texture bound to GL_TEXTURE_2D (GL_RGBA8 from
// GL_BGRA, straight alpha). An empty image, or one with a side above the
// largest texture (traced), uploads nothing; answers whether it uploaded.
bool UploadImageToBoundTexture(const MagickImage& image);

// The drawing state of a bound texture: texturing and blending on, the
// blend function of premultiplied (one, one minus source alpha) or
// straight (source alpha, one minus source alpha) colour, clamped edges,
// linear or nearest filtering; with alpha exactly 1 the texture replaces
// the colour, otherwise it is modulated by (k, k, k, alpha), k = alpha for
// premultiplied colour and 1 for straight.
void SetTextureDrawState(bool linearFilter, bool premultiplied, float64 alpha);
// One quad of the bound texture over the rectangle, the texture's first row
// at its top.
void DrawTexturedQuad(const Box2d& rect);

// The largest texture side of the OpenGL context current on the calling
// thread, or 16384 when none is.
int32 GetMaxTextureExtent();

}  // namespace orvo
