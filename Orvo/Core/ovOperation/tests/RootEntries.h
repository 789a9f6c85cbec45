// The entries of UTRoot's map the replication tests place items in: each a
// vector of references under a string key.
#pragma once

#include <string>

#include "ArchiveBytes.h"
#include "ovOperation/FieldId.h"
#include "ovOperation/gen/UTRoot.h"

namespace orvo::test {

// The path of UTRoot's entry of the key.
inline Path RootPath(const char* key) {
  Path path = Path::MakeIndex(0);
  const std::string k(key);
  const Bytes stored = WriteToBytes([&](Archive& ar) {
    ar.WriteCompactUInt32(static_cast<uint32>(k.size()));
    ar.WriteBuffer(k.data(), static_cast<ssize32>(k.size()));
  });
  path.Append(stored.data(), static_cast<ssize32>(stored.size()));
  return path;
}
inline xvector<pref<IObject>>& RootEntry(UTRoot& root, const char* key) { return root.GetMap()[xstring(key)]; }

}  // namespace orvo::test
