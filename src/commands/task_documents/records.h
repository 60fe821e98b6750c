// The argument records of the task-document commands, read as the planner's
// (commands/study/shared/arguments.h says how).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "json/record.h"

namespace quorvane_lib::commands::task_documents {

// A rectangle on one sheet of a PDF, in fractions of the sheet's width and
// height.
struct TaskDocumentRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool operator==(const TaskDocumentRect&) const = default;
};
inline auto json_mapping(json::tag<TaskDocumentRect>) {
  return json::record<TaskDocumentRect>("TaskDocumentRect", json::field("x", &TaskDocumentRect::x),
                                        json::field("y", &TaskDocumentRect::y),
                                        json::field("width", &TaskDocumentRect::width),
                                        json::field("height", &TaskDocumentRect::height));
}

// A task linked to a page: a note, a PDF, or one sheet of it and a
// rectangle there. The array form must hold all five values.
struct NewTaskDocumentLink {
  std::string assignment_id;
  std::string page_id;
  std::optional<std::int64_t> pdf_page_index;
  std::optional<std::string> expected_hash;
  std::optional<TaskDocumentRect> rect;
  bool operator==(const NewTaskDocumentLink&) const = default;
};
inline auto json_mapping(json::tag<NewTaskDocumentLink>) {
  return json::record<NewTaskDocumentLink>(
      "NewTaskDocumentLink", json::field("assignmentId", &NewTaskDocumentLink::assignment_id),
      json::field("pageId", &NewTaskDocumentLink::page_id),
      json::field("pdfPageIndex", &NewTaskDocumentLink::pdf_page_index),
      json::field("expectedHash", &NewTaskDocumentLink::expected_hash),
      json::field("rect", &NewTaskDocumentLink::rect));
}

}  // namespace quorvane_lib::commands::task_documents
