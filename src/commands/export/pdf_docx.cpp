/*
 * Exports a scene as PDF or DOCX and a list of annotated pages as PDF. The three commands take the
 * same path: fetch the managed state, read the arguments, find the runtime, run the export as a
 * blocking job and store its bytes and warnings through `cached`. An error at any step ends the
 * command with that error, so nothing is stored unless the job succeeded. The DOCX and annotated
 * exports also give their job the database and a page id, while the plain PDF needs only the scene
 * and paper options.
 */
#include "commands/export/pdf_docx.h"

#include <utility>
#include <vector>

#include "commands/export/command_support.h"
#include "db/open.h"
#include "export/cache/cache.h"
#include "export/docx/docx_export.h"
#include "export/pdf/pdf_export.h"
#include "export/scene/scene.h"
#include "json/json.h"
#include "platform/runtime/runtime.h"
#include "router/args.h"

namespace quorvane_lib::commands::export_ {

namespace rt = platform::runtime;
namespace cache = quorvane_lib::export_::cache;
namespace scene = quorvane_lib::export_::scene;
namespace pdf = quorvane_lib::export_::pdf;
namespace docx = quorvane_lib::export_::docx;

namespace {

// Takes its strings by value and moves them on, so a large document reaches the cache without a
// copy. `page_count` is nullopt for a format that reports none.
router::Answer cached(cache::ExportCache& exports, std::string extension, std::string bytes,
                      std::optional<std::uint32_t> page_count, std::vector<std::string> warnings) {
  return result_answer(
      cache::cache_export_result(exports, std::move(extension), std::move(bytes), page_count, std::move(warnings)));
}

}  // namespace

rt::Task<router::Answer> render_export_pdf(std::shared_ptr<router::Call> call) {
  auto exports = call->state<cache::ExportCache>("cache");
  if (!exports) co_return std::move(exports).error();
  auto page = read_export_arg<scene::ExportScene>(*call, "scene");
  if (!page) co_return std::move(page).error();
  auto paper = read_export_arg<scene::PaperOptions>(*call, "paper");
  if (!paper) co_return std::move(paper).error();
  // Looked up after the arguments, so a bad argument is reported ahead of a runtime that is not
  // running.
  auto runtime = runtime_of(*call);
  if (!runtime) co_return no_runtime();
  // Both records are moved into the job, which may run on another thread and must not depend on
  // locals of this coroutine.
  auto job = runtime->spawn_blocking([s = std::move(page).value(), p = std::move(paper).value()] {
    return pdf::export_page_pdf(s, p);
  });
  auto written = co_await job;
  if (!written) co_return std::move(written).error();
  co_return cached(**exports, "pdf", std::move(written->bytes), written->page_count, std::move(written->warnings));
}

rt::Task<router::Answer> render_export_docx(std::shared_ptr<router::Call> call) {
  // The order of these steps decides which error is answered when several apply: database, cache,
  // page id, scene, then runtime.
  auto database = call->state<db::Database>("app");
  if (!database) co_return std::move(database).error();
  auto exports = call->state<cache::ExportCache>("cache");
  if (!exports) co_return std::move(exports).error();
  auto page_id = router::read_arg<std::string>(*call, "pageId");
  if (!page_id) co_return std::move(page_id).error();
  auto page = read_export_arg<scene::ExportScene>(*call, "scene");
  if (!page) co_return std::move(page).error();
  auto runtime = runtime_of(*call);
  if (!runtime) co_return no_runtime();
  // Copies the handle, not the database, so the job has its own and dereferences it only while
  // rendering. The page id and scene are moved because they are not needed after the await.
  auto job = runtime->spawn_blocking([db = *database, id = std::move(page_id).value(), s = std::move(page).value()] {
    return docx::render_page_docx(*db, id, s);
  });
  auto written = co_await job;
  if (!written) co_return std::move(written).error();
  // The DOCX export gives no page count, unlike the two PDF commands, which pass on the one from
  // their result.
  co_return cached(**exports, "docx", std::move(written->bytes), std::nullopt, std::move(written->warnings));
}

rt::Task<router::Answer> render_annotated_pdf(std::shared_ptr<router::Call> call) {
  auto database = call->state<db::Database>("app");
  if (!database) co_return std::move(database).error();
  auto exports = call->state<cache::ExportCache>("cache");
  if (!exports) co_return std::move(exports).error();
  auto page_id = router::read_arg<std::string>(*call, "pageId");
  if (!page_id) co_return std::move(page_id).error();
  auto pages = read_export_arg<std::vector<scene::AnnotatedPage>>(*call, "pages");
  if (!pages) co_return std::move(pages).error();
  auto runtime = runtime_of(*call);
  if (!runtime) co_return no_runtime();
  // One job takes the whole list, so all the pages end up in a single document with one cache
  // entry and one page count.
  auto job = runtime->spawn_blocking([db = *database, id = std::move(page_id).value(), p = std::move(pages).value()] {
    return pdf::render_page_annotated_pdf(*db, id, p);
  });
  auto written = co_await job;
  if (!written) co_return std::move(written).error();
  co_return cached(**exports, "pdf", std::move(written->bytes), written->page_count, std::move(written->warnings));
}

}  // namespace quorvane_lib::commands::export_
