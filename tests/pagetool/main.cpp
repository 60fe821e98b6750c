// qv-pagetool: the page-file and Markdown routines on stdin and stdout, for
// the shell tests.
//
//   pack           page JSON → .quorvane bytes
//   unpack         .quorvane bytes → content JSON, or {code, message}
//   md | text      page JSON → Markdown body | plain text
//   form           page JSON → Markdown form with its trailer
//   parse [PAGE]   Markdown form → {fromAppendix, blocks, ink}, or {code, message}
//
// Page JSON: {"pageId", "header": {title, pageType, paperStyle, icon, layout,
// headingNumbering}, "blocks": [FileBlock], "ink": PageInk or null,
// "collections": {id: name}}.
#include <cstdio>
#include <iostream>
#include <iterator>
#include <map>
#include <string>

#include "core/error.h"
#include "json/json.h"
#include "vault/markdown.h"
#include "vault/package.h"
#include "vault/plain_text.h"
#include "vault/records_json.h"
#include "vault/trailer.h"

namespace qv = quorvane_lib::vault;
namespace json = quorvane_lib::json;

namespace quorvane_lib::vault {

// Input of pack, md, text and form, and output of unpack, so unpacked JSON can be fed straight
// back to pack. Its blocks are file records, which main converts before a writer sees them.
struct ToolPage {
  std::string pageId;
  PageHeader header;
  std::vector<FileBlock> blocks;
  std::optional<PageInk> ink;
  std::map<std::string, std::string> collections;
};

// Output of parse. It holds content blocks as the parser returned them, not the file records that
// ToolPage carries, so the two block lists are not interchangeable.
struct ToolParsed {
  bool fromAppendix = false;
  std::vector<ContentBlock> blocks;
  std::optional<PageInk> ink;
};

// The mappings stand in the namespace of the mapped types so that argument-dependent lookup can
// find them through the tag's template argument.
inline auto json_mapping(json::tag<PageHeader>) {
  return json::record<PageHeader>("PageHeader", json::field("title", &PageHeader::title),
                                  json::field("pageType", &PageHeader::pageType),
                                  json::field("paperStyle", &PageHeader::paperStyle),
                                  json::field("icon", &PageHeader::icon), json::field("layout", &PageHeader::layout),
                                  json::field("headingNumbering", &PageHeader::headingNumbering, json::defaulted));
}

inline auto json_mapping(json::tag<ToolPage>) {
  return json::record<ToolPage>("ToolPage", json::field("pageId", &ToolPage::pageId),
                                json::field("header", &ToolPage::header), json::field("blocks", &ToolPage::blocks),
                                json::field("ink", &ToolPage::ink),
                                json::field("collections", &ToolPage::collections, json::defaulted));
}

inline auto json_mapping(json::tag<ToolParsed>) {
  return json::record<ToolParsed>("ToolParsed", json::field("fromAppendix", &ToolParsed::fromAppendix),
                                  json::field("blocks", &ToolParsed::blocks), json::field("ink", &ToolParsed::ink));
}

}  // namespace quorvane_lib::vault

namespace {

// Reopening with a null name switches the stream to binary and has to come before the first read.
// The stream-buffer iterators skip no white space, so archive bytes arrive unchanged.
std::string read_stdin() {
  std::freopen(nullptr, "rb", stdin);
  return std::string(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
}

// The error record goes to stdout, where a shell test would otherwise find the result. Exit code 1
// marks a routine that failed; 2 marks wrong usage or unusable page JSON.
int fail(const quorvane_lib::CommandError& e) {
  std::cout << quorvane_lib::serialize_command_error(e) << "\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: qv-pagetool pack|unpack|md|text|form|parse [page id]\n";
    return 2;
  }
  std::string cmd = argv[1];
  // Read to the end before the command is examined, so even an unknown command waits for stdin to
  // close.
  std::string input = read_stdin();
  if (cmd == "unpack") {
    auto content = qv::read_page_archive(input);
    if (!content) return fail(content.error());
    // The last member is an empty collections map, so unpacked JSON carries no collection names
    // and a later md or text on it works without them.
    qv::ToolPage page{content->pageId, content->header, qv::blocks_to_file_records(content->blocks), content->ink, {}};
    std::cout << json::to_compact_string(page) << "\n";
    return 0;
  }
  if (cmd == "parse") {
    std::string page_id = argc > 2 ? argv[2] : "page";
    auto parsed = qv::parse_page_file(page_id, input);
    if (!parsed) return fail(parsed.error());
    qv::ToolParsed out{parsed->from_appendix, parsed->blocks, parsed->ink};
    std::cout << json::to_compact_string(out) << "\n";
    return 0;
  }
  // All commands from here on take page JSON. A failure here concerns the caller's input and not
  // the routine under test, hence stderr and exit code 2 instead of an error record.
  auto page = qv::read_stored_text<qv::ToolPage>(input);
  if (!page) {
    std::cerr << "bad page JSON: " << page.error().text() << "\n";
    return 2;
  }
  auto blocks = qv::file_records_to_blocks(page->pageId, page->blocks);
  if (cmd == "pack") {
    auto bytes = qv::write_page_archive(page->pageId, page->header, blocks, page->ink);
    if (!bytes) return fail(bytes.error());
    // The explicit length lets zero bytes in the archive through.
    std::fwrite(bytes->data(), 1, bytes->size(), stdout);
    return 0;
  }
  if (cmd == "md") {
    std::cout << qv::write_page_markdown(blocks, page->collections);
    return 0;
  }
  if (cmd == "text") {
    std::cout << qv::page_plain_text(blocks, page->collections, page->header.headingNumbering);
    return 0;
  }
  if (cmd == "form") {
    // The form is built in two steps: the Markdown body first, then the page around it. Both calls
    // must get the same blocks, since the second receives them next to the body made from them.
    std::string body = qv::write_page_markdown(blocks, page->collections);
    auto text = qv::render_markdown_page(page->pageId, page->header, blocks, body);
    if (!text) return fail(text.error());
    std::cout << *text;
    return 0;
  }
  // Reached once the input has parsed as page JSON; with other input an unknown command is
  // reported as bad page JSON instead.
  std::cerr << "unknown command " << cmd << "\n";
  return 2;
}
