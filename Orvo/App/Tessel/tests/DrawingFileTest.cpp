// The drawing clipboard file: its sizes, a round trip between canvases,
// records of older rows, and damaged files, which change nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "DrawingTesting.h"
#include "Tessel/drawing/DrawingFile.h"
#include "ovTessel/gen/MDrawingCanvas.h"
#include "ovTessel/gen/MGeLine.h"
#include "ovTessel/gen/PGePath.h"
#include "ovUtils/BufferFile.h"
#include "ovUtils/PagedBuffer.h"
#include "ovUtils/testing/TraceCapture.h"

namespace orvo::test {
namespace drawing_file_test {

// Checks the drawing file from both ends: canvases are exported and imported through the real
// functions, and hand-built byte strings are fed to the importer. A file is 16 bytes of header,
// then a 53-byte payload header, then one tagged record per element. Byte-level cases start from
// hex text, gain a payload header, and are written with a matching checksum, so the importer gets
// past that check and must judge the content itself. Imports run in a transaction of the test
// site, whose spy shows whether the canvas was written to.
std::string Hexless(const std::string& hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size();) {
    if (hex[i] == ' ') {
      ++i;
      continue;
    }
    bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    i += 2;
  }
  return bytes;
}

// A checksummed file holding the payload.
void WritePayload(const std::string& path, const std::string& payload) {
  PagedBuffer buffer;
  // The length is passed explicitly because payloads contain zero bytes, which would end a C
  // string early.
  buffer.Append(payload.data(), static_cast<ssize32>(payload.size()));
  WriteBufferFileWithCrc(buffer, path.c_str());
}

// Each test gets its own fixture and so its own temporary folder. Models are created, exported and
// imported inside transactions, so a test body only needs InTransaction for its own reads and
// edits.
class DrawingFile : public TesselSite {
 protected:
  xstring File(const char* name = "drawing.export") { return xstring((dir_ / name).c_str()); }
  MDrawingCanvas* NewCanvas() { return InTransaction([] { return NewModel<MDrawingCanvas>(); }); }
  bool Export(MDrawingCanvas* c, const xstring& path) { return InTransaction([&] { return ExportDrawingToFile(*c, path); }); }
  bool Import(MDrawingCanvas* c, const xstring& path) { return InTransaction([&] { return ImportDrawingFromFile(*c, path); }); }

