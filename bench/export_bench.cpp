// A long page (816 x 12,000 px: 6,000 text runs, 2,000 ink strokes, 20
// pictures) exported as PNG at scale 2 (1632 x 24000 pixels), beside a
// cairo-only render of the same outlines on one surface written with
// cairo_surface_write_to_png, in the same run; the peak memory of a PNG
// export in a process of its own; and the SVG export's time and size.
//
// Text the built-in faces lack: a page of 2,000 Latin words (one text item
// a word, as the interface captures them) exported as PDF and as PNG with
// the lookup of system faces in place and with it switched off (at most
// 1.05 times), and a page of 1,000 Latin and 1,000 Han words against the
// all-Latin page (at most 2 times). The same three exports are also taken
// in turn, one of each per round, so that a machine's changing load weighs
// on them alike; their ratios are those of the medians.
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "export/fonts/faces.h"
#include "export/fonts/fallback.h"
#include "export/pdf/pdf_export.h"
#include "export/fonts/shape.h"
#include "export/raster/raster.h"
#include "export/scene/geometry.h"
#include "export/svg/svg.h"
#include "json/base64.h"
#include "peak_memory.h"
#include "../tests/test_support/png.h"

namespace {

namespace scene = quorvane_lib::export_::scene;
namespace fonts = quorvane_lib::export_::fonts;
namespace raster = quorvane_lib::export_::raster;
namespace svg = quorvane_lib::export_::svg;
namespace pdf = quorvane_lib::export_::pdf;

// Pixels per page unit: the 816 by 12,000 page becomes 1632 by 24,000 pixels. Those two products
// stand as literals in CairoDrawing::render and in the peak memory counters, so a change here has
// to be carried there.
constexpr float kScale = 2;

// Gives a base64 PNG, the form SceneImage::png holds: red rises from left to right, green from top
// to bottom, and blue is flat. The blue value wraps at 256, so seed 7 gives 280, stored as 24;
// seeds 0 to 19 still give twenty different blues.
std::string picture(std::uint32_t w, std::uint32_t h, std::uint32_t seed) {
  std::vector<std::uint8_t> rgba(std::size_t{w} * h * 4);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = &rgba[(std::size_t{y} * w + x) * 4];
      p[0] = static_cast<std::uint8_t>(x * 255 / w);
      p[1] = static_cast<std::uint8_t>(y * 255 / h);
      p[2] = static_cast<std::uint8_t>(seed * 40);
      p[3] = 255;
    }
  }
  return quorvane_lib::json::base64_encode(qvtest::encode_png(w, h, rgba));
}

