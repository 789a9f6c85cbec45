/*
 * Drives the model field write functions against a small reflected document and checks which calls
 * they make, in what order and at what moment. The hook's calls and the fixture listener's calls
 * go into one vector of strings, so a single joined string shows how the two interleave. A cached
 * reader evaluated before a write shows by its dirty state whether the write invalidated it. The
 * later tests drive the listener list directly, changing it while a pass is running. Listener
 * lists and the operation hook are global state, so whatever a test adds or replaces must be put
 * back before its objects die.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "RecordingHook.h"
#include "TestModels.h"
#include "ovObject/CSpace.h"
#include "ovObject/DGNode.h"
#include "ovObject/FieldNotification.h"
#include "ovObject/FieldNotificationListeners.h"
#include "ovObject/ModelFieldNodes.h"
#include "ovObject/Reflection.h"
#include "ovObject/ReflectionRegistry.h"
#include "ovObject/ThreadState.h"
#include "ovObject/TypeByteCode.h"
#include "ovUtils/Exceptions.h"
#include "ovUtils/Path.h"

namespace orvo {
namespace {

using test::Cached;
using test::kFloat64Code;
using test::kInt32Code;
using test::MakeModelClass;
using test::P;
using test::RecordingHook;

// A reference-sized element, as persistent references are in this build.
struct Ref {
  uint64 Id = 0;
  void* Object = nullptr;
  const void* Table = nullptr;
};

// Two float64, 16 bytes together. The tests write it whole under the path {kPair} and by halves
// under {kPair, 0} and {kPair, 1}.
struct MPair {
  float64 x = 0;
  float64 y = 0;
};

// Has fields of 1, 2, 4, 8, 12 and 16 bytes besides the strings, vectors and the reference, so
// that each sized write function has a target. The numbers on the right are the field indexes:
// this struct, the enumeration below and kDocFields must keep the same order.
struct DocModel {
  int8 Flag = 0;         // 0
  int16 Short = 0;       // 1
  int32 Number = 0;      // 2
  float64 Real = 0;      // 3
  float32 Rgb[3] = {};   // 4
  MPair Pair;            // 5
  xstring Text;          // 6
  xstring16 Text16;      // 7
  xvector<Ref> Refs;     // 8
  xvector<octet> Bytes;  // 9
  Ref Owner;             // 10
};
// The first step of a path. It shows up in the expected logs as hex, so kOwner, which is 10, reads
// 0A there.
enum : uint32 { kFlag, kShort, kNumber, kReal, kRgb, kPair, kText, kText16, kRefs, kBytes, kOwner };

const octet kInt8Code[] = {FT_INT8};
const octet kInt16Code[] = {FT_INT16};
const octet kRgbCode[] = {FT_ARRAY, 3, 0, 0, 0, FT_FLOAT32};
const octet kPairCode[] = {FT_CLASS, 0, 0};
const octet kString8Code[] = {FT_STRING8};
const octet kString16Code[] = {FT_STRING16};
const octet kBytesCode[] = {FT_VECTOR, FT_UINT8};
const octet kRefCode[] = {FT_NOT_REFLECTED, 1, 0};
const octet kRefsCode[] = {FT_VECTOR, FT_NOT_REFLECTED, 1, 0};
// kPairCode ends in 0, 0 and kRefCode in 1, 0, matching the positions of these two names.
// Reordering the names means changing the codes too.
const ConstStringZ kNotifiedStrings[] = {"fntest::MPair", "fntest::Ref"};

const ReflectedModelField kPairFields[] = {
    {"x", offsetof(MPair, x), kFloat64Code, 0, -1, nullptr},
    {"y", offsetof(MPair, y), kFloat64Code, 0, -1, nullptr},
};
// Indexed by the enumeration above. The entry count, 11, is passed by hand to MakeModelClass below
// and must follow any change here; the same goes for the 2 of kPairFields.
const ReflectedModelField kDocFields[] = {
    {"Flag", offsetof(DocModel, Flag), kInt8Code, 0, -1, nullptr},
    {"Short", offsetof(DocModel, Short), kInt16Code, 0, -1, nullptr},
    {"Number", offsetof(DocModel, Number), kInt32Code, 0, -1, nullptr},
    {"Real", offsetof(DocModel, Real), kFloat64Code, 0, -1, nullptr},
    {"Rgb", offsetof(DocModel, Rgb), kRgbCode, 0, -1, nullptr},
    {"Pair", offsetof(DocModel, Pair), kPairCode, 0, -1, nullptr},
    {"Text", offsetof(DocModel, Text), kString8Code, 0, -1, nullptr},
    {"Text16", offsetof(DocModel, Text16), kString16Code, 0, -1, nullptr},
    {"Refs", offsetof(DocModel, Refs), kRefsCode, 0, -1, nullptr},
    {"Bytes", offsetof(DocModel, Bytes), kBytesCode, 0, -1, nullptr},
    {"Owner", offsetof(DocModel, Owner), kRefCode, 0, -1, nullptr},
};

const ReflectedClass kPairClass =
    MakeModelClass("fntest::MPair", sizeof(MPair), kPairFields, 2, RcfBit(RCF_MODEL), kNotifiedStrings);
const ReflectedClass kDocModelClass =
    MakeModelClass("fntest::DocModel", sizeof(DocModel), kDocFields, 11, RcfBit(RCF_MODEL), kNotifiedStrings);

class MDoc : public IObjectBaseMixin<MDoc> {
 public:
  const ReflectedClass* GetReflectedClass();
  DocModel m;
};

// Not const, because the offset of m inside MDoc is not known here: RegisterNotifiedClasses
// measures it and fills it in. The entry names the model class in place of a field and is not
// counted, hence the 0 passed as the field count below.
ReflectedModelField kDocEmbedded[] = {{"fntest::DocModel", 0, nullptr, 0, -1, nullptr}};
const ReflectedClass kDocClass = MakeModelClass("fntest::MDoc", sizeof(MDoc), kDocEmbedded, 0,
                                                RcfBit(RCF_CLASS) | RcfBit(RCF_REFERENCES_MODEL), kNotifiedStrings);
const ReflectedClass* MDoc::GetReflectedClass() { return &kDocClass; }

// Every fixture SetUp calls this, but the initialiser of a function-local static runs once per
// process, so the classes are inserted into the global registry a single time.
void RegisterNotifiedClasses() {
  static bool done = [] {
    ReflectedClassRegistry::Get().Insert(kPairClass.Name, &kPairClass);
    ReflectedClassRegistry::Get().Insert(kDocModelClass.Name, &kDocModelClass);
    ReflectedClassRegistry::Get().Insert(kDocClass.Name, &kDocClass);
    MDoc probe;
    // MDoc has a base class, so the position of m is measured on a live object: the distance in
    // bytes between the member and the start of the object.
    kDocEmbedded[0].Offset = static_cast<ssize32>(reinterpret_cast<char*>(&probe.m) - reinterpret_cast<char*>(&probe));
    return true;
  }();
  (void)done;
}

// Two upper-case digits for each stored byte of the path, without separators: {kPair, 1} gives
// "0501". The buffer needs three characters, two digits and the terminator.
std::string Hex(const Path& p) {
  std::string s;
  char buf[4];
  for (octet b : p) {
    std::snprintf(buf, sizeof buf, "%02X", b);
    s += buf;
  }
  return s;
}

// Listeners of all four kinds, logging into a shared log.
class Listener : public IObjectBaseMixin<Listener> {
 public:
  // Keeps a reference, so the log must outlive the listener.
  explicit Listener(std::vector<std::string>& log) : log_(log) {}

  // These four pair the same object with a different static table. Calling one twice gives the
  // same two addresses, which is how a later Remove can be given a fresh pointer and still find
  // what Add stored.
  ptr<IVectorFieldNotifications> AsVector() { return {this, &VectorTable()}; }
  ptr<IAssignableFieldNotifications> AsAssignable() { return {this, &AssignableTable()}; }
  ptr<IOffsetableFieldNotifications> AsOffsetable() { return {this, &OffsetableTable()}; }
  ptr<ISetFieldNotifications> AsSet() { return {this, &SetTable()}; }

  // Run at the end of OnInsert if set, which lets a test change a listener list in the middle of a
  // pass.
  std::function<void()> onInsert;
  int inserts = 0;

 private:
  // The tables receive back the pointer that AsVector and its siblings stored, which was a
  // Listener*, so the cast from void* is exact.
  static Listener& Self(void* p) { return *static_cast<Listener*>(p); }
  // Builds entries such as "OnVectorInsert[5,7) local 06": the call with its arguments, where the
  // change came from, then the path in hex.
  void Log(std::string what, bool localOp, const Path& path) {
    log_.push_back(what + (localOp ? " local " : " remote ") + Hex(path));
  }
  static std::string Range(ssize32 i1, ssize32 i2) {
    return "[" + std::to_string(i1) + "," + std::to_string(i2) + ")";
  }
  // Counts and logs before running onInsert, so a listener that removes itself from inside the
  // callback has still recorded this call. An empty std::function would throw if called, hence the
  // test.
  static void OnInsert(void* p, bool local, ptr<IObject>, const Path& path, FieldAddress, ssize32 i1, ssize32 i2) {
    Self(p).inserts++;
    Self(p).Log("OnVectorInsert" + Range(i1, i2), local, path);
    if (Self(p).onInsert) Self(p).onInsert();
  }
  static void OnErase(void* p, bool local, ptr<IObject>, const Path& path, FieldAddress, ssize32 i1, ssize32 i2) {
    Self(p).Log("OnVectorErase" + Range(i1, i2), local, path);
  }
  static void OnEnd(void* p, bool local, ptr<IObject>, const Path& path, FieldAddress) {
    Self(p).Log("EndVectorFieldNotification", local, path);
  }
  static void OnAssign(void* p, bool local, ptr<IObject>, const Path& path, FieldAddress) {
    Self(p).Log("OnAssign", local, path);
  }
  static void OnOffset(void* p, bool local, ptr<IObject>, const Path& path, FieldAddress, int64 offset) {
    Self(p).Log("OnOffset" + std::to_string(offset), local, path);
  }
  static void OnSetInsert(void* p, bool local, ptr<IObject>, const Path& path, FieldAddress) {
    Self(p).Log("OnSetInsert", local, path);
  }
  static void OnSetDelete(void* p, bool local, ptr<IObject>, const Path& path, FieldAddress) {
    Self(p).Log("OnSetDelete", local, path);
  }
  // Filled by position: the base IObject table first, then the interface's own methods in their
  // declared order. The function-local static gives the table one address for the whole process.
  static const IVectorFieldNotifications::Table& VectorTable() {
    static const IVectorFieldNotifications::Table t{kIObjectTable, &OnInsert, &OnErase, &OnEnd};
    return t;
  }
  static const IAssignableFieldNotifications::Table& AssignableTable() {
    static const IAssignableFieldNotifications::Table t{kIObjectTable, &OnAssign};
    return t;
  }
  static const IOffsetableFieldNotifications::Table& OffsetableTable() {
    static const IOffsetableFieldNotifications::Table t{kIObjectTable, &OnOffset};
    return t;
  }
  static const ISetFieldNotifications::Table& SetTable() {
    static const ISetFieldNotifications::Table t{kIObjectTable, &OnSetInsert, &OnSetDelete};
    return t;
  }

  std::vector<std::string>& log_;
};

// The bar goes in front of an entry once something has been written, so {"a", "b"} gives "a | b"
// and an empty log gives an empty string.
std::string JoinedWithBars(const std::vector<std::string>& v) {
  std::string s;
  for (const auto& x : v) s += (s.empty() ? "" : " | ") + x;
  return s;
}

// A document, a node that reads one of its fields, a hook that records
// each call with the event's path, range, whether the reader was already
// invalidated and whether the new value was already stored, and listeners
// on every list that log into the same record.
class FieldNotificationTest : public ::testing::Test {
 protected:
  // listener_ joins the vector and the assignable lists; tests that need the offsetable or set
  // lists add a listener of their own.
  void SetUp() override {
    RegisterNotifiedClasses();
    ResetDoc();
    AddVectorFieldListener(listener_.AsVector());
    GetAssignableFieldListeners().Add(listener_.AsAssignable());
    hook_.onCall = [this](const char*, CSpace*, ModelFieldEvent* e) {
      // The hook has already pushed the slot's name when it runs onCall, so back() is the entry of
      // the current call and the details are appended to it.
      std::string& s = hook_.calls.back();
      s += " " + Hex(e->FieldPath);
      // Assignments carry a Count of 0 and so show no range; an insert of 2 at 5 shows "5+2".
      if (e->Count) s += " " + std::to_string(e->Index) + "+" + std::to_string(e->Count);
      // Both checks sample the state at the moment of the call, which is what pins the order of
      // hook, invalidation and store. Tests that never call Watch have no reader, and stored_ may
      // be empty, so both are tested first.
      s += reader_ && reader_->IsDirty() ? " invalidated" : "";
      s += stored_ && stored_() ? " stored" : "";
      // A mismatch adds text that no expected log contains, so the string comparison fails.
      if (e->Object.Object != &doc_ || e->Object.Table != doc_.AsIObject().Table) s += " WRONG-OBJECT";
    };
  }
  // The lists are global and would keep pointing at listener_ after the fixture is destroyed.
  void TearDown() override {
    RemoveVectorFieldListener(listener_.AsVector());
    GetAssignableFieldListeners().Remove(listener_.AsAssignable());
    Unwatch();
  }

  // The expected ranges and lengths in the tests rest on these sizes: 5 characters in Text, 3
  // elements in Refs with the ids 100 to 102, and 4 in Bytes.
  void ResetDoc() {
    doc_.m = DocModel();
    doc_.m.Text = "hello";
    doc_.m.Refs.Resize(3);
    for (ssize32 i = 0; i < 3; ++i) doc_.m.Refs[i].Id = 100 + i;
    doc_.m.Bytes.Resize(4);
  }
  // The reader depends on the document's field nodes, so it is destroyed before they are removed.
  void Unwatch() {
    reader_.reset();
    RemoveObjectDgiNodes(&doc_);
  }

  // The path is captured by value because callers pass temporaries. Evaluating at once records the
  // dependency and leaves the reader clean, so a dirty reader later means that a write invalidated
  // it.
  void Watch(const Path& path) {
    reader_ = std::make_unique<Cached>([this, path] { ModelFieldReadBarrier(path, doc_.AsIObject()); });
    reader_->Evaluate();
  }
  ptr<IObject> Doc() { return doc_.AsIObject(); }

  MDoc doc_;
  CSpace space_;
  // Makes space_ the current space, so it has to be declared after it; members are destroyed in
  // reverse order, which also takes reader_ away before the space.
  CSpaceSwitch current_{&space_};
  std::unique_ptr<Cached> reader_;
  std::function<bool()> stored_;
  RecordingHook hook_;
  // Declared after hook_ because it holds a reference to hook_.calls.
  Listener listener_{hook_.calls};
};

TEST_F(FieldNotificationTest, EveryWriteMakesItsCallsInItsOrder) {
  DocModel& m = doc_.m;
  const int8 flag = 7;
  const int16 shortValue = -2;
  const int32 number = 1234;
  const float64 real = 2.5;
  const float32 rgb[3] = {0.25f, 0.5f, 0.75f};
  const MPair pair{1, 2};
  const xstring text("world");
  const xstring16 text16(u"wide");
  const Ref owner{9, &m, nullptr};
  const Ref added[2] = {{7}, {8}};
  auto visitPrefs = [](IPrefVisitor&, void*, ssize32, ssize32) {};

  struct Case {
    const char* name;
    Path path;
    std::function<void()> write;
    // Tells whether the new value is in place. It is asked during the hook's calls as well as
    // after the write. The two Notify cases return a constant true, so "stored" in their log says
    // nothing about order.
    std::function<bool()> stored;
    // A call without a suffix came before both the store and the invalidation. "AfterVectorInsert
    // 06 5+2 stored" means that the text had already changed while the reader was still clean.
    // Mind the arguments: the string erase takes begin and end, so 1, 3 logs 1+2 and turns "hello"
    // into 3 characters, while EraseFromVectorField16 takes index and count, so 0, 2 leaves 1 of 3
    // elements.
    const char* log;
  } cases[] = {
      {"AssignByteModelField", P({kFlag}), [&] { AssignByteModelField(P({kFlag}), &m.Flag, &flag, Doc()); },
       [&] { return m.Flag == flag; }, "BeforeAssign 00"},
      {"Assign2ByteModelField", P({kShort}),
       [&] { Assign2ByteModelField(P({kShort}), &m.Short, &shortValue, Doc()); },
       [&] { return m.Short == shortValue; }, "BeforeAssign 01"},
      {"Assign4ByteModelField", P({kNumber}),
       [&] { Assign4ByteModelField(P({kNumber}), &m.Number, &number, Doc()); },
       [&] { return m.Number == number; }, "BeforeAssign 02"},
      {"Assign8ByteModelField", P({kReal}), [&] { Assign8ByteModelField(P({kReal}), &m.Real, &real, Doc()); },
       [&] { return m.Real == real; }, "BeforeAssign 03"},
      {"Assign12ByteModelField", P({kRgb}), [&] { Assign12ByteModelField(P({kRgb}), m.Rgb, rgb, Doc()); },
       [&] { return m.Rgb[2] == rgb[2]; }, "BeforeAssign 04"},
      {"Assign8ByteFieldByPath", P({kPair, 1}),
       [&] { Assign8ByteFieldByPath(P({kPair, 1}), &m.Pair.y, &pair.y, Doc()); },
       [&] { return m.Pair.y == pair.y; }, "BeforeAssign 0501"},
      {"Assign16ByteFieldByPath", P({kPair}),
       [&] { Assign16ByteFieldByPath(P({kPair}), &m.Pair, &pair, Doc()); },
       [&] { return m.Pair.x == pair.x; }, "BeforeAssign 05"},
      {"AssignStringModelField", P({kText}), [&] { AssignStringModelField(P({kText}), &m.Text, text, Doc()); },
       [&] { return m.Text == text; }, "BeforeAssign 06"},
      {"AssignString16ModelField", P({kText16}),
       [&] { AssignString16ModelField(P({kText16}), &m.Text16, text16, Doc()); },
       [&] { return m.Text16 == text16; }, "BeforeAssign 07"},
      {"AssignPrefModelField", P({kOwner}),
       [&] { AssignPrefModelField(P({kOwner}), &m.Owner, &owner, sizeof(Ref), visitPrefs, Doc()); },
       [&] { return m.Owner.Id == owner.Id; },
       "BeforeAssign 0A | AfterAssign 0A invalidated stored | OnAssign local 0A"},
      {"Assign16ByteModelField", P({kPair}),
       [&] { Assign16ByteModelField(P({kPair}), &m.Pair, &pair, Doc()); }, [&] { return m.Pair.x == pair.x; },
       "BeforeAssign 05 | AfterAssign 05 invalidated stored | OnAssign local 05"},
      {"InsertIntoStringModelField", P({kText}),
       [&] { InsertIntoStringModelField(P({kText}), &m.Text, 5, "!!", 2, Doc()); },
       [&] { return m.Text.Length() == 7; },
       "AfterVectorInsert 06 5+2 stored | OnVectorInsert[5,7) local 06 | EndVectorFieldNotification local 06"},
      {"EraseFromStringModelField", P({kText}),
       [&] { EraseFromStringModelField(P({kText}), &m.Text, 1, 3, Doc()); },
       [&] { return m.Text.Length() == 3; }, "BeforeVectorErase 06 1+2 | OnVectorErase[1,3) local 06 | EndVectorFieldNotification local 06"},
      {"EraseFromVectorModelField", P({kBytes}),
       [&] { EraseFromVectorModelField(P({kBytes}), &m.Bytes, 0, 4, Doc()); },
       [&] { return m.Bytes.Count() == 0; }, "BeforeVectorErase 09 0+4 | OnVectorErase[0,4) local 09 | EndVectorFieldNotification local 09"},
      {"InsertIntoVectorField16", P({kRefs}),
       [&] { InsertIntoVectorField16(P({kRefs}), &m.Refs, 1, added, 2, Doc()); },
       [&] { return m.Refs.Count() == 5; }, "InsertIntoVector16 08 1+2 | OnVectorInsert[1,3) local 08 | EndVectorFieldNotification local 08"},
      {"InsertOneIntoVectorField16", P({kRefs}),
       [&] { InsertOneIntoVectorField16(P({kRefs}), &m.Refs, 3, added[0], Doc()); },
       [&] { return m.Refs.Count() == 4; }, "InsertIntoVector16 08 3+1 | OnVectorInsert[3,4) local 08 | EndVectorFieldNotification local 08"},
      {"EraseFromVectorField16", P({kRefs}), [&] { EraseFromVectorField16(P({kRefs}), &m.Refs, 0, 2, Doc()); },
       [&] { return m.Refs.Count() == 1; }, "EraseFromVector16 08 0+2 | OnVectorErase[0,2) local 08 | EndVectorFieldNotification local 08"},
      {"NotifyVectorInsert", P({kBytes}),
       [&] { NotifyVectorInsert(P({kBytes}), &m.Bytes, 4, m.Bytes.Data(), 1, 1, nullptr, Doc()); },
       [] { return true; }, "AfterVectorInsert 09 4+1 stored | OnVectorInsert[4,5) local 09 | EndVectorFieldNotification local 09"},
      {"NotifyVectorErase", P({kBytes}), [&] { NotifyVectorErase(P({kBytes}), &m.Bytes, 2, 2, Doc()); },
       [] { return true; }, "OnVectorErase[2,4) local 09 | EndVectorFieldNotification local 09"},
  };
  // Each case starts from a fresh document and a clean reader. The log is cleared last before the
  // write, so it holds that write's calls alone, and comparing the whole string catches missing,
  // extra and reordered calls.
  for (const Case& c : cases) {
    ResetDoc();
    Watch(c.path);
    stored_ = c.stored;
    hook_.calls.clear();
    c.write();
    EXPECT_EQ(JoinedWithBars(hook_.calls), c.log) << c.name;
    EXPECT_TRUE(reader_->IsDirty()) << c.name << ": the reader is invalidated";
    EXPECT_TRUE(c.stored()) << c.name;
    Unwatch();
  }
}

TEST_F(FieldNotificationTest, TheEventCarriesWhatTheHookNeeds) {
  Ref owner{5};
  std::vector<std::string> seen;
  auto visitPrefs = [](IPrefVisitor&, void*, ssize32, ssize32) {};
  hook_.onCall = [&](const char* slot, CSpace*, ModelFieldEvent* e) {
    if (std::string(slot) == "BeforeAssign") {
      EXPECT_EQ(e->HookWords[0], 0u);
      // The unary plus turns the captureless lambda into a plain function pointer, which can be
      // compared with the one in the event.
      EXPECT_EQ(e->VisitPrefs, +visitPrefs);
      EXPECT_EQ(e->FieldAddress, &doc_.m.Owner);
      // Left for AfterAssign to find: the hook can carry its own state from the first call to the
      // second, because both receive the same event.
      e->HookWords[0] = 42;
    } else if (std::string(slot) == "AfterAssign") {
      EXPECT_EQ(e->HookWords[0], 42u) << "one event for the whole change";
    } else if (std::string(slot) == "InsertIntoVector16") {
      EXPECT_EQ(e->ElementSize, static_cast<ssize32>(sizeof(Ref)));
      EXPECT_EQ(static_cast<const Ref*>(e->Elements)->Id, 5u);
      EXPECT_EQ(e->FieldAddress, &doc_.m.Refs);
    }
    seen.push_back(slot);
  };
  AssignPrefModelField(P({kOwner}), &doc_.m.Owner, &owner, sizeof(Ref), visitPrefs, Doc());
  // A source inside the vector itself.
  owner = doc_.m.Refs[0];
  doc_.m.Refs[0].Id = 5;
  // Appends at index 3 from element 0 of the same vector. Growing may move the storage the source
  // points into, yet the new element must still come out with the Id 5.
  InsertIntoVectorField16(P({kRefs}), &doc_.m.Refs, 3, &doc_.m.Refs[0], 1, Doc());
  EXPECT_EQ(doc_.m.Refs[3].Id, 5u);
  EXPECT_EQ(seen, (std::vector<std::string>{"BeforeAssign", "AfterAssign", "InsertIntoVector16"}));
}

// A change of length zero returns before the hook, the invalidation and the listeners. The string
// erase is empty because begin equals end, 2 and 2; the vector calls are empty because their count
// is 0, and then a null element pointer is accepted.
TEST_F(FieldNotificationTest, EmptyChangesCallNothing) {
  Watch(P({kRefs}));
  hook_.calls.clear();
  const Ref none[1] = {};
  InsertIntoVectorField16(P({kRefs}), &doc_.m.Refs, 0, none, 0, Doc());
  EraseFromVectorField16(P({kRefs}), &doc_.m.Refs, 1, 0, Doc());
  EraseFromStringModelField(P({kText}), &doc_.m.Text, 2, 2, Doc());
  InsertIntoStringModelField(P({kText}), &doc_.m.Text, 1, "", 0, Doc());
  NotifyVectorInsert(P({kRefs}), &doc_.m.Refs, 0, nullptr, 0, sizeof(Ref), nullptr, Doc());
  NotifyVectorErase(P({kRefs}), &doc_.m.Refs, 0, 0, Doc());
  EXPECT_TRUE(hook_.calls.empty()) << JoinedWithBars(hook_.calls);
  EXPECT_FALSE(reader_->IsDirty());
  EXPECT_EQ(doc_.m.Refs.Count(), 3);
  EXPECT_TRUE(doc_.m.Text.Equals("hello"));
}

// With 5 characters and 3 elements: an end of 9 is past the text, 3 to 2 runs backwards, and
// inserting at 6 or at 4 leaves a gap, whereas inserting at the length itself is a valid append.
// Erasing 2 from index 2 would end at 4. The empty log shows that the range is checked before the
// hook is called.
TEST_F(FieldNotificationTest, RangesOutsideTheFieldAreRefused) {
  hook_.calls.clear();
  const Ref one{1};
  EXPECT_THROW(EraseFromStringModelField(P({kText}), &doc_.m.Text, 3, 9, Doc()), ProgrammingErrorException);
  EXPECT_THROW(EraseFromStringModelField(P({kText}), &doc_.m.Text, 3, 2, Doc()), ProgrammingErrorException);
  EXPECT_THROW(InsertIntoStringModelField(P({kText}), &doc_.m.Text, 6, "x", 1, Doc()), ProgrammingErrorException);
  EXPECT_THROW(InsertIntoVectorField16(P({kRefs}), &doc_.m.Refs, 4, &one, 1, Doc()), ProgrammingErrorException);
  EXPECT_THROW(EraseFromVectorField16(P({kRefs}), &doc_.m.Refs, 2, 2, Doc()), ProgrammingErrorException);
  EXPECT_TRUE(hook_.calls.empty());
  EXPECT_EQ(doc_.m.Refs.Count(), 3);
}

TEST_F(FieldNotificationTest, WithoutAHookWritesStillInvalidateAndNotify) {
  std::vector<std::string> log;
  // Has a log of its own, since the fixture's listener is still registered and writes into
  // hook_.calls.
  Listener quiet(log);
  AddVectorFieldListener(quiet.AsVector());
  SetOperationCallBacks(nullptr);  // the fixture's hook puts itself back
  Watch(P({kText}));
  InsertIntoStringModelField(P({kText}), &doc_.m.Text, 0, ">", 1, Doc());
  EXPECT_TRUE(reader_->IsDirty());
  EXPECT_TRUE(doc_.m.Text.Equals(">hello"));
  EXPECT_EQ(JoinedWithBars(log), "OnVectorInsert[0,1) local 06 | EndVectorFieldNotification local 06");
  SetOperationCallBacks(&hook_);
  RemoveVectorFieldListener(quiet.AsVector());
}

TEST_F(FieldNotificationTest, AssigningAStringToItselfReportsButCopiesNothing) {
  Watch(P({kText}));
  hook_.calls.clear();
  // An unchanged buffer address after the write shows that the text was not copied anew, although
  // the hook was called and the reader invalidated.
  const char* before = doc_.m.Text.Data();
  AssignStringModelField(P({kText}), &doc_.m.Text, doc_.m.Text, Doc());
  EXPECT_EQ(JoinedWithBars(hook_.calls), "BeforeAssign 06");
  EXPECT_TRUE(reader_->IsDirty());
  EXPECT_EQ(doc_.m.Text.Data(), before);
}

TEST_F(FieldNotificationTest, AFailingHookLeavesTheFieldUnchanged) {
  // Replaces the fixture's callback, so the entry stays the bare slot name without a path. The
  // exception leaves the insert at the hook's call, which comes before the store, the invalidation
  // and the listeners.
  hook_.onCall = [](const char*, CSpace*, ModelFieldEvent*) { throw std::runtime_error("store failed"); };
  Watch(P({kRefs}));
  // A path long enough to live on the heap: its copy in the event must go.
  Path longPath = P({kRefs, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000});
  const Ref one{1};
  hook_.calls.clear();
  EXPECT_THROW(InsertIntoVectorField16(longPath, &doc_.m.Refs, 0, &one, 1, Doc()), std::runtime_error);
  EXPECT_EQ(doc_.m.Refs.Count(), 3);
  EXPECT_FALSE(reader_->IsDirty());
  EXPECT_EQ(JoinedWithBars(hook_.calls), "InsertIntoVector16") << "no listener was told";
}

TEST_F(FieldNotificationTest, ReadingASubFieldRecordsItAndRestoresThePath) {
  Path path = P({kPair});
  // Takes the path by reference and extends it by the sub-field for the read, so the caller's path
  // must be back to {kPair} afterwards. With no evaluation running there is no reader to record,
  // and no node is made.
  ReadBarrierOnSubField(path, 0, Doc());
  EXPECT_EQ(path, P({kPair}));
  EXPECT_EQ(space_.GetDGSystem().GetDgiNodeMap().GetNumObjects(), 0) << "no evaluation, no node";

  reader_ = std::make_unique<Cached>([&] { ReadBarrierOnSubField(path, 0, Doc()); });
  reader_->Evaluate();
  EXPECT_EQ(path, P({kPair}));
  const float64 x = 3;
  Assign8ByteFieldByPath(P({kPair, 1}), &doc_.m.Pair.y, &x, Doc());
  EXPECT_FALSE(reader_->IsDirty()) << "a sibling sub-field";
  Assign8ByteFieldByPath(P({kPair, 0}), &doc_.m.Pair.x, &x, Doc());
  EXPECT_TRUE(reader_->IsDirty());
}

// Runs one pass over the list, turning each stored interface back into its typed form. The object,
// path and address are empty because these tests look at who is called; i1 merely tells the passes
// apart in the log.
void FireInsert(FieldNotificationListeners& list, ssize32 i1) {
  list.Fire([&](const AnyInterface& l) {
    ptr<IVectorFieldNotifications>::FromAny(l).OnVectorInsert(true, nullptr, Path(), nullptr, i1, i1 + 1);
  });
}

TEST(FieldNotificationListenersTest, ListenersAddedOrRemovedDuringAPassWaitForTheNext) {
  FieldNotificationListeners list;
  std::vector<std::string> log;
  Listener first(log), self(log), late(log);
  list.Add(first.AsVector());
  list.Add(self.AsVector());
  // Changes the list from inside its own pass. self sits in slot 1 and leaves a blank there, so
  // the slots of the others do not shift under the running loop; late goes into slot 2 and is
  // first called by the next pass.
  self.onInsert = [&] {
    EXPECT_EQ(list.Remove(self.AsVector()), 1);
    list.Add(late.AsVector());
  };
  FireInsert(list, 0);
  EXPECT_EQ(self.inserts, 1);
  EXPECT_EQ(late.inserts, 0) << "added during the pass";
  FireInsert(list, 1);
  EXPECT_EQ(self.inserts, 1) << "removed itself";
  EXPECT_EQ(late.inserts, 1);
  EXPECT_EQ(first.inserts, 2);
  EXPECT_EQ(list.Remove(self.AsVector()), -1);
  EXPECT_EQ(list.GetNumSlots(), 3) << "the blank stays";
  EXPECT_EQ(list.GetNumRemoved(), 1);
}

TEST(FieldNotificationListenersTest, BlanksAreDroppedAfterAPassEndsWithMoreThan256) {
  FieldNotificationListeners list;
  std::vector<std::string> log;
  // Held through pointers, so the addresses given to the list stay valid while the vector grows.
  std::vector<std::unique_ptr<Listener>> many;
  for (int i = 0; i < 300; ++i) {
    many.push_back(std::make_unique<Listener>(log));
    list.Add(many.back()->AsVector());
  }
  for (int i = 0; i < 256; ++i) list.Remove(many[i]->AsVector());
  FireInsert(list, 0);
  EXPECT_EQ(list.GetNumSlots(), 300) << "256 blanks are kept";
  // The 257th removal comes during a pass: the pass compacts when it ends.
  many[299]->onInsert = [&] { list.Remove(many[256]->AsVector()); };
  FireInsert(list, 0);
  EXPECT_EQ(list.GetNumSlots(), 43);
  EXPECT_EQ(list.GetNumRemoved(), 0);
  EXPECT_EQ(many[299]->inserts, 2);
  EXPECT_EQ(many[256]->inserts, 2) << "called before it was removed";
  EXPECT_EQ(many[0]->inserts, 0);
}

TEST_F(FieldNotificationTest, FiringPassesLocalOpAsTold) {
  std::vector<std::string> log;
  Listener all(log);
  GetOffsetableFieldListeners().Add(all.AsOffsetable());
  GetSetFieldListeners().Add(all.AsSet());
  GetAssignableFieldListeners().Add(all.AsAssignable());
  // FireOnAssign is told whether the change is local; the other three take no such argument and
  // report remote.
  FireOnAssign(false, Doc(), P({kNumber}), &doc_.m.Number);
  FireOnOffset(Doc(), P({kReal}), &doc_.m.Real, -3);
  FireOnSetInsert(Doc(), P({kRefs}), &doc_.m.Refs);
  FireOnSetDelete(Doc(), P({kRefs}), &doc_.m.Refs);
  EXPECT_EQ(JoinedWithBars(log),
            "OnAssign remote 02 | OnOffset-3 remote 03 | OnSetInsert remote 08 | OnSetDelete remote 08");
  // all is a local object on global lists, so it must be taken off them before the test returns.
  GetOffsetableFieldListeners().Remove(all.AsOffsetable());
  GetSetFieldListeners().Remove(all.AsSet());
  GetAssignableFieldListeners().Remove(all.AsAssignable());
  // Method indexes count the interface's own methods from 0, so 1 is the erase call; the 7
  // inherited methods are reported separately.
  EXPECT_STREQ(IVectorFieldNotifications::GetReflectedInterface().GetMethod(1).GetName(), "OnVectorErase");
  EXPECT_EQ(IVectorFieldNotifications::GetReflectedInterface().GetNumBaseMethods(), 7);
}

}  // namespace
}  // namespace orvo
