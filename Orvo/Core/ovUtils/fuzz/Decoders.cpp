// Fuzz target over the bounded binary decoders, field paths, the tokeniser
// and the number parsers. Every input must either decode or raise one of the
// framework's exceptions; a crash, an over-read or a hang is a finding. What
// decodes must also re-encode to a form that decodes to the same value.

#include <cstdlib>

#include "ovUtils/Archive.h"
#include "ovUtils/Exceptions.h"
#include "ovUtils/NumberParsing.h"
#include "ovUtils/Path.h"
#include "ovUtils/PathStreams.h"
#include "ovUtils/Tokeniser.h"

using namespace orvo;

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

// Walks the input as a sequence of values of one decoder until the end or
// the first exception.
template <class Step>
void Walk(InputArchive in, Step step) {
  try {
    while (!in.AtEnd()) {
      const InputArchive next = step(in);
      Check(next.GetCursor() > in.GetCursor() && next.GetEnd() == in.GetEnd());
      in = next;
    }
  } catch (const IException&) {
  }
}

void FuzzBinary(const octet* data, std::size_t size) {
  const InputArchive all(data, size);

  Walk(all, [](InputArchive in) {
    uint32 v;
    const InputArchive after = DecodeCompactUInt32(in, v);
    // The shortest form of what was read decodes to the same value.
    octet buf[kMaxCompactUInt32Size];
    octet* end = EncodeCompactUInt32(buf, v);
    uint32 again;
    Check(DecodeShortestCompactUInt32(InputArchive(buf, end), again).AtEnd() && again == v);
    return after;
  });
  Walk(all, [](InputArchive in) {
    uint32 v;
    bool escape;
    return DecodeCompactUInt32WithEscape(in, v, escape);
  });
  Walk(all, [](InputArchive in) {
    uint32 n;
    in = DecodeCount(in, n, 3);
    Check(n * std::size_t(3) <= in.GetRemaining());
    return in.Skip(n * std::size_t(3));
  });
  Walk(all, [](InputArchive in) {
    int32 version;
    return ReadSchemaVersion(in, 3, version);
  });
  Walk(all, [](InputArchive in) {
    xstring s;
    return ReadXStringFromMemory(in, s);
  });
  Walk(all, [](InputArchive in) {
    xstring16 s;
    return ReadXString16FromMemory(in, s);
  });
  Walk(all, [](InputArchive in) {
    Path p;
    const InputArchive after = p.ReadFromMemory(in);
    // A path read back from its own serialised form is the same path.
    PathArchive pa;
    p.Serialise(pa.GetArchive());
    Path serialised, again;
    pa.GetPath(serialised);
    Check(again.ReadFromMemory(InputArchive(serialised.begin(), serialised.end())).AtEnd());
    Check(again == p && !(again < p) && !(p < again));
    return after;
  });
  Walk(all, [](InputArchive in) {
    int64 a;
    float64 b;
    octet id[16];
    in = ReadInt64(in, a);
    in = ReadFloat64(in, b);
    return ReadBytes16(in, id);
  });
}

void FuzzText(const octet* data, std::size_t size) {
  const auto* text = reinterpret_cast<const xchar*>(data);
  Tokeniser t(text, text + size);
  try {
    t.Advance();
    for (int guard = 0; t.GetKind() != TK_EOS; ++guard) {
      Check(guard <= static_cast<int>(size));
      Check(t.GetTokenBegin() < t.GetTokenEnd());
      switch (t.GetKind()) {
        case TK_STRING:
          t.ReadString();
          break;
        case TK_INT:
          try {
            t.ReadInt();
          } catch (const ParserException&) {
            t.Advance();
          }
          break;
        default:
          t.Advance();
          break;
      }
    }
  } catch (const ParserException& e) {
    Check(e.GetPosition() >= text && e.GetPosition() <= text + size);
  }

  const xstring s(text, static_cast<ssize32>(size));
  xstring error;
  int32 i32;
  uint64 u64;
  float64 f64;
  ParseInt32(s, i32, error, 0);
  ParseUInt64(s, u64, error, 16);
  ParseFloat64(s, f64, error);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  FuzzBinary(data, size);
  FuzzText(data, size);
  return 0;
}
