// Our layer over cairo's PDF surface for the paged PDF export: pages of
// their own sizes, transforms, clips, blend modes, filled and stroked paths,
// embedded subset fonts with text that maps back to its characters,
// pictures, and link annotations. Coordinates are PDF points with the origin
// at the top-left corner of the page, y downwards.
//
// One writer is one document on one thread; several writers may run at the
// same time.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane_lib::platform::pdf_writer {

struct Rgb {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
};

// Non-zero winding rule.
struct FillSetting {
  Rgb colour;
  double opacity = 1;
};

// Miter limit 10, butt caps, miter joins, no dashes.
struct StrokeSetting {
  Rgb colour;
  double width = 1;
  double opacity = 1;
};

enum class BlendMode : std::uint8_t { Normal, Multiply, Screen };

// Positions in ems of the font size; y upward as in the font.
struct PdfGlyph {
  std::uint16_t id = 0;
  std::uint32_t text_start = 0;  // byte range of the text it renders
  std::uint32_t text_end = 0;
  float x_advance = 0;
  float x_offset = 0;
  float y_offset = 0;
};

using FontHandle = std::size_t;
using ImageHandle = std::size_t;

class PdfWriter {
 public:
  PdfWriter();
  ~PdfWriter();
  PdfWriter(const PdfWriter&) = delete;
  PdfWriter& operator=(const PdfWriter&) = delete;

  // The title is left out when empty.
  void set_metadata(std::string_view title, std::string_view creator);

  // False (and no page) unless both sides are finite and above 0.
  bool start_page(double width, double height);
  void finish_page();

  void push_transform(double sx, double ky, double kx, double sy, double tx, double ty);
  // Clips to the path being built (non-zero rule) and clears it.
  void push_clip();
  void push_blend(BlendMode mode);
  // Ends the innermost push of any kind.
  void pop();

  void set_fill(std::optional<FillSetting> fill) { fill_ = fill; }
  void set_stroke(std::optional<StrokeSetting> stroke) { stroke_ = stroke; }

  void move_to(double x, double y);
  void line_to(double x, double y);
  void quad_to(double qx, double qy, double x, double y);
  void cubic_to(double x1, double y1, double x2, double y2, double x, double y);
  void close_path();
  void rectangle(double x, double y, double width, double height);
  // Fills, then strokes, the path built so far with the current settings
  // and clears it; nothing when the path is empty.
  void draw_path();

  // A face of a TrueType or OpenType file or collection (`index` in it);
  // the bytes must outlive every document that uses the font, since the
  // font machinery may keep the face after the writer is gone. None when the
  // bytes are refused.
  std::optional<FontHandle> load_font(std::string_view bytes, unsigned index = 0);
  // The same for bytes the font keeps alive itself, as long as it lives.
  std::optional<FontHandle> load_font(std::shared_ptr<const std::string> bytes, unsigned index = 0);
  // A glyph run from the pen at (x, y), filled with the current fill, text
  // mapped back to `text` through the glyphs' byte ranges.
  void draw_glyphs(double x, double y, const std::vector<PdfGlyph>& glyphs, FontHandle font, std::string_view text,
                   double size);

  // Premultiplied native-endian ARGB words, `width` a row. None when the
  // picture cannot be held.
  std::optional<ImageHandle> new_image(const std::uint32_t* argb, int width, int height);
  // The image stretched over (0, 0) to (width, height) of the current
  // coordinates.
  void draw_image(ImageHandle image, double width, double height);

  // A link over a rectangle of the page in points (top-left origin), after
  // the page's drawing.
  void add_link(double x, double y, double width, double height, std::string_view uri);

  // The document's bytes, or the writer's own description of its failure.
  struct Finished {
    std::string bytes;
    std::optional<std::string> error;
  };
  Finished finish();

 // Shared by the writer and the fonts it made; public for their owners.
  struct FontLibrary;

 private:
  std::optional<FontHandle> load_face_of(std::string_view bytes, unsigned index,
                                         std::shared_ptr<const std::string> owned);
  static cairo_status_t write_out(void* closure, const unsigned char* data, unsigned int length);

  std::string bytes_;
  cairo_surface_t* surface_ = nullptr;
  cairo_t* cr_ = nullptr;
  bool page_open_ = false;
  bool structure_open_ = false;  // the page's structure element, for its links
  std::optional<FillSetting> fill_;
  std::optional<StrokeSetting> stroke_;
  std::shared_ptr<FontLibrary> library_;
  std::vector<cairo_font_face_t*> fonts_;
  // Each image's pixels, and copies of them: cairo lists a picture in a
  // page's resources once per use, so a second use on one page draws the
  // next copy (and the copies are shared between pages in turn).
  struct Image {
    std::vector<cairo_surface_t*> copies;
    std::size_t page_uses = 0;
    std::size_t page = 0;  // the page the count belongs to
  };
  std::vector<Image> images_;
  std::size_t page_number_ = 0;
  cairo_font_options_t* font_options_ = nullptr;
};

// The text cairo reads between quotes in a tag attribute: backslash and
// quote escaped, so that a link cannot add attributes of its own.
std::string escape_tag_string(std::string_view text);

}  // namespace quorvane_lib::platform::pdf_writer
