// Storing, removing, reshaping and copying single strokes. Every function
// takes the locked connection; the *_locked sequences are whole commands
// short of reading their arguments.
#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "vault/records.h"

namespace quorvane_lib::commands::ink {

struct StrokeStyle {
  std::string tool;
  std::optional<std::string> pen;
  std::optional<std::uint8_t> penModel;
  std::optional<std::uint8_t> penSharpness;
  std::optional<std::uint8_t> penPressure;
  std::optional<std::string> ribbon;
};

// What append_ink_stroke receives.
struct StrokeAppend {
  std::string layerId;
  StrokeStyle style;
  std::optional<vault::AudioAnchor> audioAnchor;
  std::int64_t color = 0;
  double width = 0;
  std::vector<float> points;
};

// The point count of `float_count` values: a multiple of five, and not zero.
Result<std::int64_t> check_stroke_points(std::size_t float_count);

// Inserts a stroke without block or audio anchor; the style, width and layer
// are the caller's to check.
Result<vault::InkStroke> insert_ink_stroke(sqlite3* conn, std::string_view layer_id, const StrokeStyle& style,
                                           std::int64_t color, double width, std::vector<float> points,
                                           std::int64_t z_index);

// Writes the stroke's audio_anchor (NULL without an anchor) and brings a
// recording that the anchor names into the stroke's page vault.
Result<void> store_stroke_audio_anchor(sqlite3* conn, std::string_view stroke_id,
                                       const std::optional<vault::AudioAnchor>& anchor);
Result<std::optional<vault::AudioAnchor>> load_stroke_audio_anchor(sqlite3* conn, std::string_view stroke_id);

// The checks (style, width, points), then the PDF version, the insert on top
// of the layer and the revision bump.
Result<vault::InkStroke> append_stroke(sqlite3* conn, const StrokeAppend& stroke);
// The layer that held the stroke, none when no stroke has that id.
Result<std::optional<std::string>> remove_ink_stroke(sqlite3* conn, std::string_view stroke_id);
// New points (and width, when given) of a stroke, which loses its block
// anchor; its other values stay.
Result<vault::InkStroke> update_stroke_points(sqlite3* conn, std::string_view stroke_id, std::vector<float> points,
                                              std::optional<double> width);
// Copies shifted by (dx, dy) on top of their source's layer, in the order of
// `stroke_ids`, all in one transaction.
Result<std::vector<vault::InkStroke>> duplicate_strokes(sqlite3* conn, const std::vector<std::string>& stroke_ids,
                                                        float dx, float dy);

// The commands' sequences: the writes of each land together or not at all,
// and the change is announced once they have.
Result<vault::InkStroke> append_ink_stroke_locked(sqlite3* conn, StrokeAppend stroke);
Result<void> delete_ink_stroke_locked(sqlite3* conn, std::string_view stroke_id);
Result<vault::InkStroke> update_ink_stroke_points_locked(sqlite3* conn, std::string_view stroke_id,
                                                         std::vector<float> points, std::optional<double> width);
Result<std::vector<vault::InkStroke>> duplicate_ink_strokes_locked(sqlite3* conn,
                                                                   const std::vector<std::string>& stroke_ids,
                                                                   float dx, float dy);

}  // namespace quorvane_lib::commands::ink
