// Recorded writes of one entry of a map field. A model's map field is one
// reference to its tree; an entry is written with the path of the field
// followed by the key's serialised form, so that the write is reported,
// replicated and resolved at every site like any other model-field write.
#pragma once

#include "ovObject/GeneratedCode.h"
#include "ovObject/ModelMixin.h"
#include "ovPersistStore/MapField.h"
#include "ovUtils/Archive.h"
#include "ovUtils/Path.h"
#include "ovUtils/PathStreams.h"

namespace orvo::gen {

// The path of the entry of key in the map field at fieldPath.
template <class K>
Path MapEntryPath(const Path& fieldPath, const K& key) {
  PathAsOutputStream out(fieldPath);
  Archive ar(&out);
  WriteField(ar, key);
  ar.Flush();
  return out.path;
}

// Assigns value to the entry of key, inserting the entry when it is absent.
template <class K, class V>
void AssignMapEntry(const Path& fieldPath, const map<K, V>& m, const K& key, const V& value, ptr<IObject> owner) {
  AssignField(MapEntryPath(fieldPath, key), &m[key], value, owner);
}

}  // namespace orvo::gen
