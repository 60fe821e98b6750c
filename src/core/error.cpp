/*
 * Builds command errors and renders them for their different readers. The factories fill in the
 * kind and its fields; code() and message() feed the JSON object sent to the page, in the current
 * interface language. fmt_command_error and debug_command_error give English forms that do not
 * depend on that language. A new kind needs a case in each switch here, and in cause() if it wraps
 * another error's text.
 */
#include "core/error.h"

#include <cstring>

#include "core/i18n.h"
#include "json/write.h"

namespace quorvane_lib {

CommandError CommandError::database(std::string detail) { return {Kind::Database, std::move(detail)}; }
CommandError CommandError::io(std::string detail) { return {Kind::Io, std::move(detail)}; }
CommandError CommandError::io_errno(int err) { return {Kind::Io, std::strerror(err)}; }
CommandError CommandError::shell(std::string detail) { return {Kind::Shell, std::move(detail)}; }
CommandError CommandError::invalid(std::string message) { return {Kind::Invalid, std::move(message)}; }
// `text` stays empty; the two schema versions carry the information.
CommandError CommandError::newer_database(std::uint32_t found, std::uint32_t supported) {
  return {Kind::NewerDatabase, {}, found, supported};
}

const char* CommandError::code() const {
  switch (kind) {
    case Kind::Database: return "database";
    case Kind::Io: return "io";
    case Kind::Shell: return "shell";
    case Kind::Invalid: return "invalid";
    case Kind::NewerDatabase: return "newer_database";
  }
  return "invalid";
}

// Returns a reference: to `text`, valid as long as this error lives, or to a static empty string,
// so no temporary is left dangling.
const std::string& CommandError::cause() const {
  static const std::string none;
  return kind == Kind::Database || kind == Kind::Io || kind == Kind::Shell ? text : none;
}

// Translates at the time of the call, so the same error reads differently after a change of
// language.
std::string CommandError::message() const {
  // French only when French is current; any other tag is English.
  const char* locale = current_ui_language() == UiLanguage::French ? "fr" : "en";
  // A key without a translation falls back to English and then to the key itself, so the message
  // is not left blank.
  auto templ = [&](std::string_view key) { return translate_with_fallback(locale, key).value_or(key); };
  switch (kind) {
    case Kind::Database: return fill_placeholders(templ("error.database"), {{"detail", text}});
    case Kind::Io: return fill_placeholders(templ("error.io"), {{"detail", text}});
    case Kind::Shell: return fill_placeholders(templ("error.shell"), {{"detail", text}});
    // Returned without filling in the versions; fmt_command_error is where they appear.
    case Kind::NewerDatabase: return std::string(templ("error.newer_database"));
    case Kind::Invalid: return text;
  }
  return text;
}

std::string serialize_command_error(const CommandError& error) {
  std::string out = "{\"code\":";
  json::append_string(out, error.code());
  out += ",\"message\":";
  json::append_string(out, error.message());
  out += '}';
  return out;
}

std::string command_error_to_invoke_error(const CommandError& error) { return serialize_command_error(error); }

// For found 33 and supported 32 this gives "the database schema v33 is newer than this version
// supports (v32)".
std::string fmt_command_error(const CommandError& error) {
  switch (error.kind) {
    case CommandError::Kind::Database: return "database error: " + error.text;
    case CommandError::Kind::Io: return "filesystem error: " + error.text;
    case CommandError::Kind::Shell: return "shell error: " + error.text;
    case CommandError::Kind::Invalid: return error.text;
    case CommandError::Kind::NewerDatabase:
      return "the database schema v" + std::to_string(error.found) + " is newer than this version supports (v" +
             std::to_string(error.supported) + ")";
  }
  return error.text;
}

std::string debug_command_error(const CommandError& error) {
  // Quoted and escaped as a JSON string, so quotes and line breaks in the detail stay inside the
  // parentheses.
  std::string quoted;
  json::append_string(quoted, error.text);
  switch (error.kind) {
    case CommandError::Kind::Database: return "Database(" + quoted + ")";
    case CommandError::Kind::Io: return "Io(" + quoted + ")";
    case CommandError::Kind::Shell: return "Shell(" + quoted + ")";
    case CommandError::Kind::Invalid: return "Invalid(" + quoted + ")";
    case CommandError::Kind::NewerDatabase:
      return "NewerDatabase { found: " + std::to_string(error.found) +
             ", supported: " + std::to_string(error.supported) + " }";
  }
  return quoted;
}

}  // namespace quorvane_lib
