/*
 * Turns iCalendar text into a flat list of items, one for each occurrence left after exclusions,
 * cancellations and overrides. Reader::run drives the steps: split the text into VEVENTs, sort
 * these into masters by UID and overrides, expand the masters into Output, then let the overrides
 * replace or remove what was stored. The order matters, since expansion must know which masters
 * are overridden, and overrides search the finished series. Names, values and UIDs stay views into
 * the caller's text, the unfolding arena or the name store, so those must outlive the maps; an
 * item gets its own strings when it is built. A refusal in any step ends the parse with no partial
 * list.
 */
#include "commands/study/ical/ical.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <iterator>
#include <map>
#include <set>
#include <utility>

#include "commands/study/ical/calendar_time.h"
#include "commands/study/ical/property.h"
#include "vault/unicode.h"

namespace quorvane_lib::commands::study::ical {

namespace {

using std::chrono::days;
using std::chrono::seconds;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kDefaultTitle = "Cours importé";

// The unfolded lines of a text, one at a time. A line with continuations is
// copied into `arena`, reserved once to the text's size: the unfolded lines
// together are never longer than the text, so no copy ever moves and every
// view handed out stays valid.
class LineReader {
 public:
  LineReader(std::string_view text, std::string& arena) : rest_(text), size_(text.size()), arena_(arena) {}

  // Reads one raw line ahead, because a line is known to be complete only when the next one does
  // not start with a space or tab. That next line waits in peek_ for the following call. For
  // example "SUMMARY:ab", then " cd", comes out as "SUMMARY:abcd".
  bool next(std::string_view& line) {
    std::string_view first;
    if (has_peek_) {
      first = peek_;
      has_peek_ = false;
    } else if (!next_raw(first)) {
      return false;
    }
    std::size_t joined_at = std::string::npos;
    while (next_raw(peek_)) {
      if (peek_.empty() || (peek_[0] != ' ' && peek_[0] != '\t')) {
        has_peek_ = true;
        break;
      }
      if (joined_at == std::string::npos) {
        // The reserve must come before the first append: growing the arena later would move its
        // bytes and break the views already handed out.
        if (arena_.capacity() < size_) arena_.reserve(size_);
        joined_at = arena_.size();
        arena_.append(first);
      }
      // Only the one leading space or tab marks the fold; further blanks belong to the text and
      // are kept.
      arena_.append(peek_.substr(1));
    }
    // The joined line is still the last thing in the arena here, so the view runs to its end;
    // later joins append after it and leave it unchanged.
    line = joined_at == std::string::npos ? first : std::string_view(arena_).substr(joined_at);
    return true;
  }

 private:
  // Up to the next line feed, then without every trailing carriage return.
  // What follows the last line feed is a line only when it is not empty.
  bool next_raw(std::string_view& out) {
    if (rest_.empty()) return false;
    const std::size_t lf = rest_.find('\n');
    if (lf == std::string_view::npos) {
      out = rest_;
      rest_ = {};
    } else {
      out = rest_.substr(0, lf);
      rest_.remove_prefix(lf + 1);
    }
    while (out.ends_with('\r')) out.remove_suffix(1);
    return true;
  }

  std::string_view rest_;
  std::size_t size_;
  std::string& arena_;
  std::string_view peek_;
  bool has_peek_ = false;
};

// Upper-cased names that differ from the text keep their bytes here.
class NameStore {
 public:
  // Returns the given view itself when the name has no lower-case ASCII letter and no byte from
  // 0x80 up, so the usual upper-case names cost no allocation.
  std::string_view upper(std::string_view name) {
    bool plain = true;
    for (char c : name) {
      if ((c >= 'a' && c <= 'z') || static_cast<unsigned char>(c) >= 0x80) {
        plain = false;
        break;
      }
    }
    if (plain) return name;
    names_.push_back(vault::to_upper(name));
    return names_.back();
  }

