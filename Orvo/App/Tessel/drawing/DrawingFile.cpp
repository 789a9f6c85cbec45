/*
 * Writes a canvas to a checksummed file and reads one back, each way through a whole payload in
 * memory. Export fills the buffer before it touches the file. Import parses every record into
 * plain values and only then writes to the canvas, so an exception from a damaged payload comes
 * before the first write. The layout of a record depends on the thread's version row, so the
 * scopes that select a row must surround exactly the reads or writes they are meant for.
 */
#include "Tessel/drawing/DrawingFile.h"

#include <algorithm>
#include <variant>
#include <vector>

#include "Tessel/NewObject.h"
#include "Tessel/drawing/DrawingEdits.h"
#include "ovObject/Module.h"
#include "ovPersistStore/Pref.h"
#include "ovTessel/gen/MDrawingCanvas.h"
#include "ovTessel/gen/MFill.h"
#include "ovTessel/gen/MGeLine.h"
#include "ovTessel/gen/MStroke.h"
#include "ovTessel/gen/PGePath.h"
#include "ovTessel/gen/PPathVertex.h"
#include "ovTessel/gen/ovTessel_module.h"
#include "ovUtils/Archive.h"
#include "ovUtils/BufferFile.h"
#include "ovUtils/Exceptions.h"
#include "ovUtils/PagedBuffer.h"
#include "ovUtils/Trace.h"

namespace orvo {

namespace {

// Written before each line and vertex record. ReadLine selects this row before decoding, so it
// must match the layout that SerialiseValue produces in the export's scope.
constexpr uint32 kWrittenRow = 3;
// The smallest records after their tag: a line of a row before the long
// stroke, a path without vertices, a vertex.
constexpr std::size_t kMinLineRecord = 1 + 33 + 12 + 32 + 32;
// Transform, long stroke, fill and vertex count come to 154 bytes, against 110 for the smallest
// line.
constexpr std::size_t kMinPathRecord = 40 + 93 + 1 + 16 + 4;
constexpr std::size_t kVertexRecord = 57;

// Plain values only: no object is registered while the payload may still prove damaged.
struct ParsedPath {
  MHomogTrans2d trans;
  MStroke stroke;
  MFill fill;
  std::vector<PPathVertex_model> vertices;
};
using ParsedElement = std::variant<MGeLine_model, ParsedPath>;

// Restores the thread's version row, whatever a record selected.
class VersionRowRestore {
 public:
  VersionRowRestore() : saved_(GetThreadVersionRow()) {}
  ~VersionRowRestore() { SetThreadVersionRow(saved_); }
  VersionRowRestore(const VersionRowRestore&) = delete;
  VersionRowRestore& operator=(const VersionRowRestore&) = delete;

