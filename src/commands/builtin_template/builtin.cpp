/*
 * Turns a template id and a language flag into a finished template document, and also serves the
 * short descriptions used to list the templates. The text tables hold each literal in English and
 * French; small helpers turn them into JSON blocks, pages, folders and collections.
 * build_builtin_template looks the id up in the catalogue, picks the matching builder, wraps the
 * result in a versioned document and reads that through the template reader, so callers receive a
 * typed Template. Nothing here writes to the database, and the only shared state is constant.
 */
#include "commands/builtin_template/builtin.h"

#include <array>
#include <utility>

#include "db/start.h"
#include "json/json.h"
#include "vault/records_json.h"

namespace quorvane_lib::commands::builtin_template {

namespace {

using json::Value;
using templates::TemplateKind;

// One literal in each language.
struct Text {
  std::string_view en;
  std::string_view fr;
  // Returns a view of a string literal, which lives as long as the program, so the result may be
  // kept after the Text itself is gone.
  std::string_view in(bool french) const { return french ? fr : en; }
};

// The row holds both languages at once; the choice is made when builtin_template_catalogue copies
// it into a BuiltinTemplateInfo.
struct CatalogueRow {
  std::string_view id;
  TemplateKind kind;
  Text name;
  Text description;
};

// The kind column only describes the template to callers: build_builtin_template branches on the
// id, not on the kind. A new entry needs the array size raised, an entry in builtin_template_ids
// to be listed, and a branch of its own in build_builtin_template.
constexpr std::array<CatalogueRow, 7> kCatalogue = {{
    {"course", TemplateKind::Page, {"Course", "Cours"},
     {"Notes of a lesson: date, subject, key points, questions and summary.",
      "Notes d’un cours : date, matière, points clés, questions et résumé."}},
    {"exercises", TemplateKind::Page, {"Exercise sheet", "Série d’exercices"},
     {"An exercise session: statements, solutions to unfold and points to review.",
      "Une séance de TD : énoncés, solutions à déplier et points à revoir."}},
    {"meeting", TemplateKind::Page, {"Meeting notes", "Compte rendu de réunion"},
     {"Agenda, notes, decisions and actions of a meeting.",
      "Ordre du jour, notes, décisions et actions d’une réunion."}},
    {"journal", TemplateKind::Page, {"Journal", "Journal"},
     {"One page a day: how it went, what was done and learned, tomorrow.",
      "Une page par jour : le bilan, ce qui est fait et appris, demain."}},
    {"reading", TemplateKind::Page, {"Reading notes", "Fiche de lecture"},
     {"Reference, summary, key ideas, quotes and opinion on a text.",
      "Référence, résumé, idées principales, citations et avis sur un texte."}},
    {"projects", TemplateKind::Database, {"Projects", "Projets"},
     {"A task board with status, due date and priority.",
      "Un tableau de tâches avec statut, échéance et priorité."}},
    {"school-year", TemplateKind::Subtree, {"School year", "Année scolaire"},
     {"A folder per semester with its subjects, and a planning of exams.",
      "Un dossier par semestre avec ses matières, et un planning des examens."}},
}};

// Copies the view into an owned string. Callers can therefore pass temporaries such as
// "statement-" + number, which die at the end of their statement, without leaving the Value
// pointing at freed memory.
Value str(std::string_view text) { return Value::from_string(std::string(text)); }

// Takes the members by value so that a braced list at the call site builds the vector here and it
// is then moved on. Members are given in the order written.
Value object(std::vector<json::Member> members) { return Value::object(std::move(members)); }

// Stands for a block without attributes. block_value always turns its attributes into text, so it
// needs an object even when there is nothing to say.
Value empty_object() { return Value::object(); }

// One block row of a page table.
struct BlockRow {
  // The fields are views, so a row owns nothing. The tables below fill them with literals, and
  // blocks_of copies what it keeps.
  std::string_view id;
  std::string_view type;  // "heading1", "heading2", "todo" or a plain type
  Text content;
  // The id of the enclosing block. Left empty, as in the tables of this code, it means the block
  // sits at the top level of the page.
  std::string_view parent = {};
};

// Converts a table row by row, keeping its order, which becomes the order of the blocks. The two
// heading types are shorthand that exists only in these tables: "heading2" leaves here as type
// "heading" with level 2 in its attributes. Other types, such as "list_item" or "quote", go
// through unchanged with empty attributes, so a misspelt type is not caught at this point.
std::vector<Value> blocks_of(const std::vector<BlockRow>& rows, bool french) {
  std::vector<Value> out;
  out.reserve(rows.size());
  for (const auto& row : rows) {
    if (row.type == "heading1" || row.type == "heading2") {
      out.push_back(heading_block_value(row.id, row.type == "heading1" ? 1 : 2, row.content.in(french)));
    } else if (row.type == "todo") {
      out.push_back(todo_block_value(row.id, row.content.in(french)));
    } else {
      // Maps the table's empty parent to nullopt, because block_value writes null for nullopt but
      // would write an empty string for an empty view.
      std::optional<std::string_view> parent;
      if (!row.parent.empty()) parent = row.parent;
      out.push_back(block_value(row.id, row.type, row.content.in(french), empty_object(), parent));
    }
  }
  return out;
}

// Rows with empty text on both sides, such as "notes-text" and "key-1", are deliberate blanks
// under their heading: the block exists, with nothing in it.
std::vector<Value> course_blocks(bool french) {
  return blocks_of(
      {
          {"title", "heading1", {"Course title", "Titre du cours"}},
          {"date", "list_item", {"Date:", "Date :"}},
          {"subject", "list_item", {"Subject:", "Matière :"}},
          {"teacher", "list_item", {"Teacher:", "Enseignant :"}},
          {"notes", "heading2", {"Notes", "Notes"}},
          {"notes-text", "paragraph", {"", ""}},
          {"key", "heading2", {"Key points", "Points clés"}},
          {"key-1", "list_item", {"", ""}},
          {"questions", "heading2", {"Questions", "Questions"}},
          {"question-1", "todo", {"To ask or look up", "À demander ou à chercher"}},
          {"summary", "heading2", {"Summary", "Résumé"}},
          {"summary-text", "paragraph",
           {"What to remember, in a few sentences.", "Ce qu’il faut retenir, en quelques phrases."}},
      },
      french);
}

// Built in three parts because the middle one repeats per exercise with numbered ids and needs a
// nested block: the fixed header, two exercises of four blocks each, then the review section. The
// page has 3 + 2 × 4 + 2 = 13 blocks.
std::vector<Value> exercise_blocks(bool french) {
  std::vector<Value> out = blocks_of(
      {
          {"title", "heading1", {"Exercise sheet", "Série d’exercices"}},
          {"subject", "list_item", {"Subject:", "Matière :"}},
          {"date", "list_item", {"Date:", "Date :"}},
      },
      french);
  // Indexed with n - 1 in the loop, so its size must follow the loop's upper bound: n = 1 reads
  // "Exercise 1" at index 0 and n = 2 reads index 1.
  const std::array<Text, 2> headings = {{{"Exercise 1", "Exercice 1"}, {"Exercise 2", "Exercice 2"}}};
  for (int n = 1; n <= 2; ++n) {
    const std::string number = std::to_string(n);
    // Kept in a variable because it is used twice, as the id of the toggle and as the parent of
    // the steps. The two must be equal for the steps to sit inside the toggle: for n = 2,
    // "steps-2" has the parent "solution-2".
    const std::string solution = "solution-" + number;
    out.push_back(heading_block_value("exercise-" + number, 2, headings[n - 1].in(french)));
    out.push_back(block_value("statement-" + number, "paragraph", Text{"Statement", "Énoncé"}.in(french),
                              empty_object()));
    // The toggle is pushed before its child, so a reader going through the list in order meets the
    // parent first.
    out.push_back(block_value(solution, "toggle", Text{"Solution", "Solution"}.in(french), empty_object()));
    out.push_back(block_value("steps-" + number, "paragraph",
                              Text{"Steps and result", "Démarche et résultat"}.in(french), empty_object(),
                              solution));
  }
  // The list returned by blocks_of is a temporary that the loop keeps alive until it ends, so
  // moving its elements out one at a time is valid.
  for (auto& block : blocks_of(
           {
               {"review", "heading2", {"To review", "À revoir"}},
               {"review-1", "todo", {"Point to clear up", "Point à éclaircir"}},
           },
           french))
    out.push_back(std::move(block));
  return out;
}

// Starts directly with the date and participants: unlike the course and exercise pages, there is
// no level 1 heading, and the title comes only from the page object.
std::vector<Value> meeting_blocks(bool french) {
  return blocks_of(
      {
          {"date", "list_item", {"Date:", "Date :"}},
          {"people", "list_item", {"Participants:", "Participants :"}},
          {"agenda", "heading2", {"Agenda", "Ordre du jour"}},
          {"agenda-1", "list_item", {"Item 1", "Point 1"}},
          {"agenda-2", "list_item", {"Item 2", "Point 2"}},
          {"notes", "heading2", {"Notes", "Notes"}},
          {"notes-text", "paragraph", {"", ""}},
          {"decisions", "heading2", {"Decisions", "Décisions"}},
          {"decision-1", "list_item", {"", ""}},
          {"actions", "heading2", {"Actions", "Actions"}},
          {"action-1", "todo", {"Who does what, by when", "Qui fait quoi, pour quand"}},
      },
      french);
}

// Four headings of level 2, each followed by one block to fill in. The ids pair up by suffix,
// "done" with "done-1", which keeps them distinct within the page.
std::vector<Value> journal_blocks(bool french) {
  return blocks_of(
      {
          {"today", "heading2", {"Today", "Aujourd’hui"}},
          {"today-text", "paragraph", {"How did the day go?", "Comment s’est passée la journée ?"}},
          {"done", "heading2", {"Done", "Fait"}},
          {"done-1", "todo", {"", ""}},
          {"learned", "heading2", {"Learned", "Appris"}},
          {"learned-1", "list_item", {"", ""}},
          {"tomorrow", "heading2", {"Tomorrow", "Demain"}},
          {"tomorrow-1", "todo", {"", ""}},
      },
      french);
}

// The key is the same in both languages while the name is translated. Row values refer to a
// property by its key, so the key must not be localised.
Value property_value(std::string_view key, std::string_view type, std::string_view name) {
  return object({{"key", str(key)}, {"name", str(name)}, {"propertyType", str(type)}});
}

// Shows a collection inside a page. The collectionId attribute carries the key used within the
// template document, not the id of a stored collection, and must equal the "key" of an entry in
// the document's databases list.
Value collection_block(std::string_view id, std::string_view key) {
  return block_value(id, "database", "", object({{"collectionId", str(key)}}));
}

// Has no "rows" member, unlike the task board: the table describes its columns and begins empty.
// Its key "exams" is what the planning page refers to.
Value school_year_collection(bool french) {
  std::vector<Value> properties = {
      property_value("subject", "text", Text{"Subject", "Matière"}.in(french)),
      property_value("date", "date", Text{"Date", "Date"}.in(french)),
      property_value("semester", "select", Text{"Semester", "Semestre"}.in(french)),
      property_value("grade", "number", Text{"Grade", "Note"}.in(french)),
  };
  return object({{"key", str("exams")},
                 {"name", str(Text{"Exams and assignments", "Examens et travaux"}.in(french))},
                 {"viewType", str("table")},
                 {"properties", Value::array(std::move(properties))}});
}

// Builds a folder holding three children: the planning page, then one folder per semester. The
// planning page refers to the "exams" collection, so this tree has to be shipped together with
// school_year_collection, as build_builtin_template does.
Value school_year_tree(bool french) {
  std::vector<Value> planning_blocks = {
      block_value("guide", "paragraph",
                  Text{"Exams and assignments of the year, with their grade once known.",
                       "Les examens et travaux de l’année, avec leur note une fois connue."}
                      .in(french),
                  empty_object()),
      collection_block("exams", "exams"),
  };
  // Filled with push_back and moves; a braced initializer list would copy each subtree, since its
  // elements are const.
  std::vector<Value> children;
  children.push_back(template_page_value(Text{"Planning", "Planning"}.in(french), "\U0001F4C5",
                                         std::move(planning_blocks)));
  // Each semester calls default_subject_folders again, so the two folders own separate copies of
  // the same three subjects.
  children.push_back(folder_page_value(Text{"Autumn semester", "Semestre d’automne"}.in(french),
                                       default_subject_folders(french)));
  children.push_back(folder_page_value(Text{"Spring semester", "Semestre de printemps"}.in(french),
                                       default_subject_folders(french)));
  Value top = folder_page_value(Text{"School year", "Année scolaire"}.in(french), std::move(children));
  // folder_page_value takes no icon, so the icon is appended to the finished object and ends up as
  // its last member.
  top.members.push_back({"icon", str("\U0001F393")});
  return top;
}

}  // namespace

// The list is built on the first call and kept for the rest of the program, so the returned
// reference stays valid. It is separate from kCatalogue, and an id absent from the catalogue would
// be dropped silently by collect_builtin_template_infos.
const std::vector<std::string_view>& builtin_template_ids() {
  static const std::vector<std::string_view> ids = {"course",  "exercises", "meeting",    "journal",
                                                    "reading", "projects",  "school-year"};
  return ids;
}

// Compares the id with each row in turn and copies the texts of the matching one, so the result
// owns its strings. An unknown id gives nullopt rather than an error, which lets each caller
// decide what that means.
std::optional<BuiltinTemplateInfo> builtin_template_catalogue(std::string_view id, bool french) {
  for (const auto& row : kCatalogue)
    if (row.id == id)
      return BuiltinTemplateInfo{std::string(row.id), std::string(row.name.in(french)),
                                 std::string(row.description.in(french)), row.kind};
  return std::nullopt;
}

// Keeps the order and the duplicates of the ids it is given and skips unknown ones: for "journal",
// "x", "course" it returns two entries, journal first.
std::vector<BuiltinTemplateInfo> collect_builtin_template_infos(const std::vector<std::string_view>& ids,
                                                                bool french) {
  std::vector<BuiltinTemplateInfo> out;
  for (auto id : ids)
    if (auto info = builtin_template_catalogue(id, french)) out.push_back(std::move(*info));
  return out;
}

// Appends to the caller's buffer without clearing it, so a list can be written into a single
// string.
void append_builtin_template_info(std::string& out, const BuiltinTemplateInfo& info) {
  out += "{\"id\":";
  json::append_string(out, info.id);
  out += ",\"name\":";
  json::append_string(out, info.name);
  out += ",\"description\":";
  json::append_string(out, info.description);
  // No comma is appended here before the kind, so the separator has to come from the called
  // function.
  templates::template_kind_field_to_json(out, "kind", info.kind);
  out += '}';
}

Result<UiLanguage> template_language(sqlite3* conn) {
  auto setting = db::read_language_setting(conn);
  if (!setting) return std::move(setting).error();
  return system_ui_language(*setting);
}

// The attributes are stored as JSON text inside a string, not as a nested object: a heading
// carries the string {"level":1}, whose quotes are escaped again when the document is written. All
// five members are present in each block, with parentBlockId null for a block at the top level.
json::Value block_value(std::string_view id, std::string_view type, std::string_view content,
                        const json::Value& attributes, std::optional<std::string_view> parent) {
  return object({{"id", str(id)},
                 {"type", str(type)},
                 {"content", str(content)},
                 {"attributes", str(vault::json_value_to_string(attributes))},
                 {"parentBlockId", parent ? str(*parent) : Value::null()}});
}

json::Value heading_block_value(std::string_view id, int level, std::string_view content) {
  return block_value(id, "heading", content, object({{"level", Value::from_int(level)}}));
}

// The box always starts unchecked.
json::Value todo_block_value(std::string_view id, std::string_view content) {
  return block_value(id, "todo", content, object({{"checked", Value::from_bool(false)}}));
}

json::Value template_page_value(std::string_view title, std::string_view icon, std::vector<json::Value> blocks) {
  return object({{"title", str(title)}, {"icon", str(icon)}, {"blocks", Value::array(std::move(blocks))}});
}

// A folder is marked by its pageType and has children where a template page has blocks. An empty
// vector still writes an empty children array.
json::Value folder_page_value(std::string_view title, std::vector<json::Value> children) {
  return object({{"title", str(title)}, {"pageType", str("folder")}, {"children", Value::array(std::move(children))}});
}

// Its title repeats the catalogue name instead of taking it as an argument, so renaming this
// template means changing both places. The same holds for the projects page and the school year
// folder.
json::Value build_reading_notes_page(bool french) {
  return template_page_value(
      Text{"Reading notes", "Fiche de lecture"}.in(french), "\U0001F4DA",
      blocks_of(
          {
              {"work", "list_item", {"Title:", "Titre :"}},
              {"author", "list_item", {"Author:", "Auteur :"}},
              {"year", "list_item", {"Year:", "Année :"}},
              {"source", "list_item", {"Edition or link:", "Édition ou lien :"}},
              {"summary", "heading2", {"Summary", "Résumé"}},
              {"summary-text", "paragraph",
               {"What the text says, in your own words.", "Ce que dit le texte, avec vos mots."}},
              {"ideas", "heading2", {"Key ideas", "Idées principales"}},
              {"idea-1", "list_item", {"", ""}},
              {"quotes", "heading2", {"Quotes", "Citations"}},
              {"quote-1", "quote", {"", ""}},
              {"opinion", "heading2", {"My opinion", "Mon avis"}},
              {"opinion-text", "paragraph", {"", ""}},
              {"questions", "heading2", {"Questions", "Questions"}},
              {"question-1", "todo", {"", ""}},
          },
          french));
}

// The key "tasks" ties the two results together: the collection declares it and the page's board
// block points at it. Returning one without the other would leave the reference without a target.
std::pair<json::Value, json::Value> build_task_board_template(bool french) {
  std::vector<Value> properties = {
      property_value("status", "select", Text{"Status", "Statut"}.in(french)),
      property_value("due", "date", Text{"Due", "Échéance"}.in(french)),
      property_value("priority", "select", Text{"Priority", "Priorité"}.in(french)),
  };
  struct TaskRow {
    Text title, status, priority;
  };
  const std::array<TaskRow, 4> tasks = {{
      {{"Define the goal", "Définir l’objectif"}, {"Done", "Terminé"}, {"High", "Haute"}},
      {{"Plan the steps", "Planifier les étapes"}, {"In progress", "En cours"}, {"High", "Haute"}},
      {{"Gather the material", "Rassembler le matériel"}, {"To do", "À faire"}, {"Normal", "Normale"}},
      {{"Present the result", "Présenter le résultat"}, {"To do", "À faire"}, {"Normal", "Normale"}},
  }};
  std::vector<Value> rows;
  // The member names under "values" must match the property keys declared above. The due date is
  // left out, so the sample tasks have no date, and status and priority are stored as the
  // translated words themselves.
  for (const auto& task : tasks)
    rows.push_back(object({{"title", str(task.title.in(french))},
                           {"values", object({{"status", str(task.status.in(french))},
                                              {"priority", str(task.priority.in(french))}})}}));
  Value collection = object({{"key", str("tasks")},
                             {"name", str(Text{"Tasks", "Tâches"}.in(french))},
                             {"viewType", str("board")},
                             {"properties", Value::array(std::move(properties))},
                             {"rows", Value::array(std::move(rows))}});
  std::vector<Value> blocks = {
      block_value("guide", "paragraph",
                  Text{"One card per task; change its status to move it along.",
                       "Une carte par tâche ; changez son statut pour la faire avancer."}
                      .in(french),
                  empty_object()),
      collection_block("board", "tasks"),
  };
  Value page = template_page_value(Text{"Projects", "Projets"}.in(french), "\U0001F5C2\uFE0F", std::move(blocks));
  return {std::move(collection), std::move(page)};
}

std::vector<json::Value> default_subject_folders(bool french) {
  return {folder_page_value(Text{"Subject 1", "Matière 1"}.in(french), {}),
          folder_page_value(Text{"Subject 2", "Matière 2"}.in(french), {}),
          folder_page_value(Text{"Subject 3", "Matière 3"}.in(french), {})};
}

Result<templates::Template> build_builtin_template(std::string_view id, bool french) {
  // The lookup doubles as the check of the id: past this point the id is one of the catalogue's,
  // and the name is already in the right language.
  auto info = builtin_template_catalogue(id, french);
  if (!info) return CommandError::invalid(translate("error.template.unknown_builtin", {{"id", id}}));
  // Stays empty for the plain page templates; the document then carries an empty databases array
  // rather than lacking the member.
  std::vector<Value> databases;
  Value page;
  if (info->id == "course") {
    page = template_page_value(info->name, "\U0001F4D3", course_blocks(french));
  } else if (info->id == "exercises") {
    page = template_page_value(info->name, "\u270F\uFE0F", exercise_blocks(french));
  } else if (info->id == "meeting") {
    page = template_page_value(info->name, "\U0001F5E3\uFE0F", meeting_blocks(french));
  } else if (info->id == "journal") {
    page = template_page_value(info->name, "\U0001F4D4", journal_blocks(french));
  } else if (info->id == "reading") {
    page = build_reading_notes_page(french);
  } else if (info->id == "projects") {
    auto [collection, board] = build_task_board_template(french);
    databases.push_back(std::move(collection));
    page = std::move(board);
  } else {
    // The last branch takes any catalogue id not named above, which today is only "school-year".
    // An entry added to the catalogue without its own branch would build the school year.
    databases.push_back(school_year_collection(french));
    page = school_year_tree(french);
  }
  std::vector<Value> pages;
  pages.push_back(std::move(page));
  Value document = object({{"format", str("quorvane.template")},
                           {"version", Value::from_int(1)},
                           {"name", str(info->name)},
                           {"databases", Value::array(std::move(databases))},
                           {"pages", Value::array(std::move(pages))}});
  // Reading the document back gives the caller the same type as any other template read this way.
  // A member the reader refuses shows up here as an invalid-command error with the reader's own
  // text.
  auto read = json::read<templates::Template>(document);
  if (!read) return CommandError::invalid(read.error().text());
  return std::move(read).value();
}

}  // namespace quorvane_lib::commands::builtin_template
