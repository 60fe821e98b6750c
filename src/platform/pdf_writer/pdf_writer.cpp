#include "platform/pdf_writer/pdf_writer.h"

#include <cairo-ft.h>
#include <cairo-pdf.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <charconv>
#include <cmath>
#include <mutex>

namespace quorvane_lib::platform::pdf_writer {

// One FreeType library per document: faces of one library must not be
// used from two threads, and documents run in parallel. cairo may keep a
// face after the document ends and frees it later from its own cache, so
// the library lives until its last face is freed.
struct PdfWriter::FontLibrary {
  FT_Library library = nullptr;
  std::mutex mutex;  // face creation and freeing
  ~FontLibrary() {
    if (library) FT_Done_FreeType(library);
  }
};

namespace {

// What a cairo font face carries so that its FreeType face is freed with it.
struct FaceOwner {
  std::shared_ptr<PdfWriter::FontLibrary> library;
  FT_Face face = nullptr;
  std::shared_ptr<const std::string> bytes;  // when the face owns them
};

const cairo_user_data_key_t kFaceOwnerKey{};

void free_face(void* data) {
  auto* owner = static_cast<FaceOwner*>(data);
  {
    std::lock_guard lock(owner->library->mutex);
    FT_Done_Face(owner->face);
  }
  delete owner;
}

void append_number(std::string& out, double value) {
  char text[64];
  auto end = std::to_chars(text, text + sizeof text, value).ptr;
  out.append(text, end);
}

cairo_operator_t blend_operator(BlendMode mode) {
  switch (mode) {
    case BlendMode::Multiply: return CAIRO_OPERATOR_MULTIPLY;
    case BlendMode::Screen: return CAIRO_OPERATOR_SCREEN;
    case BlendMode::Normal: break;
  }
  return CAIRO_OPERATOR_OVER;
}

double channel(std::uint8_t value) { return value / 255.0; }

// Glyph ranges as cairo's clusters: one cluster per run of glyphs that
// share a range, in text order. False when the ranges do not tile the text
// in one direction.
bool text_clusters(const std::vector<PdfGlyph>& glyphs, std::string_view text,
                   std::vector<cairo_text_cluster_t>& clusters, cairo_text_cluster_flags_t& flags) {
  struct Range {
    std::uint32_t start, end;
    int glyphs;
  };
  std::vector<Range> ranges;
  for (const PdfGlyph& g : glyphs) {
    if (!ranges.empty() && ranges.back().start == g.text_start && ranges.back().end == g.text_end)
      ++ranges.back().glyphs;
    else
      ranges.push_back({g.text_start, g.text_end, 1});
  }
  if (ranges.empty()) return false;
  bool backward = ranges.size() > 1 && ranges.front().start > ranges.back().start;
  if (backward) std::reverse(ranges.begin(), ranges.end());
  // Text before the first range or between ranges (glyphs left out) joins
  // the range before it, or the first one.
  std::uint32_t at = 0;
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    if (ranges[i].start < at || ranges[i].end < ranges[i].start) return false;
    if (i == 0) ranges[i].start = 0;
    else if (ranges[i].start > at) ranges[i - 1].end = ranges[i].start;
    at = ranges[i].end;
  }
  if (at > text.size()) return false;
  ranges.back().end = static_cast<std::uint32_t>(text.size());
  clusters.clear();
  for (const Range& r : ranges) clusters.push_back({static_cast<int>(r.end - r.start), r.glyphs});
  flags = backward ? CAIRO_TEXT_CLUSTER_FLAG_BACKWARD : cairo_text_cluster_flags_t(0);
  return true;
}

// Text readers turn a right-to-left run character by character, the
// characters of one glyph included: a glyph of several characters (a
// ligature such as lam-alef, a letter with its points) maps to them last
// first, so that they come out in reading order.
std::string reading_order_text(std::string_view text, const std::vector<cairo_text_cluster_t>& clusters) {
  std::string out(text);
  std::size_t at = 0;
  for (const cairo_text_cluster_t& c : clusters) {
    const std::size_t end = at + static_cast<std::size_t>(c.num_bytes);
    if (c.num_glyphs >= 1 && end <= text.size()) {
      std::vector<std::string_view> characters;
      for (std::size_t i = at; i < end;) {
        std::size_t j = i + 1;
        while (j < end && (static_cast<unsigned char>(text[j]) & 0xC0) == 0x80) ++j;
        characters.push_back(text.substr(i, j - i));
        i = j;
      }
      std::size_t put = at;
      for (auto it = characters.rbegin(); it != characters.rend(); ++it) {
        out.replace(put, it->size(), *it);
        put += it->size();
      }
    }
    at = end;
  }
  return out;
}

}  // namespace

