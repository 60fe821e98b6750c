// The glyph widths of a written PDF's embedded TrueType faces, made exact.
//
// The PDF writer places every glyph at its exact advance, but lists each
// face's widths in whole thousandths of an em, cut down. A reader moves its
// pen by the listed widths along each run of glyphs it is not told to
// move, so on a line of words the later glyphs stand left of where they
// were placed, about half a thousandth of an em each: more than half a
// pixel by the end of a line of 16 px text in a face of 2,048 units to the
// em. Faces of 1,000 units (and CFF faces, whose widths are whole) are
// left as they are.
#pragma once

#include <optional>
#include <string>

namespace quorvane_lib::export_::pdf {

// The file with each embedded TrueType face's widths taken from its own
// advances; none when no face needed it, or when the file or a face cannot
// be read (the file is then kept as written). A face whose listed widths
// do not match its advances is left alone.
std::optional<std::string> with_exact_font_widths(const std::string& bytes);

}  // namespace quorvane_lib::export_::pdf
