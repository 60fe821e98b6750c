/*
 * Turns ink calls from the router into work on the locked database and JSON answers. Each command
 * reads its named arguments first and returns the first read error, so a bad call ends before the
 * lock is taken. The work itself is a lambda handed to one of two helpers, which run it through
 * with_connection. The lambdas refer to arguments in the command's own frame and so must finish
 * before the command returns. Commands that yield layers, strokes or a count also pass a converter
 * to JSON; the others answer null.
 */
#include "commands/ink/ink_commands.h"

#include "commands/ink/layers.h"
#include "commands/ink/reflow.h"
#include "commands/ink/strokes.h"
#include "commands/page/locked.h"
#include "router/args.h"

namespace quorvane_lib::commands::ink {

namespace {

using page::database_of;
using page::with_connection;

// Runs `body(conn)` on the locked database and answers its value through
// `to_json`, or null for a body without one.
template <class F, class W>
router::Answer answer_locked(router::Call& call, F&& body, W&& to_json) {
  auto database = database_of(call);
  if (!database) return std::move(database).error();
  // Only the body runs under the lock. Its value comes back out and is turned into JSON
  // afterwards, so writing a long stroke list does not hold up other commands; the value must
  // therefore not refer to anything owned by the connection.
  auto done = with_connection(**database, std::forward<F>(body));
  if (!done) return std::move(done).error();
  return router::Answer::json(to_json(done.value()));
}

// The counterpart for bodies that return Result<void>: null_answer takes the whole Result, so a
// failure needs no separate test here.
template <class F>
router::Answer answer_null_locked(router::Call& call, F&& body) {
  auto database = database_of(call);
  if (!database) return std::move(database).error();
  return page::null_answer(with_connection(**database, std::forward<F>(body)));
}

}  // namespace

router::Answer list_ink_layers(router::Call& call) {
  auto page_id = router::read_arg<std::string>(call, "pageId");
  if (!page_id) return std::move(page_id).error();
  // A page without layers gives an empty list, not an error, as the query simply finds no rows.
  return answer_locked(
      call, [&](sqlite3* conn) { return load_ink_layers(conn, *page_id); },
      [](const std::vector<InkLayer>& layers) { return json::to_compact_string(layers); });
}

router::Answer ensure_ink_layer(router::Call& call) {
  auto page_id = router::read_arg<std::string>(call, "pageId");
  if (!page_id) return std::move(page_id).error();
  // A Result around an optional: the test below catches only a value that cannot be read. A
  // missing index passes as none, and `*index` hands that none on, which selects the page's own
  // layer rather than one of a PDF page.
  auto index = router::read_optional_arg<std::int64_t>(call, "pdfPageIndex");
  if (!index) return std::move(index).error();
  auto paper = router::read_arg<std::string>(call, "paperStyle");
  if (!paper) return std::move(paper).error();
  auto width = router::read_arg<double>(call, "width");
  if (!width) return std::move(width).error();
  auto height = router::read_arg<double>(call, "height");
  if (!height) return std::move(height).error();
  // Paper style and index range are not checked here but in ensure_ink_layer_row, whose error
  // comes back through the helper like any database error.
  return answer_locked(
      call, [&](sqlite3* conn) { return ensure_ink_layer_row(conn, *page_id, *index, *paper, *width, *height); },
      ink_layer_to_json);
}

router::Answer list_ink_strokes(router::Call& call) {
  auto layer_id = router::read_arg<std::string>(call, "layerId");
  if (!layer_id) return std::move(layer_id).error();
  // The strokes arrive in drawing order, lowest z index first, and the converter keeps that order.
  return answer_locked(
      call, [&](sqlite3* conn) { return load_ink_strokes(conn, *layer_id); }, ink_strokes_to_json);
}

router::Answer clear_ink_layer(router::Call& call) {
  auto layer_id = router::read_arg<std::string>(call, "layerId");
  if (!layer_id) return std::move(layer_id).error();
  return answer_null_locked(call, [&](sqlite3* conn) { return clear_ink_layer_locked(conn, *layer_id); });
}

// The ribbon travels as plain text; set_stroke_ribbon accepts only "revealed" and "hidden".
router::Answer set_ink_ribbon(router::Call& call) {
  auto stroke_id = router::read_arg<std::string>(call, "strokeId");
  if (!stroke_id) return std::move(stroke_id).error();
  auto ribbon = router::read_arg<std::string>(call, "ribbon");
  if (!ribbon) return std::move(ribbon).error();
  return answer_null_locked(call, [&](sqlite3* conn) { return set_ink_ribbon_locked(conn, *stroke_id, *ribbon); });
}

// Fills one StrokeAppend field by field. The order of the reads decides which error is answered:
// if both `tool` and `color` are unreadable, the caller gets the one for `tool`.
router::Answer append_ink_stroke(router::Call& call) {
  StrokeAppend stroke;
  auto layer_id = router::read_arg<std::string>(call, "layerId");
  if (!layer_id) return std::move(layer_id).error();
  stroke.layerId = std::move(layer_id).value();
  auto tool = router::read_arg<std::string>(call, "tool");
  if (!tool) return std::move(tool).error();
  stroke.style.tool = std::move(tool).value();
  // From here to the anchor the arguments may be missing. A missing one leaves its field as none,
  // while one that is present but unreadable ends the call.
  auto pen = router::read_optional_arg<std::string>(call, "pen");
  if (!pen) return std::move(pen).error();
  stroke.style.pen = std::move(pen).value();
  auto model = router::read_optional_arg<std::uint8_t>(call, "penModel");
  if (!model) return std::move(model).error();
  stroke.style.penModel = *model;
  auto sharpness = router::read_optional_arg<std::uint8_t>(call, "penSharpness");
  if (!sharpness) return std::move(sharpness).error();
  stroke.style.penSharpness = *sharpness;
  auto pressure = router::read_optional_arg<std::uint8_t>(call, "penPressure");
  if (!pressure) return std::move(pressure).error();
  stroke.style.penPressure = *pressure;
  auto ribbon = router::read_optional_arg<std::string>(call, "ribbon");
  if (!ribbon) return std::move(ribbon).error();
  stroke.style.ribbon = std::move(ribbon).value();
  auto anchor = router::read_optional_arg<vault::AudioAnchor>(call, "audioAnchor");
  if (!anchor) return std::move(anchor).error();
  stroke.audioAnchor = std::move(anchor).value();
  auto color = router::read_arg<std::int64_t>(call, "color");
  if (!color) return std::move(color).error();
  stroke.color = *color;
  auto width = router::read_arg<double>(call, "width");
  if (!width) return std::move(width).error();
  stroke.width = *width;
  auto points = router::read_arg<std::vector<float>>(call, "points");
  if (!points) return std::move(points).error();
  stroke.points = std::move(points).value();
  // The lambda gives the stroke away by moving from it, which avoids copying the points but means
  // it may run only once.
  return answer_locked(
      call, [&](sqlite3* conn) { return append_ink_stroke_locked(conn, std::move(stroke)); }, ink_stroke_to_json);
}

router::Answer delete_ink_stroke(router::Call& call) {
  auto stroke_id = router::read_arg<std::string>(call, "strokeId");
  if (!stroke_id) return std::move(stroke_id).error();
  return answer_null_locked(call, [&](sqlite3* conn) { return delete_ink_stroke_locked(conn, *stroke_id); });
}

router::Answer update_ink_stroke_points(router::Call& call) {
  auto stroke_id = router::read_arg<std::string>(call, "strokeId");
  if (!stroke_id) return std::move(stroke_id).error();
  auto points = router::read_arg<std::vector<float>>(call, "points");
  if (!points) return std::move(points).error();
  // Without a width the call still goes ahead; none is passed on and the handling is left to the
  // update.
  auto width = router::read_optional_arg<double>(call, "width");
  if (!width) return std::move(width).error();
  return answer_locked(
      call,
      [&](sqlite3* conn) {
        // The points are moved out, so this body too must run no more than once.
        return update_ink_stroke_points_locked(conn, *stroke_id, std::move(points).value(), *width);
      },
      ink_stroke_to_json);
}

// One dx and dy pair serves the whole list of ids, and the answer is a list of strokes rather than
// a single one.
router::Answer duplicate_ink_strokes(router::Call& call) {
  auto ids = router::read_arg<std::vector<std::string>>(call, "strokeIds");
  if (!ids) return std::move(ids).error();
  auto dx = router::read_arg<float>(call, "dx");
  if (!dx) return std::move(dx).error();
  auto dy = router::read_arg<float>(call, "dy");
  if (!dy) return std::move(dy).error();
  return answer_locked(
      call, [&](sqlite3* conn) { return duplicate_ink_strokes_locked(conn, *ids, *dx, *dy); }, ink_strokes_to_json);
}

router::Answer reflow_ink_layer(router::Call& call) {
  auto layer_id = router::read_arg<std::string>(call, "layerId");
  if (!layer_id) return std::move(layer_id).error();
  auto blocks = router::read_arg<std::vector<BlockPosition>>(call, "blocks");
  if (!blocks) return std::move(blocks).error();
  // The body yields a bare count, wrapped here into its record: 3 moved strokes answer
  // {"moved":3}.
  return answer_locked(
      call, [&](sqlite3* conn) { return reflow_ink_layer_locked(conn, *layer_id, *blocks); },
      [](std::uint64_t moved) { return stroke_move_result_to_json({moved}); });
}

}  // namespace quorvane_lib::commands::ink
