// Annotations drawn over the pages of a PDF page's document: highlights,
// underlines, strike-outs, notes, text boxes and shapes, one row each.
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

struct PdfAnnotation {
  std::string id;
  std::string pageId;
  std::string assetId;
  std::int64_t pdfPageIndex = 0;
  std::string annotationType;
  double rectX = 0, rectY = 0, rectWidth = 0, rectHeight = 0;
  std::int64_t color = 0;
  std::optional<std::string> content;
  std::optional<std::string> richContent;  // stored as sent; the interface sanitises it
  double fontSize = 14;
  std::optional<std::int64_t> background;
  std::int64_t createdAt = 0;
  std::int64_t updatedAt = 0;
};

inline auto json_mapping(json::tag<PdfAnnotation>) {
  using A = PdfAnnotation;
  return json::record<A>(
      "PdfAnnotation", json::field("id", &A::id), json::field("pageId", &A::pageId),
      json::field("assetId", &A::assetId), json::field("pdfPageIndex", &A::pdfPageIndex),
      json::field("annotationType", &A::annotationType), json::field("rectX", &A::rectX),
      json::field("rectY", &A::rectY), json::field("rectWidth", &A::rectWidth),
      json::field("rectHeight", &A::rectHeight), json::field("color", &A::color), json::field("content", &A::content),
      json::field("richContent", &A::richContent), json::field("fontSize", &A::fontSize),
      json::field("background", &A::background), json::field("createdAt", &A::createdAt),
      json::field("updatedAt", &A::updatedAt));
}

// What create and update both check, in this order: a negative size, a font
// size outside 1..400 (or not finite), rich content over 1 MiB of UTF-8.
Result<void> check_pdf_annotation_fields(double rect_width, double rect_height, double font_size,
                                         const std::optional<std::string>& rich_content);

// The page's updated_at, its revision left alone; no row is no error.
Result<void> touch_page_updated_at(sqlite3* conn, std::string_view page_id, std::int64_t millis);

struct NewPdfAnnotation {
  std::string pageId;
  std::string assetId;
  std::int64_t pdfPageIndex = 0;
  std::string expectedHash;
  std::string annotationType;
  double rectX = 0, rectY = 0, rectWidth = 0, rectHeight = 0;
  std::int64_t color = 0;
  std::optional<std::string> content;
  std::optional<std::string> richContent;
  std::optional<double> fontSize;  // none: 14
  std::optional<std::int64_t> background;
};

struct PdfAnnotationChange {
  std::string annotationId;
  double rectX = 0, rectY = 0, rectWidth = 0, rectHeight = 0;
  std::int64_t color = 0;
  std::optional<std::string> content;  // none clears the stored value, as do the two below
  std::optional<std::string> richContent;
  double fontSize = 14;
  std::optional<std::int64_t> background;
  std::int64_t expectedUpdatedAt = 0;
};

// By page index, then oldest first; an unknown page gives none.
Result<std::vector<PdfAnnotation>> list_pdf_annotations_body(sqlite3* conn, std::string_view page_id);
// Each change first records an unforced version of the page in the same
// transaction and sets the page's updated_at.
Result<PdfAnnotation> create_pdf_annotation_body(sqlite3* conn, const NewPdfAnnotation& input);
Result<PdfAnnotation> update_pdf_annotation_body(sqlite3* conn, const PdfAnnotationChange& change);
Result<void> delete_pdf_annotation_body(sqlite3* conn, std::string_view annotation_id, std::int64_t expected_updated_at);

}  // namespace quorvane_lib::commands::pdf_history
