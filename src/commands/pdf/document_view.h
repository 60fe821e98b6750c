// The document record of a PDF page, and the steps every PDF command shares:
// the page's current asset, the stored file opened in memory, its text.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "json/json.h"
#include "pdf/document.h"

namespace quorvane_lib::commands::pdf {

// A page's size in points: the single-precision size of the page tree,
// widened.
struct PdfPageSize {
  double width = 0;
  double height = 0;
};

// A blank page that insert_pdf_page put into the document: it is page
// afterPageIndex + 1.
struct PdfInsertedPage {
  std::string id;
  std::int64_t afterPageIndex = 0;
  std::string paperStyle;
  double width = 0;
  double height = 0;
  std::int64_t sortOrder = 0;
};

struct PdfDocumentView {
  std::string assetId;
  std::uint64_t pageCount = 0;
  std::vector<PdfPageSize> pageSizes;
  std::vector<PdfInsertedPage> insertedPages;
  std::string documentHash;  // the asset row's content_hash as stored
};

inline auto json_mapping(json::tag<PdfPageSize>) {
  return json::record<PdfPageSize>("PdfPageSize", json::field("width", &PdfPageSize::width),
                                   json::field("height", &PdfPageSize::height));
}
inline auto json_mapping(json::tag<PdfInsertedPage>) {
  return json::record<PdfInsertedPage>(
      "PdfInsertedPage", json::field("id", &PdfInsertedPage::id),
      json::field("afterPageIndex", &PdfInsertedPage::afterPageIndex),
      json::field("paperStyle", &PdfInsertedPage::paperStyle), json::field("width", &PdfInsertedPage::width),
      json::field("height", &PdfInsertedPage::height), json::field("sortOrder", &PdfInsertedPage::sortOrder));
}
inline auto json_mapping(json::tag<PdfDocumentView>) {
  return json::record<PdfDocumentView>(
      "PdfDocumentView", json::field("assetId", &PdfDocumentView::assetId),
      json::field("pageCount", &PdfDocumentView::pageCount), json::field("pageSizes", &PdfDocumentView::pageSizes),
      json::field("insertedPages", &PdfDocumentView::insertedPages),
      json::field("documentHash", &PdfDocumentView::documentHash));
}

// The id of the page's newest application/pdf asset; error.page_has_no_pdf
// when it has none.
Result<std::string> latest_pdf_asset_id(sqlite3* conn, std::string_view page_id);

// The stored file opened and parsed; error.pdf_stored_unreadable with the
// reason ("IO error: …" when the file cannot be opened). The document reads
// from the open file as it is used, rather than holding all of it.
Result<::quorvane_lib::pdf::PdfDocument> open_stored_pdf(const std::filesystem::path& path);

// The record of `document` as the asset's file.
Result<PdfDocumentView> build_pdf_document_view(sqlite3* conn, std::string_view asset_id,
                                                const ::quorvane_lib::pdf::PdfDocument& document);

// The page's newest PDF asset, the absolute path of its file and the file
// opened, in that order of checks.
struct StoredPagePdf {
  std::string asset_id;
  std::filesystem::path path;
  ::quorvane_lib::pdf::PdfDocument document;
};
Result<StoredPagePdf> open_page_pdf(sqlite3* conn, std::string_view page_id);

// The record of the page's stored document.
Result<PdfDocumentView> load_pdf_document(sqlite3* conn, std::string_view page_id);

// The text of every page of a PDF file, joined by "\n"; empty when the text
// cannot be read. Never fails.
std::string extract_pdf_text(std::string_view pdf_bytes);

// The edit guard: the page's newest PDF asset must still carry
// `expected_hash`, else error.pdf_changed_elsewhere. A page without a PDF
// asset is the database error of the missing row.
Result<void> check_pdf_expected_hash(sqlite3* conn, std::string_view page_id, std::string_view expected_hash);

// The whole stored file at `path`; anything but a regular file is refused
// without blocking, as the input/output error.
Result<std::string> read_stored_file(const std::filesystem::path& path);

}  // namespace quorvane_lib::commands::pdf
