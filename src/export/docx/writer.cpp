/*
 * Serialises the document model into the XML parts of a DOCX package and zips them. The body is
 * written first, because writing it also collects the relationships and image parts that the
 * content types and the relationships part are built from. Fixed markup is appended straight to
 * the XmlWriter's buffer, while text from the model passes through its escaping. The writer keeps
 * no record of open elements, so each function must close what it opens and emit children in the
 * order the WordprocessingML schema expects. Zipping is a separate last step that can return an
 * error.
 */
#include "export/docx/writer.h"

#include <charconv>

#include "core/i18n.h"
#include "vault/package.h"
#include "vault/unicode.h"

namespace quorvane_lib::export_::docx {

namespace {

// The next scalar value of `s` from `i`, or U+FFFD for one invalid byte.
char32_t next_scalar(std::string_view s, std::size_t& i) {
  // The caller must pass an index below the size. Each failure moves on by a single byte, so
  // decoding restarts at the very next one and a stray byte can't swallow valid text behind it.
  // For E2 82 AC the lead byte leaves 0x2, the next makes 0x82 and the last 0x20AC, and the index
  // moves by three.
  auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) {
    ++i;
    return b;
  }
  int len = 0;
  char32_t c = 0, min = 0;
  // C0 and C1 are left out because they could only start overlong forms of ASCII, and F5 upward
  // because those would pass U+10FFFF. The min value is the smallest scalar that needs the given
  // length.
  if (b >= 0xC2 && b <= 0xDF) len = 2, c = b & 0x1F, min = 0x80;
  else if (b >= 0xE0 && b <= 0xEF) len = 3, c = b & 0x0F, min = 0x800;
  else if (b >= 0xF0 && b <= 0xF4) len = 4, c = b & 0x07, min = 0x10000;
  if (len == 0 || i + len > s.size()) {
    ++i;
    return 0xFFFD;
  }
  for (int k = 1; k < len; ++k) {
    auto cb = static_cast<unsigned char>(s[i + k]);
    if ((cb & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    c = (c << 6) | (cb & 0x3F);
  }
  // The right shape isn't enough: E0 80 80 decodes to 0, below the 0x800 a three-byte form must
  // reach, and ED A0 80 gives the surrogate U+D800.
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    ++i;
    return 0xFFFD;
  }
  i += len;
  return c;
}

bool xml_allowed(char32_t c) {
  if (c < 0x20) return c == 0x09 || c == 0x0A || c == 0x0D;
  return c != 0xFFFE && c != 0xFFFF;
}

constexpr std::string_view ns_w = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
constexpr std::string_view ns_r = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr std::string_view ns_wp = "http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing";
constexpr std::string_view ns_a = "http://schemas.openxmlformats.org/drawingml/2006/main";
constexpr std::string_view ns_pic = "http://schemas.openxmlformats.org/drawingml/2006/picture";
constexpr std::string_view rel_base = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

std::string num(std::int64_t v) {
  // The longest value, the lowest 64-bit integer, takes 20 characters with its sign, so the
  // conversion can't run out of room.
  char buf[24];
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, p);
}

std::string_view align_name(Align a) {
  switch (a) {
    case Align::Center: return "center";
    case Align::Right: return "right";
    case Align::Left: break;
  }
  return "left";
}

struct Relationship {
  std::string id;
  std::string type;
  std::string target;
  bool external = false;
};

// Relationships and media of the main document part, gathered while it is
// written.
struct BodyWriter {
  XmlWriter x;
  std::vector<Relationship> rels;
  std::vector<PackagePart> media;
  int drawings = 0;

  std::string add_rel(std::string type, std::string target, bool external) {
    // Ids follow the position in the list, so the first is rId1; they stay unique because entries
    // are only ever appended. Equal targets aren't merged: two links to one URL get two ids.
    std::string id = "rId" + num(static_cast<std::int64_t>(rels.size()) + 1);
    rels.push_back({id, std::move(type), std::move(target), external});
    return id;
  }

