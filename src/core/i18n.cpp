/*
 * Looks up interface texts by language and key, fills in their placeholders and works out which
 * language to use. The generated tables are parsed once into two maps of views, and translate goes
 * from tag to template to finished text. The current language is a single atomic, separate from
 * the maps, so changing it rebuilds nothing. At the other end, environment variables are reduced
 * to a list of locales whose first entry decides when the setting names no language.
 */
#include "core/i18n.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <unordered_map>

namespace quorvane_lib {

// Generated at build time from messages/*.txt.
extern const std::string_view kCatalogueEn;
extern const std::string_view kCatalogueFr;

namespace {

// 1 means French and other values English, so UiLanguage::French must keep the value 1. Relaxed
// order is enough, as no other data is published through it.
std::atomic<std::uint8_t> g_language{0};

// Keys and texts are views into the generated tables, which live as long as the program.
struct Catalogue {
  std::unordered_map<std::string_view, std::string_view> en;
  std::unordered_map<std::string_view, std::string_view> fr;
};

void fill(std::unordered_map<std::string_view, std::string_view>& map, std::string_view table) {
  auto entries = parse_catalogue_table(table);
  map.reserve(entries.size());
  // emplace keeps the first entry when a key occurs twice.
  for (auto& [k, v] : entries) map.emplace(k, v);
}

// Built once, on the first lookup; read without locks afterwards.
const Catalogue& catalogue() {
  static const Catalogue built = [] {
    Catalogue c;
    fill(c.en, kCatalogueEn);
    fill(c.fr, kCatalogueFr);
    return c;
  }();
  return built;
}

// Reads digits up to `end` and leaves `pos` just after it: "12;" from 0 gives 12 and position 3.
// Digits are not checked, so the table must be well formed.
std::size_t read_decimal(std::string_view s, std::size_t& pos, char end) {
  std::size_t n = 0;
  while (pos < s.size() && s[pos] != end) n = n * 10 + static_cast<std::size_t>(s[pos++] - '0');
  ++pos;  // the terminator
  return n;
}

bool is_ascii_fr(std::string_view s) {
  return s.size() == 2 && (s[0] == 'f' || s[0] == 'F') && (s[1] == 'r' || s[1] == 'R');
}

}  // namespace

UiLanguage current_ui_language() {
  return g_language.load(std::memory_order_relaxed) == 1 ? UiLanguage::French : UiLanguage::English;
}

void set_ui_language(UiLanguage language) {
  g_language.store(static_cast<std::uint8_t>(language), std::memory_order_relaxed);
}

const char* ui_language_tag(UiLanguage language) { return language == UiLanguage::French ? "fr" : "en"; }

// The form is a count, then for each entry two byte lengths followed by key and text.
// "1;2,5;okHello" gives the one pair "ok" and "Hello". Because lengths mark the ends, texts may
// contain ';' and ','.
std::vector<std::pair<std::string_view, std::string_view>> parse_catalogue_table(std::string_view table) {
  std::size_t pos = 0;
  std::size_t count = read_decimal(table, pos, ';');
  std::vector<std::pair<std::string_view, std::string_view>> out;
  out.reserve(count);
  for (std::size_t i = 0; i < count && pos < table.size(); ++i) {
    std::size_t klen = read_decimal(table, pos, ',');
    std::size_t tlen = read_decimal(table, pos, ';');
    std::string_view key = table.substr(pos, klen);
    std::string_view text = table.substr(pos + klen, tlen);
    pos += klen + tlen;
    out.emplace_back(key, text);
  }
  return out;
}

// Tags match exactly, in lower case; "fr-CA" finds nothing here and relies on
// translate_with_fallback.
std::optional<std::string_view> lookup_message(std::string_view tag, std::string_view key) {
  const Catalogue& c = catalogue();
  const std::unordered_map<std::string_view, std::string_view>* table = nullptr;
  if (tag == "en") table = &c.en;
  else if (tag == "fr") table = &c.fr;
  if (!table) return std::nullopt;
  auto it = table->find(key);
  if (it == table->end()) return std::nullopt;
  return it->second;
}

// Shortens the tag from the right until a table has the key, then tries English. "fr-CA" goes to
// "fr"; "fr-x-a" first becomes "fr-x", then loses "-x" as well and is looked up as "fr".
std::optional<std::string_view> translate_with_fallback(std::string_view tag, std::string_view key) {
  if (auto hit = lookup_message(tag, key)) return hit;
  std::string_view current = tag;
  while (true) {
    auto dash = current.rfind('-');
    if (dash == std::string_view::npos) break;
    current = current.substr(0, dash);
    // A single-letter subtag left at the end ("-x") is dropped too.
    while (current.size() >= 2 && current[current.size() - 2] == '-') current.remove_suffix(2);
    if (auto hit = lookup_message(current, key)) return hit;
  }
  return lookup_message("en", key);
}

// Goes through the template once: inserted values are not scanned again, so a "%{" inside an error
// detail stays literal. Unknown names and an unclosed "%{" are copied unchanged.
std::string fill_placeholders(std::string_view text, Placeholders values) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == '{') {
      auto close = text.find('}', i + 2);
      if (close != std::string_view::npos) {
        std::string_view name = text.substr(i + 2, close - i - 2);
        const std::string_view* value = nullptr;
        for (auto& [n, v] : values)
          if (n == name) { value = &v; break; }
        if (value) {
          out.append(*value);
          i = close + 1;
          continue;
        }
      }
    }
    out.push_back(text[i++]);
  }
  return out;
}

