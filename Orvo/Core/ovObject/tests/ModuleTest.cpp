/*
 * Tests how modules get their TINs, how each version of a module maps to versions of the modules
 * it depends on, and how a thread picks one such mapping for its readers. An XTarget registers
 * itself on construction and can then be found by name. Its version matrix has one row per version
 * and one column per TIN, filled from the rows of its dependencies. A stored version index selects
 * a row for the current thread, and readers look versions up there by TIN. The module table and
 * the thread's row outlive a single test, so tests compare TINs relative to each other and clear
 * the row when done.
 */
#include "ovObject/Module.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "VectorSink.h"
#include "ovUtils/Archive.h"
#include "ovUtils/Exceptions.h"

namespace orvo {
namespace {

// Entries run parallel to a module's dependency list: entry i is the version index of dependency i
// that this version was built with. A module without dependencies passes null instead.
const int32 kBuiltWith0[] = {0};
const dsTargetVersion kOneVersion[] = {{"0.0", Date::Make(2015, 1, 1), nullptr}};
const dsTargetVersion kBuiltOnVersion0[] = {{"0.22", Date::Make(2015, 2, 23), kBuiltWith0}};
// Versions are referred to by position, not by name, so "0.27" is version 3.
const dsTargetVersion kFourVersions[] = {
    {"0.22", Date::Make(2015, 2, 23), kBuiltWith0},
    {"0.23", Date::Make(2015, 3, 1), kBuiltWith0},
    {"0.24", Date::Make(2015, 4, 1), kBuiltWith0},
    {"0.27", Date::Make(2015, 7, 1), kBuiltWith0},
};

std::vector<int32> RowOf(const VersionMatrix& m, int32 r) {
  return std::vector<int32>(m.Row(r), m.Row(r) + m.width);
}

// -1 everywhere, except the given (TIN, version) entries.
std::vector<int32> Expected(int32 width, std::initializer_list<std::pair<TIN, int32>> entries) {
  // The TIN is used directly as the column, so width must exceed every TIN passed in.
  std::vector<int32> row(width, -1);
  for (auto [tin, version] : entries) row[tin] = version;
  return row;
}

TEST(Date, PacksYearMonthAndDay) {
  Date d = Date::Make(2015, 2, 23);
  // The year fills the low 16 bits, the month starts at bit 16 and the day at bit 24, giving
  // 0x170207DF here.
  EXPECT_EQ(d.value, 2015u | 2u << 16 | 23u << 24);
  EXPECT_EQ(d.Year(), 2015);
  EXPECT_EQ(d.Month(), 2);
  EXPECT_EQ(d.Day(), 23);
}

TEST(XTarget, VersionMatrixFollowsTheDependencies) {
  const char* geomDeps[] = {nullptr};
  const char* modelDeps[] = {"Test/Geom"};
  const char* appDeps[] = {"Test/Model"};
  XTarget geom(dsTarget{"Test/Geom", 0, geomDeps, 1, kOneVersion});
  XTarget model(dsTarget{"Test/Model", 1, modelDeps, 1, kBuiltOnVersion0});
  XTarget app(dsTarget{"Test/AppModel", 1, appDeps, 4, kFourVersions});
  // Other modules in the process may already hold TINs, so only the distance from the first one is
  // fixed.
  const TIN base = geom.GetTin();
  ASSERT_EQ(model.GetTin(), base + 1);
  ASSERT_EQ(app.GetTin(), base + 2);
  EXPECT_EQ(FindXTarget("Test/Model"), &model);
  EXPECT_EQ(FindXTarget("Test/Nothing"), nullptr);

  const VersionMatrix& m = app.GetVersionMatrix();
  EXPECT_EQ(m.numRows, 4);
  EXPECT_EQ(m.width, base + 3);
  for (int32 v = 0; v < 4; ++v) {
    // App lists only Test/Model; the entry for Geom at base arrives through Model's own row 0.
    EXPECT_EQ(RowOf(m, v), Expected(m.width, {{base, 0}, {base + 1, 0}, {base + 2, v}})) << v;
  }
  // A second request returns the same matrix object, so references to it stay usable.
  EXPECT_EQ(&app.GetVersionMatrix(), &m);
  EXPECT_EQ(app.GetCurrentVersionIndex(), 3u);
  EXPECT_EQ(geom.GetCurrentVersionIndex(), 0u);

  const VersionMatrix& g = geom.GetVersionMatrix();
  EXPECT_EQ(g.numRows, 1);
  // The width stops at geom's own TIN although modules with higher TINs are registered.
  EXPECT_EQ(g.width, base + 1);
  EXPECT_EQ(RowOf(g, 0), Expected(g.width, {{base, 0}}));
}

TEST(XTarget, DependencyRowsAreCopiedWithoutTheirGaps) {
  // Two independent modules X and Y; Z uses both, version 1 of Z only Y.
  const char* none[] = {nullptr};
  const char* zDeps[] = {"Test/X", "Test/Y"};
  const int32 z0[] = {0, 1};
  // -1 means this version does not use the dependency, so X gets no entry in row 1.
  const int32 z1[] = {-1, 0};
  const dsTargetVersion yVersions[] = {{"1", Date::Make(2015, 1, 1), nullptr},
                                       {"2", Date::Make(2016, 1, 1), nullptr}};
  const dsTargetVersion zVersions[] = {{"1", Date::Make(2015, 1, 1), z0}, {"2", Date::Make(2016, 1, 1), z1}};
  // Z is created first, so its width comes from its dependencies.
  XTarget z(dsTarget{"Test/Z", 2, zDeps, 2, zVersions});
  XTarget x(dsTarget{"Test/X", 0, none, 1, kOneVersion});
  XTarget y(dsTarget{"Test/Y", 0, none, 2, yVersions});
  // Dependencies are resolved by name here, not in the constructor, which is why z could be
  // created before x and y.
  const VersionMatrix& m = z.GetVersionMatrix();
  EXPECT_EQ(m.width, y.GetTin() + 1);
  // Y's rows hold -1 for X; copying them must not undo X's entry.
  EXPECT_EQ(RowOf(m, 0), Expected(m.width, {{z.GetTin(), 0}, {x.GetTin(), 0}, {y.GetTin(), 1}}));
  EXPECT_EQ(RowOf(m, 1), Expected(m.width, {{z.GetTin(), 1}, {y.GetTin(), 0}}));
}

TEST(XTarget, UnknownDependencyIsAProgrammingError) {
  const char* deps[] = {"Test/Missing"};
  // Construction succeeds with an unresolvable name; the error appears once the matrix is
  // requested.
  XTarget lost(dsTarget{"Test/Lost", 1, deps, 1, kBuiltOnVersion0});
  EXPECT_THROW(lost.GetVersionMatrix(), ProgrammingErrorException);
}

TEST(XTarget, DestroyingAModuleClearsItsTableEntry) {
  const char* none[] = {nullptr};
  auto* module = new XTarget(dsTarget{"Test/Gone", 0, none, 0, nullptr});
  const TIN tin = module->GetTin();
  EXPECT_EQ(FindXTarget("Test/Gone"), module);
  module->Unregister();
  EXPECT_EQ(FindXTarget("Test/Gone"), nullptr);
  XTarget next(dsTarget{"Test/Next", 0, none, 0, nullptr});
  EXPECT_GT(next.GetTin(), tin);  // TINs are never reused
}

TEST(ThreadVersionRow, ReadersWithoutARowSeeTheNewestVersion) {
  SetThreadVersionRow({});
  EXPECT_EQ(GetThreadModuleVersion(0), kNewestVersion);
  EXPECT_EQ(GetThreadModuleVersion(5), 1000000);

  const int32 row[] = {2, -1, 0};
  SetThreadVersionRow({row, 3});
  EXPECT_EQ(GetThreadModuleVersion(0), 2);
  // A -1 inside the row is returned as it is; only a TIN outside the row falls back to the newest
  // version.
  EXPECT_EQ(GetThreadModuleVersion(1), -1);
  EXPECT_EQ(GetThreadModuleVersion(2), 0);
  EXPECT_EQ(GetThreadModuleVersion(3), kNewestVersion);  // beyond the row

  // The row is per thread.
  int32 seen = 0;
  std::thread([&] { seen = GetThreadModuleVersion(0); }).join();
  EXPECT_EQ(seen, kNewestVersion);
  // The thread keeps the pointer and does not copy the entries, so the array must outlive its
  // selection.
  EXPECT_EQ(GetThreadVersionRow().entries, row);
  SetThreadVersionRow({});
}

// Readers inside the scope see every module's newest version; the row the
// thread held comes back when the scope ends, also through an exception.
TEST(ThreadVersionRow, TheNewestRowScopeClearsTheRowAndRestoresIt) {
  const int32 row[] = {2, -1, 0};
  SetThreadVersionRow({row, 3});
  {
    NewestVersionRowScope newest;
    EXPECT_EQ(GetThreadVersionRow().entries, nullptr);
    EXPECT_EQ(GetThreadModuleVersion(0), kNewestVersion);
    {
      // A record read inside selects its own row, which the scope undoes.
      const int32 inner[] = {1};
      // Declared after inner, so it is destroyed first and the thread has let go of inner before
      // that array ends.
      NewestVersionRowScope nested;
      SetThreadVersionRow({inner, 1});
    }
    EXPECT_EQ(GetThreadVersionRow().entries, nullptr);
  }
  EXPECT_EQ(GetThreadVersionRow().entries, row);
  EXPECT_EQ(GetThreadModuleVersion(0), 2);
  try {
    NewestVersionRowScope newest;
    throw EndOfStreamException();
  } catch (const EndOfStreamException&) {
  }
  EXPECT_EQ(GetThreadVersionRow().entries, row);
  EXPECT_EQ(GetThreadVersionRow().width, 3);
  SetThreadVersionRow({});
}

std::string BadSchemaText(XTarget& module, uint32 index) {
  try {
    SelectThreadVersionRow(module, index);
  } catch (const DeserialisationException& e) {
    return std::string(e.GetMessage().Data(), e.GetMessage().Length());
  }
  // Reached only if the index was accepted; the text then fails the caller's comparison legibly.
  return "no exception";
}

TEST(ThreadVersionRow, StoredIndicesSelectRowsOrAreRejected) {
  const char* none[] = {nullptr};
  const char* appDeps[] = {"Test/Geom2"};
  XTarget geom(dsTarget{"Test/Geom2", 0, none, 1, kOneVersion});
  XTarget app(dsTarget{"Test/App2", 1, appDeps, 4, kFourVersions});
  XTarget plain(dsTarget{"Test/Plain", 0, none, 0, nullptr});

  // The writer puts the current index first; the reader selects its row.
  VectorSink sink;
  {
    Archive ar(&sink);
    WriteVersionIndex(ar, app);
    // A marker after the index shows that the reader consumes the index and nothing more.
    ar.WriteByte(0x55);
  }
  EXPECT_EQ(sink.bytes, (std::vector<octet>{3, 0x55}));
  InputArchive after = ReadVersionIndex(InputArchive(sink.bytes.data(), sink.bytes.size()), app);
  EXPECT_EQ(after.GetRemaining(), 1u);
  EXPECT_EQ(GetThreadModuleVersion(app.GetTin()), 3);
  EXPECT_EQ(GetThreadModuleVersion(geom.GetTin()), 0);

  SelectThreadVersionRow(app, 1);
  EXPECT_EQ(GetThreadModuleVersion(app.GetTin()), 1);

  // A module without a history reads index 0 as "no row".
  SelectThreadVersionRow(plain, 0);
  EXPECT_EQ(GetThreadVersionRow().entries, nullptr);
  EXPECT_EQ(GetThreadModuleVersion(app.GetTin()), kNewestVersion);

  EXPECT_EQ(BadSchemaText(app, 4), "Bad schema (4) - should be between 0 and 3 for module Test/App2");
  // The index is reported as unsigned, so all bits set must not show up as -1.
  EXPECT_EQ(BadSchemaText(app, 0xFFFFFFFF),
            "Bad schema (4294967295) - should be between 0 and 3 for module Test/App2");
  EXPECT_EQ(BadSchemaText(plain, 1), "Bad schema (1) - should be 0 for module Test/Plain");
  const octet empty = 0;
  // Equal begin and end pointers make an empty input, so reading the index runs out of data before
  // any row is chosen.
  EXPECT_THROW(ReadVersionIndex(InputArchive(&empty, &empty), app), EndOfStreamException);
  SetThreadVersionRow({});
}

}  // namespace
}  // namespace orvo
