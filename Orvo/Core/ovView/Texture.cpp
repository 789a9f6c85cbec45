#include "ovView/Texture.h"

#include <Magick++.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>

#include "ovImage/MagickImage.h"
#include "ovObject/IObjectVisitor.h"
#include "ovUtils/Trace.h"
#include "ovView/DrawingState.h"
#include "ovView/ViewWindowCore.h"

#include <GL/gl.h>

// Of GLX only the current context: declared here, as <GL/glx.h> declares it,
// rather than through that header, whose X11 headers define None, Always,
// Bool and Status as macros for whatever follows.
extern "C" struct __GLXcontextRec* glXGetCurrentContext();

namespace orvo {

namespace {

// The side of the largest texture without a current context: what every
// OpenGL implementation of our windows offers at least.
constexpr int32 kDefaultMaxTextureExtent = 16384;

bool IsPositive(float64 v) { return v > 0; }  // false for NaN

Box2d IntersectBoxes(const Box2d& a, const Box2d& b) {
  const float64 x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
  const float64 x1 = std::min(a.x + a.w, b.x + b.w), y1 = std::min(a.y + a.h, b.y + b.h);
  return Box2d{x0, y0, x1 - x0, y1 - y0};
}

bool Contains(const Box2d& outer, const Box2d& inner) {
  return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.w <= outer.x + outer.w &&
         inner.y + inner.h <= outer.y + outer.h;
}

// Device pixels [from, to) of one axis.
struct PixelSpan {
  int64 from = 0, to = 0;
};

// The device pixels covering the visible span [v0, v1) of a view `extent`
// pixels long, at most `most` of them (the visible ones first), and with
// `margin` up to as many again on each side, as the room allows.
PixelSpan SpanAround(float64 v0, float64 v1, float64 scale, int64 extent, int64 most, bool margin) {
  auto clamp = [extent](float64 v) {
    return static_cast<int64>(std::clamp(v, 0.0, static_cast<float64>(extent)));
  };
  PixelSpan s{clamp(std::floor(v0 * scale)), clamp(std::ceil(v1 * scale))};
  if (s.to - s.from > most) s.to = s.from + most;
  if (margin) {
    const int64 length = s.to - s.from;
    const int64 side = std::min(length, (most - length) / 2);
    s.from = std::max<int64>(0, s.from - side);
    s.to = std::min(extent, s.to + side);
  }
  return s;
}

}  // namespace

int32 GetMaxTextureExtent() {
  if (!glXGetCurrentContext()) return kDefaultMaxTextureExtent;
  GLint extent = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &extent);
  return extent > 0 ? extent : kDefaultMaxTextureExtent;
}

// ---------------------------------------------------------------------------
// GLTextureId2

void GLTextureId2::Release() {
  if (name == 0) return;
  if (canvas) {
    canvas->DeleteTextureLater(name);
  } else {
    // A name made for a view that was not linked: no window can delete it.
    Tracer t;
    t << "Texture " << name << " of ";
    WriteAnyInterface(t, owner);
    t << " has no window to delete it\n";
  }
  owner = nullptr;
  canvas = nullptr;
  rect = Box2d{};
  partOf = Box2d{};
  name = 0;
}

void GLTextureId2::SetImage(ptr<IView> view, const MagickImage& image) {
  owner = view;
  canvas = GetViewWindowCore(view);
  partOf = Box2d{};
  if (!image.IsEmpty()) {
    if (name == 0) glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    if (UploadImageToBoundTexture(image)) {
      rect = Box2d{0, 0, static_cast<float64>(image.Width()), static_cast<float64>(image.Height())};
      return;
    }
  }
  rect = Box2d{};
}

// ---------------------------------------------------------------------------
// DependentTexture

DependentTexture::DependentTexture(Generator g) : generator(std::move(g)) {}

DependentTexture::~DependentTexture() {
  // Evicting the node releases the texture; one never evaluated, or whose
  // generation failed after a name was made, holds its name here.
  node.Evict();
  texture.Release();
}

bool DependentTexture::Depnode_Texture::Recalculate() {
  ++runs;
  t_.generator(t_.texture);
  return true;
}

void DependentTexture::Depnode_Texture::OnEvict() { t_.texture.Release(); }

