// qv-pdftool: the page-tree layer on files, for the shell tests.
//
//   sizes IN                          page sizes, a JSON array of [w, h]
//   insert IN OUT AFTER STYLE W H     a blank page after page AFTER (-1: first)
//   move IN OUT FROM TO               page FROM becomes page TO
//   delete IN OUT INDEX               page INDEX removed
//   blank STYLE W H                   the content stream of a blank page
//   text IN                           the text of every page
//
// An edit that fails prints its error text on stderr and exits with 1.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "json/write.h"
#include "pdf/document.h"
#include "pdf/page_tree.h"

namespace pdf = quorvane_lib::pdf;

namespace {

int usage() {
  std::cerr << "usage: qv-pdftool sizes IN | insert IN OUT AFTER STYLE W H | move IN OUT FROM TO | "
               "delete IN OUT INDEX | blank STYLE W H | text IN\n";
  return 2;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  std::string bytes(static_cast<std::size_t>(std::max<std::streamoff>(in.tellg(), 0)), '\0');
  in.seekg(0);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

int fail(const std::string& text) {
  std::cerr << text << "\n";
  return 1;
}

int save(pdf::PdfDocument& document, const std::string& path) {
  auto bytes = pdf::save_pdf_to_bytes(document.document());
  if (!bytes) return fail(bytes.error().text);
  std::ofstream(path, std::ios::binary) << *bytes;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return usage();
  const std::string& command = args[0];
  if (command == "blank" && args.size() == 4) {
    std::cout << pdf::blank_page_content(args[1], std::stof(args[2]), std::stof(args[3]));
    return 0;
  }
  if (args.size() < 2) return usage();
  const std::string input = read_file(args[1]);
  if (command == "text" && args.size() == 2) {
    std::cout << pdf::pdf_text_of_bytes(input);
    return 0;
  }
  auto document = pdf::open_pdf_bytes(std::make_shared<std::string>(input));
  if (!document) return fail(document.error().text);
  if (command == "sizes" && args.size() == 2) {
    std::string out = "[";
    bool first = true;
    for (const auto& size : pdf::pdf_page_sizes(document->document())) {
      if (!first) out += ",";
      first = false;
      out += "[";
      quorvane_lib::json::append_f64(out, size.width);
      out += ",";
      quorvane_lib::json::append_f64(out, size.height);
      out += "]";
    }
    std::cout << out << "]\n";
    return 0;
  }
  pdf::PdfResult<void> edited;
  if (command == "insert" && args.size() == 7) {
    edited = pdf::insert_blank_page_into_file(document->document(), std::stoll(args[3]), args[4], std::stof(args[5]),
                                              std::stof(args[6]));
  } else if (command == "move" && args.size() == 5) {
    edited = pdf::move_page_in_file(document->document(), std::stoull(args[3]), std::stoull(args[4]));
  } else if (command == "delete" && args.size() == 4) {
    pdf::delete_page_from_file(document->document(), std::stoull(args[3]));
  } else {
    return usage();
  }
  if (!edited) return fail(edited.error().text);
  return save(*document, args[2]);
}
