// Pixels of PNG files for the export tests.
//   qv-pngprobe at FILE X Y [X Y ...]   one "R G B A" line per point
//   qv-pngprobe agree A B TOLERANCE     the share of pixels whose channels
//                                       all differ by at most TOLERANCE
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Pixels {
  unsigned width = 0;
  unsigned height = 0;
  std::vector<unsigned char> rgba;
};

Pixels read(const char* path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path)) {
    std::fprintf(stderr, "%s: %s\n", path, image.message);
    std::exit(2);
  }
  image.format = PNG_FORMAT_RGBA;
  Pixels out{image.width, image.height, std::vector<unsigned char>(PNG_IMAGE_SIZE(image))};
  if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) {
    std::fprintf(stderr, "%s: %s\n", path, image.message);
    std::exit(2);
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "at" && argc >= 5 && argc % 2 == 1) {
    Pixels p = read(argv[2]);
    for (int i = 3; i + 1 < argc; i += 2) {
      unsigned x = std::strtoul(argv[i], nullptr, 10), y = std::strtoul(argv[i + 1], nullptr, 10);
      if (x >= p.width || y >= p.height) {
        std::fprintf(stderr, "%u %u lies outside %u x %u\n", x, y, p.width, p.height);
        return 2;
      }
      const unsigned char* px = &p.rgba[(std::size_t{y} * p.width + x) * 4];
      std::printf("%d %d %d %d\n", px[0], px[1], px[2], px[3]);
    }
    return 0;
  }
  if (mode == "agree" && argc == 5) {
    Pixels a = read(argv[2]);
    Pixels b = read(argv[3]);
    int tolerance = std::atoi(argv[4]);
    if (a.width != b.width || a.height != b.height) {
      std::fprintf(stderr, "%u x %u against %u x %u\n", a.width, a.height, b.width, b.height);
      return 2;
    }
    std::size_t agreeing = 0, count = std::size_t{a.width} * a.height;
    for (std::size_t i = 0; i < count; ++i) {
      bool same = true;
      for (int c = 0; c < 4; ++c) same = same && std::abs(a.rgba[i * 4 + c] - b.rgba[i * 4 + c]) <= tolerance;
      agreeing += same;
    }
    std::printf("%.4f\n", count ? static_cast<double>(agreeing) / count : 1.0);
    return 0;
  }
  std::fprintf(stderr, "usage: qv-pngprobe at FILE X Y [X Y ...] | agree A B TOLERANCE\n");
  return 2;
}
