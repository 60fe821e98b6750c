/*
 * Keeps the audio_segment rows of search_documents in step with the transcripts in audio blocks,
 * and answers searches over them. reindex_audio_segments scans the blocks, works out the rows they
 * should have and merges these with the stored rows, writing just the differences.
 * search_audio_segments finds rows by their normalised body, then reads the live transcript again
 * to confirm the match and find the time offset. Both sides depend on normalize_search_text giving
 * query and body the same form, and on the entity id holding page, block and segment position as a
 * JSON array.
 */
#include "commands/audio_search/audio_search.h"

#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <map>

#include "db/statement.h"
#include "json/parse.h"
#include "json/write.h"
#include "vault/unicode.h"

namespace quorvane_lib::commands::audio_search {

namespace {


// Adds one character that is already lower-case; an ASCII capital would count as a separator. A
// separator only sets `gap`, and the space is written when the next kept character arrives, so the
// text never starts or ends with a space: "Hello, World!" lower-cased gives "hello world".
void append_normalized(std::string& out, bool& gap, char32_t c) {
  const bool kept = c < 0x80 ? ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) : vault::is_alphanumeric(c);
  if (!kept) {
    gap = true;
    return;
  }
  if (gap && !out.empty()) out.push_back(' ');
  gap = false;
  vault::append_utf8(out, c);
}

// What the page and the block give every row of the block.
struct BlockPlace {
  std::string workspace_id;
  std::string title;
  std::int64_t updated_at = 0;
};

// `place` is an index into the list of BlockPlace, so the segments of one block share its
// workspace, title and time instead of copying them.
struct WantedRow {
  std::string entity_id;
  std::size_t place = 0;
  std::string body;
};

// The bytes of a column as SQLite holds them, valid until the next step.
std::string_view column_bytes(const db::Row& row, int index) {
  const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(row.stmt, index));
  const int size = sqlite3_column_bytes(row.stmt, index);
  return data ? std::string_view(data, static_cast<std::size_t>(size)) : std::string_view();
}

// A row whose id is not one of the readable segments still stands for a
// segment when its block's segments array is longer than its position.
bool stands_for_a_segment(std::string_view entity_id,
                          const std::map<std::pair<std::string, std::string>, std::size_t>& standing) {
  // An id that is not a three-element array of string, string and non-negative integer stands for
  // nothing, so reindexing removes its row.
  auto parsed = json::parse(entity_id);
  if (!parsed || !parsed->is_array() || parsed->items.size() != 3) return false;
  const auto& items = parsed->items;
  auto position = items[2].as_u64();
  if (!items[0].is_string() || !items[1].is_string() || !position) return false;
  auto found = standing.find({items[0].text, items[1].text});
  return found != standing.end() && *position < found->second;
}

// The column order is read by index in reindex_audio_segments. The time is the later of the page's
// and the block's, so a change to either one refreshes the rows. Blocks of trashed pages or
// workspaces are left out, which makes their rows disappear on reindexing.
constexpr std::string_view kBlocks =
    "SELECT b.page_id, b.id, p.workspace_id, p.title, CAST(b.attributes AS BLOB), max(p.updated_at, b.updated_at) "
    "FROM blocks b JOIN pages p ON p.id = b.page_id JOIN workspaces w ON w.id = p.workspace_id "
    "WHERE b.block_type = 'audio' AND p.deleted_at IS NULL AND w.deleted_at IS NULL";

constexpr std::string_view kRows =
    "SELECT entity_id, workspace_id, title, body, updated_at FROM search_documents "
    "WHERE entity_type = 'audio_segment'";
// A page's rows are the ids that start with its element: a range of the
// primary key, so a save does not open every row of every transcript.
constexpr std::string_view kPageRows = " AND entity_id >= ?1 AND entity_id < ?2";

// `["<page>",` and the first text after every id that starts with it.
std::pair<std::string, std::string> page_id_range(std::string_view page_id) {
  // For page `p1` the range runs from `["p1",` up to `["p1"-`. The closing quote is part of both
  // ends, so the rows of page `p10` fall outside it.
  std::string low = "[";
  json::append_string(low, page_id);
  std::string high = low;
  low.push_back(',');
  high.push_back('-');  // the byte after ','
  return {low, high};
}

}  // namespace

