/*
 * Converts in two passes: the first walks the input to count the output, the second fills a buffer
 * reserved at that size. The UTF-8 side goes through DecodeUtf8, the UTF-16 side through NextUtf16
 * and EncodeUtf8, and the public functions add length handling and choose whether a zero is kept
 * past the end. These conversions build the result in a local string and move it into out last, so
 * a rejected input leaves out as it was.
 */
#include "ovUtils/Utf.h"

namespace orvo {

namespace {

// Decodes one scalar value from [p, end) strictly. Returns the number of bytes
// consumed, or 0 for an ill-formed sequence.
int DecodeUtf8(const octet* p, const octet* end, uint32& cp) {
  octet b0 = p[0];
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  int len;
  uint32 min;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2, min = 0x80, cp = b0 & 0x1Fu;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3, min = 0x800, cp = b0 & 0x0Fu;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4, min = 0x10000, cp = b0 & 0x07u;
  } else {
    return 0;  // continuation byte, overlong lead C0/C1, or F5..FF
  }
  if (end - p < len) return 0;
  for (int i = 1; i < len; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    // Six bits per byte: E2 82 AC goes from 2 to 0x82 to 0x20AC.
    cp = (cp << 6) | (p[i] & 0x3Fu);
  }
  // The lead byte alone does not show these: E0 80 80 is overlong, F4 90 80 80 lies above
  // U+10FFFF, and ED A0 80 is the surrogate D800.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

// Units needed for the valid UTF-8 range, or -1 when it is ill-formed.
ssize32 CountUtf16Units(const octet* p, const octet* end) {
  ssize32 units = 0;
  while (p != end) {
    uint32 cp;
    int len = DecodeUtf8(p, end, cp);
    if (!len) return -1;
    p += len;
    units += cp >= 0x10000 ? 2 : 1;
  }
  return units;
}

// Decodes [p, end), known to be valid, into `units` slots at out.
void StoreUtf16(const octet* p, const octet* end, xchar16* out) {
  // CountUtf16Units must have accepted the range: an ill-formed sequence would advance p by 0 and
  // the loop would not end.
  while (p != end) {
    uint32 cp;
    p += DecodeUtf8(p, end, cp);
    if (cp >= 0x10000) {
      // U+1F600 leaves 0xF600, which becomes D83D DE00.
      cp -= 0x10000;
      *out++ = static_cast<xchar16>(0xD800 + (cp >> 10));
      *out++ = static_cast<xchar16>(0xDC00 + (cp & 0x3FF));
    } else {
      *out++ = static_cast<xchar16>(cp);
    }
  }
}

// Converts with `extra` zero units kept past the size.
bool ConvertUtf8(const xchar* utf8, ssize32 n, xstring16& out, ssize32 extra) {
  const octet* p = reinterpret_cast<const octet*>(utf8);
  ssize32 units = CountUtf16Units(p, p + n);
  if (units < 0) return false;
  xstring16 r;
  r.ReserveExact(AddSizes(units, extra) * 2);
  r.SetSizeBytes(units * 2);
  StoreUtf16(p, p + n, r.Data());
  // The size leaves this unit out; its room comes from `extra` in the reservation.
  if (extra) r.Data()[units] = 0;
  out = static_cast<xstring16&&>(r);
  return true;
}

int EncodeUtf8(uint32 cp, octet* o) {
  if (cp < 0x80) {
    o[0] = static_cast<octet>(cp);
    return 1;
  }
  if (cp < 0x800) {
    o[0] = static_cast<octet>(0xC0 | (cp >> 6));
    o[1] = static_cast<octet>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    o[0] = static_cast<octet>(0xE0 | (cp >> 12));
    o[1] = static_cast<octet>(0x80 | ((cp >> 6) & 0x3F));
    o[2] = static_cast<octet>(0x80 | (cp & 0x3F));
    return 3;
  }
  o[0] = static_cast<octet>(0xF0 | (cp >> 18));
  o[1] = static_cast<octet>(0x80 | ((cp >> 12) & 0x3F));
  o[2] = static_cast<octet>(0x80 | ((cp >> 6) & 0x3F));
  o[3] = static_cast<octet>(0x80 | (cp & 0x3F));
  return 4;
}

// Next scalar value of UTF-16 text; an unpaired surrogate gives U+FFFD.
uint32 NextUtf16(const xchar16*& p, const xchar16* end) {
  uint32 u = *p++;
  // A pair takes two units, and p != end guards the look at the second. After an unpaired high
  // surrogate the next unit is left for the next call.
  if (u >= 0xD800 && u <= 0xDBFF && p != end && *p >= 0xDC00 && *p <= 0xDFFF)
    return 0x10000 + ((u - 0xD800) << 10) + (*p++ - 0xDC00u);
  if (u >= 0xD800 && u <= 0xDFFF) return 0xFFFD;
  return u;
}

void ConvertUtf16(const xchar16* p, ssize32 n, xstring& out, ssize32 extra) {
  const xchar16* end = p + n;
  ssize32 bytes = 0;
  for (const xchar16* q = p; q != end;) {
    uint32 cp = NextUtf16(q, end);
    // These bounds must match EncodeUtf8, or the second pass would write past the reservation.
    bytes = AddSizes(bytes, cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4);
  }
  xstring r;
  r.ReserveExact(AddSizes(bytes, extra));
  octet* o = reinterpret_cast<octet*>(r.Data());
  for (const xchar16* q = p; q != end;) o += EncodeUtf8(NextUtf16(q, end), o);
  r.SetSizeBytes(bytes);
  if (extra) r.Data()[bytes] = 0;
  out = static_cast<xstring&&>(r);
}

}  // namespace

bool IsValidUtf8(const xchar* utf8, ssize32 n) {
  const octet* p = reinterpret_cast<const octet*>(utf8);
  return CountUtf16Units(p, p + n) >= 0;
}

ssize32 ReplaceIllFormedUtf8(xchar* utf8, ssize32 n, xchar replacement) {
  octet* p = reinterpret_cast<octet*>(utf8);
  octet* const end = p + (n > 0 ? n : 0);
  ssize32 replaced = 0;
  while (p != end) {
    uint32 cp;
    if (const int len = DecodeUtf8(p, end, cp)) {
      p += len;
    } else {
      *p++ = static_cast<octet>(replacement);
      ++replaced;
    }
  }
  return replaced;
}

bool Utf8ToUtf16(const xchar* utf8, ssize32 n, xstring16& out) {
  if (n <= 0) {
    out.Clear();
    return true;
  }
  return ConvertUtf8(utf8, n, out, 0);
}

bool Utf8zToUtf16(const xchar* utf8z, xstring16& out) {
  // Empty text also comes this way, so that the zero unit exists even then.
  return ConvertUtf8(utf8z, xstring::ZLength(utf8z), out, 1);
}

xstring16 Utf8zToXString16(const xchar* utf8z) {
  xstring16 r;
  Utf8zToUtf16(utf8z, r);
  return r;
}

xstring16 MakeWideString(const xstring& utf8) {
  xstring16 r;
  Utf8ToUtf16(utf8.Data(), utf8.Length(), r);
  return r;
}

void Utf16ToUtf8(const xchar16* utf16, ssize32 n, xstring& out) {
  if (n <= 0) {
    out.Clear();
    return;
  }
  ConvertUtf16(utf16, n, out, 0);
}

void Utf16zToUtf8(const xchar16* utf16z, xstring& out) {
  ConvertUtf16(utf16z, xstring16::ZLength(utf16z), out, 1);
}

xstring XStringFromUtf16z(const xchar16* utf16z) {
  xstring r;
  Utf16zToUtf8(utf16z, r);
  return r;
}

void AsciiToUtf16(const xchar* bytes, ssize32 n, xstring16& out) {
  xstring16 r;
  r.Resize(n);
  for (ssize32 i = 0; i < n; ++i) {
    octet b = static_cast<octet>(bytes[i]);
    r[i] = b < 0x80 ? b : u'?';
  }
  out = static_cast<xstring16&&>(r);
}

}  // namespace orvo
