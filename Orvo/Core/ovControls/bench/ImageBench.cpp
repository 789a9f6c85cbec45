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
//   Both run GraphicsMagick's work on one thread a picture: the jobs keep
//   it on their worker themselves, and GraphicsMagick's own threads are
//   limited to one for the benchmark's thread. A third turn does the same
//   decodes on as many plain threads as the pool has (no models, no lock):
//   the most this machine gives the work.
//   `speedup` is the reference's time over ours; `goal` is 0.7 x the
//   smaller of the pool's size and the processors the process may use;
//   `bare_speedup` is the reference's time over the plain threads', and
//   `vs_bare_threads` theirs over ours; `cores_used` is the process's CPU
//   time over the wall time of our turns (what the scheduler actually gave
//   the pool); `cpu_ms_per_picture` and `faults_per_picture` are the
//   processor time and page faults a picture took in our turns (all
//   threads), the `ref_` and `bare_` ones in the others'.
// - FolderImport/N: ImportImagesFromFolder of a folder of N such files
//   into an empty library (capped at 8192), against the bare work of the
//   same levels: each file read, then for each level shrunk and encoded.
//   `vs_bare` is the bare time over ours (goal at least 0.9).
#include <benchmark/benchmark.h>

#include <Magick++.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <sched.h>
#include <sys/resource.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "ovControls/OvControlsModule.h"
#include "ovControls/gen/ImportImagesFromFolder.h"
#include "ovControls/images/ImageFieldView.h"
#include "ovControls/images/ImageImport.h"
#include "ovImage/MagickImage.h"
#include "ovModel/GraphicsMagick.h"
#include "ovModel/gen/ImageBlob.h"
#include "ovModel/gen/MImageRodObject.h"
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

// The bytes of n pictures, MakeJpeg(0), MakeJpeg(1), ...: there are six
// different ones, each made once.
std::vector<xvector<octet>> MakeJpegs(std::size_t n) {
  std::vector<xvector<octet>> jpegs;
  for (std::size_t i = 0; i < n; ++i) jpegs.push_back(i < 6 ? MakeJpeg(static_cast<int>(i)) : jpegs[i % 6]);
  return jpegs;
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

// One picture decoded and shrunk as a job does it.
void DecodeOne(const xvector<octet>& bytes) {
  bool resize = false;
  const Point2d size = FitImageDisplaySize(MPoint2i{kPictureWidth, kPictureHeight}, 256, 128, resize);
  MagickImage picture;
  if (!DecodeImageToFit(picture, bytes.Data(), static_cast<std::size_t>(bytes.Count()), static_cast<int32>(size.x),
                        static_cast<int32>(size.y)))
    std::abort();
  benchmark::DoNotOptimize(picture.Width());
}

// The same decodes and shrinks on this thread.
void DecodeOnOneThread(const std::vector<xvector<octet>>& jpegs) {
  for (const xvector<octet>& bytes : jpegs) DecodeOne(bytes);
}

// The same decodes and shrinks on as many plain threads as the pool has,
// each taking the next picture until none is left, with nothing of ours
// around them: how far this work itself scales on this machine.
void DecodeOnBareThreads(const std::vector<xvector<octet>>& jpegs, int32 threads) {
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> workers;
  for (int32 t = 0; t < threads; ++t)
    workers.emplace_back([&] {
      const OneImageThreadHere oneThread;
      for (std::size_t i = next++; i < jpegs.size(); i = next++) DecodeOne(jpegs[i]);
    });
  for (std::thread& w : workers) w.join();
}

// What the whole process has used so far: processor time, user and
// system, and the page faults that needed no reading.
struct ProcessUsage {
  Clock::duration cpu{};
  int64 faults = 0;

  static ProcessUsage Now() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    const auto tv = [](const timeval& t) {
      return std::chrono::seconds(t.tv_sec) + std::chrono::microseconds(t.tv_usec);
    };
    return {std::chrono::duration_cast<Clock::duration>(tv(u.ru_utime) + tv(u.ru_stime)), u.ru_minflt};
  }
  ProcessUsage operator-(const ProcessUsage& o) const { return {cpu - o.cpu, faults - o.faults}; }
  ProcessUsage& operator+=(const ProcessUsage& o) {
    cpu += o.cpu;
    faults += o.faults;
    return *this;
  }
};

