// Fuzz target over byte-code values read from untrusted bytes. Every input
// must either be refused with one of the framework's exceptions or give a
// value that every walker handles: the type scans to exactly its end, prints,
// answers its size and compares equal to a copy made from its own cursor;
// its archive form reads back as the same value.

#include <cstdlib>
#include <vector>

#include "ovObject/ReflectionByteCodeValue.h"
#include "ovUtils/Archive.h"
#include "ovUtils/Exceptions.h"
#include "ovUtils/PagedBuffer.h"
#include "ovUtils/TextWriter.h"

using namespace orvo;

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

void CheckValue(const ReflectionByteCodeValue& v) {
  PagedBuffer buffer;
  PagedBufferToOutputStreamAdapter sink(&buffer);
  {
    Archive ar(&sink);
    v.Serialise(ar);
  }
  std::vector<octet> bytes(static_cast<size_t>(buffer.GetSize()));
  buffer.CopyTo(bytes.data());
  ReflectionByteCodeValue again;
  Check(again.Deserialise(InputArchive(bytes.data(), bytes.size())).AtEnd() && again == v);

  if (v.GetCode().empty()) return;
  ReflectionByteCode bc = v.GetByteCode();
  bc.ScanType();
  Check(bc.Cursor == v.GetCode().data() + v.GetCode().size());
  StringTextWriter w;
  v.Print(w);
  v.GetByteCode().GetTypeSize();
  v.GetByteCode().IsPOD();
  Check(ReflectionByteCodeValue(v.GetByteCode()) == v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  InputArchive in(data, size);
  while (!in.AtEnd()) {
    ReflectionByteCodeValue v;
    InputArchive next;
    try {
      next = v.Deserialise(in);
    } catch (const IException&) {
      return 0;
    }
    Check(next.GetCursor() > in.GetCursor() && next.GetEnd() == in.GetEnd());
    CheckValue(v);
    in = next;
  }
  return 0;
}
