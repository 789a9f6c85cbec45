// Textures apart from OpenGL: the dependency-graph node of a texture (when
// its generator runs, what its eviction releases), the buffers generators
// paint into and the bytes of GraphicsMagick images. Drawing and uploading
// are tested in a window (gui/TextureDrawingTest.cpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>
#include <vector>

#include "TestImages.h"
#include "TestViews.h"
#include "ovImage/MagickImage.h"
#include "ovObject/CSpaceLock.h"
#include "ovObject/DGSystem.h"
#include "ovView/OvViewModule.h"
#include "ovView/Texture.h"

namespace orvo::test {
namespace {

// Shows one 40 x 30 view in a window and runs the pending work, so each test starts with a linked,
// created view and an empty queue of deletions. The members are built top down: space_ exists and
// is current before lock_, which names no space, is taken, and that lock is held for the whole
// test.
class TextureNodeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterOvViewModule(); }
  void SetUp() override {
    view_ = TestView::Make("V", &log_, 40, 30);
    window_->SetRootView(view_->AsView(), {40, 30});
    window_->ProcessPendingViewWork();
  }
  // The window goes while the space, the lock and log_ still exist, because closing it calls
  // OnUnlinkView and OnDestroyView on its views, and those write to the log.
  void TearDown() override { window_.reset(); }

  // The names the window deleted at its pending work.
  std::vector<uint32> Deleted() {
    // Released names are only queued; the window deletes them during its pending work, so without
    // this call deletions would still lack them.
    window_->ProcessPendingViewWork();
    std::vector<uint32> names;
    for (const auto& d : window_->deletions) names.insert(names.end(), d.begin(), d.end());
    // Emptying the record makes each call give only the names deleted since the one before: in the
    // eviction test the second call gives 77 without the earlier 42.
    window_->deletions.clear();
    return names;
  }

  CSpace space_;
  CSpaceSwitch current_{&space_};
  CSpaceLock lock_{ECSpaceLockMode::Transaction};
  Log log_;
  std::unique_ptr<TestWindow> window_ = std::make_unique<TestWindow>();
  TestView* view_ = nullptr;
};

TEST_F(TextureNodeTest, TheGeneratorRunsAgainOnlyAfterAChangeToWhatItRead) {
  int runs = 0;
  DependentTexture t([&](GLTextureId2& record) {
    ++runs;
    record.owner = view_->AsView();
    // The width is the one size read here, so it is what the node depends on. The height is left
    // out on purpose, so that a change to it can be seen to cause no run.
    record.rect = {0, 0, view_->GetWidth(), 10};
  });
  // Making the texture does not run the generator; the first Evaluate() does, and the second finds
  // the result cached.
  EXPECT_EQ(runs, 0);
  t.node.Evaluate();
  t.node.Evaluate();
  EXPECT_EQ(runs, 1);
  view_->SetHeight(50);  // not read
  t.node.Evaluate();
  EXPECT_EQ(runs, 1);
  view_->SetWidth(60);
  t.node.Evaluate();
  t.node.Evaluate();
  EXPECT_EQ(runs, 2);
  // The run after SetWidth(60) read the new width, so the count went up because of a real repaint
  // and not just a call.
  EXPECT_EQ(t.texture.rect.w, 60);
  EXPECT_EQ(t.node.runs, 2);
  xstring description = t.node.GetDescription();
  EXPECT_TRUE(description.Equals("DependentTexture::Texture"));
}

TEST_F(TextureNodeTest, EvictionQueuesTheNameOnceAndTheNextDrawStartsAgain) {
  uint32 next = 41;
  DependentTexture t([&](GLTextureId2& record) {
    record.owner = view_->AsView();
    record.canvas = GetViewWindowCore(view_->AsView());
    record.rect = {0, 0, 40, 30};
    // A record that still has a name keeps it, and a cleared one takes the next number. From 41
    // the first run gives 42; after an eviction has set the name to 0, the next run gives 43.
    record.name = record.name ? record.name : ++next;  // as the name made before the generator runs
  });
  t.node.Evaluate();
  EXPECT_EQ(t.texture.name, 42u);
  EXPECT_EQ(t.texture.canvas, window_.get());
  t.node.Evict();
  EXPECT_EQ(t.texture.name, 0u);
  EXPECT_EQ(t.texture.canvas, nullptr);
  EXPECT_FALSE(t.texture.owner);
  EXPECT_EQ(t.texture.rect, Box2d{});
  // The record is already empty, so neither a second eviction nor a direct Release() queues
  // anything. That is why 42 comes back exactly once below.
  t.node.Evict();
  t.texture.Release();
  EXPECT_EQ(Deleted(), std::vector<uint32>{42});

  // Evaluated again after the eviction: a new name, released when the
  // texture itself goes.
  {
    DependentTexture u([&](GLTextureId2& record) {
      // The canvas alone is enough to release a name: this record has no owner, yet 77 is queued
      // when u leaves its block.
      record.canvas = window_.get();
      record.name = 77;
    });
    u.node.Evaluate();
  }
  t.node.Evaluate();
  EXPECT_EQ(t.texture.name, 43u);
  // t holds 43 and is still cached, so the name of u is the only one deleted here.
  EXPECT_EQ(Deleted(), std::vector<uint32>{77});
}

