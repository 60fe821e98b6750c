/*
 * Holds the compile-time table that ties each command name to the operation answering it, along
 * with the mode it runs in, the state it needs and the input it takes. Nothing is registered at
 * run time: command_table gives the caller a view of the constant array. The checks after the
 * table run in the compiler, so a row out of order, a name used twice, a handler that does not fit
 * its mode or a row without a handler stops the build. Rows that carry raw_headers have no keys,
 * as their fields come by header name instead. The array has a fixed length of kCommandCount, so
 * that constant has to change together with the rows.
 */
#include "lib/command_table.h"

#include <algorithm>
#include <array>

#include "commands/audio/audio_commands.h"
#include "commands/builtin_template/builtin_commands.h"
#include "commands/collection/collection.h"
#include "commands/content/content_save.h"
#include "commands/content/search.h"
#include "commands/diagnostics/frontend_reports.h"
#include "commands/diagnostics/log_commands.h"
#include "commands/export/export_commands.h"
#include "commands/export/pdf_docx.h"
#include "commands/export/save.h"
#include "commands/export/text.h"
#include "commands/image/image_commands.h"
#include "commands/ink/ink_commands.h"
#include "commands/language/resolve_language.h"
#include "commands/library_element/library_commands.h"
#include "commands/page/page_commands.h"
#include "commands/pdf/pdf_commands.h"
#include "commands/pdf_history/pdf_history_commands.h"
#include "commands/settings/settings.h"
#include "commands/study/assignments/assignments.h"
#include "commands/study/calendar_sources/calendar_commands.h"
#include "commands/study/conversion/conversion.h"
#include "commands/study/dashboard/dashboard.h"
#include "commands/study/days_off/days_off.h"
#include "commands/study/events/events.h"
#include "commands/study/grades/grades.h"
#include "commands/study/occurrences/occurrences.h"
#include "commands/study/placement/placement.h"
#include "commands/study/reminders/reminders.h"
#include "commands/study/subjects/subjects.h"
#include "commands/study/tags/tags.h"
#include "commands/study/terms/terms.h"
#include "commands/study/time_slots/time_slots.h"
#include "commands/study/timetable/class_batch.h"
#include "commands/study/timetable/classes.h"
#include "commands/tablet/tablet_commands.h"
#include "commands/task_documents/anchors.h"
#include "commands/task_documents/attachments.h"
#include "commands/template/template_commands.h"
#include "commands/transcription/transcription_commands.h"
#include "commands/transfer/archive.h"
#include "commands/transfer/import_commands.h"
#include "commands/user_template/user_template_commands.h"
#include "commands/window/close_commands.h"
#include "commands/window/page_windows.h"
#include "commands/workspace/workspace.h"
#include "data_location/lock/lock.h"
#include "data_location/move/move.h"
#include "reminder_notify/reminder_notify.h"
#include "update/update_commands.h"

