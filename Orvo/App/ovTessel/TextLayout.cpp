// The hand-written binary and printed forms of a text document's layout:
// the wrap mode travels as a compact unsigned integer and prints as its
// number, where the other enumerations print their names.
#include "ovObject/GeneratedCode.h"
#include "ovTessel/gen/MTextLayout.h"
#include "ovTessel/gen/ovTessel_module.h"

namespace orvo {

void SerialiseValue(Archive& ar, const MTextLayout& v) {
  gen::WriteField(ar, v.Alignment);
  gen::WriteField(ar, v.IsJustified);
  gen::WriteField(ar, v.ParagraphIndent);
  gen::WriteField(ar, v.LineSpacing);
  gen::WriteField(ar, v.Ellipsize);
  ar.WriteCompactUInt32(static_cast<uint32>(v.TextWrapMode));
  gen::WriteField(ar, v.SuggestedTextWidth);
  gen::WriteField(ar, v.TextMargins);
}

// The suggested width and the margins exist from row 2 ("0.24") on; older
// layouts keep them at what v held.
InputArchive DeserialiseValue(InputArchive in, MTextLayout& v) {
  const int32 row = gen::StoredRow(GetModule_ovTessel());
  in = gen::ReadField(in, v.Alignment);
  in = gen::ReadField(in, v.IsJustified);
  in = gen::ReadField(in, v.ParagraphIndent);
  in = gen::ReadField(in, v.LineSpacing);
  in = gen::ReadField(in, v.Ellipsize);
  uint32 wrap = 0;
  in = DecodeCompactUInt32(in, wrap);
  v.TextWrapMode = static_cast<ETextWrapMode>(static_cast<int32>(wrap));
  if (row >= 2) {
    in = gen::ReadField(in, v.SuggestedTextWidth);
    in = gen::ReadField(in, v.TextMargins);
  }
  return in;
}

void Print(TextWriter& w, const MTextLayout& v) {
  gen::PrintText(w, "MTextLayout(");
  gen::PrintField(w, v.Alignment);
  w.Put(',');
  gen::PrintField(w, v.IsJustified);
  w.Put(',');
  gen::PrintField(w, v.ParagraphIndent);
  w.Put(',');
  gen::PrintField(w, v.LineSpacing);
  w.Put(',');
  gen::PrintField(w, v.Ellipsize);
  w.Put(',');
  w.WriteInt32(static_cast<int32>(v.TextWrapMode));
  w.Put(',');
  gen::PrintField(w, v.SuggestedTextWidth);
  w.Put(',');
  gen::PrintField(w, v.TextMargins);
  w.Put(')');
}

}  // namespace orvo
