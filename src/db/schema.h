// The schema scripts, embedded at build time from src/db/schema/*.sql.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace quorvane_lib::db {

inline constexpr std::int32_t SCHEMA_VERSION = 32;

// Creates the tables of the current version in an empty database.
extern const std::string_view BASE_SCHEMA_SQL;
// Creates the indexes of the current version, after BASE_SCHEMA_SQL.
extern const std::string_view INDEX_SCHEMA_SQL;
// Creates, when missing, the indexes that every open makes at any version
// (an older build ignores them); run after the schema is current.
extern const std::string_view OPEN_INDEX_SQL;

struct SchemaMigration {
  std::uint64_t version;  // the version the script brings the database to
  std::string_view sql;
};
// One entry per version 2 to SCHEMA_VERSION, ascending.
extern const std::span<const SchemaMigration> SCHEMA_MIGRATIONS;

}  // namespace quorvane_lib::db
