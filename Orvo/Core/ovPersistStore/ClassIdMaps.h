// The store-wide maps that keep class names and type descriptions out of the
// records: an object record starts with a small class id (CID), and a
// persistent B+tree records its key and value types as type-operations ids.
// Both maps number their entries from 1 in order of first use, are kept in the
// store's root metadata, and resolve an entry's run-time descriptor lazily:
// a stored class or type that the program does not know fails only when
// something that uses it is read.
//
// Each map takes its own mutex for every operation, but for a thread's
// repeated lookup of one class id.
#pragma once

#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <sys/types.h>

#include "ovObject/ReflectionByteCodeValue.h"
#include "ovUtils/Archive.h"
#include "ovUtils/Exceptions.h"
#include "ovUtils/xstring.h"

namespace orvo {

struct ReflectedClass;
struct TypeOps;

// A class id: 1 up; 0 marks a null object in a record.
using CID = int32;
// A type-operations id: 1 up; 0 means none (a B+tree without values). Kept
// below 2^31: B+tree records hold it in 32 bits.
using TypeOpsId = ssize_t;

// A class renamed since objects of it were stored.
struct ClassNameTranslation {
  const char* oldName;
  const char* newName;
};

struct ClassNameTranslationTable {
  const ClassNameTranslation* translations = nullptr;
  int32 count = 0;
};

class CidMap {
 public:
  // The class's id; a class new to the map is appended (added = true). A
  // name read from the store is linked to the class the first time.
  CID GetCid(const ReflectedClass& c, bool& added);
  // The class of an id, found by name on its first use: BadCidException for
  // an id outside 1..count, ReflectedClassNotFoundException for a name no
  // class is registered under (the entry stays unresolved).
  const ReflectedClass& GetClass(CID cid);
  ssize32 GetCount() const;

  // Compact schema 1, compact count, each name as a compact length and its
  // bytes, in id order.
  void Serialise(Archive& ar) const;
  // Replaces the map with what Serialise wrote, renaming classes through
  // the table (a later row for an old name wins). Answers whether a name was
  // renamed. A repeated name, also one made by renaming, raises
  // RepeatedClassNameInCidMapException; the map is then unchanged.
  InputArchive Deserialise(InputArchive in, const ClassNameTranslationTable* table, bool& renamed);

 private:
  struct Entry {
    xstring name;
    const ReflectedClass* c = nullptr;
  };

  // Unique among every map of the process, renewed when Deserialise
  // replaces the entries: a thread's last lookup is good while it matches
  // (an id, once resolved, names its class until then).
  static uint64 NewGeneration();

  mutable std::mutex mutex_;
  std::atomic<uint64> generation_{NewGeneration()};
  std::deque<Entry> entries_;
  std::map<std::string, CID> byName_;
  std::map<const ReflectedClass*, CID> byClass_;
};

// A type description with its operations, as a TypeOpsIdMap lookup gives it.
struct BcTypeOps {
  const ReflectionByteCodeValue* description = nullptr;
  const TypeOps* ops = nullptr;
};

class TypeOpsIdMap {
 public:
  // The id of an equal description; a new one is appended with the given
  // operations (added = true).
  TypeOpsId GetOrAddTypeOpsId(const ReflectionByteCodeValue& description, const TypeOps* ops, bool& added);
  // The description and operations of an id, resolved from the description
  // on its first use: BadTypeOpsIdException for an id outside 1..count,
  // TypeOpsNotFoundException when the program has no operations for it (the
  // entry stays unresolved). The pointers stay valid while the map lives.
  BcTypeOps GetTypeOps(TypeOpsId id);
  ssize32 GetCount() const;

  // Compact schema 1, compact count, then each description in id order: its
  // byte code and its names, each a compact length and the bytes.
  void Serialise(Archive& ar) const;
  // Replaces the map with what Serialise wrote. Every description is checked
  // as a stored byte code is (one well-formed type, bounded nesting, the
  // canonical form) before anything may walk it. A repeated description
  // maps to its last id.
  InputArchive Deserialise(InputArchive in);

 private:
  struct Entry {
    ReflectionByteCodeValue description;
    const TypeOps* ops = nullptr;
  };

  mutable std::mutex mutex_;
  std::deque<Entry> entries_;
  std::map<ReflectionByteCodeValue, TypeOpsId> byDescription_;
};

// "Bad CID : " and the id.
class BadCidException : public IException {
 public:
  explicit BadCidException(int64 cid) : cid_(cid) {}
  void Write(TextWriter& w) const override;
  int64 GetCid() const { return cid_; }

 private:
  int64 cid_;
};

// "Repeated class name " and the name.
class RepeatedClassNameInCidMapException : public IException {
 public:
  explicit RepeatedClassNameInCidMapException(xstring name) : name_(static_cast<xstring&&>(name)) {}
  void Write(TextWriter& w) const override;

 private:
  xstring name_;
};

// "Bad TypeOpsId : " and the id.
class BadTypeOpsIdException : public IException {
 public:
  explicit BadTypeOpsIdException(TypeOpsId id) : id_(id) {}
  void Write(TextWriter& w) const override;

 private:
  TypeOpsId id_;
};

// "TypeOps not found for " and the type's text.
class TypeOpsNotFoundException : public IException {
 public:
  explicit TypeOpsNotFoundException(const ReflectionByteCodeValue& type) : type_(type) {}
  void Write(TextWriter& w) const override;

 private:
  ReflectionByteCodeValue type_;
};

}  // namespace orvo
