/*
 * Tests the stores that hold a log-structured file as a flat range of bytes: one on a real file,
 * one in process memory, and two that inject faults or simulate crashes. File tests work inside a
 * temporary folder that the fixture makes and removes, and many run twice, with file buffering off
 * and on. They typically write through the store, then compare what it reads back, the size it
 * reports and the size on disk. Opening a file store takes a lock on its file, so a store must be
 * closed or destroyed before a test can open the same path again. The memory file is shared by its
 * stores and outlives them, so its fixture empties it first.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "LssTestUtil.h"
#include "ovLss/CrashSimRAS.h"
#include "ovLss/FaultRAS.h"
#include "ovLss/FileRAS.h"
#include "ovLss/MemRAS.h"
#include "ovLss/OpenLSS.h"
#include "ovUtils/Events.h"
#include "ovUtils/testing/Waits.h"

namespace orvo {
namespace {

using test::FileErrorOf;
namespace fs = std::filesystem;

// A fresh folder for each test, removed afterwards.
class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp needs the six trailing X characters and overwrites them in place, so the template is
    // a mutable string and dir_ is taken from it only after the call.
    std::string tmpl = (fs::temp_directory_path() / "ovLss-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string PathOf(const char* name) const { return (dir_ / name).string(); }

  fs::path dir_;
};

int64 FileSizeOnDisk(const std::string& path) { return static_cast<int64>(fs::file_size(path)); }

// A sector-aligned buffer from the store, released with it.
struct SectorBuffer {
  // The buffer goes back to the store it came from, so a SectorBuffer must be declared after its
  // store and thus be destroyed before it.
  SectorBuffer(IRAS& ras, int32 n) : ras(ras), p(static_cast<octet*>(ras.AllocBuffer(n))), n(n) {}
  ~SectorBuffer() { ras.FreeBuffer(p); }
  IRAS& ras;
  octet* p;
  int32 n;
};

// Runs with file buffering off (direct I/O where the file system allows it)
// and on.
class FileRASTest : public TempDirTest, public ::testing::WithParamInterface<bool> {
 protected:
  // Each call opens the same path within the test's folder. A test that opens twice has to close
  // the first store before the second call, or the lock refuses it.
  std::unique_ptr<FileRAS> Open(EOpenMode mode = OM_OPEN_ALWAYS) {
    return std::make_unique<FileRAS>(PathOf("store.lss").c_str(), mode, /*enableFileBuffering=*/GetParam(), false);
  }
};

INSTANTIATE_TEST_SUITE_P(Buffering, FileRASTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Buffered" : "Direct"; });

TEST_P(FileRASTest, SharedBuffersAreZeroedAndPageAligned) {
  auto ras = Open();
  EXPECT_EQ(ras->GetSectorSize(), 512);
  SectorBuffer b(*ras, 1000);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(b.p) % 4096, 0u);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(b.p[i], 0);
  // Released buffers, small and segment-sized, come back zeroed when their
  // memory is handed out again.
  for (const int32 size : {1000, 0x80000}) {
    // Filling the buffer with 0xAB before the release makes stale contents visible: if a later
    // round gets the same memory without clearing, the count of zeros falls short.
    for (int round = 0; round < 3; ++round) {
      auto* p = static_cast<octet*>(ras->AllocBuffer(size));
      ASSERT_EQ(reinterpret_cast<std::uintptr_t>(p) % 4096, 0u);
      ASSERT_EQ(std::count(p, p + size, octet{0}), size) << size << " bytes, round " << round;
      std::memset(p, 0xAB, static_cast<std::size_t>(size));
      ras->FreeBuffer(p);
    }
  }
  // Only the buffered case has a definite answer. With buffering off the file system may still not
  // allow direct I/O, so the outcome is recorded as a property instead of being checked.
  if (GetParam()) {
    EXPECT_FALSE(ras->UsesDirectIO());
  }
  RecordProperty("direct_io", ras->UsesDirectIO() ? "on" : "off");
}