// The page is built on the first call and then shared. A function-local static makes it usable
// even from the initializer of kPeakRun, which runs before main, and keeps the items in place for
// the pointers that CairoDrawing holds.
const scene::ExportScene& long_page() {
  static const scene::ExportScene page = [] {
    scene::ExportScene s;
    s.title = "Long page";
    s.width = 816;
    s.height = 12000;
    s.background = scene::SceneColor{255, 255, 255, 1};
    const char* words[] = {"Photosynthesis", "converts", "light", "energy", "into", "chemical", "energy,",
                           "stored", "in", "glucose;", "the", "Calvin", "cycle", "runs", "in", "the", "stroma."};
    // 500 lines of 12 runs.
    for (int line = 0; line < 500; ++line) {
      float y = 40 + line * 23.9f;
      float x = 48;
      for (int run = 0; run < 12; ++run) {
        scene::SceneText t;
        t.x = x;
        t.y = y;
        t.text = words[(line * 12 + run) % 17];
        t.font = run == 5 ? scene::FontFamily::Mono : scene::FontFamily::Sans;
        t.weight = run == 3 ? 700 : 400;
        t.italic = run == 8;
        t.size = 11;
        t.color = {30, 30, 40, 1};
        t.underline = run == 9;
        x += 58;
        s.items.push_back(std::move(t));
      }
    }
    // 2,000 ink strokes of 40 points, a tenth of them highlighter.
    for (int i = 0; i < 2000; ++i) {
      scene::ScenePath p;
      float x0 = 40 + (i * 37) % 700, y0 = 30 + i * 5.95f;
      // The upper edge goes from left to right and the next loop comes back along an edge 2.2
      // lower, so the points run round a closed band. The step of 2 after k = 19 is in both loops,
      // which keeps the band's thickness even. A stroke holds 80 points, 160 floats.
      for (int k = 0; k < 40; ++k) {
        p.points.push_back(x0 + k * 2.5f);
        p.points.push_back(y0 + 6 * std::sin(k * 0.4f) + (k < 20 ? 0 : 2));
      }
      for (int k = 39; k >= 0; --k) {
        p.points.push_back(x0 + k * 2.5f);
        p.points.push_back(y0 + 6 * std::sin(k * 0.4f) + 2.2f + (k < 20 ? 0 : 2));
      }
      p.fill = i % 10 == 0 ? scene::SceneColor{255, 230, 0, 1} : scene::SceneColor{20, 60, 200, 1};
      p.opacity = i % 10 == 0 ? 0.4f : 1;
      // Multiply makes the result depend on what lies beneath, so the order of the items matters.
      p.blend = i % 10 == 0 ? scene::Blend::Multiply : scene::Blend::Normal;
      p.smooth = true;
      p.ink = true;
      s.items.push_back(std::move(p));
    }
    // 20 pictures of 300 x 200 px rendered at 3 times their box.
    for (int i = 0; i < 20; ++i) {
      scene::SceneImage image;
      image.x = 200;
      image.y = 300 + i * 580.0f;
      image.w = 300;
      image.h = 200;
      // The box covers 600 x 400 pixels at kScale, so a 900 x 600 picture has to be resampled, not
      // just copied.
      image.png = picture(900, 600, i);
      s.items.push_back(std::move(image));
    }
    return s;
  }();
  return page;
}

// The same drawing with cairo alone: every outline built once beforehand,
// then filled on one surface at scale 2, the pictures read by cairo's PNG
// reader, and the whole written by cairo's PNG writer.
struct CairoDrawing {
  struct Fill {
    cairo_path_t* path;
    double r, g, b, a;
    cairo_operator_t op;
  };
  // Kept in the order of the page's items, which the multiply fills rely on. render() draws all
  // fills before the pictures; that matches the page because long_page() adds its pictures last.
  std::vector<Fill> fills;
  // The pictures' PNG files, read by cairo's own PNG reader when drawn.
  std::vector<std::pair<std::vector<std::uint8_t>, const scene::SceneImage*>> pictures;

