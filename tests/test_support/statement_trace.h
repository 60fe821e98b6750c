// Every statement a connection starts while the trace lives, with its
// bound values, so that a test can count the statements an operation runs.
#pragma once

#include <sqlite3.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qvtest {

struct Trace {
  std::vector<std::string> statements;
  explicit Trace(sqlite3* conn) : conn_(conn) { sqlite3_trace_v2(conn, SQLITE_TRACE_STMT, &Trace::record, this); }
  ~Trace() { sqlite3_trace_v2(conn_, 0, nullptr, nullptr); }
  Trace(const Trace&) = delete;
  Trace& operator=(const Trace&) = delete;
  // How many statements hold `part`.
  std::size_t count(std::string_view part) const {
    return std::count_if(statements.begin(), statements.end(),
                         [&](const std::string& s) { return s.find(part) != std::string::npos; });
  }

 private:
  static int record(unsigned, void* self, void* stmt, void* sql_text) {
    // A trigger's program reports itself as a "-- " comment: not a statement
    // of the caller's.
    if (const char* text = static_cast<const char*>(sql_text); text && text[0] == '-' && text[1] == '-') return 0;
    char* sql = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(stmt));
    static_cast<Trace*>(self)->statements.emplace_back(sql ? sql : "");
    sqlite3_free(sql);
    return 0;
  }
  sqlite3* conn_;
};

}  // namespace qvtest