 private:
  VersionRow saved_;
};

// Bounds a count by the bytes that are left, so that a damaged count can't cause a huge
// allocation. With 1000 bytes left and records of 57, a count of 17 passes and 18 throws.
// Dividing, rather than multiplying the count, keeps the comparison free of overflow. minRecord
// must not be zero.
InputArchive ReadCount(InputArchive in, int32& count, std::size_t minRecord) {
  in = ReadInt32(in, count);
  if (count < 0) throw DeserialisationException("a negative count");
  if (static_cast<uint64>(count) > in.GetRemaining() / minRecord) ThrowEndOfStream();
  return in;
}

InputArchive ReadLine(InputArchive in, MGeLine_model& line) {
  uint32 row = 0;
  in = DecodeCompactUInt32(in, row);
  // Constructed before the row is selected, so the old row comes back even when the selection or
  // the decoding throws.
  VersionRowRestore restore;
  SelectThreadVersionRow(GetModule_ovTessel(), row);
  return DeserialiseValue(in, line);
}

InputArchive ReadPath(InputArchive in, ParsedPath& path) {
  NewestVersionRowScope newest;  // a path's stroke is always the long form
  in = DeserialiseValue(in, path.trans);
  in = DeserialiseValue(in, path.stroke);
  in = DeserialiseValue(in, path.fill);
  int32 n = 0;
  in = ReadCount(in, n, kVertexRecord);
  path.vertices.resize(static_cast<size_t>(n));
  for (PPathVertex_model& v : path.vertices) {
    // The row is read to step over it; the vertex is still decoded under the scope opened above.
    uint32 row = 0;
    in = DecodeCompactUInt32(in, row);
    in = DeserialiseValue(in, v);
  }
  return in;
}

// Called only once the whole payload has been parsed. Each vertex gets its handles and kind before
// it is inserted, and the running index keeps the order of the file.
PGePath* MakePath(const ParsedPath& parsed) {
  auto* path = NewRegistered<PGePath>();
  path->SetHomogTrans(parsed.trans);
  path->SetStroke(parsed.stroke);
  path->SetFill(parsed.fill);
  int32 i = 0;
  for (const PPathVertex_model& m : parsed.vertices) {
    PPathVertex* v = NewVertex(V2(m.Pos), m.Type);
    v->SetTrail(m.Trail);
    v->SetLead(m.Lead);
    v->SetKind(m.Kind);
    InsertVertex(*path, i++, v);
  }
  return path;
}

}  // namespace

bool ExportDrawingToFile(MDrawingCanvas& canvas, const xstring& path, xstring* why) {
  PagedBuffer buffer;
  {
    // The adapter and the archive live in this block, so they are flushed and gone before the
    // buffer is written out.
    PagedBufferToOutputStreamAdapter out(&buffer);
    Archive ar(&out);
    NewestVersionRowScope newest;
    SerialiseValue(ar, canvas.GetWindow());
    SerialiseValue(ar, canvas.GetSize());
    ar.WriteByte(canvas.GetIsMutable() ? 1 : 0);
    // The count goes ahead of the records, so the elements to write are gathered first; counting
    // the canvas's list instead could promise more records than follow.
    std::vector<AnyInterface> elements;
    for (const pref<IPersistable>& ref : canvas.GetElements()) {
      const AnyInterface e = ElementOf(ref);
      const ReflectedClass* rc = AsIObject(ptr<IPersistable>::FromAny(e)).GetReflectedClass();
      if (rc == &MGeLine::InitReflectedClass() || rc == &PGePath::InitReflectedClass()) elements.push_back(e);
    }
    ar.WriteInt32(static_cast<int32>(elements.size()));
    for (const AnyInterface& e : elements) {
      // The list holds only lines and paths, so whatever is not a path can be cast to a line
      // below.
      if (PGePath* p = AsPath(e)) {
        ar.WriteByte('P');
        SerialiseValue(ar, p->GetHomogTrans());
        SerialiseValue(ar, p->GetStroke());
        SerialiseValue(ar, p->GetFill());
        const std::vector<PPathVertex*> vertices = PathVertices(*p);
        ar.WriteInt32(static_cast<int32>(vertices.size()));
        for (PPathVertex* v : vertices) {
          ar.WriteCompactUInt32(kWrittenRow);
          SerialiseValue(ar, v->GetModel());
        }
      } else {
        ar.WriteByte('L');
        ar.WriteCompactUInt32(kWrittenRow);
        SerialiseValue(ar, static_cast<MGeLine*>(e.Object)->GetModel());
      }
    }
    ar.Flush();
  }
  {
    Tracer t;
    t << "Exporting to " << path << "\n";
  }
  xstring file = path;
  try {
    WriteBufferFileWithCrc(buffer, file.CStr());
  } catch (const IException& e) {
    // A folder missing or a file that can't be written fails the copy,
    // and the trace says so after the line above.
    const xstring reason = ExceptionText(e);
    if (why != nullptr) *why = reason;
    Tracer t;
    t << "*** Couldn't export the drawing to " << path << " : " << reason << "\n";
    return false;
  }
  return true;
}

// Parses first and applies afterwards; the order of the reads must mirror that of the writes in
// ExportDrawingToFile.
void ApplyDrawingPayload(MDrawingCanvas& canvas, const octet* payload, size_t size) {
  MBox2d window;
  MPoint2d size2d;
  bool isMutable = true;
  std::vector<ParsedElement> parsed;
  InputArchive in(payload, size);
  {
    // The scope ends before the records, since each of those chooses its own row.
    NewestVersionRowScope newest;
    in = DeserialiseValue(in, window);
    in = DeserialiseValue(in, size2d);
  }
  in = ReadBool(in, isMutable);
  // The limit uses the smaller kind of record plus its tag, 1 + 110 = 111 bytes, so 1000 remaining
  // bytes admit at most 9 elements.
  int32 count = 0;
  in = ReadCount(in, count, 1 + std::min(kMinLineRecord, kMinPathRecord));
  parsed.reserve(static_cast<size_t>(count));
  for (int32 i = 0; i < count; ++i) {
    octet tag = 0;
    in = ReadByte(in, tag);
    if (tag == 'L') {
      MGeLine_model line;
      in = ReadLine(in, line);
      parsed.emplace_back(line);
    } else if (tag == 'P') {
      ParsedPath p;
      in = ReadPath(in, p);
      parsed.emplace_back(std::move(p));
    } else {
      // Records carry no length, so there is no way to skip an unknown one and go on.
      throw DeserialisationException("an element record of an unknown kind");
    }
  }
  // The whole payload is sound: one batch of writes.
  AssignWindow(canvas, window);
  canvas.SetSize(size2d);
  canvas.SetIsMutable(isMutable);
  // The old elements are erased in one step, and the new ones are then appended in file order,
  // which is the stacking order.
  const ssize32 n = canvas.GetElements().Count();
  if (n > 0) canvas.EraseFromElements(0, n);
  for (const ParsedElement& element : parsed) {
    if (const auto* line = std::get_if<MGeLine_model>(&element)) AppendElement(canvas, PathFromLine(*line));
    else AppendElement(canvas, MakePath(std::get<ParsedPath>(element)));
  }
}

bool ImportDrawingFromFile(MDrawingCanvas& canvas, const xstring& path) {
  {
    Tracer t;
    t << "Importing from " << path << "\n";
  }
  xvector<octet> bytes;
  xstring file = path;
  if (!ReadBufferFileWithCrc(bytes, file.CStr())) {
    Tracer t;
    t << "*** Cannot open file " << path << "\n";
    return false;
  }
  try {
    ApplyDrawingPayload(canvas, bytes.Data(), static_cast<size_t>(bytes.Count()));
  } catch (const IException& e) {
    Tracer t;
    t << "*** Error reading " << path << " : " << ExceptionText(e) << "\n";
    return false;
  }
  return true;
}

}  // namespace orvo