  void border(std::string_view name, const Border& b) {
    x.start(name);
    x.attr("w:val", b.type);
    x.attr("w:sz", b.size);
    x.attr("w:space", b.space);
    x.attr("w:color", b.color);
    x.end_empty();
  }

  void shading(const Shading& s) { x.empty("w:shd", {{"w:val", "clear"}, {"w:color", "auto"}, {"w:fill", s.fill}}); }

  void run_props(const RunProps& p, bool complex_bold = true, bool complex_size = true) {
    XmlWriter& w = x;
    // The opening tag is written on trial. If nothing has been added after it by the end, the
    // buffer is cut back to the mark, so a run without properties gets no empty element. The
    // properties below keep the sequence the schema fixes, so a new one must go in its proper
    // place; paragraph_props works the same way.
    std::size_t mark = w.out().size();
    w.out() += "<w:rPr>";
    std::size_t inner = w.out().size();
    if (p.style) w.empty("w:rStyle", {{"w:val", *p.style}});
    if (p.font) w.empty("w:rFonts", {{"w:ascii", *p.font}, {"w:hAnsi", *p.font}, {"w:eastAsia", *p.font}, {"w:cs", *p.font}});
    if (p.bold) {
      w.out() += "<w:b/>";
      // The Cs forms cover complex scripts such as Arabic or Hebrew. Plain runs write them
      // alongside; styles pass their own flags and can leave them out.
      if (complex_bold) w.out() += "<w:bCs/>";
    }
    if (p.italic) w.out() += "<w:i/><w:iCs/>";
    if (p.strike) w.out() += "<w:strike/>";
    if (p.color) w.empty("w:color", {{"w:val", *p.color}});
    if (p.size) {
      std::string v = num(*p.size);
      w.empty("w:sz", {{"w:val", v}});
      if (complex_size) w.empty("w:szCs", {{"w:val", v}});
    }
    if (p.underline) w.out() += "<w:u w:val=\"single\"/>";
    if (p.shading) shading(*p.shading);
    if (w.out().size() == inner) w.out().resize(mark);
    else w.out() += "</w:rPr>";
  }

  void paragraph_props(const Paragraph& p) {
    std::size_t mark = x.out().size();
    x.out() += "<w:pPr>";
    std::size_t inner = x.out().size();
    if (p.style) x.empty("w:pStyle", {{"w:val", *p.style}});
    if (p.keep_next) x.out() += "<w:keepNext/>";
    if (p.numbering) {
      x.out() += "<w:numPr>";
      // The pair holds instance, then level, but the level is written first: {3, 1} gives ilvl 1
      // and numId 3.
      x.empty("w:ilvl", {{"w:val", num(p.numbering->second)}});
      x.empty("w:numId", {{"w:val", num(p.numbering->first)}});
      x.out() += "</w:numPr>";
    }
    if (p.border_top || p.border_left || p.border_bottom || p.border_right) {
      x.out() += "<w:pBdr>";
      if (p.border_top) border("w:top", *p.border_top);
      if (p.border_left) border("w:left", *p.border_left);
      if (p.border_bottom) border("w:bottom", *p.border_bottom);
      if (p.border_right) border("w:right", *p.border_right);
      x.out() += "</w:pBdr>";
    }
    if (p.shading) shading(*p.shading);
    if (!p.tabs.empty()) {
      x.out() += "<w:tabs>";
      for (int t : p.tabs) x.empty("w:tab", {{"w:val", "left"}, {"w:pos", num(t)}});
      x.out() += "</w:tabs>";
    }
    if (p.bidi) x.out() += "<w:bidi/>";
    // These test whether a value is set, not whether it is nonzero. A spacing of 0 is written out
    // and so overrides the style's, while an unset one is left to the style.
    if (p.spacing_before || p.spacing_after || p.line) {
      x.start("w:spacing");
      if (p.spacing_before) x.attr("w:before", *p.spacing_before);
      if (p.spacing_after) x.attr("w:after", *p.spacing_after);
      if (p.line) {
        x.attr("w:line", *p.line);
        x.attr("w:lineRule", "auto");
      }
      x.end_empty();
    }
    if (p.indent_left || p.indent_right || p.indent_hanging) {
      x.start("w:ind");
      if (p.indent_left) x.attr("w:left", *p.indent_left);
      if (p.indent_right) x.attr("w:right", *p.indent_right);
      if (p.indent_hanging) x.attr("w:hanging", *p.indent_hanging);
      x.end_empty();
    }
    if (p.align) x.empty("w:jc", {{"w:val", align_name(*p.align)}});
    if (p.outline_level) x.empty("w:outlineLvl", {{"w:val", num(*p.outline_level)}});
    if (x.out().size() == inner) x.out().resize(mark);
    else x.out() += "</w:pPr>";
  }

