/*
 * Binds command names to the functions that carry them out, as one table fixed at compile time.
 * Each row pairs a name with exactly one function, placed in the first, second or third function
 * slot, with nullptr in any slot before it. Some rows that use the second slot also pass nullptr
 * for the third and end in true; no other row sets that flag. A compile-time check keeps the rows
 * in name order, and the single accessor hands the table out as a read-only view. Nothing here
 * runs a command or holds state that changes.
 */
#include "lib/handlers.h"

#include <algorithm>
#include <array>

#include "commands/audio/audio_commands.h"
#include "commands/builtin_template/builtin_commands.h"
#include "commands/collection/collection.h"
#include "commands/content/content_save.h"
#include "commands/content/search.h"
#include "commands/diagnostics/frontend_reports.h"
#include "commands/diagnostics/log_commands.h"
#include "commands/ink/ink_commands.h"
#include "commands/export/export_commands.h"
#include "commands/image/image_commands.h"
#include "commands/export/pdf_docx.h"
#include "commands/export/save.h"
#include "commands/export/text.h"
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
#include "commands/task_documents/anchors.h"
#include "commands/task_documents/attachments.h"
#include "commands/template/template_commands.h"
#include "commands/tablet/tablet_commands.h"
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

using router::HandlerEntry;

// The built commands, in name order. Every other table name answers the
// unavailable error in its own mode.
constexpr std::array kHandlers = {
    HandlerEntry{"acknowledge_close", &commands::window::acknowledge_close},
    HandlerEntry{"add_collection_property", &commands::collection::add_collection_property},
    HandlerEntry{"add_collection_row", &commands::collection::add_collection_row},
    HandlerEntry{"app_info", &commands::settings::app_info},
    HandlerEntry{"append_ink_stroke", nullptr, &commands::ink::append_ink_stroke},
    HandlerEntry{"cancel_transcription", &commands::transcription::cancel_transcription},
    HandlerEntry{"change_data_folder", nullptr, &data_location::change_data_folder},
    HandlerEntry{"choose_data_folder", nullptr, &data_location::choose_data_folder},
    HandlerEntry{"clear_ink_layer", nullptr, &commands::ink::clear_ink_layer},
    HandlerEntry{"convert_assignment_to_event", nullptr, &commands::study::conversion::convert_assignment_to_event},
    HandlerEntry{"convert_event_to_assignment", nullptr, &commands::study::conversion::convert_event_to_assignment},
    HandlerEntry{"create_assignment", nullptr, &commands::study::assignments::create_assignment},
    HandlerEntry{"create_collection", &commands::collection::create_collection},
    HandlerEntry{"create_day_off", nullptr, &commands::study::days_off::create_day_off, nullptr, true},
    HandlerEntry{"create_event", &commands::study::events::create_event},
    HandlerEntry{"create_grade", &commands::study::grades::create_grade},
    HandlerEntry{"create_page", nullptr, &commands::page::create_page},
    HandlerEntry{"create_pdf_annotation", nullptr, &commands::pdf_history::create_pdf_annotation},
    HandlerEntry{"create_study_tag", &commands::study::tags::create_study_tag},
    HandlerEntry{"create_subject", nullptr, &commands::study::subjects::create_subject, nullptr, true},
    HandlerEntry{"create_term", nullptr, &commands::study::terms::create_term, nullptr, true},
    HandlerEntry{"create_time_slot", nullptr, &commands::study::time_slots::create_time_slot, nullptr, true},
    HandlerEntry{"create_timetable_entries", nullptr, &commands::study::timetable::create_timetable_entries, nullptr, true},
    HandlerEntry{"create_timetable_entry", nullptr, &commands::study::timetable::create_timetable_entry, nullptr, true},
    HandlerEntry{"data_folder_warnings", &data_location::lock::data_folder_warnings},
    HandlerEntry{"delete_assignment", nullptr, &commands::study::assignments::delete_assignment},
    HandlerEntry{"delete_calendar_source", &commands::study::calendar_sources::delete_calendar_source},
    HandlerEntry{"delete_collection", &commands::collection::delete_collection},
    HandlerEntry{"delete_collection_property", &commands::collection::delete_collection_property},
    HandlerEntry{"delete_collection_row", &commands::collection::delete_collection_row},
    HandlerEntry{"delete_day_off", nullptr, &commands::study::days_off::delete_day_off, nullptr, true},
    HandlerEntry{"delete_event", &commands::study::events::delete_event},
    HandlerEntry{"delete_grade", &commands::study::grades::delete_grade},
    HandlerEntry{"delete_ink_stroke", nullptr, &commands::ink::delete_ink_stroke},
    HandlerEntry{"delete_library_element", nullptr, &commands::library_element::delete_library_element},
    HandlerEntry{"delete_page", nullptr, &commands::page::delete_page},
    HandlerEntry{"delete_pdf_annotation", nullptr, &commands::pdf_history::delete_pdf_annotation},
    HandlerEntry{"delete_pdf_page", nullptr, &commands::pdf::delete_pdf_page},
    HandlerEntry{"delete_study_tag", nullptr, &commands::study::tags::delete_study_tag},
    HandlerEntry{"delete_subject", nullptr, &commands::study::subjects::delete_subject, nullptr, true},
    HandlerEntry{"delete_term", nullptr, &commands::study::terms::delete_term, nullptr, true},
    HandlerEntry{"delete_time_slot", nullptr, &commands::study::time_slots::delete_time_slot, nullptr, true},
    HandlerEntry{"delete_timetable_entry", nullptr, &commands::study::timetable::delete_timetable_entry, nullptr, true},
    HandlerEntry{"delete_user_template", nullptr, &commands::user_template::delete_user_template},
    HandlerEntry{"detach_occurrence", &commands::study::occurrences::detach_occurrence},
    HandlerEntry{"download_transcription_model", nullptr, nullptr, &commands::transcription::download_transcription_model},
    HandlerEntry{"duplicate_ink_strokes", nullptr, &commands::ink::duplicate_ink_strokes},
    HandlerEntry{"ensure_ink_layer", nullptr, &commands::ink::ensure_ink_layer},
    HandlerEntry{"export_font_subset", nullptr, nullptr, &commands::export_::export_font_subset},
    HandlerEntry{"get_collection", &commands::collection::get_collection},
    HandlerEntry{"get_grade", &commands::study::grades::get_grade},
    HandlerEntry{"get_page", nullptr, &commands::page::get_page},
    HandlerEntry{"get_pdf_document", nullptr, &commands::pdf::get_pdf_document},
    HandlerEntry{"get_settings", &commands::settings::get_settings},
    HandlerEntry{"get_study_dashboard", nullptr, &commands::study::dashboard::get_study_dashboard},
    HandlerEntry{"import_calendar_source", nullptr, nullptr, &commands::study::calendar_sources::import_calendar_source},
    HandlerEntry{"import_image_bytes", nullptr, &commands::image::import_image_bytes},
    HandlerEntry{"import_image_file", nullptr, &commands::image::import_image_file},
    HandlerEntry{"import_page_bytes", nullptr, nullptr, &commands::transfer::import_page_bytes},
    HandlerEntry{"import_page_file", nullptr, nullptr, &commands::transfer::import_page_file},
    HandlerEntry{"import_pdf", nullptr, &commands::pdf::import_pdf},
    HandlerEntry{"import_pdf_bytes", nullptr, &commands::pdf::import_pdf_bytes},
    HandlerEntry{"import_task_document", nullptr, nullptr, &commands::task_documents::import_task_document},
    HandlerEntry{"insert_library_element", nullptr, &commands::library_element::insert_library_element},
    HandlerEntry{"insert_pdf_page", nullptr, &commands::pdf::insert_pdf_page},
    HandlerEntry{"install_update", nullptr, &update::install_update},
    HandlerEntry{"instantiate_builtin_template", nullptr, &commands::builtin_template::instantiate_builtin_template},
    HandlerEntry{"instantiate_template", nullptr, &commands::templates::instantiate_template},
    HandlerEntry{"instantiate_user_template", nullptr, &commands::user_template::instantiate_user_template},
    HandlerEntry{"link_task_document", nullptr, &commands::task_documents::link_task_document},
    HandlerEntry{"list_assignments", nullptr, &commands::study::assignments::list_assignments},
    HandlerEntry{"list_backlinks", nullptr, &commands::content::list_backlinks},
    HandlerEntry{"list_builtin_templates", nullptr, &commands::builtin_template::list_builtin_templates},
    HandlerEntry{"list_calendar_sources", &commands::study::calendar_sources::list_calendar_sources},
    HandlerEntry{"list_collections", nullptr, &commands::collection::list_collections},
    HandlerEntry{"list_days_off", nullptr, &commands::study::days_off::list_days_off, nullptr, true},
    HandlerEntry{"list_event_occurrences", nullptr, &commands::study::occurrences::list_event_occurrences},
    HandlerEntry{"list_events", nullptr, &commands::study::events::list_events},
    HandlerEntry{"list_grades", &commands::study::grades::list_grades},
    HandlerEntry{"list_ink_layers", nullptr, &commands::ink::list_ink_layers},
    HandlerEntry{"list_ink_strokes", nullptr, &commands::ink::list_ink_strokes},
    HandlerEntry{"list_item_reminders", &commands::study::reminders::list_item_reminders},
    HandlerEntry{"list_library_elements", nullptr, &commands::library_element::list_library_elements},
    HandlerEntry{"list_page_versions", nullptr, &commands::content::list_page_versions},
    HandlerEntry{"list_page_windows", &commands::window::list_page_windows},
    HandlerEntry{"list_pages", nullptr, &commands::page::list_pages},
    HandlerEntry{"list_pdf_annotations", nullptr, &commands::pdf_history::list_pdf_annotations},
    HandlerEntry{"list_pdf_versions", nullptr, &commands::pdf_history::list_pdf_versions},
    HandlerEntry{"list_study_tags", nullptr, &commands::study::tags::list_study_tags},
    HandlerEntry{"list_subjects", nullptr, &commands::study::subjects::list_subjects, nullptr, true},
    HandlerEntry{"list_task_document_links", nullptr, &commands::task_documents::list_task_document_links},
    HandlerEntry{"list_terms", nullptr, &commands::study::terms::list_terms, nullptr, true},
    HandlerEntry{"list_time_slots", nullptr, &commands::study::time_slots::list_time_slots, nullptr, true},
    HandlerEntry{"list_timetable_entries", nullptr, &commands::study::timetable::list_timetable_entries, nullptr, true},
    HandlerEntry{"list_trash", nullptr, &commands::page::list_trash},
    HandlerEntry{"list_user_templates", nullptr, &commands::user_template::list_user_templates},
    HandlerEntry{"list_workspaces", nullptr, &commands::workspace::list_workspaces},
    HandlerEntry{"load_content_snapshot", nullptr, &commands::content::load_content_snapshot},
    HandlerEntry{"log_frontend", &commands::diagnostics::log_frontend},
    HandlerEntry{"move_assignment", nullptr, &commands::study::placement::move_assignment},
    HandlerEntry{"move_page", nullptr, &commands::page::move_page},
    HandlerEntry{"move_pdf_page", nullptr, &commands::pdf::move_pdf_page},
    HandlerEntry{"open_log_folder", &commands::diagnostics::open_log_folder},
    HandlerEntry{"open_page_window", nullptr, &commands::window::open_page_window},
    HandlerEntry{"open_task_document_file", &commands::task_documents::open_task_document_file},
    HandlerEntry{"open_update_download", &update::open_update_download},
    HandlerEntry{"pending_update", &update::pending_update},
    HandlerEntry{"pick_page_import_files", nullptr, nullptr, &commands::transfer::pick_page_import_files},
    HandlerEntry{"pick_pdf_files", nullptr, nullptr, &commands::pdf::pick_pdf_files},
    HandlerEntry{"place_assignment", nullptr, &commands::study::placement::place_assignment},
    HandlerEntry{"purge_page", nullptr, &commands::page::purge_page},
    HandlerEntry{"purge_trash", nullptr, &commands::page::purge_trash},
    HandlerEntry{"read_export", nullptr, nullptr, &commands::export_::read_export},
    HandlerEntry{"read_library_image", nullptr, &commands::library_element::read_library_image},
    HandlerEntry{"read_pdf_bytes", nullptr, &commands::pdf::read_pdf_bytes},
    HandlerEntry{"read_recent_log", &commands::diagnostics::read_recent_log},
    HandlerEntry{"read_vault_audio", nullptr, &commands::audio::read_vault_audio},
    HandlerEntry{"read_vault_image", nullptr, &commands::image::read_vault_image},
    HandlerEntry{"reflow_ink_layer", nullptr, &commands::ink::reflow_ink_layer},
    HandlerEntry{"refresh_calendar_source", nullptr, nullptr, &commands::study::calendar_sources::refresh_calendar_source},
    HandlerEntry{"register_close_handler", &commands::window::register_close_handler},
    HandlerEntry{"rename_library_element", nullptr, &commands::library_element::rename_library_element},
    HandlerEntry{"rename_page", nullptr, &commands::page::rename_page},
    HandlerEntry{"rename_user_template", nullptr, &commands::user_template::rename_user_template},
    HandlerEntry{"render_annotated_pdf", nullptr, nullptr, &commands::export_::render_annotated_pdf},
    HandlerEntry{"render_export_docx", nullptr, nullptr, &commands::export_::render_export_docx},
    HandlerEntry{"render_export_image", nullptr, nullptr, &commands::export_::render_export_image},
    HandlerEntry{"render_export_pdf", nullptr, nullptr, &commands::export_::render_export_pdf},
    HandlerEntry{"render_export_svg", nullptr, nullptr, &commands::export_::render_export_svg},
    HandlerEntry{"render_page_archive", nullptr, nullptr, &commands::transfer::render_page_archive},
    HandlerEntry{"render_page_text", nullptr, nullptr, &commands::export_::render_page_text},
    HandlerEntry{"report_frontend_error", &commands::diagnostics::report_frontend_error},
    HandlerEntry{"report_hang", &commands::diagnostics::report_hang},
    HandlerEntry{"report_timing", &commands::diagnostics::report_timing},
    HandlerEntry{"resolve_language", &commands::language::resolve_language},
    HandlerEntry{"restore_grade", &commands::study::grades::restore_grade},
    HandlerEntry{"restore_page", nullptr, &commands::page::restore_page},
    HandlerEntry{"restore_page_version", nullptr, &commands::content::restore_page_version},
    HandlerEntry{"restore_pdf_page", nullptr, &commands::pdf::restore_pdf_page},
    HandlerEntry{"restore_pdf_version", nullptr, &commands::pdf_history::restore_pdf_version},
    HandlerEntry{"save_as_template", nullptr, &commands::user_template::save_as_template},
    HandlerEntry{"save_audio_recording", nullptr, &commands::audio::save_audio_recording},
    HandlerEntry{"save_content_blocks", nullptr, &commands::content::save_content_blocks},
    HandlerEntry{"save_export", nullptr, nullptr, &commands::export_::save_export},
    HandlerEntry{"save_library_image", nullptr, &commands::library_element::save_library_image},
    HandlerEntry{"save_library_ink", nullptr, &commands::library_element::save_library_ink},
    HandlerEntry{"search_everything", nullptr, &commands::content::search_everything, nullptr, true},
    HandlerEntry{"send_bug_report", &commands::diagnostics::send_bug_report},
    HandlerEntry{"send_test_notification", &reminder_notify::send_test_notification},
    HandlerEntry{"set_assignment_parent", nullptr, &commands::study::placement::set_assignment_parent},
    HandlerEntry{"set_assignment_status", nullptr, &commands::study::assignments::set_assignment_status},
    HandlerEntry{"set_assignment_tags", nullptr, &commands::study::assignments::set_assignment_tags},
    HandlerEntry{"set_collection_value", &commands::collection::set_collection_value},
    HandlerEntry{"set_event_tags", &commands::study::events::set_event_tags},
    HandlerEntry{"set_ink_ribbon", nullptr, &commands::ink::set_ink_ribbon},
    HandlerEntry{"set_page_favorite", nullptr, &commands::page::set_page_favorite},
    HandlerEntry{"set_page_heading_numbering", nullptr, &commands::page::set_page_heading_numbering},
    HandlerEntry{"set_page_icon", nullptr, &commands::page::set_page_icon},
    HandlerEntry{"set_page_layout", nullptr, &commands::page::set_page_layout},
    HandlerEntry{"set_page_paper_style", nullptr, &commands::page::set_page_paper_style},
    HandlerEntry{"set_setting", nullptr, &commands::settings::set_setting},
    HandlerEntry{"skip_occurrence", &commands::study::occurrences::skip_occurrence},
    HandlerEntry{"stage_export_text", &commands::export_::stage_export_text},
    HandlerEntry{"tablet_native_crashed", &commands::tablet::tablet_native_crashed},
    HandlerEntry{"tablet_native_start", &commands::tablet::tablet_native_start},
    HandlerEntry{"tablet_native_stop", &commands::tablet::tablet_native_stop},
    HandlerEntry{"take_reminder_open", &reminder_notify::take_reminder_open},
    HandlerEntry{"transcribe_audio", nullptr, nullptr, &commands::transcription::transcribe_audio},
    HandlerEntry{"transcription_status", &commands::transcription::transcription_status},
    HandlerEntry{"unlink_task_document", nullptr, &commands::task_documents::unlink_task_document},
    HandlerEntry{"update_assignment", nullptr, &commands::study::assignments::update_assignment},
    HandlerEntry{"update_collection", &commands::collection::update_collection},
    HandlerEntry{"update_collection_property", &commands::collection::update_collection_property},
    HandlerEntry{"update_collection_row", &commands::collection::update_collection_row},
    HandlerEntry{"update_day_off", nullptr, &commands::study::days_off::update_day_off, nullptr, true},
    HandlerEntry{"update_event", &commands::study::events::update_event},
    HandlerEntry{"update_grade", &commands::study::grades::update_grade},
    HandlerEntry{"update_ink_stroke_points", nullptr, &commands::ink::update_ink_stroke_points},
    HandlerEntry{"update_occurrence", &commands::study::occurrences::update_occurrence},
    HandlerEntry{"update_pdf_annotation", nullptr, &commands::pdf_history::update_pdf_annotation},
    HandlerEntry{"update_subject", nullptr, &commands::study::subjects::update_subject, nullptr, true},
    HandlerEntry{"update_term", nullptr, &commands::study::terms::update_term, nullptr, true},
    HandlerEntry{"update_time_slot", nullptr, &commands::study::time_slots::update_time_slot, nullptr, true},
    HandlerEntry{"update_timetable_entry", nullptr, &commands::study::timetable::update_timetable_entry, nullptr, true},
};

// Stops the build when a row is out of place, so a new command must go in at its sorted position
// and not at the end. The order compares names character by character: list_page_versions comes
// before list_pages because the underscore sorts below the letter s, and import_pdf comes before
// import_pdf_bytes because a name sorts ahead of any longer name it begins. A rename can therefore
// mean moving the row. Only order is tested: two neighbours with the same name also pass, since
// neither is less than the other, so names must be kept unique by hand.
static_assert(std::is_sorted(kHandlers.begin(), kHandlers.end(),
                             [](const HandlerEntry& a, const HandlerEntry& b) { return a.name < b.name; }),
              "handlers must stay in name order");

}  // namespace

// Returns a view of the array without copying it. The array has static storage, so the span and
// the entries it points to stay valid until the program ends, and the caller neither frees nor
// changes them. The span carries its length at run time, unlike command_table(), whose length is
// fixed to router::kCommandCount in its type. This list can thus be shorter than the command
// table, and adding or removing a row changes no signature.
std::span<const router::HandlerEntry> command_handlers() { return kHandlers; }

}  // namespace quorvane_lib