 private:
  // A deque, because push_back leaves its existing strings where they are. A vector would move
  // them as it grows, and short strings kept inside the object would take their bytes along,
  // leaving the returned views dangling.
  std::deque<std::string> names_;
};

std::string_view trim_quotes(std::string_view value) {
  while (value.starts_with('"')) value.remove_prefix(1);
  while (value.ends_with('"')) value.remove_suffix(1);
  return value;
}

// The end of the parameter text that starts at `from`: the first ";" or ":"
// outside double quotes, or npos when a quote is left open or the line ends.
std::size_t parameter_end(std::string_view line, std::size_t from, bool& open_quote) {
  // Quotes are simply toggled, with no escape for them. In `;X="a:b":v` the colon between a and b
  // is passed over and the one before v ends the parameter.
  bool quoted = false;
  for (std::size_t i = from; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '"') quoted = !quoted;
    else if (!quoted && (c == ';' || c == ':')) return i;
  }
  open_quote = quoted;
  return std::string_view::npos;
}

// Name, parameters and value. A parameter value may be quoted, and what is
// between its quotes (";", ":" and "," included) is text.
Read<CalendarProperty> read_content_line(std::string_view line, NameStore& names) {
  // Tested first, so that find_first_of below is sure to find something and `at` is a valid index
  // in the loop.
  if (line.find(':') == std::string_view::npos) return refuse("property missing colon");
  std::size_t at = line.find_first_of(";:");
  CalendarProperty property;
  property.name = names.upper(line.substr(0, at));
  const std::size_t params_from = at;
  // The value starts at the first colon outside quotes; the parameters are
  // read only once it is found, so a line without one keeps that refusal.
  while (line[at] == ';') {
    bool open_quote = false;
    at = parameter_end(line, at + 1, open_quote);
    if (open_quote) return refuse("invalid property parameter");
    if (at == std::string_view::npos) return refuse("property missing colon");
  }
  property.value = line.substr(at + 1);
  // Walks the same parameter boundaries again, now that `at` is known to be the value's colon.
  // Each `from` stands on the ";" before a parameter and each `end` on the next ";" or on that
  // colon, so the loop stops exactly at `at`. Without parameters params_from equals `at` and
  // nothing runs.
  for (std::size_t from = params_from; from < at;) {
    bool open_quote = false;
    const std::size_t end = parameter_end(line, from + 1, open_quote);
    const std::string_view piece = line.substr(from + 1, end - from - 1);
    const std::size_t eq = piece.find('=');
    if (eq == std::string_view::npos) return refuse("invalid property parameter");
    // Splits at the first "=", so later ones stay in the value. Only quotes at the two ends are
    // removed; a quoted list such as "a","b" keeps its inner ones.
    property.params.push_back({names.upper(piece.substr(0, eq)), trim_quotes(piece.substr(eq + 1))});
    from = end;
  }
  return property;
}

// The properties the reader looks at, by index; the others are checked as
// content lines and dropped. Of a name other than EXDATE the reader only
// tells none, one and several apart, so two are all it keeps: a VEVENT of a
// million UID lines costs no more than one of two.
constexpr std::array<std::string_view, 13> kReadNames{"EXDATE",      "UID",    "DTSTART",       "DTEND",
                                                      "SUMMARY",     "LOCATION", "DESCRIPTION", "STATUS",
                                                      "RECURRENCE-ID", "RRULE", "RDATE",        "EXRULE",
                                                      "DURATION"};

// Index 0 is EXDATE, and read_components relies on that position to exempt it from the limit of
// two, so the first entry of kReadNames must not be moved.
std::optional<std::size_t> read_name_index(std::string_view name) {
  for (std::size_t i = 0; i < kReadNames.size(); ++i)
    if (name == kReadNames[i]) return i;
  return std::nullopt;
}

std::size_t count_named(const Properties& properties, std::string_view name) {
  return static_cast<std::size_t>(
      std::count_if(properties.begin(), properties.end(), [&](const CalendarProperty& p) { return p.name == name; }));
}

// Three outcomes: a refusal when the name occurs twice, a null pointer when it is absent, else the
// one property. Callers therefore test the result first and the pointer inside it second.
Read<const CalendarProperty*> find_unique_property(const Properties& properties, std::string_view name) {
  const CalendarProperty* found = nullptr;
  for (const CalendarProperty& property : properties) {
    if (property.name != name) continue;
    if (found) return refuse("duplicate " + std::string(name));
    found = &property;
  }
  return found;
}

// Like find_unique_property, but absence is a refusal too, so the pointer in a successful result
// is never null.
Read<const CalendarProperty*> require_property(const Properties& properties, std::string_view name) {
  auto found = find_unique_property(properties, name);
  if (found && !*found) return refuse("VEVENT requires " + std::string(name));
  return found;
}

// Copies the stretch up to each backslash whole, then handles the two-character escape and goes on
// after it. "a\,b\nc" gives "a,b", a line feed and "c". A backslash at the very end, or before any
// other character, refuses the text instead of being kept as written.
Read<std::string> unescape_text(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  while (!value.empty()) {
    const void* at = std::memchr(value.data(), '\\', value.size());
    if (!at) {
      out.append(value);
      break;
    }
    const std::size_t slash = static_cast<std::size_t>(static_cast<const char*>(at) - value.data());
    out.append(value.substr(0, slash));
    if (slash + 1 == value.size()) return refuse("invalid text escape");
    switch (value[slash + 1]) {
      case 'n':
      case 'N':
        out.push_back('\n');
        break;
      case '\\':
      case ',':
      case ';':
        out.push_back(value[slash + 1]);
        break;
      default:
        return refuse("invalid text escape");
    }
    value.remove_prefix(slash + 2);
  }
  return out;
}

// An absent property gives an empty optional, while one present with no text gives an empty
// string. The difference reaches the item's location and description.
Read<std::optional<std::string>> read_text_property(const Properties& properties, std::string_view name) {
  auto found = find_unique_property(properties, name);
  if (!found) return std::move(found).error();
  if (!*found) return std::optional<std::string>{};
  auto text = unescape_text((*found)->value);
  if (!text) return std::move(text).error();
  return std::optional<std::string>{std::move(*text)};
}

struct ItemTexts {
  std::string title;
  std::optional<std::string> location;
  std::optional<std::string> description;