std::string normalize_search_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool gap = false;
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      char32_t c = byte;
      if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
      append_normalized(out, gap, c);
      ++i;
      continue;
    }
    // Takes the lead byte and up to three continuation bytes, so a single character at a time goes
    // to the decoder and is lower-cased without its neighbours.
    std::size_t next = i + 1;
    while (next < text.size() && next - i < 4 && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) ++next;
    for (char32_t c : vault::decode_utf8(text.substr(i, next - i))) {
      // The full mapping of the character alone, in the root locale.
      UChar source[2];
      // One code point needs at most two UTF-16 units, which is the size of `source`.
      int32_t length = 0;
      U16_APPEND_UNSAFE(source, length, static_cast<UChar32>(c));
      UChar lowered[8];
      UErrorCode status = U_ZERO_ERROR;
      int32_t produced = u_strToLower(lowered, 8, source, length, "", &status);
      // If lower-casing fails or does not fit in eight units, the character is used as it is
      // instead of being lost.
      if (U_FAILURE(status) || produced > 8) {
        append_normalized(out, gap, c);
        continue;
      }
      // One character can lower to several: U+0130 becomes `i` followed by the combining dot
      // U+0307. Each resulting code point is judged separately.
      for (int32_t k = 0; k < produced;) {
        UChar32 lower;
        U16_NEXT(lowered, k, produced, lower);
        append_normalized(out, gap, static_cast<char32_t>(lower));
      }
    }
    i = next;
  }
  return out;
}

// Asks for the words as well, because segment_offset_ms needs their start times; reindexing calls
// scan_transcript without them.
std::vector<IndexedSegment> indexed_transcript_segments(std::string_view attributes) {
  return scan_transcript(attributes, true).segments;
}

// The position is written as a bare number, which the search query checks with json_type. The ids
// go through the JSON writer, so quotes in them are escaped and the same input gives the same key.
std::string segment_entity_id(std::string_view page_id, std::string_view block_id, std::size_t position) {
  std::string out = "[";
  json::append_string(out, page_id);
  out.push_back(',');
  json::append_string(out, block_id);
  out.push_back(',');
  out.append(std::to_string(position));
  out.push_back(']');
  return out;
}

// Joins the normalised words with spaces and notes where each one ends. Words "Hello," at 0, "big"
// at 400 and "world" at 700 give "hello big world" with ends 5, 9 and 15; the query "big" is found
// at 6, the first end beyond 6 is 9, and the result is 400. The query must already be normalised.
std::uint64_t segment_offset_ms(const IndexedSegment& segment, std::string_view query) {
  std::string line;
  std::vector<std::pair<std::size_t, std::uint64_t>> ends;
  for (const auto& word : segment.words) {
    std::string text = normalize_search_text(word.text);
    // A word of punctuation alone would add a second space to the line and break matches that run
    // across it.
    if (text.empty()) continue;
    if (!line.empty()) line.push_back(' ');
    line.append(text);
    ends.emplace_back(line.size(), word.startMs);
  }
  const std::size_t at = query.empty() ? std::string::npos : line.find(query);
  if (at != std::string::npos) {
    for (const auto& [end, start] : ends)
      if (end > at) return start;
  }
  return segment.startMs;
}

}  // namespace quorvane_lib::commands::audio_search

