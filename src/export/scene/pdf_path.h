// Path operators of a PDF content stream: one operator a line, operands
// followed by one blank, numbers in the four-decimal form below. The PDF
// point paths, rounded rectangles and glyph outlines all write through it.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

namespace quorvane_lib::export_::scene {

// Appends to a content text it does not own and remembers the last point
// that it wrote, from which quadratic segments are raised to cubic ones.
struct PdfPathWriter {
  std::string* content;
  float x = 0;
  float y = 0;

  explicit PdfPathWriter(std::string& text) : content(&text) {}
};

// The value rounded to four decimals in single precision (halves away from
// zero); "0" for zero, otherwise four decimals with trailing zeros and a
// trailing point removed: 12.5, 100, -2.5, 0.3333, 595.2801.
std::string write_pdf_number(float value);
void append_pdf_number(std::string& out, float value);

// The longest number text ("%.4f" of the largest float, with its sign).
inline constexpr std::size_t kMaxPdfNumberLength = 48;
// Writes the number at `out`, which has room for kMaxPdfNumberLength
// characters, and returns the end of its text.
char* format_pdf_number(char* out, float value);

// The most operands one line takes (a curve's six numbers).
inline constexpr std::size_t kMaxPdfOperands = 6;
// One whole line: each operand followed by a blank, then `op` and a line
// feed.
void append_pdf_operator(std::string& out, std::initializer_list<float> operands, std::string_view op);

void pdf_path_move_to(PdfPathWriter& writer, float x, float y);
void pdf_path_line_to(PdfPathWriter& writer, float x, float y);
void pdf_path_curve_to(PdfPathWriter& writer, float x1, float y1, float x2, float y2, float x3, float y3);
// The close operator "h"; it does not move the current point.
void pdf_path_close(PdfPathWriter& writer);

// The 32-bit float nearest to 2/3: a quadratic's control point is moved this
// far from each end to give the cubic's control points.
inline constexpr float kQuadToCubic = 0.6666667f;

// Appends the quadratic from the writer's current point as a cubic.
void pdf_path_quad_to(PdfPathWriter& writer, float qx, float qy, float x, float y);

}  // namespace quorvane_lib::export_::scene
