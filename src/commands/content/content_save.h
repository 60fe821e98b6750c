// Saving and loading a text page's blocks, with revision checks and versions.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "router/call.h"
#include "router/router.h"
#include "vault/records.h"

namespace quorvane_lib::commands::content {

struct ContentSnapshot {
  std::vector<vault::ContentBlock> blocks;
  std::int64_t revision = 0;
};
std::string snapshot_to_json(const ContentSnapshot& snapshot);

Result<void> check_block_types(const std::vector<vault::ContentBlockInput>& blocks);
Result<void> check_page_revision(sqlite3* conn, std::string_view page_id, std::int64_t expected);

// The check replace_page_blocks makes before any write: every parent is an
// earlier block of the list and no id comes twice (database errors).
Result<void> check_page_block_order(const std::vector<vault::ContentBlock>& blocks);

// Replaces the page's blocks. Every parent must be an earlier block of the
// list: a parent elsewhere would tie these rows to another page's blocks,
// and that page's next save would delete them by cascade.
Result<void> replace_page_blocks(sqlite3* conn, std::string_view page_id, const std::vector<vault::ContentBlock>& blocks,
                                 std::int64_t now);

Result<void> save_page_content(sqlite3* conn, std::string_view page_id, const std::vector<vault::ContentBlock>& blocks,
                               bool take_version, const std::optional<vault::PageInk>& ink,
                               std::optional<std::int64_t> expected_revision);

Result<std::vector<vault::ContentBlock>> load_or_seed_page_blocks(sqlite3* conn, std::string_view page_id,
                                                                  const std::optional<vault::AudioAnchor>& anchor);
Result<ContentSnapshot> build_content_snapshot(sqlite3* conn, std::string_view page_id,
                                               const std::optional<vault::AudioAnchor>& anchor);

// Adds one top-level block after the page's last one, as a saved state.
Result<vault::ContentBlock> append_block_to_page(sqlite3* conn, std::string_view page_id, std::string_view block_type,
                                                 std::string content, std::string attributes);

// The page as it was before a save, kept as a version (newest 50 stay).
Result<void> save_page_version(sqlite3* conn, std::string_view page_id);
Result<ContentSnapshot> restore_page_version_body(sqlite3* conn, std::string_view version_id,
                                                  std::int64_t expected_revision);

router::Answer save_content_blocks(router::Call& call);
router::Answer load_content_snapshot(router::Call& call);
router::Answer list_page_versions(router::Call& call);
router::Answer restore_page_version(router::Call& call);

}  // namespace quorvane_lib::commands::content
