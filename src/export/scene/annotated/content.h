// The content stream drawn over an annotated page of a stored PDF: scene
// items and ink paths in the overlay's own units (y down), colour lines, and
// the page's graphics-state resources that carry opacity and blend mode.
#pragma once

#include <qpdf/QPDFObjectHandle.hh>

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "export/fonts/shape.h"
#include "export/scene/scene.h"

namespace quorvane_lib::export_::scene::annotated {

// (alpha x 1000 rounded, blend) to the name of its resource; one per page.
using GraphicsStateTable = std::map<std::pair<std::uint32_t, Blend>, std::string>;

// The key's alpha part: 0 to 1000 for alphas in (0, 1].
std::uint32_t alpha_key(float alpha);

// "r g b rg" and "r g b RG", each channel rounded, clamped and over 255.
void pdf_fill_colour(std::string& content, const SceneColor& colour);
void pdf_stroke_colour(std::string& content, const SceneColor& colour);

// Selects the resource of (alpha, blend), made on first use as
// QuorvaneInk<n> (the first n not already in `states`), and writes its
// "gs" line.
void pdf_path_graphics_state(std::string& content, QPDFObjectHandle& states, GraphicsStateTable& table, Blend blend,
                             float alpha);

void emit_annotated_path(std::string& content, QPDFObjectHandle& states, GraphicsStateTable& table,
                         const ScenePath& path);
// `missing` (when given) counts the characters of drawn texts that no face
// could show.
void emit_annotated_item(std::string& content, QPDFObjectHandle& states, GraphicsStateTable& table,
                         fonts::ShapePlanCache& shaping, const SceneItem& item, std::uint64_t* missing = nullptr);

}  // namespace quorvane_lib::export_::scene::annotated
