/*
 * Turns a list of blocks into a page's stored rows and reads them back. A save settles the audio
 * data on a copy of the list, writes rows, ink and revision in one transaction, and after the
 * commit hands the list to index_page_links for the page file and the indexes. A load reads the
 * rows and, when there are none, seeds them from the page file or with one empty paragraph through
 * that same save. The router entry points read and check their arguments before they ask for the
 * database, and answer with a snapshot whose revision the next save must send back.
 */
#include "commands/content/content_save.h"

#include <algorithm>
#include <array>
#include <set>

#include "commands/content/audio_hooks.h"
#include "commands/content/page_links.h"
#include "commands/page/locked.h"
#include "core/i18n.h"
#include "core/ids.h"
#include "db/statement.h"
#include "json/json.h"
#include "router/args.h"
#include "vault/ink_store.h"
#include "vault/page_io.h"
#include "vault/records_json.h"
#include "vault/task_catalog.h"

namespace quorvane_lib::commands::content {

namespace {

constexpr std::array<std::string_view, 20> kBlockTypes = {
    "audio",    "bookmark", "callout", "code",       "columns",   "database", "divider",
    "embed",    "equation", "heading", "image",      "list_item", "mention",  "page_break",
    "paragraph", "quote",   "table",   "toc",        "todo",      "toggle"};

// Drops the outcome of ROLLBACK on purpose, so the caller gets the error that ended the save and
// not a later one.
Result<void> rollback_with(sqlite3* conn, CommandError error) {
  (void)db::run_statement(conn, "ROLLBACK");
  return error;
}

}  // namespace

// A page without blocks at revision 3 gives {"blocks":[],"revision":3}.
std::string snapshot_to_json(const ContentSnapshot& snapshot) {
  std::string out = "{\"blocks\":[";
  for (std::size_t i = 0; i < snapshot.blocks.size(); ++i) {
    if (i) out += ",";
    out += json::to_compact_string(snapshot.blocks[i]);
  }
  out += "],\"revision\":" + std::to_string(snapshot.revision) + "}";
  return out;
}

// The match is exact and case-sensitive, so "Heading" is refused, and the first unknown type ends
// the check. An empty list passes.
Result<void> check_block_types(const std::vector<vault::ContentBlockInput>& blocks) {
  for (const auto& block : blocks) {
    if (std::find(kBlockTypes.begin(), kBlockTypes.end(), block.blockType) == kBlockTypes.end())
      return CommandError::invalid(translate("error.unknown.block_type", {{"value", block.blockType}}));
  }
  return ok();
}

// Compares for equality, so an expected revision above the stored one conflicts too.
// save_page_content calls it inside its transaction, so the check and the later bump belong to one
// unit.
Result<void> check_page_revision(sqlite3* conn, std::string_view page_id, std::int64_t expected) {
  auto current = db::read_page_revision(conn, page_id);
  if (!current) return db::to_command_error(current.error());
  if (*current == expected) return ok();
  // Untranslated: the interface recognises the conflict by this text.
  return CommandError::invalid("CONTENT_REVISION_CONFLICT: expected revision " + std::to_string(expected) +
                               ", current revision " + std::to_string(*current));
}

// Walks the list once, keeping the ids seen so far as views into the blocks. [a, b under a]
// passes, while [b under a, a] fails at b. A block naming itself as parent fails as well, because
// its id is added only after the parent test.
Result<void> check_page_block_order(const std::vector<vault::ContentBlock>& blocks) {
  std::set<std::string_view> earlier;
  for (const auto& block : blocks) {
    if (block.parentBlockId && !earlier.count(*block.parentBlockId))
      return CommandError::database("block " + block.id + " names parent " + *block.parentBlockId +
                                    ", which is not an earlier block of this page");
    // Caught here, a repeated id stops the save before any row is written; in the loop of
    // replace_page_blocks the second copy would reach the insert after other rows had changed.
    if (!earlier.insert(block.id).second)
      return CommandError::database("UNIQUE constraint failed: blocks.id (" + block.id + ")");
  }
  return ok();
}

// Opens no transaction, so the caller must hold one for a failure halfway to be undone. With a, b
// and c stored and [b, d] given, b is updated, d inserted, and a and c deleted.
Result<void> replace_page_blocks(sqlite3* conn, std::string_view page_id, const std::vector<vault::ContentBlock>& blocks,
                                 std::int64_t now) {
  QV_TRY(check_page_block_order(blocks));
  // Blocks that stay are updated in place and only the dropped ones are
  // deleted: each deleted row costs a search of the whole table for rows
  // naming it as their parent. The rows end up exactly as a delete of all
  // and an insert of the list would leave them.
  auto stored = db::prepare(conn, "SELECT id FROM blocks WHERE page_id = ?1");
  if (!stored) return db::to_command_error(stored.error());
  auto rows = db::db_query_rows(stored.value(), db::OneText{page_id});
  if (!rows) return db::to_command_error(rows.error());
  auto ids = db::collect_rows(rows.value(), [](const db::Row& r) { return db::row_text(r, 0); });
  if (!ids) return db::to_command_error(ids.error());
  std::set<std::string> existing(ids->begin(), ids->end());

  // Numbers its parameters as the insert below does, so one parameter list serves both. ?8 fills
  // both timestamps, which gives a block that stays a new created_at too.
  auto update = db::prepare(conn,
                            "UPDATE blocks SET parent_block_id = ?3, block_type = ?4, content = ?5, attributes = ?6, "
                            "sort_order = ?7, created_at = ?8, updated_at = ?8 WHERE id = ?1 AND page_id = ?2");
  if (!update) return db::to_command_error(update.error());
  auto insert = db::prepare(conn,
                            "INSERT INTO blocks (id, page_id, parent_block_id, block_type, content, attributes, "
                            "sort_order, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?8)");
  if (!insert) return db::to_command_error(insert.error());
  // Goes in list order: the check above made sure that a parent comes before its children, so its
  // row exists when a child names it.
  for (const auto& block : blocks) {
    db::SqlParams p{block.id,      std::string(page_id), block.parentBlockId, block.blockType,
                    block.content, block.attributes,     block.sortOrder,     now};
    // Erasing the id both tells a stored block from a new one and leaves in the set just the ids
    // to delete at the end.
    if (existing.erase(block.id)) {
      QV_TRY_DB(db::db_execute(update.value(), db::ParamList{p}));
    } else {
      QV_TRY_DB(db::db_execute(insert.value(), db::ParamList{p}));
    }
  }
  auto drop = db::prepare(conn, "DELETE FROM blocks WHERE id = ?1 AND page_id = ?2");
  if (!drop) return db::to_command_error(drop.error());
  // Deletes come last because deleting a parent takes its children along by cascade. If a is
  // dropped and its child c moves to the top level, c must have lost its old parent before a goes.
  for (const auto& id : existing) QV_TRY_DB(db::db_execute(drop.value(), db::TwoTexts{id, page_id}));
  return ok();
}

// Begins its own transaction, so it must not be called inside one: SQLite refuses a nested BEGIN.
// Errors up to the COMMIT leave the stored page as it was; an error from the indexing after it is
// returned although the rows are already stored.
Result<void> save_page_content(sqlite3* conn, std::string_view page_id, const std::vector<vault::ContentBlock>& blocks,
                               bool take_version, const std::optional<vault::PageInk>& ink,
                               std::optional<std::int64_t> expected_revision) {
  // The audio steps rewrite blocks, so they work on a copy; everything below must use the copy, or
  // the resolved anchors and kept transcripts would be lost.
  std::vector<vault::ContentBlock> copies = blocks;
  QV_TRY(resolve_block_audio_anchor(conn, page_id, copies));
  QV_TRY(carry_over_audio_transcriptions(conn, page_id, copies));
  QV_TRY_DB(db::run_statement(conn, "BEGIN DEFERRED"));
  // The steps sit in a lambda so that an early return leaves only the lambda, and each failure
  // inside it reaches the single rollback below.
  auto body = [&]() -> Result<std::string> {
    if (expected_revision) QV_TRY(check_page_revision(conn, page_id, *expected_revision));
    // Has to precede replace_page_blocks, since the version keeps the page as it was before this
    // save.
    if (take_version) QV_TRY(save_page_version(conn, page_id));
    QV_TRY(copy_audio_of_blocks(conn, page_id, copies));
    // One time for the block rows and the revision bump, so they agree.
    std::int64_t t = now_millis();
    QV_TRY(replace_page_blocks(conn, page_id, copies, t));
    if (ink) QV_TRY(vault::add_ink_strokes(conn, page_id, *ink, resolve_audio_anchor));
    // The bump shares the transaction with the rows, so the revision moves exactly when the
    // content does. It yields the workspace, which the catalog mark after the commit needs.
    auto workspace = db::bump_page_revision(conn, page_id, t);
    if (!workspace) return db::to_command_error(workspace.error());
    return std::move(workspace).value();
  }();
  if (!body) return rollback_with(conn, std::move(body).error());
  // SQLite can leave the transaction open when COMMIT fails, for instance when the database is
  // busy, so it is rolled back to leave the connection usable for the next BEGIN.
  if (auto committed = db::run_statement(conn, "COMMIT"); !committed)
    return rollback_with(conn, db::to_command_error(committed.error()));
  // Waits for the commit, so a save that was rolled back does not mark the catalog.
  vault::task_catalog::mark_catalog_changed(*body);
  return index_page_links(conn, page_id, copies);
}

// Stored rows win over the page file, which is read only when the page has none. Loading can
// therefore write: a page without rows is saved once here, which also bumps its revision. The
// anchor matters only if the file brings no blocks either.
Result<std::vector<vault::ContentBlock>> load_or_seed_page_blocks(sqlite3* conn, std::string_view page_id,
                                                                  const std::optional<vault::AudioAnchor>& anchor) {
  auto stored = vault::load_page_blocks(conn, page_id);
  if (!stored) return std::move(stored).error();
  if (!stored->empty()) return stored;
  auto file = vault::read_page_file(conn, page_id);
  if (!file) return std::move(file).error();
  std::vector<vault::ContentBlock> blocks;
  std::optional<vault::PageInk> ink;
  if (*file) {
    blocks = std::move((*file)->blocks);
    ink = std::move((*file)->ink);
  }
  // Gives the editor at least one block to work in. Ink found in the file is still saved when its
  // block list is empty.
  if (blocks.empty()) {
    std::string attributes = "{}";
    if (anchor) {
      json::Value wrapped = json::Value::object();
      wrapped.members.push_back(json::Member{"audioAnchor", vault::audio_anchor_to_json(*anchor)});
      attributes = vault::json_value_to_string(wrapped);
    }
    blocks.push_back(vault::new_content_block(page_id, "paragraph", "", attributes));
  }
  // Takes no version, as there are no stored blocks to keep, and expects no revision, as no client
  // edit is involved.
  QV_TRY(save_page_content(conn, page_id, blocks, false, ink, std::nullopt));
  // Reads the rows back instead of returning the local list, because the save resolves anchors on
  // its own copy.
  return vault::load_page_blocks(conn, page_id);
}

Result<ContentSnapshot> build_content_snapshot(sqlite3* conn, std::string_view page_id,
                                               const std::optional<vault::AudioAnchor>& anchor) {
  auto blocks = load_or_seed_page_blocks(conn, page_id, anchor);
  if (!blocks) return std::move(blocks).error();
  // Read after the blocks, because seeding bumps the revision; an earlier reading would make the
  // client's next save fail as a conflict.
  auto revision = db::read_page_revision(conn, page_id);
  if (!revision) return db::to_command_error(revision.error());
  return ContentSnapshot{std::move(blocks).value(), *revision};
}

// A page without rows is seeded first, so the new block then follows the seeded ones. The block
// returned is the one built here, not read back from the database.
Result<vault::ContentBlock> append_block_to_page(sqlite3* conn, std::string_view page_id, std::string_view block_type,
                                                 std::string content, std::string attributes) {
  auto blocks = load_or_seed_page_blocks(conn, page_id, std::nullopt);
  if (!blocks) return std::move(blocks).error();
  vault::ContentBlock added;
  added.id = new_id();
  added.pageId = std::string(page_id);
  added.blockType = std::string(block_type);
  added.content = std::move(content);
  added.attributes = std::move(attributes);
  // Blocks numbered from 0 make the count the next free place: three blocks hold 0 to 2 and the
  // new one gets 3.
  added.sortOrder = static_cast<std::int64_t>(blocks->size());
  blocks->push_back(added);
  QV_TRY(save_page_content(conn, page_id, *blocks, true, std::nullopt, std::nullopt));
  return added;
}

router::Answer save_content_blocks(router::Call& call) {
  auto page_id = router::read_arg<std::string>(call, "pageId");
  if (!page_id) return std::move(page_id).error();
  auto inputs = router::read_arg<std::vector<vault::ContentBlockInput>>(call, "blocks");
  if (!inputs) return std::move(inputs).error();
  auto expected = router::read_arg<std::int64_t>(call, "expectedRevision");
  if (!expected) return std::move(expected).error();
  if (auto checked = check_block_types(*inputs); !checked) return std::move(checked).error();
  auto database = page::database_of(call);
  if (!database) return std::move(database).error();
  return page::json_answer(page::with_connection(**database, [&](sqlite3* conn) -> Result<std::string> {
    std::vector<vault::ContentBlock> blocks;
    blocks.reserve(inputs->size());
    for (std::size_t i = 0; i < inputs->size(); ++i) {
      const auto& in = (*inputs)[i];
      vault::ContentBlock b;
      // A parent sent without an id gets one its children cannot know, so a block that others name
      // must come with its id.
      b.id = in.id ? *in.id : new_id();
      b.pageId = *page_id;
      b.parentBlockId = in.parentBlockId;
      b.blockType = in.blockType;
      b.content = in.content;
      b.attributes = in.attributes.value_or("{}");
      // The position in the request decides the order, so the first block gets 0 whatever was
      // stored before.
      b.sortOrder = static_cast<std::int64_t>(i);
      blocks.push_back(std::move(b));
    }
    QV_TRY(save_page_content(conn, *page_id, blocks, true, std::nullopt, *expected));
    // Built from the database so that the client receives the generated ids and the new revision.
    // After an empty list was saved, this step seeds the page again.
    auto snapshot = build_content_snapshot(conn, *page_id, std::nullopt);
    if (!snapshot) return std::move(snapshot).error();
    return snapshot_to_json(*snapshot);
  }));
}

// The anchor is optional and reaches the page only if the page has to be seeded with an empty
// paragraph.
router::Answer load_content_snapshot(router::Call& call) {
  auto page_id = router::read_arg<std::string>(call, "pageId");
  if (!page_id) return std::move(page_id).error();
  auto anchor = router::read_optional_arg<vault::AudioAnchor>(call, "audioAnchor");
  if (!anchor) return std::move(anchor).error();
  auto database = page::database_of(call);
  if (!database) return std::move(database).error();
  return page::json_answer(page::with_connection(**database, [&](sqlite3* conn) -> Result<std::string> {
    auto snapshot = build_content_snapshot(conn, *page_id, *anchor);
    if (!snapshot) return std::move(snapshot).error();
    return snapshot_to_json(*snapshot);
  }));
}

}  // namespace quorvane_lib::commands::content
