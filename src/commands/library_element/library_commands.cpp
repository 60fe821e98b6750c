/*
 * Turns requests about saved drawings and pictures into database calls, and their results into
 * answers. Arguments are read and checked first, then the managed database is fetched, and one
 * library function runs inside with_connection, which holds the lock for that body alone. The
 * first failure ends the command and becomes its answer. The picture upload takes its fields from
 * request headers and its image from the raw body, while the other commands that need input read
 * named arguments.
 */
#include "commands/library_element/library_commands.h"

#include <charconv>
#include <clocale>
#include <cstdlib>
#include <locale.h>
#include <cmath>
#include <vector>

#include "commands/library_element/library.h"
#include "commands/page/locked.h"
#include "commands/transfer/import_file.h"
#include "core/buffer.h"
#include "core/i18n.h"
#include "router/args.h"

namespace quorvane_lib::commands::library_element {

using page::database_of;
using page::with_connection;

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Optional sign, digits with an optional fraction (or a fraction alone),
// then an optional exponent; nothing else.
bool is_decimal_number(std::string_view text) {
  // The cursor moves through sign, digits and exponent in turn. "-.5e3" is accepted; "1e" fails
  // for want of exponent digits.
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < text.size() && is_digit(text[i])) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && is_digit(text[i])) ++i, ++digits;
  }
  // Digits on both sides of the point count together, so "5." and ".5" pass while "." and "+" do
  // not.
  if (digits == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t exponent = 0;
    while (i < text.size() && is_digit(text[i])) ++i, ++exponent;
    if (exponent == 0) return false;
  }
  // Leftover characters refuse the text: "12px" stops the cursor at 2 of 4.
  return i == text.size();
}

// Takes the result as an rvalue so that an error can be moved out. The JSON is written after
// with_connection has returned, so the lock is already released.
router::Answer element_answer(Result<LibraryElement>&& element) {
  if (!element) return std::move(element).error();
  return router::Answer::json(library_element_to_json(*element));
}

}  // namespace

Result<double> read_positive_number_header(const platform::shell::RawBody& body, std::string_view name) {
  auto header = transfer::read_raw_header(body, name);
  if (!header) return std::move(header).error();
  // An unusable number is a successful 0, not an error. The check also guarantees at least one
  // character, which front() below needs.
  if (!*header || !is_decimal_number(**header)) return 0.0;
  std::string_view text = **header;
  // from_chars accepts a minus but no leading plus, so "+12.5" would otherwise fail to parse and
  // come out as 0.
  if (text.front() == '+') text.remove_prefix(1);
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (end != text.data() + text.size()) return 0.0;
  // Out of range is an overflow, or a value below the normal range that a
  // subnormal may still hold; the C-locale reader gives the nearest one.
  if (ec == std::errc::result_out_of_range) {
    // Plain strtod follows the process locale, where the decimal separator may be a comma. The C
    // locale is created once, on first use, and kept for later calls.
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    // strtod_l reads up to a terminating null, which a string_view does not promise.
    std::string copy(text);
    // "1e400" becomes infinity and is turned into 0 below; "1e-310" becomes a small positive
    // subnormal and is kept.
    value = strtod_l(copy.c_str(), nullptr, c_locale);
    ec = std::errc();
  }
  if (ec != std::errc() || !std::isfinite(value) || !(value > 0)) return 0.0;
  return value;
}

router::Answer list_library_elements(router::Call& call) {
  auto database = database_of(call);
  if (!database) return std::move(database).error();
  // The array is built while the lock is held, and an empty library gives "[]".
  return page::json_answer(with_connection(**database, [&](sqlite3* conn) -> Result<std::string> {
    auto elements = list_all_library_elements(conn);
    if (!elements) return std::move(elements).error();
    std::string out = "[";
    for (std::size_t i = 0; i < elements->size(); ++i) {
      if (i) out += ",";
      serialize_library_element(out, (*elements)[i]);
    }
    return out + "]";
  }));
}