  void picture(const Picture& pic) {
    // Adds the image as a new part plus the relationship that points to it, then writes the inline
    // drawing naming that relationship. It runs inside an open w:r element, since a drawing
    // belongs to a run. An image used twice is stored twice.
    ++drawings;
    // The name must be taken before the push below: with two images stored, this one becomes
    // image3.png.
    std::string media_name = "image" + num(static_cast<std::int64_t>(media.size()) + 1) + ".png";
    // The target is relative to the word folder, where the main part lies, while the part name
    // starts at the package root.
    std::string rid = add_rel(std::string(rel_base) + "image", "media/" + media_name, false);
    media.push_back({"word/media/" + media_name, pic.png, true});
    std::string cx = num(static_cast<std::int64_t>(pic.cx)), cy = num(static_cast<std::int64_t>(pic.cy));
    std::string id = num(drawings);
    x.out() += "<w:drawing><wp:inline distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\">";
    x.empty("wp:extent", {{"cx", cx}, {"cy", cy}});
    x.empty("wp:docPr", {{"id", id}, {"name", "Drawing " + id}});
    x.out() += "<wp:cNvGraphicFramePr><a:graphicFrameLocks noChangeAspect=\"1\"/></wp:cNvGraphicFramePr>";
    x.out() += "<a:graphic><a:graphicData uri=\"";
    x.out() += ns_pic;
    x.out() += "\"><pic:pic><pic:nvPicPr>";
    x.empty("pic:cNvPr", {{"id", "0"}, {"name", media_name}});
    x.out() += "<pic:cNvPicPr/></pic:nvPicPr><pic:blipFill>";
    x.empty("a:blip", {{"r:embed", rid}});
    x.out() += "<a:stretch><a:fillRect/></a:stretch></pic:blipFill><pic:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/>";
    x.empty("a:ext", {{"cx", cx}, {"cy", cy}});
    x.out() += "</a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></pic:spPr></pic:pic></a:graphicData>";
    x.out() += "</a:graphic></wp:inline></w:drawing>";
  }

  void run(const Run& r) {
    x.out() += "<w:r>";
    run_props(r.props);
    for (const auto& piece : r.pieces) {
      switch (piece.kind) {
        case RunPiece::Kind::Text:
          // Without the preserve mark a reader may strip leading and trailing spaces, which would
          // join words across neighbouring runs.
          x.out() += "<w:t xml:space=\"preserve\">";
          x.text(piece.text);
          x.out() += "</w:t>";
          break;
        case RunPiece::Kind::Tab: x.out() += "<w:tab/>"; break;
        case RunPiece::Kind::LineBreak: x.out() += "<w:br/>"; break;
        case RunPiece::Kind::PageBreak: x.out() += "<w:br w:type=\"page\"/>"; break;
      }
    }
    if (r.picture) picture(*r.picture);
    x.out() += "</w:r>";
  }