xstring DependentTexture::Depnode_Texture::GetDescription() { return xstring("DependentTexture::Texture"); }

void DependentTexture::Depnode_Texture::VisitObjects(IObjectVisitor& visitor) { VisitPtr(visitor, t_.texture.owner); }

void DrawViewTexture(DependentTexture& t, bool linearFilter, bool premultiplied, float64 alpha) {
  const GLTextureId2& texture = t.texture;
  if (IsPositive(texture.partOf.w)) {
    // The node depends on what the painting read, not on the clip: a
    // visible part that has left the part held makes it stale here.
    const Box2d visible = IntersectBoxes(GetVisiblePartOfView(), texture.partOf);
    if (IsPositive(visible.w) && IsPositive(visible.h) && !Contains(texture.rect, visible)) t.node.Invalidate();
  }
  DrawNodeTexture(t.texture, t.node, t.node.runs, linearFilter, premultiplied, alpha);
}

void DrawNodeTexture(GLTextureId2& texture, DGDepNode& node, const int32& runs, bool linearFilter, bool premultiplied,
                     float64 alpha) {
  if (texture.name == 0) glGenTextures(1, &texture.name);
  glBindTexture(GL_TEXTURE_2D, texture.name);
  const int32 runsBefore = runs;
  node.Evaluate();
  if (!IsPositive(texture.rect.w) || !IsPositive(texture.rect.h)) return;
  // The record may have been released while the generator ran (its node
  // evicted), and whatever ran may have bound another texture; an
  // evaluation that ran nothing changed nothing.
  if (texture.name == 0) {
    glGenTextures(1, &texture.name);
    glBindTexture(GL_TEXTURE_2D, texture.name);
  } else if (runs != runsBefore) {
    glBindTexture(GL_TEXTURE_2D, texture.name);
  }
  SetTextureDrawState(linearFilter, premultiplied, alpha);
  DrawTexturedQuad(texture.rect);
}

bool BeginViewTexture(GLTextureId2& t, ptr<IView> owner, Box2d& whole) {
  IViewContext* context = owner ? owner.GetContext() : nullptr;
  const coord_t w = context ? context->GetAmbientWidth() : 0;
  const coord_t h = context ? context->GetAmbientHeight() : 0;
  t.owner = owner;
  t.canvas = GetViewWindowCore(owner);
  t.rect = Box2d{};
  t.partOf = Box2d{};
  whole = Box2d{0, 0, w, h};
  return IsPositive(w) && IsPositive(h);
}

bool VisiblePartOf(const Box2d& whole, Box2d& visible) {
  visible = IntersectBoxes(GetVisiblePartOfView(), whole);
  return IsPositive(visible.w) && IsPositive(visible.h);
}

void GenerateCairoTexture(GLTextureId2& t, ptr<IView> owner,
                          const std::function<void(cairo_t* cr, const Box2d& box)>& paint) {
  Box2d whole;
  if (!BeginViewTexture(t, owner, whole)) return;
  const coord_t w = whole.w, h = whole.h;
  const float64 scale = TheDeviceScale;
  const float64 dw = w * scale, dh = h * scale;
  const int32 limit = GetMaxTextureExtent();
  if (!std::isfinite(dw) || !std::isfinite(dh) ||
      (dw < static_cast<float64>(limit) + 1 && dh < static_cast<float64>(limit) + 1 &&
       std::floor(dw) * std::floor(dh) <= static_cast<float64>(kWholeTexturePixels))) {
    // The whole view (a size that is not finite is refused by the buffer).
    CairoTextureBuffer buffer(dw, dh);
    if (!buffer.HasPixels()) return;
    cairo_surface_set_device_scale(buffer.surface, scale, scale);
    paint(buffer.context, Box2d{0, 0, w, h});
    t.rect = Box2d{0, 0, w, h};
    buffer.UploadAndRelease();
    return;
  }
  // A part of it: the visible part and a margin, in whole device pixels.
  t.partOf = whole;
  Box2d visible;
  if (!VisiblePartOf(whole, visible)) return;
  const int64 extentX = static_cast<int64>(std::min(std::floor(dw), static_cast<float64>(kMaxViewExtent)));
  const int64 extentY = static_cast<int64>(std::min(std::floor(dh), static_cast<float64>(kMaxViewExtent)));
  bool margin = true;
  PixelSpan x = SpanAround(visible.x, visible.x + visible.w, scale, extentX, limit, margin);
  PixelSpan y = SpanAround(visible.y, visible.y + visible.h, scale, extentY, limit, margin);
  if ((x.to - x.from) * (y.to - y.from) > kWholeTexturePixels) {
    // The margins only where the part stays within the budget.
    margin = false;
    x = SpanAround(visible.x, visible.x + visible.w, scale, extentX, limit, margin);
    y = SpanAround(visible.y, visible.y + visible.h, scale, extentY, limit, margin);
  }
  if (x.to <= x.from || y.to <= y.from) return;
  CairoTextureBuffer buffer(static_cast<float64>(x.to - x.from), static_cast<float64>(y.to - y.from));
  if (!buffer.HasPixels()) return;
  cairo_surface_set_device_scale(buffer.surface, scale, scale);
  cairo_surface_set_device_offset(buffer.surface, -static_cast<float64>(x.from), -static_cast<float64>(y.from));
  paint(buffer.context, whole);
  t.rect = Box2d{x.from / scale, y.from / scale, (x.to - x.from) / scale, (y.to - y.from) / scale};
  buffer.UploadAndRelease();
}

