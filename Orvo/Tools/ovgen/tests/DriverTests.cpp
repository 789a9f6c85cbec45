// Runs of the generator over files: output names, depfiles, and files left
// untouched when their contents would not change, so that editing one
// declaration rebuilds only its module.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Driver.h"
#include "Lexer.h"

namespace orvo::ovgen {
namespace {

namespace fs = std::filesystem;

class OvgenDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("ovgen-driver-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    Write("src/a/a.ovd", "module a \"A\";\nnamespace orvo;\nmodel struct PA { int32 x; }\n");
    Write("src/b/b.ovd", "module b \"B\";\nnamespace orvo;\nimport \"a/a.ovd\";\nmodel struct PB { PA p; }\n");
    Write("src/c/c.ovd", "module c \"C\";\nnamespace orvo;\nmodel struct PC { int32 y; }\n");
  }
  void TearDown() override { fs::remove_all(root_); }

  void Write(const std::string& rel, const std::string& text) {
    const fs::path p = root_ / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
  }
  std::string Read(const std::string& rel) const {
    std::ifstream in(root_ / rel);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  void Generate(const std::string& module) {
    RunOptions o;
    o.parse.includeDirs = {(root_ / "src").string()};
    o.declaration = (root_ / "src" / module / (module + ".ovd")).string();
    o.outDir = (root_ / "out").string();
    o.depFile = (root_ / "out" / module / (module + ".d")).string();
    ovgen::Run(o);
  }
  // Marks every output as written long ago, so that a rewrite shows.
  void AgeOutputs() {
    for (const auto& e : fs::recursive_directory_iterator(root_ / "out"))
      if (e.is_regular_file()) fs::last_write_time(e.path(), Old());
  }
  bool Rewritten(const std::string& rel) const { return fs::last_write_time(root_ / "out" / rel) != Old(); }
  static fs::file_time_type Old() { return fs::file_time_type(std::chrono::hours(24 * 365 * 30)); }

  fs::path root_;
};

TEST_F(OvgenDriver, OnlyChangedOutputIsRewritten) {
  for (const char* m : {"a", "b", "c"}) Generate(m);
  EXPECT_NE(Read("out/b/b.gen.h").find("#include \"a/a.gen.h\""), std::string::npos);
  const std::string dep = Read("out/b/b.d");
  EXPECT_NE(dep.find("b/b.gen.h"), std::string::npos) << dep;
  EXPECT_NE(dep.find("src/b/b.ovd"), std::string::npos) << dep;
  EXPECT_NE(dep.find("src/a/a.ovd"), std::string::npos) << dep;  // the import

  // Running again over unchanged declarations rewrites nothing.
  AgeOutputs();
  for (const char* m : {"a", "b", "c"}) Generate(m);
  for (const char* f : {"a/a.gen.h", "a/a.gen.cpp", "b/b.gen.h", "b/b.gen.cpp", "b/b.d", "c/c.gen.cpp"})
    EXPECT_FALSE(Rewritten(f)) << f;

  // A change to one declaration rewrites its own module's output only.
  Write("src/c/c.ovd", "module c \"C\";\nnamespace orvo;\nmodel struct PC { int32 y, z; }\n");
  for (const char* m : {"a", "b", "c"}) Generate(m);
  EXPECT_TRUE(Rewritten("c/c.gen.h"));
  EXPECT_TRUE(Rewritten("c/c.gen.cpp"));
  for (const char* f : {"a/a.gen.h", "a/a.gen.cpp", "b/b.gen.h", "b/b.gen.cpp"}) EXPECT_FALSE(Rewritten(f)) << f;
}

TEST_F(OvgenDriver, ADeclarationErrorWritesNothing) {
  Write("src/c/c.ovd", "module c \"C\";\nmodel struct PC { int32 y }\n");
  try {
    Generate("c");
    ADD_FAILURE() << "no error";
  } catch (const DeclError& e) {
    EXPECT_NE(std::string(e.what()).find("c.ovd:2: expected ';'"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(fs::exists(root_ / "out" / "c" / "c.gen.h"));
}

}  // namespace
}  // namespace orvo::ovgen
