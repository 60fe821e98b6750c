// A 40-page scene (20,000 text runs in 4 faces, 3,000 rectangles, 2,000 ink
// paths, 20 pictures) exported to PDF, beside a baseline in the same run:
// the same items drawn straight onto one cairo PDF surface, glyphs shaped
// once and pictures decoded once beforehand, with no plan, clip, caches or
// links. Counters: the file sizes and the peak resident memory.
#include <benchmark/benchmark.h>
#include <cairo-ft.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <string>
#include <vector>

#include "export/fonts/faces.h"
#include "export/fonts/shape.h"
#include "export/pdf/pdf_export.h"
#include "export/scene/geometry.h"
#include "json/base64.h"
#include "peak_memory.h"
#include "../tests/test_support/png.h"

namespace {

namespace scene = quorvane_lib::export_::scene;
namespace fonts = quorvane_lib::export_::fonts;
namespace pdf = quorvane_lib::export_::pdf;

constexpr float kWidth = 800;
constexpr int kPages = 40;
// a4 portrait, 20 mm margins, 800 units wide: 1209.401 units a page.
constexpr float kSlice = 1209.401f;

// Returns the PNG as base64 text, the form an image item carries and decode_scene_png() takes back
// in the baseline.
std::string picture(std::uint32_t w, std::uint32_t h, std::uint32_t seed) {
  std::vector<std::uint8_t> rgba(std::size_t{w} * h * 4);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = &rgba[(std::size_t{y} * w + x) * 4];
      p[0] = static_cast<std::uint8_t>(x * 255 / w), p[1] = static_cast<std::uint8_t>(y * 255 / h);
      // The cast keeps seed * 40 modulo 256, so seed 7 gives 24. Values repeat after 32 seeds, so
      // the 20 pictures of the scene all differ and none can stand in for another.
      p[2] = static_cast<std::uint8_t>(seed * 40), p[3] = 255;
    }
  return quorvane_lib::json::base64_encode(qvtest::encode_png(w, h, rgba));
}

// Built on the first call and then shared, so both benchmarks draw the very same items. Each calls
// it before its timing loop, which keeps the PNG encoding out of the figures.
const scene::ExportScene& forty_pages() {
  static const scene::ExportScene page = [] {
    scene::ExportScene s;
    s.title = "Forty pages";
    s.width = kWidth;
    // One unit short of 40 full slices (48,375 of 48,376), so rounding cannot spill the scene onto
    // a 41st page.
    s.height = kSlice * kPages - 1;
    s.background = scene::SceneColor{255, 255, 255, 1};
    const char* words[] = {"Photosynthesis", "converts", "light", "energy", "into", "chemical", "energy,",
                           "stored", "in", "glucose;", "the", "Calvin", "cycle", "runs", "in", "the", "stroma."};
    for (int i = 0; i < 20000; ++i) {
      scene::SceneText t;
      int line = i / 10;
      t.x = 40 + (i % 10) * 75.0f;
      // Ten runs share a line, which gives 2,000 lines about 24.2 units apart over the whole
      // height.
      t.y = 30 + line * (s.height - 60) / 2000;
      // 17 is the length of words and has to change with it. It shares no factor with the 4 faces,
      // so every word turns up in every face.
      t.text = words[i % 17];
      int face = i % 4;
      t.font = face == 3 ? scene::FontFamily::Mono : scene::FontFamily::Sans;
      t.weight = face == 1 ? 700 : 400;
      t.italic = face == 2;
      t.size = 11;
      t.color = {30, 30, 40, 1};
      t.underline = i % 50 == 0;
      // Multiples of 100 are multiples of 50 too, so the 200 linked runs are all among the 400
      // underlined ones.
      if (i % 100 == 0) t.link = "https://example.test/" + std::to_string(i);
      s.items.push_back(std::move(t));
    }
    for (int i = 0; i < 3000; ++i) {
      scene::SceneRect r{20.0f + (i * 53) % 700, 10 + i * (s.height - 40) / 3000, 60, 14, 3,
                         scene::SceneColor{230, 240, 255, 1}, scene::SceneColor{90, 110, 160, 1}, 1};
      s.items.push_back(r);
    }
    for (int i = 0; i < 2000; ++i) {
      scene::ScenePath p;
      float x0 = 40 + (i * 37) % 700, y0 = 30 + i * (s.height - 60) / 2000;
      // The outline is a closed ribbon of 80 points stored as flat x, y pairs: 40 along the wave
      // from left to right, then 40 back again 2.2 units lower. Walking back in reverse keeps the
      // two edges from crossing.
      for (int k = 0; k < 40; ++k) p.points.insert(p.points.end(), {x0 + k * 2.5f, y0 + 6 * std::sin(k * 0.4f)});
      for (int k = 39; k >= 0; --k)
        p.points.insert(p.points.end(), {x0 + k * 2.5f, y0 + 6 * std::sin(k * 0.4f) + 2.2f});
      // Every tenth path is a translucent yellow one that multiplies with what lies below; the
      // other 1,800 are opaque blue.
      p.fill = i % 10 == 0 ? scene::SceneColor{255, 230, 0, 1} : scene::SceneColor{20, 60, 200, 1};
      p.opacity = i % 10 == 0 ? 0.4f : 1;
      p.blend = i % 10 == 0 ? scene::Blend::Multiply : scene::Blend::Normal;
      p.smooth = true;
      p.ink = true;
      s.items.push_back(std::move(p));
    }
    for (int i = 0; i < 20; ++i) {
      // 2,400 is a little less than two slices (2,418.8), so each picture sits 18.8 units higher
      // on its page than the one before. From i = 16 on, the last four straddle a slice boundary.
      scene::SceneImage image{200, 300 + i * 2400.0f, 300, 200, picture(600, 400, i)};
      s.items.push_back(std::move(image));
    }
    return s;
  }();
  return page;
}

