// The whole replicated state of a working set as lines of text, for tests
// that judge replicas by comparing them: sites that hold the same state
// print the same lines, whatever numbers each gives the OID spaces.
//
// The state is the machine's vector time and every object reachable from
// UTRoot (and from any further roots named), each under its name, the
// guid of its OID space and its OidLow:
//
//   time <SiteId>:<GSN> ...                    ascending SiteId text
//   <name> <class>                             one per object, by name
//   <name> .<field>... = <value>               one per value, in field
//                                              order; a vector's count as
//                                              .<field># and each element
//                                              as .<field>[i]; a set's and
//                                              a map's elements as
//                                              .<field>{<key>}, by key
//                                              text (not by local OIDs)
//
// A reference prints the name of its object, or "null"; the object is
// printed in its turn. An object replicated on demand prints its name only
// (a replica holds its contents once something read them). Numbers print
// exactly (floats in their shortest round-trip form), strings quoted with
// escapes, a class without model fields as the hex of its coded bytes.
#pragma once

#include <algorithm>
#include <charconv>
#include <cstring>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ovObject/GenericContainers.h"
#include "ovObject/OpenVariant.h"
#include "ovObject/Reflection.h"
#include "ovObject/ReflectionByteCode.h"
#include "ovObject/ReflectionRegistry.h"
#include "ovOperation/DeltaValueCoder.h"
#include "ovOperation/OperationRecords.h"
#include "ovOperation/SiteIdMap.h"
#include "ovOperation/WorkingSet.h"
#include "ovOperation/WorkingSetMachine.h"
#include "ovOperation/gen/UTRoot.h"
#include "ovPersistStore/OidSpaceMap.h"
#include "ovPersistStore/Persistable.h"
#include "ovPersistStore/Pref.h"
#include "ovPersistStore/StoreFormat.h"
#include "ovUtils/Archive.h"
#include "ovUtils/Guid.h"
#include "ovUtils/RawBuffer.h"

namespace orvo::test {

class ReplicaStatePrinter {
 public:
  explicit ReplicaStatePrinter(WorkingSetMachine& m) : m_(m) {}

  // The lines, under the space's lock with the machine's spaces current.
  // roots: objects printed beside what UTRoot reaches.
  std::vector<std::string> Lines(const std::vector<OID>& roots = {}) {
    std::vector<std::string> out{TimeLine()};
    Enqueue(GetOid(m_.GetUTRoot().AsIPersistable()));
    for (OID oid : roots) Enqueue(oid);
    while (!queue_.empty()) {
      const OID oid = queue_.front();
      queue_.pop_front();
      PrintObject(oid);
    }
    for (auto& [name, lines] : objects_) out.insert(out.end(), lines.begin(), lines.end());
    return out;
  }

 private:
  std::string TimeLine() {
    FullVectorTime t;
    m_.GetVectorTime(t);
    std::vector<std::string> entries;
    for (const auto& [site, gsn] : t.Entries()) {
      const xstring id = GuidToString(site);
      entries.push_back(std::string(id.Data(), static_cast<std::size_t>(id.Length())) + ":" + std::to_string(gsn));
    }
    std::sort(entries.begin(), entries.end());
    std::string line = "time";
    for (const std::string& e : entries) line += " " + e;
    return line;
  }

  std::string Name(OID oid) {
    if (oid.IsNull()) return "null";
    OidSpaceGuid g;
    if (!m_.GetOidSpaceMap().FindOidSpaceGuid(oid.high, g)) return "space?" + std::to_string(oid.high) + ":" + std::to_string(oid.low);
    const xstring s = GuidToString(g);
    return std::string(s.Data(), static_cast<std::size_t>(s.Length())) + ":" + std::to_string(oid.low);
  }
  bool IsReplicatedOnDemand(OID oid) {
    const WorkingSet& ws = m_.GetWorkingSet();
    return (ws.rodOidHigh != 0 && oid.high == ws.rodOidHigh) || m_.GetCompOps().GetRodOidHighs().Contains(oid.high);
  }
  void Enqueue(OID oid) {
    if (oid.IsNull() || IsReplicatedOnDemand(oid) || !seen_.insert(oid).second) return;
    queue_.push_back(oid);
  }

