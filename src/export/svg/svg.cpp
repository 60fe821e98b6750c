/*
 * Writes a whole scene as one SVG document into a single string. write_scene_svg refuses an area
 * it cannot use, writes the head, title and background, then visits the items in order with one
 * Writer, whose call operators append the markup for their kind of item. A path element is begun
 * first and cut off again if its outline comes to nothing, so no half-written tag stays behind.
 * Meanwhile the Writer gathers missing characters and pictures that do not decode; these become
 * warnings, so they are asked for after the last item.
 */
#include "export/svg/svg.h"

#include <cmath>
#include <unordered_map>

#include "core/i18n.h"
#include "export/fonts/faces.h"
#include "export/fonts/shape.h"
#include "export/scene/geometry.h"
#include "json/utf8.h"
#include "vault/unicode.h"

namespace quorvane_lib::export_::svg {

using scene::svg_number;

// Writes r, g and b but not the alpha, which goes out through the opacity attributes. A channel
// byte of 200 is 0xC8 and gives "c", then "8".
void svg_color(const scene::SceneColor& color, std::string& out) {
  static const char hex[] = "0123456789abcdef";
  out.push_back('#');
  for (int i = 0; i < 3; ++i) {
    std::uint8_t b = scene::scene_channel_byte(color[i]);
    out.push_back(hex[b >> 4]);
    out.push_back(hex[b & 15]);
  }
}

void svg_opacity(float value, std::string& out) {
  // Rounding to thousandths may reach either end: 0.0004 becomes 0 and prints "0", 0.9996 becomes
  // 1000 and prints "1".
  float thousandths = scene::clamp_unit(value) * 1000.0f;
  int n = static_cast<int>(std::round(thousandths));
  if (n <= 0) {
    out.push_back('0');
    return;
  }
  if (n >= 1000) {
    out.push_back('1');
    return;
  }
  char digits[3] = {static_cast<char>('0' + n / 100), static_cast<char>('0' + n / 10 % 10),
                    static_cast<char>('0' + n % 10)};
  // 0.05 is 50 thousandths, digits 0, 5 and 0, cut to "0.05". Here n is 1 to 999, so a digit above
  // 0 stops the loop before the length runs out.
  int length = 3;
  while (digits[length - 1] == '0') --length;
  out.append("0.");
  out.append(digits, static_cast<std::size_t>(length));
}

void escape_xml_text(std::string_view text, std::string& out) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '"': out.append("&quot;"); continue;
      case '&': out.append("&amp;"); continue;
      case '\'': out.append("&apos;"); continue;
      case '<': out.append("&lt;"); continue;
      case '>': out.append("&gt;"); continue;
      case '\t':
      case '\n':
      case '\r': out.push_back(static_cast<char>(c)); continue;
      default: break;
    }
    // The remaining control bytes are dropped. Bytes from 0x80 up are copied one by one, which
    // keeps UTF-8 sequences whole.
    if (c < 0x20) continue;
    // U+FFFE and U+FFFF (EF BF BE, EF BF BF) are not XML characters either.
    if (c == 0xEF && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xBF &&
        (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xBE) {
      i += 2;
      continue;
    }
    out.push_back(static_cast<char>(c));
  }
}

namespace {

// Leaves the quote open: the caller appends the value and then the closing quote.
void attr(std::string& out, std::string_view name) {
  out.push_back(' ');
  out.append(name);
  out.append("=\"");
}

void number_attr(std::string& out, std::string_view name, float value) {
  attr(out, name);
  svg_number(value, out);
  out.push_back('"');
}

}  // namespace

// The alpha is an argument because a path's is a product of two values; color[3] is not read here.
// At 1 the attribute is left out, since SVG fills are opaque by default.
void svg_fill_attrs(const scene::SceneColor& color, float alpha, std::string& out) {
  attr(out, "fill");
  svg_color(color, out);
  out.push_back('"');
  if (alpha < 1) {
    attr(out, "fill-opacity");
    svg_opacity(alpha, out);
    out.push_back('"');
  }
}