  void paragraph(const Paragraph& p) {
    x.out() += "<w:p>";
    paragraph_props(p);
    for (const auto& child : p.children) {
      if (const auto* r = std::get_if<Run>(&child)) {
        run(*r);
        continue;
      }
      // What isn't a run here must be a link. Its URL goes into an external relationship and the
      // element carries only the id.
      const auto& link = std::get<Hyperlink>(child);
      std::string rid = add_rel(std::string(rel_base) + "hyperlink", link.url, true);
      x.start("w:hyperlink");
      x.attr("r:id", rid);
      x.close_start();
      for (const auto& r : link.runs) run(r);
      x.end("w:hyperlink");
    }
    x.out() += "</w:p>";
  }

  void table(const Table& t) {
    x.out() += "<w:tbl><w:tblPr>";
    x.empty("w:tblW", {{"w:w", num(t.width)}, {"w:type", "dxa"}});
    x.out() += "<w:tblBorders>";
    for (auto side : {"w:top", "w:left", "w:bottom", "w:right", "w:insideH", "w:insideV"}) border(side, t.border);
    // With fixed layout Word takes the widths from the grid and the cells instead of fitting
    // columns to their text.
    x.out() += "</w:tblBorders><w:tblLayout w:type=\"fixed\"/></w:tblPr><w:tblGrid>";
    for (int g : t.grid) x.empty("w:gridCol", {{"w:w", num(g)}});
    x.out() += "</w:tblGrid>";
    for (const auto& row : t.rows) {
      x.out() += "<w:tr>";
      for (const auto& cell : row) {
        // Cell properties must precede the content, and a cell must hold at least one paragraph,
        // which the model ensures by storing exactly one.
        x.out() += "<w:tc><w:tcPr>";
        x.empty("w:tcW", {{"w:w", num(cell.width)}, {"w:type", "dxa"}});
        if (cell.shading) shading(*cell.shading);
        x.out() += "</w:tcPr>";
        paragraph(cell.paragraph);
        x.out() += "</w:tc>";
      }
      x.out() += "</w:tr>";
    }
    x.out() += "</w:tbl>";
  }
};

std::string document_xml(const Document& doc, BodyWriter& bw) {
  // Fills bw as a side effect: its relationships and media are complete only after this returns.
  // Its text buffer has been moved out by then, so the writer isn't meant for further XML.
  XmlWriter& x = bw.x;
  // About a kilobyte a body element: the part is written without regrowing
  // and copying it as it passes each power of two.
  x.out().reserve(x.out().size() + 1024 * doc.body.size());
  x.declaration();
  x.start("w:document");
  x.attr("xmlns:w", ns_w);
  x.attr("xmlns:r", ns_r);
  x.attr("xmlns:wp", ns_wp);
  x.attr("xmlns:a", ns_a);
  x.attr("xmlns:pic", ns_pic);
  x.close_start();
  x.out() += "<w:body>";
  for (const auto& child : doc.body) {
    if (const auto* p = std::get_if<Paragraph>(&child)) bw.paragraph(*p);
    else bw.table(std::get<Table>(child));
  }
  const Section& s = doc.section;
  // Section properties must be the last child of the body, so they follow the content.
  x.out() += "<w:sectPr>";
  x.empty("w:pgSz", {{"w:w", num(s.width)}, {"w:h", num(s.height)}});
  std::string m = num(s.margin);
  x.empty("w:pgMar", {{"w:top", m},
                      {"w:right", m},
                      {"w:bottom", m},
                      {"w:left", m},
                      {"w:header", num(s.header)},
                      {"w:footer", num(s.footer)},
                      {"w:gutter", "0"}});
  x.out() += "</w:sectPr></w:body>";
  x.end("w:document");
  return std::move(x.out());
}

std::string styles_xml(const Document& doc) {
  BodyWriter bw;  // for the property writers only
  XmlWriter& x = bw.x;
  x.declaration();
  x.start("w:styles");
  x.attr("xmlns:w", ns_w);
  x.close_start();
  const DocDefaults& d = doc.defaults;
  x.out() += "<w:docDefaults><w:rPrDefault><w:rPr>";
  x.empty("w:rFonts", {{"w:ascii", d.font}, {"w:hAnsi", d.font}, {"w:eastAsia", d.font}, {"w:cs", d.font}});
  x.empty("w:sz", {{"w:val", num(d.size)}});
  x.empty("w:szCs", {{"w:val", num(d.size)}});
  x.out() += "</w:rPr></w:rPrDefault><w:pPrDefault><w:pPr>";
  x.empty("w:spacing", {{"w:after", num(d.spacing_after)}, {"w:line", num(d.line)}, {"w:lineRule", "auto"}});
  x.out() += "</w:pPr></w:pPrDefault></w:docDefaults>";
  for (const auto& st : doc.styles) {
    x.start("w:style");
    x.attr("w:type", st.character ? "character" : "paragraph");
    x.attr("w:styleId", st.id);
    x.close_start();
    x.empty("w:name", {{"w:val", st.name}});
    if (!st.character) bw.paragraph_props(st.paragraph);
    bw.run_props(st.run, st.complex_bold, st.complex_size);
    x.end("w:style");
  }
  x.end("w:styles");
  return std::move(x.out());
}

std::string numbering_xml(const Document& doc) {
  XmlWriter x;
  x.declaration();
  x.start("w:numbering");
  x.attr("xmlns:w", ns_w);
  x.close_start();
  // All abstract definitions must precede the instances, which refer to them by id. That the ids
  // match is up to whoever builds the document; nothing is checked here.
  for (const auto& a : doc.abstracts) {
    x.start("w:abstractNum");
    x.attr("w:abstractNumId", a.id);
    x.close_start();
    x.empty("w:multiLevelType", {{"w:val", "multilevel"}});
    for (const auto& l : a.levels) {
      x.start("w:lvl");
      x.attr("w:ilvl", l.level);
      x.close_start();
      x.empty("w:start", {{"w:val", num(l.start)}});
      x.empty("w:numFmt", {{"w:val", l.format}});
      x.empty("w:lvlText", {{"w:val", l.text}});
      x.empty("w:lvlJc", {{"w:val", "left"}});
      x.out() += "<w:pPr>";
      x.empty("w:ind", {{"w:left", num(l.left)}, {"w:hanging", num(l.hanging)}});
      x.out() += "</w:pPr>";
      x.end("w:lvl");
    }
    x.end("w:abstractNum");
  }
  for (const auto& n : doc.instances) {
    x.start("w:num");
    x.attr("w:numId", n.id);
    x.close_start();
    x.empty("w:abstractNumId", {{"w:val", num(n.abstract_id)}});
    // An override makes a level of this instance start at its own number: {0, 5} lets the top
    // level begin at 5 even if the abstract definition starts at 1.
    for (auto [level, start] : n.start_overrides) {
      x.start("w:lvlOverride");
      x.attr("w:ilvl", level);
      x.close_start();
      x.empty("w:startOverride", {{"w:val", num(start)}});
      x.end("w:lvlOverride");
    }
    x.end("w:num");
  }
  x.end("w:numbering");
  return std::move(x.out());
}

std::string relationships_xml(const std::vector<Relationship>& rels) {
  XmlWriter x;
  x.declaration();
  x.start("Relationships");
  x.attr("xmlns", "http://schemas.openxmlformats.org/package/2006/relationships");
  x.close_start();
  for (const auto& r : rels) {
    x.start("Relationship");
    x.attr("Id", r.id);
    x.attr("Type", r.type);
    x.attr("Target", r.target);
    // A target without a mode counts as internal, so a web link lacking this attribute would be
    // looked up inside the package.
    if (r.external) x.attr("TargetMode", "External");
    x.end_empty();
  }
  x.end("Relationships");
  return std::move(x.out());
}

std::string content_types_xml(bool has_media) {
  XmlWriter x;
  x.declaration();
  x.start("Types");
  x.attr("xmlns", "http://schemas.openxmlformats.org/package/2006/content-types");
  x.close_start();
  // Defaults give a type by file extension, overrides by full part name, and the override wins.
  // The parts listed below need one each, as the default would only call them plain XML.
  x.empty("Default", {{"Extension", "rels"}, {"ContentType", "application/vnd.openxmlformats-package.relationships+xml"}});
  x.empty("Default", {{"Extension", "xml"}, {"ContentType", "application/xml"}});
  if (has_media) x.empty("Default", {{"Extension", "png"}, {"ContentType", "image/png"}});
  constexpr std::string_view wml = "application/vnd.openxmlformats-officedocument.wordprocessingml.";
  // Part names here start with a slash, unlike the names given to the parts in
  // write_package_parts; a part added there with its own type needs an entry here too.
  auto over = [&](std::string_view part, std::string type) { x.empty("Override", {{"PartName", part}, {"ContentType", type}}); };
  over("/word/document.xml", std::string(wml) + "document.main+xml");
  over("/word/styles.xml", std::string(wml) + "styles+xml");
  over("/word/numbering.xml", std::string(wml) + "numbering+xml");
  over("/docProps/core.xml", "application/vnd.openxmlformats-package.core-properties+xml");
  over("/docProps/app.xml", "application/vnd.openxmlformats-officedocument.extended-properties+xml");
  x.end("Types");
  return std::move(x.out());
}

std::string app_xml() {
  XmlWriter x;
  x.declaration();
  x.start("Properties");
  x.attr("xmlns", "http://schemas.openxmlformats.org/officeDocument/2006/extended-properties");
  x.close_start();
  x.out() += "<Application>quorvane</Application>";
  x.end("Properties");
  return std::move(x.out());
}

}  // namespace