  void PrintObject(OID oid) {
    const std::string name = Name(oid);
    std::vector<std::string>& lines = objects_[name];
    const ptr<IPersistable> p = m_.GetPSpace()->TryBindObject(oid);
    if (!p) {
      lines.push_back(name + " missing");
      return;
    }
    const ptr<IObject> object = AsIObject(p);
    const ReflectedClass* cls = object.GetReflectedClass();
    lines.push_back(name + " " + (cls != nullptr ? cls->GetName() : "?"));
    if (cls == nullptr) return;
    std::vector<std::string> values;
    ClassValue(values, "", *cls, object.Object);
    for (const std::string& v : values) lines.push_back(name + " " + v);
  }

  // ---- values

  static const octet* At(const void* base, int64 offset) { return static_cast<const octet*>(base) + offset; }
  template <class T>
  static T Load(const void* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }
  static std::string Hex(const std::vector<octet>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (octet b : bytes) s += {digits[b >> 4], digits[b & 15]};
    return s;
  }
  static std::string Quoted(const char* p, std::size_t n) {
    std::string s = "\"";
    for (std::size_t i = 0; i < n; ++i) {
      const unsigned char c = static_cast<unsigned char>(p[i]);
      if (c == '"' || c == '\\') {
        s += '\\';
        s += static_cast<char>(c);
      } else if (c < 32 || c == 127) {
        static const char digits[] = "0123456789abcdef";
        s += {'\\', 'x', digits[c >> 4], digits[c & 15]};
      } else {
        s += static_cast<char>(c);
      }
    }
    return s + "\"";
  }
  template <class F>
  static std::string Float(F v) {
    char buffer[64];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, v);
    return std::string(buffer, r.ptr);
  }
  static std::string CodedBytes(const void* value, const ReflectionByteCode& type) {
    std::vector<octet> bytes;
    ByteVectorSink sink(bytes);
    {
      Archive ar(&sink);
      WriteValueByByteCode(ar, value, type);
      ar.Flush();
    }
    return Hex(bytes);
  }

  // The model fields of a class value (those of the model struct it
  // embeds), else its coded bytes.
  void ClassValue(std::vector<std::string>& out, const std::string& label, const ReflectedClass& c, const void* value) {
    const ReflectedClass* owner = &c;
    const void* base = value;
    if (const ReflectedModelField* embedded = c.GetEmbeddedModel()) {
      owner = ReflectedClassRegistry::Find(embedded->Name);
      base = At(value, embedded->Offset);
    }
    if (owner == nullptr || owner->GetNumModelFields() == 0) {
      if (c.Ops.SerialiseN || QueryIPersistable(ptr<IObject>(const_cast<void*>(value), c.IObjectTable))) {
        std::vector<octet> bytes;
        ByteVectorSink sink(bytes);
        {
          Archive ar(&sink);
          if (c.Ops.SerialiseN) {
            c.Ops.SerialiseN(ar, value, c.Size, 1);
          } else {
            QueryIPersistable(ptr<IObject>(const_cast<void*>(value), c.IObjectTable)).Serialise(ar);
          }
          ar.Flush();
        }
        out.push_back(label + " = " + Hex(bytes));
      }
      return;
    }
    for (ssize32 i = 0; i < owner->GetNumModelFields(); ++i) {
      const ReflectedModelField& f = owner->GetModelField(i);
      if (!f.Present()) continue;
      Value(out, label + "." + f.GetName(), GetModelFieldByteCode(*owner, f), At(base, f.GetOffset()));
    }
  }

  // The text of a value on one line, for keys.
  std::string OneLine(ReflectionByteCode type, const void* value) {
    std::vector<std::string> lines;
    Value(lines, "", type, value);
    std::string s;
    for (std::string l : lines) {
      if (l.rfind(" = ", 0) == 0) l.erase(0, 3);
      s += (s.empty() ? "" : " ") + l;
    }
    return s;
  }

