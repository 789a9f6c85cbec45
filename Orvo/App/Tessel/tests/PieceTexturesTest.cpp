// The pieces' textures without a window: what one piece's image and shadow
// hold, and the jobs on an executer the test steps: batches, the token a
// newer job takes over, a new piece count, and unlinking.
#include <gtest/gtest.h>

#include <Magick++.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "TesselTesting.h"
#include "Tessel/puzzle/PieceTextures.h"
#include "ovModel/gen/ImageBlob.h"
#include "ovModel/gen/MImageRodObject.h"
#include "ovObject/ThreadPool.h"
#include "ovView/tests/TestImages.h"
#include "ovView/tests/TestViews.h"

namespace orvo::test {
namespace {

// The decoded picture of a job: a gradient, opaque.
TextureJobInput PictureInput(std::shared_ptr<TesselGeom> geom, int32 width, int32 height) {
  TextureJobInput in;
  in.Geom = geom;
  in.Picture.width = width;
  in.Picture.height = height;
  in.Picture.bytes.resize(static_cast<std::size_t>(width) * height * 4);
  for (std::size_t p = 0; p < in.Picture.bytes.size(); p += 4) {
    in.Picture.bytes[p] = static_cast<uint8>(p / 4 % 251);
    in.Picture.bytes[p + 1] = 120;
    in.Picture.bytes[p + 2] = 200;
    in.Picture.bytes[p + 3] = 255;
  }
  return in;
}

int AlphaAt(const RenderedImage& im, int x, int y) {
  return im.Pixels[(static_cast<std::size_t>(y) * im.Width + x) * 4 + 3];
}

int32 UpToEvenForTest(int32 v) { return v + (v & 1); }

TEST(PieceTextures, APieceImageHoldsThePictureInsideItsOutline) {
  const auto geom = MakeGeom(4, 5, 500, 400);
  const TextureJobInput in = PictureInput(geom, 500, 400);
  for (int32 i : {0, 7, 19}) {
    SCOPED_TRACE(i);
    const RenderedPiece r = RenderPiece(in, i);
    const Box2d b = geom->PieceBoxes[i];
    EXPECT_EQ(r.PieceIndex, i);
    // Even sizes, placed at the box's corner in fractions of the picture.
    const int32 x0 = static_cast<int32>(b.x + 0.5), w = static_cast<int32>(b.x + b.w + 0.5) - x0;
    EXPECT_EQ(r.Piece.Width, UpToEvenForTest(w));
    EXPECT_EQ(r.Piece.Width % 2, 0);
    EXPECT_EQ(r.Piece.Height % 2, 0);
    EXPECT_DOUBLE_EQ(r.Piece.Placement.x, b.x / 500);
    EXPECT_DOUBLE_EQ(r.Piece.Placement.y, b.y / 400);
    EXPECT_DOUBLE_EQ(r.Piece.Placement.w, r.Piece.Width / 500.0);
    EXPECT_DOUBLE_EQ(r.Piece.Placement.h, r.Piece.Height / 400.0);
    // Sampled: transparent outside the outline, opaque well inside it.
    int inside = 0, outside = 0;
    for (int y = 0; y < r.Piece.Height; y += 3)
      for (int x = 0; x < r.Piece.Width; x += 3) {
        const Point2d p{b.x + x + 0.5, b.y + y + 0.5};
        bool deepInside = true, farOutside = true;
        for (const Point2d d : {Point2d{0, 0}, Point2d{3, 0}, Point2d{-3, 0}, Point2d{0, 3}, Point2d{0, -3}}) {
          const bool in = IsPointInPiece(*geom, i, Point2d{p.x + d.x, p.y + d.y});
          deepInside = deepInside && in;
          farOutside = farOutside && !in;
        }
        if (deepInside) {
          EXPECT_GT(AlphaAt(r.Piece, x, y), 0) << x << "," << y;
          ++inside;
        } else if (farOutside) {
          EXPECT_EQ(AlphaAt(r.Piece, x, y), 0) << x << "," << y;
          ++outside;
        }
      }
    EXPECT_GT(inside, 50);
    EXPECT_GT(outside, 0);
    // The shadow: 3 pixels more on each side, even, and blurred (alphas
    // between none and full along its middle row).
    const float64 x1 = b.x - 3;
    const int32 sw = static_cast<int32>(x1 + b.w + 6 + 0.5) - static_cast<int32>(x1 + 0.5);
    EXPECT_EQ(r.Shadow.Width, UpToEvenForTest(sw));
    EXPECT_EQ(r.Shadow.Height % 2, 0);
    EXPECT_DOUBLE_EQ(r.Shadow.Placement.x, x1 / 500);
    EXPECT_DOUBLE_EQ(r.Shadow.Placement.y, (b.y - 3) / 400);
    std::set<int> alphas;
    for (int x = 0; x < r.Shadow.Width; ++x) alphas.insert(AlphaAt(r.Shadow, x, r.Shadow.Height / 2));
    EXPECT_EQ(*alphas.begin(), 0);
    EXPECT_GT(alphas.size(), 6u) << "a blurred edge";
  }
}

TEST(PieceTextures, APiecePastThePicturesEdgeIsClipped) {
  const auto geom = MakeGeom(2, 2, 400, 300);
  // The decoded picture is 20 pixels narrower than the geometry says.
  const TextureJobInput in = PictureInput(geom, 380, 300);
  const RenderedPiece right = RenderPiece(in, 1);
  const Box2d b = geom->PieceBoxes[1];
  const int32 x0 = static_cast<int32>(b.x + 0.5);
  EXPECT_EQ(right.Piece.Width, UpToEvenForTest(380 - x0));
  EXPECT_DOUBLE_EQ(right.Piece.Placement.x, b.x / 400);
  // Nothing at all when the box lies wholly outside the picture.
  const TextureJobInput tiny = PictureInput(geom, 10, 10);
  EXPECT_EQ(RenderPiece(tiny, 3).Piece.Width, 0);
  EXPECT_GT(RenderPiece(tiny, 3).Shadow.Width, 0);
  // A piece the geometry does not have renders nothing.
  EXPECT_EQ(RenderPiece(in, 4).PieceIndex, -1);
}

// Tasks kept until the test runs them, on its own thread.
class SteppedExecuter final : public ITaskExecuter {
 public:
  void Submit(std::function<void()> task) override { tasks.push_back(std::move(task)); }
  void SubmitTask(IThreadPoolTask* task) override {
    tasks.push_back([task] { task->Run(); });
  }
  void WaitAll() override {}
  int32 GetNumPending() const override { return static_cast<int32>(tasks.size()); }