void append_xml_escaped(std::string& out, std::string_view value, bool attribute) {
  for (std::size_t i = 0; i < value.size();) {
    char c = value[i];
    // Printable ASCII takes this short way without decoding. The casts matter where char is
    // signed: a byte such as 0xE9 would compare as negative.
    if (static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x80) {
      ++i;
      switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += attribute ? "&quot;" : "\""; break;
        case '\'': out += attribute ? "&apos;" : "'"; break;
        default: out.push_back(c);
      }
      continue;
    }
    // Control characters and multi-byte text come here. A lone 0xFF turns into U+FFFD, while a
    // U+0001 is decoded well and then dropped.
    char32_t ch = next_scalar(value, i);
    if (!xml_allowed(ch)) continue;
    // Line ends and tabs in attributes would be normalised away by readers.
    if (attribute && ch < 0x20) {
      out += "&#";
      out += num(ch);
      out += ';';
      continue;
    }
    vault::append_utf8(out, ch);
  }
}

void XmlWriter::declaration() { out_ += "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"; }

// Leaves the tag open on purpose: attributes may follow until close_start or end_empty. Names are
// copied as they are, so they must be valid XML names; only values get escaped.
void XmlWriter::start(std::string_view name) {
  out_ += '<';
  out_ += name;
}

