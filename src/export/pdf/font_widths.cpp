/*
 * Replaces the whole-number widths listed in a PDF by the advances found in the embedded font
 * programs. Simple and composite font dictionaries each go to their own rewriter, which opens the
 * embedded file, finds the glyph behind each listed width and takes that glyph's advance if the
 * two agree to within a thousandth of an em. A new list is complete before it replaces the old
 * one, so a face given up halfway keeps the list it had. The document is saved again only when
 * some face was changed.
 */
#include "export/pdf/font_widths.h"

#include <hb.h>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <cmath>
#include <exception>
#include <memory>
#include <vector>

#include "pdf/document.h"

namespace quorvane_lib::export_::pdf {

namespace {

// Codes 128 to 159 of the Windows Latin encoding, which simple faces use.
constexpr char32_t kWinAnsiHigh[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                       0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                       0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                       0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Turns a character code into the character it shows: 150 gives entry 22 of the table, U+2013,
// while 65 stays 65. Codes with a 0 in the table have no character, and glyph_of refuses them.
char32_t win_ansi(long long code) {
  if (code >= 128 && code < 160) return kWinAnsiHigh[code - 128];
  return static_cast<char32_t>(code);
}

// An embedded font program, read while its bytes are held.
class Program {
 public:
  // The face reads straight from the decoded stream's buffer, which data_ keeps alive. Decoding
  // comes first because it may throw, and at that point there is nothing to release. Bytes that
  // are no font give an empty face without glyphs, which needs_exact turns away.
  explicit Program(QPDFObjectHandle file) {
    data_ = file.getStreamData(qpdf_dl_generalized);
    hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(data_->getBuffer()),
                                     static_cast<unsigned>(data_->getSize()), HB_MEMORY_MODE_READONLY, nullptr,
                                     nullptr);
    face_ = hb_face_create(blob, 0);
    hb_blob_destroy(blob);
    font_ = hb_font_create(face_);
    upem_ = hb_face_get_upem(face_);
  }
  // The body runs before data_ is released, so the font and face are gone before the bytes they
  // read.
  ~Program() {
    hb_font_destroy(font_);
    hb_face_destroy(face_);
  }
  // A copy would destroy the same font and face a second time.
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // Faces of 1,000 units to the em already have whole widths.
  bool needs_exact() const { return upem_ != 1000 && hb_face_get_glyph_count(face_) > 0; }
  std::optional<hb_codepoint_t> glyph_of(char32_t c) const {
    hb_codepoint_t glyph = 0;
    if (c == 0 || !hb_font_get_nominal_glyph(font_, c, &glyph)) return std::nullopt;
    return glyph;
  }
  bool has_glyph(hb_codepoint_t glyph) const { return glyph < hb_face_get_glyph_count(face_); }
  // In thousandths of an em, as the PDF lists widths.
  double width(hb_codepoint_t glyph) const {
    // The font keeps HarfBuzz's default scale, one to a font unit, so an advance of 1,139 in a
    // face of 2,048 units to the em becomes 1139 * 1000 / 2048, about 556.152.
    return static_cast<double>(hb_font_get_glyph_h_advance(font_, glyph)) * 1000.0 / upem_;
  }

 private:
  std::shared_ptr<Buffer> data_;
  hb_face_t* face_ = nullptr;
  hb_font_t* font_ = nullptr;
  unsigned upem_ = 1000;
};

// Null when the descriptor holds no TrueType program; both rewriters then leave the font alone.
QPDFObjectHandle font_file(QPDFObjectHandle font) {
  QPDFObjectHandle descriptor = font.getKey("/FontDescriptor");
  if (!descriptor.isDictionary()) return QPDFObjectHandle::newNull();
  QPDFObjectHandle file = descriptor.getKey("/FontFile2");
  return file.isStream() ? file : QPDFObjectHandle::newNull();
}

// The exact width for a listed one, when it is that width cut down.
std::optional<QPDFObjectHandle> exact(const Program& program, hb_codepoint_t glyph, QPDFObjectHandle listed) {
  if (!listed.isNumber()) return std::nullopt;
  double width = program.width(glyph);
  // A listed 556 against 556.152 passes. A gap of 1 or more, either way, is taken to mean that the
  // list describes another glyph, and the caller gives up the face. The negated test also turns
  // away a NaN.
  if (!(std::fabs(width - listed.getNumericValue()) < 1)) return std::nullopt;
  return QPDFObjectHandle::newReal(width, 3);
}

// A simple face: its widths by character code from /FirstChar, each code a
// character of the Windows Latin encoding mapped through the face's cmap.
bool rewrite_simple(QPDFObjectHandle font) {
  QPDFObjectHandle widths = font.getKey("/Widths");
  QPDFObjectHandle first = font.getKey("/FirstChar");
  QPDFObjectHandle file = font_file(font);
  if (!widths.isArray() || !first.isInteger() || file.isNull()) return false;
  Program program(file);
  if (!program.needs_exact()) return false;
  std::vector<QPDFObjectHandle> out;
  const int count = widths.getArrayNItems();
  for (int i = 0; i < count; ++i) {
    QPDFObjectHandle listed = widths.getArrayItem(i);
    // A listed 0 is kept without a lookup, so a code that has no glyph in the face does not make
    // the whole face fail below.
    if (listed.isNumber() && listed.getNumericValue() == 0) {
      out.push_back(listed);
      continue;
    }
    const long long code = first.getIntValue() + i;
    auto glyph = program.glyph_of(win_ansi(code));
    // This second try only matters for codes 128 to 159, where the table's character can differ
    // from the code itself.
    if (!glyph) glyph = program.glyph_of(static_cast<char32_t>(code));
    if (!glyph) return false;
    auto width = exact(program, *glyph, listed);
    if (!width) return false;
    out.push_back(*width);
  }
  font.replaceKey("/Widths", QPDFObjectHandle::newArray(out));
  return true;
}

// A composite face's TrueType descendant, its glyphs numbered as its
// characters: /W lists "first [widths…]" and "first last width".
bool rewrite_composite(QPDFObjectHandle font) {
  QPDFObjectHandle descendants = font.getKey("/DescendantFonts");
  if (!descendants.isArray() || descendants.getArrayNItems() != 1) return false;
  QPDFObjectHandle cid = descendants.getArrayItem(0);
  if (!cid.isDictionary() || !cid.getKey("/Subtype").isNameAndEquals("/CIDFontType2")) return false;
  QPDFObjectHandle map = cid.getKey("/CIDToGIDMap");
  // The loops below use a character number directly as a glyph index, which holds only for the
  // identity mapping; a font with any other map is refused.
  if (!map.isNull() && !map.isNameAndEquals("/Identity")) return false;
  QPDFObjectHandle widths = cid.getKey("/W");
  QPDFObjectHandle file = font_file(cid);
  if (!widths.isArray() || file.isNull()) return false;
  Program program(file);
  if (!program.needs_exact()) return false;
  std::vector<QPDFObjectHandle> out;
  const int count = widths.getArrayNItems();
  for (int i = 0; i < count;) {
    QPDFObjectHandle start = widths.getArrayItem(i);
    // Each entry opens with a number that something must follow, so a list that breaks off here is
    // refused rather than read past its end.
    if (!start.isInteger() || start.getIntValue() < 0 || i + 1 >= count) return false;
    const long long from = start.getIntValue();
    QPDFObjectHandle next = widths.getArrayItem(i + 1);
    std::vector<QPDFObjectHandle> run;
    if (next.isArray()) {
      const int n = next.getArrayNItems();
      for (int k = 0; k < n; ++k) {
        auto glyph = static_cast<hb_codepoint_t>(from + k);
        if (!program.has_glyph(glyph)) return false;
        auto width = exact(program, glyph, next.getArrayItem(k));
        if (!width) return false;
        run.push_back(*width);
      }
      i += 2;
    } else {
      if (!next.isInteger() || i + 2 >= count) return false;
      // Refuses a range that runs backwards, and bounds how many widths a single entry can make
      // the loop produce.
      if (next.getIntValue() < from || next.getIntValue() - from > 65535) return false;
      // A range becomes a list of single widths, because glyphs that share a cut-down width can
      // differ in the exact one: advances of 1,025 and 1,026 in 2,048 both list as 500 but give
      // 500.488 and 500.977. So "10 11 500" turns into "10 [500.488 500.977]".
      for (long long c = from; c <= next.getIntValue(); ++c) {
        auto glyph = static_cast<hb_codepoint_t>(c);
        if (!program.has_glyph(glyph)) return false;
        auto width = exact(program, glyph, widths.getArrayItem(i + 2));
        if (!width) return false;
        run.push_back(*width);
      }
      i += 3;
    }
    out.push_back(start);
    out.push_back(QPDFObjectHandle::newArray(run));
  }
  // The list belongs to the descendant font, not to the composite font passed in. The handle
  // refers to the document's own object, so the change reaches the saved file.
  cid.replaceKey("/W", QPDFObjectHandle::newArray(out));
  return true;
}

}  // namespace

std::optional<std::string> with_exact_font_widths(const std::string& bytes) {
  QPDF document;
  bool changed = false;
  try {
    document.setSuppressWarnings(true);
    // The document reads from the caller's bytes without copying them; they outlive it, as it is
    // local to this call.
    document.processMemoryFile("", bytes.data(), bytes.size());
    for (QPDFObjectHandle object : document.getAllObjects()) {
      if (!object.isDictionary() || !object.getKey("/Type").isNameAndEquals("/Font")) continue;
      QPDFObjectHandle subtype = object.getKey("/Subtype");
      // The rewriter stands first in the "or" so that it still runs once an earlier face has set
      // the flag.
      if (subtype.isNameAndEquals("/TrueType")) changed = rewrite_simple(object) || changed;
      else if (subtype.isNameAndEquals("/Type0")) changed = rewrite_composite(object) || changed;
    }
  } catch (const std::exception&) {
    // A face whose program cannot be decoded ends the whole pass. Faces changed before it are lost
    // with the document, and the caller keeps its own bytes.
    return std::nullopt;
  }
  if (!changed) return std::nullopt;
  quorvane_lib::pdf::PdfSaveOptions options;
  options.size_hint = bytes.size() + 4096;
  // The writer's streams are deflated already; the changed objects are not
  // streams.
  options.compress_plain_streams = false;
  options.content_identifier = true;
  auto saved = quorvane_lib::pdf::save_pdf_to_bytes(document, options);
  if (!saved) return std::nullopt;
  return std::move(saved).value();
}

}  // namespace quorvane_lib::export_::pdf