scene::PaperOptions a4() { return {scene::PaperSize::A4, scene::Orientation::Portrait, 20, std::nullopt}; }

void BM_ExportPagePdf(benchmark::State& state) {
  const auto& s = forty_pages();
  // The built-in faces are parsed once a process, before either run.
  fonts::loaded_faces();
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto written = pdf::export_page_pdf(s, a4());
    // A run with another page count would not be comparable with the baseline, which draws exactly
    // kPages pages.
    if (!written || written->page_count != kPages) state.SkipWithError("export failed");
    else bytes = written->bytes.size();
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  // The peak covers the life of the process, building the scene included, since reset_peak() is
  // not called here.
  state.counters["peak_MiB"] = qvbench::peak_kib() / 1024.0;
}
BENCHMARK(BM_ExportPagePdf)->Unit(benchmark::kMillisecond)->Iterations(3);

// Cairo's stream writer: closure is the string that collects the file. It must outlive
// cairo_surface_finish(), which still writes through it.
cairo_status_t append(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// Feeds the outlines of the scene functions into a cairo context as its current path. The context
// is borrowed, and the coordinates go through whatever transform it has at that moment.
struct CairoPath final : scene::PathBuilder {
  cairo_t* cr;
  explicit CairoPath(cairo_t* c) : cr(c) {}
  void move_to(float x, float y) override { cairo_move_to(cr, x, y); }
  void line_to(float x, float y) override { cairo_line_to(cr, x, y); }
  void quad_to(float qx, float qy, float x, float y) override {
    double cx, cy;
    cairo_get_current_point(cr, &cx, &cy);
    // Cairo has no quadratic curve, so each cubic control point lies two thirds of the way from an
    // end point to the quadratic one. From (0,0) by (3,6) to (6,0) the controls are (2,4) and
    // (4,4), which gives the same curve.
    cairo_curve_to(cr, cx + (qx - cx) * 2 / 3, cy + (qy - cy) * 2 / 3, x + (qx - x) * 2 / 3, y + (qy - y) * 2 / 3, x, y);
  }
  void cubic_to(float x1, float y1, float x2, float y2, float x, float y) override {
    cairo_curve_to(cr, x1, y1, x2, y2, x, y);
  }
  void close() override { cairo_close_path(cr); }
};

void BM_CairoBaseline(benchmark::State& state) {
  const auto& s = forty_pages();
  // Prepared once, outside the timing: shaped glyphs, decoded pictures,
  // the four faces.
  fonts::ShapePlanCache plans;
  // These three vectors run parallel to s.items; an entry stays empty, 0 or null where the item is
  // of another kind.
  std::vector<std::vector<cairo_glyph_t>> glyphs(s.items.size());
  std::vector<std::size_t> faces(s.items.size());
  std::vector<cairo_surface_t*> images(s.items.size(), nullptr);
  for (std::size_t i = 0; i < s.items.size(); ++i) {
    if (const auto* t = std::get_if<scene::SceneText>(&s.items[i])) {
      faces[i] = fonts::match_font_face(t->font, t->weight, t->italic);
      auto run = fonts::shape_text(plans, faces[i], t->text);
      // Turns font units into scene units: at size 11 and 2,000 units per em, an advance of 1,000
      // becomes 5.5.
      float scale = t->size / fonts::loaded_face(faces[i]).units_per_em;
      double pen = t->x;
      for (const auto& g : run.glyphs) {
        // Glyph 0 is the missing-glyph box: it is left out, but the pen still moves past it. Font
        // y offsets point up and page y points down, hence the minus.
        if (g.glyph_id != 0) glyphs[i].push_back({g.glyph_id, pen + g.x_offset * scale, t->y - g.y_offset * scale});
        pen += g.x_advance * scale;
      }
    } else if (const auto* im = std::get_if<scene::SceneImage>(&s.items[i])) {
      auto decoded = scene::decode_scene_png(im->png);
      images[i] = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, decoded->width, decoded->height);
      scene::premultiply_rgba(decoded->rgba.data(), reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(images[i])),
                              std::size_t{decoded->width} * decoded->height);
      // The pixels were written directly into the surface's memory, so cairo has to be told before
      // it reads them.
      cairo_surface_mark_dirty(images[i]);
    }
  }
  FT_Library library;
  FT_Init_FreeType(&library);
  std::vector<cairo_font_face_t*> cairo_faces(fonts::kBuiltinFaceCount, nullptr);
  for (std::size_t f = 0; f < fonts::kBuiltinFaceCount; ++f) {
    const auto& bytes = fonts::loaded_face(f).bytes;
    FT_Face face;
    // FreeType reads the font from this memory without copying it, so the loaded bytes must live
    // as long as the face.
    FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(bytes.data()), static_cast<FT_Long>(bytes.size()), 0,
                       &face);
    cairo_faces[f] = cairo_ft_font_face_create_for_ft_face(face, FT_LOAD_NO_HINTING);
  }
  const float margin = 20 * 2.8346457f;
  // Points per scene unit: (595.28 - 113.39) / 800 is about 0.602, and a slice then fills the
  // 728.5 points between the top and bottom margins.
  const float scale = (595.28f - 2 * margin) / kWidth;
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string out;
    cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(append, &out, 595.28, 841.89);
    cairo_t* cr = cairo_create(surface);
    for (int page = 0; page < kPages; ++page) {
      float top = page * kSlice, bottom = top + kSlice;
      cairo_set_source_rgb(cr, 1, 1, 1);
      cairo_paint(cr);
      cairo_save(cr);
      // Translating before scaling keeps the offset in points: scene y = top lands on the upper
      // margin of each page.
      cairo_translate(cr, margin, margin - scale * top);
      cairo_scale(cr, scale, scale);
      for (std::size_t i = 0; i < s.items.size(); ++i) {
        auto extent = scene::scene_item_vertical_extent(s.items[i]);
        // Every page scans all 25,020 items. One that crosses a boundary passes on both pages and
        // is drawn whole on each, as there is no clip.
        if (!extent || extent->first > bottom || extent->second < top) continue;
        if (const auto* t = std::get_if<scene::SceneText>(&s.items[i])) {
          cairo_set_source_rgb(cr, t->color[0] / 255, t->color[1] / 255, t->color[2] / 255);
          cairo_set_font_face(cr, cairo_faces[faces[i]]);
          cairo_set_font_size(cr, t->size);
          cairo_show_glyphs(cr, glyphs[i].data(), static_cast<int>(glyphs[i].size()));
        } else if (const auto* r = std::get_if<scene::SceneRect>(&s.items[i])) {
          CairoPath path(cr);
          scene::rounded_rect_path(*r, path, 0);
          cairo_set_source_rgb(cr, (*r->fill)[0] / 255, (*r->fill)[1] / 255, (*r->fill)[2] / 255);
          cairo_fill(cr);
          // cairo_fill() consumed the path, so the outline is built again for the stroke, this
          // time with half the stroke width.
          scene::rounded_rect_path(*r, path, r->stroke_width / 2);
          cairo_set_source_rgb(cr, (*r->stroke)[0] / 255, (*r->stroke)[1] / 255, (*r->stroke)[2] / 255);
          cairo_set_line_width(cr, r->stroke_width);
          cairo_stroke(cr);
        } else if (const auto* p = std::get_if<scene::ScenePath>(&s.items[i])) {
          CairoPath path(cr);
          scene::scene_path_outline(*p, path);
          cairo_set_operator(cr, p->blend == scene::Blend::Multiply ? CAIRO_OPERATOR_MULTIPLY : CAIRO_OPERATOR_OVER);
          cairo_set_source_rgba(cr, p->fill[0] / 255, p->fill[1] / 255, p->fill[2] / 255, p->opacity);
          cairo_fill(cr);
          // The operator outlives the fill; left at multiply, it would also blend the items that
          // follow.
          cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        } else if (const auto* im = std::get_if<scene::SceneImage>(&s.items[i])) {
          cairo_save(cr);
          cairo_translate(cr, im->x, im->y);
          cairo_scale(cr, im->w / cairo_image_surface_get_width(images[i]),
                      im->h / cairo_image_surface_get_height(images[i]));
          cairo_set_source_surface(cr, images[i], 0, 0);
          // Paint covers the whole page, but the source is transparent outside the picture, so
          // nothing else changes.
          cairo_paint(cr);
          cairo_restore(cr);
        }
      }
      // Without this the next page's translate and scale would stack on top of this page's.
      cairo_restore(cr);
      cairo_show_page(cr);
    }
    cairo_destroy(cr);
    // Finishing writes the rest of the PDF into out, so its size is taken after this.
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
    bytes = out.size();
  }
  for (auto* image : images)
    if (image) cairo_surface_destroy(image);
  // The faces stay with cairo's cache, and with them the library.
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_CairoBaseline)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
