/*
 * Streams one row straight into a JSON writer, choosing each value's form from the storage class
 * found in the row. `text` must be the string that `w` appends to, since the spans are computed
 * from its length. On an error the object is left unfinished, so the output cannot be used.
 */
#include "db/event_snapshot.h"

namespace quorvane_lib::db {

DbResult<void> write_snapshot_members(const Row& row, const std::vector<SnapshotColumn>& order, json::Writer& w,
                                      const std::string& text,
                                      std::vector<std::pair<std::size_t, std::size_t>>* spans) {
  w.begin_object();
  if (spans) spans->clear();
  for (const SnapshotColumn& column : order) {
    w.key(column.name);
    const std::size_t from = text.size();
    const int i = column.index;
    // An index below 0 never reaches the statement.
    switch (i < 0 ? StorageClass::Null : row_storage(row, i)) {
      case StorageClass::Null: w.null(); break;
      case StorageClass::Integer: w.i64(sqlite3_column_int64(row.stmt, i)); break;
      case StorageClass::Real: w.f64(sqlite3_column_double(row.stmt, i)); break;
      case StorageClass::Text: {
        auto value = row_user_text(row, i);
        if (!value) return std::move(value).error();
        w.string(*value);
        break;
      }
      case StorageClass::Blob: {
        auto bytes = row_blob_view(row, i);
        if (!bytes) return std::move(bytes).error();
        w.begin_array();
        // Byte 0xFF is written as 255, not -1.
        for (char c : *bytes) w.i64(static_cast<unsigned char>(c));
        w.end_array();
        break;
      }
    }
    if (spans) spans->emplace_back(from, text.size() - from);
  }
  w.end_object();
  return {};
}

}  // namespace quorvane_lib::db