TEST_P(FileRASTest, GrowsInWholeStepsOf0x80000) {
  auto ras = Open();
  EXPECT_EQ(ras->GetSize(), 0);
  SectorBuffer b(*ras, 512);
  b.p[0] = 0x5A;
  // One byte is enough to grow the file by a whole step: the write ends at 1, which rounds up to
  // 0x80000. The next write ends at 0x80200 and rounds up to 0x100000.
  ras->Write(b.p, 0, 1);
  EXPECT_EQ(ras->GetSize(), 0x80000);
  EXPECT_EQ(FileSizeOnDisk(PathOf("store.lss")), 0x80000);
  ras->Write(b.p, 0x80000, 512);
  EXPECT_EQ(ras->GetSize(), 0x100000);
  EXPECT_EQ(FileSizeOnDisk(PathOf("store.lss")), 0x100000);
  // The end is 0xFFE00 + 0x200 = 0x100000, exactly the current size, so this also checks that a
  // write touching the end does not add a step.
  ras->Write(b.p, 0xFFE00, 512);  // inside the file: no growth
  EXPECT_EQ(ras->GetSize(), 0x100000);
}

TEST_P(FileRASTest, ReadsPastTheEndAsZeros) {
  auto ras = Open();
  SectorBuffer w(*ras, 512);
  std::memset(w.p, 0x77, 512);
  // Fills the last sector of the first step, so the data ends exactly at the file's end and a read
  // can straddle that border.
  ras->Write(w.p, 0x80000 - 512, 512);
  const int64 size = ras->GetSize();

  SectorBuffer r(*ras, 4096);
  // The 0xEE filling tells bytes that the read set to zero from bytes it left alone.
  std::memset(r.p, 0xEE, 4096);
  // Starts 512 bytes before the end: the first 512 bytes come from the file and the other 3584
  // must be zeroed by the store.
  ras->Read(r.p, size - 512, 4096);
  for (int i = 0; i < 512; ++i) ASSERT_EQ(r.p[i], 0x77) << i;
  for (int i = 512; i < 4096; ++i) ASSERT_EQ(r.p[i], 0) << i;

  std::memset(r.p, 0xEE, 4096);
  // Here the whole range lies past the end, so nothing comes from the file.
  ras->Read(r.p, size + 4096, 4096);
  for (int i = 0; i < 4096; ++i) ASSERT_EQ(r.p[i], 0) << i;
}

TEST_P(FileRASTest, AlignedAndUnalignedTransfersRoundTrip) {
  auto ras = Open();
  SectorBuffer aligned(*ras, 8192);
  for (int i = 0; i < 8192; ++i) aligned.p[i] = static_cast<octet>(i * 7);
  ras->Write(aligned.p, 4096, 8192);

  std::vector<octet> odd(1001);  // neither the buffer, the offset nor the length is aligned
  for (std::size_t i = 0; i < odd.size(); ++i) odd[i] = static_cast<octet>(255 - i);
  // Overwrites the middle of the aligned data, at 5000 - 4096 = 904 bytes into it. The sectors at
  // both ends are only partly covered, and their other bytes must survive.
  ras->Write(odd.data() + 1, 5000, 1000);

  std::vector<octet> back(8192 + 1);
  ras->Read(back.data() + 1, 4096, 8192);
  for (int i = 0; i < 8192; ++i) {
    // Index i stands for file offset 4096 + i. The overwrite covers 904 to 1903 and began at
    // odd[1], so index 904 expects 255 - 1 = 254; outside that span the first pattern must remain.
    octet expected = (i >= 904 && i < 1904) ? static_cast<octet>(255 - (i - 904 + 1)) : static_cast<octet>(i * 7);
    ASSERT_EQ(back[i + 1], expected) << i;
  }
  // Reads the same range into an aligned buffer, since aligned and unaligned requests must agree
  // on the bytes.
  SectorBuffer again(*ras, 8192);
  ras->Read(again.p, 4096, 8192);
  EXPECT_EQ(0, std::memcmp(again.p, back.data() + 1, 8192));
}

