// The main of a fuzz target in the test build, where no fuzzing engine is
// linked: it runs the target over every file it is given (files, or every
// file of a folder), then over a number of inputs made from them by a seeded
// mutator, so that the test suite replays each target's seeds and a smoke
// run of variations of them under the sanitizers of the tests. Coverage-led
// fuzzing is the job of the fuzzing build (scripts/fuzz).
//
//   <target> [-runs=N] [-seed=S] [-max_len=L] [-replay=0] [-crashes=DIR...] [file or folder...]
//
// With -replay=0 the inputs given are only where made ones start from: a
// run of another seed leaves their replay to the first.
// The same options and arguments make the same inputs on any machine. An
// input that fails (a sanitizer's report, an abort, a crash) is written to
// `crash-<target>` in the working folder, or with -crashes to
// `crash-<hash of the input>` in the first folder given, so that it can be
// replayed alone: `<target> that-file`. The files of every -crashes folder
// that exists (inputs that failed before, here or in the coverage-led
// fuzzing build) run first, and join the inputs that made ones start from
// (so the made inputs are the same on every machine only while no such file
// is there): an input that once failed is tried again on every run until it
// is mended (and then belongs among the seeds).
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
// Optional in a target.
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);
// The sanitizers' runtime calls this back before it ends the process; absent
// in a build without sanitizers.
extern "C" __attribute__((weak)) void __sanitizer_set_death_callback(void (*callback)(void));

namespace {

using Bytes = std::vector<uint8_t>;

// SplitMix64: small, fast, and the same sequence everywhere.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Uniform enough in [0, n) for n > 0.
  size_t Below(size_t n) { return size_t(Next() % n); }

 private:
  uint64_t state_;
};

// Values that sit on the edges of counts, lengths and signs.
constexpr uint64_t kInteresting[] = {0,          1,          0x7f,        0x80,       0xff,
                                     0x7fff,     0x8000,     0xffff,      0x7fffffff, 0x80000000,
                                     0xffffffff, 0x10000,    0x7fffffffffffffffull, 0xffffffffffffffffull};

// Changes an input in one of the ways a byte-level fuzzer does; the result
// holds at most maxLen bytes.
void MutateOnce(Bytes& b, const std::vector<Bytes>& corpus, Random& r, size_t maxLen) {
  switch (r.Below(9)) {
    case 0:  // flip a bit
      if (!b.empty()) b[r.Below(b.size())] ^= uint8_t(1u << r.Below(8));
      break;
    case 1:  // a random byte
      if (!b.empty()) b[r.Below(b.size())] = uint8_t(r.Next());
      break;
    case 2: {  // insert random bytes
      const size_t n = 1 + r.Below(8);
      const size_t at = r.Below(b.size() + 1);
      for (size_t i = 0; i < n; ++i) b.insert(b.begin() + ptrdiff_t(at), uint8_t(r.Next()));
      break;
    }
    case 3:  // erase a range
      if (!b.empty()) {
        const size_t at = r.Below(b.size());
        const size_t n = 1 + r.Below(std::min<size_t>(b.size() - at, 16));
        b.erase(b.begin() + ptrdiff_t(at), b.begin() + ptrdiff_t(at + n));
      }
      break;
    case 4:  // cut the end off
      if (!b.empty()) b.resize(r.Below(b.size()));
      break;
    case 5:  // copy a range elsewhere in the input
      if (!b.empty()) {
        const size_t from = r.Below(b.size());
        const size_t n = 1 + r.Below(std::min<size_t>(b.size() - from, 32));
        const Bytes part(b.begin() + ptrdiff_t(from), b.begin() + ptrdiff_t(from + n));
        b.insert(b.begin() + ptrdiff_t(r.Below(b.size() + 1)), part.begin(), part.end());
      }
      break;
    case 6: {  // an interesting value, 1, 2, 4 or 8 bytes, either byte order
      if (b.empty()) break;
      const size_t width = size_t(1) << r.Below(4);
      const uint64_t v = kInteresting[r.Below(std::size(kInteresting))];
      const size_t at = r.Below(b.size());
      const bool big = r.Below(2) == 1;
      for (size_t i = 0; i < width && at + i < b.size(); ++i) {
        const size_t shift = 8 * (big ? width - 1 - i : i);
        b[at + i] = uint8_t(v >> shift);
      }
      break;
    }
    case 7:  // add to or subtract from a byte
      if (!b.empty()) b[r.Below(b.size())] += uint8_t(int(r.Below(35)) - 17);
      break;
    default:  // splice in a part of another input
      if (!corpus.empty()) {
        const Bytes& other = corpus[r.Below(corpus.size())];
        if (!other.empty()) {
          const size_t from = r.Below(other.size());
          const size_t n = 1 + r.Below(other.size() - from);
          const size_t at = r.Below(b.size() + 1);
          b.erase(b.begin() + ptrdiff_t(at), b.begin() + ptrdiff_t(std::min(b.size(), at + n)));
          b.insert(b.begin() + ptrdiff_t(at), other.begin() + ptrdiff_t(from), other.begin() + ptrdiff_t(from + n));
        }
      }
      break;
  }
  if (b.size() > maxLen) b.resize(maxLen);
}

bool ReadFile(const std::filesystem::path& path, size_t maxLen, Bytes& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (out.size() > maxLen) out.resize(maxLen);
  return true;
}

// Inputs from a file, or from the files of a folder in name order.
bool AddInputs(const std::filesystem::path& path, size_t maxLen, std::vector<Bytes>& corpus) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(path, ec)) {
      if (e.is_regular_file()) files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    for (const auto& f : files) {
      Bytes b;
      if (!ReadFile(f, maxLen, b)) return false;
      corpus.push_back(std::move(b));
    }
    return !ec;
  }
  Bytes b;
  if (!ReadFile(path, maxLen, b)) return false;
  corpus.push_back(std::move(b));
  return true;
}

