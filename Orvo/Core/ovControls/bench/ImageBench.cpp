// The image views' decoding on the thread pool, and the folder import,
// each against the bare work in the same run, in turns.
//
// Run it with the controls' benchmark (see CheckBoxBench.cpp); it needs no
// window. The pictures are generated: gradients of 4000 x 3000 pixels,
// stored as JPEG.
//
// - ThumbnailsOnThePool/N: N image-field views (ImageReadOnlyViewModel,
//   limits 256 x 128) of N stored pictures, each asked for its picture once
//   (as a first drawing does), which posts one decoding job each on the
//   process thread pool; one iteration waits until all have published. In
//   turns with it, the reference decodes and shrinks the same N pictures to
//   the same sizes one after the other on the benchmark's thread, through
//   the same call as the jobs (DecodeImageToFit: JPEG at a reduced scale).
//   GraphicsMagick's own threads are limited to one for this benchmark.
//   `speedup` is the reference's time over ours; `goal` is 0.7 x the
//   smaller of the pool's size and the processors the process may use;
//   `cores_used` is the process's CPU time over the wall time of our turns
//   (what the scheduler actually gave the pool).
// - FolderImport/N: ImportImagesFromFolder of a folder of N such files
//   into an empty library (capped at 8192), against the bare work of the
//   same levels: each file read, then for each level shrunk and encoded.
//   `vs_bare` is the bare time over ours (goal at least 0.9).
#include <benchmark/benchmark.h>

#include <Magick++.h>

#include <algorithm>
#include <chrono>
#include <sched.h>
#include <sys/resource.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "ovControls/OvControlsModule.h"
#include "ovControls/images/ImageFieldView.h"
#include "ovControls/images/ImageImport.h"
#include "ovModel/GraphicsMagick.h"
#include "ovObject/CSpace.h"
#include "ovObject/CSpaceLock.h"
#include "ovObject/ObjectSpace.h"
#include "ovObject/ThreadPool.h"
#include "ovObject/ThreadState.h"
#include "ovPersistStore/MapFieldWrites.h"

namespace orvo {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kPictureWidth = 4000;
constexpr int kPictureHeight = 3000;

// The bytes of a 4000 x 3000 JPEG gradient, its colours varied by `seed`.
xvector<octet> MakeJpeg(int seed) {
  InitialiseGraphicsMagick();
  const char* const ends[] = {"red", "green", "blue", "yellow", "cyan", "magenta"};
  Magick::Image image;
  image.size(Magick::Geometry(kPictureWidth, kPictureHeight));
  image.read(std::string("gradient:") + ends[seed % 6] + "-" + ends[(seed + 1) % 6]);
  image.magick("JPEG");
  image.quality(90);
  Magick::Blob blob;
  image.write(&blob);
  xvector<octet> bytes;
  bytes.Resize(static_cast<ssize32>(blob.length()), 0);
  std::copy_n(static_cast<const octet*>(blob.data()), blob.length(), bytes.Data());
  return bytes;
}

// A library whose entries "p0", "p1", ... hold one level each: a stored
// picture of 4000 x 3000.
MImageLib* LibraryOf(const std::vector<xvector<octet>>& jpegs) {
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  auto* lib = static_cast<MImageLib*>(MImageLib::InitReflectedClass().CreateFn().Object);
  RegisterGcObject(lib->AsIObject());
  for (std::size_t i = 0; i < jpegs.size(); ++i) {
    auto* object = static_cast<MImageRodObject*>(MImageRodObject::InitReflectedClass().CreateFn().Object);
    RegisterGcObject(object->AsIObject());
    object->SetImg(ImageBlob{jpegs[i]});
    MMultiScaleImage& entry = lib->GetModel().Map[xstring(("p" + std::to_string(i)).c_str())];
    entry.Images.Resize(1, MImage{MPoint2i{kPictureWidth, kPictureHeight}, cref<MImageRodObject>(object)});
    entry.NumImages = 1;
  }
  return lib;
}

// N views of the library's pictures, each asked for its picture; answers
// when all have published.
void DecodeOnThePool(MImageLib* lib, std::size_t n) {
  std::vector<ImageReadOnlyViewModel*> models;
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    for (std::size_t i = 0; i < n; ++i) {
      const xstring name(("p" + std::to_string(i)).c_str());
      Path path = gen::MapEntryPath(MImageLib::ModelPath_Map(), name);
      path.PushIndex(0);
      path.PushIndex(0);
      MImage* field = &lib->GetModel().Map.Find(name)->Images[0];
      auto* m = new ImageReadOnlyViewModel(ImageFieldSource{lib->AsIObject(), path, [field] { return field; }}, 256,
                                           128, {});
      RegisterGcObject(m->AsIObject());
      models.push_back(m);
      m->GetImage(Point2d{256, 128});
    }
  }
  for (ImageReadOnlyViewModel* m : models) m->WaitForJobsForTesting();
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  for (ImageReadOnlyViewModel* m : models) {
    if (m->GetOutputForTesting().IsEmpty()) std::abort();
    m->OnUnlinkViewModel();
    m->OnDestroyViewModel();
  }
}

// The same decodes and shrinks on this thread.
void DecodeOnOneThread(const std::vector<xvector<octet>>& jpegs) {
  bool resize = false;
  const Point2d size = FitImageDisplaySize(MPoint2i{kPictureWidth, kPictureHeight}, 256, 128, resize);
  for (const xvector<octet>& bytes : jpegs) {
    MagickImage picture;
    if (!DecodeImageToFit(picture, bytes.Data(), static_cast<std::size_t>(bytes.Count()), static_cast<int32>(size.x),
                          static_cast<int32>(size.y)))
      std::abort();
    benchmark::DoNotOptimize(picture.Width());
  }
}

