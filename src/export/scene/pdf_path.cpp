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