namespace quorvane_lib::commands::content {

namespace as = audio_search;

// With a page id, blocks and rows are both narrowed to that page; without one, the whole index is
// rebuilt by comparison. Nothing is written until both reads are finished.
Result<void> reindex_audio_segments(sqlite3* handle, const std::optional<std::string>& page_id) {
  // What the blocks say now: per block its place and how many rows stand
  // for its segments (a damaged segment keeps its row with the old body);
  // per readable segment the row it should have.
  std::vector<as::BlockPlace> places;
  std::map<std::pair<std::string, std::string>, std::size_t> standing;
  std::vector<as::WantedRow> wanted;
  {
    std::string sql(as::kBlocks);
    if (page_id) sql.append(" AND b.page_id = ?1");
    auto stmt = db::prepare(handle, sql);
    if (!stmt) return db::to_command_error(stmt.error());
    db::SqlParams params;
    if (page_id) params.emplace_back(*page_id);
    auto rows = db::db_query_rows(stmt.value(), db::ParamList{params});
    if (!rows) return db::to_command_error(rows.error());
    while (true) {
      auto next = rows->next();
      if (!next) return db::to_command_error(next.error());
      if (!next.value()) break;
      const db::Row& row = *next.value();
      auto columns = db::read_columns<db::TextColumn, db::TextColumn, db::TextColumn, db::UserTextColumn>(row);
      if (!columns) return db::to_command_error(columns.error());
      auto attributes = db::row_blob_view(row, 4);
      if (!attributes) return db::to_command_error(attributes.error());
      auto updated_at = db::row_int(row, 5);
      if (!updated_at) return db::to_command_error(updated_at.error());
      const as::TranscriptScan scan = as::scan_transcript(attributes.value(), false);
      // A block with no segments gets no entry in `standing`, so rows left from an earlier
      // transcript are removed by the merge below.
      if (scan.standing == 0) continue;
      auto& [page, block, workspace, title] = columns.value();
      const std::size_t count = scan.standing;
      // The position in the id is the index in the scanned list. `places.size()` is the index this
      // block's place will get, since it is pushed after the loop.
      for (std::size_t i = 0; i < scan.segments.size(); ++i)
        wanted.push_back({as::segment_entity_id(page, block, i), places.size(),
                          as::normalize_search_text(scan.segments[i].text)});
      // Must come before the moves below only for workspace and title; page and block are copied
      // into the key. The count includes segments that could not be read.
      standing[{page, block}] = count;
      places.push_back({std::move(workspace), std::move(title), updated_at.value()});
    }
  }
  // The merge needs both lists in one order. std::string compares bytes, as SQLite's default
  // BINARY collation does, so position 10 sorts before position 2 on both sides.
  std::sort(wanted.begin(), wanted.end(),
            [](const as::WantedRow& a, const as::WantedRow& b) { return a.entity_id < b.entity_id; });

  // The rows as they are, in id order, merged with the wanted ones: a row
  // is compared where it lies, and only a difference is written.
  std::vector<std::string> gone;
  // Points into `wanted`, which must not grow or be re-sorted from here on.
  std::vector<const as::WantedRow*> writes;
  {
    std::string sql(as::kRows);
    // Must be as narrow as the block query: rows of other pages read here would find no entry in
    // `standing` and be deleted.
    if (page_id) sql.append(as::kPageRows);
    sql.append(" ORDER BY entity_id");
    auto stmt = db::prepare(handle, sql);
    if (!stmt) return db::to_command_error(stmt.error());
    db::SqlParams params;
    if (page_id) {
      auto [low, high] = as::page_id_range(*page_id);
      params.emplace_back(std::move(low));
      params.emplace_back(std::move(high));
    }
    auto rows = db::db_query_rows(stmt.value(), db::ParamList{params});
    if (!rows) return db::to_command_error(rows.error());
    std::size_t j = 0;
    while (true) {
      auto next = rows->next();
      if (!next) return db::to_command_error(next.error());
      if (!next.value()) break;
      const db::Row& row = *next.value();
      // A view into the current row; `gone` copies it, because the next step makes it invalid.
      const std::string_view id = as::column_bytes(row, 0);
      while (j < wanted.size() && std::string_view(wanted[j].entity_id) < id) writes.push_back(&wanted[j++]);
      // The loop above has queued the wanted ids that sort before this row, as they have no row
      // yet. Equal ids are compared field by field, and an unchanged row costs no write.
      if (j < wanted.size() && wanted[j].entity_id == id) {
        const as::WantedRow& want = wanted[j++];
        const as::BlockPlace& place = places[want.place];
        auto at = db::row_int(row, 4);
        if (!at) return db::to_command_error(at.error());
        if (as::column_bytes(row, 1) != place.workspace_id || as::column_bytes(row, 2) != place.title ||
            as::column_bytes(row, 3) != want.body || at.value() != place.updated_at)
          writes.push_back(&want);
        continue;
      }
      // No readable segment wants this row. If a transcript shrinks from five segments to three,
      // rows 3 and 4 are deleted. If one of five is damaged, the scan gives no segments but a
      // standing count of 5, so rows 0 to 4 keep their old bodies.
      if (!as::stands_for_a_segment(id, standing)) gone.emplace_back(id);
    }
    while (j < wanted.size()) writes.push_back(&wanted[j++]);
  }

  // Changes start after the scan of search_documents has ended, so no row is altered under the
  // running SELECT.
  if (!gone.empty()) {
    auto remove = db::prepare(handle, "DELETE FROM search_documents WHERE entity_type = 'audio_segment' AND entity_id = ?1");
    if (!remove) return db::to_command_error(remove.error());
    for (const auto& id : gone) QV_TRY_DB(db::db_execute(remove.value(), db::OneText{id}));
  }
  if (!writes.empty()) {
    // The same statement serves missing and differing rows: the conflict clause turns the insert
    // into an update when the id already exists.
    auto write = db::prepare(handle,
                             "INSERT INTO search_documents (entity_type, entity_id, workspace_id, title, body, updated_at) "
                             "VALUES ('audio_segment', ?1, ?2, ?3, ?4, ?5) "
                             "ON CONFLICT (entity_type, entity_id) DO UPDATE SET workspace_id = excluded.workspace_id, "
                             "title = excluded.title, body = excluded.body, updated_at = excluded.updated_at");
    if (!write) return db::to_command_error(write.error());
    for (const as::WantedRow* want : writes) {
      const as::BlockPlace& place = places[want->place];
      db::SqlParams params{want->entity_id, place.workspace_id, place.title, want->body, place.updated_at};
      QV_TRY_DB(db::db_execute(write.value(), db::ParamList{params}));
    }
  }
  return ok();
}

// The index row only proposes a hit; the segment text and offset come from the block's current
// attributes. Hits are ordered newest first, ties by entity id.
Result<std::vector<SearchHit>> search_audio_segments(sqlite3* handle, std::string_view query,
                                                     const std::optional<std::string>& workspace_id) {
  const std::string q = as::normalize_search_text(query);
  // A query of punctuation alone normalises to nothing, and the pattern `%%` would then match
  // every body.
  if (q.empty()) return std::vector<SearchHit>{};
  // The ids are opened only when they are JSON, and the position only when
  // it is an integer; the pattern and the workspace are bound.
  std::string sql =
      "WITH s AS (SELECT entity_id, "
      "  CASE WHEN json_valid(entity_id) THEN json_extract(entity_id, '$[0]') END AS page_id, "
      "  CASE WHEN json_valid(entity_id) THEN json_extract(entity_id, '$[1]') END AS block_id, "
      "  CASE WHEN json_valid(entity_id) AND json_type(entity_id, '$[2]') = 'integer' "
      "    THEN json_extract(entity_id, '$[2]') END AS position "
      "  FROM search_documents WHERE entity_type = 'audio_segment' AND body LIKE ?1), "
      "h AS (SELECT s.entity_id, p.id AS page_id, b.id AS block_id, p.workspace_id, p.title, s.position, "
      "  max(p.updated_at, b.updated_at) AS at "
      "  FROM s JOIN blocks b ON b.id = s.block_id AND b.block_type = 'audio' "
      "  JOIN pages p ON p.id = b.page_id AND p.id = s.page_id AND p.deleted_at IS NULL "
      "  JOIN workspaces w ON w.id = p.workspace_id AND w.deleted_at IS NULL ";
  if (workspace_id) sql.append("WHERE p.workspace_id = ?2 ");
  // The attributes are fetched for the 60 rows kept, not sorted with all.
  sql.append("ORDER BY at DESC, s.entity_id ASC LIMIT 60) "
             "SELECT h.entity_id, h.page_id, h.block_id, h.workspace_id, h.title, CAST(b.attributes AS BLOB), "
             "h.position, h.at FROM h JOIN blocks b ON b.id = h.block_id ORDER BY h.at DESC, h.entity_id ASC");
  auto stmt = db::prepare(handle, sql);
  if (!stmt) return db::to_command_error(stmt.error());
  // `%` and `_` do not survive normalisation, so the query cannot bring LIKE wildcards of its own.
  db::SqlParams params{"%" + q + "%"};
  if (workspace_id) params.emplace_back(*workspace_id);
  auto rows = db::db_query_rows(stmt.value(), db::ParamList{params});
  if (!rows) return db::to_command_error(rows.error());

  std::vector<SearchHit> hits;
  while (true) {
    auto next = rows->next();
    if (!next) return db::to_command_error(next.error());
    if (!next.value()) break;
    const db::Row& row = *next.value();
    auto columns = db::read_columns<db::TextColumn, db::TextColumn, db::TextColumn, db::TextColumn,
                                    db::UserTextColumn>(row);
    if (!columns) return db::to_command_error(columns.error());
    auto attributes = db::row_blob_view(row, 5);
    if (!attributes) return db::to_command_error(attributes.error());
    auto position = db::row_opt_int(row, 6);
    if (!position) return db::to_command_error(position.error());
    auto at = db::row_int(row, 7);
    if (!at) return db::to_command_error(at.error());
    // Rows dropped here and below have already counted towards the LIMIT, so a search can return
    // fewer than 60 hits.
    if (!position.value() || *position.value() < 0) continue;
    auto segments = as::indexed_transcript_segments(attributes.value());
    // The transcript may have become shorter or damaged since the row was written; a damaged one
    // gives an empty list.
    if (static_cast<std::uint64_t>(*position.value()) >= segments.size()) continue;
    const auto& segment = segments[static_cast<std::size_t>(*position.value())];
    // The stored body can be older than the block, so the match is confirmed against the present
    // text before it is shown.
    if (as::normalize_search_text(segment.text).find(q) == std::string::npos) continue;
    auto& [entity_id, page, block, workspace, title] = columns.value();
    SearchHit hit;
    hit.entity_type = "audio_segment";
    hit.entity_id = std::move(entity_id);
    hit.workspace_id = std::move(workspace);
    hit.title = std::move(title);
    // The excerpt is the segment's text as stored in the transcript, with its capitals and
    // punctuation, not the normalised body.
    hit.excerpt = segment.text;
    hit.updated_at = at.value();
    hit.audio_destination = AudioDestination{page, block, as::segment_offset_ms(segment, q)};
    hits.push_back(std::move(hit));
  }
  return hits;
}

}  // namespace quorvane_lib::commands::content
