/*
 * Imports page files, either from a path on disk or from the bytes of a request, and opens the
 * picker that chooses such paths. Both imports follow one course: check the arguments and a size
 * limit that depends on the file name, convert the file to a page on a blocking thread, then
 * insert it through insert_answer in the command's own task. The database lock is taken only for
 * that insert, so a slow file does not hold up other database work. The picker just answers paths;
 * it imports nothing.
 */
#include "commands/transfer/import_commands.h"

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commands/transfer/import_file.h"
#include "commands/transfer/import_page.h"
#include "commands/transfer/insert_page.h"
#include "core/i18n.h"
#include "data_location/move/move.h"
#include "db/open.h"
#include "json/write.h"
#include "platform/dialogs/pickers.h"
#include "platform/runtime/channel.h"
#include "platform/runtime/runtime.h"
#include "router/args.h"

namespace quorvane_lib::commands::transfer {

namespace fs = std::filesystem;
namespace rt = platform::runtime;

namespace {

// The folder that holds `path`, as the path names it.
fs::path folder_of(std::string_view path) {
  // A bare name such as "notes.md" has no parent, so the current folder "." stands in;
  // "docs/notes.md" gives "docs".
  fs::path parent = fs::path(std::string(path)).parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

// The blocking work is done; the insert takes the database lock in the
// command's own task and gives it back as soon as it returns.
router::Answer insert_answer(db::Database& database, Result<ImportedPage> imported, const std::string& workspace_id,
                             const std::optional<std::string>& parent_id) {
  // A failed import is answered before the lock is asked for.
  if (!imported) return std::move(imported).error();
  auto guard = db::lock_database(database);
  if (!guard) return std::move(guard).error();
  auto result = insert_imported_page(std::move(imported).value(), (*guard)->get(), workspace_id, parent_id);
  if (!result) return std::move(result).error();
  return router::Answer::json(page_import_result_to_json(*result));
}

}  // namespace

rt::Task<router::Answer> pick_page_import_files(std::shared_ptr<router::Call> call) {
  platform::dialogs::PickerRequest request;
  request.kind = platform::dialogs::PickerKind::Open;
  request.title = translate("dialog.picker.import_pages");
  request.multiple = true;
  request.filters.push_back(
      {translate("dialog.picker.filter.quorvane_or_markdown"), {"*.quorvane", "*.md", "*.markdown"}});
  request.filters.push_back({translate("dialog.picker.filter.quorvane"), {"*.quorvane"}});
  request.filters.push_back({"Markdown", {"*.md", "*.markdown"}});
  co_return co_await answer_picked_paths(std::move(request));
}

// Turns the picker's callback into something a coroutine can await: the callback sends the paths
// into a one-shot channel, and the coroutine resumes with them to write a JSON array of strings.
rt::Task<router::Answer> answer_picked_paths(platform::dialogs::PickerRequest request) {
  auto [sender, receiver] = rt::make_oneshot<std::vector<fs::path>>();
  // Shared ownership keeps the sender alive inside the callback, and copies of the callback use
  // the same sender.
  auto shared_sender = std::make_shared<rt::OneshotSender<std::vector<fs::path>>>(std::move(sender));
  platform::dialogs::pick_paths_then(request, [shared_sender](std::vector<fs::path> paths) {
    shared_sender->send(std::move(paths));
  });
  std::optional<std::vector<fs::path>> picked = co_await receiver.recv();
  // When the channel ends with no value, the selection counts as empty.
  auto paths = data_location::picked_paths_to_text(picked.value_or(std::vector<fs::path>{}));
  if (!paths) co_return std::move(paths).error();
  std::string out = "[";
  for (std::size_t i = 0; i < paths->size(); ++i) {
    if (i) out += ",";
    json::append_string(out, (*paths)[i]);
  }
  co_return router::Answer::json(out + "]");
}

rt::Task<router::Answer> import_page_file(std::shared_ptr<router::Call> call) {
  auto database = call->state<db::Database>("database");
  if (!database) co_return std::move(database).error();
  auto workspace_id = router::read_arg<std::string>(*call, "workspaceId");
  if (!workspace_id) co_return std::move(workspace_id).error();
  auto parent_id = router::read_optional_arg<std::string>(*call, "parentId");
  // This tests whether reading the argument failed; an absent parent is no error and stays an
  // empty optional.
  if (!parent_id) co_return std::move(parent_id).error();
  auto source_path = router::read_arg<std::string>(*call, "sourcePath");
  if (!source_path) co_return std::move(source_path).error();
  auto runtime = call->app()->states.get<rt::Runtime>();
  if (!runtime) co_return CommandError::shell("the runtime is not running");
  auto job = runtime->spawn_blocking([path = std::move(source_path).value()]() -> Result<ImportedPage> {
    const std::string name = path_display_name(path);
    auto bytes = read_import_file(path, import_size_limit(name));
    if (!bytes) return std::move(bytes).error();
    // The folder goes along because the file came from disk; import_page_bytes has only bytes and
    // passes none.
    return import_file_as_page(name, std::move(bytes).value(), folder_of(path));
  });
  Result<ImportedPage> imported = co_await job;
  co_return insert_answer(**database, std::move(imported), *workspace_id, *parent_id);
}

rt::Task<router::Answer> import_page_bytes(std::shared_ptr<router::Call> call) {
  auto database = call->state<db::Database>("database");
  if (!database) co_return std::move(database).error();
  const platform::shell::RawBody* body = call->raw_body();
  std::optional<std::string> workspace, parent, file_name;
  if (body) {
    if (auto got = read_raw_header_into(*body, "x-workspace-id", workspace); !got) co_return std::move(got).error();
    // Later code dereferences the workspace without a check, relying on this refusal and on the
    // one for a missing body.
    if (!workspace) co_return CommandError::invalid(translate("error.header.missing_workspace_id"));
    if (auto got = read_raw_header_into(*body, "x-parent-id", parent); !got) co_return std::move(got).error();
    // An empty header means the same as no header: no parent.
    if (parent && parent->empty()) parent.reset();
    if (auto got = read_raw_header_into(*body, "x-file-name", file_name); !got) co_return std::move(got).error();
  }
  if (!body) co_return CommandError::invalid(translate("error.body.page_file"));
  auto runtime = call->app()->states.get<rt::Runtime>();
  if (!runtime) co_return CommandError::shell("the runtime is not running");
  // Over the limit the bytes are never read.
  const std::string name = file_name.value_or("");
  const std::uint64_t limit = import_size_limit(name);
  // A body of exactly the limit is accepted. The size must be checked before take_raw_bytes below
  // takes the bytes from the call.
  if (body->bytes.size() > limit) co_return import_too_large_error(name, limit);
  auto job = runtime->spawn_blocking([name, bytes = call->take_raw_bytes()]() mutable -> Result<ImportedPage> {
    return import_file_as_page(name, std::move(bytes), std::nullopt);
  });
  Result<ImportedPage> imported = co_await job;
  co_return insert_answer(**database, std::move(imported), *workspace, parent);
}

}  // namespace quorvane_lib::commands::transfer
