// TypeOps: the table of operations through which generic code handles values
// whose type it knows only by its type byte code: construct, copy, assign,
// destroy, compare, print, archive and visit arrays of values.
//
// Every N-ary operation takes a byte stride between consecutive values, so
// one call serves a single value, an array or one column of an array of
// records. A null slot means the type does not support that operation.
#pragma once

#include "ovUtils/BasicTypes.h"

namespace orvo {

class TextWriter;
class Archive;
class InputArchive;
class IObjectVisitor;
class IPrefVisitor;
class ReflectionByteCode;
class ReflectionByteCodeValue;

struct TypeOps {
  using EqualFn = bool (*)(const void* a, const void* b);
  using LessFn = bool (*)(const void* a, const void* b);  // a strict weak order
  using PrintFn = void (*)(TextWriter& out, const void* value);
  using ConstructNFn = void (*)(void* p, ssize32 stride, ssize32 n);
  using CopyNFn = void (*)(void* dst, ssize32 dstStride, const void* src, ssize32 srcStride, ssize32 n);
  using DestructNFn = void (*)(void* p, ssize32 stride, ssize32 n);
  using SerialiseNFn = void (*)(Archive& ar, const void* p, ssize32 stride, ssize32 n);
  // Returns the position after the n values read.
  using DeserialiseNFn = InputArchive (*)(InputArchive in, void* p, ssize32 stride, ssize32 n);
  // Hands every object reference inside the values to the visitor.
  using VisitObjectsFn = void (*)(IObjectVisitor& visitor, const void* p, ssize32 stride, ssize32 n);
  // Hands every persistent reference inside the values to the visitor.
  using VisitPrefsFn = void (*)(IPrefVisitor& visitor, void* p, ssize32 stride, ssize32 n);
  // Binary searches over n sorted values by Less; n <= 0 answers n.
  using BoundFn = ssize32 (*)(const void* sorted, ssize32 stride, ssize32 n, const void* key);

  int32 size = 0;  // bytes per value; 0 for abstract data types
  EqualFn Equal = nullptr;
  LessFn Less = nullptr;
  PrintFn Print = nullptr;
  // Construct, copy and destroy skip a null array address.
  ConstructNFn ConstructN = nullptr;
  CopyNFn CopyConstructN = nullptr;
  CopyNFn AssignN = nullptr;  // skips a value assigned to itself
  DestructNFn DestructN = nullptr;
  SerialiseNFn SerialiseN = nullptr;
  DeserialiseNFn DeserialiseN = nullptr;
  VisitObjectsFn VisitObjects = nullptr;
  VisitPrefsFn VisitPrefs = nullptr;
  BoundFn LowerBound = nullptr;  // first value not less than key
  BoundFn UpperBound = nullptr;  // first value greater than key
  const void* reserved[4] = {};
};

// The table for a type byte code: past metadata, qualifiers and typedefs,
// the built-in table of a basic code, the table inside the descriptor of a
// class or variant, the persistent-reference table once the store has
// installed it, and for every other type (containers, arrays, maps, 128-bit
// integers) the registered table. Null when there is none.
const TypeOps* GetTypeOpsFromByteCode(ReflectionByteCode type);

// Installs the table of FT_PREF and FT_CREF values (the persistent store does
// this when its module registers).
void InstallPrefTypeOps(const TypeOps* ops);

// How FT_PREF and FT_CREF values travel in deltas: written from, and read
// into, the reference at the given address. The store installs both when its
// module registers; null until then.
using PrefDeltaSerialiser = void (*)(Archive& ar, const void* reference);
using PrefDeltaDeserialiser = InputArchive (*)(InputArchive in, void* reference);
void InstallPrefDeltaSerialiser(PrefDeltaSerialiser serialiser);
void InstallPrefDeltaDeserialiser(PrefDeltaDeserialiser deserialiser);
PrefDeltaSerialiser GetPrefDeltaSerialiser();
PrefDeltaDeserialiser GetPrefDeltaDeserialiser();

// The process-wide tables of composite types that no descriptor carries,
// keyed by the self-contained form of their byte code.
class TypeOpsRegistry {
 public:
  // False when the type is registered already; the first table stays.
  bool Register(const ReflectionByteCodeValue& type, const TypeOps* ops);
  const TypeOps* Find(const ReflectionByteCodeValue& type);

 private:
  friend TypeOpsRegistry& GetTheTypeOpsRegistry();
  TypeOpsRegistry() = default;
  struct Impl;
  Impl* impl_ = nullptr;
};

// Created on first use, never destroyed.
TypeOpsRegistry& GetTheTypeOpsRegistry();

}  // namespace orvo