  // Shaping and outlining happen here, once, so render() is timed without them. The scratch
  // surface is only there to give a cairo context that can collect paths; nothing is painted on
  // it, so one pixel is enough.
  CairoDrawing() {
    cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* cr = cairo_create(scratch);
    cairo_scale(cr, kScale, kScale);
    fonts::ShapePlanCache plans;
    // Passes the outline calls of the export code on to cairo. It tracks the current point itself
    // because quad_to needs the start of the curve.
    struct Builder final : scene::PathBuilder {
      cairo_t* cr;
      double cx = 0, cy = 0;
      void move_to(float x, float y) override { cairo_move_to(cr, cx = x, cy = y); }
      void line_to(float x, float y) override { cairo_line_to(cr, cx = x, cy = y); }
      void quad_to(float x1, float y1, float x, float y) override {
        // Cairo has no quadratic curves, so this one is raised to the equal cubic: each control
        // point lies two thirds of the way from an end to the quadratic's control point. From
        // (0,0) by (3,3) to (6,0) they are (2,2) and (4,2). cx and cy must still hold the start
        // here, so they are updated afterwards.
        cairo_curve_to(cr, cx + (x1 - cx) * 2 / 3, cy + (y1 - cy) * 2 / 3, x + (x1 - x) * 2 / 3.0,
                       y + (y1 - y) * 2 / 3.0, x, y);
        cx = x;
        cy = y;
      }
      void cubic_to(float x1, float y1, float x2, float y2, float x, float y) override {
        cairo_curve_to(cr, x1, y1, x2, y2, cx = x, cy = y);
      }
      void close() override { cairo_close_path(cr); }
    } builder;
    // The builder's cr has no default value, so it must be set before the first outline call.
    builder.cr = cr;
    for (const scene::SceneItem& item : long_page().items) {
      // Without this, each copied path would also hold the outlines of the items before it.
      cairo_new_path(cr);
      if (const auto* t = std::get_if<scene::SceneText>(&item)) {
        fonts::ShapedRun run = fonts::shape_text(plans, fonts::match_font_face(t->font, t->weight, t->italic), t->text);
        // shape_text gets the text and the face but not the item, so the run is tied to it here,
        // before the decorations are asked for from the run alone.
        run.item = t;
        fonts::RasterPathSink sink(builder);
        fonts::outline_shaped_run(run, sink, t->x, t->y, t->size);
        // The bars join the glyphs in one path, so a run and its underline are a single fill.
        for (const auto& bar : fonts::shaped_run_decorations(run)) cairo_rectangle(cr, bar.x, bar.y, bar.width, bar.height);
        fills.push_back({cairo_copy_path(cr), t->color[0] / 255, t->color[1] / 255, t->color[2] / 255, 1,
                         CAIRO_OPERATOR_OVER});
      } else if (const auto* p = std::get_if<scene::ScenePath>(&item)) {
        scene::scene_path_outline(*p, builder);
        // Alpha comes from the opacity, and the fourth component of the fill is not read. In
        // long_page() that component is 1 throughout; a translucent fill colour added there would
        // need to be multiplied in.
        fills.push_back({cairo_copy_path(cr), p->fill[0] / 255, p->fill[1] / 255, p->fill[2] / 255, p->opacity,
                         p->blend == scene::Blend::Multiply ? CAIRO_OPERATOR_MULTIPLY : CAIRO_OPERATOR_OVER});
      } else if (const auto* i = std::get_if<scene::SceneImage>(&item)) {
        // The decoded value is used without a check, which rests on picture() having encoded it.
        pictures.push_back({*quorvane_lib::json::base64_decode(i->png), i});
      }
    }
    cairo_destroy(cr);
    cairo_surface_destroy(scratch);
  }

  // Each call makes a new surface, decodes the pictures again and encodes the PNG, so all of that
  // is part of the measured time.
  std::string render() const {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1632, 24000);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    for (const Fill& f : fills) {
      cairo_new_path(cr);
      cairo_append_path(cr, f.path);
      cairo_set_source_rgba(cr, f.r, f.g, f.b, f.a);
      cairo_set_operator(cr, f.op);
      cairo_fill(cr);
    }
    // The operator of the last fill is still set in the context, and the pictures must not inherit
    // it.
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_scale(cr, kScale, kScale);
    for (const auto& [file, item] : pictures) {
      // A read position over the file's bytes. Cairo takes a plain function pointer, so the lambda
      // can capture nothing and reaches this through the closure argument. A request past the end
      // is answered with a read error.
      struct Reader {
        const std::vector<std::uint8_t>* bytes;
        std::size_t at = 0;
      } reader{&file};
      cairo_surface_t* picture = cairo_image_surface_create_from_png_stream(
          [](void* closure, unsigned char* data, unsigned int length) {
            auto* r = static_cast<Reader*>(closure);
            if (r->at + length > r->bytes->size()) return CAIRO_STATUS_READ_ERROR;
            std::copy_n(r->bytes->data() + r->at, length, data);
            r->at += length;
            return CAIRO_STATUS_SUCCESS;
          },
          &reader);
      cairo_save(cr);
      // The box goes into the path before the transform changes, so it stays in page units; the
      // translate and scale below then act on the source picture only. A picture 900 pixels wide
      // in a box of 300 is scaled by a third.
      cairo_rectangle(cr, item->x, item->y, item->w, item->h);
      cairo_translate(cr, item->x, item->y);
      cairo_scale(cr, item->w / cairo_image_surface_get_width(picture), item->h / cairo_image_surface_get_height(picture));
      cairo_set_source_surface(cr, picture, 0, 0);
      // The filter belongs to the source pattern, so it has to be set after the source.
      cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BEST);
      cairo_fill(cr);
      cairo_restore(cr);
      cairo_surface_destroy(picture);
    }
    cairo_destroy(cr);
    std::string out;
    // The PNG goes into a string in memory, so no disk time is counted and its size can be
    // reported.
    cairo_surface_write_to_png_stream(
        surface,
        [](void* closure, const unsigned char* data, unsigned int length) {
          static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
          return CAIRO_STATUS_SUCCESS;
        },
        &out);
    cairo_surface_destroy(surface);
    return out;
  }
};