// ---------------------------------------------------------------------------
// Buffers

CairoTextureBuffer::CairoTextureBuffer(float64 w, float64 h) {
  const int32 limit = GetMaxTextureExtent();
  const bool finite = std::isfinite(w) && std::isfinite(h);
  if (finite && (w < 1 || h < 1)) {
    // Nothing to paint: a context on an empty surface takes the painting.
  } else if (!finite || w >= static_cast<float64>(limit) + 1 || h >= static_cast<float64>(limit) + 1) {
    Tracer t;
    t << "CairoTextureBuffer: a size of " << w << " x " << h << " is refused (at most " << limit << " x "
      << limit << ")\n";
  } else {
    const int32 iw = static_cast<int32>(w), ih = static_cast<int32>(h);
    // Cairo counts strides and sizes in int.
    if (static_cast<int64>(iw) * ih * 4 > std::numeric_limits<int32>::max()) {
      Tracer t;
      t << "CairoTextureBuffer: " << iw << " x " << ih << " pixels are too many\n";
    } else if (void* p = std::calloc(static_cast<size_t>(iw) * ih, 4)) {
      pixels = static_cast<uint8*>(p);
      width = iw;
      height = ih;
    } else {
      Tracer t;
      t << "CairoTextureBuffer: no memory for " << iw << " x " << ih << " pixels\n";
    }
  }
  if (pixels) {
    surface = cairo_image_surface_create_for_data(pixels, CAIRO_FORMAT_ARGB32, width, height, width * 4);
  } else {
    surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 0, 0);
  }
  context = cairo_create(surface);
}

void CairoTextureBuffer::UploadAndRelease() {
  if (pixels) {
    cairo_surface_flush(surface);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
  }
  Release();
}

void CairoTextureBuffer::Release() {
  if (context) cairo_destroy(context);
  if (surface) cairo_surface_destroy(surface);
  std::free(pixels);
  context = nullptr;
  surface = nullptr;
  pixels = nullptr;
  width = height = 0;
}

void CairoSurfaceContext::Release() {
  if (context) cairo_destroy(context);
  if (surface) cairo_surface_destroy(surface);
  context = nullptr;
  surface = nullptr;
}

// ---------------------------------------------------------------------------
// GraphicsMagick images

