// The message catalogue (English and French) and the interface language.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvane_lib {

enum class UiLanguage : std::uint8_t { English = 0, French = 1 };

// Process-wide; read without locking by every message lookup.
UiLanguage current_ui_language();
void set_ui_language(UiLanguage language);
// "en" or "fr": the JSON form and the locale tag.
const char* ui_language_tag(UiLanguage language);
inline const char* current_locale_tag() { return ui_language_tag(current_ui_language()); }

// One embedded table: "<count>;" then "<klen>,<tlen>;<key><text>" entries.
std::vector<std::pair<std::string_view, std::string_view>> parse_catalogue_table(std::string_view table);

// The text of `key` in exactly the table of `tag`.
std::optional<std::string_view> lookup_message(std::string_view tag, std::string_view key);
// Full tag, then the tag cut at its last "-" (repeatedly), then "en".
std::optional<std::string_view> translate_with_fallback(std::string_view tag, std::string_view key);

using Placeholders = std::initializer_list<std::pair<std::string_view, std::string_view>>;
// Replaces each %{name} whose name is given; other placeholders stay.
std::string fill_placeholders(std::string_view text, Placeholders values);
// The text of `key` in the current language (the key itself when no table has
// it) with its placeholders filled.
std::string translate(std::string_view key, Placeholders values = {});

// Reads one environment variable; nullptr when unset.
using EnvLookup = std::function<const char*(const char*)>;
EnvLookup process_environment();

// LANGUAGE entries, LC_ALL, LC_MESSAGES, LANG: unset and empty ones skipped,
// repeats dropped, each cut at "." or "@", "_" turned into "-".
std::vector<std::string> environment_locales(const EnvLookup& env);
UiLanguage ui_language_from(std::string_view setting, const std::optional<std::string>& first_locale);
UiLanguage system_ui_language(std::string_view setting, const EnvLookup& env = process_environment());

}  // namespace quorvane_lib
