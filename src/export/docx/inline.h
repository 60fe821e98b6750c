// Block text with its inline syntax (emphasis, code, links, character
// references, a few HTML tags) as Word runs and hyperlinks.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "export/docx/writer.h"

namespace quorvane_lib::export_::docx {

struct InlineMarks {
  std::optional<int> size;  // half-points
  std::optional<std::string> color;
  std::optional<std::string> background;
  bool bold = false;
  bool italic = false;
  bool strike = false;
  bool underline = false;
  bool code = false;
  bool operator==(const InlineMarks&) const = default;
};

struct InlineSegment {
  std::string text;
  InlineMarks marks;
  std::optional<std::string> link;
  bool operator==(const InlineSegment&) const = default;
};

// Nesting followed before the rest of a text is written as it stands.
inline constexpr int docx_inline_depth = 32;

std::vector<InlineSegment> docx_inline_runs(std::string_view text, const InlineMarks& marks);
void docx_parse_inline(std::u32string_view chars, const InlineMarks& marks, const std::optional<std::string>& link,
                       int depth, std::vector<InlineSegment>& out);

// One run of the text: line feeds become breaks, tabs tabs, other control
// characters and U+FFFE/U+FFFF are dropped.
Run docx_run(std::string_view text, const InlineMarks& marks);
// Runs of the segments; consecutive segments to one address share one
// hyperlink.
void docx_add_link_runs(Paragraph& paragraph, const std::vector<InlineSegment>& segments);

Paragraph docx_inline_paragraph(std::string_view text, const InlineMarks& marks = {});
Paragraph docx_link_paragraph(std::string_view text, const InlineMarks& marks, std::optional<std::string> link);

// A CSS colour as r, g, b on 0..255 and alpha on 0..1, or none.
struct CssColor {
  double r = 0, g = 0, b = 0, a = 1;
};
std::optional<CssColor> read_css_color(std::string_view value);
// Six upper-case hexadecimal digits, channels rounded and clamped.
std::string hex_color(double r, double g, double b);
// The marks after a span's attribute text (its style declarations).
InlineMarks apply_span_style(std::u32string_view attributes, InlineMarks marks);

}  // namespace quorvane_lib::export_::docx
