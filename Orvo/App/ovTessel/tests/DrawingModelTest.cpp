// Drawings: strokes, fills, polygons, lines, paths and their canvas in
// their stored forms, records of rows before the stroke grew its line
// styles, printed forms and order.
#include <gtest/gtest.h>

#include <string>

#include "TesselFixtures.h"
#include "ovObject/ThreadState.h"
#include "ovObject/tests/ValueTestUtil.h"
#include "ovTessel/gen/ELineCap.h"
#include "ovTessel/gen/ELineCompoundType.h"
#include "ovTessel/gen/ELineEndType.h"
#include "ovTessel/gen/ELineJoin.h"
#include "ovTessel/gen/EPathVertexKind.h"
#include "ovTessel/gen/EPathVertexType.h"
#include "ovTessel/gen/MDrawingCanvas.h"
#include "ovTessel/gen/MFill.h"
#include "ovTessel/gen/MGeLine.h"
#include "ovTessel/gen/MGePolygon.h"
#include "ovTessel/gen/MLineEndStyle.h"
#include "ovTessel/gen/MPolygon.h"
#include "ovTessel/gen/MStroke.h"
#include "ovTessel/gen/PGePath.h"
#include "ovTessel/gen/PPathVertex.h"
#include "ovUtils/Exceptions.h"

