// Bringing a PDF in as a page of its own: the check of the bytes, then the
// stored file and the page, asset and search rows.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "json/json.h"

namespace quorvane_lib::commands::pdf {

// Both import commands accept a file or body of exactly this size.
inline constexpr std::uint64_t kPdfImportLimit = 536'870'912;

// Bytes that parse as a PDF, with what the import stores of them.
struct CheckedPdf {
  std::string bytes;
  std::string content_hash;  // SHA-256, 64 lower-case hexadecimal digits
  std::string text;          // possibly empty
  std::uint64_t page_count = 0;
};

struct PdfImportResult {
  std::string pageId;
  std::string assetId;
  std::uint64_t pageCount = 0;
};

inline auto json_mapping(json::tag<PdfImportResult>) {
  return json::record<PdfImportResult>("PdfImportResult", json::field("pageId", &PdfImportResult::pageId),
                                       json::field("assetId", &PdfImportResult::assetId),
                                       json::field("pageCount", &PdfImportResult::pageCount));
}

// Parses the bytes (error.unreadable_pdf with the reason when they are no
// readable PDF) and takes their hash, page count and text. Writes nothing.
Result<CheckedPdf> check_importable_pdf(std::string bytes);

// The title a file name gives: its stem, trimmed of white space, or
// "Document" when nothing is left.
std::string pdf_title_from_file_name(std::string_view file_name);

// Stores the file in the workspace's vault once per content, then the
// page (after its siblings, trashed ones too), its asset and its search
// document in one transaction. A parent of another workspace is refused
// before any file is written.
Result<PdfImportResult> import_pdf_page(sqlite3* conn, std::string_view workspace_id,
                                        const std::optional<std::string>& parent_id, std::string_view file_name,
                                        const CheckedPdf& pdf);
// The same inside the caller's transaction, so that more rows can join the
// page's; a rollback leaves only the stored file, which is kept by content.
Result<PdfImportResult> store_pdf_page(sqlite3* conn, std::string_view workspace_id,
                                       const std::optional<std::string>& parent_id, std::string_view file_name,
                                       const CheckedPdf& pdf);

}  // namespace quorvane_lib::commands::pdf
