# Writes the schema scripts into a C++ source as raw string literals.
#   cmake -DSCHEMA_DIR=<src/db/schema> -DOUT=<file.cpp> -P embed.cmake
set(delim "qvsql")
function(literal file var)
  file(READ "${file}" text)
  string(FIND "${text}" ")${delim}\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${file} holds the literal delimiter")
  endif()
  set(${var} "R\"${delim}(${text})${delim}\"" PARENT_SCOPE)
endfunction()

literal("${SCHEMA_DIR}/base.sql" base)
literal("${SCHEMA_DIR}/indexes.sql" indexes)
literal("${SCHEMA_DIR}/open_indexes.sql" open_indexes)
file(GLOB migrations "${SCHEMA_DIR}/v[0-9][0-9].sql")
list(SORT migrations)
set(entries "")
foreach(file ${migrations})
  get_filename_component(name "${file}" NAME_WE)
  string(SUBSTRING "${name}" 1 -1 version)
  math(EXPR version "${version}")
  literal("${file}" sql)
  string(APPEND entries "    {${version}, ${sql}},\n")
endforeach()

file(WRITE "${OUT}.tmp" "// Generated from src/db/schema/*.sql; do not edit.
#include \"db/schema.h\"

namespace quorvane_lib::db {

namespace {
constexpr SchemaMigration kMigrations[] = {
${entries}};
}  // namespace

const std::string_view BASE_SCHEMA_SQL = ${base};
const std::string_view INDEX_SCHEMA_SQL = ${indexes};
const std::string_view OPEN_INDEX_SQL = ${open_indexes};
const std::span<const SchemaMigration> SCHEMA_MIGRATIONS{kMigrations};

}  // namespace quorvane_lib::db
")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
