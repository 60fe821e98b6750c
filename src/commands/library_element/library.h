// The element library: pictures and drawings saved from a page, listed for
// every workspace and inserted into any page.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "commands/image/image.h"
#include "commands/library_element/ink_content.h"
#include "core/result.h"

namespace quorvane_lib::commands::library_element {

enum class ElementKind { Ink, Image };

struct LibraryElement {
  std::string id;
  std::string workspace_id;
  std::string name;
  ElementKind kind = ElementKind::Ink;
  double width = 0;
  double height = 0;
  std::vector<ElementStroke> strokes;  // empty for a picture
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
};

// A row as read: the element without strokes, and its stored content.
struct LibraryElementRow {
  LibraryElement element;
  std::string content;
};

// What inserting gives the interface to place: a drawing's strokes and
// size, or the path of the picture's copy.
struct LibraryElementContent {
  ElementKind kind = ElementKind::Ink;
  std::vector<ElementStroke> strokes;
  double width = 0;
  double height = 0;
  std::string path;
};

Result<std::string> check_element_name(std::string_view name);
Result<std::pair<std::string, std::string>> load_page_workspace_and_type(sqlite3* conn, std::string_view page_id);
Result<LibraryElementRow> load_library_element(sqlite3* conn, std::string_view id);
Result<LibraryElement> element_from_row(const LibraryElementRow& row);
Result<LibraryElement> insert_library_element_row(sqlite3* conn, std::string_view workspace_id, std::string name,
                                                  ElementKind kind, double width, double height,
                                                  const std::string& content);
Result<LibraryElement> save_image_element(sqlite3* conn, std::string_view page_id, std::string_view name, double width,
                                          double height, const image::CheckedImage& image);
Result<LibraryElement> build_ink_element(sqlite3* conn, std::string_view page_id, std::string_view name,
                                         std::vector<ElementStroke> strokes);
Result<std::string> read_library_image_bytes(sqlite3* conn, std::string_view id);
Result<std::vector<LibraryElement>> list_all_library_elements(sqlite3* conn);
Result<LibraryElement> rename_library_element_row(sqlite3* conn, std::string_view id, std::string_view name);
Result<void> delete_library_element_row(sqlite3* conn, std::string_view id);
Result<LibraryElementContent> insert_element_into_page(sqlite3* conn, std::string_view id, std::string_view page_id);
CommandError library_encode_error(std::string_view detail);

void serialize_library_element(std::string& out, const LibraryElement& element);
std::string library_element_to_json(const LibraryElement& element);
std::string serialize_library_element_content(const LibraryElementContent& content);

}  // namespace quorvane_lib::commands::library_element
