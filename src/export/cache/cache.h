// The newest rendered exports, kept in memory under a token until the
// interface reads them back or has them saved. Render commands hand their
// output over with cache_export_result and answer the ExportResult.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "json/json.h"

namespace quorvane_lib::export_::cache {

// A file to be written beside a saved export: `name` relative to the saved
// export's folder, "/" between its parts.
struct ExportAttachment {
  std::string name;
  std::filesystem::path source;
};

// Adds the attachment unless one of that name is already listed; gives the
// listed one of that name.
const ExportAttachment& push_unique_attachment(std::vector<ExportAttachment>& list, std::string name,
                                               std::filesystem::path source);

struct CachedExport {
  std::string token;  // UUID version 7, lower case
  std::string extension;
  // Shared with readers, never copied except by read_export.
  std::shared_ptr<const std::string> bytes;
  std::shared_ptr<const std::vector<ExportAttachment>> attachments;
};

inline constexpr std::size_t kCachedExportLimit = 6;

// Managed state; starts empty and is never stored. The mutex is held only
// for one queue operation.
struct ExportCache {
  std::mutex mutex;
  std::deque<CachedExport> entries;  // oldest first
};

// The answer of every render command and of stage_export_text.
struct ExportResult {
  std::string token;
  std::string extension;
  std::uint64_t byte_length = 0;
  std::optional<std::uint32_t> page_count;
  std::vector<std::string> warnings;
  std::uint64_t attachment_count = 0;
};

inline auto json_mapping(json::tag<ExportResult>) {
  return json::record<ExportResult>(
      "ExportResult", json::field("token", &ExportResult::token), json::field("extension", &ExportResult::extension),
      json::field("byteLength", &ExportResult::byte_length), json::field("pageCount", &ExportResult::page_count),
      json::field("warnings", &ExportResult::warnings),
      json::field("attachmentCount", &ExportResult::attachment_count));
}

std::string export_result_to_json(const ExportResult& result);

// Stores a new entry under a fresh token (the oldest goes once more than six
// are held) and gives the token and the extension.
std::pair<std::string, std::string> insert_cached_export(ExportCache& cache, std::string extension,
                                                         std::string bytes, std::vector<ExportAttachment> attachments);

// The one way a render command finishes: the bytes and attachments are moved
// in, never copied.
ExportResult cache_export_result(ExportCache& cache, std::string extension, std::string bytes,
                                 std::optional<std::uint32_t> page_count, std::vector<std::string> warnings,
                                 std::vector<ExportAttachment> attachments = {});

// The entry of this exact token (case included), its bytes and attachments
// shared; the invalid error.export_expired otherwise. The entry stays.
Result<CachedExport> find_cached_export(ExportCache& cache, std::string_view token);

}  // namespace quorvane_lib::export_::cache
