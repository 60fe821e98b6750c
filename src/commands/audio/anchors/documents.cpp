/*
 * Rewrites JSON document texts so that their audio anchors carry the recording itself as a data
 * url. The text is parsed, DocumentWalk changes the value in place while it descends, and only a
 * reported change leads to new text; otherwise the caller gets the old text back. Workspace ids
 * and encoded recordings are kept in EmbeddedRecordings, which a caller can share over many
 * documents to avoid reading a file twice. The first error stops the walk, and no partly changed
 * document is returned.
 */
#include "commands/audio/anchors/documents.h"

#include <algorithm>
#include <numeric>
#include <optional>
#include <vector>

#include "commands/audio/anchors/anchors.h"
#include "json/base64.h"
#include "json/json.h"
#include "vault/records_json.h"

namespace quorvane_lib::commands::audio::anchors {

namespace {

class DocumentWalk {
 public:
  DocumentWalk(sqlite3* conn, EmbeddedRecordings& seen) : conn_(conn), seen_(seen) {}

  // Whether anything under the value changed.
  Result<bool> walk(json::Value& value) {
    bool changed = false;
    if (value.is_array()) {
      for (auto& item : value.items) {
        auto walked = walk(item);
        if (!walked) return std::move(walked).error();
        changed = *walked || changed;
      }
    } else if (value.is_object()) {
      return walk_object(value);
    }
    return changed;
  }

 private:
  Result<bool> walk_object(json::Value& object) {
    bool changed = false;
    json::Value* anchor_value = nullptr;
    for (auto& member : object.members)
      if (member.key == "audioAnchor") {
        anchor_value = &member.value;
        break;
      }
    if (anchor_value) {
      auto embedded = embed_anchor(*anchor_value);
      if (!embedded) return std::move(embedded).error();
      changed = *embedded;
    }
    // The object's own anchor is done by now; the other members follow in key order, with equal
    // keys in their stored order. Indices are sorted and not the members, because moving those
    // would reorder the document and make anchor_value point at another member.
    std::vector<std::size_t> order(object.members.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return object.members[a].key < object.members[b].key; });
    for (std::size_t i : order) {
      json::Member& member = object.members[i];
      if (&member.value == anchor_value) continue;
      if (member.key != "attributes") {
        auto walked = walk(member.value);
        if (!walked) return std::move(walked).error();
        changed = *walked || changed;
        continue;
      }
      // Attributes held as a JSON value and not as text are passed over without looking inside.
      if (!member.value.is_string()) continue;
      auto nested = json::parse(member.value.string());
      // Broken attribute text fails the whole document here, whereas resolve_block_audio_anchor
      // skips such a block.
      if (!nested) return CommandError::invalid(nested.error().text());
      auto walked = walk(*nested);
      if (!walked) return std::move(walked).error();
      if (!*walked) continue;
      member.value = json::Value::from_string(vault::json_value_to_string(*nested));
      changed = true;
    }
    return changed;
  }

  // Whether the anchor changed. An anchor that reads the same keeps its
  // value as it stands, key order and all.
  Result<bool> embed_anchor(json::Value& value) {
    auto read = json::read<vault::AudioAnchor>(value, json::document_options());
    if (!read) return CommandError::invalid(read.error().text());
    vault::AudioAnchor anchor = *read;
    const std::string* data = nullptr;
    // An anchor that already holds a data url is not looked up at all, so it compares equal below
    // and stays as it is.
    if (!anchor.url || !anchor.url->starts_with("data:")) {
      QV_TRY(fill_anchor_from_recording(conn_, anchor));
      if (anchor.url) {
        auto embedded = embedded_recording(*anchor.url);
        if (!embedded) return std::move(embedded).error();
        if (**embedded) data = &***embedded;
      }
    }
    // When no vault holds the file, data stays null, yet the anchor can still change through the
    // path url and the capped offset that the lookup by id filled in.
    const bool same_url = data ? read->url == *data : anchor.url == read->url;
    if (same_url && anchor.offsetMs == read->offsetMs && anchor.recordingId == read->recordingId) return false;
    // An embedded recording is megabytes long: it is copied once, straight
    // into the value, where the url comes last.
    if (data) anchor.url.reset();
    value = vault::audio_anchor_to_json(anchor);
    if (data) value.members.push_back(json::Member{"url", json::Value::from_string(*data)});
    return true;
  }

  // The data url of the first vault holding the recording, none when no
  // vault holds it.
  Result<const std::optional<std::string>*> embedded_recording(std::string_view url) {
    // Gives the returned pointer a lasting target for a url that has no cache entry.
    static const std::optional<std::string> nowhere;
    if (!is_recording_url(url)) return &nowhere;
    if (auto known = seen_.data_urls.find(url); known != seen_.data_urls.end()) return &known->second;
    if (!seen_.workspaces) {
      auto ids = list_workspace_ids(conn_, std::nullopt);
      if (!ids) return std::move(ids).error();
      seen_.workspaces = std::move(ids).value();
    }
    auto bytes = read_recording_from_vaults(conn_, *seen_.workspaces, url);
    if (!bytes) return std::move(bytes).error();
    // A recording found nowhere is cached too, as an entry without a value, so the vaults are not
    // searched for it again.
    std::optional<std::string> data;
    if (*bytes) data = std::string(kEmbeddedRecordingPrefix) + json::base64_encode(**bytes);
    // The pointer leads into the cache, which avoids copying a long string. It stays valid while
    // more recordings are added, since a std::map does not move its entries.
    return &seen_.data_urls.emplace(std::string(url), std::move(data)).first->second;
  }

  sqlite3* conn_;
  EmbeddedRecordings& seen_;
};

// The rewritten text, or none when nothing changed.
Result<std::optional<std::string>> resolve_anchors(sqlite3* conn, std::string_view text, EmbeddedRecordings& seen) {
  auto parsed = json::parse(text);
  if (!parsed) return CommandError::invalid(parsed.error().text());
  DocumentWalk walk(conn, seen);
  auto changed = walk.walk(*parsed);
  if (!changed) return std::move(changed).error();
  if (!*changed) return std::optional<std::string>();
  return std::optional<std::string>(vault::json_value_to_string(*parsed));
}

}  // namespace

Result<std::string> resolve_audio_anchors_in_document(sqlite3* conn, std::string_view text) {
  EmbeddedRecordings seen;
  return resolve_audio_anchors_in_document(conn, text, seen);
}

Result<std::string> resolve_audio_anchors_in_document(sqlite3* conn, std::string_view text, EmbeddedRecordings& seen) {
  auto resolved = resolve_anchors(conn, text, seen);
  if (!resolved) return std::move(resolved).error();
  if (!*resolved) return std::string(text);
  return std::move(**resolved);
}

Result<std::string> resolve_audio_anchors_in_owned_document(sqlite3* conn, std::string text) {
  EmbeddedRecordings seen;
  auto resolved = resolve_anchors(conn, text, seen);
  if (!resolved) return std::move(resolved).error();
  // Returning the parameter moves it out; resolve_anchors had only a view of it.
  if (!*resolved) return text;
  return std::move(**resolved);
}

}  // namespace quorvane_lib::commands::audio::anchors