void BM_ExportPngAtScale2(benchmark::State& state) {
  const scene::ExportScene& page = long_page();
  // Loads the faces outside the timed loop, so the first iteration does not pay for them.
  fonts::loaded_faces();
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto image = raster::render_region_raster(page, raster::ImageFormat::Png, kScale, 90);
    if (!image) state.SkipWithError(image.error().text.c_str());
    bytes = image ? image->bytes.size() : 0;
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["png_bytes"] = static_cast<double>(bytes);
}
// Wall time is reported because the default, CPU time of the main thread, would miss work done on
// other threads.
BENCHMARK(BM_ExportPngAtScale2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CairoOnlyPng(benchmark::State& state) {
  // Static, because the library may call this function several times while it settles the number
  // of iterations; the outlines are built once, before timing starts.
  static const CairoDrawing drawing;
  std::size_t bytes = 0;
  for (auto _ : state) {
    bytes = drawing.render().size();
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["png_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_CairoOnlyPng)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peak resident memory of one PNG export, in a fresh run of this
// program (QV_EXPORT_BENCH_PEAK set): the scene, the fonts and the render,
// against the pixel bytes (1632 x 24000 x 4).
const bool kPeakRun = [] {
  // As the initializer of a global this runs before main: with the variable set, the process
  // prints one number, the peak in KiB or -1 for a failed export, and leaves without running a
  // benchmark. Otherwise it returns at once.
  if (std::getenv("QV_EXPORT_BENCH_PEAK") == nullptr) return false;
  auto image = raster::render_region_raster(long_page(), raster::ImageFormat::Png, kScale, 90);
  std::printf("%ld\n", image ? qvbench::peak_kib() : -1L);
  // _exit does not flush stdio buffers, so the number would be lost in the pipe without this.
  std::fflush(stdout);
  ::_exit(0);
}();

void BM_ExportPngPeakMemory(benchmark::State& state) {
  double peak_mib = 0;
  for (auto _ : state) {
    char self[4096] = {};
    // readlink adds no terminating zero; the cleared buffer and the size less one supply it.
    if (::readlink("/proc/self/exe", self, sizeof self - 1) <= 0) state.SkipWithError("no path to this program");
    std::FILE* run = ::popen(("QV_EXPORT_BENCH_PEAK=1 '" + std::string(self) + "'").c_str(), "r");
    long kib = -1;
    // Covers a child that did not start, one that printed no number, and one that reported -1. The
    // null test comes first so that fscanf gets a real stream.
    if (run == nullptr || std::fscanf(run, "%ld", &kib) != 1 || kib < 0) state.SkipWithError("the peak run failed");
    if (run != nullptr) ::pclose(run);
    peak_mib = kib / 1024.0;
  }
  // 156,672,000 bytes, about 149.4 MiB, which makes the limit below about 243.3 MiB. The limit is
  // only reported beside the peak; nothing here compares them.
  double pixels_mib = 1632.0 * 24000 * 4 / (1 << 20);
  state.counters["peak_rss_mib"] = peak_mib;
  state.counters["pixel_mib"] = pixels_mib;
  state.counters["limit_mib"] = 1.2 * pixels_mib + 64;
}
BENCHMARK(BM_ExportPngPeakMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_ExportSvg(benchmark::State& state) {
  const scene::ExportScene& page = long_page();
  fonts::loaded_faces();
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto rendered = svg::write_scene_svg(page);
    bytes = rendered ? rendered->svg.size() : 0;
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["svg_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ExportSvg)->Unit(benchmark::kMillisecond)->UseRealTime();

// 2,000 words of 16 px text, 10 a line; with `han`, every other word is two
// Han characters.
scene::ExportScene words_page(bool han) {
  static const char* latin[] = {"The", "water", "cycle", "moves", "heat", "from", "oceans", "to", "land,", "and",
                                "rivers", "carry", "it", "back", "again."};
  static const char* hanzi[] = {"水循", "环将", "热量", "从海", "洋带", "到陆", "地上", "河流", "再把", "它带",
                                "回去", "光合", "作用", "能量", "化学"};
  scene::ExportScene s;
  s.title = "Words";
  s.width = 816;
  s.height = 40 + 200 * 28 + 40;
  s.background = scene::SceneColor{255, 255, 255, 1};
  for (int i = 0; i < 2000; ++i) {
    scene::SceneText t;
    t.x = 48 + (i % 10) * 72.0f;
    t.y = 60 + (i / 10) * 28.0f;
    // Odd words turn Han, 1,000 of the 2,000. Both lists have 15 entries, an odd number, so the
    // odd indices still reach every entry of hanzi.
    t.text = std::string(han && i % 2 == 1 ? hanzi[i % 15] : latin[i % 15]) + " ";
    t.font = scene::FontFamily::Sans;
    t.weight = 400;
    t.size = 16;
    t.color = {20, 20, 30, 1};
    s.items.push_back(std::move(t));
  }
  // A break every 30 lines: 28, 868, 1708 and so on to 5068, seven in all.
  for (float y = 28; y < s.height; y += 28 * 30) s.breaks.push_back(y);
  return s;
}

const scene::ExportScene& latin_words() {
  static const scene::ExportScene page = words_page(false);
  return page;
}
const scene::ExportScene& mixed_words() {
  static const scene::ExportScene page = words_page(true);
  return page;
}

// The lookup switch is global to the process, so it is set before the loop and turned back on
// after it; otherwise a run with it off would change the benchmarks that follow. A failed export
// ends the loop but still reaches that reset.
void export_words_pdf(benchmark::State& state, const scene::ExportScene& page, bool lookup) {
  fonts::loaded_faces();
  fonts::set_fallback_lookup(lookup);
  scene::PaperOptions paper;
  paper.margin_mm = 15;
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto written = pdf::export_page_pdf(page, paper);
    if (!written) state.SkipWithError(written.error().text.c_str());
    bytes = written ? written->bytes.size() : 0;
    benchmark::DoNotOptimize(bytes);
  }
  fonts::set_fallback_lookup(true);
  state.counters["pdf_bytes"] = static_cast<double>(bytes);
}

// Rendered at scale 1, not kScale, so the image is 816 x 5,680 pixels. The lookup switch is
// handled as in export_words_pdf.
void export_words_png(benchmark::State& state, const scene::ExportScene& page, bool lookup) {
  fonts::loaded_faces();
  fonts::set_fallback_lookup(lookup);
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto image = raster::render_region_raster(page, raster::ImageFormat::Png, 1, 90);
    if (!image) state.SkipWithError(image.error().text.c_str());
    bytes = image ? image->bytes.size() : 0;
    benchmark::DoNotOptimize(bytes);
  }
  fonts::set_fallback_lookup(true);
  state.counters["png_bytes"] = static_cast<double>(bytes);
}

void BM_LatinWordsPdf_LookupOff(benchmark::State& state) { export_words_pdf(state, latin_words(), false); }
void BM_LatinWordsPdf(benchmark::State& state) { export_words_pdf(state, latin_words(), true); }
void BM_LatinHanWordsPdf(benchmark::State& state) { export_words_pdf(state, mixed_words(), true); }
void BM_LatinWordsPng_LookupOff(benchmark::State& state) { export_words_png(state, latin_words(), false); }
void BM_LatinWordsPng(benchmark::State& state) { export_words_png(state, latin_words(), true); }
void BM_LatinHanWordsPng(benchmark::State& state) { export_words_png(state, mixed_words(), true); }
BENCHMARK(BM_LatinWordsPdf_LookupOff)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_LatinWordsPdf)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_LatinHanWordsPdf)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_LatinWordsPng_LookupOff)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_LatinWordsPng)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_LatinHanWordsPng)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

