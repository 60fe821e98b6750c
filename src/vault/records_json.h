// JSON forms of the page records: one mapping per record, used by the
// stored-document reader and by both writers.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"
#include "vault/records.h"

namespace quorvane_lib::vault {

// The quoted strings are the stored key names and are independent of the C++ member names: a
// member can be renamed freely, but a changed string no longer matches documents already written.
// The kind of block is stored as `type` here and as `blockType` in ContentBlock, so the two forms
// are not interchangeable.
inline auto json_mapping(json::tag<FileBlock>) {
  return json::record<FileBlock>("FileBlock", json::field("id", &FileBlock::id), json::field("type", &FileBlock::type),
                                 json::field("content", &FileBlock::content),
                                 json::field("attributes", &FileBlock::attributes),
                                 json::field("parentBlockId", &FileBlock::parentBlockId));
}

// Carries the page link and the sort position that the FileBlock form lacks. `parentBlockId` is
// not marked json::omit_none, unlike the optional stroke fields below, so this mapping does not
// ask for its key to be dropped when there is no parent.
inline auto json_mapping(json::tag<ContentBlock>) {
  return json::record<ContentBlock>(
      "ContentBlock", json::field("id", &ContentBlock::id), json::field("pageId", &ContentBlock::pageId),
      json::field("parentBlockId", &ContentBlock::parentBlockId), json::field("blockType", &ContentBlock::blockType),
      json::field("content", &ContentBlock::content), json::field("attributes", &ContentBlock::attributes),
      json::field("sortOrder", &ContentBlock::sortOrder));
}

// Uses the same keys as ContentBlock except `pageId`, so whoever takes this input has to supply
// the page from somewhere else.
inline auto json_mapping(json::tag<ContentBlockInput>) {
  return json::record<ContentBlockInput>(
      "ContentBlockInput", json::field("id", &ContentBlockInput::id),
      json::field("parentBlockId", &ContentBlockInput::parentBlockId),
      json::field("blockType", &ContentBlockInput::blockType), json::field("content", &ContentBlockInput::content),
      json::field("attributes", &ContentBlockInput::attributes),
      json::field("sortOrder", &ContentBlockInput::sortOrder));
}

// `url` is the one field in this header with both flags: omit_none leaves its key out when there
// is no url, and defaulted is the counterpart for reading such text back.
inline auto json_mapping(json::tag<AudioAnchor>) {
  return json::record<AudioAnchor>("AudioAnchor", json::field("recordingId", &AudioAnchor::recordingId),
                                   json::field("offsetMs", &AudioAnchor::offsetMs),
                                   json::field("url", &AudioAnchor::url, json::defaulted, json::omit_none));
}

// Here `points` goes through json::base64 and becomes one string, while InkStroke below writes its
// points as numbers, so text of one form cannot stand in for the other. This form also has no id,
// layer or point count; in their place it can carry an anchor block with an x and y position.
inline auto json_mapping(json::tag<PageInkStroke>) {
  using S = PageInkStroke;
  return json::record<S>(
      "PageInkStroke", json::field("audioAnchor", &S::audioAnchor, json::omit_none), json::field("tool", &S::tool),
      json::field("pen", &S::pen, json::omit_none), json::field("penModel", &S::penModel, json::omit_none),
      json::field("penSharpness", &S::penSharpness, json::omit_none),
      json::field("penPressure", &S::penPressure, json::omit_none),
      json::field("ribbon", &S::ribbon, json::omit_none), json::field("color", &S::color),
      json::field("width", &S::width), json::field("zIndex", &S::zIndex),
      json::field("points", &S::points, json::base64),
      json::field("anchorBlockId", &S::anchorBlockId, json::omit_none),
      json::field("anchorX", &S::anchorX, json::omit_none), json::field("anchorY", &S::anchorY, json::omit_none));
}

// Absent values leave their key out; the points are written as the shortest
// text of each 32-bit float.
inline auto json_mapping(json::tag<InkStroke>) {
  using S = InkStroke;
  // `pointCount` is a stored field of its own: the mapping writes the member as it stands and does
  // not derive it from `points`, so code that changes the points must update the count too.
  return json::record<S>(
      "InkStroke", json::field("audioAnchor", &S::audioAnchor, json::omit_none), json::field("id", &S::id),
      json::field("layerId", &S::layerId), json::field("tool", &S::tool), json::field("pen", &S::pen, json::omit_none),
      json::field("penModel", &S::penModel, json::omit_none),
      json::field("penSharpness", &S::penSharpness, json::omit_none),
      json::field("penPressure", &S::penPressure, json::omit_none),
      json::field("ribbon", &S::ribbon, json::omit_none), json::field("color", &S::color),
      json::field("width", &S::width), json::field("points", &S::points), json::field("pointCount", &S::pointCount),
      json::field("zIndex", &S::zIndex));
}

// Each stroke is written through the mapping of its own type, so a change to that mapping also
// changes every stored page of ink.
inline auto json_mapping(json::tag<PageInk>) {
  return json::record<PageInk>("PageInk", json::field("pdfPageIndex", &PageInk::pdfPageIndex),
                               json::field("paperStyle", &PageInk::paperStyle), json::field("width", &PageInk::width),
                               json::field("height", &PageInk::height), json::field("strokes", &PageInk::strokes));
}

inline auto json_mapping(json::tag<PageLayout>) {
  return json::record<PageLayout>("PageLayout", json::field("mode", &PageLayout::mode),
                                  json::field("paperSize", &PageLayout::paperSize),
                                  json::field("orientation", &PageLayout::orientation),
                                  json::field("marginMm", &PageLayout::marginMm));
}

// Repeats the two leading keys of Manifest, so that format and version can be read as a value of
// their own. Both mappings must keep the same spelling for these keys.
inline auto json_mapping(json::tag<ManifestVersion>) {
  return json::record<ManifestVersion>("ManifestVersion", json::field("format", &ManifestVersion::format),
                                       json::field("version", &ManifestVersion::version));
}

inline auto json_mapping(json::tag<Manifest>) {
  // `headingNumbering` alone is marked defaulted, which lets a manifest without that key still be
  // read; a further key that older manifests lack needs the same flag.
  return json::record<Manifest>(
      "Manifest", json::field("format", &Manifest::format), json::field("version", &Manifest::version),
      json::field("pageId", &Manifest::pageId), json::field("title", &Manifest::title),
      json::field("pageType", &Manifest::pageType), json::field("paperStyle", &Manifest::paperStyle),
      json::field("icon", &Manifest::icon), json::field("layout", &Manifest::layout),
      json::field("headingNumbering", &Manifest::headingNumbering, json::defaulted));
}

inline auto json_mapping(json::tag<InkFile>) {
  return json::record<InkFile>("InkFile", json::field("layers", &InkFile::layers));
}

// Stored documents read from raw bytes (page-file entries, the appendix).
template <class T>
Result<T, json::Error> read_stored_bytes(std::string_view bytes) {
  // Input::Bytes marks text whose encoding has not been established yet. A failure comes back as
  // the json::Error in the Result, with no partly filled T.
  return json::read_document<T>(bytes, {json::Input::Bytes, json::document_options()});
}
// Stored documents read from text that is already UTF-8.
template <class T>
Result<T, json::Error> read_stored_text(std::string_view text) {
  // Takes the same document options as the byte form; only the statement about the encoding
  // differs, so the caller must already know that the text is UTF-8.
  return json::read_document<T>(text, {json::Input::Text, json::document_options()});
}

// Compact text of a value built in memory: every object's keys in ascending
// byte order.
std::string json_value_to_string(const json::Value& value);
// Printing this value with json_value_to_string sorts the keys, giving offsetMs, recordingId, url.
// serialize_audio_anchor gives recordingId, offsetMs, url, so the two texts differ for the same
// anchor.
json::Value audio_anchor_to_json(const AudioAnchor& anchor);
// The compact text of an anchor in its field order (recordingId, offsetMs,
// url when present): the `audio_anchor` column of a stroke.
std::string serialize_audio_anchor(const AudioAnchor& anchor);

}  // namespace quorvane_lib::vault
