#include "router/table.h"

#include <algorithm>
#include <cstring>

namespace quorvane_lib::router {

// Name, mode, argument keys in reading order, raw-body headers, non-JSON
// parameters, owning subsystem. Kept in name order.
const std::array<CommandSpec, kCommandCount> kCommandTable = {{
    {"acknowledge_close", Mode::Sync, "requestId,error?", "", "window", 1},
    {"add_collection_property", Mode::Sync, "collectionId,name,propertyType,config?", "", "database", 5},
    {"add_collection_row", Mode::Sync, "collectionId,title", "", "database", 5},
    {"app_info", Mode::Sync, "", "", "app,database", 3},
    {"append_ink_stroke", Mode::Async, "layerId,tool,pen?,penModel?,penSharpness?,penPressure?,ribbon?,audioAnchor?,color,width,points", "", "app", 6},
    {"cancel_transcription", Mode::Sync, "jobId", "", "app", 9},
    {"change_data_folder", Mode::AsyncNoAdmission, "", "", "app", 3},
    {"choose_data_folder", Mode::Async, "useDefault", "", "app", 3},
    {"clear_ink_layer", Mode::Async, "layerId", "", "app", 6},
    {"convert_assignment_to_event", Mode::Async, "assignmentId,event,reminders?", "", "app", 14},
    {"convert_event_to_assignment", Mode::Async, "eventId,assignment,reminders?", "", "app", 14},
    {"create_assignment", Mode::Async, "assignment,reminders?", "", "app", 14},
    {"create_collection", Mode::Sync, "workspaceId,name,viewType", "", "database", 5},
    {"create_day_off", Mode::Async, "dayOff", "", "app", 13},
    {"create_event", Mode::Sync, "event,reminders?", "", "database", 14},
    {"create_grade", Mode::Sync, "grade", "", "database", 13},
    {"create_page", Mode::Async, "workspaceId,parentId?,title,pageType,paperStyle?,layout?", "", "app", 5},
    {"create_pdf_annotation", Mode::Async, "pageId,assetId,pdfPageIndex,expectedHash,annotationType,rectX,rectY,rectWidth,rectHeight,color,content?,richContent?,fontSize?,background?", "", "app", 8},
    {"create_study_tag", Mode::Sync, "workspaceId,name,color?", "", "database", 14},
    {"create_subject", Mode::Async, "subject", "", "app", 13},
    {"create_term", Mode::Async, "term", "", "app", 13},
    {"create_time_slot", Mode::Async, "slot", "", "app", 13},
    {"create_timetable_entries", Mode::Async, "subjectId,termId,rows", "", "app", 13},
    {"create_timetable_entry", Mode::Async, "entry", "", "app", 13},
    {"data_folder_warnings", Mode::Sync, "", "", "app", 3},
    {"delete_assignment", Mode::Async, "assignmentId", "", "app", 14},
    {"delete_calendar_source", Mode::Sync, "sourceId", "", "app,database", 15},
    {"delete_collection", Mode::Sync, "collectionId", "", "database", 5},
    {"delete_collection_property", Mode::Sync, "propertyId", "", "database", 5},
    {"delete_collection_row", Mode::Sync, "rowId", "", "database", 5},
    {"delete_day_off", Mode::Async, "id", "", "app", 13},
    {"delete_event", Mode::Sync, "eventId", "", "database", 14},
    {"delete_grade", Mode::Sync, "gradeId", "", "database", 13},
    {"delete_ink_stroke", Mode::Async, "strokeId", "", "app", 6},
    {"delete_library_element", Mode::Async, "id", "", "app", 7},
    {"delete_page", Mode::Async, "pageId", "", "app", 5},
    {"delete_pdf_annotation", Mode::Async, "annotationId,expectedUpdatedAt", "", "app", 8},
    {"delete_pdf_page", Mode::Async, "pageId,pageIndex,expectedHash", "", "app", 8},
    {"delete_study_tag", Mode::Async, "tagId", "", "app", 14},
    {"delete_subject", Mode::Async, "subjectId,withFolder?", "", "app", 13},
    {"delete_term", Mode::Async, "id", "", "app", 13},
    {"delete_time_slot", Mode::Async, "id", "", "app", 13},
    {"delete_timetable_entry", Mode::Async, "id", "", "app", 13},
    {"delete_user_template", Mode::Async, "id", "", "app", 7},
    {"detach_occurrence", Mode::Sync, "eventId,occurrenceStart,startsAt,endsAt?", "", "database", 14},
    {"download_transcription_model", Mode::Async, "jobId,consent", "", "app", 9},
    {"duplicate_ink_strokes", Mode::Async, "strokeIds,dx,dy", "", "app", 6},
    {"ensure_ink_layer", Mode::Async, "pageId,pdfPageIndex?,paperStyle,width,height", "", "app", 6},
    {"export_font_subset", Mode::Async, "font,text", "", "", 11},
    {"get_collection", Mode::Sync, "collectionId", "", "database", 5},
    {"get_grade", Mode::Sync, "gradeId", "", "database", 13},
    {"get_page", Mode::Async, "pageId", "", "app", 5},
    {"get_pdf_document", Mode::Async, "pageId", "", "app", 8},
    {"get_settings", Mode::Sync, "", "", "database", 3},
    {"get_study_dashboard", Mode::Async, "workspaceId", "", "app", 15},
    {"import_calendar_source", Mode::Async, "workspaceId,name,location?,subjectId?,overwriteLocal?", "", "app", 15},
    {"import_image_bytes", Mode::Async, "", "x-page-id,x-file-name", "database", 9},
    {"import_image_file", Mode::Async, "pageId,sourcePath", "", "database", 9},
    {"import_page_bytes", Mode::Async, "", "x-workspace-id,x-parent-id,x-file-name", "database", 10},
    {"import_page_file", Mode::Async, "workspaceId,parentId?,sourcePath", "", "database", 10},
    {"import_pdf", Mode::Async, "workspaceId,parentId?,sourcePath", "", "database", 8},
    {"import_pdf_bytes", Mode::Async, "", "x-workspace-id,x-parent-id,x-file-name", "database", 8},
    {"import_task_document", Mode::Async, "assignmentId,sourcePath?", "", "app", 14},
    {"insert_library_element", Mode::Async, "id,pageId", "", "app", 7},
    {"insert_pdf_page", Mode::Async, "pageId,afterPageIndex,expectedHash,paperStyle", "", "app", 8},
    {"install_update", Mode::AsyncNoAdmission, "", "", "app", 16},
    {"instantiate_builtin_template", Mode::Async, "id,workspaceId,parentId?", "", "app", 7},
    {"instantiate_template", Mode::Async, "template,workspaceId,parentId?", "", "app", 7},
    {"instantiate_user_template", Mode::Async, "id,workspaceId,parentId?", "", "app", 7},
    {"link_task_document", Mode::Async, "link", "", "app", 14},
    {"list_assignments", Mode::Async, "workspaceId", "", "app", 14},
    {"list_backlinks", Mode::Async, "pageId", "", "app", 5},
    {"list_builtin_templates", Mode::Async, "", "", "app", 7},
    {"list_calendar_sources", Mode::Sync, "workspaceId", "", "database", 15},
    {"list_collections", Mode::Async, "workspaceId", "", "app", 5},
    {"list_days_off", Mode::Async, "workspaceId", "", "app", 13},
    {"list_event_occurrences", Mode::Async, "workspaceId,fromMs,toMs", "", "app", 14},
    {"list_events", Mode::Async, "workspaceId,fromMs?,toMs?", "", "app", 14},
    {"list_grades", Mode::Sync, "subjectId", "", "database", 13},
    {"list_ink_layers", Mode::Async, "pageId", "", "app", 6},
    {"list_ink_strokes", Mode::Async, "layerId", "", "app", 6},
    {"list_item_reminders", Mode::Sync, "itemKind,itemId", "", "database", 14},
    {"list_library_elements", Mode::Async, "", "", "app", 7},
    {"list_page_versions", Mode::Async, "pageId", "", "app", 5},
    {"list_page_windows", Mode::Sync, "", "", "app", 1},
    {"list_pages", Mode::Async, "workspaceId", "", "app", 5},
    {"list_pdf_annotations", Mode::Async, "pageId", "", "app", 8},
    {"list_pdf_versions", Mode::Async, "pageId", "", "app", 8},
    {"list_study_tags", Mode::Async, "workspaceId", "", "app", 14},
    {"list_subjects", Mode::Async, "workspaceId", "", "app", 13},
    {"list_task_document_links", Mode::Async, "assignmentId?,pageId?", "", "app", 14},
    {"list_terms", Mode::Async, "workspaceId", "", "app", 13},
    {"list_time_slots", Mode::Async, "workspaceId", "", "app", 13},
    {"list_timetable_entries", Mode::Async, "workspaceId", "", "app", 13},
    {"list_trash", Mode::Async, "", "", "app", 5},
    {"list_user_templates", Mode::Async, "", "", "app", 7},
    {"list_workspaces", Mode::Async, "", "", "app", 3},
    {"load_content_snapshot", Mode::Async, "pageId,audioAnchor?", "", "app", 5},
    {"log_frontend", Mode::Sync, "entry", "", "", 16},
    {"move_assignment", Mode::Async, "assignmentId,direction", "", "app", 14},
    {"move_page", Mode::Async, "pageId,parentId?", "", "app", 5},
    {"move_pdf_page", Mode::Async, "pageId,fromIndex,toIndex,expectedHash", "", "app", 8},
    {"open_log_folder", Mode::Sync, "", "", "app", 16},
    {"open_page_window", Mode::Async, "pageId", "", "app", 1},
    {"open_task_document_file", Mode::Sync, "linkId,confirmation?", "", "app,database", 14},
    {"open_update_download", Mode::Sync, "", "", "app,pending", 16},
    {"pending_update", Mode::Sync, "", "", "pending", 16},
    {"pick_page_import_files", Mode::Async, "", "", "app", 10},
    {"pick_pdf_files", Mode::Async, "", "", "app", 8},
    {"place_assignment", Mode::Async, "assignmentId,parentId?,beforeId?", "", "app", 14},
    {"purge_page", Mode::Async, "pageId", "", "app", 5},
    {"purge_trash", Mode::Async, "", "", "app", 5},
    {"read_export", Mode::Async, "token", "", "cache", 11},
    {"read_library_image", Mode::Async, "id", "", "app", 7},
    {"read_pdf_bytes", Mode::Async, "pageId", "", "database", 8},
    {"read_recent_log", Mode::Sync, "", "", "", 16},
    {"read_vault_audio", Mode::Async, "pageId,path", "", "database", 9},
    {"read_vault_image", Mode::Async, "pageId,path", "", "database", 9},
    {"reflow_ink_layer", Mode::Async, "layerId,blocks", "", "app", 6},
    {"refresh_calendar_source", Mode::Async, "sourceId,overwriteLocal?", "", "app", 15},
    {"register_close_handler", Mode::Sync, "", "", "window", 1},
    {"rename_library_element", Mode::Async, "id,name", "", "app", 7},
    {"rename_page", Mode::Async, "pageId,title", "", "app", 5},
    {"rename_user_template", Mode::Async, "id,name", "", "app", 7},
    {"render_annotated_pdf", Mode::Async, "pageId,pages", "", "app,cache", 11},
    {"render_export_docx", Mode::Async, "pageId,scene", "", "app,cache", 11},
    {"render_export_image", Mode::Async, "scene,format,scale,quality", "", "cache", 11},
    {"render_export_pdf", Mode::Async, "scene,paper", "", "cache", 11},
    {"render_export_svg", Mode::Async, "scene", "", "cache", 11},
    {"render_page_archive", Mode::Async, "pageId", "", "app,cache", 11},
    {"render_page_text", Mode::Async, "pageId,format", "", "app,cache", 11},
    {"report_frontend_error", Mode::Sync, "error", "", "", 16},
    {"report_hang", Mode::Sync, "hang", "", "", 16},
    {"report_timing", Mode::Sync, "timing", "", "", 16},
    {"resolve_language", Mode::Sync, "setting", "", "", 2},
    {"restore_grade", Mode::Sync, "grade", "", "database", 13},
    {"restore_page", Mode::Async, "pageId", "", "app", 5},
    {"restore_page_version", Mode::Async, "versionId,expectedRevision", "", "app", 5},
    {"restore_pdf_page", Mode::Async, "deletionId,expectedHash", "", "app", 8},
    {"restore_pdf_version", Mode::Async, "versionId,expectedHash", "", "app", 8},
    {"save_as_template", Mode::Async, "pageId?,collectionId?,name", "", "app", 7},
    {"save_audio_recording", Mode::Async, "", "x-page-id,x-recorded-at,x-recording-id", "database", 9},
    {"save_content_blocks", Mode::Async, "pageId,blocks,expectedRevision", "", "app", 5},
    {"save_export", Mode::Async, "token,suggestedName", "", "app,cache", 11},
    {"save_library_image", Mode::Async, "", "x-page-id,x-name,x-width,x-height", "app", 7},
    {"save_library_ink", Mode::Async, "pageId,name,strokes", "", "app", 7},
    {"search_everything", Mode::Async, "query,workspaceId?", "", "app", 5},
    {"send_bug_report", Mode::Sync, "report", "", "", 16},
    {"send_test_notification", Mode::Sync, "", "", "app", 15},
    {"set_assignment_parent", Mode::Async, "assignmentId,parentId?", "", "app", 14},
    {"set_assignment_status", Mode::Async, "assignmentId,status", "", "app", 14},
    {"set_assignment_tags", Mode::Async, "assignmentId,tagIds", "", "app", 14},
    {"set_collection_value", Mode::Sync, "rowId,propertyId,value", "", "database", 5},
    {"set_event_tags", Mode::Sync, "eventId,tagIds", "", "database", 14},
    {"set_ink_ribbon", Mode::Async, "strokeId,ribbon", "", "app", 6},
    {"set_page_favorite", Mode::Async, "pageId,favorite", "", "app", 5},
    {"set_page_heading_numbering", Mode::Async, "pageId,numbering", "", "app", 5},
    {"set_page_icon", Mode::Async, "pageId,icon?", "", "app", 5},
    {"set_page_layout", Mode::Async, "pageId,layout", "", "app", 5},
    {"set_page_paper_style", Mode::Async, "pageId,paperStyle", "", "app", 5},
    {"set_setting", Mode::Async, "key,value", "", "app", 3},
    {"skip_occurrence", Mode::Sync, "eventId,occurrenceStart,cancellationReason?", "", "database", 14},
    {"stage_export_text", Mode::Sync, "content,extension", "", "cache", 11},
    {"tablet_native_crashed", Mode::Sync, "", "", "", 6},
    {"tablet_native_start", Mode::Sync, "onBatch", "", "window", 6},
    {"tablet_native_stop", Mode::Sync, "", "", "window", 6},
    {"take_reminder_open", Mode::Sync, "", "", "pending", 15},
    {"transcribe_audio", Mode::Async, "jobId,pageId,blockId,language", "", "app", 9},
    {"transcription_status", Mode::Sync, "", "", "app", 9},
    {"unlink_task_document", Mode::Async, "linkId", "", "app", 14},
    {"update_assignment", Mode::Async, "assignment,reminders?", "", "app", 14},
    {"update_collection", Mode::Sync, "collectionId,name,viewType", "", "database", 5},
    {"update_collection_property", Mode::Sync, "propertyId,name,config", "", "database", 5},
    {"update_collection_row", Mode::Sync, "rowId,title", "", "database", 5},
    {"update_day_off", Mode::Async, "dayOff", "", "app", 13},
    {"update_event", Mode::Sync, "event,reminders?", "", "database", 14},
    {"update_grade", Mode::Sync, "grade", "", "database", 13},
    {"update_ink_stroke_points", Mode::Async, "strokeId,points,width?", "", "app", 6},
    {"update_occurrence", Mode::Sync, "event,occurrenceStart,tagIds,reminders?,cancellationReason?,cancellationReasonProvided?", "", "database", 14},
    {"update_pdf_annotation", Mode::Async, "annotationId,rectX,rectY,rectWidth,rectHeight,color,content?,richContent?,fontSize,background?,expectedUpdatedAt", "", "app", 8},
    {"update_subject", Mode::Async, "subject", "", "app", 13},
    {"update_term", Mode::Async, "term", "", "app", 13},
    {"update_time_slot", Mode::Async, "slot", "", "app", 13},
    {"update_timetable_entry", Mode::Async, "entry", "", "app", 13},
}};

namespace {

constexpr std::size_t kMinName = 8;
constexpr std::size_t kMaxName = 28;
constexpr std::size_t kBuckets = 512;

// A cheap mix of the length and three bytes; the table is fixed, so every
// bucket holds very few names and a lookup costs one or two compares.
inline std::size_t bucket_of(std::string_view name) {
  std::size_t n = name.size();
  auto byte = [&](std::size_t i) { return static_cast<std::size_t>(static_cast<unsigned char>(name[i])); };
  return (n * 131 + byte(0) * 7 + byte(n / 2) * 31 + byte(n - 1) * 17 + byte(n - 2)) % kBuckets;
}

// Table positions by bucket, in compressed rows.
struct BucketIndex {
  std::array<std::uint8_t, kCommandCount> order{};
  std::array<std::uint16_t, kBuckets + 1> start{};
};

BucketIndex build_index() {
  BucketIndex index;
  std::array<std::uint16_t, kBuckets + 1> count{};
  for (auto& spec : kCommandTable) ++count[bucket_of(spec.name)];
  std::uint16_t at = 0;
  for (std::size_t b = 0; b <= kBuckets; ++b) {
    index.start[b] = at;
    if (b < kBuckets) at = static_cast<std::uint16_t>(at + count[b]);
  }
  std::array<std::uint16_t, kBuckets + 1> fill = index.start;
  for (std::size_t i = 0; i < kCommandTable.size(); ++i)
    index.order[fill[bucket_of(kCommandTable[i].name)]++] = static_cast<std::uint8_t>(i);
  return index;
}

const BucketIndex& bucket_index() {
  static const BucketIndex index = build_index();
  return index;
}

}  // namespace

const CommandSpec* find_command(std::string_view name) {
  std::size_t len = name.size();
  if (len < kMinName || len > kMaxName) return nullptr;
  const BucketIndex& index = bucket_index();
  std::size_t b = bucket_of(name);
  for (std::size_t i = index.start[b]; i < index.start[b + 1]; ++i) {
    const CommandSpec& spec = kCommandTable[index.order[i]];
    if (spec.name.size() == len && std::memcmp(spec.name.data(), name.data(), len) == 0) return &spec;
  }
  return nullptr;
}

}  // namespace quorvane_lib::router