  std::size_t bytes() const {
    return title.size() + (location ? location->size() : 0) + (description ? description->size() : 0);
  }
};

// SUMMARY, LOCATION and DESCRIPTION, each from the properties given for it.
Read<ItemTexts> read_item_texts(const Properties& summary, const Properties& location, const Properties& description) {
  ItemTexts texts;
  auto title = read_text_property(summary, "SUMMARY");
  if (!title) return std::move(title).error();
  // A missing SUMMARY and a blank one both get the default title, so a title is not left blank by
  // the input.
  texts.title = *title && !vault::is_blank(**title) ? std::move(**title) : std::string(kDefaultTitle);
  auto where = read_text_property(location, "LOCATION");
  if (!where) return std::move(where).error();
  texts.location = std::move(*where);
  auto what = read_text_property(description, "DESCRIPTION");
  if (!what) return std::move(what).error();
  texts.description = std::move(*what);
  return texts;
}

ParsedCalendarItem build_calendar_item(std::string_view uid, std::string recurrence_id, const ItemTexts& texts,
                                       const DateRead& start, std::optional<std::int64_t> end) {
  ParsedCalendarItem item;
  item.uid = std::string(uid);
  item.recurrence_id = std::move(recurrence_id);
  item.title = texts.title;
  item.location = texts.location;
  item.description = texts.description;
  item.starts_at = start.instant;
  item.ends_at = end;
  item.all_day = start.value.is_date;
  return item;
}

using ItemKey = std::pair<std::string_view, std::int64_t>;

// The output map, with the text its items hold counted against the budget.
class Output {
 public:
  explicit Output(Budget& budget) : budget_(budget) {}

  // Counts the item's text before it is made, so that no bound is passed in
  // memory first.
  std::optional<Refusal> reserve(std::size_t bytes) {
    // Comparing with what is left, rather than adding first, cannot overflow. With 10 bytes left,
    // 10 pass and 11 are refused.
    if (bytes > kMaxCalendarTextBytes - budget_.text_bytes) return refuse("calendar exceeds 64 MiB of event text");
    return std::nullopt;
  }