  // Runs the oldest task; false when none is queued.
  bool RunNext() {
    if (tasks.empty()) return false;
    std::function<void()> task = std::move(tasks.front());
    tasks.pop_front();
    task();
    return true;
  }
  std::deque<std::function<void()>> tasks;
};

// A board's texture jobs over a picture object and a geometry the test
// chooses; a write of the source node starts a new job.
class PieceTextureJobsTest : public PuzzleObjects {
 protected:
  void SetUp() override {
    owner_ = new TestManager(xstring("board"));
    RegisterGcObject(owner_->AsIObject());
    image_ = NewModel<MImageRodObject>();
    MagickImage picture = MakeImage(300, 200, [](int x, int y) { return Bgro{x % 256, y % 256, 90, 0}; });
    picture.Image().magick("PNG");
    ASSERT_TRUE(SetImageRodData(picture, *image_));
    geom_ = MakeGeom(1, 1, 300, 200);
    jobs_ = std::make_unique<PieceTextureJobs>(owner_->AsIObject(), [this] {
      sourceNode_.ReadBarrier();
      return PieceTextureJobs::Source{image_, geom_};
    });
    jobs_->onPublishForTesting = [this](int32 n) {
      batches_.push_back(n);
      if (onPublish_) onPublish_();
    };
    auto executer = std::make_unique<SteppedExecuter>();
    executer_ = executer.get();
    CSpaceLock lock(&space_, ECSpaceLockMode::Transaction);
    jobs_->Link(&space_, nullptr, std::move(executer));
  }
  void TearDown() override {
    jobs_.reset();
  }

  // Under the lock: the source changes, as a model write would.
  void ChangeSource(std::shared_ptr<TesselGeom> geom) {
    CSpaceLock lock(&space_, ECSpaceLockMode::Transaction);
    geom_ = std::move(geom);
    sourceNode_.InvalidateDependents();
  }
  int32 Published() const {
    int32 n = 0;
    for (int32 b : batches_) n += b;
    return n;
  }
  // The indices of the pieces published and not yet uploaded.
  std::multiset<int32> PendingIndices() const {
    std::multiset<int32> indices;
    for (const RenderedPiece& r : jobs_->PendingPieces()) indices.insert(r.PieceIndex);
    return indices;
  }
  // Pieces 0 .. n - 1, once each.
  static std::multiset<int32> EveryPiece(int32 n) {
    std::multiset<int32> all;
    for (int32 i = 0; i < n; ++i) all.insert(i);
    return all;
  }

