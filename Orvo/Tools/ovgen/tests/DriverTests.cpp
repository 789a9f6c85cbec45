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
  bool Rewritten(const fs::path& rel) const { return fs::last_write_time(root_ / "out" / rel) != Old(); }
  static fs::file_time_type Old() { return fs::file_time_type(std::chrono::hours(24 * 365 * 30)); }

  fs::path root_;
};

TEST_F(OvgenDriver, OnlyChangedOutputIsRewritten) {
  Write("src/c/c.ovd", "module c \"C\";\nnamespace orvo;\nmodel struct PC { int32 y; }\n"
                       "model struct PD { PC c; }\nmodel struct PE { int32 e; }\n");
  for (const char* m : {"a", "b", "c"}) Generate(m);
  // A declaration's header includes the headers of what it names, across
  // modules too; the whole module's header includes them all.
  EXPECT_NE(Read("out/b/gen/PB.h").find("#include \"a/gen/PA.h\""), std::string::npos);
  EXPECT_EQ(Read("out/b/b.gen.h").find("a/gen/PA.h"), std::string::npos);
  EXPECT_NE(Read("out/b/b.gen.h").find("#include \"b/gen/b_module.h\"\n#include \"b/gen/PB.h\"\n"), std::string::npos);
  EXPECT_EQ(Read("out/c/c.gen.list"), "c/gen/c_module.h\nc/gen/PC.h\nc/gen/PD.h\nc/gen/PE.h\n");
  const std::string dep = Read("out/b/b.d");
  EXPECT_NE(dep.find("b/b.gen.h"), std::string::npos) << dep;
  EXPECT_NE(dep.find("src/b/b.ovd"), std::string::npos) << dep;
  EXPECT_NE(dep.find("src/a/a.ovd"), std::string::npos) << dep;  // the import

  // Running again over unchanged declarations rewrites nothing.
  AgeOutputs();
  for (const char* m : {"a", "b", "c"}) Generate(m);
  for (const auto& e : fs::recursive_directory_iterator(root_ / "out")) {
    if (e.is_regular_file()) {
      EXPECT_FALSE(Rewritten(fs::relative(e.path(), root_ / "out"))) << e.path();
    }
  }

  // A change to one declaration rewrites its own header and its module's
  // source only: not the headers that include its header, nor the others.
  Write("src/c/c.ovd", "module c \"C\";\nnamespace orvo;\nmodel struct PC { int32 y, z; }\n"
                       "model struct PD { PC c; }\nmodel struct PE { int32 e; }\n");
  for (const char* m : {"a", "b", "c"}) Generate(m);
  EXPECT_TRUE(Rewritten("c/gen/PC.h"));
  EXPECT_TRUE(Rewritten("c/c.gen.cpp"));
  for (const char* f : {"c/gen/PD.h", "c/gen/PE.h", "c/gen/c_module.h", "c/c.gen.h", "c/c.gen.list", "a/a.gen.h",
                        "a/gen/PA.h", "a/a.gen.cpp", "b/b.gen.h", "b/gen/PB.h", "b/b.gen.cpp"})
    EXPECT_FALSE(Rewritten(f)) << f;

  // A declaration that goes takes its header along and leaves the list.
  AgeOutputs();
  Write("src/c/c.ovd", "module c \"C\";\nnamespace orvo;\nmodel struct PC { int32 y, z; }\n"
                       "model struct PF { int32 e; }\n");
  Generate("c");
  EXPECT_EQ(Read("out/c/c.gen.list"), "c/gen/c_module.h\nc/gen/PC.h\nc/gen/PF.h\n");
  EXPECT_TRUE(fs::exists(root_ / "out/c/gen/PF.h"));
  EXPECT_FALSE(fs::exists(root_ / "out/c/gen/PD.h"));
  EXPECT_FALSE(fs::exists(root_ / "out/c/gen/PE.h"));
  EXPECT_FALSE(Rewritten("c/gen/PC.h"));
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