  // Keys mostly come in ascending order (masters by uid, each series by
  // start), which the hint at the end makes cheap.
  template <class Make>
  std::optional<Refusal> store(const ItemKey& key, std::size_t bytes, Make make) {
    // When the new key is greater than the last one, the end is the right hint and no search is
    // needed. Otherwise an item under the same key is removed and its bytes given back before the
    // new ones are counted, so a replacement pays only for the difference.
    auto hint = items_.end();
    if (!items_.empty() && !(std::prev(items_.end())->first < key)) {
      auto it = items_.find(key);
      if (it != items_.end()) {
        budget_.text_bytes -= it->second.bytes;
        hint = items_.erase(it);
      } else {
        hint = items_.lower_bound(key);
      }
    }
    if (auto over = reserve(bytes)) return over;
    budget_.text_bytes += bytes;
    // make() runs only here, after the budget check, and at most once per call. Callers depend on
    // this when their lambda moves a string out.
    items_.emplace_hint(hint, key, Kept{make(), bytes});
    return std::nullopt;
  }

  // Does nothing for a key that is not stored, which happens when an override names an occurrence
  // that EXDATE already removed.
  void erase(const ItemKey& key) {
    auto it = items_.find(key);
    if (it == items_.end()) return;
    budget_.text_bytes -= it->second.bytes;
    items_.erase(it);
  }

  // Each node goes as its item moves out, so the list and the map are not
  // both held whole.
  std::vector<ParsedCalendarItem> take() {
    std::vector<ParsedCalendarItem> out;
    out.reserve(items_.size());
    while (!items_.empty()) out.push_back(std::move(items_.extract(items_.begin()).mapped().item));
    return out;
  }

 private:
  struct Kept {
    ParsedCalendarItem item;
    std::size_t bytes;
  };
  Budget& budget_;
  std::map<ItemKey, Kept> items_;
};

// What a VEVENT without RECURRENCE-ID leaves for its overrides. `properties` points into
// Reader::events_, which must not grow or shrink once first_pass has taken the addresses. `series`
// is filled only when `overridden` is set.
struct Master {
  Properties* properties = nullptr;
  bool cancelled = false;
  bool overridden = false;  // an override names its uid
  std::optional<seconds> dtend_span;        // DTEND minus DTSTART, when DTEND is given
  std::vector<std::int64_t> series;         // every occurrence's start, EXDATE or not, ascending
};

struct Override {
  std::string_view uid;
  std::int64_t recurrence = 0;
  const Properties* properties = nullptr;
};

// Adds the span on the wall clock and only then resolves the zone, so a 09:00 event of 90 minutes
// ends at 10:30 local time on every date, even where a clock change alters the time elapsed.
Read<std::int64_t> end_after_span(const TimeContext& ctx, const CalendarDateValue& start, seconds span) {
  auto moved = add_span(start, span);
  if (!moved) return std::move(moved).error();
  return resolve_tzid_date(ctx, *moved);
}

class Reader {
 public:
  // output_ keeps a reference to this object's budget_, the same one parse_rrule counts against,
  // so a copied Reader would still count on the first one's budget.
  explicit Reader(const TimeContext& ctx) : ctx_(ctx), output_(budget_) {}

