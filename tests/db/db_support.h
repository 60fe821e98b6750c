// Helpers for the database tests: fixtures from make-fixture.sh and a few
// read-outs through the sqlite3 C API.
#pragma once

#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace qvtest {

inline std::string shell_quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

inline std::string fixture_script() { return std::string(QV_SOURCE_DIR) + "/tests/db/make-fixture.sh"; }

// A database at `version` as an earlier release left it, with `rows` added.
inline void make_fixture(const std::filesystem::path& db, int version, const std::string& rows = "") {
  std::filesystem::create_directories(db.parent_path());
  std::filesystem::path rows_file = db.parent_path() / ".fixture-rows.sql";
  { std::ofstream(rows_file) << rows; }
  std::string cmd = "bash " + shell_quote(fixture_script()) + " " + shell_quote(db.string()) + " " +
                    std::to_string(version) + " " + shell_quote(rows_file.string());
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  std::filesystem::remove(rows_file);
}

inline void make_wal_fixture(const std::filesystem::path& folder) {
  std::string cmd = "bash " + shell_quote(fixture_script()) + " --wal " + shell_quote(folder.string());
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

struct Handle {
  sqlite3* db = nullptr;
  explicit Handle(const std::filesystem::path& path, bool read_only = true) {
    sqlite3_open_v2(path.c_str(), &db, read_only ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE, nullptr);
  }
  ~Handle() { sqlite3_close_v2(db); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
};

// Every row of `sql`, cells joined by "|" and rows by "\n"; "ERROR: <message>"
// when the statement fails.
inline std::string query(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
    return std::string("ERROR: ") + sqlite3_errmsg(db);
  std::string out;
  int rc;
  bool first = true;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    if (!first) out += "\n";
    first = false;
    for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
      if (i) out += "|";
      const unsigned char* text = sqlite3_column_text(stmt, i);
      out += text ? reinterpret_cast<const char*>(text) : "NULL";
    }
  }
  if (rc != SQLITE_DONE) out = std::string("ERROR: ") + sqlite3_errmsg(db);
  sqlite3_finalize(stmt);
  return out;
}

inline std::string query(const std::filesystem::path& path, const std::string& sql) {
  Handle h(path);
  return query(h.db, sql);
}

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The schema as the upgrade tests compare it: columns of every table (those
// of pdf_annotations as a set), foreign keys and the SQL of named indexes.
inline std::string describe_schema(const std::filesystem::path& path) {
  Handle h(path);
  std::string out;
  std::string tables = query(h.db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
  std::istringstream names(tables);
  for (std::string t; std::getline(names, t);) {
    std::string order = t == "pdf_annotations" ? " ORDER BY name" : " ORDER BY cid";
    out += "table " + t + "\n";
    out += query(h.db, "SELECT name, type, \"notnull\", dflt_value, pk, hidden FROM pragma_table_xinfo('" + t + "')" +
                           order) + "\n";
    out += query(h.db, "SELECT \"table\", \"from\", \"to\", on_update, on_delete FROM pragma_foreign_key_list('" + t +
                           "') ORDER BY \"from\"") + "\n";
  }
  out += query(h.db, "SELECT name, tbl_name, sql FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL ORDER BY name");
  return out;
}

// An environment variable set for one scope.
struct ScopedEnv {
  std::string name;
  std::optional<std::string> old;
  ScopedEnv(std::string n, const std::string& value) : name(std::move(n)) {
    if (const char* v = std::getenv(name.c_str())) old = v;
    setenv(name.c_str(), value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old) setenv(name.c_str(), old->c_str(), 1);
    else unsetenv(name.c_str());
  }
};

}  // namespace qvtest
