// The module's registration: once only, its types in their order by kind,
// its version rows, and the type operations each class has.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "TesselFixtures.h"
#include "ovObject/Module.h"
#include "ovObject/ReflectionRegistry.h"
#include "ovObject/TypeOps.h"
#include "ovTessel/OvTesselModule.h"

namespace orvo {
namespace {

// One value for each of the module's three registries; it decides which expected list a name goes
// into.
enum class Kind { Class, Enum, Typedef };

// Names are kept without their namespace, and Qualified adds it where they are compared with
// registered ones.
struct Registered {
  Kind kind;
  const char* name;
};

// Every type of the module in the order the module registers them.
const Registered kTypes[] = {
    {Kind::Class, "MActivity"},
    {Kind::Enum, "EActivityVecLayoutType"},
    {Kind::Class, "MActivityVec"},
    {Kind::Class, "MArena"},
    {Kind::Typedef, "TRoomId"},
    {Kind::Class, "MBackdrop"},
    {Kind::Class, "PImageBackdrop"},
    {Kind::Class, "PSolidBackdrop"},
    {Kind::Class, "MChat"},
    {Kind::Class, "MChatMessage"},
    {Kind::Class, "PHomogTrans2d"},
    {Kind::Class, "PPanZoom"},
    {Kind::Class, "PPropMargins"},
    {Kind::Enum, "ELineCap"},
    {Kind::Enum, "ELineCompoundType"},
    {Kind::Enum, "ELineEndType"},
    {Kind::Enum, "ELineJoin"},
    {Kind::Enum, "ELinePattern"},
    {Kind::Enum, "EPathVertexKind"},
    {Kind::Enum, "EPathVertexType"},
    {Kind::Class, "MDrawingCanvas"},
    {Kind::Class, "MFill"},
    {Kind::Class, "MGeLine"},
    {Kind::Class, "MGePolygon"},
    {Kind::Class, "MLineEndStyle"},
    {Kind::Class, "MPolygon"},
    {Kind::Class, "MStroke"},
    {Kind::Class, "PGePath"},
    {Kind::Class, "PPathVertex"},
    {Kind::Class, "MHomePage"},
    {Kind::Enum, "EAnimationMode"},
    {Kind::Class, "TesselPiecePosition"},
    {Kind::Class, "MTessel"},
    {Kind::Class, "MTesselBoard"},
    {Kind::Class, "MTesselPieceJoin"},
    {Kind::Class, "MTesselUser"},
    {Kind::Class, "MRoom"},
    {Kind::Class, "MRoomList"},
    {Kind::Class, "MTextDoc"},
    {Kind::Class, "MTextLayout"},
    {Kind::Class, "MChatOverlaySettings"},
    {Kind::Class, "MTesselSoundSettings"},
    {Kind::Class, "MThrowPieceSettings"},
    {Kind::Class, "MUserTesselSettings"},
    {Kind::Class, "MUserSettings"},
    {Kind::Class, "MUser"},
    {Kind::Class, "MUserAccounts"},
    {Kind::Typedef, "TUserId"},
};

// Registered names carry the namespace, so "MChat" has to become "orvo::MChat" before a
// comparison.
std::string Qualified(const char* name) { return std::string("orvo::") + name; }
// The registries look names up by a pair of pointers. The second is one past the last character,
// so "orvo::MChat" spans 11 characters without its terminator.
SubString Sub(const std::string& s) { return SubString(s.data(), s.data() + s.size()); }

// Keeps the registry's order, so comparing the result with an expected list finds a moved type as
// well as a missing or extra one.
template <class T>
std::vector<std::string> NamesOf(const std::vector<const T*>& registry) {
  std::vector<std::string> names;
  for (const T* t : registry) names.push_back(t->GetName());
  return names;
}

using Registration = test::TesselTypes;

// Works by counting: sizes are taken before the repeated call and must be the same after it, in
// the module's own lists and in the process-wide registries.
TEST_F(Registration, ASecondCallRegistersNothing) {
  XTarget& module = GetOvTesselModule();
  const size_t classes = module.GetClassRegistry().size();
  const size_t enums = module.GetEnumRegistry().size();
  const size_t typedefs = module.GetTypedefRegistry().size();
  // The process-wide sizes are checked as well, since a type could be added there a second time
  // without the module's lists growing.
  const ssize32 allClasses = ReflectedClassRegistry::Get().Size();
  const ssize32 allEnums = ReflectedEnumRegistry::Get().Size();
  RegisterOvTesselModule();
  EXPECT_EQ(module.GetClassRegistry().size(), classes);
  EXPECT_EQ(module.GetEnumRegistry().size(), enums);
  EXPECT_EQ(module.GetTypedefRegistry().size(), typedefs);
  EXPECT_EQ(ReflectedClassRegistry::Get().Size(), allClasses);
  EXPECT_EQ(ReflectedEnumRegistry::Get().Size(), allEnums);
  // Comparing addresses shows that the name still leads to the same module object and not to a
  // second one.
  EXPECT_EQ(FindXTarget("Orvo/App/ovTessel"), &module);
}

TEST_F(Registration, TheModuleListsItsTypesInOrderByKind) {
  std::vector<std::string> classes, enums, typedefs;
  // Splitting by kind keeps the relative order within each list: EActivityVecLayoutType is the
  // first enum and ELineCap the second, however many classes stand between them in the table.
  for (const Registered& t : kTypes)
    (t.kind == Kind::Class ? classes : t.kind == Kind::Enum ? enums : typedefs).push_back(Qualified(t.name));
  // The counts guard the table itself. A type added to the module needs an entry in kTypes at its
  // place of registration and a new count here.
  ASSERT_EQ(classes.size(), 37u);
  ASSERT_EQ(enums.size(), 9u);
  ASSERT_EQ(typedefs.size(), 2u);
  const XTarget& module = GetOvTesselModule();
  EXPECT_EQ(NamesOf(module.GetClassRegistry()), classes);
  EXPECT_EQ(NamesOf(module.GetEnumRegistry()), enums);
  EXPECT_EQ(NamesOf(module.GetTypedefRegistry()), typedefs);

  // Each is found under its name in the process-wide registry of its kind.
  for (const ReflectedClass* c : module.GetClassRegistry())
    EXPECT_EQ(ReflectedClassRegistry::Find(Sub(c->GetName())), c) << c->GetName();
  // The lookup must return the very object the module lists; another one with the same name would
  // fail the pointer comparison.
  for (const ReflectedEnum* e : module.GetEnumRegistry())
    EXPECT_EQ(ReflectedEnumRegistry::Find(Sub(e->GetName())), e) << e->GetName();
  for (const ReflectedTypedef* t : module.GetTypedefRegistry())
    EXPECT_EQ(ReflectedTypedefRegistry::Find(Sub(t->GetName())), t) << t->GetName();
}

TEST_F(Registration, FourVersionRowsOverOvModelsFirst) {
  XTarget& module = GetOvTesselModule();
  const dsTarget& ds = module.GetdsTarget();
  EXPECT_STREQ(ds.name, "Orvo/App/ovTessel");
  // This has to stop the test on failure, because the next line reads the first dependency.
  ASSERT_EQ(ds.numDependencies, 1);
  EXPECT_STREQ(ds.dependencies[0], "Orvo/Core/ovModel");
  struct Row {
    const char* text;
    uint32 date;
  };
  // The index in this table is the row number. Row 3, "0.27", is the one PuzzleModelTest sees as
  // the leading 03 byte of newly written records, so inserting a row in the middle would change
  // what stored bytes mean.
  const Row rows[] = {{"0.22", 0x170207DF}, {"0.23", 0x150307DF}, {"0.24", 0x010407DF}, {"0.27", 0x010507DF}};
  // Stops here on a mismatch, as the loop below indexes four versions and four matrix rows.
  ASSERT_EQ(ds.numVersions, 4);
  const VersionMatrix& m = module.GetVersionMatrix();
  // A module's TIN is its column in each row of the version matrix. The result of the lookup is
  // used directly, so ovModel has to be registered by then.
  const TIN model = FindXTarget("Orvo/Core/ovModel")->GetTin();
  for (int32 r = 0; r < 4; ++r) {
    EXPECT_STREQ(ds.versions[r].version, rows[r].text) << r;
    EXPECT_EQ(ds.versions[r].date.value, rows[r].date) << r;
    // Every row of this module pairs with row 0 of ovModel; a later ovModel row would need new
    // expectations here.
    EXPECT_EQ(m.Row(r)[model], 0) << r;
  }
}

// Which operations each class's table holds: whether it visits references,
// prints, and compares; persistent classes have a create function.
TEST_F(Registration, TypeOperationsOfEveryClass) {
  // Each flag stands for one or two table entries: persistent for CreateFn, references for both
  // visit functions, compares for Equal and Less. Printing is kept apart in the list of unprinted
  // classes.
  struct Ops {
    const char* name;
    bool persistent, references, compares;
  };
  // Entries are matched to the registry by index, so they must follow the registration order of
  // the classes in kTypes, with enums and typedefs left out.
  const Ops expected[] = {
      {"MActivity", true, true, true},
      {"MActivityVec", true, true, true},
      {"MArena", true, true, true},
      {"MBackdrop", false, true, true},
      {"PImageBackdrop", true, true, true},
      {"PSolidBackdrop", true, false, true},
      {"MChat", true, true, true},
      {"MChatMessage", true, false, true},
      {"PHomogTrans2d", true, false, true},
      {"PPanZoom", true, false, true},
      {"PPropMargins", true, false, true},
      {"MDrawingCanvas", true, true, true},
      {"MFill", false, false, true},
      {"MGeLine", true, false, true},
      {"MGePolygon", true, false, true},
      {"MLineEndStyle", false, false, true},
      {"MPolygon", false, false, true},
      {"MStroke", false, false, true},
      {"PGePath", true, true, true},
      {"PPathVertex", true, false, true},
      {"MHomePage", true, true, true},
      {"TesselPiecePosition", false, false, false},
      {"MTessel", true, true, true},
      {"MTesselBoard", false, true, true},
      {"MTesselPieceJoin", false, false, true},
      {"MTesselUser", true, false, true},
      {"MRoom", true, true, true},
      {"MRoomList", true, true, true},
      {"MTextDoc", true, false, true},
      {"MTextLayout", false, false, true},
      {"MChatOverlaySettings", true, false, true},
      {"MTesselSoundSettings", false, false, true},
      {"MThrowPieceSettings", false, false, true},
      {"MUserTesselSettings", true, false, true},
      {"MUserSettings", true, true, true},
      {"MUser", true, true, true},
      {"MUserAccounts", true, true, true},
  };
  // These have no printed form; of them only the piece position has
  // neither equality nor order.
  const std::vector<std::string> unprinted = {"MTesselUser", "MUserSettings", "MUser", "MUserAccounts",
                                              "TesselPiecePosition"};
  const auto& classes = GetOvTesselModule().GetClassRegistry();
  // The loop uses one index for both lists, so unequal sizes would read past the end of the
  // shorter one.
  ASSERT_EQ(classes.size(), std::size(expected));
  for (size_t i = 0; i < classes.size(); ++i) {
    const ReflectedClass& c = *classes[i];
    const Ops& e = expected[i];
    // Stops at the first name that is out of step, since each flag after it would be checked
    // against the wrong class.
    ASSERT_EQ(c.GetName(), Qualified(e.name));
    const TypeOps& ops = c.Ops;
    // The list holds bare names, so it is searched with the table's name and not with the
    // qualified one from the registry.
    const bool printed = std::find(unprinted.begin(), unprinted.end(), e.name) == unprinted.end();
    EXPECT_EQ(c.CreateFn != nullptr, e.persistent) << e.name;
    // The two visit functions come as a pair: a class with references has both and a class without
    // has neither. MBackdrop has them although it is not persistent, so the flags are independent
    // of each other.
    EXPECT_EQ(ops.VisitObjects != nullptr, e.references) << e.name;
    EXPECT_EQ(ops.VisitPrefs != nullptr, e.references) << e.name;
    EXPECT_EQ(ops.Print != nullptr, printed) << e.name;
    // Only TesselPiecePosition expects null here. PuzzleModelTest compares positions through their
    // operator, which does not need an entry in this table.
    EXPECT_EQ(ops.Equal != nullptr, e.compares) << e.name;
    EXPECT_EQ(ops.Less != nullptr, e.compares) << e.name;
    // Every class has the rest of the table.
    EXPECT_TRUE(ops.ConstructN && ops.CopyConstructN && ops.AssignN && ops.DestructN && ops.SerialiseN &&
                ops.DeserialiseN)
        << e.name;
  }
}

}  // namespace
}  // namespace orvo