  void Value(std::vector<std::string>& out, const std::string& label, ReflectionByteCode type, const void* value) {
    ReflectionByteCode u = type;
    u.AdvanceToUnderlyingType();
    const auto leaf = [&](const std::string& text) { out.push_back(label + " = " + text); };
    switch (u.ReadType()) {
      case FT_BOOL:
        return leaf(Load<octet>(value) ? "true" : "false");
      case FT_INT8:
        return leaf(std::to_string(Load<int8>(value)));
      case FT_UINT8:
        return leaf(std::to_string(Load<uint8>(value)));
      case FT_INT16:
        return leaf(std::to_string(Load<int16>(value)));
      case FT_UINT16:
      case FT_CHAR16:
        return leaf(std::to_string(Load<uint16>(value)));
      case FT_INT32:
      case FT_ENUM:
        return leaf(std::to_string(Load<int32>(value)));
      case FT_UINT32:
        return leaf(std::to_string(Load<uint32>(value)));
      case FT_INT64:
        return leaf(std::to_string(Load<int64>(value)));
      case FT_UINT64:
        return leaf(std::to_string(Load<uint64>(value)));
      case FT_FLOAT32:
        return leaf(Float(Load<float32>(value)));
      case FT_FLOAT64:
        return leaf(Float(Load<float64>(value)));
      case FT_CHAR8:
        return leaf(Quoted(static_cast<const char*>(value), 1));
      case FT_STRING8: {
        const auto& s = *static_cast<const RawBuffer*>(value);
        return leaf(Quoted(static_cast<const char*>(s.Data()), static_cast<std::size_t>(s.SizeBytes())));
      }
      case FT_STRING16: {
        const auto& s = *static_cast<const RawBuffer*>(value);
        std::string text;
        for (ssize32 i = 0; i + 1 < s.SizeBytes(); i += 2) text += (text.empty() ? "" : ",") + std::to_string(Load<uint16>(At(s.Data(), i)));
        return leaf("[" + text + "]");
      }
      case FT_PREF:
      case FT_CREF: {
        const auto& p = *static_cast<const PrefBase*>(value);
        OID oid = p.GetOid();
        if (oid.IsNull() && p.GetCachedObject()) oid = GetOid(p.GetCachedObject());
        Enqueue(oid);
        return leaf(Name(oid));
      }
      case FT_CLASS: {
        const ReflectedClass* c = u.GetReflectedClass();
        if (c == nullptr) return leaf("?class");
        const ReflectedClass* owner = c->GetEmbeddedModel() ? ReflectedClassRegistry::Find(c->GetEmbeddedModel()->Name) : c;
        if (owner == nullptr || owner->GetNumModelFields() == 0) return leaf(CodedBytes(value, type));
        return ClassValue(out, label, *c, value);
      }
      case FT_VARIANT: {
        const ReflectedVariant* v = u.GetReflectedVariant();
        const int32 index = Load<int32>(value);
        if (v == nullptr || index < 0 || index >= v->GetNumFields()) return leaf("variant " + std::to_string(index));
        const ReflectedField& alternative = v->GetField(index);
        return Value(out, label + "|" + alternative.GetName(), GetVariantFieldByteCode(*v, alternative),
                     At(value, alternative.GetOffset()));
      }
      case FT_OPEN_VARIANT: {
        const auto held = Load<AnyInterface>(value);
        if (!held) return leaf("none");
        const ReflectedClass* c = AsIObject(held).GetReflectedClass();
        if (c == nullptr) return leaf("?");
        out.push_back(label + " : " + c->GetName());
        return ClassValue(out, label, *c, held.Object);
      }
      case FT_VECTOR:
      case FT_DYNARRAY: {
        ReflectionByteCode element = u;
        element.increment();
        const ssize32 size = element.GetTypeSize();
        const auto& v = *static_cast<const RawBuffer*>(value);
        const ssize32 n = size > 0 ? v.SizeBytes() / size : 0;
        out.push_back(label + "# = " + std::to_string(n));
        for (ssize32 i = 0; i < n; ++i) Value(out, label + "[" + std::to_string(i) + "]", element, At(v.Data(), int64{i} * size));
        return;
      }
      case FT_ARRAY: {
        ReflectionByteCode element = u;
        element.increment();
        const int32 n = element.ReadInt32();
        const ssize32 size = element.GetTypeSize();
        for (int32 i = 0; i < n && size > 0; ++i)
          Value(out, label + "[" + std::to_string(i) + "]", element, At(value, int64{i} * size));
        return;
      }
      case FT_SET: {
        if (u.MapTables == nullptr || *u.MapTables == nullptr) return leaf("?set");
        const ptr<IXSet> set(const_cast<void*>(value), static_cast<const IXSet::Table*>(*u.MapTables));
        ReflectionByteCode key = u;
        key.increment();
        std::vector<std::string> keys;
        IteratorGuard it{set.GetIterator()};
        for (const void* k; it.it && (k = it.it.GetElement()) != nullptr; it.it.Next()) keys.push_back(OneLine(key, k));
        std::sort(keys.begin(), keys.end());
        out.push_back(label + "# = " + std::to_string(keys.size()));
        for (const std::string& k : keys) out.push_back(label + "{" + k + "}");
        return;
      }
      case FT_MAP: {
        if (u.MapTables == nullptr || *u.MapTables == nullptr) return leaf("?map");
        const ptr<IXMap> map(const_cast<void*>(value), static_cast<const IXMap::Table*>(*u.MapTables));
        ReflectionByteCode key = u;
        key.increment();
        ReflectionByteCode mapped = key;
        mapped.ScanType();
        mapped.MapTables = u.MapTables + 1;
        const ssize32 payload = map.GetPayloadOffset();
        std::map<std::string, std::vector<std::string>> entries;
        IteratorGuard it{map.GetIterator()};
        for (const void* e; it.it && (e = it.it.GetElement()) != nullptr; it.it.Next()) {
          const std::string k = OneLine(key, e);
          Value(entries[k], label + "{" + k + "}", mapped, At(e, payload));
        }
        out.push_back(label + "# = " + std::to_string(entries.size()));
        for (auto& [k, lines] : entries) out.insert(out.end(), lines.begin(), lines.end());
        return;
      }
      default:
        // Pointers, interfaces and functors hold nothing replicated.
        return;
    }
  }