void svg_stroke_attrs(const scene::SceneColor& color, float width, std::string& out) {
  attr(out, "stroke");
  svg_color(color, out);
  out.push_back('"');
  number_attr(out, "stroke-width", width);
  if (scene::clamp_unit(color[3]) < 1) {
    attr(out, "stroke-opacity");
    svg_opacity(color[3], out);
    out.push_back('"');
  }
}

namespace {

class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}

  void operator()(const scene::SceneText& t) {
    float alpha = t.color[3];
    // The negated test turns NaN away as well as 0 and below.
    if (!(alpha > 0)) return;
    alpha = std::min(alpha, 1.0f);
    fonts::ShapedRun run = fonts::shape_text(plans_, fonts::match_font_face(t.font, t.weight, t.italic), t.text);
    // The metrics and decorations get no position as arguments, so the run has to point at its
    // item before they are called.
    run.item = &t;
    std::optional<std::string> link;
    if (t.link) link = scene::allowed_link_url(*t.link);
    if (link) {
      out_.append("<a");
      attr(out_, "href");
      escape_xml_text(*link, out_);
      out_.push_back('"');
      // SVG 2 reads the plain href, SVG 1.1 viewers the xlink one.
      attr(out_, "xlink:href");
      escape_xml_text(*link, out_);
      out_.append("\">");
      fonts::TextBox box = fonts::shaped_run_metrics(run);
      if (box.width > 0 && box.height > 0) {
        // A fill of opacity 0 still takes clicks, where a fill of "none" would not, so the gaps
        // between the glyphs belong to the link too.
        out_.append("<rect");
        box_attrs(box);
        out_.append(" fill=\"#000\" fill-opacity=\"0\"/>");
      }
    }
    if (t.size > 0) {
      missing_ += run.missing;
      std::size_t begun = out_.size();
      out_.append("<path d=\"");
      fonts::SvgPathSink sink(out_);
      if (fonts::outline_shaped_run(run, sink, t.x, t.y, t.size).drawn) {
        out_.push_back('"');
        svg_fill_attrs(t.color, alpha, out_);
        out_.append("/>\n");
      } else {
        out_.resize(begun);
      }
    }
    for (const fonts::DecorationRect& bar : fonts::shaped_run_decorations(run)) {
      out_.append("<rect");
      box_attrs(bar);
      svg_fill_attrs(t.color, alpha, out_);
      out_.append("/>");
    }
    if (link) out_.append("</a>");
    out_.push_back('\n');
  }

  void operator()(const scene::SceneRect& r) {
    if (r.fill && (*r.fill)[3] > 0) {
      std::size_t begun = out_.size();
      out_.append("<path d=\"");
      if (scene::write_rounded_rect(r, out_, 0)) {
        out_.push_back('"');
        svg_fill_attrs(*r.fill, std::min((*r.fill)[3], 1.0f), out_);
        out_.append("/>\n");
      } else {
        out_.resize(begun);
      }
    }
    if (r.stroke && (*r.stroke)[3] > 0 && r.stroke_width > 0) {
      std::size_t begun = out_.size();
      out_.append("<path d=\"");
      // SVG centres a stroke on its path, with half the width on either side. That half is handed
      // over here, 1 for a width of 2, where the fill above hands over 0.
      if (scene::write_rounded_rect(r, out_, r.stroke_width * 0.5f)) {
        out_.append("\" fill=\"none\"");
        svg_stroke_attrs(*r.stroke, r.stroke_width, out_);
        out_.append("/>\n");
      } else {
        out_.resize(begun);
      }
    }
  }

  void operator()(const scene::SceneLine& l) {
    if (!(l.width > 0) || !(l.color[3] > 0)) return;
    out_.append("<line");
    number_attr(out_, "x1", l.x1);
    number_attr(out_, "y1", l.y1);
    number_attr(out_, "x2", l.x2);
    number_attr(out_, "y2", l.y2);
    svg_stroke_attrs(l.color, l.width, out_);
    out_.append("/>\n");
  }

  void operator()(const scene::ScenePath& p) {
    float alpha = scene::clamp_unit(p.opacity) * scene::clamp_unit(p.fill[3]);
    if (!(alpha > 0)) return;
    std::size_t begun = out_.size();
    out_.append("<path d=\"");
    if (!scene::write_point_path(p, out_)) {
      out_.resize(begun);
      return;
    }
    out_.push_back('"');
    svg_fill_attrs(p.fill, alpha, out_);
    out_.append(" fill-rule=\"nonzero\"");
    if (p.blend == scene::Blend::Multiply) out_.append(" style=\"mix-blend-mode:multiply\"");
    if (p.blend == scene::Blend::Screen) out_.append(" style=\"mix-blend-mode:screen\"");
    out_.append("/>\n");
  }

  void operator()(const scene::SceneImage& i) {
    if (!(i.w > 0) || !(i.h > 0)) return;
    // The keys are views into the scene's own strings, so the scene must stay unchanged while the
    // Writer lives. A picture text used twice is decoded once.
    auto found = pictures_.find(i.png);
    if (found == pictures_.end()) {
      // Only a text that decodes strictly is copied, so nothing but the
      // Base64 alphabet ever lands inside the attribute.
      found = pictures_.emplace(i.png, scene::decode_scene_png(i.png).has_value()).first;
    }
    if (!found->second) return;
    out_.append("<image");
    number_attr(out_, "x", i.x);
    number_attr(out_, "y", i.y);
    number_attr(out_, "width", i.w);
    number_attr(out_, "height", i.h);
    out_.append(" preserveAspectRatio=\"none\" xlink:href=\"data:image/png;base64,");
    out_.append(vault::trim(i.png));
    out_.append("\"/>\n");
  }

  // Counts distinct texts: the same undecodable picture placed three times adds 1. Pictures
  // without an area were not looked up and do not count.
  std::size_t undecoded_pictures() const {
    std::size_t n = 0;
    for (const auto& [text, decodes] : pictures_) n += decodes ? 0 : 1;
    return n;
  }

  std::uint64_t missing_characters() const { return missing_; }

 private:
  std::uint64_t missing_ = 0;
  void box_attrs(const fonts::TextBox& box) {
    number_attr(out_, "x", box.x);
    number_attr(out_, "y", box.y);
    number_attr(out_, "width", box.width);
    number_attr(out_, "height", box.height);
  }

  std::string& out_;
  fonts::ShapePlanCache plans_;
  // Whether each distinct picture text decodes; the pixels are not kept.
  std::unordered_map<std::string_view, bool> pictures_;
};

}  // namespace

