/*
 * Writes, reads, constructs, destroys and skips values whose types are known only as reflection
 * byte codes, and walks paths through such values. The value functions strip a type to its
 * underlying code, switch on it and recurse into fields, alternatives and elements, so a change to
 * how one of them treats a code usually needs a matching change in the others. Reading expects an
 * already constructed value, which is why skipping first builds a temporary. ResolvePath steps
 * through types with the same helpers and yields an address and a type in the form that the value
 * functions take.
 */
#include "ovOperation/DeltaValueCoder.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "ovObject/GenericContainers.h"
#include "ovObject/Module.h"
#include "ovObject/OpenVariant.h"
#include "ovObject/Reflection.h"
#include "ovObject/ReflectionRegistry.h"
#include "ovOperation/ValueWalk.h"
#include "ovPersistStore/Pref.h"
#include "ovUtils/Exceptions.h"
#include "ovUtils/RawBuffer.h"
#include "ovUtils/xstring.h"

namespace orvo {

namespace {

// Works on its by-value copy, so the caller's cursor stays on the metadata and qualifiers.
ReflectionByteCode Underlying(ReflectionByteCode t) {
  t.AdvanceToUnderlyingType();
  return t;
}

// The type after a one-operand template code at the cursor.
ReflectionByteCode Inner(const ReflectionByteCode& u) { return ReflectionByteCode(u.Cursor + 1, u.Strings, u.MapTables); }

// The count lies in the four bytes right after the type code, where nothing aligns it for an
// int32, hence the memcpy.
int32 ArrayCount(const ReflectionByteCode& u) {
  int32 n;
  std::memcpy(&n, u.Cursor + 1, 4);
  return n;
}
// One code byte and the four count bytes make the 5.
ReflectionByteCode ArrayElement(const ReflectionByteCode& u) {
  return ReflectionByteCode(u.Cursor + 5, u.Strings, u.MapTables);
}

// Callers divide buffer sizes by this result and multiply indices with it, so a size of zero or
// less must not get through.
ssize32 SizeOf(const ReflectionByteCode& element) {
  const ssize32 size = element.GetTypeSize();
  if (size <= 0) throw ProgrammingErrorException("A value of a type without a size cannot be coded");
  return size;
}

const ReflectedVariant& VariantOf(const ReflectionByteCode& u) {
  if (const ReflectedVariant* v = u.GetReflectedVariant()) return *v;
  throw ProgrammingErrorException(xstring("Reflected variant not found : ") + u.GetTypeName());
}

// f(offset, type) for every stored field of a class value: the present
// model fields, then the plain fields.
template <class F>
void ForEachStoredField(const ReflectedClass& c, F&& f) {
  // m.cls may be another class than c, when c takes its model fields from an embedded struct;
  // m.offset then shifts them to their place within c.
  const ModelFields m = ModelFieldsOf(c);
  for (ssize32 i = 0; i < m.cls->GetNumModelFields(); ++i) {
    const ReflectedModelField& field = m.cls->GetModelField(i);
    if (field.Present()) f(m.offset + field.Offset, GetModelFieldByteCode(*m.cls, field));
  }
  // Plain fields belong to c itself, so m.offset is not added here. The visiting order is also the
  // stream order of classes without a form of their own.
  for (ssize32 i = 0; i < c.GetNumFields(); ++i) {
    const ReflectedField& field = c.GetField(i);
    f(int64{field.Offset}, GetFieldByteCode(c, field));
  }
}

// A variant without operations of its own keeps the index of its active alternative in its first
// four bytes.
int32& ActiveIndex(void* variant) { return *static_cast<int32*>(variant); }
int32 ActiveIndex(const void* variant) {
  int32 i;
  std::memcpy(&i, variant, 4);
  return i;
}

// On zero bytes: the variant's construction, else its first alternative's.
void ConstructVariantValue(void* value, const ReflectedVariant& v) {
  if (v.Ops.ConstructN) {
    v.Ops.ConstructN(value, v.Size, 1);
  } else if (v.NumFields > 0) {
    // The zero bytes already say index 0, so alternative 0 is the one that must be constructed to
    // match.
    ConstructValueByByteCode(OffsetPtr(value, v.GetField(0).Offset), GetVariantFieldByteCode(v, v.GetField(0)));
  }
}

void DestroyVariantValue(void* value, const ReflectedVariant& v) {
  if (v.Ops.DestructN) {
    v.Ops.DestructN(value, v.Size, 1);
    return;
  }
  const int32 i = ActiveIndex(value);
  // An index outside the alternatives leaves nothing to destroy. The bytes are not cleared either
  // way; ReadVariant does that itself before it reuses the storage.
  if (i >= 0 && i < v.NumFields) {
    const ReflectedField& f = v.GetField(i);
    DestroyValueByByteCode(OffsetPtr(value, f.Offset), GetVariantFieldByteCode(v, f));
  }
}

InputArchive ReadOpenVariant(InputArchive in, AnyInterface& value, const ReflectionByteCode& u) {
  const ReflectionByteCode target = Underlying(Inner(u));
  // Only an interface type gives a name to restrict the object by; for other inner types null is
  // passed.
  const ConstStringZ interfaceName = target.ReadType() == FT_INTERFACE ? target.GetTypeName() : nullptr;
  return DeserialiseOpenVariant(in, value, interfaceName);
}

// Brings the vector to its new length first and then reads each element in place. With 3 old
// elements and a count of 5, elements 3 and 4 are constructed and then all five are read, so a
// read that throws finds only constructed elements.
InputArchive ReadVector(InputArchive in, void* value, const ReflectionByteCode& u) {
  const ReflectionByteCode element = Inner(u);
  const ssize32 size = SizeOf(element);
  uint32 n = 0;
  in = DecodeCount(in, n);
  // The product is taken in 64 bits: 2^30 elements of 8 bytes make 2^33, which would wrap in 32
  // bits and slip past the check below.
  const int64 bytes = int64{n} * size;
  if (bytes > INT32_MAX) ThrowDeserialisationException("A vector too large to hold");
  auto& buffer = *static_cast<RawBuffer*>(value);
  const ssize32 old = buffer.SizeBytes() / size;
  const ssize32 count = static_cast<ssize32>(n);
  if (count < old) {
    // The surplus is destroyed before the buffer shrinks, because afterwards the size no longer
    // covers those elements.
    for (ssize32 i = count; i < old; ++i) DestroyValueByByteCode(OffsetPtr(buffer.Data(), int64{i} * size), element);
    buffer.SetSizeBytes(static_cast<ssize32>(bytes));
  } else if (count > old) {
    buffer.ResizeZeroed(static_cast<ssize32>(bytes));
    for (ssize32 i = old; i < count; ++i) ConstructValueByByteCode(OffsetPtr(buffer.Data(), int64{i} * size), element);
  }
  for (ssize32 i = 0; i < count; ++i) in = ReadValueByByteCode(in, OffsetPtr(buffer.Data(), int64{i} * size), element);
  return in;
}

InputArchive ReadVariant(InputArchive in, void* value, const ReflectedVariant& v) {
  if (v.Ops.DeserialiseN) return v.Ops.DeserialiseN(in, value, v.Size, 1);
  uint32 index = 0;
  in = DecodeCompactUInt32(in, index);
  // The index comes from the stream, so it is tested before it picks a field or becomes a signed
  // number.
  if (index >= static_cast<uint32>(v.NumFields)) ThrowDeserialisationException("A variant index names no alternative");
  const ReflectedField& f = v.GetField(static_cast<ssize32>(index));
  const ReflectionByteCode member = GetVariantFieldByteCode(v, f);
  // When the alternative stays the same, its present value is read over in place. Otherwise the
  // old one is destroyed and the new one constructed before any of its bytes are read, so that a
  // failing read still leaves a variant whose index matches its contents.
  if (ActiveIndex(value) != static_cast<int32>(index)) {
    DestroyVariantValue(value, v);
    // Clears the whole variant, since constructing the member zeroes no more than the member's own
    // size and would leave remains of a larger former alternative.
    std::memset(value, 0, static_cast<std::size_t>(v.Size));
    ActiveIndex(value) = static_cast<int32>(index);
    ConstructValueByByteCode(OffsetPtr(value, f.Offset), member);
  }
  return ReadValueByByteCode(in, OffsetPtr(value, f.Offset), member);
}

// Storage for one value of a run-time type, aligned for any field.
struct ValueBuffer {
  // Supplies zeroed raw storage only. Whoever constructs a value in it must also destroy that
  // value before the buffer goes.
  explicit ValueBuffer(ssize32 size)
      : p(static_cast<octet*>(::operator new(static_cast<std::size_t>(size), std::align_val_t{16}))) {
    std::memset(p, 0, static_cast<std::size_t>(size));
  }
  // Memory from the aligned operator new must go back through the delete of the same alignment.
  ~ValueBuffer() { ::operator delete(p, std::align_val_t{16}); }
  ValueBuffer(const ValueBuffer&) = delete;
  ValueBuffer& operator=(const ValueBuffer&) = delete;
  octet* p;
};

}  // namespace

// The cases must mirror those of ReadValueByByteCode: scalars, for one, go out without a type tag,
// so a single byte more or less here shifts everything read after it.
void WriteValueByByteCode(Archive& ar, const void* value, ReflectionByteCode type) {
  const ReflectionByteCode u = Underlying(type);
  switch (u.ReadType()) {
    case FT_BOOL:
    case FT_INT8:
    case FT_UINT8:
    case FT_CHAR8:
      // Scalars go out as they lie in memory, so the stream's little-endian form rests on the byte
      // order of the host.
      ar.WriteBuffer(value, 1);
      return;
    case FT_INT16:
    case FT_UINT16:
    case FT_CHAR16:
      ar.WriteBuffer(value, 2);
      return;
    case FT_INT32:
    case FT_UINT32:
    case FT_FLOAT32:
    case FT_ENUM:
      ar.WriteBuffer(value, 4);
      return;
    case FT_INT64:
    case FT_UINT64:
    case FT_FLOAT64:
      ar.WriteBuffer(value, 8);
      return;
    case FT_STRING8:
      SerialiseXString(ar, *static_cast<const xstring*>(value));
      return;
    case FT_STRING16:
      SerialiseXString16(ar, *static_cast<const xstring16*>(value));
      return;
    case FT_CLASS: {
      const ReflectedClass& c = ClassOfByteCode(u);
      // SerialiseN takes over the whole value. The reader tests DeserialiseN on its own, so a
      // class needs both or neither for the two sides to agree.
      if (c.Ops.SerialiseN) {
        c.Ops.SerialiseN(ar, value, c.Size, 1);
        return;
      }
      ForEachStoredField(c, [&](int64 offset, ReflectionByteCode t) { WriteValueByByteCode(ar, OffsetPtr(value, offset), t); });
      return;
    }
    case FT_VARIANT: {
      const ReflectedVariant& v = VariantOf(u);
      if (v.Ops.SerialiseN) {
        v.Ops.SerialiseN(ar, value, v.Size, 1);
        return;
      }
      const int32 i = ActiveIndex(value);
      // This index comes from a value held locally, hence a programming error, where ReadVariant
      // raises a deserialisation error for the same condition.
      if (i < 0 || i >= v.NumFields) throw ProgrammingErrorException("A variant whose index names no alternative");
      const ReflectedField& f = v.GetField(i);
      ar.WriteCompactUInt32(static_cast<uint32>(i));
      WriteValueByByteCode(ar, OffsetPtr(value, f.Offset), GetVariantFieldByteCode(v, f));
      return;
    }
    case FT_OPEN_VARIANT:
      SerialiseOpenVariant(ar, *static_cast<const AnyInterface*>(value));
      return;
    case FT_PREF:
    case FT_CREF:
    case FT_SET:
    case FT_MAP:
      SerialisePref(ar, *static_cast<const PrefBase*>(value));
      return;
    case FT_VECTOR:
    case FT_DYNARRAY: {
      const ReflectionByteCode element = Inner(u);
      const ssize32 size = SizeOf(element);
      const auto& buffer = *static_cast<const RawBuffer*>(value);
      // The buffer knows only its byte size: 24 bytes of 8-byte elements are a count of 3.
      const ssize32 n = buffer.SizeBytes() / size;
      ar.WriteCompactUInt32(static_cast<uint32>(n));
      for (ssize32 i = 0; i < n; ++i) WriteValueByByteCode(ar, OffsetPtr(buffer.Data(), int64{i} * size), element);
      return;
    }
    case FT_ARRAY: {
      const ReflectionByteCode element = ArrayElement(u);
      const ssize32 size = SizeOf(element);
      // No count is written, because the type itself carries it; the reader must therefore use a
      // type with the same count.
      for (int32 i = 0, n = ArrayCount(u); i < n; ++i) WriteValueByByteCode(ar, OffsetPtr(value, int64{i} * size), element);
      return;
    }
    default:
      return;
  }
}

// The position is passed by value and returned, so each step must store the result, or the next
// one would read the same bytes again.
InputArchive ReadValueByByteCode(InputArchive in, void* value, ReflectionByteCode type) {
  const ReflectionByteCode u = Underlying(type);
  switch (u.ReadType()) {
    case FT_BOOL:
      return ReadBool(in, *static_cast<bool*>(value));
    case FT_INT8:
    case FT_UINT8:
    case FT_CHAR8:
      return ReadBytes(in, value, 1);
    case FT_INT16:
    case FT_UINT16:
    case FT_CHAR16:
      return ReadBytes(in, value, 2);
    case FT_INT32:
    case FT_UINT32:
    case FT_FLOAT32:
    case FT_ENUM:
      return ReadBytes(in, value, 4);
    case FT_INT64:
    case FT_UINT64:
    case FT_FLOAT64:
      return ReadBytes(in, value, 8);
    case FT_STRING8:
      return ReadXStringFromMemory(in, *static_cast<xstring*>(value));
    case FT_STRING16:
      return ReadXString16FromMemory(in, *static_cast<xstring16*>(value));
    case FT_CLASS: {
      const ReflectedClass& c = ClassOfByteCode(u);
      // Values on a stream are written whole, in their newest form: a
      // versioned struct must not read the short form of the row that the
      // thread's last object record selected.
      NewestVersionRowScope newest;
      if (c.Ops.DeserialiseN) return c.Ops.DeserialiseN(in, value, c.Size, 1);
      // The lambda assigns to the captured position, so each field starts where the one before it
      // ended.
      ForEachStoredField(c, [&](int64 offset, ReflectionByteCode t) { in = ReadValueByByteCode(in, OffsetPtr(value, offset), t); });
      return in;
    }
    case FT_VARIANT:
      return ReadVariant(in, value, VariantOf(u));
    case FT_OPEN_VARIANT:
      return ReadOpenVariant(in, *static_cast<AnyInterface*>(value), u);
    case FT_PREF:
    case FT_CREF:
    case FT_SET:
    case FT_MAP:
      return DeserialisePref(in, *static_cast<PrefBase*>(value));
    case FT_VECTOR:
    case FT_DYNARRAY:
      return ReadVector(in, value, u);
    case FT_ARRAY: {
      const ReflectionByteCode element = ArrayElement(u);
      const ssize32 size = SizeOf(element);
      for (int32 i = 0, n = ArrayCount(u); i < n; ++i) in = ReadValueByByteCode(in, OffsetPtr(value, int64{i} * size), element);
      return in;
    }
    default:
      return in;
  }
}

void ConstructValueByByteCode(void* value, ReflectionByteCode type) {
  const ReflectionByteCode u = Underlying(type);
  const ssize32 size = u.GetTypeSizeOnUnderlyingType();
  // Zeroing comes first because ConstructVariantValue relies on zero bytes. For scalars, strings,
  // references and vectors it is the whole construction.
  if (size > 0) std::memset(value, 0, static_cast<std::size_t>(size));
  switch (u.ReadType()) {
    case FT_CLASS: {
      const ReflectedClass& c = ClassOfByteCode(u);
      if (c.Ops.ConstructN) {
        c.Ops.ConstructN(value, c.Size, 1);
        return;
      }
      ForEachStoredField(c, [&](int64 offset, ReflectionByteCode t) { ConstructValueByByteCode(OffsetPtr(value, offset), t); });
      return;
    }
    case FT_VARIANT:
      ConstructVariantValue(value, VariantOf(u));
      return;
    case FT_SET:
      // Without a table the set stays as zero bytes.
      if (u.MapTables && u.MapTables[0])
        ptr<IXSet>(value, static_cast<const IXSet::Table*>(u.MapTables[0])).Construct();
      return;
    case FT_MAP:
      if (u.MapTables && u.MapTables[0])
        ptr<IXMap>(value, static_cast<const IXMap::Table*>(u.MapTables[0])).Construct();
      return;
    case FT_ARRAY: {
      const ReflectionByteCode element = ArrayElement(u);
      const ssize32 elementSize = SizeOf(element);
      for (int32 i = 0, n = ArrayCount(u); i < n; ++i) ConstructValueByByteCode(OffsetPtr(value, int64{i} * elementSize), element);
      return;
    }
    default:
      return;
  }
}

void DestroyValueByByteCode(void* value, ReflectionByteCode type) {
  const ReflectionByteCode u = Underlying(type);
  switch (u.ReadType()) {
    case FT_STRING8:
      static_cast<xstring*>(value)->~xstring();
      return;
    case FT_STRING16:
      static_cast<xstring16*>(value)->~xstring16();
      return;
    case FT_CLASS: {
      const ReflectedClass& c = ClassOfByteCode(u);
      if (c.Ops.DestructN) {
        c.Ops.DestructN(value, c.Size, 1);
        return;
      }
      // Fields go in the order in which they were constructed, not in reverse as C++ members do,
      // so destroying one must not depend on a later or earlier one.
      ForEachStoredField(c, [&](int64 offset, ReflectionByteCode t) { DestroyValueByByteCode(OffsetPtr(value, offset), t); });
      return;
    }
    case FT_VARIANT:
      DestroyVariantValue(value, VariantOf(u));
      return;
    case FT_VECTOR:
    case FT_DYNARRAY: {
      const ReflectionByteCode element = Inner(u);
      const ssize32 size = SizeOf(element);
      auto& buffer = *static_cast<RawBuffer*>(value);
      // The elements live inside the buffer, so they are destroyed before it is freed.
      for (ssize32 i = 0, n = buffer.SizeBytes() / size; i < n; ++i)
        DestroyValueByByteCode(OffsetPtr(buffer.Data(), int64{i} * size), element);
      buffer.Free();
      return;
    }
    case FT_ARRAY: {
      const ReflectionByteCode element = ArrayElement(u);
      const ssize32 size = SizeOf(element);
      for (int32 i = 0, n = ArrayCount(u); i < n; ++i) DestroyValueByByteCode(OffsetPtr(value, int64{i} * size), element);
      return;
    }
    // Scalars, references, sets, maps and open variants end here, and their bytes are left as they
    // are.
    default:
      return;
  }
}

InputArchive SkipValueByByteCode(InputArchive in, ReflectionByteCode type) {
  const ssize32 size = type.GetTypeSize();
  // The null value works only as long as a type without a size reaches a case that does not touch
  // it.
  if (size <= 0) return ReadValueByByteCode(in, nullptr, type);  // a type that carries nothing
  ValueBuffer buffer(size);
  ConstructValueByByteCode(buffer.p, type);
  // Declared after the buffer, so it runs first: the value is destroyed, then its storage is
  // freed, also when the read throws. If the construction throws, only the storage is released.
  struct Destroy {
    void* p;
    ReflectionByteCode t;
    ~Destroy() { DestroyValueByByteCode(p, t); }
  } guard{buffer.p, type};
  return ReadValueByByteCode(in, buffer.p, type);
}

InputArchive SkipVariant(InputArchive in, const ReflectedVariant& variant) {
  ValueBuffer buffer(variant.Size);
  // Relies on ValueBuffer having zeroed the storage, since ConstructVariantValue does not do so
  // itself.
  ConstructVariantValue(buffer.p, variant);
  struct Destroy {
    void* p;
    const ReflectedVariant& v;
    ~Destroy() { DestroyVariantValue(p, v); }
  } guard{buffer.p, variant};
  return ReadVariant(in, buffer.p, variant);
}

// Prefers the record bound to the byte code and looks the class up by name only when there is
// none. VariantOf has no such second way and throws.
const ReflectedClass& ClassOfByteCode(const ReflectionByteCode& u) {
  if (const ReflectedClass* c = u.GetReflectedClass()) return *c;
  return FindReflectedClass(u.GetTypeName());
}

// Callers must add the returned offset to each field's own: with the model struct at 16 and a
// field at 8 inside it, the field lies at 24.
ModelFields ModelFieldsOf(const ReflectedClass& c) {
  if (const ReflectedModelField* embedded = c.GetEmbeddedModel())
    return {&FindReflectedClass(embedded->Name), embedded->Offset};
  return {&c, 0};
}

// ---------------------------------------------------------------------------
// Paths

namespace {

// One class step: a model-field index of the class at address.
bool ClassStep(InputArchive& in, const ReflectedClass& cls, void*& address, ReflectionByteCode& type) {
  uint32 i = 0;
  in = DecodeCompactUInt32(in, i);
  const ModelFields m = ModelFieldsOf(cls);
  // Only model fields can be named by a path; a class's plain fields have no index here.
  if (i >= static_cast<uint32>(m.cls->GetNumModelFields()))
    ThrowDeserialisationException("A path names a field that the class does not have");
  const ReflectedModelField& f = m.cls->GetModelField(static_cast<ssize32>(i));
  if (!f.Present()) return false;  // a dropped field has no storage
  address = OffsetPtr(address, m.offset + f.Offset);
  type = GetModelFieldByteCode(*m.cls, f);
  return true;
}

}  // namespace

// The first index always names a model field of cls, so it is taken before the loop; each pass
// then moves address and type one level down. A path of 2, 5 takes model field 2 and, if that is a
// dynamic array, its element 5.
std::optional<ResolvedField> ResolvePath(InputArchive in, const ReflectedClass& cls, void* object, bool create) {
  void* address = object;
  ReflectionByteCode type;
  if (!ClassStep(in, cls, address, type)) return std::nullopt;
  while (!in.AtEnd()) {
    const ReflectionByteCode u = Underlying(type);
    switch (u.ReadType()) {
      case FT_CLASS:
        if (!ClassStep(in, ClassOfByteCode(u), address, type)) return std::nullopt;
        break;
      case FT_ARRAY: {
        uint32 i = 0;
        in = DecodeCompactUInt32(in, i);
        if (i >= static_cast<uint32>(ArrayCount(u))) ThrowDeserialisationException("A path names an element beyond its array");
        type = ArrayElement(u);
        // SizeOf reads the type assigned just above, so these two lines cannot change places.
        address = OffsetPtr(address, int64{i} * SizeOf(type));
        break;
      }
      // A FT_VECTOR has no case of its own, so a path that goes on below one resolves to nothing.
      case FT_DYNARRAY: {
        uint32 i = 0;
        in = DecodeCompactUInt32(in, i);
        const ReflectionByteCode element = Inner(u);
        const ssize32 size = SizeOf(element);
        auto& buffer = *static_cast<RawBuffer*>(address);
        const ssize32 count = buffer.SizeBytes() / size;
        if (int64{i} >= count) {
          if (!create) return std::nullopt;
          // The array grows by i - count + 1 elements, hence >=: from an empty array index 1048575
          // is the last one accepted, making 1048576 elements.
          if (int64{i} - count >= kMaxDynArrayGrowth) ThrowDeserialisationException("A path grows an array too far");
          const int64 bytes = (int64{i} + 1) * size;
          if (bytes > INT32_MAX) ThrowDeserialisationException("A path grows an array too far");
          // New elements are default values, made as the element type makes
          // them, as a local write beyond the end makes them.
          buffer.ResizeZeroed(static_cast<ssize32>(bytes));
          // With 3 elements and index 5 this constructs elements 3, 4 and 5.
          for (int64 k = count; k <= int64{i}; ++k) ConstructValueByByteCode(OffsetPtr(buffer.Data(), k * size), element);
        }
        // Data() is asked for after the growth, since resizing can move the buffer.
        address = OffsetPtr(buffer.Data(), int64{i} * size);
        type = element;
        break;
      }
      case FT_MAP: {
        const void* const* tables = u.MapTables;
        if (tables == nullptr || tables[0] == nullptr) throw ProgrammingErrorException("A map field without its map table");
        const ptr<IXMap> map(address, static_cast<const IXMap::Table*>(tables[0]));
        // Starts as null so that a key the map does not hold shows as a null payload below.
        void* payload = nullptr;
        in = create ? map.DeserialiseAndInsert(in, payload) : map.Search(in, payload);
        if (payload == nullptr) return std::nullopt;
        // The key's type follows the map code, so scanning over it leaves the cursor at the
        // value's type.
        ReflectionByteCode value = Inner(u);
        value.ScanType();
        // This map used tables[0]; a map nested in its value finds its own table next.
        value.MapTables = tables + 1;
        address = payload;
        type = value;
        break;
      }
      case FT_SET:
        // Stops at the set itself, with the key bytes unread in the rest. Whether the set holds
        // that element is left to the caller.
        return ResolvedField{address, type, in};
      default:
        // Only a set takes bytes below itself (its element's key).
        return std::nullopt;
    }
  }
  return ResolvedField{address, type, in};
}

std::optional<ResolvedField> ResolvePath(const Path& path, ptr<IObject> object, bool create) {
  // A null object and an object without a class record both give null here, so one test covers
  // them.
  const ReflectedClass* cls = object ? object.GetReflectedClass() : nullptr;
  if (cls == nullptr) throw ProgrammingErrorException("ResolvePath needs a reflected object");
  return ResolvePath(InputArchive(path.begin(), path.end()), *cls, object.Object, create);
}

}  // namespace orvo
