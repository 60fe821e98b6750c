// Overlays burnt into 100 pages of a 300-page PDF, beside the object
// model loading and writing the same bytes unchanged in the same run.
#include <benchmark/benchmark.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <cmath>
#include <string>
#include <vector>

#include "export/fonts/faces.h"
#include "core/allocator.h"
#include "export/scene/annotated/annotated_pdf.h"

namespace {

namespace scene = quorvane_lib::export_::scene;

// The allocator as the program sets it at start.
const bool allocator_tuned = (quorvane_lib::tune_allocator(), true);

cairo_status_t append(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// 300 A4 pages with a few lines of text and a drawing each.
const std::string& stored_pdf() {
  static const std::string bytes = [] {
    std::string out;
    cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(append, &out, 595, 842);
    cairo_t* cr = cairo_create(surface);
    for (int page = 0; page < 300; ++page) {
      cairo_select_font_face(cr, "sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
      cairo_set_font_size(cr, 12);
      for (int line = 0; line < 30; ++line) {
        cairo_move_to(cr, 50, 60 + line * 24);
        cairo_show_text(cr, ("Page " + std::to_string(page + 1) + ", line " + std::to_string(line + 1)).c_str());
      }
      cairo_rectangle(cr, 300, 500, 200, 100);
      cairo_stroke(cr);
      cairo_show_page(cr);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return out;
  }();
  return bytes;
}

std::vector<scene::AnnotatedPage> overlays() {
  std::vector<scene::AnnotatedPage> pages;
  for (std::uint32_t i = 0; i < 100; ++i) {
    scene::AnnotatedPage page{i * 3, 595, 842, {}, {}};
    for (int k = 0; k < 20; ++k) {
      scene::ScenePath p;
      for (int j = 0; j < 40; ++j) p.points.insert(p.points.end(), {50 + j * 5.0f, 100 + k * 30 + 5 * std::sin(j * 0.3f)});
      p.fill = {20, 60, 200, 1};
      p.opacity = k % 5 == 0 ? 0.4f : 1;
      p.blend = k % 5 == 0 ? scene::Blend::Multiply : scene::Blend::Normal;
      p.smooth = true;
      page.paths.push_back(std::move(p));
    }
    scene::SceneText note;
    note.x = 60, note.y = 780, note.text = "Check this step again", note.size = 14, note.color = {200, 0, 0, 1};
    page.items.push_back(note);
    pages.push_back(std::move(page));
  }
  return pages;
}

void BM_AnnotatedPdf(benchmark::State& state) {
  const std::string& bytes = stored_pdf();
  auto pages = overlays();
  // The built-in faces are parsed once a process, not per export.
  quorvane_lib::export_::fonts::loaded_faces();
  std::size_t size = 0;
  for (auto _ : state) {
    auto written = scene::annotated::export_annotated_pdf(bytes, pages);
    if (!written || written->page_count != 300) state.SkipWithError("export failed");
    else size = written->bytes.size();
  }
  state.counters["bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_AnnotatedPdf)->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_LoadAndWrite(benchmark::State& state) {
  const std::string& bytes = stored_pdf();
  std::size_t size = 0;
  for (auto _ : state) {
    QPDF document;
    document.setSuppressWarnings(true);
    document.processMemoryFile("", bytes.data(), bytes.size());
    document.getAllPages();
    // The export's own writer settings: streams kept as stored, plain
    // ones left plain, object streams as they were.
    QPDFWriter writer(document);
    writer.setOutputMemory();
    writer.setDecodeLevel(qpdf_dl_none);
    writer.setCompressStreams(false);
    writer.setObjectStreamMode(qpdf_o_preserve);
    writer.setDeterministicID(true);
    writer.write();
    size = writer.getBufferSharedPointer()->getSize();
  }
  state.counters["bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_LoadAndWrite)->Unit(benchmark::kMillisecond);

}  // namespace
