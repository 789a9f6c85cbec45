/*
 * Compares, rewrites and joins character ranges owned by other code. CombinePaths does the most
 * work: it takes leading parent steps off the relative path one at a time, shortening the base
 * through GetParentPath, until one of its cases can write the result. Functions returning a range
 * point into their argument; those filling a string copy the characters.
 */
#include "ovUtils/SubString.h"

namespace orvo {

bool SubStringStartsWithNoCase(SubString s, SubString prefix) {
  if (s.Length() < prefix.Length()) return false;
  for (ssize32 i = 0; i < prefix.Length(); ++i)
    if (ToLowerAscii(s[i]) != ToLowerAscii(prefix[i])) return false;
  return true;
}

int CompareCStrWithSubString(const xchar* z, SubString s) {
  const xchar* p = s.Begin;
  for (; p != s.End; ++p, ++z) {
    if (*z == 0) return 1;  // z is a proper prefix of s
    // Bytes from 0x80 up count as negative and order before ASCII, whatever the sign of plain
    // char.
    signed char a = static_cast<signed char>(*p), b = static_cast<signed char>(*z);
    if (a != b) return a < b ? -1 : 1;
  }
  return *z == 0 ? 0 : -1;
}

void ReplaceChar(xchar from, xchar to, SubString s, xstring& out) {
  out.Assign(s.Begin, s.Length());
  for (xchar& c : out)
    if (c == from) c = to;
}

SubString GetParentPath(SubString path) {
  for (const xchar* p = path.End; p != path.Begin; --p)
    if (p[-1] == '/') return SubString(path.Begin, p - 1);
  return SubString(path.Begin, path.Begin);
}

namespace {

bool Is(SubString s, const char* z) { return CompareCStrWithSubString(z, s) == 0; }

bool IsAbsolute(SubString p) {
  if (!p.Empty() && p[0] == '/') return true;
  return p.Length() > 3 && p[1] == ':' && p[2] == '/';
}

// ".." is a parent step only as a whole component: "..foo" is a name.
bool StartsWithParentStep(SubString p) {
  return p.Length() >= 2 && p[0] == '.' && p[1] == '.' && (p.Length() == 2 || p[2] == '/');
}

// Whether the last component of base is itself "..", which a parent step
// must not cancel.
bool EndsWithParentStep(SubString base) {
  if (base.Length() < 2 || base.End[-1] != '.' || base.End[-2] != '.') return false;
  return base.Length() == 2 || base.End[-3] == '/';
}

}  // namespace

void CombinePaths(SubString base, SubString rel, xstring& out) {
  for (;;) {
    if (base.Empty() || Is(base, ".") || IsAbsolute(rel)) {
      out.Assign(rel.Begin, rel.Length());
      return;
    }
    if (Is(rel, ".")) {
      out.Assign(base.Begin, base.Length());
      return;
    }
    if (!StartsWithParentStep(rel) || EndsWithParentStep(base)) {
      // Built apart and then moved, so base and rel may point into out's own characters.
      xstring joined;
      joined.ReserveExact(AddSizes(AddSizes(base.Length(), rel.Length()), 1));
      joined.Append(base.Begin, base.End);
      joined.PushBack('/');
      joined.Append(rel.Begin, rel.End);
      out = static_cast<xstring&&>(joined);
      return;
    }
    // Each pass cancels one step: "a/b" with "../../c" becomes "a" with "../c", then an empty base
    // with "c", which the first case writes out.
    rel.Begin += 2;
    if (!rel.Empty() && rel[0] == '/') ++rel.Begin;
    base = GetParentPath(base);
    if (rel.Empty()) {
      out.Assign(base.Begin, base.Length());
      return;
    }
  }
}

xstring CombinePaths(SubString base, SubString rel) {
  xstring out;
  CombinePaths(base, rel, out);
  return out;
}

}  // namespace orvo
