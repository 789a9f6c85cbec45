#include "Tessel/puzzle/PieceTextures.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "Tessel/puzzle/TesselGeom.h"
#include "ovModel/gen/MImageRodObject.h"
#include "ovObject/AfterUnlock.h"
#include "ovObject/CSpace.h"
#include "ovObject/CSpaceLock.h"
#include "ovObject/ObjectSpace.h"
#include "ovObject/OvObjectModule.h"
#include "ovObject/ThreadPool.h"
#include "ovObject/ThreadState.h"
#include "ovPersistStore/ThreadPSpace.h"
#include "ovUtils/Exceptions.h"
#include "ovUtils/ThreadName.h"
#include "ovUtils/Trace.h"
#include "ovView/CairoDrawing.h"
#include "ovView/ViewWindowCore.h"

#include <GL/gl.h>

namespace orvo {

namespace {

// The integer part of v + 0.5.
int32 RoundHalfUp(float64 v) { return static_cast<int32>(v + 0.5); }
int32 UpToEven(int32 v) { return v + (v & 1); }

// Whether a side is one a texture can have; a peer's picture size can ask
// for anything.
bool IsTextureSide(float64 v) { return v >= 0 && v <= GetMaxTextureExtent(); }

struct CairoPathSink {
  cairo_t* cr;
  void MoveTo(const Point2d& p) { cairo_move_to(cr, p.x, p.y); }
  void LineTo(const Point2d& p) { cairo_line_to(cr, p.x, p.y); }
  void CurveTo(const Point2d& p) {
    pending[count++] = p;
    if (count == 3) {
      cairo_curve_to(cr, pending[0].x, pending[0].y, pending[1].x, pending[1].y, pending[2].x, pending[2].y);
      count = 0;
    }
  }
  Point2d pending[3]{};
  int32 count = 0;
};

// A zeroed ARGB32 image of w x h (both even or zero) and a context on it.
struct PieceCanvas {
  PieceCanvas(RenderedImage& image, int32 w, int32 h) {
    image.Width = w;
    image.Height = h;
    image.Pixels.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4, 0);
    surface = cairo_image_surface_create_for_data(image.Pixels.data(), CAIRO_FORMAT_ARGB32, w, h, w * 4);
    cr = cairo_create(surface);
  }
  ~PieceCanvas() {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
  PieceCanvas(const PieceCanvas&) = delete;
  PieceCanvas& operator=(const PieceCanvas&) = delete;
  cairo_surface_t* surface;
  cairo_t* cr;
};

// The outline of piece i, inset by d, translated by (dx, dy), as the path.
void OutlineAt(cairo_t* cr, const TesselGeom& g, int32 i, float64 d, float64 dx, float64 dy) {
  cairo_save(cr);
  cairo_translate(cr, dx, dy);
  AddPieceOutlinePath(cr, g, i, d);
  cairo_restore(cr);
}

// A rim: the inset outline filled with the colour, the same outline moved by
// (shift, shift) cleared, the result painted over the image.
void PaintRim(cairo_t* cr, const TesselGeom& g, int32 i, const Box2d& b, float64 d, float64 shift, float64 grey) {
  cairo_push_group(cr);
  OutlineAt(cr, g, i, d, -b.x, -b.y);
  cairo_set_source_rgba(cr, grey, grey, grey, 0.4);
  cairo_fill(cr);
  OutlineAt(cr, g, i, d, -b.x + shift, -b.y + shift);
  cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
  cairo_fill(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  cairo_pop_group_to_source(cr);
  cairo_paint(cr);
}

void RenderPieceImage(const TextureJobInput& in, int32 i, RenderedImage& out) {
  const TesselGeom& g = *in.Geom;
  const Box2d b = g.PieceBoxes[i];
  const int32 x0 = RoundHalfUp(b.x), y0 = RoundHalfUp(b.y);
  int32 w = RoundHalfUp(b.x + b.w) - x0, h = RoundHalfUp(b.y + b.h) - y0;
  // The source rectangle clipped to the decoded picture.
  const int32 sx = std::max(x0, 0), sy = std::max(y0, 0);
  w = std::min(w, in.Picture.width - sx);
  h = std::min(h, in.Picture.height - sy);
  if (w <= 0 || h <= 0 || !IsTextureSide(UpToEven(w)) || !IsTextureSide(UpToEven(h))) return;
  const int32 ew = UpToEven(w), eh = UpToEven(h);
  out.Placement = Box2d{b.x / g.Width, b.y / g.Height, ew / g.Width, eh / g.Height};
  const float64 s = std::sqrt(g.Width * g.Height / (static_cast<float64>(g.NumRows) * g.NumCols));
  const float64 k = std::min(0.01 * s, 4.0), d = std::min(0.011 * s, 1.25);
  PieceCanvas canvas(out, ew, eh);
  cairo_t* cr = canvas.cr;
  // The picture inside the inset outline.
  auto* src = const_cast<uint8*>(in.Picture.bytes.data()) +
              (static_cast<std::size_t>(sy) * static_cast<std::size_t>(in.Picture.width) + static_cast<std::size_t>(sx)) * 4;
  cairo_surface_t* picture = cairo_image_surface_create_for_data(src, CAIRO_FORMAT_ARGB32, w, h, in.Picture.width * 4);
  OutlineAt(cr, g, i, d, -b.x, -b.y);
  cairo_clip(cr);
  cairo_set_source_surface(cr, picture, 0, 0);
  cairo_paint(cr);
  cairo_reset_clip(cr);
  cairo_surface_destroy(picture);
  // A light rim along the upper and left edges, a shade along the others.
  PaintRim(cr, g, i, b, d, k, 1.0);
  PaintRim(cr, g, i, b, d, -k, 0.0);
  cairo_surface_flush(canvas.surface);
}

void RenderShadowImage(const TextureJobInput& in, int32 i, RenderedImage& out) {
  const TesselGeom& g = *in.Geom;
  const Box2d b = g.PieceBoxes[i];
  const float64 x1 = b.x - 3, y1 = b.y - 3;
  const int32 w = UpToEven(RoundHalfUp(x1 + b.w + 6) - RoundHalfUp(x1));
  const int32 h = UpToEven(RoundHalfUp(y1 + b.h + 6) - RoundHalfUp(y1));
  if (w <= 0 || h <= 0 || !IsTextureSide(w) || !IsTextureSide(h)) return;
  out.Placement = Box2d{x1 / g.Width, y1 / g.Height, w / g.Width, h / g.Height};
  PieceCanvas canvas(out, w, h);
  OutlineAt(canvas.cr, g, i, 0, -x1, -y1);
  cairo_set_source_rgba(canvas.cr, 0, 0, 0, 0.75);
  cairo_fill(canvas.cr);
  cairo_surface_flush(canvas.surface);
  BlurImageSurfaceRectToShadow(canvas.surface, Box2d{0, 0, static_cast<float64>(w), static_cast<float64>(h)}, 2);
}

// Straight alpha to the premultiplied colour Cairo paints with.
void Premultiply(BgraBuffer& picture) {
  for (std::size_t p = 0; p + 3 < picture.bytes.size(); p += 4) {
    const uint32 a = picture.bytes[p + 3];
    if (a == 255) continue;
    for (std::size_t c = 0; c < 3; ++c) picture.bytes[p + c] = static_cast<uint8>((picture.bytes[p + c] * a + 127) / 255);
  }
}

// Whether two geometries are one cut: the geometry is a function of these
// inputs alone, with the same bits on every machine.
bool SameCut(const TesselGeom& a, const TesselGeom& b) {
  return a.Width == b.Width && a.Height == b.Height && a.NumRows == b.NumRows && a.NumCols == b.NumCols &&
         a.GeometryFactor == b.GeometryFactor && a.RandomNumberSeed == b.RandomNumberSeed;
}

void UploadRendered(GLTextureId2& t, ptr<IView> owner, ViewWindowCore* canvas, const RenderedImage& image) {
  if (image.Width <= 0 || image.Height <= 0) return;
  if (t.name == 0) glGenTextures(1, &t.name);
  glBindTexture(GL_TEXTURE_2D, t.name);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, image.Width, image.Height, 0, GL_BGRA, GL_UNSIGNED_BYTE,
               image.Pixels.data());
  // How the board samples it, set once here: its frame binds each piece's
  // textures and draws, without setting them again.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  t.owner = owner;
  t.canvas = canvas;
  t.partOf = Box2d{};
  t.rect = image.Placement;
}

}  // namespace

void AddPieceOutlinePath(cairo_t* cr, const TesselGeom& geom, int32 i, float64 inset) {
  CairoPathSink sink{cr};
  WalkPieceOutline(geom, inset, i, sink);
}

RenderedPiece RenderPiece(const TextureJobInput& input, int32 i) {
  RenderedPiece r;
  if (!input.Geom || !input.Geom->IsPiece(i)) return r;
  r.PieceIndex = i;
  RenderPieceImage(input, i, r.Piece);
  RenderShadowImage(input, i, r.Shadow);
  return r;
}

// ---- the jobs

PieceTextureJobs::PieceTextureJobs(ptr<IObject> owner, SourceReader read) : owner_(owner), read_(std::move(read)) {}

PieceTextureJobs::~PieceTextureJobs() {
  currentJob_ = nullptr;
  if (executer_) executer_->WaitAll();
  executer_.reset();
  calcTesselPiecesAgent_.Evict();
  tpisAreAvailable_.Evict();
  for (GLTextureId2& t : pieceTextures_) t.Release();
  for (GLTextureId2& t : shadowTextures_) t.Release();
}

void PieceTextureJobs::Link(CSpace* space, PSpace* pspace, std::unique_ptr<ITaskExecuter> executer) {
  space_ = space;
  pspace_ = pspace;
  if (executer) {
    executer_ = std::move(executer);
  } else if (IThreadPool* pool = GetTheThreadPool()) {
    executer_ = pool->CreateTaskExecuter();
  } else {
    Tracer t;
    t << "AsyncGenerateTesselPieceTexturesMixin : no thread pool\n";
  }
  StartTextureJob();
}

void PieceTextureJobs::StartTextureJob() {
  if (unlinked_ || !executer_) return;
  currentJob_ = nullptr;
  space_->AddGcRoot(owner_);
  executer_->Submit([this] { RunTextureJob(); });
}

bool PieceTextureJobs::RecalculateAgent(void* p) {
  auto& self = *static_cast<PieceTextureJobs*>(p);
  self.source_ = self.read_ ? self.read_() : Source{};
  return true;
}

void PieceTextureJobs::OnAgentInvalidated(void* p) { static_cast<PieceTextureJobs*>(p)->StartTextureJob(); }

bool PieceTextureJobs::BeginJob(TextureJobInput& input, int32& first) {
  CSpaceLock lock(space_, ECSpaceLockMode::Transaction);
  if (unlinked_) return false;
  currentJob_.exchange(&input);
  calcTesselPiecesAgent_.Evaluate();
  if (!source_.geom || source_.image == nullptr) {
    pendingPieces_.clear();
    madeGeom_ = nullptr;
    madeBytes_ = nullptr;
    made_ = 0;
    return false;
  }
  input.Geom = source_.geom;
  const xvector<octet>& bytes = source_.image->GetImg().Bytes;
  if (madeGeom_ && SameCut(*madeGeom_, *input.Geom) && madeBytes_ && *madeBytes_ == bytes) {
    // The published pieces, and those still waiting for the GUI thread,
    // are this source's: the job goes on after them.
    input.Bytes = madeBytes_;
  } else {
    pendingPieces_.clear();
    // The bytes are copied here: a peer may replace them while the job renders.
    input.Bytes = std::make_shared<const xvector<octet>>(bytes);
    madeGeom_ = input.Geom;
    madeBytes_ = input.Bytes;
    made_ = 0;
  }
  first = made_;
  const auto n = static_cast<std::size_t>(input.Geom->NumPieces());
  if (pieceTextures_.size() != n) {
    // The records go on this thread, their names to their window's queue:
    // GL names are deleted on the GUI thread only.
    for (GLTextureId2& t : pieceTextures_) t.Release();
    for (GLTextureId2& t : shadowTextures_) t.Release();
    pieceTextures_.assign(n, GLTextureId2{});
    shadowTextures_.assign(n, GLTextureId2{});
  }
  return static_cast<std::size_t>(first) < n;
}

bool PieceTextureJobs::Publish(const TextureJobInput& input, std::vector<RenderedPiece>& batch, int32 next) {
  CSpaceLock lock(space_, ECSpaceLockMode::Transaction);
  if (currentJob_.load() != &input) return false;
  tpisAreAvailable_.InvalidateDependents();
  piecesPending_ = true;
  const auto size = static_cast<int32>(batch.size());
  for (RenderedPiece& r : batch) pendingPieces_.push_back(std::move(r));
  batch.clear();
  made_ = next;
  if (onPublishForTesting) onPublishForTesting(size);
  return true;
}

void PieceTextureJobs::RunTextureJob() {
  SetThreadName("AsyncGenerateTesselPieceTexturesMixin");
  CSpaceSwitch cspace(space_);
  PSpaceSwitch pspace(pspace_);
  auto input = std::make_unique<TextureJobInput>();
  try {
    int32 first = 0;
    if (BeginJob(*input, first)) {
      MagickImage picture;
      if (DecodeImageFromBytes(picture, *input->Bytes)) {
        ImageToBgraBuffer(picture, input->Picture);
        picture = MagickImage();
        Premultiply(input->Picture);
        const int32 n = input->Geom->NumPieces();
        std::vector<RenderedPiece> batch;
        for (int32 next = first; next < n && currentJob_.load() == input.get();) {
          TraceTimer timer;
          batch.reserve(kPiecesPerTextureBatch);
          while (next < n && static_cast<int32>(batch.size()) < kPiecesPerTextureBatch &&
                 (batch.empty() || timer.GetElapsedSeconds() <= 0.2))
            batch.push_back(RenderPiece(*input, next++));
          if (!batch.empty() && !Publish(*input, batch, next)) break;
          timer.Stop();
        }
      }
    }
  } catch (const IException& e) {
    Tracer t;
    t << "AsyncGenerateTesselPieceTexturesMixin : ";
    e.Write(t);
    t << "\n";
  } catch (const std::exception& e) {
    Tracer t;
    t << "AsyncGenerateTesselPieceTexturesMixin : " << e.what() << "\n";
  }
  input.reset();
  CSpaceLock lock(space_, ECSpaceLockMode::Transaction);
  space_->RemoveGcRoot(owner_);  // the last touch of the owner
}

bool PieceTextureJobs::UploadPendingPieces(ptr<IView> owner) {
  tpisAreAvailable_.ReadBarrier();
  if (!piecesPending_) return false;
  piecesPending_ = false;
  std::vector<RenderedPiece> pieces = std::move(pendingPieces_);
  pendingPieces_.clear();
  ViewWindowCore* canvas = GetViewWindowCore(owner);
  bool uploaded = false;
  for (const RenderedPiece& r : pieces) {
    if (r.PieceIndex < 0 || static_cast<std::size_t>(r.PieceIndex) >= pieceTextures_.size()) continue;
    UploadRendered(pieceTextures_[static_cast<std::size_t>(r.PieceIndex)], owner, canvas, r.Piece);
    UploadRendered(shadowTextures_[static_cast<std::size_t>(r.PieceIndex)], owner, canvas, r.Shadow);
    uploaded = true;
  }
  return uploaded;
}

void PieceTextureJobs::DiscardTextures() {
  for (std::vector<GLTextureId2>* textures : {&pieceTextures_, &shadowTextures_})
    for (GLTextureId2& t : *textures) {
      t.Release();
      t = GLTextureId2{};
    }
  unlinked_ = true;
  currentJob_ = nullptr;
  pendingPieces_.clear();
  madeGeom_ = nullptr;
  madeBytes_ = nullptr;
  made_ = 0;
  piecesPending_ = false;
  // A job under way still takes the lock to end, and the space may close
  // soon after the view is gone: it is waited for as soon as this thread
  // has let go of the lock (the executer kept for that, whatever becomes of
  // the view meanwhile).
  if (executer_ && space_ != nullptr)
    RunAfterUnlock(*space_, [executer = executer_] { executer->WaitAll(); });
}

}  // namespace orvo