// A gathered write lands as the concatenation of its ranges, across a
// growth step, whether the ranges suit direct I/O or not (then the whole
// request goes through the cache).
TEST_P(FileRASTest, GatheredWritesLandAsTheConcatenationOfTheirRanges) {
  auto ras = Open();
  SectorBuffer a(*ras, 4096), b(*ras, 8192);
  for (int i = 0; i < 4096; ++i) a.p[i] = static_cast<octet>(i * 3);
  for (int i = 0; i < 8192; ++i) b.p[i] = static_cast<octet>(i * 5 + 1);
  std::vector<octet> odd(301);
  for (std::size_t i = 0; i < odd.size(); ++i) odd[i] = static_cast<octet>(200 - i);

  struct Case {
    int64 offset;
    std::vector<ByteRange> ranges;
  };
  // The third case starts where the second ends, 0x100000 + 512 + 1024 = 0x100600. Its 300-byte
  // range also leaves the range after it at an unaligned file offset.
  const Case cases[] = {
      {0x7E000, {{a.p, 4096}, {b.p, 8192}}},                    // aligned, crosses 0x80000
      {0x100000, {{a.p, 512}, {nullptr, 0}, {b.p, 1024}}},      // an empty range in between
      {0x100400 + 512, {{b.p, 512}, {odd.data() + 1, 300}, {a.p, 4096}}},  // an unaligned middle
  };
  for (const Case& c : cases) {
    ras->WriteGather(c.ranges.data(), static_cast<int32>(c.ranges.size()), c.offset);
    // The expected bytes are built from the ranges in order; the empty range adds nothing, though
    // its pointer is null.
    std::vector<octet> expected;
    for (const ByteRange& r : c.ranges)
      expected.insert(expected.end(), static_cast<const octet*>(r.bytes), static_cast<const octet*>(r.bytes) + r.size);
    std::vector<octet> back(expected.size());
    ras->Read(back.data(), c.offset, static_cast<int32>(back.size()));
    EXPECT_EQ(back, expected) << c.offset;
  }
  // The last case ends at 0x100600 + 512 + 300 + 4096 = 0x10192C, which rounds up to 0x180000.
  EXPECT_EQ(ras->GetSize(), 0x180000);
  EXPECT_EQ(FileSizeOnDisk(PathOf("store.lss")), 0x180000);
}

TEST_P(FileRASTest, SetSizeOnlyShrinks) {
  auto ras = Open();
  SectorBuffer b(*ras, 512);
  ras->Write(b.p, 0x80000, 512);
  // Larger than the current 0x100000, so neither the reported size nor the file may change.
  ras->SetSize(0x200000);
  EXPECT_EQ(ras->GetSize(), 0x100000);
  EXPECT_EQ(FileSizeOnDisk(PathOf("store.lss")), 0x100000);
  // A shrink is exact: 0x14000 is kept as it is and not rounded up to a growth step of 0x80000.
  ras->SetSize(0x10000 + 0x4000);
  EXPECT_EQ(ras->GetSize(), 0x14000);
  EXPECT_EQ(FileSizeOnDisk(PathOf("store.lss")), 0x14000);
}

TEST_P(FileRASTest, DisableWritesMakesWritesAndResizesNoOps) {
  auto ras = Open();
  SectorBuffer b(*ras, 512);
  std::memset(b.p, 1, 512);
  ras->Write(b.p, 0, 512);
  ras->DisableWrites();
  std::memset(b.p, 2, 512);
  ras->Write(b.p, 0, 512);
  // This write would grow the file if it were carried out, so the size check below covers growth
  // as well as contents.
  ras->Write(b.p, 0x300000, 512);
  ras->SetSize(0);
  ras->Sync();
  EXPECT_EQ(ras->GetSize(), 0x80000);
  // The buffer holds 2 before this read, so finding 1 proves both that reads still work and that
  // the second write never reached the file.
  ras->Read(b.p, 0, 512);
  EXPECT_EQ(b.p[0], 1);
}