// Takes its values by copy, so sorting leaves the caller's list in order. The list must not be
// empty. An even count gives the mean of the middle two: 4, 1, 3, 2 gives 2.5.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Rounds of the Latin page without the lookup, with it, and the Latin and
// Han page, in an order that turns about each round.
template <class Export>
void words_in_turn(benchmark::State& state, Export export_page) {
  fonts::loaded_faces();
  std::vector<double> off, on, han;
  // Times one export in milliseconds, adds it to the given list and returns it. The switch is set
  // before the clock starts, and the page argument is built before the call, so neither is
  // counted.
  auto timed = [&](const scene::ExportScene& page, bool lookup, std::vector<double>& into) {
    fonts::set_fallback_lookup(lookup);
    auto start = std::chrono::steady_clock::now();
    export_page(state, page);
    into.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    fonts::set_fallback_lookup(true);
    return into.back();
  };
  // The system faces are found and loaded before the first round.
  timed(mixed_words(), true, han);
  // Drops the warm-up time, which includes that loading and would distort the Han median.
  han.clear();
  std::size_t round = 0;
  for (auto _ : state) {
    double took = 0;
    for (int k = 0; k < 3; ++k) {
      // Round 0 runs off, on, Han; round 1 on, Han, off; round 2 Han, off, on. Over three rounds
      // each export takes each place once, so none gains from its position.
      switch ((round + k) % 3) {
        case 0: took += timed(latin_words(), false, off); break;
        case 1: took += timed(latin_words(), true, on); break;
        default: took += timed(mixed_words(), true, han); break;
      }
    }
    ++round;
    // The library wants seconds: three exports taking 1,500 ms together are reported as 1.5.
    state.SetIterationTime(took / 1000);
  }
  state.counters["latin_off_ms"] = median(off);
  state.counters["latin_ms"] = median(on);
  state.counters["latin_han_ms"] = median(han);
  // Above 1 means the lookup costs time on text that is all Latin: medians of 102 and 100 ms give
  // 1.02. The Han ratio below is taken against the run with the lookup on, so it shows the cost of
  // the Han words alone.
  state.counters["lookup_ratio"] = median(on) / median(off);
  state.counters["han_ratio"] = median(han) / median(on);
}

void BM_WordsPdfInTurn(benchmark::State& state) {
  scene::PaperOptions paper;
  paper.margin_mm = 15;
  // The paper is captured by reference, which holds because words_in_turn finishes before this
  // function returns.
  words_in_turn(state, [&paper](benchmark::State& s, const scene::ExportScene& page) {
    auto written = pdf::export_page_pdf(page, paper);
    if (!written) s.SkipWithError(written.error().text.c_str());
    benchmark::DoNotOptimize(written);
  });
}
void BM_WordsPngInTurn(benchmark::State& state) {
  words_in_turn(state, [](benchmark::State& s, const scene::ExportScene& page) {
    auto image = raster::render_region_raster(page, raster::ImageFormat::Png, 1, 90);
    if (!image) s.SkipWithError(image.error().text.c_str());
    benchmark::DoNotOptimize(image);
  });
}
// Manual time goes with the SetIterationTime call in words_in_turn; the minimum time is therefore
// counted in summed export time, three exports a round.
BENCHMARK(BM_WordsPdfInTurn)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(6);
BENCHMARK(BM_WordsPngInTurn)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(12);

}  // namespace
