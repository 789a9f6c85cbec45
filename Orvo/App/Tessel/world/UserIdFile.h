// The user-id file: the 16-byte id of the installation's user, and one such
// file per known user in the folder "users/" so that another installation
// can be started as any of them.
//
// The file is 24 bytes, little-endian: the magic 0x1e4f7829, the version 1,
// then the id's 16 bytes as they lie in memory. Bytes after them are
// ignored.
#pragma once

#include "ovTessel/gen/MUserAccounts.h"
#include "ovTessel/gen/TUserId.h"
#include "ovUtils/xstring.h"

namespace orvo {

inline constexpr uint32 kUserIdFileMagic = 0x1e4f7829;
inline constexpr uint32 kUserIdFileVersion = 1;

// True when the file holds the magic, the version and 16 further bytes,
// which become id. Otherwise false, id unchanged: a missing file (a first
// start) silently, any other failure traced ("Error reading " path, with
// the system's reason when it could not be opened).
bool ReadUserIdFile(const xstring& path, TUserId& id);
// Creates or replaces the file with the 24 bytes, readable and writable by
// its owner alone (the id is who the user is); a failure is traced
// ("Error writing " path " : " the reason) and gives false.
bool WriteUserIdFile(const xstring& path, const TUserId& id);
// The id of the file, else a new id, written to the file (traced "A new
// user id in " path; when that fails the id lives for this run only).
// Never fails.
void LoadOrCreateUserId(const xstring& path, TUserId& id);

// The file name a user's exported id file takes for its name: the bytes
// A-Z, a-z, 0-9, space, '_', '.' and '-' kept, every other byte replaced by
// '_', cut at 64 bytes; an empty name, "." and ".." become "_".
xstring UserIdFileStem(const xstring& name);

// Writes the id file of every user of the accounts into the folder, in key
// order: "<stem>.uid" for the first user of a stem, "<stem><n>.uid" for the
// n-th later one. Names come from peers: a file is opened only directly
// inside the folder, never through a symbolic link (the folder's or the
// file's), and is made readable by its owner only. The folder is made when
// missing (for its owner only); a file that cannot be written is traced and
// skipped.
void ExportUserIdFiles(MUserAccounts& accounts, const xstring& folder);

}  // namespace orvo
