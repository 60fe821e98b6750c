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

// The parsed document and what it reads from: the object model parses
// lazily and keeps reading its bytes (or its open file), so they live as
// long as it does.
struct PdfDocument {
  std::shared_ptr<std::string> bytes;  // none when it reads from a file
  std::shared_ptr<QPDF> model;
  std::size_t page_count = 0;

  QPDF& document() const { return *model; }
};

// Parses with warnings off and enumerates the pages under the same guard, so
// a damaged page tree fails here rather than at a later view. The error is
// the object model's own text.
PdfResult<PdfDocument> open_pdf_bytes(std::shared_ptr<std::string> bytes);

// The same over an open regular file, taken over (closed with the
// document, or here on failure). Only what the page tree and the objects
// asked for are read, so a large stored file opens in the time its page tree
// takes; the file must not change while the document lives (stored files
// are replaced by rename, never rewritten in place).
PdfResult<PdfDocument> open_pdf_file(int fd);

struct PdfSaveOptions {
  // The expected size of the file, reserved up front so that a large output
  // is not copied as it grows; 0 for no guess.
  std::size_t size_hint = 0;
  // Whether streams without a filter are deflated on the way out, at the
  // object model's default level; otherwise they are written plain.
  bool compress_plain_streams = true;
  // Whether the identifier's digest is our fast 128-bit digest of the
  // written file (core/digest128.h), put in place of the object model's
  // fixed stand-in once the file is written, rather than the object model's
  // MD5 through its writer. Equal files get equal identifiers either way;
  // an identifier needs no cryptographic digest, which would cost a tenth
  // of a large export.
  bool content_identifier = false;
};

// The whole document as a file: streams kept as stored, object streams as
// they were, and a file identifier made from the content, so that two equal
// edits give equal bytes. The identifier's first half stays the stored
// document's when it has one. An encrypted document stays encrypted with its
// own identifier.
PdfResult<std::string> save_pdf_to_bytes(QPDF& document, const PdfSaveOptions& options = {});

// Whether an annotated copy of the document may be written: a document
// without encryption, or an encrypted one (opened with the empty user
// password) whose permissions allow changing its annotations or content.
// The copy keeps the document's encryption.
bool pdf_allows_annotating(QPDF& document);

// The text of every page of a PDF file, pages joined by "\n"; empty when the
// file cannot be read or holds no text.
std::string pdf_text_of_bytes(std::string_view bytes);


}  // namespace quorvane_lib::pdf
