/*
 * Keeps a short queue of finished exports behind one mutex. cache_export_result measures the
 * output, hands it to insert_cached_export and fills in the answer; find_cached_export later looks
 * the entry up by the token in that answer. Bytes and attachments sit behind shared pointers, so
 * an entry already handed out stays readable after the queue drops it.
 */
#include "export/cache/cache.h"

#include "core/i18n.h"
#include "core/ids.h"

namespace quorvane_lib::export_::cache {

std::string export_result_to_json(const ExportResult& result) { return json::to_compact_string(result); }

std::pair<std::string, std::string> insert_cached_export(ExportCache& cache, std::string extension,
                                                         std::string bytes, std::vector<ExportAttachment> attachments) {
  CachedExport entry{new_id(), std::move(extension), std::make_shared<const std::string>(std::move(bytes)),
                     std::make_shared<const std::vector<ExportAttachment>>(std::move(attachments))};
  // Copied before the entry is moved into the queue: once the lock is released, another thread's
  // insert may drop that entry.
  std::pair<std::string, std::string> answer{entry.token, entry.extension};
  // Dropped entries are released after the lock, their bytes with them when
  // no reader holds them.
  std::deque<CachedExport> dropped;
  {
    std::lock_guard lock(cache.mutex);
    cache.entries.push_back(std::move(entry));
    // With six held, a seventh makes one pass here and moves the oldest into `dropped`.
    while (cache.entries.size() > kCachedExportLimit) {
      dropped.push_back(std::move(cache.entries.front()));
      cache.entries.pop_front();
    }
  }
  return answer;
}

ExportResult cache_export_result(ExportCache& cache, std::string extension, std::string bytes,
                                 std::optional<std::uint32_t> page_count, std::vector<std::string> warnings,
                                 std::vector<ExportAttachment> attachments) {
  ExportResult result;
  // Both sizes are read before the moves below, which take the contents away.
  result.byte_length = bytes.size();
  result.attachment_count = attachments.size();
  result.page_count = page_count;
  result.warnings = std::move(warnings);
  auto [token, ext] = insert_cached_export(cache, std::move(extension), std::move(bytes), std::move(attachments));
  result.token = std::move(token);
  result.extension = std::move(ext);
  return result;
}

Result<CachedExport> find_cached_export(ExportCache& cache, std::string_view token) {
  {
    std::lock_guard lock(cache.mutex);
    for (const CachedExport& entry : cache.entries) {
      // The copy is made under the lock and shares the two pointers.
      if (entry.token == token) return entry;
    }
  }
  return CommandError::invalid(translate("error.export_expired"));
}

const ExportAttachment& push_unique_attachment(std::vector<ExportAttachment>& list, std::string name,
                                               std::filesystem::path source) {
  for (const auto& present : list)
    if (present.name == name) return present;
  // The reference points into `list` and holds only until the vector next grows.
  return list.emplace_back(ExportAttachment{std::move(name), std::move(source)});
}

}  // namespace quorvane_lib::export_::cache