TEST_P(FileRASTest, SurvivesCloseAndReopen) {
  {
    auto ras = Open();
    SectorBuffer b(*ras, 512);
    std::memcpy(b.p, "persisted", 9);
    ras->Write(b.p, 1024, 512);
    ras->Sync();
    // The buffer is released only at the end of the block, after this call, so a closed store must
    // still take its buffers back.
    ras->Close();
  }
  auto ras = Open(OM_OPEN_EXISTING);
  EXPECT_EQ(ras->GetSize(), 0x80000);
  SectorBuffer b(*ras, 512);
  ras->Read(b.p, 1024, 512);
  EXPECT_EQ(0, std::memcmp(b.p, "persisted", 9));
}

// Transfers take no lock of the store's: a read and a write go on while a
// sync waits for the device (here, for a gate the test opens).
TEST_P(FileRASTest, TransfersGoOnWhileASyncIsUnderWay) {
  // Passes each call on to the real one, but holds FDataSync at a gate. The object is declared
  // before the store that refers to it, so it outlives the store.
  struct GatedSyncs final : IFileCalls {
    IFileCalls& posix = PosixFileCalls();
    // Once set, a manual-reset event stays set, so a sync that comes after the gate is opened
    // passes straight through.
    ManualResetEvent gate;
    std::atomic<bool> syncing{false};
    int Open(const char* path, int flags, mode_t mode) override { return posix.Open(path, flags, mode); }
    int Close(int fd) override { return posix.Close(fd); }
    int FStat(int fd, struct stat* out) override { return posix.FStat(fd, out); }
    ssize_t PRead(int fd, void* b, size_t n, off_t o) override { return posix.PRead(fd, b, n, o); }
    ssize_t PWrite(int fd, const void* b, size_t n, off_t o) override { return posix.PWrite(fd, b, n, o); }
    ssize_t PWriteV(int fd, const iovec* p, int k, off_t o) override { return posix.PWriteV(fd, p, k, o); }
    int FTruncate(int fd, off_t size) override { return posix.FTruncate(fd, size); }
    int FDataSync(int fd) override {
      // Raised before the wait, so that the test knows the sync is inside the call and not merely
      // about to start.
      syncing = true;
      gate.Wait();
      return posix.FDataSync(fd);
    }
    int FSync(int fd) override { return posix.FSync(fd); }
    int Rename(const char* from, const char* to) override { return posix.Rename(from, to); }
  } calls;
  FileRAS ras(PathOf("store.lss").c_str(), OM_CREATE_ALWAYS, GetParam(), false, calls);
  SectorBuffer b(ras, 4096);
  std::memset(b.p, 0x42, 4096);
  ras.Write(b.p, 0, 4096);
  std::thread sync([&] { ras.Sync(); });
  // The checks made while threads are running are EXPECT and not ASSERT: an early return would
  // destroy a joinable std::thread, which ends the process.
  EXPECT_TRUE(test::WaitUntil([&] { return calls.syncing.load(); }));
  std::atomic<bool> done{false};
  std::thread transfers([&] {
    // Cleared first, so that the 0x42 checked at the end must have come from the read. The main
    // thread looks at the buffer only after joining this one.
    std::memset(b.p, 0, 4096);
    ras.Read(b.p, 0, 4096);
    ras.Write(b.p, 8192, 512);
    done = true;
  });
  EXPECT_TRUE(test::WaitUntil([&] { return done.load(); })) << "the transfers waited for the sync";
  // Opened even if the check above failed, because otherwise the sync thread would never finish
  // and the joins would hang.
  calls.gate.Set();
  transfers.join();
  sync.join();
  EXPECT_EQ(b.p[4095], 0x42);
}

