// The application's model types: their stored forms byte for byte, records
// of older rows, printed forms, order, visits of references, the making of
// activity nodes, and the refusal of bad records.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "TesselFixtures.h"
#include "ovObject/CSpace.h"
#include "ovObject/CSpaceLock.h"
#include "ovObject/IObjectVisitor.h"
#include "ovObject/Module.h"
#include "ovObject/ObjectSpace.h"
#include "ovObject/ReflectionByteCode.h"
#include "ovObject/ReflectionRegistry.h"
#include "ovObject/ThreadState.h"
#include "ovObject/TypeOps.h"
#include "ovObject/tests/RecordingHook.h"
#include "ovObject/tests/ReflectedValue.h"
#include "ovObject/tests/ValueTestUtil.h"
#include "ovTessel/ActivityTree.h"
#include "ovTessel/OvTesselModule.h"
#include "ovTessel/gen/EActivityVecLayoutType.h"
#include "ovTessel/gen/MActivity.h"
#include "ovTessel/gen/MActivityVec.h"
#include "ovTessel/gen/MBackdrop.h"
#include "ovTessel/gen/MChat.h"
#include "ovTessel/gen/MChatMessage.h"
#include "ovTessel/gen/MChatOverlaySettings.h"
#include "ovTessel/gen/MRoom.h"
#include "ovTessel/gen/MTextDoc.h"
#include "ovTessel/gen/MTextLayout.h"
#include "ovTessel/gen/PHomogTrans2d.h"
#include "ovTessel/gen/PImageBackdrop.h"
#include "ovTessel/gen/PPanZoom.h"
#include "ovTessel/gen/PPropMargins.h"
#include "ovTessel/gen/PSolidBackdrop.h"
#include "ovUtils/Exceptions.h"