// GraphicsMagick's own worker threads (OpenMP, inside a resize) limited to
// one on this thread, so that the reference runs on one thread. (The limit
// reaches no other thread: the jobs set their workers' own.)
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
  const std::vector<xvector<octet>> jpegs = MakeJpegs(n);
  MImageLib* lib = LibraryOf(jpegs);
  const int32 poolSize = ThreadPoolSizeFor(std::thread::hardware_concurrency());
  // Ours, the reference and the bare threads, in an order that turns by
  // one each iteration.
  const std::function<void()> turns[] = {[&] { DecodeOnThePool(lib, n); }, [&] { DecodeOnOneThread(jpegs); },
                                         [&] { DecodeOnBareThreads(jpegs, poolSize); }};
  Clock::duration time[3]{};
  ProcessUsage usage[3];
  int first = 0;
  for (auto _ : state) {
    for (int k = 0; k < 3; ++k) {
      const int turn = (first + k) % 3;
      const auto u0 = ProcessUsage::Now();
      const auto t0 = Clock::now();
      turns[turn]();
      time[turn] += Clock::now() - t0;
      usage[turn] += ProcessUsage::Now() - u0;
    }
    first = (first + 1) % 3;
  }
  const auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
  // The processors our turns were actually given: on a shared machine the
  // scheduler may give the whole process less than the pool could use.
  state.counters["cores_used"] = seconds(usage[0].cpu) / seconds(time[0]);
  // The processors this process may run on (taskset limits them).
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  const int32 processors = sched_getaffinity(0, sizeof cpus, &cpus) == 0
                               ? std::max(1, CPU_COUNT(&cpus))
                               : static_cast<int32>(std::max(1u, std::thread::hardware_concurrency()));
  state.counters["speedup"] = seconds(time[1]) / seconds(time[0]);
  state.counters["goal"] = 0.7 * std::min(poolSize, processors);
  // The bare threads' own speed-up, and their time over ours: what the
  // machine gives this work, and what our part of the pool's turn costs.
  state.counters["bare_speedup"] = seconds(time[1]) / seconds(time[2]);
  state.counters["vs_bare_threads"] = seconds(time[2]) / seconds(time[0]);
  const auto pictures = static_cast<double>(state.iterations() * n);
  state.counters["ms_per_picture"] = 1000 * seconds(time[0]) / pictures;
  // What a picture cost, ours (all threads of the process) and the
  // reference's: processor time and page faults. Ours above the
  // reference's is what the work loses by running on many threads at once.
  state.counters["cpu_ms_per_picture"] = 1000 * seconds(usage[0].cpu) / pictures;
  state.counters["ref_cpu_ms_per_picture"] = 1000 * seconds(usage[1].cpu) / pictures;
  state.counters["bare_cpu_ms_per_picture"] = 1000 * seconds(usage[2].cpu) / pictures;
  state.counters["faults_per_picture"] = static_cast<double>(usage[0].faults) / pictures;
  state.counters["ref_faults_per_picture"] = static_cast<double>(usage[1].faults) / pictures;
  state.counters["bare_faults_per_picture"] = static_cast<double>(usage[2].faults) / pictures;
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
  const std::vector<xvector<octet>> jpegs = MakeJpegs(static_cast<std::size_t>(state.range(0)));
  for (std::size_t i = 0; i < jpegs.size(); ++i) files.push_back(dir.Write("p" + std::to_string(i) + ".jpg", jpegs[i]));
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
