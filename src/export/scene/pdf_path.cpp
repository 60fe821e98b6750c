#include "export/scene/pdf_path.h"

#include <cmath>
#include <cstdio>

#include "core/saturate.h"

namespace quorvane_lib::export_::scene {

void append_pdf_number(std::string& out, float value) {
  float product = value * 10000.0f;
  auto steps = saturating_round<long long>(product);
  float rounded = static_cast<float>(steps) / 10000.0f;
  if (rounded == 0.0f) {
    out.push_back('0');
    return;
  }
  // The exact value of the float to four decimals, ties to even, as "%.4f"
  // writes it: a float times 10,000 is exact in a double (24 + 14 bits), so
  // one rounding of that product gives the digits without printf.
  double scaled = static_cast<double>(rounded) * 10000.0;
  if (std::fabs(scaled) < 9.0e15) {
    auto digits = static_cast<long long>(std::nearbyint(scaled));
    bool negative = digits < 0;
    unsigned long long magnitude = negative ? 0ULL - static_cast<unsigned long long>(digits) : digits;
    // Written backwards into a buffer and appended once: content streams
    // hold millions of these.
    char text[32];
    char* const end = text + sizeof text;
    char* p = end;
    auto decimals = static_cast<unsigned>(magnitude % 10000);
    magnitude /= 10000;
    if (decimals != 0) {
      // Trailing zeros of the decimals go; a whole number has no point.
      int count = 4;
      for (; decimals % 10 == 0; decimals /= 10) --count;
      for (int i = 0; i < count; ++i, decimals /= 10) *--p = static_cast<char>('0' + decimals % 10);
      *--p = '.';
    }
    do {
      *--p = static_cast<char>('0' + magnitude % 10);
      magnitude /= 10;
    } while (magnitude != 0);
    if (negative) *--p = '-';
    out.append(p, static_cast<std::size_t>(end - p));
    return;
  }
  char text[64];
  int n = std::snprintf(text, sizeof text, "%.4f", static_cast<double>(rounded));
  while (n > 0 && text[n - 1] == '0') --n;
  if (n > 0 && text[n - 1] == '.') --n;
  out.append(text, static_cast<std::size_t>(n));
}

std::string write_pdf_number(float value) {
  std::string out;
  append_pdf_number(out, value);
  return out;
}

namespace {

void operands(std::string& out, std::initializer_list<float> values) {
  for (float v : values) {
    append_pdf_number(out, v);
    out.push_back(' ');
  }
}

}  // namespace

void pdf_path_move_to(PdfPathWriter& writer, float x, float y) {
  operands(*writer.content, {x, y});
  writer.content->append("m\n");
  writer.x = x;
  writer.y = y;
}

void pdf_path_line_to(PdfPathWriter& writer, float x, float y) {
  operands(*writer.content, {x, y});
  writer.content->append("l\n");
  writer.x = x;
  writer.y = y;
}

void pdf_path_curve_to(PdfPathWriter& writer, float x1, float y1, float x2, float y2, float x3, float y3) {
  operands(*writer.content, {x1, y1, x2, y2, x3, y3});
  writer.content->append("c\n");
  writer.x = x3;
  writer.y = y3;
}

void pdf_path_close(PdfPathWriter& writer) { writer.content->append("h\n"); }

void pdf_path_quad_to(PdfPathWriter& writer, float qx, float qy, float x, float y) {
  float cx = writer.x;
  float cy = writer.y;
  pdf_path_curve_to(writer, cx + (qx - cx) * kQuadToCubic, cy + (qy - cy) * kQuadToCubic, x + (qx - x) * kQuadToCubic,
                    y + (qy - y) * kQuadToCubic, x, y);
}

}  // namespace quorvane_lib::export_::scene