std::string translate(std::string_view key, Placeholders values) {
  std::string_view text = translate_with_fallback(current_locale_tag(), key).value_or(key);
  return fill_placeholders(text, values);
}

EnvLookup process_environment() {
  return [](const char* name) -> const char* { return std::getenv(name); };
}

// Lists locales by priority, without encoding or modifier and with '-' for '_'. LANGUAGE
// "fr_CA:en" with LANG "fr_CA.UTF-8" gives "fr-CA", "en"; the LANG entry is dropped as a repeat.
std::vector<std::string> environment_locales(const EnvLookup& env) {
  std::vector<std::string> raw;
  if (const char* language = env("LANGUAGE")) {
    std::string_view list = language;
    std::size_t start = 0;
    // `<=` lets an empty last piece through, which the loop below skips; after the last piece
    // `start` is size + 1 and ends the loop.
    while (start <= list.size()) {
      auto colon = list.find(':', start);
      if (colon == std::string_view::npos) colon = list.size();
      raw.emplace_back(list.substr(start, colon - start));
      start = colon + 1;
    }
  }
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
    if (const char* v = env(name)) raw.emplace_back(v);

  std::vector<std::string> out;
  for (auto& entry : raw) {
    if (entry.empty()) continue;
    std::string locale = entry.substr(0, entry.find_first_of(".@"));
    for (char& ch : locale)
      if (ch == '_') ch = '-';
    if (locale.empty()) continue;
    bool seen = false;
    for (auto& e : out) seen = seen || e == locale;
    if (!seen) out.push_back(std::move(locale));
  }
  return out;
}

// An exact "en" or "fr" wins over the environment; any other setting leaves the choice to the
// locale. "fr-CA" is cut to "fr" and gives French, while "C" gives English.
UiLanguage ui_language_from(std::string_view setting, const std::optional<std::string>& first_locale) {
  if (setting == "en") return UiLanguage::English;
  if (setting == "fr") return UiLanguage::French;
  if (!first_locale) return UiLanguage::English;
  std::string_view locale = *first_locale;
  std::string_view primary = locale.substr(0, locale.find_first_of("-.@_"));
  return is_ascii_fr(primary) ? UiLanguage::French : UiLanguage::English;
}

UiLanguage system_ui_language(std::string_view setting, const EnvLookup& env) {
  auto locales = environment_locales(env);
  std::optional<std::string> first;
  // Later locales are not consulted: "de:fr" gives English, although French is in the list.
  if (!locales.empty()) first = locales.front();
  return ui_language_from(setting, first);
}

}  // namespace quorvane_lib