void XmlWriter::attr(std::string_view name, std::string_view value) {
  out_ += ' ';
  out_ += name;
  out_ += "=\"";
  append_xml_escaped(out_, value, true);
  out_ += '"';
}

void XmlWriter::attr(std::string_view name, std::int64_t value) { attr(name, std::string_view(num(value))); }

void XmlWriter::close_start() { out_ += '>'; }
void XmlWriter::end_empty() { out_ += "/>"; }

void XmlWriter::end(std::string_view name) {
  out_ += "</";
  out_ += name;
  out_ += '>';
}

void XmlWriter::text(std::string_view value) { append_xml_escaped(out_, value, false); }

// The pairs hold views, not copies. Callers can pass num(...) directly because such temporaries
// live until the end of the full expression containing the call; a list of such views kept in a
// variable would dangle.
void XmlWriter::empty(std::string_view name,
                      std::initializer_list<std::pair<std::string_view, std::string_view>> attrs) {
  start(name);
  for (const auto& [k, v] : attrs) attr(k, v);
  end_empty();
}

std::string core_properties_xml(std::string_view title) {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<cp:coreProperties "
      "xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
      "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\" "
      "xmlns:dcmitype=\"http://purl.org/dc/dcmitype/\" "
      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">";
  std::string_view trimmed = vault::trim(title);
  if (!trimmed.empty()) {
    out += "<dc:title>";
    for (std::size_t i = 0; i < trimmed.size();) {
      char32_t c = next_scalar(trimmed, i);
      // Tabs and line breaks inside the title go too, unlike in append_xml_escaped: a title of a,
      // tab, b comes out as ab.
      if (c < 0x20 || c == 0xFFFE || c == 0xFFFF) continue;
      if (c == '&') out += "&amp;";
      else if (c == '<') out += "&lt;";
      else if (c == '>') out += "&gt;";
      else vault::append_utf8(out, c);
    }
    out += "</dc:title>";
  }
  out += "</cp:coreProperties>";
  return out;
}

