/*
 * Keeps the library elements of a workspace, which are either images or ink drawings, and places
 * them in pages. For an image the content column holds the path of a file in the vault; for ink it
 * holds the JSON text of the strokes. Single loads and the listing both read rows with
 * read_library_element_row, and element_from_row then parses ink content into strokes. Insert,
 * rename and delete each call mark_catalog_changed for the workspace ahead of their statement. The
 * functions at the end write elements and inserted content as JSON.
 */
#include "commands/library_element/library.h"

#include <cmath>
#include <filesystem>
#include <limits>
#include <utility>

#include "commands/audio/anchors/anchors.h"
#include "commands/audio/anchors/documents.h"
#include "commands/image/blob.h"
#include "commands/image/vault_file.h"
#include "core/i18n.h"
#include "core/ids.h"
#include "core/read_file.h"
#include "db/statement.h"
#include "json/json.h"
#include "json/number.h"
#include "vault/records_json.h"
#include "vault/task_catalog.h"
#include "vault/unicode.h"

namespace quorvane_lib::commands::library_element {

namespace {

// read_library_element_row reads these columns by index 0 to 8, so the two must change together.
constexpr std::string_view kElementQuery =
    "SELECT id, workspace_id, name, kind, content, width, height, created_at, updated_at FROM library_elements";

std::string_view kind_text(ElementKind kind) { return kind == ElementKind::Image ? "image" : "ink"; }

CommandError invalid(std::string_view key, Placeholders values = {}) {
  return CommandError::invalid(translate(key, values));
}

db::DbResult<LibraryElementRow> read_library_element_row(const db::Row& row) {
  LibraryElementRow out;
  auto text = [&](int index, std::string& into) -> db::DbResult<void> {
    auto value = db::row_text(row, index);
    if (!value) return std::move(value).error();
    into = std::move(value).value();
    return {};
  };
  if (auto r = text(0, out.element.id); !r) return std::move(r).error();
  if (auto r = text(1, out.element.workspace_id); !r) return std::move(r).error();
  if (auto r = text(2, out.element.name); !r) return std::move(r).error();
  std::string kind;
  if (auto r = text(3, kind); !r) return std::move(r).error();
  // Any stored kind other than "image" is taken as ink.
  out.element.kind = kind == "image" ? ElementKind::Image : ElementKind::Ink;
  if (auto r = text(4, out.content); !r) return std::move(r).error();
  auto width = db::row_number(row, 5);
  if (!width) return std::move(width).error();
  auto height = db::row_number(row, 6);
  if (!height) return std::move(height).error();
  auto created = db::row_int(row, 7);
  if (!created) return std::move(created).error();
  auto updated = db::row_int(row, 8);
  if (!updated) return std::move(updated).error();
  out.element.width = *width;
  out.element.height = *height;
  out.element.created_at = *created;
  out.element.updated_at = *updated;
  return out;
}

Result<std::string> workspace_vault(sqlite3* conn, std::string_view workspace_id) {
  auto vault = db::query_one_sql<db::TextColumn>(conn, "SELECT vault_path FROM workspaces WHERE id = ?1",
                                                 db::OneText{workspace_id});
  if (!vault) return db::to_command_error(vault.error());
  return std::move(vault).value();
}

bool finite_points(const std::vector<float>& points) {
  for (float v : points)
    if (!std::isfinite(v)) return false;
  return true;
}

void write_strokes(std::string& out, const std::vector<ElementStroke>& strokes) {
  out += '[';
  for (std::size_t i = 0; i < strokes.size(); ++i) {
    if (i) out += ',';
    json::write(out, strokes[i]);
  }
  out += ']';
}

}  // namespace

CommandError library_encode_error(std::string_view detail) {
  return invalid("error.library.encode", {{"detail", detail}});
}

Result<std::string> check_element_name(std::string_view name) {
  // Names are stored trimmed, and one made of blanks alone counts as empty.
  std::string_view trimmed = vault::trim(name);
  if (trimmed.empty()) return invalid("error.library.empty_name");
  return std::string(trimmed);
}

Result<std::pair<std::string, std::string>> load_page_workspace_and_type(sqlite3* conn, std::string_view page_id) {
  auto found = db::query_one_sql<db::TextColumn>(conn, "SELECT workspace_id FROM pages WHERE id = ?1",
                                                 db::OneText{page_id});
  if (!found) {
    if (db::is_no_row(found.error())) return invalid("error.unknown.page", {{"value", page_id}});
    return db::to_command_error(found.error());
  }
  // The page was found just above, so a failure here is passed on as a plain database error.
  auto type = db::query_one_sql<db::TextColumn>(conn, "SELECT page_type FROM pages WHERE id = ?1",
                                                db::OneText{page_id});
  if (!type) return db::to_command_error(type.error());
  return std::pair{std::move(found).value(), std::move(type).value()};
}

Result<LibraryElementRow> load_library_element(sqlite3* conn, std::string_view id) {
  auto stmt = db::prepare(conn, std::string(kElementQuery) + " WHERE id = ?1");
  if (!stmt) return db::to_command_error(stmt.error());
  auto row = db::db_query_row(stmt.value(), db::OneText{id}, read_library_element_row);
  if (!row) {
    if (db::is_no_row(row.error())) return invalid("error.library.unknown", {{"id", id}});
    return db::to_command_error(row.error());
  }
  return std::move(row).value();
}

Result<LibraryElement> element_from_row(const LibraryElementRow& row) {
  LibraryElement element = row.element;
  // An image keeps its strokes empty; its path stays in row.content and is not part of the
  // element.
  if (element.kind == ElementKind::Image) return element;
  auto content = read_ink_content(row.content);
  // The name in the message tells which element of a listing could not be read.
  if (!content)
    return invalid("error.library.damaged", {{"name", element.name}, {"detail", content.error().text()}});
  element.strokes = std::move(content->strokes);
  return element;
}

Result<LibraryElement> insert_library_element_row(sqlite3* conn, std::string_view workspace_id, std::string name,
                                                  ElementKind kind, double width, double height,
                                                  const std::string& content) {
  std::int64_t now = now_millis();
  std::string id = new_id();
  vault::task_catalog::mark_catalog_changed(workspace_id);
  db::SqlParams p{id, std::string(workspace_id), name, kind_text(kind), content, width, height, now};
  // One time serves as ?8 for both created_at and updated_at, so a new element has the two equal.
  QV_TRY_DB(db::execute_sql(conn,
                            "INSERT INTO library_elements (id, workspace_id, name, kind, content, width, height, "
                            "created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?8)",
                            db::ParamList{p}));
  return LibraryElement{std::move(id), std::string(workspace_id), std::move(name), kind, width, height, {}, now, now};
}

Result<LibraryElement> save_image_element(sqlite3* conn, std::string_view page_id, std::string_view name, double width,
                                          double height, const image::CheckedImage& image) {
  // The name and page are checked before the blob is written, so a blank name or an unknown page
  // leaves no file.
  auto trimmed = check_element_name(name);
  if (!trimmed) return std::move(trimmed).error();
  auto page = load_page_workspace_and_type(conn, page_id);
  if (!page) return std::move(page).error();
  auto vault = workspace_vault(conn, page->first);
  if (!vault) return std::move(vault).error();
  // The file comes before the row because its path is the row's content.
  auto path = image::write_blob_file(*vault, image.bytes, image.content_hash, image.type.extension);
  if (!path) return std::move(path).error();
  return insert_library_element_row(conn, page->first, std::move(trimmed).value(), ElementKind::Image, width, height,
                                    *path);
}

Result<LibraryElement> build_ink_element(sqlite3* conn, std::string_view page_id, std::string_view name,
                                         std::vector<ElementStroke> strokes) {
  auto trimmed = check_element_name(name);
  if (!trimmed) return std::move(trimmed).error();
  if (strokes.empty()) return invalid("error.library.no_stroke");
  constexpr float inf = std::numeric_limits<float>::infinity();
  // Starting from opposite infinities lets the first point set all four bounds. With at least one
  // stroke, and at least one point in each, no bound stays infinite.
  float min_x = inf, min_y = inf, max_x = -inf, max_y = -inf;
  for (auto& stroke : strokes) {
    if (stroke.tool != "pen" && stroke.tool != "marker" && stroke.tool != "highlighter")
      return invalid("error.unknown.ink_tool", {{"value", stroke.tool}});
    // The first test refuses NaN and infinity, the second zero and negative widths.
    if (!std::isfinite(stroke.width) || !(stroke.width > 0)) return invalid("error.validation.stroke_width");
    if (stroke.points.empty()) return invalid("error.validation.stroke_no_point");
    // Numbers that are not finite would spoil the bounds below, and JSON has no form for them.
    if (stroke.points.size() % 5 != 0 || !finite_points(stroke.points)) return invalid("error.library.stroke_points");
    // These members tie a stroke to its former layer or describe its old position, which the shift
    // below makes wrong. Other extra members, such as audioAnchor, are kept and stored.
    for (const char* key : {"id", "sourceId", "layerId", "pointCount", "zIndex", "minX", "minY", "maxX", "maxY"})
      stroke.extras.erase(key);
    for (std::size_t i = 0; i < stroke.points.size(); i += 5) {
      min_x = std::min(min_x, stroke.points[i]);
      max_x = std::max(max_x, stroke.points[i]);
      min_y = std::min(min_y, stroke.points[i + 1]);
      max_y = std::max(max_y, stroke.points[i + 1]);
    }
  }
  // Moves the drawing so that its bounds start at 0, 0. Points (10, 5) and (30, 25) become (0, 0)
  // and (20, 20), with width and height 20; the other three numbers of a point stay. This needs a
  // second pass, as the bounds cover all strokes.
  for (auto& stroke : strokes)
    for (std::size_t i = 0; i < stroke.points.size(); i += 5) {
      stroke.points[i] -= min_x;
      stroke.points[i + 1] -= min_y;
    }
  // The size measures the points alone; the width of a stroke is not added.
  float width = max_x - min_x;
  float height = max_y - min_y;
  // Points far apart overflow the 32-bit difference: such a drawing could
  // only be stored with nulls that no later listing could read.
  bool finite = std::isfinite(width) && std::isfinite(height);
  for (const auto& stroke : strokes) finite = finite && finite_points(stroke.points);
  if (!finite) return invalid("error.library.stroke_points");

  auto page = load_page_workspace_and_type(conn, page_id);
  if (!page) return std::move(page).error();
  InkContent content{std::move(strokes)};
  std::string text = json::to_compact_string(content);
  // Resolving works on the document's text, so the strokes are serialized first; the resolved text
  // is what gets stored.
  auto resolved = audio::anchors::resolve_audio_anchors_in_document(conn, text);
  if (!resolved) return std::move(resolved).error();
  // Read back when the text changed, so that the strokes returned to the caller are the ones
  // stored.
  if (*resolved != text) {
    auto reread = read_ink_content(*resolved);
    if (!reread) return library_encode_error(reread.error().text());
    content = std::move(reread).value();
  }
  auto element = insert_library_element_row(conn, page->first, std::move(trimmed).value(), ElementKind::Ink,
                                            static_cast<double>(width), static_cast<double>(height), *resolved);
  if (!element) return std::move(element).error();
  element->strokes = std::move(content.strokes);
  return element;
}

Result<std::string> read_library_image_bytes(sqlite3* conn, std::string_view id) {
  auto row = load_library_element(conn, id);
  if (!row) return std::move(row).error();
  // For ink the content is JSON text and not a path, so the kind is checked before the content is
  // used as one.
  if (row->element.kind != ElementKind::Image)
    return invalid("error.library.not_an_image", {{"name", row->element.name}});
  auto relative = image::check_vault_image_path(row->content);
  if (!relative) return std::move(relative).error();
  auto vault = workspace_vault(conn, row->element.workspace_id);
  if (!vault) return std::move(vault).error();
  // A link in the vault may not lead the read outside it.
  auto inside = image::confine_to_vault(*vault, *relative);
  if (!inside) return CommandError::invalid("not a path inside the vault: " + row->content);
  // The size limit is the largest 64-bit value, so in effect there is none; the last argument is
  // the error for something that is no regular file.
  return read_regular_file(inside->string(), std::numeric_limits<std::uint64_t>::max(),
                           CommandError::io(inside->string() + " is not a regular file"));
}

Result<std::vector<LibraryElement>> list_all_library_elements(sqlite3* conn) {
  // NOCASE folds ASCII letters, so "ant" comes before "Bee". Equal names follow by creation time
  // and then rowid, which keeps the order the same between calls.
  auto stmt = db::prepare(conn, std::string(kElementQuery) + " ORDER BY name COLLATE NOCASE, created_at, rowid");
  if (!stmt) return db::to_command_error(stmt.error());
  auto rows = db::db_query_rows(stmt.value(), db::NoParams{});
  if (!rows) return db::to_command_error(rows.error());
  std::vector<LibraryElement> out;
  while (true) {
    auto next = rows->next();
    if (!next) return db::to_command_error(next.error());
    // A successful but empty result marks the end of the rows.
    if (!*next) break;
    auto row = read_library_element_row(**next);
    if (!row) return db::to_command_error(row.error());
    auto element = element_from_row(*row);
    // One ink element that cannot be parsed fails the whole listing.
    if (!element) return std::move(element).error();
    out.push_back(std::move(element).value());
  }
  return out;
}

Result<LibraryElement> rename_library_element_row(sqlite3* conn, std::string_view id, std::string_view name) {
  auto trimmed = check_element_name(name);
  if (!trimmed) return std::move(trimmed).error();
  // Loading first turns an unknown id into an error, as the update alone would match no row and
  // still succeed. It also gives the workspace to mark.
  auto row = load_library_element(conn, id);
  if (!row) return std::move(row).error();
  std::int64_t now = now_millis();
  vault::task_catalog::mark_catalog_changed(row->element.workspace_id);
  db::SqlParams p{std::string(id), *trimmed, now};
  QV_TRY_DB(db::execute_sql(conn, "UPDATE library_elements SET name = ?2, updated_at = ?3 WHERE id = ?1",
                            db::ParamList{p}));
  // The loaded row is brought up to date by hand instead of being read again.
  row->element.name = std::move(trimmed).value();
  row->element.updated_at = now;
  return element_from_row(*row);
}

Result<void> delete_library_element_row(sqlite3* conn, std::string_view id) {
  auto row = load_library_element(conn, id);
  if (!row) return std::move(row).error();
  vault::task_catalog::mark_catalog_changed(row->element.workspace_id);
  // Removes the row alone: for an image, the file that its content names is not touched here.
  QV_TRY_DB(db::execute_sql(conn, "DELETE FROM library_elements WHERE id = ?1", db::OneText{id}));
  return ok();
}

Result<LibraryElementContent> insert_element_into_page(sqlite3* conn, std::string_view id, std::string_view page_id) {
  auto row = load_library_element(conn, id);
  if (!row) return std::move(row).error();
  auto page = load_page_workspace_and_type(conn, page_id);
  if (!page) return std::move(page).error();
  LibraryElementContent out;
  out.kind = row->element.kind;
  // Ink strokes are not stored in the page here. They go back to the caller with the drawing's
  // size, and this branch accepts a page of any type.
  if (row->element.kind == ElementKind::Ink) {
    auto element = element_from_row(*row);
    if (!element) return std::move(element).error();
    for (auto& stroke : element->strokes) {
      auto found = stroke.extras.find("audioAnchor");
      if (found == stroke.extras.end()) continue;
      auto anchor = json::read<vault::AudioAnchor>(found->second);
      if (!anchor) return CommandError::invalid(anchor.error().message);
      // The anchor is resolved for the target page, which can differ from the page the element was
      // saved from. The result replaces the member in the returned strokes; the library row stays
      // as it is.
      QV_TRY(audio::anchors::resolve_audio_anchor(conn, page_id, *anchor));
      found->second = vault::audio_anchor_to_json(*anchor);
    }
    out.strokes = std::move(element->strokes);
    out.width = element->width;
    out.height = element->height;
    return out;
  }
  // The page type matters for images alone, and it is tested before the file is read.
  if (page->second != "markdown") return invalid("error.library.image_on_text_page");
  auto bytes = read_library_image_bytes(conn, id);
  if (!bytes) return std::move(bytes).error();
  // The bytes are checked again on the way out, since the file in the vault can have changed after
  // it was saved.
  auto checked = image::check_image_bytes(std::move(bytes).value());
  if (!checked) return std::move(checked).error();
  auto stored = image::store_page_image(conn, page_id, row->element.name, *checked);
  if (!stored) return std::move(stored).error();
  // The path given back is the one from storing the image for the page, not the content of the
  // library row.
  out.path = std::move(stored->path);
  return out;
}

void serialize_library_element(std::string& out, const LibraryElement& element) {
  out += "{\"id\":";
  json::append_string(out, element.id);
  out += ",\"workspaceId\":";
  json::append_string(out, element.workspace_id);
  out += ",\"name\":";
  json::append_string(out, element.name);
  out += ",\"kind\":";
  json::append_string(out, kind_text(element.kind));
  out += ",\"width\":";
  json::append_f64(out, element.width);
  out += ",\"height\":";
  json::append_f64(out, element.height);
  // An image has no strokes and gives an empty array, so the member is present for both kinds.
  out += ",\"strokes\":";
  write_strokes(out, element.strokes);
  out += ",\"createdAt\":";
  json::append_i64(out, element.created_at);
  out += ",\"updatedAt\":";
  json::append_i64(out, element.updated_at);
  out += '}';
}

std::string library_element_to_json(const LibraryElement& element) {
  std::string out;
  serialize_library_element(out, element);
  return out;
}

std::string serialize_library_element_content(const LibraryElementContent& content) {
  std::string out = "{\"kind\":";
  json::append_string(out, kind_text(content.kind));
  // The two kinds give different members: an image its path, ink its strokes, width and height.
  if (content.kind == ElementKind::Image) {
    out += ",\"path\":";
    json::append_string(out, content.path);
    return out + "}";
  }
  out += ",\"strokes\":";
  write_strokes(out, content.strokes);
  out += ",\"width\":";
  json::append_f64(out, content.width);
  out += ",\"height\":";
  json::append_f64(out, content.height);
  return out + "}";
}

}  // namespace quorvane_lib::commands::library_element