std::string escape_tag_string(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\\' || c == '\'') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

cairo_status_t PdfWriter::write_out(void* closure, const unsigned char* data, unsigned int length) {
  try {
    static_cast<PdfWriter*>(closure)->bytes_.append(reinterpret_cast<const char*>(data), length);
  } catch (...) {
    return CAIRO_STATUS_WRITE_ERROR;
  }
  return CAIRO_STATUS_SUCCESS;
}

PdfWriter::PdfWriter() : library_(std::make_shared<FontLibrary>()) {
  surface_ = cairo_pdf_surface_create_for_stream(&PdfWriter::write_out, this, 1, 1);
  cr_ = cairo_create(surface_);
  font_options_ = cairo_font_options_create();
  cairo_font_options_set_hint_style(font_options_, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(font_options_, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_antialias(font_options_, CAIRO_ANTIALIAS_GRAY);
}

PdfWriter::~PdfWriter() {
  for (Image& image : images_)
    for (cairo_surface_t* copy : image.copies) cairo_surface_destroy(copy);
  for (cairo_font_face_t* font : fonts_) cairo_font_face_destroy(font);
  cairo_font_options_destroy(font_options_);
  cairo_destroy(cr_);
  cairo_surface_finish(surface_);
  cairo_surface_destroy(surface_);
}

void PdfWriter::set_metadata(std::string_view title, std::string_view creator) {
  if (!title.empty()) cairo_pdf_surface_set_metadata(surface_, CAIRO_PDF_METADATA_TITLE, std::string(title).c_str());
  cairo_pdf_surface_set_metadata(surface_, CAIRO_PDF_METADATA_CREATOR, std::string(creator).c_str());
}

bool PdfWriter::start_page(double width, double height) {
  if (!(std::isfinite(width) && width > 0 && std::isfinite(height) && height > 0)) return false;
  cairo_pdf_surface_set_size(surface_, width, height);
  page_open_ = true;
  ++page_number_;
  return true;
}

void PdfWriter::finish_page() {
  if (!page_open_) return;
  if (structure_open_) cairo_tag_end(cr_, "Document");
  structure_open_ = false;
  cairo_show_page(cr_);
  page_open_ = false;
}

void PdfWriter::push_transform(double sx, double ky, double kx, double sy, double tx, double ty) {
  cairo_save(cr_);
  cairo_matrix_t m;
  cairo_matrix_init(&m, sx, ky, kx, sy, tx, ty);
  cairo_transform(cr_, &m);
}

void PdfWriter::push_clip() {
  cairo_save(cr_);
  cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
  cairo_clip(cr_);
}

void PdfWriter::push_blend(BlendMode mode) {
  cairo_save(cr_);
  cairo_set_operator(cr_, blend_operator(mode));
}

void PdfWriter::pop() { cairo_restore(cr_); }

void PdfWriter::move_to(double x, double y) { cairo_move_to(cr_, x, y); }
void PdfWriter::line_to(double x, double y) { cairo_line_to(cr_, x, y); }

void PdfWriter::quad_to(double qx, double qy, double x, double y) {
  double x0 = x;
  double y0 = y;
  if (cairo_has_current_point(cr_)) cairo_get_current_point(cr_, &x0, &y0);
  cairo_curve_to(cr_, x0 + 2.0 / 3.0 * (qx - x0), y0 + 2.0 / 3.0 * (qy - y0), x + 2.0 / 3.0 * (qx - x),
                 y + 2.0 / 3.0 * (qy - y), x, y);
}

void PdfWriter::cubic_to(double x1, double y1, double x2, double y2, double x, double y) {
  cairo_curve_to(cr_, x1, y1, x2, y2, x, y);
}

void PdfWriter::close_path() { cairo_close_path(cr_); }

void PdfWriter::rectangle(double x, double y, double width, double height) {
  cairo_rectangle(cr_, x, y, width, height);
}

void PdfWriter::draw_path() {
  if (fill_) {
    cairo_set_source_rgba(cr_, channel(fill_->colour.r), channel(fill_->colour.g), channel(fill_->colour.b),
                          fill_->opacity);
    cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
    cairo_fill_preserve(cr_);
  }
  if (stroke_) {
    cairo_set_source_rgba(cr_, channel(stroke_->colour.r), channel(stroke_->colour.g), channel(stroke_->colour.b),
                          stroke_->opacity);
    cairo_set_line_width(cr_, stroke_->width);
    cairo_set_miter_limit(cr_, 10);
    cairo_set_line_cap(cr_, CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr_, CAIRO_LINE_JOIN_MITER);
    cairo_set_dash(cr_, nullptr, 0, 0);
    cairo_stroke_preserve(cr_);
  }
  cairo_new_path(cr_);
}

std::optional<FontHandle> PdfWriter::load_font(std::string_view bytes, unsigned index) {
  return load_face_of(bytes, index, nullptr);
}

std::optional<FontHandle> PdfWriter::load_font(std::shared_ptr<const std::string> bytes, unsigned index) {
  std::string_view view = *bytes;
  return load_face_of(view, index, std::move(bytes));
}

std::optional<FontHandle> PdfWriter::load_face_of(std::string_view bytes, unsigned index,
                                                 std::shared_ptr<const std::string> owned) {
  FT_Face face = nullptr;
  {
    std::lock_guard lock(library_->mutex);
    if (!library_->library && FT_Init_FreeType(&library_->library) != 0) return std::nullopt;
    if (FT_New_Memory_Face(library_->library, reinterpret_cast<const FT_Byte*>(bytes.data()),
                           static_cast<FT_Long>(bytes.size()), static_cast<FT_Long>(index), &face) != 0)
      return std::nullopt;
  }
  cairo_font_face_t* font = cairo_ft_font_face_create_for_ft_face(face, FT_LOAD_NO_HINTING);
  auto* owner = new FaceOwner{library_, face, std::move(owned)};
  if (cairo_font_face_status(font) != CAIRO_STATUS_SUCCESS ||
      cairo_font_face_set_user_data(font, &kFaceOwnerKey, owner, &free_face) != CAIRO_STATUS_SUCCESS) {
    cairo_font_face_destroy(font);
    free_face(owner);
    return std::nullopt;
  }
  fonts_.push_back(font);
  return fonts_.size() - 1;
}

void PdfWriter::draw_glyphs(double x, double y, const std::vector<PdfGlyph>& glyphs, FontHandle font,
                            std::string_view text, double size) {
  if (glyphs.empty() || font >= fonts_.size()) return;
  std::vector<cairo_glyph_t> placed;
  placed.reserve(glyphs.size());
  double pen = x;
  for (const PdfGlyph& g : glyphs) {
    placed.push_back({g.id, pen + g.x_offset * size, y - g.y_offset * size});
    pen += g.x_advance * size;
  }
  if (fill_) {
    cairo_set_source_rgba(cr_, channel(fill_->colour.r), channel(fill_->colour.g), channel(fill_->colour.b),
                          fill_->opacity);
  }
  cairo_set_font_face(cr_, fonts_[font]);
  cairo_set_font_size(cr_, size);
  cairo_set_font_options(cr_, font_options_);
  std::vector<cairo_text_cluster_t> clusters;
  cairo_text_cluster_flags_t flags{};
  if (text_clusters(glyphs, text, clusters, flags)) {
    std::string reversed;
    if (flags & CAIRO_TEXT_CLUSTER_FLAG_BACKWARD) {
      reversed = reading_order_text(text, clusters);
      text = reversed;
    }
    cairo_show_text_glyphs(cr_, text.data(), static_cast<int>(text.size()), placed.data(),
                           static_cast<int>(placed.size()), clusters.data(), static_cast<int>(clusters.size()), flags);
  } else {
    cairo_show_glyphs(cr_, placed.data(), static_cast<int>(placed.size()));
  }
}

std::optional<ImageHandle> PdfWriter::new_image(const std::uint32_t* argb, int width, int height) {
  if (width <= 0 || height <= 0) return std::nullopt;
  cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(image);
    return std::nullopt;
  }
  cairo_surface_flush(image);
  unsigned char* data = cairo_image_surface_get_data(image);
  int stride = cairo_image_surface_get_stride(image);
  for (int row = 0; row < height; ++row) {
    std::copy_n(argb + static_cast<std::size_t>(row) * static_cast<std::size_t>(width), width,
                reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(row) * stride));
  }
  cairo_surface_mark_dirty(image);
  images_.push_back(Image{{image}});
  return images_.size() - 1;
}