std::vector<PackagePart> write_package_parts(const Document& doc, std::string core) {
  BodyWriter bw;
  // This must run before the rest: the content types ask whether media is empty, and the
  // relationships part lists what the body added.
  std::string document = document_xml(doc, bw);
  // The ids stay blank because add_rel gives out the real ones: after a body with three links or
  // pictures, styles gets rId4 and numbering rId5.
  Relationship styles{"", std::string(rel_base) + "styles", "styles.xml", false};
  Relationship numbering{"", std::string(rel_base) + "numbering", "numbering.xml", false};
  // The fixed relationships come after the body's, so ids need no second
  // pass over the body.
  bw.add_rel(styles.type, styles.target, false);
  bw.add_rel(numbering.type, numbering.target, false);

  std::vector<PackagePart> parts;
  parts.push_back({"[Content_Types].xml", content_types_xml(!bw.media.empty())});
  parts.push_back({"_rels/.rels", relationships_xml({
                                      {"rId1", std::string(rel_base) + "officeDocument", "word/document.xml", false},
                                      {"rId2",
                                       "http://schemas.openxmlformats.org/package/2006/relationships/metadata/"
                                       "core-properties",
                                       "docProps/core.xml", false},
                                      {"rId3", std::string(rel_base) + "extended-properties", "docProps/app.xml", false},
                                  })});
  parts.push_back({"word/document.xml", std::move(document)});
  parts.push_back({"word/styles.xml", styles_xml(doc)});
  parts.push_back({"word/numbering.xml", numbering_xml(doc)});
  parts.push_back({"word/_rels/document.xml.rels", relationships_xml(bw.rels)});
  parts.push_back({"docProps/core.xml", std::move(core)});
  parts.push_back({"docProps/app.xml", app_xml()});
  for (auto& m : bw.media) parts.push_back(std::move(m));
  return parts;
}

Result<std::string> pack_package(const std::vector<PackagePart>& parts) {
  std::vector<vault::ZipEntry> entries;
  entries.reserve(parts.size());
  for (const auto& p : parts) entries.push_back({p.name, p.data, p.deflate});
  auto packed = vault::pack_zip_in_memory(entries);
  // The zip error's text is wrapped into the translated export message, so a failure to pack
  // reaches the caller as a CommandError.
  if (!packed) return CommandError::invalid(translate("error.export_docx", {{"error", packed.error().text}}));
  return std::move(packed).value();
}

}  // namespace quorvane_lib::export_::docx