TEST_F(TextureNodeTest, ATextureNodeKeepsItsOwnerAliveWhileItIsCached) {
  // No window shows this view and it has no parent, so the cached record is what holds it in this
  // test.
  TestView* owner = TestView::Make("O", &log_);
  DependentTexture t([&](GLTextureId2& record) { record.owner = owner->AsView(); });
  t.node.Evaluate();
  struct Visitor final : IObjectVisitor {
    std::vector<const void*> seen;
    // Gathers the address of each object the thread's dependency graph reports, to be searched for
    // the owner.
    void Visit(void* object, const void*) override { seen.push_back(object); }
    void VisitEvictable(AnyInterface&) override {}
  } visitor;
  GetThreadDGSystem().VisitObjects(visitor);
  EXPECT_NE(std::find(visitor.seen.begin(), visitor.seen.end(), static_cast<const void*>(owner)),
            visitor.seen.end());
  t.node.Evict();
}

TEST_F(TextureNodeTest, AGeneratorThatThrowsFreesItsBufferAndRunsAgainAtTheNextDraw) {
  int runs = 0;
  DependentTexture t([&](GLTextureId2&) {
    ++runs;
    // The buffer is a local of the generator, so its destructor has to free the pixels while the
    // exception unwinds the first run.
    CairoTextureBuffer buffer(64, 48);
    ASSERT_TRUE(buffer.HasPixels());
    cairo_paint(buffer.context);
    // Only the first run throws. The second Evaluate() has to call the generator again, which
    // shows that a failed run is not kept as a result.
    if (runs == 1) throw std::runtime_error("painting failed");
  });
  EXPECT_THROW(t.node.Evaluate(), std::runtime_error);
  EXPECT_NO_THROW(t.node.Evaluate());
  EXPECT_EQ(runs, 2);
  // A leak of the buffer fails the test under LeakSanitizer.
}

// ---- Buffers