void PdfWriter::draw_image(ImageHandle image, double width, double height) {
  if (image >= images_.size()) return;
  Image& entry = images_[image];
  if (entry.page != page_number_) entry.page = page_number_, entry.page_uses = 0;
  std::size_t use = entry.page_uses++;
  cairo_surface_t* first = entry.copies.front();
  int iw = cairo_image_surface_get_width(first);
  int ih = cairo_image_surface_get_height(first);
  if (use >= entry.copies.size()) {
    cairo_surface_t* copy = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, iw, ih);
    cairo_t* paint = cairo_create(copy);
    cairo_set_operator(paint, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(paint, first, 0, 0);
    cairo_paint(paint);
    cairo_destroy(paint);
    entry.copies.push_back(copy);
  }
  cairo_save(cr_);
  cairo_rectangle(cr_, 0, 0, width, height);
  cairo_clip(cr_);
  cairo_scale(cr_, width / iw, height / ih);
  cairo_set_source_surface(cr_, entry.copies[use], 0, 0);
  cairo_paint(cr_);
  cairo_restore(cr_);
}

void PdfWriter::add_link(double x, double y, double width, double height, std::string_view uri) {
  // cairo 1.16 writes the address between parentheses as it stands, so it
  // is given in the escaped form of a PDF string: a link cannot end the
  // string and write keys of its own into the annotation.
  std::string literal;
  for (char c : uri) {
    if (c == '\\' || c == '(' || c == ')') literal.push_back('\\');
    literal.push_back(c);
  }
  // cairo 1.16 widens a link's rectangle to whole points: given whole
  // points inside it, the annotation stays within the area asked for (a
  // page's slice included). A rectangle too small for that is given as is.
  double left = std::ceil(x), top = std::ceil(y), right = std::floor(x + width), bottom = std::floor(y + height);
  if (right > left && bottom > top) x = left, y = top, width = right - left, height = bottom - top;
  std::string attributes = "uri='" + escape_tag_string(literal) + "' rect=[";
  append_number(attributes, x);
  attributes.push_back(' ');
  append_number(attributes, y);
  attributes.push_back(' ');
  append_number(attributes, width);
  attributes.push_back(' ');
  append_number(attributes, height);
  attributes.push_back(']');
  // cairo writes the structure objects that its link annotations refer to
  // only inside a structure tree. The element opens at the page's first
  // link: a page size change drops one opened before it, and so does a
  // paint that covers the whole page (an opaque background).
  if (!structure_open_) cairo_tag_begin(cr_, "Document", "");
  structure_open_ = true;
  cairo_save(cr_);
  cairo_identity_matrix(cr_);
  cairo_tag_begin(cr_, CAIRO_TAG_LINK, attributes.c_str());
  cairo_tag_end(cr_, CAIRO_TAG_LINK);
  cairo_restore(cr_);
}

PdfWriter::Finished PdfWriter::finish() {
  finish_page();
  cairo_status_t status = cairo_status(cr_);
  cairo_surface_finish(surface_);
  if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(surface_);
  if (status != CAIRO_STATUS_SUCCESS) return {{}, std::string(cairo_status_to_string(status))};
  return {std::move(bytes_), std::nullopt};
}

}  // namespace quorvane_lib::platform::pdf_writer
