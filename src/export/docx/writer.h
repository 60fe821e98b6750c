// Our own model of a WordprocessingML document (paragraphs, runs,
// hyperlinks, tables, inline pictures, numbering, styles, one section) and
// its serialiser into the parts of a DOCX package.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/result.h"

namespace quorvane_lib::export_::docx {

// --- XML --------------------------------------------------------------------

// Every text and attribute of every part goes through here: invalid UTF-8
// becomes U+FFFD, characters XML forbids are dropped, markup is escaped.
class XmlWriter {
 public:
  void declaration();
  // `<name` — attributes follow, then close_start() or end_empty().
  void start(std::string_view name);
  void attr(std::string_view name, std::string_view value);
  void attr(std::string_view name, std::int64_t value);
  void close_start();
  void end_empty();
  void end(std::string_view name);
  void text(std::string_view value);
  // An element holding only attributes.
  void empty(std::string_view name, std::initializer_list<std::pair<std::string_view, std::string_view>> attrs);

  std::string& out() { return out_; }

 private:
  std::string out_;
};

// Escapes `value` for element content (`attribute` also escapes quotes).
void append_xml_escaped(std::string& out, std::string_view value, bool attribute);

// --- the document model -------------------------------------------------------

struct Border {
  std::string type = "single";
  int size = 4;   // eighths of a point
  int space = 0;  // points
  std::string color;
};

// Shading is always pattern "clear" with colour "auto".
struct Shading {
  std::string fill;
};

struct RunProps {
  std::optional<std::string> style;  // a character style
  bool bold = false;
  bool italic = false;
  bool strike = false;
  bool underline = false;
  std::optional<std::string> font;  // the same font for every script
  std::optional<std::string> color;
  std::optional<Shading> shading;
  std::optional<int> size;  // half-points
};

struct Picture {
  std::string png;
  std::uint32_t pixel_width = 0;
  std::uint32_t pixel_height = 0;
  std::uint64_t cx = 0;  // EMU
  std::uint64_t cy = 0;
};

struct RunPiece {
  enum class Kind : std::uint8_t { Text, Tab, LineBreak, PageBreak };
  Kind kind = Kind::Text;
  std::string text;
};

struct Run {
  RunProps props;
  std::vector<RunPiece> pieces;
  std::optional<Picture> picture;
};

struct Hyperlink {
  std::string url;
  std::vector<Run> runs;
};

using ParagraphChild = std::variant<Run, Hyperlink>;

enum class Align : std::uint8_t { Left, Center, Right };

struct Paragraph {
  std::optional<std::string> style;
  std::optional<Align> align;
  std::optional<int> indent_left;
  std::optional<int> indent_right;
  std::optional<int> indent_hanging;
  std::optional<int> spacing_before;
  std::optional<int> spacing_after;
  std::optional<int> line;  // line rule auto
  std::optional<Border> border_top, border_left, border_bottom, border_right;
  std::optional<Shading> shading;
  std::optional<std::pair<int, int>> numbering;  // instance, level
  std::vector<int> tabs;                         // left tab stops
  bool keep_next = false;
  bool bidi = false;  // right to left
  std::optional<int> outline_level;
  std::vector<ParagraphChild> children;
};

struct TableCell {
  int width = 0;  // dxa
  std::optional<Shading> shading;
  Paragraph paragraph;
};

struct Table {
  std::vector<int> grid;
  int width = 0;
  Border border;  // all six borders
  std::vector<std::vector<TableCell>> rows;
};

using BodyChild = std::variant<Paragraph, Table>;

struct NumberingLevel {
  int level = 0;
  int start = 1;
  std::string format;
  std::string text;
  int left = 0;
  int hanging = 0;
};

struct AbstractNumbering {
  int id = 0;
  std::vector<NumberingLevel> levels;
};

struct NumberingInstance {
  int id = 0;
  int abstract_id = 0;
  std::vector<std::pair<int, int>> start_overrides;  // level, start
};

struct Style {
  std::string id;
  bool character = false;  // else a paragraph style
  std::string name;
  RunProps run;
  bool complex_bold = false;
  bool complex_size = false;
  Paragraph paragraph;  // only its properties are used
};

struct DocDefaults {
  std::string font;
  int size = 0;
  int spacing_after = 0;
  int line = 0;
};

struct Section {
  int width = 0;
  int height = 0;
  int margin = 0;  // all four sides
  int header = 0;
  int footer = 0;
};

struct Document {
  std::vector<BodyChild> body;
  std::vector<AbstractNumbering> abstracts;
  std::vector<NumberingInstance> instances;
  std::vector<Style> styles;
  DocDefaults defaults;
  Section section;
};

struct PackagePart {
  std::string name;
  std::string data;
  bool deflate = true;
};

// The core-properties part: only the title, trimmed, escaped its own way
// (characters below U+0020, U+FFFE and U+FFFF dropped, quotes copied).
std::string core_properties_xml(std::string_view title);

// The parts of the package in order; pictures are numbered "Drawing N" in
// body order. `core` is the core-properties part.
std::vector<PackagePart> write_package_parts(const Document& doc, std::string core);

// The ZIP bytes of the parts (Deflate), or error.export_docx with libzip's
// words.
Result<std::string> pack_package(const std::vector<PackagePart>& parts);

}  // namespace quorvane_lib::export_::docx