Result<SvgRender> write_scene_svg(const scene::ExportScene& scene) {
  float w = scene.width;
  float h = scene.height;
  if (!std::isfinite(w) || !std::isfinite(h) || !(w > 0) || !(h > 0)) {
    return CommandError::invalid(translate("error.export_no_area"));
  }
  SvgRender render;
  std::string& out = render.svg;
  // A rough size that spares regrowth: 100 items reserve 4096 + 16000 = 20096 bytes.
  out.reserve(4096 + scene.items.size() * 160);
  out.append("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
  out.append(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" version=\"1.1\"");
  number_attr(out, "width", w);
  number_attr(out, "height", h);
  // The same size as the document, so one scene unit is one SVG unit and the coordinates need no
  // scaling.
  attr(out, "viewBox");
  out.append("0 0 ");
  svg_number(w, out);
  out.push_back(' ');
  svg_number(h, out);
  out.append("\">\n<title>");
  escape_xml_text(scene.title, out);
  out.append("</title>\n");
  if (scene.background && (*scene.background)[3] > 0) {
    out.append("<rect");
    number_attr(out, "width", w);
    number_attr(out, "height", h);
    svg_fill_attrs(*scene.background, std::min((*scene.background)[3], 1.0f), out);
    out.append("/>\n");
  }
  Writer writer(out);
  // The visitor is passed by reference, so its counters and caches carry over from item to item.
  for (const scene::SceneItem& item : scene.items) std::visit(writer, item);
  out.append("</svg>\n");
  if (auto warning = scene::undecoded_images_warning(writer.undecoded_pictures())) {
    render.warnings.push_back(std::move(*warning));
  }
  if (auto warning = fonts::missing_characters_warning(writer.missing_characters())) {
    render.warnings.push_back(std::move(*warning));
  }
  return render;
}

}  // namespace quorvane_lib::export_::svg
