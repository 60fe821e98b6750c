// The files attached to tasks: where they lie in the vault
// (`task-files/<fileId>/<name>`), which of them need a confirmation before
// they are opened, and the tokens of those confirmations.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <variant>

#include "core/result.h"
#include "json/record.h"

namespace quorvane_lib::commands::task_documents {

enum class AttachmentAccess : std::uint8_t { Reading, Writing };

// The path of a stored attachment. `relative` must be "task-files/<id>/<name>"
// (repeated separators and inner "." parts aside; no root, no leading ".",
// no ".."). Reading: the canonical path of an existing regular file inside
// the canonical vault. Writing: the joined path, once its folder was made
// inside the vault; a path that would lead out is refused before anything
// is made.
Result<std::filesystem::path> resolve_attachment_path(const std::filesystem::path& vault_path,
                                                      std::string_view relative, AttachmentAccess access);

// A name whose extension (after trailing dots and spaces) runs code, or a
// file with any execute bit.
bool is_risky_to_open(const std::filesystem::path& path);

// --- confirmations -----------------------------------------------------------

using OpenClock = std::chrono::steady_clock;
inline constexpr std::chrono::seconds kOpenConfirmationLifetime{120};

struct PendingOpenConfirmation {
  std::string link_id;
  std::filesystem::path path;
  OpenClock::time_point issued;
};

// Tokens waiting for the user's answer, behind a mutex of their own, which is
// never taken under the database lock.
struct PendingOpenConfirmations {
  std::mutex mutex;
  std::map<std::string, PendingOpenConfirmation, std::less<>> entries;
};
// The process's store.
PendingOpenConfirmations& pending_open_confirmations();

// Removes the token whatever happens; accepts it for the same link and
// path, younger than the lifetime.
bool take_open_confirmation(PendingOpenConfirmations& store, std::string_view token, std::string_view link_id,
                            const std::filesystem::path& path, OpenClock::time_point now);
// Drops expired tokens and stores a new one for (link, path, now).
std::string issue_open_confirmation(PendingOpenConfirmations& store, std::string_view link_id,
                                    const std::filesystem::path& path, OpenClock::time_point now);

// What opening a stored file answers, tagged by `status`.
struct AttachmentOpened {
  bool operator==(const AttachmentOpened&) const = default;
};
inline auto json_mapping(json::tag<AttachmentOpened>) { return json::record<AttachmentOpened>("Opened"); }
struct AttachmentNeedsConfirmation {
  std::string file_name;
  std::string token;
  bool operator==(const AttachmentNeedsConfirmation&) const = default;
};
inline auto json_mapping(json::tag<AttachmentNeedsConfirmation>) {
  return json::record<AttachmentNeedsConfirmation>("NeedsConfirmation",
                                                   json::field("fileName", &AttachmentNeedsConfirmation::file_name),
                                                   json::field("token", &AttachmentNeedsConfirmation::token));
}
using OpenTaskDocumentResult = std::variant<AttachmentOpened, AttachmentNeedsConfirmation>;
inline auto json_mapping(json::tag<OpenTaskDocumentResult>) {
  return json::tagged<OpenTaskDocumentResult>("OpenTaskDocumentResult", "status",
                                              json::tagged_case<AttachmentOpened>("opened"),
                                              json::tagged_case<AttachmentNeedsConfirmation>("needsConfirmation"));
}

}  // namespace quorvane_lib::commands::task_documents
