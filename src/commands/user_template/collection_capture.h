// Collections captured into a template: the ones asked for and every
// collection their relations reach, with ids replaced by document keys.
#pragma once

#include <sqlite3.h>

#include <string>
#include <vector>

#include "commands/template/template.h"
#include "commands/user_template/key_maps.h"
#include "core/result.h"

namespace quorvane_lib::commands::user_template {

// Takes the collections depth first from the first id, a relation's target
// right after the collection that names it (whatever its workspace); ids
// without a row are passed over. Keys for every collection, property and
// row are drawn before any record is built, so references may point
// anywhere in the document. Fails only with the database error.
Result<std::vector<templates::TemplateDatabase>> capture_template_databases(sqlite3* conn,
                                                                           const std::vector<std::string>& ids,
                                                                           TemplateKeyMaps& maps);

// A stored relation cell as a list of row keys: ids without a key are left
// out, and a cell that is no JSON array of strings gives "[]".
std::string remap_relation_value(std::string_view value, const IdKeyMap& rows);

}  // namespace quorvane_lib::commands::user_template