TEST_F(TempDirTest, OpenModes) {
  const std::string path = PathOf("f.lss");
  // Leaves the file one growth step long, 0x80000, and unlocked, as the store is destroyed on
  // return.
  auto write = [&](EOpenMode mode) {
    FileRAS ras(path.c_str(), mode, true, false);
    char c = 'x';
    ras.Write(&c, 0, 1);
  };
  // The store is a temporary that is gone when the lambda returns, so consecutive calls do not
  // lock each other out.
  auto sizeAfterOpen = [&](EOpenMode mode) { return FileRAS(path.c_str(), mode, true, false).GetSize(); };

  EXPECT_EQ(FileErrorOf([&] { sizeAfterOpen(OM_OPEN_EXISTING); }), ENOENT);
  EXPECT_EQ(FileErrorOf([&] { sizeAfterOpen(OM_OPEN_EXISTING_READ_ONLY); }), ENOENT);
  EXPECT_EQ(FileErrorOf([&] { sizeAfterOpen(OM_DELETE_EXISTING); }), ENOENT);
  write(OM_CREATE_NEW);
  EXPECT_EQ(FileErrorOf([&] { sizeAfterOpen(OM_CREATE_NEW); }), EEXIST);
  EXPECT_EQ(sizeAfterOpen(OM_OPEN_EXISTING), 0x80000);
  EXPECT_EQ(sizeAfterOpen(OM_OPEN_ALWAYS), 0x80000);
  EXPECT_EQ(sizeAfterOpen(OM_OPEN_EXISTING_SHARED_READ), 0x80000);
  // This mode empties the file but leaves it in place, which is why the OM_OPEN_EXISTING right
  // after it succeeds.
  EXPECT_EQ(sizeAfterOpen(OM_DELETE_EXISTING), 0);
  // Gives the file a size again, so that the 0 after OM_CREATE_ALWAYS shows that it was cut.
  write(OM_OPEN_EXISTING);
  EXPECT_EQ(sizeAfterOpen(OM_CREATE_ALWAYS), 0);
  fs::remove(path);
  EXPECT_EQ(sizeAfterOpen(OM_OPEN_ALWAYS), 0);
  EXPECT_TRUE(fs::exists(path));

  // A read-only store cannot be written.
  write(OM_OPEN_EXISTING);
  FileRAS ro(path.c_str(), OM_OPEN_EXISTING_READ_ONLY, true, false);
  char c = 'y';
  // The offset is past the end, so the write would also have to grow the file. The test does not
  // insist on a particular error code, but the store must report itself as failed afterwards.
  EXPECT_NE(FileErrorOf([&] { ro.Write(&c, 0x100000, 1); }), -1);
  EXPECT_TRUE(ro.HasFailed());
}

TEST_F(TempDirTest, FailuresNameThePathAndTheError) {
  const std::string missing = PathOf("missing.lss");
  try {
    FileRAS ras(missing.c_str(), OM_OPEN_EXISTING, true, false);
    FAIL() << "opened a missing file";
  } catch (const FileException& e) {
    EXPECT_EQ(e.GetCode(), ENOENT);
    EXPECT_EQ(test::Str(e.GetPath()), missing);
    EXPECT_EQ(test::Str(ExceptionText(e)), "File error (" + missing + ") : No such file or directory");
  }
  // Not a regular file: a folder, and a device that would read as empty.
  EXPECT_EQ(FileErrorOf([&] { FileRAS(dir_.c_str(), OM_OPEN_EXISTING_READ_ONLY, true, false); }), EISDIR);
  EXPECT_EQ(FileErrorOf([] { FileRAS("/dev/null", OM_OPEN_EXISTING, true, false); }), ENODEV);
}

