// The nine operation-history maps of a working set, each an instance of
// the one map template (HistoryMap.h) with the key and value of its traits.
#pragma once

#include "ovOperation/FieldId.h"
#include "ovOperation/HistoryMap.h"
#include "ovOperation/HistoryValues.h"
#include "ovOperation/PositionIntervals.h"
#include "ovOperation/Vdom.h"
#include "ovOperation/VectorRuns.h"

namespace orvo {

namespace history {

// Keys.
struct FieldIdKey {
  using Key = FieldId;
  // Only the sign of the result counts: negative when a comes first, 0 for equal keys.
  static int Compare(const FieldId& a, const FieldId& b) noexcept { return FieldId::Compare(a, b); }
  static void WriteKey(Archive& ar, const FieldId& k) { SerialiseFieldId(ar, k); }
  // The input comes in by value and the advanced one is returned, so a caller must carry on from
  // the result.
  static InputArchive ReadKey(InputArchive in, FieldId& k) { return DeserialiseFieldId(in, k); }
};
struct OidKey {
  using Key = OID;
  static int Compare(const OID& a, const OID& b) noexcept {
    // Compares instead of subtracting, because a difference of two OID values narrowed to int
    // could lose its sign or become 0 for unequal OIDs.
    return a.Value() == b.Value() ? 0 : (a.Value() < b.Value() ? -1 : 1);
  }
  static void WriteKey(Archive& ar, const OID& k) { SerialiseOid(ar, k); }
  static InputArchive ReadKey(InputArchive in, OID& k) { return DeserialiseOid(in, k); }
};
struct SiteNumberKey {
  using Key = int32;
  // A subtraction would overflow for distant keys: with a = -2147483648 and b = 1, a - b does not
  // fit an int32, while the comparison gives -1.
  static int Compare(int32 a, int32 b) noexcept { return a == b ? 0 : (a < b ? -1 : 1); }
  static void WriteKey(Archive& ar, int32 k) { WriteCompactInt32(ar, k); }
  static InputArchive ReadKey(InputArchive in, int32& k) { return ReadCompactInt32(in, k); }
};

// Values with member forms.
template <class V>
struct MemberValue {
  using Value = V;
  // V must bring its own const Serialise and a Deserialise that returns the advanced input; a
  // mismatch shows when a map using V is instantiated.
  static void WriteValue(Archive& ar, const V& v) { v.Serialise(ar); }
  static InputArchive ReadValue(InputArchive in, V& v) { return v.Deserialise(in); }
};
// The three adapters from here on serve values written by free functions, giving them the same
// WriteValue and ReadValue shape as MemberValue.
struct VdomValue {
  using Value = Vdom;
  static void WriteValue(Archive& ar, const Vdom& v) { SerialiseVdom(ar, v); }
  static InputArchive ReadValue(InputArchive in, Vdom& v) { return DeserialiseVdom(in, v); }
};
struct FieldIdValue {
  using Value = FieldId;
  // A FieldId has the same bytes as a value here as it has as a key in FieldIdKey.
  static void WriteValue(Archive& ar, const FieldId& v) { SerialiseFieldId(ar, v); }
  static InputArchive ReadValue(InputArchive in, FieldId& v) { return DeserialiseFieldId(in, v); }
};
struct TOidsValue {
  using Value = TOidsVector;
  static void WriteValue(Archive& ar, const TOidsVector& v) { SerialiseTOids(ar, v); }
  // DeserialiseTOids replaces v only once the whole list is read, so v keeps its old content when
  // reading throws.
  static InputArchive ReadValue(InputArchive in, TOidsVector& v) { return DeserialiseTOids(in, v); }
};

}  // namespace history

// The three records come from the module's declarations.
#define ORVO_HISTORY_MAP(NAME, KEY, VALUE, ERASABLE)                                   \
  const ReflectedClass& GetReflectedClass_##NAME();                                   \
  const ReflectedClass& GetReflectedClass_##NAME##InternalNode();                     \
  const ReflectedClass& GetReflectedClass_##NAME##LeafNode();                         \
  struct NAME##Traits : history::KEY, history::VALUE {                                \
    static constexpr bool kErasable = ERASABLE;                                       \
    static const ReflectedClass& MapRecord() { return GetReflectedClass_##NAME(); }   \
    static const ReflectedClass& InternalRecord() { return GetReflectedClass_##NAME##InternalNode(); } \
    static const ReflectedClass& LeafRecord() { return GetReflectedClass_##NAME##LeafNode(); } \
  };                                                                                  \
  using NAME = HistoryMap<NAME##Traits>;                                              \
  using NAME##InternalNode = HistoryMapInternalNode<NAME##Traits>;                    \
  using NAME##LeafNode = HistoryMapLeafNode<NAME##Traits>;

// The traits inherit both the key and the value struct, so those two must not share a member name,
// or a lookup through the traits would be ambiguous. Only OidToFieldIdMap and SiteNumTot_oidsMap
// set kErasable. A map added here also belongs in the list in RegisterHistoryMapClasses, which
// initialises its three records.
ORVO_HISTORY_MAP(FieldIdToVdomMap, FieldIdKey, VdomValue, false)
ORVO_HISTORY_MAP(FieldIdToVectorInsertionsMap, FieldIdKey, MemberValue<InsertionRunList>, false)
ORVO_HISTORY_MAP(FieldIdToVectorTombstonesMap, FieldIdKey, MemberValue<PositionIntervals>, false)
ORVO_HISTORY_MAP(FieldIdToVectorInsertionsAndDeletionsMap, FieldIdKey, MemberValue<VectorInsertionsAndDeletions>,
                 false)
ORVO_HISTORY_MAP(FieldIdToOffsetOpsOnInt64FieldMap, FieldIdKey, MemberValue<OffsetOpsOnInt64Field>, false)
ORVO_HISTORY_MAP(FieldIdToKeyPresentInfoMap, FieldIdKey, MemberValue<KeyPresentInfo>, false)
ORVO_HISTORY_MAP(OidToFieldIdMap, OidKey, FieldIdValue, true)
ORVO_HISTORY_MAP(OidToVdomMap, OidKey, VdomValue, false)
ORVO_HISTORY_MAP(SiteNumTot_oidsMap, SiteNumberKey, TOidsValue, true)

#undef ORVO_HISTORY_MAP

}  // namespace orvo