  Read<std::vector<ParsedCalendarItem>> run(std::string_view text) {
    if (text.size() > kMaxCalendarBytes) return refuse("calendar exceeds 16 MiB");
    while (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
    // Checked after the byte order marks are gone, as a fold on the first line has nothing to
    // continue; LineReader would otherwise hand it out as an ordinary line.
    if (!text.empty() && (text[0] == ' ' || text[0] == '\t')) return refuse("orphan folded line");
    if (auto failed = read_components(text)) return std::move(*failed);
    if (auto failed = first_pass()) return std::move(*failed);
    if (auto failed = expand_masters()) return std::move(*failed);
    if (auto failed = apply_overrides()) return std::move(*failed);
    return output_.take();
  }

 private:
  // The VEVENTs and their properties, the contents of sub-components skipped
  // by depth. A broken envelope is reported before anything found inside.
  std::optional<Refusal> read_components(std::string_view text) {
    LineReader lines(text, arena_);
    std::optional<Refusal> failed;
    std::string_view line, first, last;
    bool any = false;
    bool open = false;
    std::int64_t depth = 0;  // not reset at BEGIN:VEVENT or END:VEVENT
    Properties current;
    std::array<std::uint8_t, kReadNames.size()> kept_count{};
    while (lines.next(line)) {
      if (!any) first = line;
      any = true;
      last = line;
      // After a failure the loop still runs to the end, because `last` is needed to judge the
      // envelope, whose refusal takes precedence.
      if (failed) continue;
      if (line == "END:VEVENT") {
        if (!open) {
          failed = refuse("unmatched VEVENT");
          continue;
        }
        events_.push_back(std::move(current));
        current = {};
        open = false;
      } else if (line == "BEGIN:VEVENT") {
        if (open) failed = refuse("nested VEVENT");
        open = true;
        kept_count = {};
      } else if (!open) {
        // Lines outside a VEVENT are neither checked nor counted in depth, so the DTSTART lines of
        // a VTIMEZONE, for instance, are never taken for an event's.
        continue;
      } else if (line.starts_with("BEGIN:")) {
        ++depth;
      } else if (line.starts_with("END:")) {
        --depth;
      } else if (depth == 0) {
        auto property = read_content_line(line, names_);
        if (!property) {
          failed = std::move(property).error();
          continue;
        }
        const auto kept = read_name_index(property->name);
        // The limit applies after read_content_line, so a surplus line is still refused when
        // malformed. Two copies are enough for find_unique_property to report the duplicate.
        if (!kept || (*kept != 0 && kept_count[*kept] == 2)) continue;
        if (*kept != 0) ++kept_count[*kept];
        current.push_back(std::move(*property));
      }
    }
    if (!any || first != "BEGIN:VCALENDAR" || last != "END:VCALENDAR") return refuse("expected a complete VCALENDAR");
    if (failed) return failed;
    if (open) return refuse("unterminated VEVENT");
    return std::nullopt;
  }

  std::optional<Refusal> first_pass() {
    for (Properties& properties : events_) {
      for (std::string_view name : {"RDATE", "EXRULE", "DURATION"}) {
        // These names are refused even on events that turn out to be cancelled, since STATUS is
        // read only in the later steps.
        const std::size_t n = count_named(properties, name);
        if (n >= 2) return refuse("duplicate " + std::string(name));
        if (n == 1) return refuse("unsupported " + std::string(name) + "; export explicit DTSTART/DTEND");
      }
      auto uid_property = require_property(properties, "UID");
      if (!uid_property) return std::move(uid_property).error();
      const std::string_view uid = vault::trim((*uid_property)->value);
      if (uid.empty()) return refuse("empty UID");
      auto recurrence = find_unique_property(properties, "RECURRENCE-ID");
      if (!recurrence) return std::move(recurrence).error();
      if (!*recurrence) {
        Master master;
        master.properties = &properties;
        if (!masters_.emplace(uid, std::move(master)).second) return refuse("duplicate master UID");
        continue;
      }
      if ((*recurrence)->param("RANGE")) return refuse("RECURRENCE-ID RANGE is unsupported");
      // The override is filed under the instant, not the text, so it finds its occurrence even
      // when RECURRENCE-ID is written in another zone than the master's DTSTART.
      auto instant = read_date_property(ctx_, **recurrence);
      if (!instant) return std::move(instant).error();
      overrides_.push_back({uid, instant->instant, &properties});
    }
    // A separate loop after all events are sorted, because an override may stand before its master
    // in the text. One with no master is left for apply_overrides to refuse.
    for (const Override& override_event : overrides_)
      if (auto found = masters_.find(override_event.uid); found != masters_.end()) found->second.overridden = true;
    return std::nullopt;
  }

  std::optional<Refusal> expand_masters() {
    for (auto& entry : masters_) {
      const std::string_view uid = entry.first;
      Master& master = entry.second;
      const Properties& properties = *master.properties;
      auto status = find_unique_property(properties, "STATUS");
      if (!status) return std::move(status).error();
      // A cancelled master yields no items and its dates and rule are not read. It stays in
      // masters_, so that its overrides are skipped rather than refused for lack of a master.
      if (*status && (*status)->value == "CANCELLED") {
        master.cancelled = true;
        continue;
      }
      auto start_property = require_property(properties, "DTSTART");
      if (!start_property) return std::move(start_property).error();
      auto start = read_date_property(ctx_, **start_property);
      if (!start) return std::move(start).error();

      auto end_property = find_unique_property(properties, "DTEND");
      if (!end_property) return std::move(end_property).error();
      std::optional<seconds> span;
      if (*end_property) {
        auto end = read_date_property(ctx_, **end_property);
        if (!end) return std::move(end).error();
        // wall_span ignores zones, so the difference means something only when both ends share
        // zone and kind.
        if (end->value.is_date != start->value.is_date || end->value.zone != start->value.zone)
          return refuse("DTSTART/DTEND value types or zones differ; export both in the same zone");
        span = wall_span(start->value, end->value);
        master.dtend_span = span;
      } else if (start->value.is_date) {
        // An all-day event without DTEND lasts one day; a timed one keeps an empty span and its
        // items have no end. dtend_span stays unset in both cases, so an override can tell a given
        // length from this default.
        span = days{1};
      }

      auto excluded = read_exdate_set(ctx_, properties);
      if (!excluded) return std::move(excluded).error();
      auto rrule = find_unique_property(properties, "RRULE");
      if (!rrule) return std::move(rrule).error();
      auto occurrences = parse_rrule(ctx_, start->value, start->instant, *rrule, budget_);
      if (!occurrences) return std::move(occurrences).error();

      std::optional<Read<ItemTexts>> texts;  // read at the first item built
      // Only the overrides read a series and its master's lines again.
      if (master.overridden) master.series.reserve(occurrences->size());
      for (const Occurrence& occurrence : *occurrences) {
        // Recorded before the exclusion test, so an override may still name, and bring back, an
        // occurrence that EXDATE removes.
        if (master.overridden) master.series.push_back(occurrence.instant);
        if (excluded->excludes(start->value.is_date, occurrence)) continue;
        DateRead at{start->value, occurrence.instant};
        // Time, zone and kind stay those of DTSTART and only the date changes; the instant is the
        // one parse_rrule already worked out.
        at.value.date = occurrence.date;
        std::optional<std::int64_t> end;
        if (span) {
          auto instant = end_after_span(ctx_, at.value, *span);
          if (!instant) return std::move(instant).error();
          // Checked for each occurrence kept, since clock changes can shift start and end
          // differently. An end equal to the start is accepted.
          if (*instant < at.instant) return refuse("DTEND precedes DTSTART");
          end = *instant;
        }
        // Read once and shared by the whole series. When every occurrence is excluded the texts
        // are never read, so a bad escape in them refuses nothing.
        if (!texts) texts = read_item_texts(properties, properties, properties);
        if (!*texts) return texts->error();
        const ItemTexts& read = **texts;
        // Empty for an event without RRULE, else the occurrence's start in epoch milliseconds as
        // decimal text. Overrides write the same form from their RECURRENCE-ID.
        std::string recurrence_id = *rrule ? std::to_string(at.instant) : std::string();
        if (auto failed = output_.store({uid, at.instant}, uid.size() + read.bytes(), [&] {
              return build_calendar_item(uid, std::move(recurrence_id), read, at, end);
            }))
          return failed;
      }
      // Starts only fail to ascend across clock changes no zone has made.
      if (!std::is_sorted(master.series.begin(), master.series.end()))
        std::sort(master.series.begin(), master.series.end());
      // Swapping with a temporary frees the memory, which clear() would not. Keys already stored
      // stay valid, as they view the text or the arena and not these properties. An overridden
      // master keeps its lines for the text fallback in apply_overrides.
      if (!master.overridden) Properties().swap(*master.properties);
    }
    return std::nullopt;
  }

  std::optional<Refusal> apply_overrides() {
    std::set<ItemKey> met;
    for (const Override& override_event : overrides_) {
      const ItemKey key{override_event.uid, override_event.recurrence};
      // Compares resolved instants, so two overrides that write the same moment in different zones
      // count as duplicates.
      if (!met.insert(key).second) return refuse("duplicate RECURRENCE-ID");
      auto found = masters_.find(override_event.uid);
      if (found == masters_.end()) return refuse("override has no master: " + std::string(override_event.uid));
      const Master& master = found->second;
      if (master.cancelled) continue;
      // Relies on the ascending order that expand_masters ensures. For a master without a rule the
      // series holds just its DTSTART.
      if (!std::binary_search(master.series.begin(), master.series.end(), override_event.recurrence))
        return refuse("RECURRENCE-ID is outside the master recurrence");
      // Comes before the STATUS test, because a cancelled override must still remove the
      // occurrence it names.
      output_.erase(key);

      const Properties& properties = *override_event.properties;
      auto status = find_unique_property(properties, "STATUS");
      if (!status) return std::move(status).error();
      if (*status && (*status)->value == "CANCELLED") continue;

      auto start_property = require_property(properties, "DTSTART");
      if (!start_property) return std::move(start_property).error();
      auto start = read_date_property(ctx_, **start_property);
      if (!start) return std::move(start).error();
      auto end_property = find_unique_property(properties, "DTEND");
      if (!end_property) return std::move(end_property).error();
      std::optional<std::int64_t> end;
      if (*end_property) {
        auto read = read_date_property(ctx_, **end_property);
        if (!read) return std::move(read).error();
        if (read->value.is_date != start->value.is_date || read->value.zone != start->value.zone)
          return refuse("override DTSTART/DTEND types or zones differ");
        end = read->instant;
      } else if (master.dtend_span || start->value.is_date) {
        // Without its own DTEND the override takes the master's length: if the master runs from
        // 09:00 to 10:30, an override starting at 14:00 ends at 15:30. Failing that, an all-day
        // override gets one day and a timed one no end.
        auto instant = end_after_span(ctx_, start->value, master.dtend_span.value_or(days{1}));
        if (!instant) return std::move(instant).error();
        end = *instant;
      }
      if (end && *end < start->instant) return refuse("override DTEND precedes DTSTART");

      // What the override lacks altogether comes from its master.
      auto source = [&](std::string_view name) -> const Properties& {
        // Presence decides, not content: an override with a blank SUMMARY gets the default title
        // and not its master's, while one without a SUMMARY line takes the master's.
        return count_named(properties, name) > 0 ? properties : *master.properties;
      };
      auto texts = read_item_texts(source("SUMMARY"), source("LOCATION"), source("DESCRIPTION"));
      if (!texts) return std::move(texts).error();
      const std::string_view uid = override_event.uid;
      // Stored under the original occurrence's instant, not the new start. An occurrence moved
      // from Monday to Friday therefore keeps Monday's place in the list, which is not always in
      // order of starts_at.
      if (auto failed = output_.store(key, uid.size() + texts->bytes(), [&] {
            return build_calendar_item(uid, std::to_string(override_event.recurrence), *texts, *start, end);
          }))
        return failed;
    }
    return std::nullopt;
  }

  TimeContext ctx_;
  Budget budget_;
  Output output_;
  std::string arena_;
  NameStore names_;
  std::vector<Properties> events_;
  std::map<std::string_view, Master> masters_;  // by uid, in byte order
  std::vector<Override> overrides_;
};

}  // namespace

// The items own their strings, so the result may outlive both `text` and the Reader. `zone`
// applies to floating values, and null makes them read as UTC.
Result<std::vector<ParsedCalendarItem>> parse_icalendar(std::string_view text, const date::time_zone* zone) {
  Reader reader(TimeContext{zone});
  auto items = reader.run(text);
  if (!items) return CommandError::invalid("iCalendar: " + std::move(items).error().text);
  return std::move(*items);
}

}  // namespace quorvane_lib::commands::study::ical
