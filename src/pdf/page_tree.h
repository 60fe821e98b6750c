// Our own layer over the PDF object model for what the PDF commands need of
// a page tree: page sizes, and three edits of a document held in memory
// (a blank page, a move, a deletion). Nothing here touches the database or
// the disk.
//
// The tree keeps the shape it had: pages are never flattened into one Kids
// array and inherited attributes stay where they are, except what a page
// moved to another node must carry itself. The page cache of the object
// model is refreshed after every Kids edit.
#pragma once

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace quorvane_lib::pdf {

// A failure of the object model or of an edit, with the text the user reads.
struct PdfError {
  std::string text;
  // The document is encrypted and opens with no password we can give.
  bool needs_password = false;
  bool operator==(const PdfError&) const = default;
};
template <class T>
using PdfResult = Result<T, PdfError>;

// "object has wrong type; expected type <expected> but found type <found>".
PdfError wrong_type_error(std::string_view expected, std::string_view found);
// "missing required dictionary key "<key>"" (the key without its slash).
PdfError missing_key_error(std::string_view key);
// "dereferencing object reached limit, may indicate a reference cycle".
PdfError reference_limit_error();
// "syntax error in content stream: <message>": the kind that carries the
// layer's own messages.
PdfError syntax_error(std::string_view message);

// "Null", "Boolean", "Integer", "Real", "Name", "String", "Array",
// "Dictionary", "Stream", "Reference" (a reference that is looked at as
// such, before it is followed).
std::string kind_name(QPDFObjectHandle object);

// Width and height in PDF points.
struct PageSize {
  float width = 595;
  float height = 842;
  bool operator==(const PageSize&) const = default;
};
inline constexpr PageSize kDefaultPageSize{595, 842};

// x1, y1, x2, y2 in the order the file lists them.
struct PdfRect {
  float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  bool operator==(const PdfRect&) const = default;
};

// At most this many dictionaries are looked at on the way up a tree.
inline constexpr int kMaxTreeDepth = 32;

// The value of `key` ("MediaBox", without slash) on the page or the nearest
// of its ancestors, as stored (a reference stays one); none past the 32nd
// dictionary or when the chain breaks.
std::optional<QPDFObjectHandle> find_inherited_page_attribute(QPDF& document, QPDFObjGen page, std::string_view key);

// An array of at least four numbers; none otherwise.
std::optional<PdfRect> read_pdf_rect(QPDF& document, QPDFObjectHandle object);

// The page's MediaBox size, turned by an integer Rotate of 90 or 270; 595 x
// 842 when it has no readable MediaBox.
PageSize pdf_page_size(QPDF& document, QPDFObjGen page);
// One size per page, in page order.
std::vector<PageSize> pdf_page_sizes(QPDF& document);

// The content stream of a blank page in `style` (blank, grid, lined,
// dotted; any other text draws like blank).
std::string blank_page_content(std::string_view style, float width, float height);

// A blank page after page `after` (-1: before the first page), in the node
// of its neighbour, every Count on the way up raised by one.
PdfResult<void> insert_blank_page_into_file(QPDF& document, std::int64_t after, std::string_view style, float width,
                                            float height);

// Moves page `from` so that it becomes page `to` (0-based). A page that
// changes node takes its inherited attributes along.
PdfResult<void> move_page_in_file(QPDF& document, std::uint64_t from, std::uint64_t to);

// Removes page `index` from its node's Kids and lowers the Counts above it;
// an index past the last page changes nothing. Other references to the page
// (outlines, links) keep the page object.
void delete_page_from_file(QPDF& document, std::uint64_t index);

// The object its "Parent" entry references.
PdfResult<QPDFObjGen> page_parent_reference(QPDFObjectHandle page);
// Its "Kids" array.
PdfResult<QPDFObjectHandle> page_kids_array(QPDFObjectHandle node);
// Where a page goes beside `neighbour` in `kids`: the first reference to it,
// plus one when after; the array's length when no element refers to it.
std::size_t kids_insert_position(QPDFObjGen neighbour, bool after, QPDFObjectHandle kids);

}  // namespace quorvane_lib::pdf