namespace orvo {
namespace {

using test::Bytes;
using test::Concat;
using test::ExceptionTextOf;
using test::Hex;
using test::Made;
using test::ObjectForm;
using test::Printed;
using test::ReadObject;
using test::kOne64;
using Value = test::ReflectedValue;

Bytes Times(const Bytes& b, int n) {
  Bytes out;
  for (int i = 0; i < n; ++i) out.insert(out.end(), b.begin(), b.end());
  return out;
}

const Bytes kOne32 = Hex("00 00 80 3F");
const Bytes kThree64 = Hex("00 00 00 00 00 00 08 40");
const Bytes kMinusOne64 = Hex("00 00 00 00 00 00 F0 BF");
// The default font: no family, 13.0, Normal style and variant, weight 400,
// stretch 4.
const Bytes kFont = Hex("00  00 00 00 00 00 00 2A 40  00 00 00 00  00 00 00 00  90 01 00 00  04 00 00 00");
const Bytes kBlackHSLA = Concat({Bytes(12, 0), kOne32});
// The default layout up to the wrap mode (26 bytes), and its row-2 tail.
const Bytes kLayoutRow1 = Concat({Bytes(4 + 1 + 8 + 8 + 4, 0), {0x00}});
const Bytes kLayoutTail = Concat({kMinusOne64, Times(kThree64, 4)});
// The overlay settings' body as every row from 2 on stores it.
const Bytes kOverlayBody = Hex(
    "10 00 00 00  00 00 00 00 00 00 00 00 00 00 00 00  00  AE 47 E1 3E F6 28 DC 3E 66 66 26 3F  01"
    "00 00 F0 41  64 00 00 00  90 01 00 00  FA 00 00 00  2C 01 00 00  05 00 00 00");

using TesselModel = test::TesselTypes;
using test::ExpectNewObjectForm;

TEST_F(TesselModel, NewObjectsInTheirStoredForm) {
  ExpectNewObjectForm<PHomogTrans2d>(Concat({Bytes(24, 0), kOne64, kOne64, {1, 1, 1}}), 43, "PHomogTrans2d");
  ExpectNewObjectForm<PPanZoom>(Concat({Bytes(16, 0), kOne64, kOne64, {1, 1, 0}}), 35, "PPanZoom");
  ExpectNewObjectForm<PPropMargins>(Bytes(32, 0), 32, "PPropMargins");
  ExpectNewObjectForm<PSolidBackdrop>(Bytes(16, 0), 16, "PSolidBackdrop");
  ExpectNewObjectForm<PImageBackdrop>(Concat({Bytes(8, 0), {0x00}, {0x00}, Bytes(12, 0), Times(kOne32, 4)}), 38,
                                      "PImageBackdrop");
  ExpectNewObjectForm<MChatOverlaySettings>(kOverlayBody, 54, "MChatOverlaySettings");
  const Bytes layout = Concat({kLayoutRow1, kLayoutTail});
  ASSERT_EQ(layout.size(), 66u);
  EXPECT_EQ(layout[25], 0x00) << "the wrap mode";
  ExpectNewObjectForm<MTextDoc>(Concat({{0x00}, kFont, layout, {1, 1}, kBlackHSLA}), 110, "MTextDoc");
  ExpectNewObjectForm<MActivity>(Hex("00 00 01 00"), 4, "MActivity");
  ExpectNewObjectForm<MActivityVec>(Hex("05000000 00 FFFFFFFF FFFFFFFF FFFFFFFF"), 17, "MActivityVec");
  ExpectNewObjectForm<MChat>(Concat({{0x00, 0x00}, Hex("96 00 00 00"), kFont, kBlackHSLA, {0x00}}), 48, "MChat");
  ExpectNewObjectForm<MChatMessage>(Bytes(16 + 8 + 1, 0), 25, "MChatMessage");
  EXPECT_EQ(test::Serialised(MTextLayout{}), layout);
  EXPECT_EQ(test::Serialised(MBackdrop{}),
            Concat({{0x01}, Bytes(8, 0), {0x00}, {0x01}, Bytes(12, 0), Times(kOne32, 4)}));
}

TEST_F(TesselModel, ReferencesAndStringsInTheirStoredForm) {
  Made<MActivityVec> vec;
  for (uint32 low : {5u, 6u, 300u}) {
    auto children = vec->GetActivities();
    children.PushBack(cref<MActivity>(OID{low, 1}));
    vec->SetActivities(children);
  }
  const Bytes form = ObjectForm(*vec);
  EXPECT_EQ(form, Concat({{0x03}, Hex("05 00 00 00"), {0x03}, Hex("01 05  01 06  01 81 2C"),
                          Times(Hex("FF FF FF FF"), 3)}));
  Made<MActivityVec> back;
  ReadObject(*back, form);
  EXPECT_TRUE(*back == *vec);

  // The worked example of an activity node.
  Made<MActivity> node;
  node->SetName(xstring("abc"));
  EXPECT_EQ(ObjectForm(*node), Hex("03 03 61 62 63 00 01 00"));
}

// Records of older rows read into new objects; each case names what it
// expects of the object read.
TEST_F(TesselModel, OlderRowsReadWhatTheyHold) {
  Made<MChatOverlaySettings> expected;
  struct OverlayCase {
    const char* what;
    Bytes record;
  };
  const OverlayCase overlays[] = {
      {"row 0 holds the dropped byte", Concat({{0x00}, {0x01}, kOverlayBody})},
      {"row 1 holds the dropped byte", Concat({{0x01}, {0x01}, kOverlayBody})},
      {"row 2 no longer does", Concat({{0x02}, kOverlayBody})},
      {"row 3", Concat({{0x03}, kOverlayBody})},
  };
  for (const OverlayCase& c : overlays) {
    Made<MChatOverlaySettings> x;
    x->SetFontSize(99);
    ReadObject(*x, c.record);
    EXPECT_TRUE(*x == *expected) << c.what;
  }
  // With no row selected the model reader takes the newest form.
  SetThreadVersionRow(VersionRow{});
  Made<MChatOverlaySettings> noRow;
  noRow->SetFontSize(99);
  EXPECT_TRUE(noRow->DeserialiseModel(InputArchive(kOverlayBody.data(), kOverlayBody.size())).AtEnd());
  EXPECT_TRUE(*noRow == *expected);

  // A row-0 chat holds its flag and its messages; the rest keep their
  // defaults.
  Made<MChat> chat;
  ReadObject(*chat, Hex("00 00 00"));
  EXPECT_EQ(chat->GetIconWidth(), 150);
  EXPECT_TRUE(chat->GetFont() == (MFont{xstring(), 13.0, EFontStyle::Normal, EFontVariant::Normal,
                                         EFontWeight::Normal, EFontStretch::Normal}));
  EXPECT_EQ(static_cast<int32>(chat->GetFont().Weight), 400);
  EXPECT_EQ(static_cast<int32>(chat->GetFont().Stretch), 4);
  EXPECT_TRUE(chat->GetTextColour() == (ColourHSLA{0, 0, 0, 1}));
  EXPECT_TRUE(chat->GetOverlaySettings().GetOid().IsNull());
  ReadObject(*chat, Hex("00 01 02 01 07 01 08"));
  EXPECT_TRUE(chat->GetForEvents());
  ASSERT_EQ(chat->GetMessages().Count(), 2);
  EXPECT_EQ(chat->GetMessages()[1].GetOid(), (OID{8, 1}));

  // A row-0 text document is its text; everything else keeps its default.
  Made<MTextDoc> doc;
  ReadObject(*doc, Hex("00 02 68 69"));
  Made<MTextDoc> fresh;
  EXPECT_EQ(test::Str(doc->GetText()), "hi");
  fresh->SetText(xstring("hi"));
  EXPECT_TRUE(*doc == *fresh);
  EXPECT_TRUE(doc->GetIsMutable());
  EXPECT_TRUE(doc->GetIsCaretEnabled());
  EXPECT_EQ(doc->GetFont().Size, 13.0);

  // A row-1 document's layout lacks the width and the margins (40 bytes).
  const Bytes layout1 = Concat({Hex("02 00 00 00 01"), Bytes(16, 0), Hex("03 00 00 00 02")});
  ASSERT_EQ(layout1.size(), 26u);
  const Bytes row1 = Concat({Hex("01 01 41"), kFont, layout1, {0x00, 0x01}, kBlackHSLA});
  Made<MTextDoc> old;
  ReadObject(*old, row1);
  const MTextLayout& l = old->GetLayout();
  EXPECT_EQ(l.Alignment, ETextAlignment::Right);
  EXPECT_TRUE(l.IsJustified);
  EXPECT_EQ(l.Ellipsize, EEllipsize::End);
  EXPECT_EQ(l.TextWrapMode, ETextWrapMode::WordChar);
  EXPECT_EQ(l.SuggestedTextWidth, -1.0);
  EXPECT_TRUE(l.TextMargins == (MMargins{3, 3, 3, 3}));
  EXPECT_FALSE(old->GetIsMutable());
  EXPECT_TRUE(old->GetIsCaretEnabled());
  // Written again, it takes the newest form: 40 bytes longer.
  EXPECT_EQ(ObjectForm(*old).size(), row1.size() + 40);
}

// A value struct read on its own after an older record: under the thread's
// last row it reads the short form of the newest bytes and misparses the
// rest; under the newest-row scope it reads them whole.
TEST_F(TesselModel, AValueReadOutsideItsHolderReadsUnderTheNewestRowScope) {
  Made<MTextDoc> doc;
  ReadObject(*doc, Concat({Hex("01 00"), kFont, kLayoutRow1, {0x01, 0x01}, kBlackHSLA}));
  MTextLayout wide;
  wide.SuggestedTextWidth = 250;
  wide.TextWrapMode = ETextWrapMode::Char;
  const Bytes newest = test::Serialised(wide);
  ASSERT_EQ(newest.size(), 66u);
  const TypeOps& ops = GetReflectedClass_MTextLayout().Ops;

  MTextLayout misread;
  const InputArchive in(newest.data(), newest.size());
  EXPECT_EQ(ops.DeserialiseN(in, &misread, ops.size, 1).GetCursor() - in.GetCursor(), 26)
      << "the row the document selected is still the thread's";

  MTextLayout read;
  {
    NewestVersionRowScope newestRow;
    EXPECT_TRUE(ops.DeserialiseN(in, &read, ops.size, 1).AtEnd());
  }
  EXPECT_TRUE(read == wide);
  EXPECT_EQ(GetThreadModuleVersion(GetOvTesselModule().GetTin()), 1) << "the document's row comes back";
}

TEST_F(TesselModel, PrintedForms) {
  Made<MActivityVec> vec;
  EXPECT_EQ(Printed(*vec), "MActivityVec(Stack,[],-1,-1,-1)");
  vec->SetLayoutType(static_cast<EActivityVecLayoutType>(17));
  EXPECT_EQ(Printed(*vec), "MActivityVec(17,[],-1,-1,-1)");
  vec->SetActivities(test::Vec({cref<MActivity>(OID{5, 1})}));
  vec->SetLayoutType(EActivityVecLayoutType::MenuSelectionRightBottom);
  EXPECT_EQ(Printed(*vec), "MActivityVec(MenuSelectionRightBottom,[00000001.00000005],-1,-1,-1)");

  EXPECT_EQ(Printed(*Made<MActivity>()), "MActivity(,null,1,[])");
  EXPECT_EQ(Printed(*Made<MChatOverlaySettings>()),
            "MChatOverlaySettings(16,ColourHSL(0,0,0),0,ColourHSL(0.44,0.43,0.65),1,30,100,400,250,300,5)");

  MTextLayout layout;
  layout.TextWrapMode = ETextWrapMode::WordChar;
  layout.Alignment = ETextAlignment::Centre;
  layout.Ellipsize = EEllipsize::Middle;
  EXPECT_EQ(Printed(layout), "MTextLayout(Centre,0,0,0,Middle,2,-1,MMargins(3,3,3,3))");
  EXPECT_EQ(Printed(*Made<PSolidBackdrop>()), "PSolidBackdrop(ColourHSLA(0,0,0,0))");
  EXPECT_EQ(Printed(*Made<PImageBackdrop>()),
            "PImageBackdrop(MImage(MPoint2i(0,0),null),0,ColourHSL(0,0,0),ColourHSLA(1,1,1,1))");
  // Strings print raw.
  Made<MActivity> node;
  node->SetName(xstring("a,b)"));
  EXPECT_EQ(Printed(*node), "MActivity(a,b),null,1,[])");
}

TEST_F(TesselModel, ANaNFieldMakesObjectsUnequalAndUnordered) {
  Made<PPropMargins> a, b;
  a->SetLeft(std::numeric_limits<double>::quiet_NaN());
  const TypeOps& ops = PPropMargins::InitReflectedClass().Ops;
  EXPECT_FALSE(ops.Equal(a.object, b.object));
  EXPECT_FALSE(ops.Less(a.object, b.object));
  EXPECT_FALSE(ops.Less(b.object, a.object));
  EXPECT_FALSE(ops.Equal(a.object, a.object));
  // Values outside the editing range are kept.
  b->SetRight(250);
  Made<PPropMargins> c;
  ReadObject(*c, ObjectForm(*b));
  EXPECT_EQ(c->GetRight(), 250);
}

TEST_F(TesselModel, VisitsShowTheReferencesInDeclarationOrder) {
  struct Seen : IPrefVisitor {
    std::vector<OID> oids;
    void VisitPref(PrefBase& p) override { oids.push_back(p.GetOid()); }
  };
  Made<MActivity> node;
  node->SetActivity(pref<IPersistable>(OID{1, 1}));
  node->SetDecorators(test::Vec({pref<IPersistable>(OID{2, 1}), pref<IPersistable>(OID{3, 1})}));
  Seen fromNode;
  node->AsIPersistable().VisitPrefs(fromNode);
  EXPECT_EQ(fromNode.oids, (std::vector<OID>{{1, 1}, {2, 1}, {3, 1}}));

  Made<MChat> chat;
  chat->SetMessages(test::Vec({cref<MChatMessage>(OID{4, 1}), cref<MChatMessage>(OID{5, 1})}));
  chat->SetOverlaySettings(cref<MChatOverlaySettings>(OID{6, 1}));
  Seen fromChat;
  MChat::InitReflectedClass().Ops.VisitPrefs(fromChat, chat.object, sizeof(MChat), 1);
  EXPECT_EQ(fromChat.oids, (std::vector<OID>{{4, 1}, {5, 1}, {6, 1}}));

  for (const ReflectedClass* c : {&PHomogTrans2d::InitReflectedClass(), &PPanZoom::InitReflectedClass(),
                                  &PPropMargins::InitReflectedClass(), &PSolidBackdrop::InitReflectedClass(),
                                  &MChatMessage::InitReflectedClass(), &MChatOverlaySettings::InitReflectedClass(),
                                  &MTextDoc::InitReflectedClass(), &GetReflectedClass_MTextLayout()}) {
    EXPECT_EQ(c->Ops.VisitObjects, nullptr) << c->GetName();
    EXPECT_EQ(c->Ops.VisitPrefs, nullptr) << c->GetName();
  }
  for (const ReflectedClass* c : {&MActivity::InitReflectedClass(), &MActivityVec::InitReflectedClass(),
                                  &MChat::InitReflectedClass(), &PImageBackdrop::InitReflectedClass(),
                                  &GetReflectedClass_MBackdrop()}) {
    EXPECT_NE(c->Ops.VisitObjects, nullptr) << c->GetName();
    EXPECT_NE(c->Ops.VisitPrefs, nullptr) << c->GetName();
  }
}

// What the operation hook hears while make() runs under a transaction
// lock: each slot, with the field path of its event.
template <class Make>
std::vector<std::string> RecordedWhile(const Make& make) {
  std::vector<std::string> seen;
  test::RecordingHook hook;
  hook.onCall = [&](const char* slot, CSpace*, ModelFieldEvent* e) {
    std::string s = slot;
    if (e)
      for (const octet step : e->FieldPath) s += " " + std::to_string(step);
    seen.push_back(s);
  };
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  make();
  return seen;
}

TEST_F(TesselModel, CreateMActivityRecordsNameThenActivity) {
  CSpace space;
  CSpaceSwitch current(&space);
  MActivity* node = nullptr;
  const auto seen = RecordedWhile([&] { node = CreateMActivity(pref<IPersistable>(OID{7, 1}), xstring("Chat")); });
  // Two writes of the batch, each announced before it happens (a reference
  // is also reported after it, with its new value).
  EXPECT_EQ(seen, (std::vector<std::string>{"BeginWriteTxn", "BeforeAssign 0", "BeforeAssign 1", "AfterAssign 1",
                                            "EndWriteTxn"}));
  EXPECT_EQ(GetAssociatedCSpace(node->AsIObject()), &space);
  EXPECT_EQ(test::Str(node->GetName()), "Chat");
  EXPECT_EQ(node->GetActivity().GetOid(), (OID{7, 1}));
  EXPECT_TRUE(node->GetVisible());
  EXPECT_EQ(node->GetDecorators().Count(), 0);
}

// A new room's root, a node "New Room" over an empty activity vector, is
// the room's one recorded write beside the node's own.
TEST_F(TesselModel, ANewRoomHasItsRootByARecordedWrite) {
  CSpace space;
  CSpaceSwitch current(&space);
  MRoom* room = nullptr;
  const auto seen = RecordedWhile([&] { room = CreateMRoom(); });
  EXPECT_EQ(seen, (std::vector<std::string>{"BeginWriteTxn", "BeforeAssign 0", "BeforeAssign 1", "AfterAssign 1",
                                            "BeforeAssign 4", "AfterAssign 4", "EndWriteTxn"}));
  EXPECT_EQ(GetAssociatedCSpace(room->AsIObject()), &space);
  MActivity* root = room->GetRootActivity().Get();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(GetAssociatedCSpace(root->AsIObject()), &space);
  EXPECT_EQ(test::Str(root->GetName()), "New Room");
  const ptr<IPersistable> model = root->GetActivity().Get();
  ASSERT_TRUE(model);
  ASSERT_EQ(AsIObject(model).GetReflectedClass(), &MActivityVec::InitReflectedClass());
  EXPECT_EQ(static_cast<MActivityVec*>(model.Object)->GetActivities().Count(), 0);
}

// The stored form of a value that differs from the default's wherever a
// form can: each byte of the default's form in turn is raised by one (or
// else lowered); where that asks for more bytes (an empty string's or
// vector's count raised to one), bytes of 0x01 follow, as few as make the
// form whole. A change is kept when the form reads to its end and the value
// read writes the same form again. Counts that no such run completes stay.
Bytes EveryByteChanged(const TypeOps& ops, Bytes form) {
  // 0: the form holds; 1: it ran out of bytes; 2: anything else.
  const auto check = [&](const Bytes& f) {
    Value v(ops);
    try {
      if (!ops.DeserialiseN(InputArchive(f.data(), f.size()), v.get(), ops.size, 1).AtEnd()) return 2;
    } catch (const EndOfStreamException&) {
      return 1;
    } catch (const IException&) {
      return 2;
    }
    return test::SerialisedByOps(ops, v.get()) == f ? 0 : 2;
  };
  for (size_t i = 0; i < form.size(); ++i) {
    for (const int step : {1, -1}) {
      Bytes changed = form;
      changed[i] = static_cast<octet>(changed[i] + step);
      size_t added = 0;
      int result = check(changed);
      while (result == 1 && added < 32) {
        changed.insert(changed.begin() + static_cast<std::ptrdiff_t>(i + 1 + added), octet{1});
        ++added;
        result = check(changed);
      }
      if (result == 0) {
        form = changed;
        i += added;
        break;
      }
    }
  }
  return form;
}

// Every class reads back what it writes, with every field holding a value
// other than its default wherever its form allows one: the form read is
// written again byte for byte, and each field that can be compared differs
// from the default's.
TEST_F(TesselModel, EveryRegisteredClassReadsBackWhatItWrites) {
  CSpace space;  // where new maps' trees live
  CSpaceSwitch current(&space);
  NewestVersionRowScope newest;  // value structs read under their holder's row
  const auto& classes = GetOvTesselModule().GetClassRegistry();
  EXPECT_GE(classes.size(), 13u);
  for (const ReflectedClass* c : classes) {
    SCOPED_TRACE(c->GetName());
    const TypeOps& ops = c->Ops;
    ASSERT_NE(ops.SerialiseN, nullptr);
    Value fresh(ops);
    const Bytes defaultForm = test::SerialisedByOps(ops, fresh.get());
    const Bytes form = EveryByteChanged(ops, defaultForm);
    Value back(ops);
    ASSERT_TRUE(ops.DeserialiseN(InputArchive(form.data(), form.size()), back.get(), ops.size, 1).AtEnd());
    EXPECT_EQ(test::SerialisedByOps(ops, back.get()), form);
    // The model fields, the class's own or its embedded model struct's.
    const ReflectedClass* owner = c;
    ssize32 base = 0;
    if (const ReflectedModelField* embedded = c->GetEmbeddedModel()) {
      owner = ReflectedClassRegistry::Find(embedded->Name);
      base = embedded->Offset;
      ASSERT_NE(owner, nullptr);
    }
    for (ssize32 i = 0; i < owner->GetNumModelFields(); ++i) {
      const ReflectedModelField& f = owner->GetModelField(i);
      const TypeOps* fieldOps = GetTypeOpsFromByteCode(GetModelFieldByteCode(*owner, f));
      // A new map is written without its tree's id: it reads back as a
      // null reference, and is not compared.
      if (!f.Present() || f.MapTables != nullptr || fieldOps == nullptr || fieldOps->Equal == nullptr) continue;
      const auto at = [&](Value& v) { return static_cast<const octet*>(v.get()) + base + f.Offset; };
      EXPECT_FALSE(fieldOps->Equal(at(back), at(fresh))) << f.GetName() << " kept its default";
    }
  }
}

TEST_F(TesselModel, BadRecordsAreRefused) {
  const std::string badRow = "Bad schema (4) - should be between 0 and 3 for module Orvo/App/ovTessel";
  for (const Bytes& row : {Hex("04"), Hex("F0 00 00 00 04")}) {
    const Bytes record = Concat({row, Bytes(64, 0)});
    Made<PPanZoom> x;
    EXPECT_EQ(ExceptionTextOf<DeserialisationException>([&] { ReadObject(*x, record); }), badRow);
    Made<MChat> chat;
    EXPECT_EQ(ExceptionTextOf<DeserialisationException>([&] { ReadObject(*chat, record); }), badRow);
  }

  // Every golden cut short.
  const std::vector<std::pair<const ReflectedClass*, Bytes>> goldens = {
      {&MTextDoc::InitReflectedClass(), Concat({{0x03, 0x00}, kFont, kLayoutRow1, kLayoutTail, {1, 1}, kBlackHSLA})},
      {&MChatOverlaySettings::InitReflectedClass(), Concat({{0x01, 0x01}, kOverlayBody})},
      {&MActivityVec::InitReflectedClass(), Hex("03 05000000 03 0105 0106 01812C FFFFFFFF FFFFFFFF FFFFFFFF")},
      {&MChat::InitReflectedClass(),
       Concat({{0x03, 0x00, 0x01, 0x01, 0x05}, Hex("96 00 00 00"), kFont, kBlackHSLA, {0x00}})},
      {&PImageBackdrop::InitReflectedClass(),
       Concat({{0x03}, Bytes(8, 0), {0x01, 0x05}, {0x00}, Bytes(12, 0), Times(kOne32, 4)})},
      {&MChatMessage::InitReflectedClass(), Concat({{0x03}, Bytes(24, 0), Hex("02 68 69")})},
      {&MActivity::InitReflectedClass(), Hex("03 03 61 62 63 01 07 01 01 01 08")},
  };
  for (const auto& [c, golden] : goldens) {
    const TypeOps& ops = c->Ops;
    {
      Value whole(ops);
      EXPECT_TRUE(ops.DeserialiseN(InputArchive(golden.data(), golden.size()), whole.get(), ops.size, 1).AtEnd())
          << c->GetName();
    }
    for (size_t n = 0; n < golden.size(); ++n) {
      Value cut(ops);
      EXPECT_THROW(ops.DeserialiseN(InputArchive(golden.data(), n), cut.get(), ops.size, 1), EndOfStreamException)
          << c->GetName() << " cut to " << n;
    }
  }
  // A message count far beyond the bytes left is refused before anything is
  // allocated for it.
  Made<MChat> chat;
  EXPECT_THROW(ReadObject(*chat, Hex("03 00 F0 FF FF FF FF 01 05")), EndOfStreamException);
}

}  // namespace
}  // namespace orvo