namespace {

// GraphicsMagick's pixels are four quanta, blue, green, red and opacity, in
// that order on little-endian machines: the order of the bytes a texture
// takes.
static_assert(sizeof(Magick::PixelPacket) == 4 * sizeof(Magick::Quantum));
#if !defined(MAGICK_PIXELS_BGRA)
#error "GraphicsMagick's pixels are expected in blue, green, red, opacity order"
#endif

// Writes the B, G, R, A bytes of `count` pixels to q: each quantum scaled to
// a byte, alpha being 255 less the opacity, or 255 for an image without a
// matte channel (whose opacity quanta mean nothing). Blocks of eight pixels
// are one uniform pass over 32 quanta, which the compiler vectorises.
void PixelsToBgra(const Magick::PixelPacket* pixels, size_t count, bool matte, uint8* __restrict q) {
  const Magick::Quantum* __restrict p = reinterpret_cast<const Magick::Quantum*>(pixels);
  constexpr int kBlock = 32;
  // 255 - v is v ^ 255 for a byte.
  uint8 flip[kBlock], set[kBlock];
  for (int k = 0; k < kBlock; ++k) {
    const bool alpha = k % 4 == 3;
    flip[k] = alpha && matte ? 0xFF : 0;
    set[k] = alpha && !matte ? 0xFF : 0;
  }
  auto convert = [&](int n) {
    for (int k = 0; k < n; ++k) q[k] = static_cast<uint8>((ScaleQuantumToChar(p[k]) ^ flip[k]) | set[k]);
  };
  size_t i = 0;
  for (; i + kBlock / 4 <= count; i += kBlock / 4, p += kBlock, q += kBlock) convert(kBlock);
  for (; i < count; ++i, p += 4, q += 4) convert(4);
}

// The pixels of a non-empty image, or null when GraphicsMagick cannot give
// them (traced).
const Magick::PixelPacket* ImagePixels(const MagickImage& image) {
  const Magick::PixelPacket* p = nullptr;
  try {
    p = image.Image().getConstPixels(0, 0, image.Width(), image.Height());
  } catch (const Magick::Exception& e) {
    Tracer t;
    t << "The pixels of an image of " << image.Width() << " x " << image.Height()
      << " could not be read: " << e.what() << "\n";
  }
  return p;
}

}  // namespace

void ImageToBgraBuffer(const MagickImage& image, BgraBuffer& out) {
  out.width = out.height = 0;
  out.bytes.clear();
  if (image.IsEmpty()) return;
  const Magick::PixelPacket* p = ImagePixels(image);
  if (!p) return;
  const size_t count = static_cast<size_t>(image.Width()) * image.Height();
  out.bytes.resize(count * 4);
  PixelsToBgra(p, count, image.Image().matte(), out.bytes.data());
  out.width = image.Width();
  out.height = image.Height();
}

bool UploadImageToBoundTexture(const MagickImage& image) {
  if (image.IsEmpty()) return false;
  const int32 limit = GetMaxTextureExtent();
  if (image.Width() > limit || image.Height() > limit) {
    Tracer t;
    t << "UploadImageToBoundTexture: an image of " << image.Width() << " x " << image.Height()
      << " is refused (at most " << limit << " x " << limit << ")\n";
    return false;
  }
  const Magick::PixelPacket* p = ImagePixels(image);
  if (!p) return false;
  // Every byte is written: the buffer needs no zeroing.
  const size_t count = static_cast<size_t>(image.Width()) * image.Height();
  const std::unique_ptr<uint8[]> bytes(new uint8[count * 4]);
  PixelsToBgra(p, count, image.Image().matte(), bytes.get());
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, image.Width(), image.Height(), 0, GL_BGRA, GL_UNSIGNED_BYTE,
               bytes.get());
  return true;
}

// ---------------------------------------------------------------------------
// Drawing

void SetTextureDrawState(bool linearFilter, bool premultiplied, float64 alpha) {
  glEnable(GL_TEXTURE_2D);
  glEnable(GL_BLEND);
  glBlendFunc(premultiplied ? GL_ONE : GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  const GLint filter = linearFilter ? GL_LINEAR : GL_NEAREST;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
  if (alpha == 1) {
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  } else {
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    const float64 k = premultiplied ? alpha : 1;
    glColor4d(k, k, k, alpha);
  }
}

void DrawTexturedQuad(const Box2d& r) {
  glBegin(GL_QUADS);
  glTexCoord2d(0, 0);
  glVertex2d(r.x, r.y);
  glTexCoord2d(1, 0);
  glVertex2d(r.x + r.w, r.y);
  glTexCoord2d(1, 1);
  glVertex2d(r.x + r.w, r.y + r.h);
  glTexCoord2d(0, 1);
  glVertex2d(r.x, r.y + r.h);
  glEnd();
}

}  // namespace orvo
