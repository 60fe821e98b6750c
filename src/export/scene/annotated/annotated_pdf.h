// A stored PDF written again with overlays burnt into its pages: each
// annotated page keeps its own drawing inside a save and restore and gains
// one content stream drawn in the overlay's units.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/result.h"
#include "export/scene/scene.h"

namespace quorvane_lib::export_::scene::annotated {

struct AnnotatedPdf {
  std::string bytes;
  std::uint32_t page_count = 0;  // of the whole document
  std::vector<std::string> warnings;
};

// Page box in user units, normalised (ll <= ur).
struct PageBox {
  float llx = 0, lly = 0, urx = 595, ury = 842;
};

// Where a scene point (X, Y) lands on the page: (aX + cY + e, bX + dY + f).
struct PageMatrix {
  float a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
};

// The scene's top-left corner on the box corner shown at the top left, the
// scene stretched over the visible box; `rotation` is 0, 90, 180 or 270.
PageMatrix scene_to_page_matrix(const PageBox& box, int rotation, float width, float height);

// Works on the bytes alone; the input is never written anywhere.
Result<AnnotatedPdf> export_annotated_pdf(std::string bytes, const std::vector<AnnotatedPage>& pages);

}  // namespace quorvane_lib::export_::scene::annotated