  TestManager* owner_ = nullptr;
  MImageRodObject* image_ = nullptr;
  std::shared_ptr<TesselGeom> geom_;
  DGIndepNode sourceNode_;
  std::unique_ptr<PieceTextureJobs> jobs_;
  SteppedExecuter* executer_ = nullptr;
  std::vector<int32> batches_;
  std::function<void()> onPublish_;
};

// Runs each task on a thread of its own, held until someone waits for the
// tasks: whoever waits is what lets them go.
class HeldUntilWaitedExecuter final : public ITaskExecuter {
 public:
  ~HeldUntilWaitedExecuter() override { WaitAll(); }
  void Submit(std::function<void()> task) override {
    std::lock_guard g(m_);
    ++pending_;
    threads_.emplace_back([this, task = std::move(task)] {
      {
        std::unique_lock g(m_);
        go_.wait(g, [this] { return open_; });
      }
      task();
      std::lock_guard g(m_);
      --pending_;
    });
  }
  void SubmitTask(IThreadPoolTask* task) override {
    Submit([task] { task->Run(); });
  }
  void WaitAll() override {
    std::vector<std::thread> threads;
    {
      std::lock_guard g(m_);
      open_ = true;
      threads.swap(threads_);
    }
    go_.notify_all();
    for (std::thread& t : threads) t.join();
  }
  int32 GetNumPending() const override {
    std::lock_guard g(m_);
    return pending_;
  }