namespace orvo {
namespace {

using test::Bytes;
using test::Concat;
using test::Hex;
using test::Made;
using test::ObjectForm;
using test::Printed;
using test::ReadObject;

using test::kEndStyle;
using test::kOne64;
using test::kStroke33;
// The line styles that row 3 added to the stroke.
const Bytes kStrokeTail = Concat({Hex("00 00 00 00  01 00 00 00  00 00 00 00"), kEndStyle, kEndStyle, kEndStyle});
// The stroke is 33 bytes that older rows also store, then three 4-byte enums and three 16-byte end
// styles: 33 + 12 + 48 = 93. The two parts stay apart because a record before row 3 holds only the
// first.
const Bytes kStroke = Concat({kStroke33, kStrokeTail});
// One enable byte, then hue 0, saturation 0.5, lightness 0.5 and alpha 1 as float32: 17 bytes.
const Bytes kFill = Hex("01  00 00 00 00  00 00 00 3F  00 00 00 3F  00 00 80 3F");
// 500.0 as a little-endian float64, the default extent of a canvas.
const Bytes k500 = Hex("00 00 00 00 00 40 7F 40");
const char kEndStylePrinted[] = "MLineEndStyle(None,1,1,0)";

using DrawingModel = test::TesselTypes;
using test::ExpectNewObjectForm;

// Pins the bytes a default value or object is written as, so a reordered field, a changed default
// or a changed width fails here. The number passed with an object's form is its body's size
// without the row byte: a line is 93 for the stroke, 12 for its own three enums, 32 for two end
// styles and 32 for two points, 169 in all.
TEST_F(DrawingModel, NewValuesAndObjectsInTheirStoredForm) {
  ASSERT_EQ(kStroke.size(), 93u);
  EXPECT_EQ(test::Serialised(MStroke{}), kStroke);
  EXPECT_EQ(test::Serialised(MLineEndStyle{}), kEndStyle);
  EXPECT_EQ(test::Serialised(MFill{}), kFill);
  EXPECT_EQ(test::Serialised(MPolygon{}), Hex("00"));

  ExpectNewObjectForm<PPathVertex>(Bytes(56, 0), 56, "PPathVertex");
  // The box takes 32 bytes, the empty element list one, the extent 16, the three flags three and
  // the float32 alpha four: 56.
  ExpectNewObjectForm<MDrawingCanvas>(
      Concat({Bytes(16, 0), k500, k500, {0x00}, k500, k500, {0x01, 0x01, 0x01}, Hex("00 00 80 3F")}), 56,
      "MDrawingCanvas");
  ExpectNewObjectForm<MGeLine>(Concat({kStroke, Bytes(12, 0), kEndStyle, kEndStyle, Bytes(32, 0)}), 169, "MGeLine");
  ExpectNewObjectForm<MGePolygon>(Concat({kStroke, kFill, {0x00}}), 111, "MGePolygon");
  // A transform of 40 bytes (24 of zeros, then a scale of 1 by 1), the stroke's 93, the fill's 17
  // and an empty vertex count make 151.
  ExpectNewObjectForm<PGePath>(Concat({Bytes(24, 0), kOne64, kOne64, kStroke, kFill, {0x00}}), 151, "PGePath");

  // Points, references and element counts.
  MPolygon polygon;
  polygon.Vertices = test::Vec({MPoint2d{1, 0}, MPoint2d{0, -2}});
  // The count is one byte, then each point is x and y as float64; the last eight bytes are -2.0,
  // whose sign shows only in the final C0.
  EXPECT_EQ(test::Serialised(polygon), Concat({{0x02}, kOne64, Bytes(8, 0), Bytes(8, 0), Hex("00 00 00 00 00 00 00 C0")}));
  EXPECT_TRUE(test::ReadBack<MPolygon>(test::Serialised(polygon)) == polygon);
  Made<PGePath> path;
  path->SetVertices(test::Vec({cref<PPathVertex>(OID{5, 1}), cref<PPathVertex>(OID{300, 2})}));
  const Bytes pathForm = ObjectForm(*path);
  // Count 2, then each reference with the high half of its id before the low, the reverse of OID's
  // own argument order. 300 is too big for one byte and becomes 81 2C: 1 * 256 + 44.
  EXPECT_EQ(Bytes(pathForm.end() - 6, pathForm.end()), Hex("02 01 05 02 81 2C"));
  Made<PGePath> pathBack;
  ReadObject(*pathBack, pathForm);
  EXPECT_TRUE(*pathBack == *path);
}

// Records of row 2 hold a 33-byte stroke and a canvas without its three
// newer fields: those keep what the object held, the defaults for a new one.
TEST_F(DrawingModel, RecordsBeforeRow3ReadTheShortStrokeAndCanvas) {
  // Disabled, black, width 2 and pattern mask 0x0F: values unlike the defaults, so the checks
  // below can tell a field that was read from one left alone.
  const Bytes wideStroke33 = Concat({{0x00}, Bytes(12, 0), Hex("00 00 80 3F  00 00 00 40  00 00 00 00"),
                                     Hex("0F 00 00 00 00 00 00 00")});
  // Double, Round and Miter, then a begin style of Arrow, 2, 3 and -1. These directly follow the
  // short stroke, so a reader that expected the 60 newer stroke bytes would consume them as the
  // stroke's.
  const Bytes ownStyles = Concat({Hex("01 00 00 00  02 00 00 00  02 00 00 00"),
                                  Hex("01 00 00 00  00 00 00 40  00 00 40 40  00 00 80 BF"), kEndStyle});
  const Bytes line = Concat({kOne64, Hex("00 00 00 00 00 00 00 40"), Hex("00 00 00 00 00 00 08 40"),
                             Hex("00 00 00 00 00 00 10 40")});
  // 33 + 44 + 32 = 109 bytes, 60 fewer than the newest body, which is exactly the stroke's missing
  // tail.
  const Bytes lineBody = Concat({wideStroke33, ownStyles, line});
  ASSERT_EQ(lineBody.size(), 109u);
  Made<MGeLine> read;
  ReadObject(*read, Concat({{0x02}, lineBody}));
  const MStroke& s = read->GetStroke();
  EXPECT_FALSE(s.Enable);
  EXPECT_EQ(s.Width, 2.0f);
  EXPECT_EQ(s.PatternMask, 0x0Fu);
  EXPECT_EQ(s.CompoundType, ELineCompoundType::Single);
  EXPECT_EQ(s.Cap, ELineCap::Flat);
  EXPECT_EQ(s.Join, ELineJoin::Round);
  // The record's Arrow belongs to the line, so finding it here would mean the reader ran past the
  // short stroke.
  for (const MLineEndStyle* e : {&s.BeginStyle, &s.MiddleStyle, &s.EndStyle}) EXPECT_TRUE(*e == MLineEndStyle{});
  EXPECT_EQ(s.BeginStyle.Type, ELineEndType::None);
  EXPECT_EQ(s.BeginStyle.Width, 1.0f);
  EXPECT_EQ(s.BeginStyle.Height, 1.0f);
  EXPECT_EQ(s.BeginStyle.Offset, 0.0f);
  // The line's own styles are read whatever the row.
  EXPECT_EQ(read->GetCompoundType(), ELineCompoundType::Double);
  EXPECT_EQ(read->GetCap(), ELineCap::Round);
  EXPECT_EQ(read->GetJoin(), ELineJoin::Miter);
  EXPECT_EQ(read->GetBeginStyle().Type, ELineEndType::Arrow);
  EXPECT_EQ(read->GetBeginStyle().Offset, -1.0f);
  // The last number in the record; it comes out as 4 only if the fields before it were read at
  // their right widths.
  EXPECT_EQ(read->GetLine().p2.y, 4.0);
  // Written again it takes the newest form.
  EXPECT_EQ(ObjectForm(*read).size(), 1 + 169u);

  // An object read over keeps its stroke's newer fields.
  Made<MGeLine> over;
  over->SetStroke_Cap(ELineCap::Round);
  ReadObject(*over, Concat({{0x02}, lineBody}));
  EXPECT_EQ(over->GetStroke().Cap, ELineCap::Round);
  // Enable did change, which shows that the stroke was read and that Cap survived because the
  // record has no value for it.
  EXPECT_FALSE(over->GetStroke().Enable);

  // Polygons and paths nest the stroke too.
  Made<MGePolygon> polygon;
  // Rows 1 and 0, used here and for the path below, take the same short stroke as row 2.
  ReadObject(*polygon, Concat({{0x01}, wideStroke33, kFill, {0x00}}));
  EXPECT_EQ(polygon->GetStroke().Width, 2.0f);
  EXPECT_EQ(polygon->GetStroke().Cap, ELineCap::Flat);
  Made<PGePath> path;
  // The tail is one vertex: count 1, high half 1, low half 5.
  ReadObject(*path, Concat({{0x00}, Bytes(24, 0), kOne64, kOne64, wideStroke33, kFill, Hex("01 01 05")}));
  EXPECT_EQ(path->GetStroke().PatternMask, 0x0Fu);
  EXPECT_EQ(path->GetVertices()[0].GetOid(), (OID{5, 1}));

  // A row-2 canvas is 50 bytes.
  const Bytes canvasBody = Concat({Bytes(16, 0), k500, k500, {0x00}, k500, k500, {0x00}});
  // 32 for the box, 1 for the empty list, 16 for the extent and 1 for the first flag; the two
  // later flags and the alpha would add 6 to reach 56.
  ASSERT_EQ(canvasBody.size(), 50u);
  Made<MDrawingCanvas> canvas;
  ReadObject(*canvas, Concat({{0x02}, canvasBody}));
  EXPECT_FALSE(canvas->GetIsMutable());
  EXPECT_TRUE(canvas->GetIsMutableTranslation());
  EXPECT_TRUE(canvas->GetIsMutableScale());
  EXPECT_EQ(canvas->GetAlpha(), 1.0f);
  EXPECT_EQ(ObjectForm(*canvas).size(), 1 + 56u);
}

// Element counts beyond the bytes left are refused before anything is
// allocated for them; records cut short raise.
TEST_F(DrawingModel, BadRecordsAreRefused) {
  // A five-byte count: the F0 lead, then 4,294,967,295. The records below leave only 16 bytes for
  // points, or two for references, after it.
  const Bytes huge = Hex("F0 FF FF FF FF");
  const struct {
    const char* what;
    const ReflectedClass* cls;
    Bytes record;
  } cases[] = {
      {"polygon points", &MGePolygon::InitReflectedClass(), Concat({{0x03}, kStroke, kFill, huge, Bytes(16, 0)})},
      {"path vertices", &PGePath::InitReflectedClass(),
       Concat({{0x03}, Bytes(24, 0), kOne64, kOne64, kStroke, kFill, huge, Hex("01 05")})},
      {"canvas elements", &MDrawingCanvas::InitReflectedClass(), Concat({{0x03}, Bytes(32, 0), huge, Hex("01 05")})},
  };
  for (const auto& c : cases) {
    // Making the object through its class lets one loop cover three unrelated types. EXPECT_THROW
    // catches the exception and does not end the test on failure, so Destroy below is still
    // reached.
    const AnyInterface made = c.cls->CreateFn();
    const ptr<IPersistable> object = ptr<IPersistable>::FromAny(made);
    EXPECT_THROW(object.Deserialise(InputArchive(c.record.data(), c.record.size())), EndOfStreamException) << c.what;
    AsIObject(object).Destroy();
  }
  const Bytes line = Concat({{0x03}, kStroke, Bytes(12, 0), kEndStyle, kEndStyle, Bytes(32, 0)});
  // The whole record is 170 bytes with its row byte, and n stops at 169, so no complete record is
  // tried; n = 0 lacks even the row. The object is new each time, so nothing a shorter read left
  // behind carries over.
  for (size_t n = 0; n < line.size(); ++n) {
    Made<MGeLine> x;
    EXPECT_THROW(x->Deserialise(InputArchive(line.data(), n)), EndOfStreamException) << n;
  }
}

TEST_F(DrawingModel, PrintedForms) {
  // Fields print in stored order, with flags as 1 and enums by name; 65535 is the default pattern
  // mask.
  const std::string stroke = std::string("MStroke(1,ColourHSLA(0,0,0,1),1,0,65535,Single,Flat,Round,") +
                             kEndStylePrinted + "," + kEndStylePrinted + "," + kEndStylePrinted + ")";
  EXPECT_EQ(Printed(MStroke{}), stroke);
  // The line's own cap is Square, its stroke's Flat.
  EXPECT_EQ(Printed(*Made<MGeLine>()), "MGeLine(" + stroke + ",Single,Square,Round," + kEndStylePrinted + "," +
                                           kEndStylePrinted + ",MLine2d(MPoint2d(0,0),MPoint2d(0,0)))");
  EXPECT_EQ(Printed(MFill{}), "MFill(1,ColourHSLA(0,0.5,0.5,1))");
  MPolygon polygon;
  EXPECT_EQ(Printed(polygon), "MPolygon([])");
  polygon.Vertices = test::Vec({MPoint2d{1, 2}, MPoint2d{-3, 0.5}});
  EXPECT_EQ(Printed(polygon), "MPolygon([MPoint2d(1,2),MPoint2d(-3,0.5)])");
  EXPECT_EQ(Printed(*Made<MGePolygon>()), "MGePolygon(" + stroke + ",MFill(1,ColourHSLA(0,0.5,0.5,1)),MPolygon([]))");
  Made<PPathVertex> vertex;
  vertex->SetType(EPathVertexType::AutoSmooth);
  // Lead prints as the third point, after two left at zero, so a swap of the points would show.
  vertex->SetLead(MPoint2d{7, 8});
  vertex->SetKind(EPathVertexKind::Close);
  EXPECT_EQ(Printed(*vertex), "PPathVertex(AutoSmooth,MPoint2d(0,0),MPoint2d(0,0),MPoint2d(7,8),Close)");
  Made<PGePath> path;
  path->SetVertices(test::Vec({cref<PPathVertex>(OID{5, 1}), cref<PPathVertex>(OID{6, 1})}));
  // A reference prints as high half, dot, low half, each as eight hex digits: OID{5, 1} gives
  // 00000001.00000005.
  EXPECT_EQ(Printed(*path), "PGePath(MHomogTrans2d(MPoint2d(0,0),0,MPoint2d(1,1))," + stroke +
                                ",MFill(1,ColourHSLA(0,0.5,0.5,1)),[00000001.00000005,00000001.00000006])");
  EXPECT_EQ(Printed(*Made<MDrawingCanvas>()), "MDrawingCanvas(MBox2d(0,0,500,500),[],MPoint2d(500,500),1,1,1,1)");

  // The pattern mask prints in the writer's base.
  MStroke dotted;
  // The mask needs 40 bits, so a printer that cut it to 32 would lose the leading f0. The commas
  // in the searches below make the match cover the whole field.
  dotted.PatternMask = 0xF0F0F0F0F0ull;
  const std::string hex = test::Text([&](TextWriter& w) {
    w.SetBase(16);
    Print(w, dotted);
  });
  EXPECT_NE(hex.find(",f0f0f0f0f0,"), std::string::npos) << hex;
  EXPECT_NE(Printed(dotted).find(",1034834473200,"), std::string::npos);
}

TEST_F(DrawingModel, OrderIsFieldByFieldAndPolygonsLexicographic) {
  const auto poly = [](std::initializer_list<MPoint2d> points) {
    MPolygon p;
    for (const MPoint2d& q : points) p.Vertices.PushBack(q);
    return p;
  };
  struct Case {
    const char* what;
    MPolygon a, b;
  };
  // In the last case the first points tie on x and differ on y, 0 against 1, so the longer polygon
  // with the large second point still comes first.
  const Case less[] = {
      {"empty before any", poly({}), poly({{0, 0}})},
      {"a prefix before the longer", poly({{1, 1}}), poly({{1, 1}, {0, 0}})},
      {"first difference decides", poly({{1, 0}, {9, 9}}), poly({{1, 1}})},
  };
  for (const Case& c : less) {
    EXPECT_TRUE(c.a < c.b) << c.what;
    // Checking both directions and equality catches an operator that behaves like <= or ignores
    // the vertices.
    EXPECT_FALSE(c.b < c.a) << c.what;
    EXPECT_FALSE(c.a == c.b) << c.what;
  }
  MStroke a, b;
  // With the other fields equal, the order has to reach this one; the next change, to Enable, then
  // overrides it, since false sorts before true.
  b.EndStyle.Offset = 1;
  EXPECT_TRUE(a < b);
  b.Enable = false;
  EXPECT_TRUE(b < a) << "Enable is compared first";
  // The line's own cap and its stroke's are separate fields.
  Made<MGeLine> x, y;
  y->SetStroke_Cap(ELineCap::Round);
  EXPECT_FALSE(*x == *y);
  // Now each line has one Round cap, x in its own field and y in its stroke's, and they must still
  // differ.
  x->SetCap(ELineCap::Round);
  EXPECT_FALSE(*x == *y);
}

}  // namespace
}  // namespace orvo