TEST(CairoTextureBuffer, RefusesSizesThatAreNotFiniteOrBeyondTheLargestTexture) {
  const float64 inf = std::numeric_limits<float64>::infinity();
  // Sizes are cut to whole pixels before the limit is checked: 16384.5 becomes 16384 and is
  // accepted, 16385 is refused. One bad side empties both. A side that is too large or not finite,
  // minus infinity included, leaves a trace; zero, a finite negative size or a fraction below one
  // gives an empty buffer silently.
  const struct {
    float64 w, h;
    int32 width, height;
    bool traced;
  } kCases[] = {
      {12.9, 3.2, 12, 3, false},
      {16384.5, 1, 16384, 1, false},
      {16385, 1, 0, 0, true},
      {1, 1e12, 0, 0, true},
      {std::nan(""), 10, 0, 0, true},
      {10, inf, 0, 0, true},
      {-inf, 10, 0, 0, true},
      {0, 10, 0, 0, false},
      {10, -3, 0, 0, false},
      {0.5, 0.5, 0, 0, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
    // Captured anew for each case, so a trace is matched with the size that caused it.
    TraceCapture trace;
    CairoTextureBuffer b(c.w, c.h);
    EXPECT_EQ(b.width, c.width);
    EXPECT_EQ(b.height, c.height);
    EXPECT_EQ(b.HasPixels(), c.width > 0);
    EXPECT_EQ(trace.Text().find("CairoTextureBuffer:") != std::string::npos, c.traced) << trace.Text();
    // Painting works on every buffer; an empty one keeps nothing.
    ASSERT_NE(b.context, nullptr);
    cairo_set_source_rgba(b.context, 1, 0, 0, 1);
    cairo_paint(b.context);
    EXPECT_EQ(cairo_status(b.context), CAIRO_STATUS_SUCCESS);
    if (b.HasPixels()) {
      // Cairo may hold back drawing, so the surface is flushed before its bytes are read directly.
      cairo_surface_flush(b.surface);
      EXPECT_EQ(b.pixels[0], 0);  // blue
      EXPECT_EQ(b.pixels[2], 255);  // red
      // Rows follow each other without padding: a width of 12 gives a stride of 48 bytes.
      EXPECT_EQ(cairo_image_surface_get_stride(b.surface), b.width * 4);
    }
    b.Release();
    EXPECT_EQ(b.pixels, nullptr);
    EXPECT_EQ(b.context, nullptr);
  }
}

TEST(CairoTextureBuffer, PaintsZeroFilledPremultipliedPixels) {
  CairoTextureBuffer b(4, 2);
  // 4 x 2 pixels of 4 bytes make 32 bytes, all zero before anything is painted, so an unpainted
  // part is transparent.
  EXPECT_EQ(std::count(b.pixels, b.pixels + 32, 0), 32);
  cairo_set_source_rgba(b.context, 1, 0.5, 0, 0.5);
  cairo_paint(b.context);
  cairo_surface_flush(b.surface);
  // B, G, R, A in memory, the colour multiplied by the alpha.
  EXPECT_EQ(b.pixels[0], 0);
  // Green 0.5 times alpha 0.5 is 0.25, or 63.75 of 255; red and alpha are 127.5. The tolerance of
  // 1 leaves the rounding to Cairo.
  EXPECT_NEAR(b.pixels[1], 64, 1);
  EXPECT_NEAR(b.pixels[2], 128, 1);
  EXPECT_NEAR(b.pixels[3], 128, 1);
}

TEST(TextureRecord, ReleaseWithoutAWindowClearsTheRecordAndSaysSo) {
  TraceCapture trace;
  GLTextureId2 t;
  // A record without a name has nothing to delete, so releasing it is silent. The same call with
  // name 9 and no canvas leaves a trace and still clears the record.
  t.Release();
  EXPECT_EQ(trace.Text().find("Texture"), std::string::npos);
  t.name = 9;
  t.rect = {0, 0, 5, 5};
  t.Release();
  EXPECT_EQ(t.name, 0u);
  EXPECT_EQ(t.rect, Box2d{});
  EXPECT_NE(trace.Text().find("Texture 9 of null has no window to delete it"), std::string::npos) << trace.Text();
}

// ---- Images

TEST(ImageBytes, OpacityBecomesStraightAlphaAndTheTopRowComesFirst) {
  // blue, green, red, opacity
  const Bgro pixels[] = {{255, 0, 0, 0}, {0, 255, 0, 255}, {0, 0, 255, 100}, {10, 20, 30, 200}};
  MagickImage image = MakeImage(2, 2, [&](int x, int y) { return pixels[y * 2 + x]; });

  BgraBuffer out;
  ImageToBgraBuffer(image, out);
  EXPECT_EQ(out.width, 2);
  EXPECT_EQ(out.height, 2);
  // Alpha is 255 minus the opacity, so 100 becomes 155 and 200 becomes 55. The colours stay as
  // they were, 10, 20, 30 for the last pixel, where the Cairo buffers hold colours multiplied by
  // alpha.
  EXPECT_EQ(out.bytes, (std::vector<uint8>{255, 0, 0, 255,  // opacity 0: alpha 255
                                           0, 255, 0, 0,    // opacity 255: alpha 0
                                           0, 0, 255, 155,  //
                                           10, 20, 30, 55}));

  image.Image().matte(false);  // without a matte channel every pixel is opaque
  ImageToBgraBuffer(image, out);
  // Byte 7 is the alpha of the second pixel. It was 0 in the conversion above, from opacity 255,
  // and is 255 now that the opacity is ignored.
  EXPECT_EQ(out.bytes[7], 255);

  // Widths that fill whole blocks of eight pixels and leave some over; an
  // image without a matte channel is opaque whatever its opacity quanta.
  for (const auto& [w, h] : {std::pair{5, 3}, std::pair{8, 2}, std::pair{17, 1}}) {
    // Each channel changes differently with x and y, so swapped channels, rows or columns show up.
    // At (1, 2) blue is 13, green 142, red 87 and opacity 9, which gives alpha 246 with a matte
    // channel and 255 without.
    auto pixel = [](int x, int y) { return Bgro{x * 13 % 256, y * 71 % 256, (x + y) * 29 % 256, (x * 7 + y) % 256}; };
    MagickImage varied = MakeImage(w, h, pixel);
    for (const bool matte : {true, false}) {
      varied.Image().matte(matte);
      ImageToBgraBuffer(varied, out);
      // Asserted first because the loops below index into the bytes; 5 x 3 pixels need 60.
      ASSERT_EQ(out.bytes.size(), static_cast<size_t>(w * h * 4));
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const Bgro p = pixel(x, y);
          const uint8* q = &out.bytes[static_cast<size_t>(y * w + x) * 4];
          ASSERT_EQ((std::vector<int>{q[0], q[1], q[2], q[3]}),
                    (std::vector<int>{p.b, p.g, p.r, matte ? 255 - p.o : 255}))
              << w << " x " << h << " at " << x << "," << y;
        }
    }
  }

  // out still holds the pixels of the last image, so an image without pixels has to empty it and
  // not just leave it alone.
  ImageToBgraBuffer(MagickImage(), out);
  EXPECT_EQ(out.width, 0);
  EXPECT_EQ(out.height, 0);
  EXPECT_TRUE(out.bytes.empty());
}

}  // namespace
}  // namespace orvo::test
