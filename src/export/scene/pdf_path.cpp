#include "export/scene/pdf_path.h"

#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/saturate.h"

namespace quorvane_lib::export_::scene {

namespace {

// The slow form for values whose steps leave 32 bits: "%.4f" of the rounded
// float, trailing zeros and point removed.
char* format_large_number(char* out, float value) {
  float product = value * 10000.0f;
  auto steps = saturating_round<long long>(product);
  float rounded = static_cast<float>(steps) / 10000.0f;
  if (rounded == 0.0f) {
    *out = '0';
    return out + 1;
  }
  char text[kMaxPdfNumberLength + 1];
  int n = std::snprintf(text, sizeof text, "%.4f", static_cast<double>(rounded));
  while (n > 0 && text[n - 1] == '0') --n;
  if (n > 0 && text[n - 1] == '.') --n;
  std::memcpy(out, text, static_cast<std::size_t>(n));
  return out + n;
}

constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

}  // namespace

char* format_pdf_number(char* out, float value) {
  float product = value * 10000.0f;
  // NaN fails this test too; it and the rare huge value take the slow road.
  if (!(std::fabs(product) < 2147483648.0f)) return format_large_number(out, value);
  // Halves away from zero: the float plus a half is exact in a double, and
  // the conversion truncates.
  double wide = static_cast<double>(product);
  auto steps = static_cast<std::int64_t>(wide + (wide < 0 ? -0.5 : 0.5));
  if (steps == 0) {
    *out = '0';
    return out + 1;
  }
  if (steps < 0) *out++ = '-';
  auto magnitude = static_cast<std::uint32_t>(steps < 0 ? -steps : steps);
  // The digits are those of the float nearest steps / 10,000, exactly, to
  // four decimals with ties to even (as "%.4f" writes it). Below 1024 that
  // float is within 2^-15 of the quotient, so rounding it back to four
  // decimals gives the steps themselves.
  if (magnitude >= 10240000) {
    float rounded = static_cast<float>(magnitude) / 10000.0f;
    // A float times 10,000 is exact in a double (24 + 14 bits).
    magnitude = static_cast<std::uint32_t>(std::rint(static_cast<double>(rounded) * 10000.0));
  }
  std::uint32_t whole = magnitude / 10000;
  std::uint32_t decimals = magnitude % 10000;
  int length = whole < 10 ? 1 : whole < 100 ? 2 : whole < 1000 ? 3 : whole < 10000 ? 4 : whole < 100000 ? 5 : 6;
  char* p = out + length;
  out = p;
  for (; whole >= 100; whole /= 100) {
    p -= 2;
    std::memcpy(p, kDigitPairs + 2 * (whole % 100), 2);
  }
  if (whole >= 10) std::memcpy(p - 2, kDigitPairs + 2 * whole, 2);
  else *--p = static_cast<char>('0' + whole);
  if (decimals == 0) return out;
  // Trailing zeros of the decimals go.
  *out++ = '.';
  std::memcpy(out, kDigitPairs + 2 * (decimals / 100), 2);
  std::memcpy(out + 2, kDigitPairs + 2 * (decimals % 100), 2);
  int count = 4;
  while (out[count - 1] == '0') --count;
  return out + count;
}

void append_pdf_number(std::string& out, float value) {
  char text[kMaxPdfNumberLength];
  out.append(text, static_cast<std::size_t>(format_pdf_number(text, value) - text));
}

void append_pdf_operator(std::string& out, std::initializer_list<float> operands, std::string_view op) {
  // One append a line: content streams hold millions of numbers.
  char text[kMaxPdfOperands * (kMaxPdfNumberLength + 1) + 8];
  assert(operands.size() <= kMaxPdfOperands && op.size() < 8);
  char* p = text;
  for (float v : operands) {
    p = format_pdf_number(p, v);
    *p++ = ' ';
  }
  std::memcpy(p, op.data(), op.size());
  p += op.size();
  *p++ = '\n';
  out.append(text, static_cast<std::size_t>(p - text));
}

std::string write_pdf_number(float value) {
  std::string out;
  append_pdf_number(out, value);
  return out;
}


void pdf_path_move_to(PdfPathWriter& writer, float x, float y) {
  append_pdf_operator(*writer.content, {x, y}, "m");
  writer.x = x;
  writer.y = y;
}

void pdf_path_line_to(PdfPathWriter& writer, float x, float y) {
  append_pdf_operator(*writer.content, {x, y}, "l");
  writer.x = x;
  writer.y = y;
}

void pdf_path_curve_to(PdfPathWriter& writer, float x1, float y1, float x2, float y2, float x3, float y3) {
  append_pdf_operator(*writer.content, {x1, y1, x2, y2, x3, y3}, "c");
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