namespace quorvane_lib {

namespace {

using router::Mode;

// One row a command, in name order (docs/commands.md says how to add one).
// `run` is the operation that answers it; every row has one. A field left
// out of a row takes its default, which g++ 12 would warn of for every row.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
constexpr std::array<router::CommandSpec, router::kCommandCount> kCommands = {{
    {.name = "acknowledge_close", .mode = Mode::Sync, .owner = 1, .state = "window", .keys = "requestId,error?",
     .run = &commands::window::acknowledge_close},
    {.name = "add_collection_property", .mode = Mode::Sync, .owner = 5, .state = "database",
     .keys = "collectionId,name,propertyType,config?", .run = &commands::collection::add_collection_property},
    {.name = "add_collection_row", .mode = Mode::Sync, .owner = 5, .state = "database", .keys = "collectionId,title",
     .run = &commands::collection::add_collection_row},
    {.name = "app_info", .mode = Mode::Sync, .owner = 3, .state = "app,database", .run = &commands::settings::app_info},
    {.name = "append_ink_stroke", .mode = Mode::Async, .owner = 6, .state = "app",
     .keys = "layerId,tool,pen?,penModel?,penSharpness?,penPressure?,ribbon?,audioAnchor?,color,width,points",
     .run = &commands::ink::append_ink_stroke},
    {.name = "cancel_transcription", .mode = Mode::Sync, .owner = 9, .state = "app", .keys = "jobId",
     .run = &commands::transcription::cancel_transcription},
    {.name = "change_data_folder", .mode = Mode::AsyncNoAdmission, .owner = 3, .state = "app",
     .run = &data_location::change_data_folder},
    {.name = "choose_data_folder", .mode = Mode::Async, .owner = 3, .state = "app", .keys = "useDefault",
     .run = &data_location::choose_data_folder},
    {.name = "clear_ink_layer", .mode = Mode::Async, .owner = 6, .state = "app", .keys = "layerId",
     .run = &commands::ink::clear_ink_layer},
    {.name = "convert_assignment_to_event", .mode = Mode::Async, .owner = 14, .state = "app",
     .keys = "assignmentId,event,reminders?", .run = &commands::study::conversion::convert_assignment_to_event},
    {.name = "convert_event_to_assignment", .mode = Mode::Async, .owner = 14, .state = "app",
     .keys = "eventId,assignment,reminders?", .run = &commands::study::conversion::convert_event_to_assignment},
    {.name = "create_assignment", .mode = Mode::Async, .owner = 14, .state = "app", .keys = "assignment,reminders?",
     .run = &commands::study::assignments::create_assignment},
    {.name = "create_collection", .mode = Mode::Sync, .owner = 5, .state = "database",
     .keys = "workspaceId,name,viewType", .run = &commands::collection::create_collection},
    {.name = "create_day_off", .mode = Mode::Async, .owner = 13, .state = "app", .keys = "dayOff",
     .run = &commands::study::days_off::create_day_off, .release_admission_before_answer = true},
    {.name = "create_event", .mode = Mode::Sync, .owner = 14, .state = "database", .keys = "event,reminders?",
     .run = &commands::study::events::create_event},
    {.name = "create_grade", .mode = Mode::Sync, .owner = 13, .state = "database", .keys = "grade",
     .run = &commands::study::grades::create_grade},
    {.name = "create_page", .mode = Mode::Async, .owner = 5, .state = "app",
     .keys = "workspaceId,parentId?,title,pageType,paperStyle?,layout?", .run = &commands::page::create_page},
    {.name = "create_pdf_annotation", .mode = Mode::Async, .owner = 8, .state = "app",
     .keys = "pageId,assetId,pdfPageIndex,expectedHash,annotationType,rectX,rectY,rectWidth,rectHeight,color,content?,richContent?,fontSize?,background?",
     .run = &commands::pdf_history::create_pdf_annotation},
    {.name = "create_study_tag", .mode = Mode::Sync, .owner = 14, .state = "database",
     .keys = "workspaceId,name,color?", .run = &commands::study::tags::create_study_tag},
    {.name = "create_subject", .mode = Mode::Async, .owner = 13, .state = "app", .keys = "subject",
     .run = &commands::study::subjects::create_subject, .release_admission_before_answer = true},
    {.name = "create_term", .mode = Mode::Async, .owner = 13, .state = "app", .keys = "term",
     .run = &commands::study::terms::create_term, .release_admission_before_answer = true},
    {.name = "create_time_slot", .mode = Mode::Async, .owner = 13, .state = "app", .keys = "slot",
     .run = &commands::study::time_slots::create_time_slot, .release_admission_before_answer = true},
    {.name = "create_timetable_entries", .mode = Mode::Async, .owner = 13, .state = "app",
     .keys = "subjectId,termId,rows", .run = &commands::study::timetable::create_timetable_entries,
     .release_admission_before_answer = true},
    {.name = "create_timetable_entry", .mode = Mode::Async, .owner = 13, .state = "app", .keys = "entry",
     .run = &commands::study::timetable::create_timetable_entry, .release_admission_before_answer = true},
    {.name = "data_folder_warnings", .mode = Mode::Sync, .owner = 3, .state = "app",
     .run = &data_location::lock::data_folder_warnings},
    {.name = "delete_assignment", .mode = Mode::Async, .owner = 14, .state = "app", .keys = "assignmentId",
     .run = &commands::study::assignments::delete_assignment},
    {.name = "delete_calendar_source", .mode = Mode::Sync, .owner = 15, .state = "app,database", .keys = "sourceId",
     .run = &commands::study::calendar_sources::delete_calendar_source},
    {.name = "delete_collection", .mode = Mode::Sync, .owner = 5, .state = "database", .keys = "collectionId",
     .run = &commands::collection::delete_collection},
    {.name = "delete_collection_property", .mode = Mode::Sync, .owner = 5, .state = "database", .keys = "propertyId",
     .run = &commands::collection::delete_collection_property},
    {.name = "delete_collection_row", .mode = Mode::Sync, .owner = 5, .state = "database", .keys = "rowId",
     .run = &commands::collection::delete_collection_row},
    {.name = "delete_day_off", .mode = Mode::Async, .owner = 13, .state = "app", .keys = "id",
     .run = &commands::study::days_off::delete_day_off, .release_admission_before_answer = true},
    {.name = "delete_event", .mode = Mode::Sync, .owner = 14, .state = "database", .keys = "eventId",
     .run = &commands::study::events::delete_event},
    {.name = "delete_grade", .mode = Mode::Sync, .owner = 13, .state = "database", .keys = "gradeId",
     .run = &commands::study::grades::delete_grade},
    {.name = "delete_ink_stroke", .mode = Mode::Async, .owner = 6, .state = "app", .keys = "strokeId",
     .run = &commands::ink::delete_ink_stroke},
    {.name = "delete_library_element", .mode = Mode::Async, .owner = 7, .state = "app", .keys = "id",
     .run = &commands::library_element::delete_library_element},
    {.name = "delete_page", .mode = Mode::Async, .owner = 5, .state = "app", .keys = "pageId",
     .run = &commands::page::delete_page},
    {.name = "delete_pdf_annotation", .mode = Mode::Async, .owner = 8, .state = "app",
     .keys = "annotationId,expectedUpdatedAt", .run = &commands::pdf_history::delete_pdf_annotation},
    {.name = "delete_pdf_page", .mode = Mode::Async, .owner = 8, .state = "app",
     .keys = "pageId,pageIndex,expectedHash", .run = &commands::pdf::delete_pdf_page},
    {.name = "delete_study_tag", .mode = Mode::Async, .owner = 14, .state = "app", .keys = "tagId",
     .run = &commands::study::tags::delete_study_tag},
    {.name = "delete_subject", .mode = Mode::Async, .owner = 13, .state = "app", .keys = "subjectId,withFolder?",
     .run = &commands::study::subjects::delete_subject, .release_admission_before_answer = true},
    {.name = "delete_term", .mode = Mode::Async, .owner = 13, .state = "app", .keys = "id",
     .run = &commands::study::terms::delete_term, .release_admission_before_answer = true},
    {.name = "delete_time_slot", .mode = Mode::Async, .owner = 13, .state = "app", .keys = "id",
     .run = &commands::study::time_slots::delete_time_slot, .release_admission_before_answer = true},
    {.name = "delete_timetable_entry", .mode = Mode::Async, .owner = 13, .state = "app", .keys = "id",
     .run = &commands::study::timetable::delete_timetable_entry, .release_admission_before_answer = true},
    {.name = "delete_user_template", .mode = Mode::Async, .owner = 7, .state = "app", .keys = "id",
     .run = &commands::user_template::delete_user_template},
    {.name = "detach_occurrence", .mode = Mode::Sync, .owner = 14, .state = "database",
     .keys = "eventId,occurrenceStart,startsAt,endsAt?", .run = &commands::study::occurrences::detach_occurrence},
    {.name = "download_transcription_model", .mode = Mode::Async, .owner = 9, .state = "app", .keys = "jobId,consent",
     .run = &commands::transcription::download_transcription_model},
    {.name = "duplicate_ink_strokes", .mode = Mode::Async, .owner = 6, .state = "app", .keys = "strokeIds,dx,dy",
     .run = &commands::ink::duplicate_ink_strokes},
    {.name = "ensure_ink_layer", .mode = Mode::Async, .owner = 6, .state = "app",
     .keys = "pageId,pdfPageIndex?,paperStyle,width,height", .run = &commands::ink::ensure_ink_layer},
    {.name = "export_font_subset", .mode = Mode::Async, .owner = 11, .keys = "font,text",
     .run = &commands::export_::export_font_subset},
    {.name = "get_collection", .mode = Mode::Sync, .owner = 5, .state = "database", .keys = "collectionId",
     .run = &commands::collection::get_collection},
    {.name = "get_grade", .mode = Mode::Sync, .owner = 13, .state = "database", .keys = "gradeId",
     .run = &commands::study::grades::get_grade},
    {.name = "get_page", .mode = Mode::Async, .owner = 5, .state = "app", .keys = "pageId",
     .run = &commands::page::get_page},
    {.name = "get_pdf_document", .mode = Mode::Async, .owner = 8, .state = "app", .keys = "pageId",
     .run = &commands::pdf::get_pdf_document},
    {.name = "get_settings", .mode = Mode::Sync, .owner = 3, .state = "database",
     .run = &commands::settings::get_settings},
    {.name = "get_study_dashboard", .mode = Mode::Async, .owner = 15, .state = "app", .keys = "workspaceId",
     .run = &commands::study::dashboard::get_study_dashboard},
    {.name = "import_calendar_source", .mode = Mode::Async, .owner = 15, .state = "app",
     .keys = "workspaceId,name,location?,subjectId?,overwriteLocal?",
     .run = &commands::study::calendar_sources::import_calendar_source},
    {.name = "import_image_bytes", .mode = Mode::Async, .owner = 9, .state = "database",
     .raw_headers = "x-page-id,x-file-name", .run = &commands::image::import_image_bytes},
    {.name = "import_image_file", .mode = Mode::Async, .owner = 9, .state = "database", .keys = "pageId,sourcePath",
     .run = &commands::image::import_image_file},
    {.name = "import_page_bytes", .mode = Mode::Async, .owner = 10, .state = "database",
     .raw_headers = "x-workspace-id,x-parent-id,x-file-name", .run = &commands::transfer::import_page_bytes},
    {.name = "import_page_file", .mode = Mode::Async, .owner = 10, .state = "database",
     .keys = "workspaceId,parentId?,sourcePath", .run = &commands::transfer::import_page_file},
    {.name = "import_pdf", .mode = Mode::Async, .owner = 8, .state = "database",
     .keys = "workspaceId,parentId?,sourcePath", .run = &commands::pdf::import_pdf},
    {.name = "import_pdf_bytes", .mode = Mode::Async, .owner = 8, .state = "database",
     .raw_headers = "x-workspace-id,x-parent-id,x-file-name", .run = &commands::pdf::import_pdf_bytes},
    {.name = "import_task_document", .mode = Mode::Async, .owner = 14, .state = "app",
     .keys = "assignmentId,sourcePath?", .run = &commands::task_documents::import_task_document},
    {.name = "insert_library_element", .mode = Mode::Async, .owner = 7, .state = "app", .keys = "id,pageId",
     .run = &commands::library_element::insert_library_element},
    {.name = "insert_pdf_page", .mode = Mode::Async, .owner = 8, .state = "app",
     .keys = "pageId,afterPageIndex,expectedHash,paperStyle", .run = &commands::pdf::insert_pdf_page},
    {.name = "install_update", .mode = Mode::AsyncNoAdmission, .owner = 16, .state = "app",
     .run = &update::install_update},
    {.name = "instantiate_builtin_template", .mode = Mode::Async, .owner = 7, .state = "app",
     .keys = "id,workspaceId,parentId?", .run = &commands::builtin_template::instantiate_builtin_template},
    {.name = "instantiate_template", .mode = Mode::Async, .owner = 7, .state = "app",
     .keys = "template,workspaceId,parentId?", .run = &commands::templates::instantiate_template},
    {.name = "instantiate_user_template", .mode = Mode::Async, .owner = 7, .state = "app",
     .keys = "id,workspaceId,parentId?", .run = &commands::user_template::instantiate_user_template},
    {.name = "link_task_document", .mode = Mode::Async, .owner = 14, .state = "app", .keys = "link",
     .run = &commands::task_documents::link_task_document},
    {.name = "list_assignments", .mode = Mode::Async, .owner = 14, .state = "app", .keys = "workspaceId",
     .run = &commands::study::assignments::list_assignments},
    {.name = "list_backlinks", .mode = Mode::Async, .owner = 5, .state = "app", .keys = "pageId",
     .run = &commands::content::list_backlinks},
    {.name = "list_builtin_templates", .mode = Mode::Async, .owner = 7, .state = "app",
     .run = &commands::builtin_template::list_builtin_templates},
    {.name = "list_calendar_sources", .mode = Mode::Sync, .owner = 15, .state = "database", .keys = "workspaceId",
     .run = &commands::study::calendar_sources::list_calendar_sources},
    {.name = "list_collections", .mode = Mode::Async, .owner = 5, .state = "app", .keys = "workspaceId",
     .run = &commands::collection::list_collections},
    {.name = "list_days_off", .mode = Mode::Async, .owner = 13, .state = "app", .keys = "workspaceId",
     .run = &commands::study::days_off::list_days_off, .release_admission_before_answer = true},
    {.name = "list_event_occurrences", .mode = Mode::Async, .owner = 14, .state = "app",
     .keys = "workspaceId,fromMs,toMs", .run = &commands::study::occurrences::list_event_occurrences},
    {.name = "list_events", .mode = Mode::Async, .owner = 14, .state = "app", .keys = "workspaceId,fromMs?,toMs?",
     .run = &commands::study::events::list_events},
    {.name = "list_grades", .mode = Mode::Sync, .owner = 13, .state = "database", .keys = "subjectId",
     .run = &commands::study::grades::list_grades},
    {.name = "list_ink_layers", .mode = Mode::Async, .owner = 6, .state = "app", .keys = "pageId",
     .run = &commands::ink::list_ink_layers},
    {.name = "list_ink_strokes", .mode = Mode::Async, .owner = 6, .state = "app", .keys = "layerId",
     .run = &commands::ink::list_ink_strokes},
    {.name = "list_item_reminders", .mode = Mode::Sync, .owner = 14, .state = "database", .keys = "itemKind,itemId",
     .run = &commands::study::reminders::list_item_reminders},
    {.name = "list_library_elements", .mode = Mode::Async, .owner = 7, .state = "app",
     .run = &commands::library_element::list_library_elements},
    {.name = "list_page_versions", .mode = Mode::Async, .owner = 5, .state = "app", .keys = "pageId",
     .run = &commands::content::list_page_versions},
    {.name = "list_page_windows", .mode = Mode::Sync, .owner = 1, .state = "app",
     .run = &commands::window::list_page_windows},
    {.name = "list_pages", .mode = Mode::Async, .owner = 5, .state = "app", .keys = "workspaceId",
     .run = &commands::page::list_pages},
    {.name = "list_pdf_annotations", .mode = Mode::Async, .owner = 8, .state = "app", .keys = "pageId",
     .run = &commands::pdf_history::list_pdf_annotations},
    {.name = "list_pdf_versions", .mode = Mode::Async, .owner = 8, .state = "app", .keys = "pageId",
     .run = &commands::pdf_history::list_pdf_versions},
    {.name = "list_study_tags", .mode = Mode::Async, .owner = 14, .state = "app", .keys = "workspaceId",
     .run = &commands::study::tags::list_study_tags},
    {.name = "list_subjects", .mode = Mode::Async, .owner = 13, .state = "app", .keys = "workspaceId",
     .run = &commands::study::subjects::list_subjects, .release_admission_before_answer = true},
    {.name = "list_task_document_links", .mode = Mode::Async, .owner = 14, .state = "app",
     .keys = "assignmentId?,pageId?", .run = &commands::task_documents::list_task_document_links},
    {.name = "list_terms", .mode = Mode::Async, .owner = 13, .state = "app", .keys = "workspaceId",
     .run = &commands::study::terms::list_terms, .release_admission_before_answer = true},
    {.name = "list_time_slots", .mode = Mode::Async, .owner = 13, .state = "app", .keys = "workspaceId",
     .run = &commands::study::time_slots::list_time_slots, .release_admission_before_answer = true},
    {.name = "list_timetable_entries", .mode = Mode::Async, .owner = 13, .state = "app", .keys = "workspaceId",
     .run = &commands::study::timetable::list_timetable_entries, .release_admission_before_answer = true},
    {.name = "list_trash", .mode = Mode::Async, .owner = 5, .state = "app", .run = &commands::page::list_trash},
    {.name = "list_user_templates", .mode = Mode::Async, .owner = 7, .state = "app",
     .run = &commands::user_template::list_user_templates},
    {.name = "list_workspaces", .mode = Mode::Async, .owner = 3, .state = "app",
     .run = &commands::workspace::list_workspaces},
    {.name = "load_content_snapshot", .mode = Mode::Async, .owner = 5, .state = "app", .keys = "pageId,audioAnchor?",
     .run = &commands::content::load_content_snapshot},
    {.name = "log_frontend", .mode = Mode::Sync, .owner = 16, .keys = "entry",
     .run = &commands::diagnostics::log_frontend},
    {.name = "move_assignment", .mode = Mode::Async, .owner = 14, .state = "app", .keys = "assignmentId,direction",
     .run = &commands::study::placement::move_assignment},
    {.name = "move_page", .mode = Mode::Async, .owner = 5, .state = "app", .keys = "pageId,parentId?",
     .run = &commands::page::move_page},
    {.name = "move_pdf_page", .mode = Mode::Async, .owner = 8, .state = "app",
     .keys = "pageId,fromIndex,toIndex,expectedHash", .run = &commands::pdf::move_pdf_page},
    {.name = "open_log_folder", .mode = Mode::Sync, .owner = 16, .state = "app",
     .run = &commands::diagnostics::open_log_folder},
    {.name = "open_page_window", .mode = Mode::Async, .owner = 1, .state = "app", .keys = "pageId",
     .run = &commands::window::open_page_window},
    {.name = "open_task_document_file", .mode = Mode::Sync, .owner = 14, .state = "app,database",
     .keys = "linkId,confirmation?", .run = &commands::task_documents::open_task_document_file},
    {.name = "open_update_download", .mode = Mode::Sync, .owner = 16, .state = "app,pending",
     .run = &update::open_update_download},
    {.name = "pending_update", .mode = Mode::Sync, .owner = 16, .state = "pending", .run = &update::pending_update},
    {.name = "pick_page_import_files", .mode = Mode::Async, .owner = 10, .state = "app",
     .run = &commands::transfer::pick_page_import_files},
    {.name = "pick_pdf_files", .mode = Mode::Async, .owner = 8, .state = "app", .run = &commands::pdf::pick_pdf_files},
    {.name = "place_assignment", .mode = Mode::Async, .owner = 14, .state = "app",
     .keys = "assignmentId,parentId?,beforeId?", .run = &commands::study::placement::place_assignment},
    {.name = "purge_page", .mode = Mode::Async, .owner = 5, .state = "app", .keys = "pageId",
     .run = &commands::page::purge_page},
    {.name = "purge_trash", .mode = Mode::Async, .owner = 5, .state = "app", .run = &commands::page::purge_trash},
    {.name = "read_export", .mode = Mode::Async, .owner = 11, .state = "cache", .keys = "token",
     .run = &commands::export_::read_export},
    {.name = "read_library_image", .mode = Mode::Async, .owner = 7, .state = "app", .keys = "id",
     .run = &commands::library_element::read_library_image},
    {.name = "read_pdf_bytes", .mode = Mode::Async, .owner = 8, .state = "database", .keys = "pageId",
     .run = &commands::pdf::read_pdf_bytes},
    {.name = "read_recent_log", .mode = Mode::Sync, .owner = 16, .run = &commands::diagnostics::read_recent_log},
    {.name = "read_vault_audio", .mode = Mode::Async, .owner = 9, .state = "database", .keys = "pageId,path",
     .run = &commands::audio::read_vault_audio},
    {.name = "read_vault_image", .mode = Mode::Async, .owner = 9, .state = "database", .keys = "pageId,path",
     .run = &commands::image::read_vault_image},
    {.name = "reflow_ink_layer", .mode = Mode::Async, .owner = 6, .state = "app", .keys = "layerId,blocks",
     .run = &commands::ink::reflow_ink_layer},
    {.name = "refresh_calendar_source", .mode = Mode::Async, .owner = 15, .state = "app",
     .keys = "sourceId,overwriteLocal?", .run = &commands::study::calendar_sources::refresh_calendar_source},
    {.name = "register_close_handler", .mode = Mode::Sync, .owner = 1, .state = "window",
     .run = &commands::window::register_close_handler},
    {.name = "rename_library_element", .mode = Mode::Async, .owner = 7, .state = "app", .keys = "id,name",
     .run = &commands::library_element::rename_library_element},
    {.name = "rename_page", .mode = Mode::Async, .owner = 5, .state = "app", .keys = "pageId,title",
     .run = &commands::page::rename_page},
    {.name = "rename_user_template", .mode = Mode::Async, .owner = 7, .state = "app", .keys = "id,name",
     .run = &commands::user_template::rename_user_template},
    {.name = "render_annotated_pdf", .mode = Mode::Async, .owner = 11, .state = "app,cache", .keys = "pageId,pages",
     .run = &commands::export_::render_annotated_pdf},
    {.name = "render_export_docx", .mode = Mode::Async, .owner = 11, .state = "app,cache", .keys = "pageId,scene",
     .run = &commands::export_::render_export_docx},
    {.name = "render_export_image", .mode = Mode::Async, .owner = 11, .state = "cache",
     .keys = "scene,format,scale,quality", .run = &commands::export_::render_export_image},
    {.name = "render_export_pdf", .mode = Mode::Async, .owner = 11, .state = "cache", .keys = "scene,paper",
     .run = &commands::export_::render_export_pdf},
    {.name = "render_export_svg", .mode = Mode::Async, .owner = 11, .state = "cache", .keys = "scene",
     .run = &commands::export_::render_export_svg},
    {.name = "render_page_archive", .mode = Mode::Async, .owner = 11, .state = "app,cache", .keys = "pageId",
     .run = &commands::transfer::render_page_archive},
    {.name = "render_page_text", .mode = Mode::Async, .owner = 11, .state = "app,cache", .keys = "pageId,format",
     .run = &commands::export_::render_page_text},
    {.name = "report_frontend_error", .mode = Mode::Sync, .owner = 16, .keys = "error",
     .run = &commands::diagnostics::report_frontend_error},
    {.name = "report_hang", .mode = Mode::Sync, .owner = 16, .keys = "hang",
     .run = &commands::diagnostics::report_hang},
    {.name = "report_timing", .mode = Mode::Sync, .owner = 16, .keys = "timing",
     .run = &commands::diagnostics::report_timing},
    {.name = "resolve_language", .mode = Mode::Sync, .owner = 2, .keys = "setting",
     .run = &commands::language::resolve_language},
    {.name = "restore_grade", .mode = Mode::Sync, .owner = 13, .state = "database", .keys = "grade",
     .run = &commands::study::grades::restore_grade},
    {.name = "restore_page", .mode = Mode::Async, .owner = 5, .state = "app", .keys = "pageId",
     .run = &commands::page::restore_page},
    {.name = "restore_page_version", .mode = Mode::Async, .owner = 5, .state = "app",
     .keys = "versionId,expectedRevision", .run = &commands::content::restore_page_version},
    {.name = "restore_pdf_page", .mode = Mode::Async, .owner = 8, .state = "app", .keys = "deletionId,expectedHash",
     .run = &commands::pdf::restore_pdf_page},
    {.name = "restore_pdf_version", .mode = Mode::Async, .owner = 8, .state = "app", .keys = "versionId,expectedHash",
     .run = &commands::pdf_history::restore_pdf_version},
    {.name = "save_as_template", .mode = Mode::Async, .owner = 7, .state = "app", .keys = "pageId?,collectionId?,name",
     .run = &commands::user_template::save_as_template},
    {.name = "save_audio_recording", .mode = Mode::Async, .owner = 9, .state = "database",
     .raw_headers = "x-page-id,x-recorded-at,x-recording-id", .run = &commands::audio::save_audio_recording},
    {.name = "save_content_blocks", .mode = Mode::Async, .owner = 5, .state = "app",
     .keys = "pageId,blocks,expectedRevision", .run = &commands::content::save_content_blocks},
    {.name = "save_export", .mode = Mode::Async, .owner = 11, .state = "app,cache", .keys = "token,suggestedName",
     .run = &commands::export_::save_export},
    {.name = "save_library_image", .mode = Mode::Async, .owner = 7, .state = "app",
     .raw_headers = "x-page-id,x-name,x-width,x-height", .run = &commands::library_element::save_library_image},
    {.name = "save_library_ink", .mode = Mode::Async, .owner = 7, .state = "app", .keys = "pageId,name,strokes",
     .run = &commands::library_element::save_library_ink},
    {.name = "search_everything", .mode = Mode::Async, .owner = 5, .state = "app", .keys = "query,workspaceId?",
     .run = &commands::content::search_everything, .release_admission_before_answer = true},
    {.name = "send_bug_report", .mode = Mode::Sync, .owner = 16, .keys = "report",
     .run = &commands::diagnostics::send_bug_report},
    {.name = "send_test_notification", .mode = Mode::Sync, .owner = 15, .state = "app",
     .run = &reminder_notify::send_test_notification},
    {.name = "set_assignment_parent", .mode = Mode::Async, .owner = 14, .state = "app",
     .keys = "assignmentId,parentId?", .run = &commands::study::placement::set_assignment_parent},
    {.name = "set_assignment_status", .mode = Mode::Async, .owner = 14, .state = "app", .keys = "assignmentId,status",
     .run = &commands::study::assignments::set_assignment_status},
    {.name = "set_assignment_tags", .mode = Mode::Async, .owner = 14, .state = "app", .keys = "assignmentId,tagIds",
     .run = &commands::study::assignments::set_assignment_tags},
    {.name = "set_collection_value", .mode = Mode::Sync, .owner = 5, .state = "database",
     .keys = "rowId,propertyId,value", .run = &commands::collection::set_collection_value},
    {.name = "set_event_tags", .mode = Mode::Sync, .owner = 14, .state = "database", .keys = "eventId,tagIds",
     .run = &commands::study::events::set_event_tags},
    {.name = "set_ink_ribbon", .mode = Mode::Async, .owner = 6, .state = "app", .keys = "strokeId,ribbon",
     .run = &commands::ink::set_ink_ribbon},
    {.name = "set_page_favorite", .mode = Mode::Async, .owner = 5, .state = "app", .keys = "pageId,favorite",
     .run = &commands::page::set_page_favorite},
    {.name = "set_page_heading_numbering", .mode = Mode::Async, .owner = 5, .state = "app", .keys = "pageId,numbering",
     .run = &commands::page::set_page_heading_numbering},
    {.name = "set_page_icon", .mode = Mode::Async, .owner = 5, .state = "app", .keys = "pageId,icon?",
     .run = &commands::page::set_page_icon},
    {.name = "set_page_layout", .mode = Mode::Async, .owner = 5, .state = "app", .keys = "pageId,layout",
     .run = &commands::page::set_page_layout},
    {.name = "set_page_paper_style", .mode = Mode::Async, .owner = 5, .state = "app", .keys = "pageId,paperStyle",
     .run = &commands::page::set_page_paper_style},
    {.name = "set_setting", .mode = Mode::Async, .owner = 3, .state = "app", .keys = "key,value",
     .run = &commands::settings::set_setting},
    {.name = "skip_occurrence", .mode = Mode::Sync, .owner = 14, .state = "database",
     .keys = "eventId,occurrenceStart,cancellationReason?", .run = &commands::study::occurrences::skip_occurrence},
    {.name = "stage_export_text", .mode = Mode::Sync, .owner = 11, .state = "cache", .keys = "content,extension",
     .run = &commands::export_::stage_export_text},
    {.name = "tablet_native_crashed", .mode = Mode::Sync, .owner = 6, .run = &commands::tablet::tablet_native_crashed},
    {.name = "tablet_native_start", .mode = Mode::Sync, .owner = 6, .state = "window", .keys = "onBatch",
     .run = &commands::tablet::tablet_native_start},
    {.name = "tablet_native_stop", .mode = Mode::Sync, .owner = 6, .state = "window",
     .run = &commands::tablet::tablet_native_stop},
    {.name = "take_reminder_open", .mode = Mode::Sync, .owner = 15, .state = "pending",
     .run = &reminder_notify::take_reminder_open},
    {.name = "transcribe_audio", .mode = Mode::Async, .owner = 9, .state = "app",
     .keys = "jobId,pageId,blockId,language", .run = &commands::transcription::transcribe_audio},
    {.name = "transcription_status", .mode = Mode::Sync, .owner = 9, .state = "app",
     .run = &commands::transcription::transcription_status},
    {.name = "unlink_task_document", .mode = Mode::Async, .owner = 14, .state = "app", .keys = "linkId",
     .run = &commands::task_documents::unlink_task_document},
    {.name = "update_assignment", .mode = Mode::Async, .owner = 14, .state = "app", .keys = "assignment,reminders?",
     .run = &commands::study::assignments::update_assignment},
    {.name = "update_collection", .mode = Mode::Sync, .owner = 5, .state = "database",
     .keys = "collectionId,name,viewType", .run = &commands::collection::update_collection},
    {.name = "update_collection_property", .mode = Mode::Sync, .owner = 5, .state = "database",
     .keys = "propertyId,name,config", .run = &commands::collection::update_collection_property},
    {.name = "update_collection_row", .mode = Mode::Sync, .owner = 5, .state = "database", .keys = "rowId,title",
     .run = &commands::collection::update_collection_row},
    {.name = "update_day_off", .mode = Mode::Async, .owner = 13, .state = "app", .keys = "dayOff",
     .run = &commands::study::days_off::update_day_off, .release_admission_before_answer = true},
    {.name = "update_event", .mode = Mode::Sync, .owner = 14, .state = "database", .keys = "event,reminders?",
     .run = &commands::study::events::update_event},
    {.name = "update_grade", .mode = Mode::Sync, .owner = 13, .state = "database", .keys = "grade",
     .run = &commands::study::grades::update_grade},
    {.name = "update_ink_stroke_points", .mode = Mode::Async, .owner = 6, .state = "app",
     .keys = "strokeId,points,width?", .run = &commands::ink::update_ink_stroke_points},
    {.name = "update_occurrence", .mode = Mode::Sync, .owner = 14, .state = "database",
     .keys = "event,occurrenceStart,tagIds,reminders?,cancellationReason?,cancellationReasonProvided?",
     .run = &commands::study::occurrences::update_occurrence},
    {.name = "update_pdf_annotation", .mode = Mode::Async, .owner = 8, .state = "app",
     .keys = "annotationId,rectX,rectY,rectWidth,rectHeight,color,content?,richContent?,fontSize,background?,expectedUpdatedAt",
     .run = &commands::pdf_history::update_pdf_annotation},
    {.name = "update_subject", .mode = Mode::Async, .owner = 13, .state = "app", .keys = "subject",
     .run = &commands::study::subjects::update_subject, .release_admission_before_answer = true},
    {.name = "update_term", .mode = Mode::Async, .owner = 13, .state = "app", .keys = "term",
     .run = &commands::study::terms::update_term, .release_admission_before_answer = true},
    {.name = "update_time_slot", .mode = Mode::Async, .owner = 13, .state = "app", .keys = "slot",
     .run = &commands::study::time_slots::update_time_slot, .release_admission_before_answer = true},
    {.name = "update_timetable_entry", .mode = Mode::Async, .owner = 13, .state = "app", .keys = "entry",
     .run = &commands::study::timetable::update_timetable_entry, .release_admission_before_answer = true},
}};
#pragma GCC diagnostic pop

// Evaluated by the compiler in the assertion below, so it costs nothing at run time. Looking at
// neighbours is enough: if each name is smaller than the next, the whole table is sorted and no
// name can occur twice, even far apart.
constexpr bool in_name_order() {
  // Asks for "not smaller" and not for "greater", so that two equal names count as a mistake too.
  // An underscore sorts before the small letters, which is why list_page_windows stands before
  // list_pages; sorting that ignores punctuation would place them wrongly.
  auto out_of_order = [](const router::CommandSpec& a, const router::CommandSpec& b) { return !(a.name < b.name); };
  // adjacent_find stops at the first bad pair and returns its position, so reaching the end means
  // that there is none. If create_page stood directly before create_event, that pair would be
  // found and the result would be false.
  return std::adjacent_find(kCommands.begin(), kCommands.end(), out_of_order) == kCommands.end();
}
// When this fails after adding a command, move the row; the name itself is usually fine. A copied
// row whose name was not changed fails here as well.
static_assert(in_name_order(), "commands must stay in name order, each once");

// A task of its own only runs as a task; the early release only concerns an
// admission, which mode A alone takes.
constexpr bool runs_fit_modes() {
  // Goes over the whole array, whose length is kCommandCount. With fewer rows than that, the
  // language fills the rest with default rows, and those pass through these checks like the
  // written ones.
  return std::all_of(kCommands.begin(), kCommands.end(), [](const router::CommandSpec& c) {
    // Concerns handlers that set run.task. A Sync row with such a handler is refused here, while
    // Async and AsyncNoAdmission rows may have one. Changing a command from Async to Sync can
    // therefore require another kind of handler, not just another mode.
    if (c.run.task && c.mode == Mode::Sync) return false;
    // Reads as: if the flag is set, the mode must be Async. create_day_off sets it and is Async,
    // so it passes; change_data_folder is AsyncNoAdmission and would fail if the flag were added,
    // as it has no admission to release. Rows without the flag pass in any mode.
    return !c.release_admission_before_answer || c.mode == Mode::Async;
  });
}
// In the message, mode A is Mode::Async and A0 is Mode::AsyncNoAdmission. One assertion covers
// both rules, so when it fails, look at the handler's kind and at release_admission_before_answer
// in the row that was changed.
static_assert(runs_fit_modes(), "a task handler needs mode A or A0; an early release needs mode A");

// The router has no answer of its own for a command without one.
constexpr bool every_row_has_a_handler() {
  // built() is asked of the run field in each row, so the answer depends on the handler alone and
  // not on the mode or the other fields.
  return std::all_of(kCommands.begin(), kCommands.end(), [](const router::CommandSpec& c) { return c.run.built(); });
}
// A forgotten .run would otherwise go unnoticed: a field left out of a row takes its default, and
// the compiler warning about left-out fields is switched off around the table. This assertion
// turns the omission into a build error.
static_assert(every_row_has_a_handler(), "every command needs its `run`");

}  // namespace

// The span points at the constant array itself, so nothing is copied and the view stays valid as
// long as the program runs. Its length is part of the type, which lets callers size their own data
// by kCommandCount. Callers may rely on the rows being sorted by name without repeats, since the
// build fails otherwise.
std::span<const router::CommandSpec, router::kCommandCount> command_table() { return kCommands; }

}  // namespace quorvane_lib