 private:
  mutable std::mutex m_;
  std::condition_variable go_;
  bool open_ = false;
  int32 pending_ = 0;
  std::vector<std::thread> threads_;
};

// A job under way when the board's view goes still takes the lock to end,
// and the space may close right after: a job that has not ended when the
// textures are discarded has ended by the time the discarding thread has let
// go of the lock.
TEST_F(PieceTextureJobsTest, AJobUnderWayHasEndedOnceTheDiscardingThreadLetsGoOfTheLock) {
  PieceTextureJobs held(owner_->AsIObject(), [this] {
    sourceNode_.ReadBarrier();
    return PieceTextureJobs::Source{image_, geom_};
  });
  {
    CSpaceLock lock(&space_, ECSpaceLockMode::Transaction);
    held.Link(&space_, nullptr, std::make_unique<HeldUntilWaitedExecuter>());
    ASSERT_EQ(held.Executer()->GetNumPending(), 1);
    held.DiscardTextures();
  }
  EXPECT_EQ(held.Executer()->GetNumPending(), 0);
  EXPECT_TRUE(held.PendingPieces().empty());
}

TEST_F(PieceTextureJobsTest, AOnePiecePuzzlePublishesOneBatchOfOne) {
  ASSERT_EQ(executer_->tasks.size(), 1u) << "linking starts a job";
  ASSERT_TRUE(executer_->RunNext());
  EXPECT_EQ(batches_, (std::vector<int32>{1}));
  EXPECT_EQ(jobs_->PieceTextures().size(), 1u);
  ASSERT_EQ(jobs_->PendingPieces().size(), 1u);
  EXPECT_EQ(jobs_->PendingPieces()[0].PieceIndex, 0);
  EXPECT_GT(jobs_->PendingPieces()[0].Piece.Width, 0);
  EXPECT_FALSE(executer_->RunNext()) << "nothing read changed: no new job";
}

TEST_F(PieceTextureJobsTest, AJobWhoseTokenWasTakenPublishesNothingMore) {
  ChangeSource(MakeGeom(15, 16, 300, 200));  // 240 pieces: two batches at least
  executer_->tasks.clear();
  executer_->Submit([this] { jobs_->RunTextureJob(); });
  // After the first batch of the old job the picture changes, which starts
  // a newer job.
  onPublish_ = [this] {
    onPublish_ = nullptr;
    MagickImage picture = MakeImage(300, 200, [](int x, int y) { return Bgro{90, x % 256, y % 256, 0}; });
    picture.Image().magick("PNG");
    ASSERT_TRUE(SetImageRodData(picture, *image_));
    sourceNode_.InvalidateDependents();
  };
  ASSERT_TRUE(executer_->RunNext());
  ASSERT_EQ(batches_.size(), 1u);
  EXPECT_LE(batches_[0], kPiecesPerTextureBatch);
  EXPECT_LT(batches_[0], 240);
  // The newer job drops the old picture's pieces that wait for the GUI
  // thread and renders every piece, in batches of at most 200.
  batches_.clear();
  ASSERT_TRUE(executer_->RunNext());
  EXPECT_EQ(Published(), 240);
  for (int32 b : batches_) EXPECT_LE(b, kPiecesPerTextureBatch);
  EXPECT_GE(batches_.size(), 2u);
  EXPECT_EQ(PendingIndices(), EveryPiece(240));
}

// A new job over an unchanged source, as when the collector evicts a node
// the job read, goes on after the pieces published so far, and keeps those
// still waiting for the GUI thread: restarted after every batch, the job
// still publishes each piece once, and a restart after the last renders
// nothing.
TEST_F(PieceTextureJobsTest, AJobOverTheSameSourceGoesOnAfterThePublishedPieces) {
  ChangeSource(MakeGeom(15, 16, 300, 200));
  executer_->tasks.clear();
  executer_->Submit([this] { jobs_->RunTextureJob(); });
  onPublish_ = [this] { sourceNode_.InvalidateDependents(); };
  int32 jobs = 0;
  while (jobs <= 240 && executer_->RunNext()) ++jobs;
  EXPECT_TRUE(executer_->tasks.empty()) << "still restarting after " << jobs << " jobs";
  EXPECT_EQ(Published(), 240);
  EXPECT_EQ(PendingIndices(), EveryPiece(240));
}

TEST_F(PieceTextureJobsTest, ANewPieceCountDropsEveryTextureAndQueuesExactlyTheOldNames) {
  TestWindow window;
  ChangeSource(MakeGeom(2, 2, 300, 200));
  executer_->tasks.clear();
  executer_->Submit([this] { jobs_->RunTextureJob(); });
  ASSERT_TRUE(executer_->RunNext());
  ASSERT_EQ(jobs_->PieceTextures().size(), 4u);
  {
    // As an upload leaves them: names on three pieces, two shadows.
    CSpaceLock lock(&space_, ECSpaceLockMode::Transaction);
    const uint32 names[4] = {11, 12, 0, 14};
    for (std::size_t i = 0; i < 4; ++i) {
      jobs_->PieceTextures()[i].name = names[i];
      jobs_->PieceTextures()[i].canvas = &window;
      jobs_->PieceTextures()[i].rect = Box2d{0, 0, 1, 1};
    }
    jobs_->ShadowTextures()[0] = GLTextureId2{{}, &window, Box2d{0, 0, 1, 1}, 21, Box2d{}};
    jobs_->ShadowTextures()[3] = GLTextureId2{{}, &window, Box2d{0, 0, 1, 1}, 24, Box2d{}};
  }
  // Another count: every texture goes at the new job's start.
  ChangeSource(MakeGeom(3, 2, 300, 200));
  ASSERT_EQ(executer_->tasks.size(), 1u);
  batches_.clear();
  onPublish_ = [this] {
    onPublish_ = nullptr;
    EXPECT_EQ(jobs_->PieceTextures().size(), 6u);
    for (const GLTextureId2& t : jobs_->PieceTextures()) EXPECT_EQ(t.name, 0u);
  };
  ASSERT_TRUE(executer_->RunNext());
  EXPECT_EQ(Published(), 6);
  {
    CSpaceLock lock(&space_, ECSpaceLockMode::Transaction);
    window.ProcessPendingViewWork();
  }
  std::vector<uint32> deleted;
  for (const auto& d : window.deletions) deleted.insert(deleted.end(), d.begin(), d.end());
  std::sort(deleted.begin(), deleted.end());
  EXPECT_EQ(deleted, (std::vector<uint32>{11, 12, 14, 21, 24}));
}

TEST_F(PieceTextureJobsTest, UnlinkingStopsPublishingAndNoJobStartsAgain) {
  ChangeSource(MakeGeom(15, 16, 300, 200));
  executer_->tasks.clear();
  executer_->Submit([this] { jobs_->RunTextureJob(); });
  onPublish_ = [this] {
    onPublish_ = nullptr;
    jobs_->DiscardTextures();
  };
  ASSERT_TRUE(executer_->RunNext());
  EXPECT_EQ(batches_.size(), 1u) << "the running job publishes nothing more";
  EXPECT_TRUE(jobs_->PendingPieces().empty());
  EXPECT_TRUE(jobs_->IsUnlinked());
  // No change starts a job any more, and a queued one renders nothing.
  executer_->Submit([this] { jobs_->RunTextureJob(); });
  ChangeSource(MakeGeom(2, 2, 300, 200));
  {
    CSpaceLock lock(&space_, ECSpaceLockMode::Transaction);
    jobs_->StartTextureJob();
  }
  EXPECT_EQ(executer_->tasks.size(), 1u);
  ASSERT_TRUE(executer_->RunNext());
  EXPECT_EQ(batches_.size(), 1u);
}

TEST_F(PieceTextureJobsTest, UndecodableBytesOrNoPicturePublishNothing) {
  {
    CSpaceLock lock(&space_, ECSpaceLockMode::Transaction);
    ImageBlob junk;
    for (int i = 0; i < 64; ++i) junk.Bytes.PushBack(octet{7});
    image_->SetImg(junk);
    sourceNode_.InvalidateDependents();
  }
  executer_->tasks.clear();
  executer_->Submit([this] { jobs_->RunTextureJob(); });
  ASSERT_TRUE(executer_->RunNext());
  EXPECT_TRUE(batches_.empty());
}

}  // namespace
}  // namespace orvo::test
