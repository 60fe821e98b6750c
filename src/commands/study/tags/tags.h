// Study tags: coloured labels of a workspace, attached to tasks and events.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "commands/study/shared/results.h"
#include "core/result.h"
#include "router/call.h"

namespace quorvane_lib::commands::study::tags {

using shared::StudyTag;

// The link table of one kind of tagged item. Its two names are the only
// text the link statements are built from.
enum class TagLinkTable : std::uint8_t { Assignments, Events };
struct TagLinkNames {
  std::string_view table;
  std::string_view key_column;
};
constexpr TagLinkNames tag_link_names(TagLinkTable link) {
  if (link == TagLinkTable::Assignments) return {"study_assignment_tags", "assignment_id"};
  return {"study_event_tags", "event_id"};
}

// Item id -> its tags of the workspace, each list in name order; items
// without tags have no entry.
using ItemTags = std::map<std::string, std::vector<StudyTag>>;
Result<ItemTags> load_item_tags(sqlite3* conn, TagLinkTable link, std::string_view workspace_id);
// The same for the items whose ids `item_ids` lists (a JSON array of
// texts), so that the cost follows them rather than the workspace.
Result<ItemTags> load_item_tags(sqlite3* conn, TagLinkTable link, std::string_view workspace_id,
                                std::string_view item_ids);

// Makes the item's tags exactly `tag_ids` (a repeated id counts once) and
// answers them in name order. Marks the workspace's catalog first; stops
// with `error.unknown.tag_in_workspace` at the first id that is no tag of
// the workspace. Opens no transaction: the caller's keeps the old links
// on failure.
Result<std::vector<StudyTag>> replace_item_tags(sqlite3* conn, TagLinkTable link, std::string_view item_id,
                                                std::string_view workspace_id,
                                                const std::vector<std::string>& tag_ids);

struct CreatedTag {
  StudyTag tag;
  bool inserted = false;  // false: an existing tag of that name
};
// Trims the name; a name equal to a stored one but for ASCII case gives
// that tag unchanged (the smallest id among several) and writes nothing.
Result<CreatedTag> create_study_tag_body(sqlite3* conn, std::string_view workspace_id, std::string_view name,
                                         std::int64_t color);
Result<std::vector<StudyTag>> list_study_tags_body(sqlite3* conn, std::string_view workspace_id);
// The deleted tag's workspace; its links go with it.
Result<std::string> delete_study_tag_body(sqlite3* conn, std::string_view tag_id);

router::Answer create_study_tag(router::Call& call);  // S
router::Answer list_study_tags(router::Call& call);   // A
router::Answer delete_study_tag(router::Call& call);  // A

}  // namespace quorvane_lib::commands::study::tags