// The CPU time of the whole process so far, user and system.
Clock::duration ProcessCpuTime() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  const auto tv = [](const timeval& t) { return std::chrono::seconds(t.tv_sec) + std::chrono::microseconds(t.tv_usec); };
  return std::chrono::duration_cast<Clock::duration>(tv(u.ru_utime) + tv(u.ru_stime));
}

// GraphicsMagick's own worker threads (OpenMP, inside a resize) limited to
// one, so that the reference runs on one thread and the pool's workers do
// not each start a team of their own.
void OneGraphicsMagickThread() {
  InitialiseGraphicsMagick();
  MagickLib::SetMagickResourceLimit(MagickLib::ThreadsResource, 1);
}

void ThumbnailsOnThePool(benchmark::State& state) {
  RegisterOvControlsModule();
  OneGraphicsMagickThread();
  CSpace space;
  CSpaceSwitch current(&space);
  const auto n = static_cast<std::size_t>(state.range(0));
  std::vector<xvector<octet>> jpegs;
  for (std::size_t i = 0; i < n; ++i) jpegs.push_back(MakeJpeg(static_cast<int>(i)));
  MImageLib* lib = LibraryOf(jpegs);
  Clock::duration ours{}, reference{}, oursCpu{};
  bool oursFirst = true;
  for (auto _ : state) {
    const auto c0 = ProcessCpuTime();
    const auto t0 = Clock::now();
    oursFirst ? DecodeOnThePool(lib, n) : DecodeOnOneThread(jpegs);
    const auto t1 = Clock::now();
    const auto c1 = ProcessCpuTime();
    oursFirst ? DecodeOnOneThread(jpegs) : DecodeOnThePool(lib, n);
    const auto t2 = Clock::now();
    const auto c2 = ProcessCpuTime();
    (oursFirst ? ours : reference) += t1 - t0;
    (oursFirst ? reference : ours) += t2 - t1;
    oursCpu += oursFirst ? c1 - c0 : c2 - c1;
    oursFirst = !oursFirst;
  }
  // The processors our turns were actually given: on a shared machine the
  // scheduler may give the whole process less than the pool could use.
  state.counters["cores_used"] = std::chrono::duration<double>(oursCpu) / std::chrono::duration<double>(ours);
  // The processors this process may run on (taskset limits them).
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  const int32 processors = sched_getaffinity(0, sizeof cpus, &cpus) == 0
                               ? std::max(1, CPU_COUNT(&cpus))
                               : static_cast<int32>(std::max(1u, std::thread::hardware_concurrency()));
  state.counters["speedup"] = std::chrono::duration<double>(reference) / std::chrono::duration<double>(ours);
  const int32 poolSize = ThreadPoolSizeFor(std::thread::hardware_concurrency());
  state.counters["goal"] = 0.7 * std::min(poolSize, processors);
  state.counters["ms_per_picture"] =
      std::chrono::duration<double, std::milli>(ours).count() / static_cast<double>(state.iterations() * n);
}

// A folder of its own, removed with what it holds.
struct Folder {
  Folder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "orvo-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    path = pattern;
  }
  ~Folder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::string Write(const std::string& name, const xvector<octet>& bytes) const {
    const std::string p = (path / name).string();
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.Data()), bytes.Count());
    return p;
  }
  std::filesystem::path path;
};

// The bare work of an import: each file read, then its levels shrunk and
// encoded.
void BareImport(const std::vector<std::string>& files) {
  for (const std::string& f : files) {
    MagickImage picture;
    ReadImageFromFile(picture, xstring(f.c_str()));
    ShrinkImageToFit(picture, 8192, 8192);
    for (int32 k = CountImageLevels(std::max(picture.Width(), picture.Height())) - 1; k >= 0; --k) {
      ShrinkImageToFit(picture, 32 << k, 32 << k);
      xvector<octet> bytes;
      if (!EncodeImageToBytes(picture, bytes)) std::abort();
      benchmark::DoNotOptimize(bytes.Count());
    }
  }
}

void FolderImport(benchmark::State& state) {
  RegisterOvControlsModule();
  CSpace space;
  CSpaceSwitch current(&space);
  Folder dir;
  std::vector<std::string> files;
  for (int i = 0; i < state.range(0); ++i) files.push_back(dir.Write("p" + std::to_string(i) + ".jpg", MakeJpeg(i)));
  const std::string folder = dir.path.string();
  auto import = [&] {
    MImageLib* lib = nullptr;
    {
      CSpaceLock lock(ECSpaceLockMode::Transaction);
      lib = static_cast<MImageLib*>(MImageLib::InitReflectedClass().CreateFn().Object);
      RegisterGcObject(lib->AsIObject());
      ImportImagesFromFolder(*lib, folder.c_str(), 8192, 8192);
    }
    if (lib->GetModel().Map.size() != static_cast<ssize32>(files.size())) std::abort();
  };
  Clock::duration ours{}, reference{};
  bool oursFirst = true;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    oursFirst ? import() : BareImport(files);
    const auto t1 = Clock::now();
    oursFirst ? BareImport(files) : import();
    const auto t2 = Clock::now();
    (oursFirst ? ours : reference) += t1 - t0;
    (oursFirst ? reference : ours) += t2 - t1;
    oursFirst = !oursFirst;
    space.SynchronousGc();  // the libraries of earlier turns go
  }
  state.counters["vs_bare"] = std::chrono::duration<double>(reference) / std::chrono::duration<double>(ours);
  state.counters["ms_per_picture"] =
      std::chrono::duration<double, std::milli>(ours).count() /
      static_cast<double>(state.iterations() * static_cast<std::size_t>(state.range(0)));
}

BENCHMARK(ThumbnailsOnThePool)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(FolderImport)->Arg(10)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
}  // namespace orvo