  TempDir dir_;
};

TEST_F(DrawingFile, RecordSizes) {
  MDrawingCanvas* canvas = NewCanvas();
  ASSERT_TRUE(Export(canvas, File()));
  // 16 bytes of file header plus 53 of payload header: window 32, size 16, the mutable flag 1 and
  // the record count 4.
  EXPECT_EQ(FileBytes(Str(File())).size(), 69u);
  PGePath* path = InTransaction([&] {
    // A path without vertices shows the fixed part of a record alone: 155 bytes, made of the tag,
    // 150 bytes of fields and a 4-byte vertex count. Each vertex then adds 57.
    PGePath* p = MakeTestPath({});
    AppendElement(*canvas, p);
    return p;
  });
  ASSERT_TRUE(Export(canvas, File()));
  EXPECT_EQ(FileBytes(Str(File())).size(), 69u + 155u);
  InTransaction([&] { InsertVertex(*path, 0, NewVertex(V2(1, 2))); });
  ASSERT_TRUE(Export(canvas, File()));
  EXPECT_EQ(FileBytes(Str(File())).size(), 69u + 155u + 57u);
  // A line (kept in an older canvas) is a record of 171 bytes with its tag.
  InTransaction([&] {
    auto* line = NewModel<MGeLine>();
    const pref<IPersistable> ref(line->AsIPersistable());
    // Inserted at index 0, the line is written before the path. Its tag is therefore at 16 + 53 =
    // 69, its row at 70, and the path's tag 171 bytes later at 240.
    canvas->InsertIntoElements(0, &ref, 1);
  });
  ASSERT_TRUE(Export(canvas, File()));
  const std::string bytes = FileBytes(Str(File()));
  ASSERT_EQ(bytes.size(), 69u + 171u + 155u + 57u);
  EXPECT_EQ(bytes[16 + 53], 'L');
  EXPECT_EQ(bytes[16 + 54], 3) << "the written row";
  EXPECT_EQ(bytes[16 + 53 + 171], 'P');
}

TEST_F(DrawingFile, ExportThenImportReproducesTheCanvas) {
  using K = EPathVertexKind;
  MDrawingCanvas* from = NewCanvas();
  InTransaction([&] {
    from->SetWindow(MBox2d{-10, 20, 300, 150});
    from->SetSize(MPoint2d{640, 320});
    from->SetIsMutable(false);
    PGePath* a = MakeTestPath({{1, 2, K::Continue, {3, 4}, {5, 6}}, {7, 8, K::Close}}, true, false, {100, 200});
    a->SetStroke_PatternMask(0x030A05);
    a->SetStroke_EndStyle(MLineEndStyle{ELineEndType::Arrow, 2, 3, 4});
    a->SetHomogTrans_Scale(MPoint2d{2, 0.5});
    // VertexSpec has no vertex type, so it is set here, to check that the type survives the trip
    // as well.
    PathVertices(*a)[1]->SetType(EPathVertexType::Symmetric);
    AppendElement(*from, a);
    auto* line = NewModel<MGeLine>();
    line->SetLine(MLine2d{{1, 1}, {9, 5}});
    line->SetStroke_Width(4);
    line->SetEndStyle(MLineEndStyle{ELineEndType::OpenArrow, 1, 2, 0});
    const pref<IPersistable> ref(line->AsIPersistable());
    from->InsertIntoElements(1, &ref, 1);
    AppendElement(*from, MakeTestPath({{50, 50}}));
  });
  ASSERT_TRUE(Export(from, File()));
  MDrawingCanvas* to = NewCanvas();
  InTransaction([&] {
    // The scale flag and alpha have no place in the file, so they get values here that an import
    // must leave alone. The path added below must disappear, since an import replaces the elements
    // rather than adding to them.
    to->SetIsMutableScale(false);
    to->SetAlpha(0.5f);
    AppendElement(*to, MakeTestPath({{0, 0}, {1, 1}}));
  });
  // Drops what the setup recorded, so that calls found afterwards come from the import alone.
  spy_->calls.clear();
  ASSERT_TRUE(Import(to, File()));
  EXPECT_FALSE(spy_->calls.empty()) << "recorded";
  InTransaction([&] {
    EXPECT_TRUE(to->GetWindow() == from->GetWindow());
    EXPECT_TRUE(to->GetSize() == from->GetSize());
    EXPECT_FALSE(to->GetIsMutable());
    EXPECT_TRUE(to->GetIsMutableTranslation());
    EXPECT_FALSE(to->GetIsMutableScale()) << "kept";
    EXPECT_EQ(to->GetAlpha(), 0.5f) << "kept";
    const std::vector<PGePath*> paths = CanvasPaths(*to);
    ASSERT_EQ(paths.size(), 3u);
    // CanvasPaths gives null for an element that isn't a path, so this must hold before the
    // pointers are used below. A failed ASSERT here leaves only the lambda, not the test.
    for (PGePath* p : paths) ASSERT_NE(p, nullptr) << "every element is a path";
    const std::vector<PGePath*> original = CanvasPaths(*from);
    // The path: the same fields, new objects.
    EXPECT_NE(paths[0], original[0]);
    EXPECT_TRUE(paths[0]->GetHomogTrans() == original[0]->GetHomogTrans());
    EXPECT_TRUE(paths[0]->GetStroke() == original[0]->GetStroke());
    EXPECT_TRUE(paths[0]->GetFill() == original[0]->GetFill());
    const auto va = PathVertices(*paths[0]), vb = PathVertices(*original[0]);
    ASSERT_EQ(va.size(), vb.size());
    for (size_t i = 0; i < va.size(); ++i) EXPECT_TRUE(va[i]->GetModel() == vb[i]->GetModel()) << i;
    // The line arrives as its path.
    const MStroke& s = paths[1]->GetStroke();
    EXPECT_EQ(s.Width, 4.0f);
    EXPECT_EQ(s.EndStyle.Type, ELineEndType::OpenArrow);
    EXPECT_FALSE(paths[1]->GetFill().Enable);
    EXPECT_EQ(Positions(*paths[1]), (std::vector<MPoint2d>{{1, 1}, {9, 5}}));
    // The last vertex is Open, so the converted line has no closing segment from (9, 5) back to
    // (1, 1).
    EXPECT_EQ(PathVertices(*paths[1])[1]->GetKind(), EPathVertexKind::Open);
    EXPECT_EQ(Positions(*paths[2]), (std::vector<MPoint2d>{{50, 50}}));
  });
  // An empty canvas imports as no elements.
  ASSERT_TRUE(Export(NewCanvas(), File()));
  // The first import left this canvas with IsMutable false. Importing again still works and brings
  // the flag back to true from the file.
  ASSERT_TRUE(Import(to, File()));
  InTransaction([&] {
    EXPECT_EQ(to->GetElements().Count(), 0);
    EXPECT_TRUE(to->GetIsMutable());
    EXPECT_TRUE(to->GetWindow() == (MBox2d{0, 0, 500, 500}));
  });
}

// The payload header of a 500 x 500 window and size, mutable, with n
// records.
std::string Header(int n) {
  // Doubles are stored low byte first: 00 00 00 00 00 40 7F 40 is 500. Six of them, the flag byte
  // and the 4-byte count make 53 bytes. The count is copied unchecked, so -1 becomes FF FF FF FF.
  return Hexless("00 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00  00 00 00 00 00 40 7F 40  00 00 00 00 00 40 7F 40"
                 "00 00 00 00 00 40 7F 40  00 00 00 00 00 40 7F 40  01") +
         std::string(reinterpret_cast<const char*>(&n), 4);
}

// A line record of row 2: its 33-byte stroke (enabled, opaque black, width
// 2, no pattern), its own styles, its line from (1, 2) to (3, 4).
const char kRow2Line[] =
    "4C 02"
    " 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 80 3F 00 00 00 40 00 00 00 00 FF FF 00 00 00 00 00 00"
    " 00 00 00 00 00 00 00 00 00 00 00 00"
    " 00 00 00 00 00 00 80 3F 00 00 80 3F 00 00 00 00"
    " 01 00 00 00 00 00 80 3F 00 00 80 3F 00 00 00 00"
    " 00 00 00 00 00 00 F0 3F 00 00 00 00 00 00 00 40 00 00 00 00 00 00 08 40 00 00 00 00 00 00 10 40";

TEST_F(DrawingFile, ALineOfRow2BecomesAPathWithTheStrokesDefaults) {
  WritePayload(Str(File()), Header(1) + Hexless(kRow2Line));
  MDrawingCanvas* canvas = NewCanvas();
  ASSERT_TRUE(Import(canvas, File()));
  InTransaction([&] {
    const std::vector<PGePath*> paths = CanvasPaths(*canvas);
    ASSERT_EQ(paths.size(), 1u);
    const MStroke& s = paths[0]->GetStroke();
    EXPECT_EQ(s.Width, 2.0f);
    EXPECT_EQ(s.CompoundType, ELineCompoundType::Single);
    EXPECT_EQ(s.Cap, ELineCap::Flat);
    EXPECT_EQ(s.Join, ELineJoin::Round);
    EXPECT_TRUE(s.BeginStyle == MLineEndStyle{});
    // Spells out that a default end style has width 1, which the comparison with MLineEndStyle{}
    // alone would not show.
    EXPECT_EQ(s.BeginStyle.Width, 1.0f);
    // This style differs from the default, so it can only have come from the record, where its
    // type is stored as 1.
    EXPECT_EQ(s.EndStyle.Type, ELineEndType::Arrow) << "the line's own end style";
    EXPECT_TRUE(s.MiddleStyle == MLineEndStyle{});
    EXPECT_EQ(Positions(*paths[0]), (std::vector<MPoint2d>{{1, 2}, {3, 4}}));
  });
}

TEST_F(DrawingFile, DamagedFilesChangeNothing) {
  MDrawingCanvas* source = NewCanvas();
  InTransaction([&] { AppendElement(*source, MakeTestPath({{1, 1}, {2, 2}})); });
  ASSERT_TRUE(Export(source, File("good")));
  const std::string good = FileBytes(Str(File("good")));
  // Without the 16-byte file header, pieces of a good payload can be recombined and given a new
  // checksum. Offset 53 is the path's tag and 54 the first byte after it.
  const std::string payload = good.substr(16);
  std::string flipped = good;
  // One bit changes inside the path record while the stored checksum stays, so the file is refused
  // before any record is read.
  flipped[16 + 60] ^= 0x40;
  const std::string line = Hexless(kRow2Line);
  const struct {
    const char* what;
    std::string file;  // whole file bytes, or
    std::string payload;  // a payload given a sound checksum
    const char* trace;
  } cases[] = {
      {"a flipped payload byte", flipped, "", "*** Cannot open file"},
      {"a short header", good.substr(0, 10), "", "*** Cannot open file"},
      {"an unknown tag", "", Header(1) + "Q" + payload.substr(54), "*** Error reading"},
      {"a count beyond the bytes", "", Header(1000000) + payload.substr(53), "*** Error reading"},
      {"a negative count", "", Header(-1), "*** Error reading"},
      {"a vertex count beyond the bytes", "", payload.substr(0, 53 + 1 + 150) + Hexless("FF FF FF 0F"),
       "*** Error reading"},
      {"a line of row 4", "", Header(1) + "L" + std::string(1, '\x04') + line.substr(2), "*** Error reading"},
      {"a record cut short", "", Header(1) + line.substr(0, 50), "*** Error reading"},
      {"a second record missing", "", Header(2) + line, "*** Error reading"},
  };
  MDrawingCanvas* canvas = NewCanvas();
  // These positions differ from those in the source drawing, so even a partly applied import would
  // show.
  InTransaction([&] { AppendElement(*canvas, MakeTestPath({{7, 7}, {8, 8}})); });
  for (const auto& c : cases) {
    const std::string path = Str(File("bad"));
    // Raw bytes go out as they are, to test the header and checksum. An empty file field means the
    // payload is wrapped with a valid checksum, to test the record reader.
    if (!c.file.empty()) {
      // The temporary stream is closed at the end of this statement, so the file is complete
      // before the import opens it.
      std::ofstream(path, std::ios::binary) << c.file;
    } else {
      WritePayload(path, c.payload);
    }
    TraceCapture trace;
    spy_->calls.clear();
    EXPECT_FALSE(Import(canvas, File("bad"))) << c.what;
    EXPECT_NE(trace.Text().find(c.trace), std::string::npos) << c.what << ": " << trace.Text();
    // No recorded call at all means the importer reads and checks the whole file before its first
    // write. Writing and then undoing would fail here.
    EXPECT_TRUE(spy_->calls.empty()) << c.what;
    InTransaction([&] {
      ASSERT_EQ(CanvasPaths(*canvas).size(), 1u) << c.what;
      EXPECT_EQ(Positions(*CanvasPaths(*canvas)[0]), (std::vector<MPoint2d>{{7, 7}, {8, 8}}));
    });
  }
}

TEST_F(DrawingFile, AMissingFolderWritesNothing) {
  MDrawingCanvas* canvas = NewCanvas();
  const xstring path((dir_.Path() / "no-such-folder" / "drawing.export").c_str());
  {
    // The copy says it failed after it said where it was exporting.
    TraceCapture trace;
    EXPECT_FALSE(Export(canvas, path));
    const std::size_t exporting = trace.Text().find("Exporting to " + Str(path) + "\n");
    ASSERT_NE(exporting, std::string::npos) << trace.Text();
    // The search starts at the earlier message, so the failure must be reported after it.
    EXPECT_NE(trace.Text().find("*** Couldn't export the drawing to " + Str(path) + " : ", exporting),
              std::string::npos)
        << trace.Text();
  }
  // The export does not create missing parent folders; a caller that needs them has to make them
  // first.
  EXPECT_FALSE(std::filesystem::exists(dir_.Path() / "no-such-folder"));
  TraceCapture trace;
  EXPECT_FALSE(Import(canvas, path));
  EXPECT_NE(trace.Text().find("*** Cannot open file"), std::string::npos);
}

}  // namespace drawing_file_test
}  // namespace orvo::test
