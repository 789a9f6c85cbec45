// What the store's benchmarks (the log-structured store's and the persistent
// store's) share: where their files go, and SQLite set up as their
// reference.
#pragma once

#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "ovLss/LssSettings.h"
#include "ovUtils/BasicTypes.h"

namespace orvo::store_bench {

// The file's path in $ORVO_BENCH_DIR, else in the current directory (not
// /tmp, which may live in memory).
inline std::string BenchPath(const char* name) {
  const char* dir = std::getenv("ORVO_BENCH_DIR");
  std::filesystem::path p = dir && *dir ? std::filesystem::path(dir) : std::filesystem::current_path();
  return (p / name).string();
}

// Runs the statement; SQLite's error text is thrown as runtime_error.
inline void Exec(sqlite3* db, const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    std::string text = error ? error : "sqlite3_exec";
    sqlite3_free(error);
    throw std::runtime_error(text);
  }
}

// Removes the database and its write-ahead log and shared-memory files.
inline void RemoveSqliteFiles(const std::string& path) {
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path + suffix);
}

// Opens the database in WAL mode with synchronous=FULL: a commit is durable
// once it returns, as the store's is.
inline sqlite3* OpenSqliteWal(const std::string& path) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) throw std::runtime_error("sqlite3_open");
  Exec(db, "PRAGMA journal_mode=WAL");
  Exec(db, "PRAGMA synchronous=FULL");
  return db;
}

// The store's segment cache: 32 segments of 512 KB.
inline constexpr int64 kStoreCacheBytes = int64{LssSettings().maxNumSegmentsInCache} * LssSettings().segmentSize;

// As OpenSqliteWal, with the same memory as the store's cache, and check
// points where the store takes its own: not inside a commit, at the close.
inline sqlite3* OpenSqliteAsTheStore(const std::string& path) {
  sqlite3* db = OpenSqliteWal(path);
  Exec(db, ("PRAGMA cache_size=-" + std::to_string(kStoreCacheBytes / 1024)).c_str());
  Exec(db, "PRAGMA wal_autocheckpoint=0");
  return db;
}

}  // namespace orvo::store_bench
