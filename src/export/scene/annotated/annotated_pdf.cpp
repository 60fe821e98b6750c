#include "export/scene/annotated/annotated_pdf.h"

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <cmath>
#include <deque>
#include <exception>
#include <memory>
#include <optional>

#include "core/i18n.h"
#include "export/fonts/shape.h"
#include "export/scene/annotated/content.h"
#include "export/scene/pdf_path.h"
#include "pdf/document.h"
#include "pdf/page_tree.h"

namespace quorvane_lib::export_::scene::annotated {

namespace {

using Handle = QPDFObjectHandle;

// An untranslated failure of one page; it ends the whole export.
struct PageFailure {
  std::string text;
};

CommandError unreadable(std::string_view cause) {
  return CommandError::invalid(translate("error.export_pdf_unreadable", {{"cause", cause}}));
}

std::string page_text(std::uint32_t index, std::string_view rest) {
  return "page " + std::to_string(std::uint64_t{index} + 1) + " " + std::string(rest);
}

// A rectangle's corners ordered per axis; a coordinate that is not a number
// takes its partner's value.
PageBox normalised(const pdf::PdfRect& r) {
  float x1 = std::isnan(r.x1) ? r.x2 : r.x1;
  float x2 = std::isnan(r.x2) ? r.x1 : r.x2;
  float y1 = std::isnan(r.y1) ? r.y2 : r.y1;
  float y2 = std::isnan(r.y2) ? r.y1 : r.y2;
  return {std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
}

std::optional<PageBox> inherited_box(QPDF& document, QPDFObjGen page, std::string_view key) {
  auto value = pdf::find_inherited_page_attribute(document, page, key);
  if (!value) return std::nullopt;
  auto rect = pdf::read_pdf_rect(document, *value);
  if (!rect) return std::nullopt;
  return normalised(*rect);
}

PageBox page_box(QPDF& document, QPDFObjGen page) {
  PageBox box = inherited_box(document, page, "MediaBox").value_or(PageBox{});
  if (auto crop = inherited_box(document, page, "CropBox")) {
    PageBox cut{std::max(box.llx, crop->llx), std::max(box.lly, crop->lly), std::min(box.urx, crop->urx),
                std::min(box.ury, crop->ury)};
    if (cut.llx < cut.urx && cut.lly < cut.ury) box = cut;
  }
  return box;
}

int page_rotation(QPDF& document, QPDFObjGen page) {
  auto value = pdf::find_inherited_page_attribute(document, page, "Rotate");
  if (!value || !value->isInteger()) return 0;
  long long degrees = value->getIntValue();
  if (degrees % 90 != 0) return 0;
  return static_cast<int>(((degrees % 360) + 360) % 360);
}

// Direct dictionaries and arrays are copied all the way down; an indirect
// object stays a reference to the same object, so no graph can loop here.
Handle copy_direct(Handle object) {
  if (object.isIndirect()) return object;
  if (object.isDictionary()) {
    Handle copy = Handle::newDictionary();
    for (const auto& [key, value] : object.getDictAsMap()) copy.replaceKey(key, copy_direct(value));
    return copy;
  }
  if (object.isArray()) {
    Handle copy = Handle::newArray();
    for (const Handle& value : object.getArrayAsVector()) copy.appendItem(copy_direct(value));
    return copy;
  }
  return object.shallowCopy();
}

// The top of an inherited dictionary copied as above, whether it was
// reached through a reference or not.
Handle copy_dictionary(Handle dictionary) {
  Handle copy = Handle::newDictionary();
  for (const auto& [key, value] : dictionary.getDictAsMap()) copy.replaceKey(key, copy_direct(value));
  return copy;
}

// The overlay streams' texts, alive until the document is written: the
// streams read them in place rather than from copies.
using OverlayTexts = std::deque<std::string>;

// Room for the overlay's paths at about ten characters a number (a move,
// then a curve or line a point, and their paint lines), so that the text is
// not copied as it grows; items and longer numbers still grow it.
std::size_t overlay_text_estimate(const AnnotatedPage& overlay) {
  std::size_t size = 64;
  for (const ScenePath& path : overlay.paths) size += 64 + path.points.size() / 2 * (path.smooth ? 62 : 22);
  return size;
}

Handle plain_stream(QPDF& document, std::string& text) {
  return document.newStream(
      std::make_shared<Buffer>(reinterpret_cast<unsigned char*>(text.data()), text.size()));
}

std::optional<PageFailure> annotate_page(QPDF& document, Handle page, const AnnotatedPage& overlay,
                                        OverlayTexts& texts, std::uint64_t& missing) {
  QPDFObjGen id = page.getObjGen();
  PageMatrix matrix = scene_to_page_matrix(page_box(document, id), page_rotation(document, id), overlay.width,
                                           overlay.height);

  Handle resources = Handle::newDictionary();
  if (auto inherited = pdf::find_inherited_page_attribute(document, id, "Resources")) {
    Handle value = *inherited;
    if (value.isDictionary()) resources = copy_dictionary(value);
    else if (!value.isNull()) return PageFailure{"the page resources are not a dictionary"};
  }
  Handle states = Handle::newDictionary();
  if (resources.hasKey("/ExtGState")) {
    Handle value = resources.getKey("/ExtGState");
    if (value.isDictionary()) states = copy_dictionary(value);
    else return PageFailure{"the page graphics states are not a dictionary"};
  }

  // The stream restores the page's own state before the overlay's.
  std::string& content = texts.emplace_back();
  content.reserve(overlay_text_estimate(overlay));
  content.append("Q\nq\n");
  append_pdf_operator(content, {matrix.a, matrix.b, matrix.c, matrix.d, matrix.e, matrix.f}, "cm");
  GraphicsStateTable table;
  fonts::ShapePlanCache shaping;
  for (const SceneItem& item : overlay.items) emit_annotated_item(content, states, table, shaping, item, &missing);
  for (const ScenePath& path : overlay.paths) emit_annotated_path(content, states, table, path);
  content.append("Q\n");
  resources.replaceKey("/ExtGState", states);

  std::vector<Handle> existing;
  if (page.hasKey("/Contents")) {
    Handle contents = page.getKey("/Contents");
    if (contents.isIndirect()) {
      if (contents.isArray()) {
        for (const Handle& part : contents.getArrayAsVector()) existing.push_back(copy_direct(part));
      } else {
        existing.push_back(contents);
      }
    } else if (contents.isArray()) {
      existing = contents.getArrayAsVector();
    } else {
      return PageFailure{"the page content is not a stream reference"};
    }
  }

  Handle opening = document.newStream("q\n");
  Handle annotation = plain_stream(document, content);
  Handle parts = Handle::newArray();
  parts.appendItem(opening);
  for (const Handle& part : existing) parts.appendItem(part);
  parts.appendItem(annotation);
  page.replaceKey("/Contents", parts);
  page.replaceKey("/Resources", resources);
  return std::nullopt;
}

}  // namespace

PageMatrix scene_to_page_matrix(const PageBox& box, int rotation, float width, float height) {
  bool turned = rotation == 90 || rotation == 270;
  float W = turned ? box.ury - box.lly : box.urx - box.llx;
  float H = turned ? box.urx - box.llx : box.ury - box.lly;
  float sx = W / width;
  float sy = H / height;
  switch (rotation) {
    case 90: return {0, sx, sy, 0, box.llx, box.lly};
    case 180: return {-sx, 0, 0, sy, box.urx, box.lly};
    case 270: return {0, -sx, -sy, 0, box.urx, box.ury};
    default: return {sx, 0, 0, -sy, box.llx, box.ury};
  }
}

Result<AnnotatedPdf> export_annotated_pdf(std::string bytes, const std::vector<AnnotatedPage>& pages) {
  auto held = std::make_shared<std::string>(std::move(bytes));
  OverlayTexts texts;  // outlives the document, which reads from it
  auto document = std::make_shared<QPDF>();
  std::vector<Handle> page_list;
  try {
    document->setSuppressWarnings(true);
    // An empty description keeps file names out of the error texts.
    document->processMemoryFile("", held->data(), held->size());
    // Protected handouts that open without a password and let their
    // annotations or content be changed are written with their encryption.
    if (!pdf::pdf_allows_annotating(*document)) return CommandError::invalid(translate("error.export_pdf_encrypted"));
    page_list = document->getAllPages();
  } catch (const QPDFExc& e) {
    // A file that needs a password is encrypted whatever else it holds.
    if (e.getErrorCode() == qpdf_e_password) return CommandError::invalid(translate("error.export_pdf_encrypted"));
    return unreadable(e.what());
  } catch (const std::exception& e) {
    return unreadable(e.what());
  }

  const auto count = static_cast<std::uint32_t>(page_list.size());
  std::uint64_t missing = 0;
  for (const AnnotatedPage& overlay : pages) {
    if (overlay.page_index >= count) return CommandError::invalid(page_text(overlay.page_index, "does not exist in this document"));
    if (!(std::isfinite(overlay.width) && overlay.width > 0 && std::isfinite(overlay.height) && overlay.height > 0))
      return CommandError::invalid(page_text(overlay.page_index, "has an invalid ink layer size"));
    if (overlay.items.empty() && overlay.paths.empty()) continue;
    try {
      if (auto failure = annotate_page(*document, page_list[overlay.page_index], overlay, texts, missing))
        return CommandError::invalid(std::move(failure->text));
    } catch (const std::exception& e) {
      return unreadable(e.what());
    }
  }

  pdf::PdfSaveOptions options;
  // The stored file, the new streams, and a little for their objects and
  // the page dictionaries that grow: the output is not copied as it grows.
  options.size_hint = held->size() + pages.size() * 256;
  for (const std::string& text : texts) options.size_hint += text.size();
  // The overlays stay plain streams, and stored streams are written as they
  // are. Deflating the overlays, even at zlib's fastest level, took half of
  // an export's time for a file three times smaller.
  options.compress_plain_streams = false;
  // The object model's MD5 over the whole output cost a fifth of an export.
  options.content_identifier = true;
  auto saved = pdf::save_pdf_to_bytes(*document, options);
  if (!saved) return CommandError::invalid(translate("error.export_pdf_write", {{"cause", saved.error().text}}));
  AnnotatedPdf out{std::move(saved).value(), count, {}};
  if (auto warning = fonts::missing_characters_warning(missing)) out.warnings.push_back(std::move(*warning));
  return out;
}

}  // namespace quorvane_lib::export_::scene::annotated