TEST_F(TempDirTest, ASecondWriterIsRefused) {
  const std::string path = PathOf("locked.lss");
  FileRAS first(path.c_str(), OM_OPEN_ALWAYS, true, false);
  char c = 'a';
  // Makes the file 0x80000 bytes long, so that a refused open that cut it anyway would show in the
  // size check.
  first.Write(&c, 0, 1);

  // In this process...
  for (EOpenMode mode : {OM_OPEN_EXISTING, OM_OPEN_ALWAYS, OM_CREATE_ALWAYS, OM_DELETE_EXISTING,
                         OM_OPEN_EXISTING_READ_ONLY, OM_OPEN_EXISTING_SHARED_READ})
    EXPECT_EQ(FileErrorOf([&] { FileRAS(path.c_str(), mode, true, false); }), EBUSY) << mode;
  // ...the refused replacing opens did not cut the file...
  EXPECT_EQ(FileSizeOnDisk(path), 0x80000);

  // ...and in another one.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child reports through its exit code and leaves by _exit, which runs no exit handlers and
    // does not flush the output buffers copied from the parent.
    int code = FileErrorOf([&] { FileRAS(path.c_str(), OM_OPEN_EXISTING, true, false); });
    ::_exit(code == EBUSY ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // A child killed by a signal has no exit code, so WIFEXITED must hold before the code counts.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  // Closing releases the lock.
  first.Close();
  // The object first is still in scope here, so it is Close and not the destructor that gave up
  // the lock.
  EXPECT_NO_THROW(FileRAS(path.c_str(), OM_OPEN_EXISTING, true, false));
}

TEST_F(TempDirTest, SharedReadersCoexistButExcludeWriters) {
  const std::string path = PathOf("shared.lss");
  { FileRAS(path.c_str(), OM_CREATE_NEW, true, false); }
  FileRAS a(path.c_str(), OM_OPEN_EXISTING_SHARED_READ, true, false);
  // This second reader is closed again at the end of the statement, so the refusals below are due
  // to a alone.
  EXPECT_NO_THROW(FileRAS(path.c_str(), OM_OPEN_EXISTING_SHARED_READ, true, false));
  EXPECT_EQ(FileErrorOf([&] { FileRAS(path.c_str(), OM_OPEN_EXISTING, true, false); }), EBUSY);
  // A plain read-only open does not share: it is refused even though the store already open only
  // reads.
  EXPECT_EQ(FileErrorOf([&] { FileRAS(path.c_str(), OM_OPEN_EXISTING_READ_ONLY, true, false); }), EBUSY);
}

// ---------------------------------------------------------------------------
// MemRAS

class MemRASTest : public ::testing::Test {
 protected:
  void SetUp() override { MemRAS().SetSize(0); }  // the memory file outlives each test
};

TEST_F(MemRASTest, TheMemoryFileSurvivesCloseAndReopen) {
  {
    MemRAS ras;
    ras.Write("hello", 100, 5);
    ras.Close();
  }
  MemRAS again;
  EXPECT_EQ(again.GetSize(), 105);  // no rounding in memory
  // Eight zeroed bytes for a read of five, so the text stays terminated when it is made into a
  // string.
  char buf[8] = {};
  again.Read(buf, 100, 5);
  EXPECT_EQ(std::string(buf), "hello");
}

TEST_F(MemRASTest, GapsReadAsZerosAfterAShrink) {
  MemRAS ras;
  std::vector<octet> ones(10000, 1);
  ras.Write(ones.data(), 0, 10000);
  ras.SetSize(20000);  // larger: nothing
  EXPECT_EQ(ras.GetSize(), 10000);
  ras.SetSize(100);
  // The new end is 9000 + 1 = 9001. The earlier ones lay in the gap, so they would show up again
  // if the shrink had only lowered the size and the growth did not clear.
  ras.Write("z", 9000, 1);  // the bytes between 100 and 9000 must not come back
  std::vector<octet> back(9100, 0xEE);
  ras.Read(back.data(), 0, 9100);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(back[i], 1) << i;
  for (int i = 100; i < 9000; ++i) ASSERT_EQ(back[i], 0) << i;
  EXPECT_EQ(back[9000], 'z');
  for (int i = 9001; i < 9100; ++i) ASSERT_EQ(back[i], 0) << i;  // past the end
  ras.DisableWrites();
  ras.Write("q", 0, 1);
  ras.SetSize(0);
  // Neither the write nor the resize to 0 took effect, so the size is still 9001.
  EXPECT_EQ(ras.GetSize(), 9001);
}

// ---------------------------------------------------------------------------
// Opening by path

TEST_F(TempDirTest, OpenStoreRASChoosesByPath) {
  LssSettings settings;
  // Only the bare name selects the memory store. The same name inside a folder opens a file, and
  // the comparison is case-sensitive, as the "MemFile" check shows.
  EXPECT_NE(dynamic_cast<MemRAS*>(OpenStoreRAS("memfile", OM_OPEN_ALWAYS, settings).get()), nullptr);
  EXPECT_NE(dynamic_cast<FileRAS*>(OpenStoreRAS(PathOf("x.lss").c_str(), OM_OPEN_ALWAYS, settings).get()), nullptr);
  EXPECT_NE(dynamic_cast<FileRAS*>(OpenStoreRAS(PathOf("memfile").c_str(), OM_OPEN_ALWAYS, settings).get()), nullptr);
  // Unescaped, the prefix is two backslashes, a dot and a backslash. A network share also starts
  // with two backslashes but lacks the dot, so it does not count as a raw device.
  EXPECT_EQ(FileErrorOf([&] { OpenStoreRAS("\\\\.\\PhysicalDrive0", OM_OPEN_EXISTING, settings); }), ENOTSUP);
  EXPECT_TRUE(IsRawDevicePath("\\\\.\\C:"));
  EXPECT_FALSE(IsRawDevicePath("\\\\server\\share"));
  EXPECT_FALSE(IsMemFilePath("MemFile"));
  for (EOpenMode m : {OM_OPEN_EXISTING_READ_ONLY, OM_OPEN_EXISTING_SHARED_READ}) EXPECT_TRUE(IsReadOnlyOpenMode(m));
  for (EOpenMode m : {OM_CREATE_NEW, OM_CREATE_ALWAYS, OM_OPEN_EXISTING, OM_OPEN_ALWAYS, OM_DELETE_EXISTING})
    EXPECT_FALSE(IsReadOnlyOpenMode(m));
}

// ---------------------------------------------------------------------------
// Test stores

TEST(FaultRAS, FailsTheChosenOperationWithTheChosenError) {
  FaultRAS ras(std::make_unique<CrashSimRAS>(), "faulty.lss");
  // Operations are counted per kind, starting at 1, so this hits the second write whatever syncs
  // or reads come between.
  ras.FailAt(FaultRAS::EOp::Write, 2, ENOSPC);
  ras.FailAt(FaultRAS::EOp::Sync, 1, EIO, /*persistent=*/true);
  char c = 'a';
  ras.Write(&c, 0, 1);
  try {
    ras.Write(&c, 1, 1);
    FAIL() << "second write succeeded";
  } catch (const FileException& e) {
    EXPECT_EQ(e.GetCode(), ENOSPC);
    EXPECT_EQ(test::Str(e.GetPath()), "faulty.lss");
  }
  ras.Write(&c, 2, 1);  // only the second one fails
  EXPECT_EQ(FileErrorOf([&] { ras.Sync(); }), EIO);
  EXPECT_EQ(FileErrorOf([&] { ras.Sync(); }), EIO);
  ras.Read(&c, 0, 1);
  ras.SetSize(0);
  // Attempts count even when they fail: three writes with one failure and two syncs that both
  // failed, which gives the three failures below.
  EXPECT_EQ(ras.GetCount(FaultRAS::EOp::Write), 3);
  EXPECT_EQ(ras.GetCount(FaultRAS::EOp::Sync), 2);
  EXPECT_EQ(ras.GetCount(FaultRAS::EOp::Read), 1);
  EXPECT_EQ(ras.GetCount(FaultRAS::EOp::Resize), 1);
  EXPECT_EQ(ras.GetNumFailures(), 3);
  // The failed write never reached the store under it.
  auto& inner = static_cast<CrashSimRAS&>(ras.GetInner());
  EXPECT_EQ(inner.GetNumOps(), 1u /*grow*/ + 2 /*writes*/ + 1 /*cut*/);
}

TEST(CrashSimRAS, RebuildsEveryPrefixOfTheRecordedOperations) {
  CrashSimRAS ras({}, /*growthStep=*/2048);
  std::vector<octet> a(1024, 0xA1), b(600, 0xB2);
  ras.Write(a.data(), 0, 1024);      // ops 0 (grow to 2048) and 1
  ras.Sync();                        // op 2
  ras.Write(b.data(), 400, 600);     // op 3: sectors [400,512) [512,1000)
  ras.Write(a.data(), 2048, 100);    // ops 4 (grow to 4096) and 5
  ras.SetSize(3000);                 // op 6
  ASSERT_EQ(ras.GetNumOps(), 7u);
  EXPECT_EQ(ras.GetOp(0).kind, CrashSimRAS::EOp::Resize);
  EXPECT_EQ(ras.GetOp(0).size, 2048);
  EXPECT_EQ(ras.GetOp(3).kind, CrashSimRAS::EOp::Write);
  EXPECT_EQ(ras.GetNumSectors(3), 2);
  EXPECT_EQ(ras.GetNumSectors(2), 0);
  // The argument is the number of operations applied, not an index: 7 means all of them, and 1
  // means just operation 0, the growth to 2048 zero bytes.
  EXPECT_EQ(ras.ImageAfter(7), ras.GetImage());
  EXPECT_EQ(ras.ImageAfter(0).size(), 0u);
  EXPECT_EQ(ras.ImageAfter(1), std::vector<octet>(2048, 0));

  std::vector<octet> afterSync = ras.ImageAfter(3);
  EXPECT_EQ(afterSync[1023], 0xA1);
  EXPECT_EQ(afterSync[1024], 0);

  // The write of op 3 torn after its first sector piece.
  std::vector<octet> torn = ras.TornImageAfter(4, 1);
  EXPECT_EQ(torn[399], 0xA1);
  EXPECT_EQ(torn[400], 0xB2);
  EXPECT_EQ(torn[511], 0xB2);
  EXPECT_EQ(torn[512], 0xA1);
  EXPECT_EQ(ras.TornImageAfter(4, 0), afterSync);
  EXPECT_EQ(ras.TornImageAfter(4, 2), ras.ImageAfter(4));

  // Counts the operations up to and including the last sync in the prefix. The sync is operation
  // 2, so 7 gives 3, while the first two operations contain no sync and give 0.
  EXPECT_EQ(ras.DurablePrefix(7), 3u);
  EXPECT_EQ(ras.DurablePrefix(2), 0u);
}

TEST(CrashSimRAS, PowerLossKeepsWhatWasSyncedAndDrawsTheRest) {
  CrashSimRAS ras({}, 4096);
  std::vector<octet> one(4096, 1), two(4096, 2);
  ras.Write(one.data(), 0, 4096);
  ras.Sync();
  ras.Write(two.data(), 0, 4096);  // 8 sectors, each kept or lost
  // Four operations: the growth, the first write, the sync and the second write. Only the last is
  // open to loss.
  const std::size_t n = ras.GetNumOps();

  bool sawMixed = false;
  for (uint64 seed = 0; seed < 20; ++seed) {
    std::vector<octet> img = ras.PowerLossImageAfter(n, seed);
    EXPECT_EQ(img, ras.PowerLossImageAfter(n, seed)) << "same seed, same image";
    ASSERT_EQ(img.size(), 4096u);
    int kept = 0;
    for (int s = 0; s < 8; ++s) {
      octet v = img[s * 512];
      ASSERT_TRUE(v == 1 || v == 2);
      for (int i = 1; i < 512; ++i) ASSERT_EQ(img[s * 512 + i], v) << "a sector is kept or lost whole";
      kept += v == 2;
    }
    // An image with both old and new sectors has to turn up for at least one of the 20 seeds; a
    // single seed may keep or lose all eight.
    sawMixed |= kept > 0 && kept < 8;
  }
  EXPECT_TRUE(sawMixed);
  // The first three operations end with the sync, so the seed has nothing left to decide.
  EXPECT_EQ(ras.PowerLossImageAfter(3, 1), ras.ImageAfter(3));  // nothing after the sync
}

TEST(CrashSimRAS, StartsFromABaseImageAndStopsRecordingWhenDisabled) {
  std::vector<octet> base(0x80000, 9);
  CrashSimRAS ras(base);
  char c[2] = {};
  // Straddles the end of the base image: the first byte is its last 9, the second lies past the
  // end and reads as zero.
  ras.Read(c, 0x80000 - 1, 2);
  EXPECT_EQ(c[0], 9);
  EXPECT_EQ(c[1], 0);
  ras.DisableWrites();
  ras.Write("x", 0, 1);
  ras.Sync();
  // The base image itself is not a recorded operation, and once writes are disabled a sync is not
  // recorded either.
  EXPECT_EQ(ras.GetNumOps(), 0u);
  EXPECT_EQ(ras.GetImage(), base);
}

}  // namespace
}  // namespace orvo
