/*
 * Renders scenes to SVG or images, cuts font subsets, stores text made by the interface and reads
 * stored exports back. The renders and the subset read all their arguments first, then run the
 * heavy work as a blocking job and await it, so a bad argument is answered before any work starts.
 * Renders and staged text go into the shared ExportCache and answer an ExportResult; `read_export`
 * later takes a token and answers the bytes. Font subsets bypass the cache and are answered
 * directly.
 */
#include "commands/export/export_commands.h"

#include <optional>
#include <utility>

#include "commands/export/command_support.h"
#include "core/i18n.h"
#include "export/fonts/faces.h"
#include "export/fonts/subset.h"
#include "export/raster/raster.h"
#include "export/scene/scene.h"
#include "export/svg/svg.h"
#include "json/json.h"
#include "platform/runtime/runtime.h"
#include "router/args.h"

namespace quorvane_lib::commands::export_ {

namespace rt = platform::runtime;
namespace scene = quorvane_lib::export_::scene;
namespace fonts = quorvane_lib::export_::fonts;
namespace raster = quorvane_lib::export_::raster;
namespace svg = quorvane_lib::export_::svg;


// The shared pointer is taken by value so that the coroutine keeps the call alive while it is
// suspended.
rt::Task<router::Answer> render_export_svg(std::shared_ptr<router::Call> call) {
  auto exports = call->state<cache::ExportCache>("cache");
  if (!exports) co_return std::move(exports).error();
  auto read = read_export_arg<scene::ExportScene>(*call, "scene");
  if (!read) co_return std::move(read).error();
  auto runtime = runtime_of(*call);
  if (!runtime) co_return no_runtime();
  // The scene is moved into the job, which therefore owns its input and does not reach into the
  // coroutine's frame from another thread.
  auto job = runtime->spawn_blocking([page = std::move(read).value()] { return svg::write_scene_svg(page); });
  auto rendered = co_await job;
  if (!rendered) co_return std::move(rendered).error();
  // Reached only after a successful render, so a failure stores nothing. The nullopt is the page
  // count, which an SVG does not have.
  co_return result_answer(cache::cache_export_result(**exports, "svg", std::move(rendered->svg), std::nullopt,
                                                     std::move(rendered->warnings)));
}

rt::Task<router::Answer> render_export_image(std::shared_ptr<router::Call> call) {
  auto exports = call->state<cache::ExportCache>("cache");
  if (!exports) co_return std::move(exports).error();
  auto read = read_export_arg<scene::ExportScene>(*call, "scene");
  if (!read) co_return std::move(read).error();
  auto format = read_export_arg<raster::ImageFormat>(*call, "format");
  if (!format) co_return std::move(format).error();
  auto scale = read_export_arg<float>(*call, "scale");
  if (!scale) co_return std::move(scale).error();
  auto quality = read_export_arg<float>(*call, "quality");
  if (!quality) co_return std::move(quality).error();
  auto runtime = runtime_of(*call);
  if (!runtime) co_return no_runtime();
  // The scene is moved but the format is copied, because `*format` is read again after the await
  // to choose the extension.
  auto job = runtime->spawn_blocking([page = std::move(read).value(), f = *format, s = *scale, q = *quality] {
    return raster::render_region_raster(page, f, s, q);
  });
  auto rendered = co_await job;
  if (!rendered) co_return std::move(rendered).error();
  co_return result_answer(cache::cache_export_result(**exports, raster::image_extension(*format),
                                                     std::move(rendered->bytes), std::nullopt,
                                                     std::move(rendered->warnings)));
}

rt::Task<router::Answer> export_font_subset(std::shared_ptr<router::Call> call) {
  auto font = read_export_arg<scene::FontRequest>(*call, "font");
  if (!font) co_return std::move(font).error();
  // Read without the export options, so the "unit value" wording for null applies to `font` but
  // not to this argument.
  auto text = router::read_arg<std::string>(*call, "text");
  if (!text) co_return std::move(text).error();
  // Matching the face up front means the job needs only its index and the text, not the whole font
  // request.
  std::size_t face = fonts::match_font_face(font->family, font->weight, font->italic);
  auto runtime = runtime_of(*call);
  if (!runtime) co_return no_runtime();
  auto job = runtime->spawn_blocking(
      [face, characters = std::move(text).value()] { return fonts::subset_builtin_font(face, characters); });
  auto subset = co_await job;
  if (!subset) co_return std::move(subset).error();
  co_return router::Answer::raw(std::move(subset).value());
}

rt::Task<router::Answer> read_export(std::shared_ptr<router::Call> call) {
  auto exports = call->state<cache::ExportCache>("cache");
  if (!exports) co_return std::move(exports).error();
  auto token = router::read_arg<std::string>(*call, "token");
  if (!token) co_return std::move(token).error();
  // Found under the lock, copied after it: the one copy of the bytes.
  auto entry = cache::find_cached_export(**exports, *token);
  if (!entry) co_return std::move(entry).error();
  // The answer must own its bytes, so the stored ones are copied and the cache entry stays as it
  // was.
  co_return router::Answer::raw(std::string(*entry->bytes));
}

Result<cache::ExportResult> stage_text_export(cache::ExportCache& exports, std::string content,
                                              std::string_view extension) {
  // The empty case needs its own test, since the loop below would not run and would let it
  // through. The size counts bytes, but any non-ASCII byte fails the loop anyway. "html" and "mp3"
  // pass; "", "HTML", ".md" and "tar.gz" are refused.
  bool valid = !extension.empty() && extension.size() <= 8;
  for (char c : extension) valid = valid && ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'));
  if (!valid) {
    return CommandError::invalid(
        translate("error.validation.export_extension", {{"value", json::quoted_text(extension)}}));
  }
  return cache::cache_export_result(exports, std::string(extension), std::move(content), std::nullopt, {});
}

// Runs synchronously, without a blocking job, because the text arrives finished and only has to be
// stored.
router::Answer stage_export_text(router::Call& call) {
  auto exports = call.state<cache::ExportCache>("cache");
  if (!exports) return std::move(exports).error();
  auto content = router::read_arg<std::string>(call, "content");
  if (!content) return std::move(content).error();
  auto extension = router::read_arg<std::string>(call, "extension");
  if (!extension) return std::move(extension).error();
  // The content is handed over by move; if the extension is refused, nothing is cached and the
  // text is discarded.
  auto staged = stage_text_export(**exports, std::move(content).value(), *extension);
  if (!staged) return std::move(staged).error();
  return result_answer(*staged);
}

}  // namespace quorvane_lib::commands::export_
