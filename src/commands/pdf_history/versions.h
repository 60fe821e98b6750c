// The versions of a PDF page: before every change the page's file and the
// rows that belong to it are recorded, edits within five minutes on the same
// file coalescing into one version.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "json/json.h"

namespace quorvane_lib::commands::pdf_history {

// Versions kept per page; older ones are pruned (their files stay).
inline constexpr std::int64_t kKeptPdfVersions = 50;
// A change this long after the newest version of the same file records a
// new one; anything sooner coalesces into it.
inline constexpr std::int64_t kPdfVersionCoalesceMs = 300'000;

// The dependent tables, in the order they are snapshot, checked and
// inserted back.
inline constexpr std::string_view kPdfVersionTables[] = {"pdf_inserted_pages", "pdf_annotations", "ink_layers",
                                                         "ink_strokes", "task_document_links"};

// Records a version of the page on the caller's connection (inside its
// transaction when it has one), when forced or when the rule asks for one,
// unless the newest version already holds exactly this state. A missing
// page, file or asset records nothing; only database errors fail.
Result<void> save_pdf_version(sqlite3* conn, std::string_view page_id, bool force);

// An ink change about to be made on `layer_id`: a layer on a page of a PDF
// records a version of that page first (not forced); other and unknown
// layers record nothing.
Result<void> save_pdf_version_for_ink_layer(sqlite3* conn, std::string_view layer_id);

// The page count of the file: one known from an earlier version of this
// page and path, else read from the vault. A path that is not a plain
// vault-relative path, a file that cannot be read or understood and a count
// of 0 give none; only database errors fail.
Result<std::optional<std::int64_t>> pdf_version_page_count(sqlite3* conn, std::string_view page_id,
                                                          std::string_view workspace_id, std::string_view file_path);

struct PdfVersion {
  std::string id;
  std::string pageId;
  std::string title;
  std::int64_t createdAt = 0;
  std::optional<std::int64_t> pageCount;
};

inline auto json_mapping(json::tag<PdfVersion>) {
  return json::record<PdfVersion>("PdfVersion", json::field("id", &PdfVersion::id),
                                  json::field("pageId", &PdfVersion::pageId), json::field("title", &PdfVersion::title),
                                  json::field("createdAt", &PdfVersion::createdAt),
                                  json::field("pageCount", &PdfVersion::pageCount));
}

// Newest first; two versions of one millisecond in reverse insertion order.
Result<std::vector<PdfVersion>> list_pdf_versions_body(sqlite3* conn, std::string_view page_id);

}  // namespace quorvane_lib::commands::pdf_history
