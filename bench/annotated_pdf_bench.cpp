// Overlays burnt into 100 pages of a 300-page PDF, beside the same work done
// with the libraries alone in the same run: cairo drawing the same overlays
// (the same paths, filled, with their opacity and blend, and the same
// notes) into a PDF of their own, then qpdf laying each of its pages over
// its target page as a form and writing the document with the export's
// writer settings. The object model loading and writing the bytes unchanged
// is kept as the floor of both.
#include <benchmark/benchmark.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <chrono>
#include <cmath>
#include <variant>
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

// The export's own writer settings: streams kept as stored, plain ones left
// plain, object streams as they were. Answers the size written.
std::size_t write_as_the_export(QPDF& document) {
  QPDFWriter writer(document);
  writer.setOutputMemory();
  writer.setDecodeLevel(qpdf_dl_none);
  writer.setCompressStreams(false);
  writer.setObjectStreamMode(qpdf_o_preserve);
  writer.setDeterministicID(true);
  writer.write();
  return writer.getBufferSharedPointer()->getSize();
}

// The overlays as cairo draws them: one PDF page each, y down as the scene.
std::string cairo_overlays(const std::vector<scene::AnnotatedPage>& pages) {
  std::string out;
  cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(append, &out, 595, 842);
  cairo_t* cr = cairo_create(surface);
  for (const scene::AnnotatedPage& page : pages) {
    for (const scene::ScenePath& path : page.paths) {
      cairo_save(cr);
      cairo_set_operator(cr, path.blend == scene::Blend::Multiply ? CAIRO_OPERATOR_MULTIPLY : CAIRO_OPERATOR_OVER);
      cairo_set_source_rgba(cr, path.fill[0] / 255, path.fill[1] / 255, path.fill[2] / 255, path.fill[3] * path.opacity);
      cairo_move_to(cr, path.points[0], path.points[1]);
      // Smooth outlines through the midpoints, as quadratic curves.
      for (std::size_t i = 2; i + 3 < path.points.size(); i += 2) {
        const double x0 = path.points[i - 2], y0 = path.points[i - 1];
        const double x1 = path.points[i], y1 = path.points[i + 1];
        const double mx = (x1 + path.points[i + 2]) / 2, my = (y1 + path.points[i + 3]) / 2;
        cairo_curve_to(cr, (x0 + 2 * x1) / 3, (y0 + 2 * y1) / 3, (mx + 2 * x1) / 3, (my + 2 * y1) / 3, mx, my);
      }
      cairo_close_path(cr);
      cairo_fill(cr);
      cairo_restore(cr);
    }
    for (const auto& item : page.items) {
      const auto* text = std::get_if<scene::SceneText>(&item);
      if (!text) continue;
      cairo_select_font_face(cr, "sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
      cairo_set_font_size(cr, text->size);
      cairo_set_source_rgba(cr, text->color[0] / 255, text->color[1] / 255, text->color[2] / 255, text->color[3]);
      cairo_move_to(cr, text->x, text->y);
      cairo_show_text(cr, text->text.c_str());
    }
    cairo_show_page(cr);
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  return out;
}

void BM_CairoOverlaysAndQpdfStamp(benchmark::State& state) {
  const std::string& bytes = stored_pdf();
  auto pages = overlays();
  std::size_t size = 0;
  double drawing = 0, stamping = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    const std::string drawn = cairo_overlays(pages);
    auto drawn_at = std::chrono::steady_clock::now();
    drawing += std::chrono::duration<double, std::milli>(drawn_at - start).count();
    QPDF overlay;
    overlay.setSuppressWarnings(true);
    overlay.processMemoryFile("overlay", drawn.data(), drawn.size());
    std::vector<QPDFPageObjectHelper> overlay_pages = QPDFPageDocumentHelper(overlay).getAllPages();
    QPDF document;
    document.setSuppressWarnings(true);
    document.processMemoryFile("", bytes.data(), bytes.size());
    std::vector<QPDFPageObjectHelper> targets = QPDFPageDocumentHelper(document).getAllPages();
    for (std::size_t i = 0; i < pages.size(); ++i) {
      QPDFPageObjectHelper& target = targets[pages[i].page_index];
      QPDFObjectHandle form = document.copyForeignObject(overlay_pages[i].getFormXObjectForPage());
      QPDFObjectHandle resources = target.getAttribute("/Resources", true);
      if (!resources.hasKey("/XObject")) resources.replaceKey("/XObject", QPDFObjectHandle::newDictionary());
      resources.getKey("/XObject").replaceKey("/QvOverlay", form);
      const std::string placed =
          target.placeFormXObject(form, "/QvOverlay", target.getTrimBox().getArrayAsRectangle());
      target.addPageContents(QPDFObjectHandle::newStream(&document, "q\n" + placed + "\nQ\n"), false);
    }
    size = write_as_the_export(document);
    stamping += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - drawn_at).count();
  }
  state.counters["bytes"] = static_cast<double>(size);
  state.counters["cairo_ms"] = drawing / static_cast<double>(state.iterations());
  state.counters["qpdf_ms"] = stamping / static_cast<double>(state.iterations());
}
BENCHMARK(BM_CairoOverlaysAndQpdfStamp)->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_LoadAndWrite(benchmark::State& state) {
  const std::string& bytes = stored_pdf();
  std::size_t size = 0;
  for (auto _ : state) {
    QPDF document;
    document.setSuppressWarnings(true);
    document.processMemoryFile("", bytes.data(), bytes.size());
    document.getAllPages();
    size = write_as_the_export(document);
  }
  state.counters["bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_LoadAndWrite)->Unit(benchmark::kMillisecond);

}  // namespace
