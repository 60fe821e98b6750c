// Prints the shaping of a text with a built-in face in hb-shape's JSON form
// (glyph ids, byte clusters, offsets and advances), under the locale of the
// environment: qv-shapetool FACE_INDEX TEXT
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "export/fonts/shape.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: qv-shapetool FACE_INDEX TEXT\n");
    return 2;
  }
  std::setlocale(LC_ALL, "");
  namespace fonts = quorvane_lib::export_::fonts;
  fonts::ShapePlanCache plans;
  fonts::ShapedRun run = fonts::shape_text(plans, std::strtoul(argv[1], nullptr, 10), argv[2]);
  std::string out = "[";
  for (const fonts::ShapedGlyph& g : run.glyphs) {
    if (out.size() > 1) out += ",";
    out += "{\"g\":" + std::to_string(g.glyph_id) + ",\"cl\":" + std::to_string(g.cluster_start) +
           ",\"dx\":" + std::to_string(std::lround(g.x_offset)) + ",\"dy\":" + std::to_string(std::lround(g.y_offset)) +
           ",\"ax\":" + std::to_string(std::lround(g.x_advance)) + ",\"ay\":0}";
  }
  std::printf("%s]\n", out.c_str());
  return 0;
}
