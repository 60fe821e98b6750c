// A PDF held in memory: parsing outside bytes safely, saving, and the text
// of its pages.
#pragma once

#include <qpdf/QPDF.hh>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "pdf/page_tree.h"

namespace quorvane_lib::pdf {

// The parsed document and the bytes it reads from: the object model parses
// lazily and keeps reading them, so they live as long as it does.
struct PdfDocument {
  std::shared_ptr<std::string> bytes;
  std::shared_ptr<QPDF> model;
  std::size_t page_count = 0;

  QPDF& document() const { return *model; }
};

// Parses with warnings off and enumerates the pages under the same guard, so
// a damaged page tree fails here rather than at a later view. The error is
// the object model's own text.
PdfResult<PdfDocument> open_pdf_bytes(std::shared_ptr<std::string> bytes);

// The whole document as a file: streams kept as stored, object streams as
// they were, and a file identifier made from the content, so that two equal
// edits give equal bytes. An encrypted document stays encrypted with its own
// identifier.
PdfResult<std::string> save_pdf_to_bytes(QPDF& document);

// The text of every page of a PDF file, pages joined by "\n"; empty when the
// file cannot be read or holds no text.
std::string pdf_text_of_bytes(std::string_view bytes);

// The number of pages of a PDF file; none when it cannot be read.
std::optional<std::size_t> pdf_page_count_of_bytes(std::shared_ptr<std::string> bytes);

}  // namespace quorvane_lib::pdf