router::Answer save_library_image(router::Call& call) {
  const platform::shell::RawBody* body = call.raw_body();
  std::optional<std::string> page_id, name;
  // Zero stands for a size that was absent or unusable, and it is passed on to save_image_element
  // as it is.
  double width = 0, height = 0;
  if (body) {
    auto header = transfer::read_raw_header(*body, "x-page-id");
    if (!header) return std::move(header).error();
    // The page id is required, unlike the name, which becomes an empty string when its header is
    // absent.
    if (!*header) return CommandError::invalid(translate("error.header.missing_page_id"));
    page_id = std::move(header).value();
    auto named = transfer::read_raw_header(*body, "x-name");
    if (!named) return std::move(named).error();
    name = std::move(named).value();
    auto w = read_positive_number_header(*body, "x-width");
    if (!w) return std::move(w).error();
    auto h = read_positive_number_header(*body, "x-height");
    if (!h) return std::move(h).error();
    width = *w;
    height = *h;
  }
  // page_id is set only when there is a body, so this return must stay ahead of the dereference in
  // the lambda below.
  if (!body) return CommandError::invalid(translate("error.body.image"));
  // Checked before the database is locked.
  auto checked = image::check_image_bytes(large_copy(body->bytes));
  if (!checked) return std::move(checked).error();
  auto database = database_of(call);
  if (!database) return std::move(database).error();
  return element_answer(with_connection(**database, [&](sqlite3* conn) {
    return save_image_element(conn, *page_id, name.value_or(""), width, height, *checked);
  }));
}

router::Answer save_library_ink(router::Call& call) {
  auto page_id = router::read_arg<std::string>(call, "pageId");
  if (!page_id) return std::move(page_id).error();
  auto name = router::read_arg<std::string>(call, "name");
  if (!name) return std::move(name).error();
  auto strokes = router::read_arg<std::vector<ElementStroke>>(call, "strokes");
  if (!strokes) return std::move(strokes).error();
  auto database = database_of(call);
  if (!database) return std::move(database).error();
  return element_answer(with_connection(**database, [&](sqlite3* conn) {
    // The strokes can be moved out because with_connection runs the body at most once.
    return build_ink_element(conn, *page_id, *name, std::move(strokes).value());
  }));
}

router::Answer read_library_image(router::Call& call) {
  auto id = router::read_arg<std::string>(call, "id");
  if (!id) return std::move(id).error();
  auto database = database_of(call);
  if (!database) return std::move(database).error();
  auto bytes = with_connection(**database, [&](sqlite3* conn) { return read_library_image_bytes(conn, *id); });
  if (!bytes) return std::move(bytes).error();
  // The picture goes out as raw bytes, not as JSON; only a failure takes the error path above.
  return router::Answer::raw(std::move(bytes).value());
}

router::Answer rename_library_element(router::Call& call) {
  auto id = router::read_arg<std::string>(call, "id");
  if (!id) return std::move(id).error();
  auto name = router::read_arg<std::string>(call, "name");
  if (!name) return std::move(name).error();
  auto database = database_of(call);
  if (!database) return std::move(database).error();
  return element_answer(
      with_connection(**database, [&](sqlite3* conn) { return rename_library_element_row(conn, *id, *name); }));
}

router::Answer delete_library_element(router::Call& call) {
  auto id = router::read_arg<std::string>(call, "id");
  if (!id) return std::move(id).error();
  auto database = database_of(call);
  if (!database) return std::move(database).error();
  // Success carries no data, so the answer is null.
  return page::null_answer(
      with_connection(**database, [&](sqlite3* conn) { return delete_library_element_row(conn, *id); }));
}

router::Answer insert_library_element(router::Call& call) {
  auto id = router::read_arg<std::string>(call, "id");
  if (!id) return std::move(id).error();
  auto page_id = router::read_arg<std::string>(call, "pageId");
  if (!page_id) return std::move(page_id).error();
  auto database = database_of(call);
  if (!database) return std::move(database).error();
  // The content is returned by value, so it can be serialized after the lock is gone.
  auto content =
      with_connection(**database, [&](sqlite3* conn) { return insert_element_into_page(conn, *id, *page_id); });
  if (!content) return std::move(content).error();
  return router::Answer::json(serialize_library_element_content(*content));
}

}  // namespace quorvane_lib::commands::library_element
