// The pieces' textures: every piece is drawn from two textures of its own,
// the picture clipped to its outline with a bevelled rim, and its soft drop
// shadow. They are painted with Cairo on the process's thread pool, in
// batches of at most 200 pieces (or about 0.2 s of work) that are handed to
// the GUI thread as they are ready; the GUI thread uploads them at its next
// drawing. A change of what the job read starts a new job, which takes over
// the token: the job that no longer holds it publishes nothing more. The
// new job starts over only when the picture's bytes or the cut differ from
// those of the pieces published so far; otherwise it goes on after the last
// published piece (a re-read that finds the same source, as after the
// collector evicted a node the job read, must not throw away work, or a
// board whose jobs take longer than the collector's period would never
// get its last pieces).
//
// Threads: the job reads its inputs and publishes under the object-space
// lock (Transaction mode), and renders its own copies without it. The
// textures themselves are made, filled and released (their names queued
// with their window) on the GUI thread, and so is every texture record a job
// replaces.
#pragma once

#include <cairo.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "ovImage/MagickImage.h"
#include "ovObject/ModelMixin.h"
#include "ovObject/ThreadPool.h"
#include "ovUtils/BasicTypes.h"
#include "ovUtils/xvector.h"
#include "ovView/Texture.h"

namespace orvo {

class CSpace;
class ITaskExecuter;
class MImageRodObject;
class PSpace;
struct TesselGeom;

// The pieces a batch holds at most.
inline constexpr int32 kPiecesPerTextureBatch = 200;

// One painted image: Cairo ARGB32 pixels (in memory B, G, R, A,
// premultiplied), and where it is drawn as fractions of the picture's width
// and height.
struct RenderedImage {
  int32 Width = 0;
  int32 Height = 0;
  std::vector<uint8> Pixels;
  Box2d Placement;
};

struct RenderedPiece {
  int32 PieceIndex = -1;
  RenderedImage Piece;
  RenderedImage Shadow;
};

// What one job renders from, its own copies: the picture's encoded bytes
// (shared with the record of what the published pieces were made from),
// the geometry, and the decoded picture (premultiplied BGRA).
struct TextureJobInput {
  std::shared_ptr<const xvector<octet>> Bytes;
  std::shared_ptr<const TesselGeom> Geom;
  BgraBuffer Picture;
};

// Appends the outline of piece i to the Cairo path, clockwise from its
// top-left corner, moved inwards by inset pixels; the path is left open.
// Nothing for a piece the geometry does not have.
void AddPieceOutlinePath(cairo_t* cr, const TesselGeom& geom, int32 i, float64 inset);

// The piece's image and shadow. A side that would exceed the largest
// texture side gives an empty image instead (the picture's size comes from
// a peer).
RenderedPiece RenderPiece(const TextureJobInput& input, int32 i);

// The textures of one board and the jobs that make them.
class PieceTextureJobs {
 public:
  // What a job reads, taken under the lock by the agent's evaluation (so
  // that a change of it starts a new job): the picture's image object and
  // the geometry; no image object, or a picture without a positive size,
  // renders nothing.
  struct Source {
    MImageRodObject* image = nullptr;
    std::shared_ptr<const TesselGeom> geom;
  };
  using SourceReader = std::function<Source()>;

  // The owner is the view the textures belong to (kept a collector root
  // while a job runs).
  PieceTextureJobs(ptr<IObject> owner, SourceReader read);
  // Waits for the jobs (call without the lock).
  ~PieceTextureJobs();
  PieceTextureJobs(const PieceTextureJobs&) = delete;
  PieceTextureJobs& operator=(const PieceTextureJobs&) = delete;

  // The spaces the jobs make current, and the executer they run on: the
  // process pool's unless one is given (a test's). Then starts a job.
  void Link(CSpace* space, PSpace* pspace, std::unique_ptr<ITaskExecuter> executer = {});
  // Unless unlinked: no job holds the token any more, and a new job is
  // posted. Under the lock.
  void StartTextureJob();
  // The job's body, on a pool thread.
  void RunTextureJob();
  // GUI thread, the owner's window's context current, under the lock: the
  // published pieces go into their textures (the read of the publish node
  // makes the caller depend on it). Answers whether any was uploaded.
  bool UploadPendingPieces(ptr<IView> owner);
  // Every texture released (queued with its window), no job publishes or
  // starts any more, pending pieces dropped. Under the lock; a job under way
  // has ended by the time the calling thread has let go of it.
  void DiscardTextures();

  std::vector<GLTextureId2>& PieceTextures() { return pieceTextures_; }
  std::vector<GLTextureId2>& ShadowTextures() { return shadowTextures_; }
  bool IsUnlinked() const { return unlinked_; }
  // Published and not yet uploaded.
  const std::vector<RenderedPiece>& PendingPieces() const { return pendingPieces_; }
  DGIndepNode& PublishNode() { return tpisAreAvailable_; }
  ITaskExecuter* Executer() const { return executer_.get(); }

  // Called by each job after each batch it published, with its size (for
  // the tests, under the lock).
  std::function<void(int32 pieces)> onPublishForTesting;

 private:
  class PublishNodeImpl final : public DGIndepNode {
   public:
    xstring GetDescription() override { return xstring("AsyncGenerateTesselPieceTexturesMixin::tpisAreAvailable_"); }
  };

  static ptr<IObject> OwnerOf(void* self) { return static_cast<PieceTextureJobs*>(self)->owner_; }
  static bool RecalculateAgent(void* self);
  static void OnAgentInvalidated(void* self);
  // Under the lock: takes the token, reads the inputs, drops textures of
  // another piece count, and sets the first piece to render (0 unless the
  // source is the one the published pieces were made from); false when
  // there is nothing to render.
  bool BeginJob(TextureJobInput& input, int32& first);
  // Under the lock, unless the token was taken: hands the batch to the GUI
  // thread; the pieces before next are then published.
  bool Publish(const TextureJobInput& input, std::vector<RenderedPiece>& batch, int32 next);

  ptr<IObject> owner_;
  SourceReader read_;
  CSpace* space_ = nullptr;
  PSpace* pspace_ = nullptr;
  std::shared_ptr<ITaskExecuter> executer_;
  std::atomic<const void*> currentJob_{nullptr};
  bool unlinked_ = false;
  Source source_;
  // What the published pieces were made from, and how many were published
  // (pieces 0 .. made_ - 1); no geometry while nothing is.
  std::shared_ptr<const TesselGeom> madeGeom_;
  std::shared_ptr<const xvector<octet>> madeBytes_;
  int32 made_ = 0;
  std::vector<GLTextureId2> pieceTextures_;
  std::vector<GLTextureId2> shadowTextures_;
  std::vector<RenderedPiece> pendingPieces_;
  bool piecesPending_ = false;
  PublishNodeImpl tpisAreAvailable_;
  gen::DGAgentMember calcTesselPiecesAgent_{gen::NodeOwner{this, &OwnerOf},
                                            "AsyncGenerateTesselPieceTexturesMixin::calcTesselPiecesAgent_",
                                            &RecalculateAgent, &OnAgentInvalidated};
};

}  // namespace orvo
