// Example record mappings for the JSON tests; the real records belong to
// their own modules.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "json/json.h"

namespace sample {

namespace json = quorvane_lib::json;

// Four required fields, none optional or defaulted. The reading tests use it for a wrong top-level
// value and for a position on a later line.
struct PageLayout {
  std::string mode;
  std::string paper_size;
  std::string orientation;
  double margin_mm = 0;
  bool operator==(const PageLayout&) const = default;
};
// The tag argument carries the type without needing an object of it. Because its template argument
// lives in this namespace, an unqualified call finds this overload by argument-dependent lookup,
// so a mapping has to stay in the same namespace as its type.
inline auto json_mapping(json::tag<PageLayout>) {
  return json::record<PageLayout>("PageLayout", json::field("mode", &PageLayout::mode),
                                  json::field("paperSize", &PageLayout::paper_size),
                                  json::field("orientation", &PageLayout::orientation),
                                  json::field("marginMm", &PageLayout::margin_mm));
}

// Four required strings and one optional string.
struct FileBlock {
  std::string id;
  std::string type;
  std::string content;
  // Holds JSON as text and not as a structure: the string "{}" is accepted, while the object {} is
  // refused as a map.
  std::string attributes;
  // Empty both when the key is missing and when it is null; the two cannot be told apart after
  // reading.
  std::optional<std::string> parent_block_id;
  bool operator==(const FileBlock&) const = default;
};
// The order of the fields matters. It sets the places in the array form and decides which missing
// field is named first, so moving one changes both.
inline auto json_mapping(json::tag<FileBlock>) {
  return json::record<FileBlock>("FileBlock", json::field("id", &FileBlock::id),
                                 json::field("type", &FileBlock::type),
                                 json::field("content", &FileBlock::content),
                                 json::field("attributes", &FileBlock::attributes),
                                 json::field("parentBlockId", &FileBlock::parent_block_id));
}

// Three required fields, so the array form needs exactly three elements.
struct Word {
  std::string text;
  // Accepts up to 2^64 - 1; one more is refused. The start is not compared with the end.
  std::uint64_t start_ms = 0;
  std::uint64_t end_ms = 0;
  bool operator==(const Word&) const = default;
};
// By this order ["a",1,2] gives the text "a", the start 1 and the end 2.
inline auto json_mapping(json::tag<Word>) {
  return json::record<Word>("Word", json::field("text", &Word::text), json::field("startMs", &Word::start_ms),
                            json::field("endMs", &Word::end_ms));
}

// A trailing field with a default may be left off the array form.
struct AudioAnchor {
  std::string recording_id;
  std::uint64_t offset_ms = 0;
  // Being optional allows null. The defaulted mark below is what allows the element to be left off
  // an array.
  std::optional<std::string> url;
  bool operator==(const AudioAnchor&) const = default;
};
// Two elements are enough, as in ["r",5]. With one element the error still speaks of 3, because it
// counts the mapped fields and not the required ones.
inline auto json_mapping(json::tag<AudioAnchor>) {
  return json::record<AudioAnchor>("AudioAnchor", json::field("recordingId", &AudioAnchor::recording_id),
                                   json::field("offsetMs", &AudioAnchor::offset_ms),
                                   json::field("url", &AudioAnchor::url, json::defaulted));
}

struct Stroke {
  std::string tool;
  // A present value must be a whole number from 0 to 255: 300 is out of range, and 50.0 is refused
  // for its form.
  std::optional<std::uint8_t> pen_pressure;
  std::int64_t z_index = 0;
  // Raw bytes in memory, a Base64 string in JSON.
  std::vector<std::uint8_t> points;
  std::optional<AudioAnchor> audio_anchor;
  bool operator==(const Stroke&) const = default;
};
// The base64 mark on "points" makes the difference here: the weekdays in Recurrence have the same
// C++ type without it and are read as an array of numbers. Bad padding or leftover bits therefore
// surface as errors of the stroke.
inline auto json_mapping(json::tag<Stroke>) {
  return json::record<Stroke>("Stroke", json::field("tool", &Stroke::tool),
                              json::field("penPressure", &Stroke::pen_pressure),
                              json::field("zIndex", &Stroke::z_index),
                              json::field("points", &Stroke::points, json::base64),
                              json::field("audioAnchor", &Stroke::audio_anchor));
}

// The outermost record of the stored-document tests; a fault in a nested stroke or anchor comes up
// through it with its position in the whole text.
struct InkFile {
  std::vector<Stroke> layers;
  bool operator==(const InkFile&) const = default;
};
// Unknown keys such as "author" are skipped, so "layers" alone decides whether a document is
// accepted.
inline auto json_mapping(json::tag<InkFile>) {
  return json::record<InkFile>("InkFile", json::field("layers", &InkFile::layers));
}

struct Recurrence {
  std::string freq;
  // Starts at 1, the value the tests expect when the key is absent.
  std::uint32_t interval = 1;
  // Checked only against the range of a byte: 7 passes and 256 is refused.
  std::vector<std::uint8_t> weekdays;
  bool operator==(const Recurrence&) const = default;
};
// Both defaulted fields come last, so ["weekly"] is a complete array form. The mark covers absence
// but not null, since neither member is an optional.
inline auto json_mapping(json::tag<Recurrence>) {
  return json::record<Recurrence>("Recurrence", json::field("freq", &Recurrence::freq),
                                  json::field("interval", &Recurrence::interval, json::defaulted),
                                  json::field("weekdays", &Recurrence::weekdays, json::defaulted));
}

enum class DataFolderAction { Move, Open, Current };
// The names appear in error texts in the order listed here. With three of them the text reads
// "expected one of".
inline auto json_mapping(json::tag<DataFolderAction>) {
  return json::enumeration<DataFolderAction>(
      {{"move", DataFolderAction::Move}, {"open", DataFolderAction::Open}, {"current", DataFolderAction::Current}});
}
enum class FontFamily { Sans, Mono };
// Two names are joined by "or" in the error. A value may also be written as a one-key object,
// {"mono":null}, but two keys are refused.
inline auto json_mapping(json::tag<FontFamily>) {
  return json::enumeration<FontFamily>({{"sans", FontFamily::Sans}, {"mono", FontFamily::Mono}});
}
enum class Lonely { Only };
// With a single name the error lists it alone, without "one of" or "or".
inline auto json_mapping(json::tag<Lonely>) { return json::enumeration<Lonely>({{"only", Lonely::Only}}); }

struct DataFolderChoice {
  std::string path;
  // Starts as Move, so a test that reads another action can tell that the member was really set.
  DataFolderAction action = DataFolderAction::Move;
  std::optional<std::string> cloud;
  bool operator==(const DataFolderChoice&) const = default;
};
inline auto json_mapping(json::tag<DataFolderChoice>) {
  return json::record<DataFolderChoice>("DataFolderChoice", json::field("path", &DataFolderChoice::path),
                                        json::field("action", &DataFolderChoice::action),
                                        json::field("cloud", &DataFolderChoice::cloud));
}

// Has no members, so any two objects of it compare equal.
struct Opened {
  bool operator==(const Opened&) const = default;
};
// A record without fields: as a tagged case it needs nothing beyond the tag, so
// {"status":"opened"} is complete.
inline auto json_mapping(json::tag<Opened>) { return json::record<Opened>("Opened"); }
struct NeedsConfirmation {
  std::string file_name;
  std::string token;
  bool operator==(const NeedsConfirmation&) const = default;
};
// In the array form these two follow the tag, file name first, so exactly two elements are
// expected after it.
inline auto json_mapping(json::tag<NeedsConfirmation>) {
  return json::record<NeedsConfirmation>("NeedsConfirmation",
                                         json::field("fileName", &NeedsConfirmation::file_name),
                                         json::field("token", &NeedsConfirmation::token));
}
using OpenTaskDocumentResult = std::variant<Opened, NeedsConfirmation>;
// The type is an alias of std::variant, but its alternatives belong to this namespace, so lookup
// by argument still finds the mapping. The value of "status" picks the alternative, and a missing
// "status" is reported before any field is judged.
inline auto json_mapping(json::tag<OpenTaskDocumentResult>) {
  return json::tagged<OpenTaskDocumentResult>("OpenTaskDocumentResult", "status",
                                              json::tagged_case<Opened>("opened"),
                                              json::tagged_case<NeedsConfirmation>("needsConfirmation"));
}

struct ElementStroke {
  std::string tool;
  std::int64_t color = 0;
  double width = 0;
  // Single precision, so a number such as 1e39 overflows to infinity when read.
  std::vector<float> points;
  // Receives the members whose keys are not mapped below, where a plain record would drop them.
  json::Extras extra;
  bool operator==(const ElementStroke&) const = default;
};
// The extras member is passed separately from the fields. The four named fields stay required and
// may appear once each. An array is refused for this record, since its elements have no keys under
// which extras could be kept.
inline auto json_mapping(json::tag<ElementStroke>) {
  return json::record_with_extras<ElementStroke>(
      "ElementStroke", &ElementStroke::extra, json::field("tool", &ElementStroke::tool),
      json::field("color", &ElementStroke::color), json::field("width", &ElementStroke::width),
      json::field("points", &ElementStroke::points));
}

struct AudioDestination {
  std::string page_id;
  std::uint64_t offset_ms = 0;
};
inline auto json_mapping(json::tag<AudioDestination>) {
  return json::record<AudioDestination>("AudioDestination", json::field("pageId", &AudioDestination::page_id),
                                        json::field("offsetMs", &AudioDestination::offset_ms));
}
// Holds two optionals, one a plain number and one a nested record.
struct SearchHit {
  std::string title;
  std::optional<std::int64_t> updated_at;
  std::optional<AudioDestination> audio_destination;
};
// The two optionals are mapped differently: omit_none is set for "audioDestination" and not for
// "updatedAt".
inline auto json_mapping(json::tag<SearchHit>) {
  return json::record<SearchHit>("SearchHit", json::field("title", &SearchHit::title),
                                 json::field("updatedAt", &SearchHit::updated_at),
                                 json::field("audioDestination", &SearchHit::audio_destination, json::omit_none));
}

// Puts both floating-point widths side by side with a list, a pair and a map.
struct Grade {
  double value = 0;
  float weight = 0;
  std::vector<double> marks;
  // Read from an array of exactly two numbers, not from an object with named ends.
  std::pair<double, double> range;
  std::map<std::string, std::string> values;
};
inline auto json_mapping(json::tag<Grade>) {
  return json::record<Grade>("Grade", json::field("value", &Grade::value), json::field("weight", &Grade::weight),
                             json::field("marks", &Grade::marks), json::field("range", &Grade::range),
                             json::field("values", &Grade::values));
}

// Nothing ties the length of a row to the number of columns: the round-trip test reads one column
// with a row of seven cells.
struct StoredTable {
  std::string table;
  std::vector<std::string> columns;
  std::vector<std::vector<json::StoredCell>> rows;
};
inline auto json_mapping(json::tag<StoredTable>) {
  return json::record<StoredTable>("StoredTable", json::field("table", &StoredTable::table),
                                   json::field("columns", &StoredTable::columns),
                                   json::field("rows", &StoredTable::rows));
}

// Keeps its one member as an untyped value, so any JSON can stand there within the nesting limit.
struct Attributes {
  json::Value raw;
};
// The record itself takes the first level, which leaves 126 of the 127 for the raw value.
inline auto json_mapping(json::tag<Attributes>) {
  return json::record<Attributes>("Attributes", json::field("raw", &Attributes::raw));
}

struct Location {
  std::optional<std::string> path;
  std::optional<std::string> previous;
};
// Both fields are defaulted, so an empty array is accepted, and so is an array with the first path
// alone. The path mark changes the error for a wrong type to "expected path string".
inline auto json_mapping(json::tag<Location>) {
  return json::record<Location>("Location", json::field("path", &Location::path, json::path, json::defaulted),
                                json::field("previous", &Location::previous, json::path, json::defaulted));
}

struct TableName {
  std::string table;
};
inline auto json_mapping(json::tag<TableName>) {
  return json::record<TableName>("TableName", json::field("table", &TableName::table, json::borrowed));
}

}  // namespace sample