  struct IteratorGuard {
    ptr<IBiDirIterator> it;
    ~IteratorGuard() {
      if (it) it.Close();
    }
  };

  WorkingSetMachine& m_;
  std::set<OID> seen_;
  std::deque<OID> queue_;
  std::map<std::string, std::vector<std::string>> objects_;
};

// The replicated state of the machine (ReplicaStatePrinter), under the
// space's lock with its spaces current.
inline std::vector<std::string> ReplicaState(WorkingSetMachine& m, const std::vector<OID>& roots = {}) {
  return ReplicaStatePrinter(m).Lines(roots);
}

// Where two states first differ: the object and the field as each side
// prints them ("here" and "there" name the sides), or "" when they are
// the same.
inline std::string FirstDifference(const std::vector<std::string>& here, const std::vector<std::string>& there,
                                   const std::string& hereName = "here", const std::string& thereName = "there") {
  // The line, after the line that names its object's class.
  const auto shown = [](const std::vector<std::string>& lines, std::size_t i) {
    if (i >= lines.size()) return std::string("(nothing)");
    const std::string object = lines[i].substr(0, lines[i].find(' ') + 1);
    for (std::size_t k = i; k-- > 0 && !object.empty() && lines[k].rfind(object, 0) == 0;)
      if (lines[k].compare(object.size(), 1, ".") != 0) return lines[k] + " / " + lines[i];
    return lines[i];
  };
  std::size_t i = 0;
  while (i < here.size() && i < there.size() && here[i] == there[i]) ++i;
  if (i == here.size() && i == there.size()) return "";
  return hereName + ": " + shown(here, i) + "\n" + thereName + ": " + shown(there, i);
}

}  // namespace orvo::test
