// Collections: a workspace's user-defined tables, their typed properties,
// rows and values, read whole with their computed columns.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/collection/records.h"
#include "core/result.h"
#include "router/call.h"

struct sqlite3;

namespace quorvane_lib::commands::collection {

// The whole collection with rollups and formulas computed for every row.
// The caller holds the database lock.
Result<CollectionData> load_collection(sqlite3* handle, std::string_view collection_id);
Result<CollectionRow> create_collection_row(sqlite3* handle, std::string_view collection_id, std::string_view title);
Result<CollectionProperty> add_property(sqlite3* handle, std::string_view collection_id, std::string_view name,
                                        std::string_view property_type, const std::optional<std::string>& config);
Result<std::vector<CollectionView>> list_workspace_collections(sqlite3* handle, std::string_view workspace_id);

// Value tests, each giving the invalid error it answers.
Result<void> check_view_type(std::string_view view_type);
Result<void> check_property_type(std::string_view property_type);
Result<void> check_property_config(std::string_view config);

// Command handlers.
router::Answer list_collections(router::Call& call);
router::Answer get_collection(router::Call& call);
router::Answer create_collection(router::Call& call);
router::Answer update_collection(router::Call& call);
router::Answer delete_collection(router::Call& call);
router::Answer add_collection_row(router::Call& call);
router::Answer update_collection_row(router::Call& call);
router::Answer delete_collection_row(router::Call& call);
router::Answer add_collection_property(router::Call& call);
router::Answer update_collection_property(router::Call& call);
router::Answer delete_collection_property(router::Call& call);
router::Answer set_collection_value(router::Call& call);

}  // namespace quorvane_lib::commands::collection