bool ParseCount(const char* arg, const char* name, uint64_t& value) {
  const size_t n = std::strlen(name);
  if (std::strncmp(arg, name, n) != 0) return false;
  char* end = nullptr;
  value = std::strtoull(arg + n, &end, 10);
  if (end == arg + n || *end != '\0') {
    std::fprintf(stderr, "bad number in %s\n", arg);
    std::exit(2);
  }
  return true;
}

// The input running now and where it goes should its run fail: the path, or
// with a folder of failing inputs the folder's path followed by "crash-" and
// room for the input's hash in 16 hexadecimal digits.
const uint8_t* g_current = nullptr;
size_t g_currentSize = 0;
std::string g_crashPath;
bool g_crashPathHashed = false;
constexpr size_t kHashDigits = 16;

// FNV-1a over the input: a name that tells failing inputs apart.
uint64_t Hash(const uint8_t* data, size_t size) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 0x100000001b3ull;
  return h;
}

// Called by the sanitizers before they end the process, and on a fatal
// signal: only system calls that are safe in a signal handler.
void WriteCurrentInput() {
  static volatile sig_atomic_t written = 0;
  if (g_current == nullptr || written) return;
  written = 1;
  if (g_crashPathHashed) {
    uint64_t h = Hash(g_current, g_currentSize);
    char* digits = g_crashPath.data() + g_crashPath.size() - kHashDigits;
    for (size_t i = kHashDigits; i-- > 0; h >>= 4) digits[i] = "0123456789abcdef"[h & 15];
  }
  const int fd = ::open(g_crashPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  size_t done = 0;
  while (done < g_currentSize) {
    const ssize_t n = ::write(fd, g_current + done, g_currentSize - done);
    if (n <= 0) break;
    done += size_t(n);
  }
  ::close(fd);
  static const char note[] = "\nThe failing input was written to ";
  [[maybe_unused]] ssize_t n = ::write(2, note, sizeof note - 1);
  n = ::write(2, g_crashPath.data(), g_crashPath.size());
  n = ::write(2, "\n", 1);
}

void OnFatalSignal(int sig) {
  WriteCurrentInput();
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

void Run(const Bytes& input) {
  // A copy of its own, so an over-read of the input is an over-read of the heap.
  std::unique_ptr<uint8_t[]> copy(new uint8_t[std::max<size_t>(input.size(), 1)]);
  std::copy(input.begin(), input.end(), copy.get());
  g_current = copy.get();
  g_currentSize = input.size();
  LLVMFuzzerTestOneInput(copy.get(), input.size());
  g_current = nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  uint64_t runs = 0, seed = 1, maxLen = 4096, replay = 1;
  std::vector<std::string> paths;
  std::vector<std::filesystem::path> crashFolders;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (ParseCount(a, "-runs=", runs) || ParseCount(a, "-seed=", seed) || ParseCount(a, "-max_len=", maxLen) ||
        ParseCount(a, "-replay=", replay)) {
      continue;
    }
    if (std::strncmp(a, "-crashes=", 9) == 0 && a[9] != '\0') {
      crashFolders.emplace_back(a + 9);
      continue;
    }
    if (a[0] == '-') {
      std::fprintf(stderr, "unknown option %s\n", a);
      return 2;
    }
    paths.emplace_back(a);
  }
  if (crashFolders.empty()) {
    g_crashPath = "crash-" + std::filesystem::path(argv[0]).filename().string();
  } else {
    std::error_code ec;
    std::filesystem::create_directories(crashFolders.front(), ec);
    g_crashPath = (crashFolders.front() / ("crash-" + std::string(kHashDigits, '0'))).string();
    g_crashPathHashed = true;
  }
  if (__sanitizer_set_death_callback != nullptr) __sanitizer_set_death_callback(&WriteCurrentInput);
  for (int sig : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL}) ::signal(sig, &OnFatalSignal);
  if (LLVMFuzzerInitialize != nullptr) LLVMFuzzerInitialize(&argc, &argv);

  std::vector<Bytes> corpus;
  for (const std::filesystem::path& folder : crashFolders) {
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) continue;
    if (!AddInputs(folder, size_t(maxLen), corpus)) {
      std::fprintf(stderr, "cannot read %s\n", folder.c_str());
      return 2;
    }
  }
  const size_t saved = corpus.size();
  for (const std::string& p : paths) {
    if (!AddInputs(p, size_t(maxLen), corpus)) {
      std::fprintf(stderr, "cannot read %s\n", p.c_str());
      return 2;
    }
  }
  if (replay != 0) {
    for (const Bytes& input : corpus) Run(input);
  }

  // Each made input starts from a given one (random bytes when none is
  // given) and takes one to five changes.
  Random r(seed);
  for (uint64_t i = 0; i < runs; ++i) {
    Bytes b;
    if (corpus.empty()) {
      b.resize(r.Below(std::min<uint64_t>(maxLen, 256) + 1));
      for (uint8_t& x : b) x = uint8_t(r.Next());
    } else {
      b = corpus[r.Below(corpus.size())];
    }
    const size_t changes = 1 + r.Below(5);
    for (size_t c = 0; c < changes; ++c) MutateOnce(b, corpus, r, size_t(maxLen));
    Run(b);
  }
  std::printf("%zu saved failing and %zu given inputs %s, %llu made ran\n", saved, corpus.size() - saved,
              replay != 0 ? "ran" : "taken", static_cast<unsigned long long>(runs));
  return 0;
}
