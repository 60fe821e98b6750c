// The planner's argument records read from objects and arrays with the exact
// failure texts, and its result records written byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "commands/recurrence/recurrence.h"
#include "commands/study/assignments/records.h"
#include "commands/study/days_off/records.h"
#include "commands/study/grades/records.h"
#include "commands/study/shared/arguments.h"
#include "commands/study/shared/results.h"
#include "commands/study/subjects/records.h"
#include "commands/study/terms/records.h"
#include "commands/study/time_slots/records.h"
#include "commands/study/timetable/records.h"
#include "commands/task_documents/records.h"
#include "json/json.h"

namespace {

namespace json = quorvane_lib::json;
using namespace quorvane_lib::commands::study::shared;
using namespace quorvane_lib::commands::study::assignments;
using namespace quorvane_lib::commands::study::days_off;
using namespace quorvane_lib::commands::study::grades;
using namespace quorvane_lib::commands::study::subjects;
using namespace quorvane_lib::commands::study::terms;
using namespace quorvane_lib::commands::study::time_slots;
using namespace quorvane_lib::commands::study::timetable;
using namespace quorvane_lib::commands::task_documents;

// The record read from the argument value and written back in field order,
// or the reader's failure text.
template <class R>
std::string read_back(std::string_view text) {
  // Malformed JSON comes back with its own prefix, which no expected text in the table starts
  // with. A typing slip in a case's JSON therefore fails as a parse error and cannot pass for one
  // of the reader's refusals.
  auto value = json::parse(text, {json::Input::Bytes});
  if (!value) return "parse: " + value.error().text();
  // One call serves objects and arrays: an object's values are matched by key in whatever order
  // they stand, an array's by position in the record's field order. So ["w","First",480,535] and
  // an object starting with endMinute give the same NewTimeSlot.
  auto record = json::read<R>(*value, json::argument_options());
  // The bare message is returned, with no path or position added, so the table's texts have to
  // match the reader's wording down to the backticks and quotes.
  if (!record) return record.error().message;
  // Writing from the typed record, not from the parsed value, is what makes the reader's work
  // visible. An unknown key such as x is gone, a coefficient given as 2 comes out as 2.0, and a
  // field left out shows the value it was given.
  return json::to_compact_string(*record);
}

// One row of the table: a reader, its input and the one string it must return. The two views do
// not own their text, so a row has to be built from string literals, which outlive the test, and
// not from a temporary std::string.
struct Case {
  // Each read_back instantiation has this same signature whatever its record type, so a plain
  // pointer lets rows for unrelated records share one array and one loop.
  std::string (*read)(std::string_view);
  // Inside a Case this name means the input text, not the namespace alias of the same name. It
  // doubles as the label printed when the row fails.
  std::string_view json;
  // Holds either compact JSON or a failure text, since read_back returns both as a plain string.
  // Nothing else marks a row as a success or a refusal, so the wording alone decides.
  std::string_view expected;
};

// The table fixes what the reader checks and what it lets through. It checks shape, JSON type and
// integer width: a weekday of 256 is refused because it does not fit u8. It does not judge
// meaning: weekday 7, a repeat interval of 0 and a row from minute 2 to minute 1 are not refused
// for their values here, so code that uses these records cannot take such ranges as already
// checked.
TEST(PlannerRecords, ReadFromObjectsAndArrays) {
  // Rules to keep in mind when adding a row. A nullable field may be left out of an object yet
  // still be required in an array: NewTaskDocumentLink reads from two keys but refuses four
  // elements. A defaulted field may be left out but not given as null: NewTerm without
  // alternatesWeeks reads false, while null is an invalid type. Whole numbers are taken for f64,
  // but 540.0 is refused for i64. With two wrong fields, name 5 and endMinute "2", the text names
  // endMinute, although name comes first in the input and in the record.
  const Case cases[] = {
      // Periods.
      {read_back<NewTimeSlot>, R"(["w","First",480,535])",
       R"({"workspaceId":"w","name":"First","startMinute":480,"endMinute":535})"},
      {read_back<NewTimeSlot>, R"({"endMinute":535,"startMinute":480,"name":"First","workspaceId":"w","x":[1]})",
       R"({"workspaceId":"w","name":"First","startMinute":480,"endMinute":535})"},
      {read_back<NewTimeSlot>, R"(["w","n",1])", "invalid length 3, expected struct NewTimeSlot with 4 elements"},
      {read_back<NewTimeSlot>, R"(["w","n",1,2,3])", "invalid length 5, expected fewer elements in array"},
      {read_back<NewTimeSlot>, R"({"workspaceId":"w","endMinute":2})", "missing field `name`"},
      {read_back<NewTimeSlot>, R"({"workspaceId":"w","name":5,"startMinute":1,"endMinute":"2"})",
       "invalid type: string \"2\", expected i64"},
      {read_back<NewTimeSlot>, R"({"WorkspaceId":"w","name":"n","startMinute":1,"endMinute":2})",
       "missing field `workspaceId`"},
      {read_back<NewTimeSlot>, R"({"workspaceId":"w","name":"a","name":"b","startMinute":1,"endMinute":2})",
       "duplicate field `name`"},
      {read_back<NewTimeSlot>, R"("x")", "invalid type: string \"x\", expected struct NewTimeSlot"},
      {read_back<NewTimeSlot>, "null", "invalid type: null, expected struct NewTimeSlot"},
      {read_back<TimeSlotUpdate>, R"(["s","n",540.0,600])", "invalid type: floating point `540.0`, expected i64"},
      {read_back<TimeSlotUpdate>, R"(["s","n",9223372036854775808,600])",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {read_back<TimeSlotUpdate>, R"(["s","n",18446744073709551616,600])",
       "invalid value: integer `18446744073709551616`, expected i64"},
      {read_back<TimeSlotUpdate>, R"(["s","n",-9223372036854775808,1e3])",
       "invalid type: floating point `1000.0`, expected i64"},
      {read_back<TimeSlotUpdate>, R"(["s","n",-9223372036854775809,1])",
       "invalid value: integer `-9223372036854775809`, expected i64"},
      // The found texts of each kind of value.
      {read_back<TimeSlotUpdate>, R"([true,"n",1,2])", "invalid type: boolean `true`, expected a string"},
      {read_back<TimeSlotUpdate>, R"(["s",[1],1,2])", "invalid type: sequence, expected a string"},
      {read_back<TimeSlotUpdate>, R"(["s",{},1,2])", "invalid type: map, expected a string"},
      {read_back<TimeSlotUpdate>, R"(["s","n","a\"b\\c",2])",
       R"(invalid type: string "a\"b\\c", expected i64)"},
      {read_back<TimeSlotUpdate>, R"(["s","n",1,1e20])", "invalid type: floating point `100000000000000000000.0`, expected i64"},
      // Terms: four elements are a NewTerm, not a TermUpdate.
      {read_back<NewTerm>, R"(["w","T",1,2])",
       R"({"workspaceId":"w","name":"T","startsOn":1,"endsOn":2,"copyFromTermId":null,"alternatesWeeks":false,"weekAOffset":0})"},
      {read_back<TermUpdate>, R"(["t","T",1,2])", "invalid length 4, expected struct TermUpdate with 6 elements"},
      {read_back<NewTerm>, R"({"workspaceId":"w","name":"T","startsOn":1,"endsOn":2,"alternatesWeeks":null})",
       "invalid type: null, expected a boolean"},
      {read_back<TermUpdate>, R"(["t","T",1,2,true,2])",
       R"({"id":"t","name":"T","startsOn":1,"endsOn":2,"alternatesWeeks":true,"weekAOffset":2})"},
      // Classes.
      {read_back<NewTimetableEntry>, R"(["w","t","s",7])",
       R"({"workspaceId":"w","termId":"t","subjectId":"s","weekday":7,"slotIds":[],"weekParity":null,"startMinute":null,"endMinute":null})"},
      {read_back<NewTimetableEntry>, R"(["w","t","s",256])", "invalid value: integer `256`, expected u8"},
      {read_back<NewTimetableEntry>, R"(["w","t","s",-1])", "invalid value: integer `-1`, expected u8"},
      {read_back<NewTimetableEntry>, R"(["w","t","s",1.5])", "invalid type: floating point `1.5`, expected u8"},
      {read_back<NewTimetableEntry>, R"({"workspaceId":"w","termId":"t","subjectId":"s","weekday":1,"slotIds":null})",
       "invalid type: null, expected a sequence"},
      {read_back<TimetableEntryUpdate>, R"(["e","t","s",2,["a"],"A",480,540])",
       R"({"id":"e","termId":"t","subjectId":"s","weekday":2,"slotIds":["a"],"weekParity":"A","startMinute":480,"endMinute":540})"},
      {read_back<TimetableEntryUpdate>, R"({"termId":"t"})", "missing field `id`"},
      {read_back<std::vector<NewTimetableRow>>, "[]", "[]"},
      {read_back<std::vector<NewTimetableRow>>, "{}", "invalid type: map, expected a sequence"},
      {read_back<std::vector<NewTimetableRow>>, R"([[0,480,540],{"weekday":1,"startMinute":1,"endMinute":2},[2,1]])",
       "invalid length 2, expected struct NewTimetableRow with 4 elements"},
      {read_back<NewTimetableRow>, R"([0,480,540])", R"({"weekday":0,"startMinute":480,"endMinute":540,"weekParity":null})"},
      // Subjects: an integer coefficient is a number; color defaults to 0.
      {read_back<NewSubject>, R"(["w","Maths",null,null,2,null])",
       R"({"workspaceId":"w","name":"Maths","code":null,"teacher":null,"coefficient":2.0,"targetGrade":null,"color":0,"defaultGradeScale":null})"},
      {read_back<NewSubject>, R"({"workspaceId":"w","name":"Maths","coefficient":"2"})",
       "invalid type: string \"2\", expected f64"},
      {read_back<NewSubject>, R"({"workspaceId":"w","name":"Maths","coefficient":false})",
       "invalid type: boolean `false`, expected f64"},
      {read_back<SubjectUpdate>, R"({"subjectId":"s","name":"M","coefficient":1,"code":"M1"})",
       R"({"subjectId":"s","name":"M","code":"M1","teacher":null,"coefficient":1.0,"targetGrade":null,"color":0,"defaultGradeScale":null})"},
      {read_back<SubjectUpdate>, R"(["s","M",null,null,1])", "invalid length 5, expected struct SubjectUpdate with 8 elements"},
      // Days off.
      {read_back<NewDayOff>, R"(["w","Noël",5,9])", R"({"workspaceId":"w","name":"Noël","startsOn":5,"endsOn":9})"},
      {read_back<DayOffUpdate>, R"({"id":"d","name":"N","startsOn":5})", "missing field `endsOn`"},
      // Grades: an optional field that is not defaulted must be present in an array.
      {read_back<NewGrade>, R"(["s","Test",12,null,1,null,null])",
       R"({"subjectId":"s","label":"Test","value":12.0,"maxValue":null,"weight":1.0,"gradedOn":null,"comment":null,"eventId":null,"occurrenceStart":null})"},
      {read_back<NewGrade>, R"(["s","Test",12,null,1,null])", "invalid length 6, expected struct NewGrade with 9 elements"},
      {read_back<GradeUpdate>, R"({"gradeId":"g","label":"T","value":1,"maxValue":20,"weight":1})",
       R"({"gradeId":"g","label":"T","value":1.0,"maxValue":20.0,"weight":1.0,"gradedOn":null,"comment":null})"},
      {read_back<DeletedGrade>, R"(["g","s","T",1,20,1,null,null,7])",
       "invalid length 9, expected struct DeletedGrade with 10 elements"},
      {read_back<DeletedGrade>, R"(["g","s","T",1,20,1,3,"c",7,null])",
       R"({"id":"g","subjectId":"s","label":"T","value":1.0,"maxValue":20.0,"weight":1.0,"gradedOn":3,"comment":"c","createdAt":7,"eventId":null})"},
      // Tasks: a defaulted field inside the array moves the position named.
      {read_back<NewAssignment>, R"(["w",null])", "invalid length 3, expected struct NewAssignment with 14 elements"},
      {read_back<NewAssignment>, R"(["w"])", "invalid length 1, expected struct NewAssignment with 14 elements"},
      {read_back<NewAssignment>, R"(["w",null,null,"T",null,"task","checkbox",null,false,null,2])",
       R"({"workspaceId":"w","subjectId":null,"parentId":null,"title":"T","description":null,"kind":"task","marker":"checkbox","dueAt":null,"allDay":false,"remindAt":null,"priority":2,"tagIds":[],"withPage":false,"subtasks":[]})"},
      {read_back<NewAssignment>, R"({"workspaceId":"w","title":"T","marker":"bullet","priority":2.0})",
       "invalid type: floating point `2.0`, expected i64"},
      {read_back<NewAssignment>, R"({"workspaceId":"w","title":"T","marker":"bullet","priority":2})",
       "missing field `kind`"},
      {read_back<NewAssignment>,
       R"({"workspaceId":"w","title":"T","kind":"task","marker":"bullet","priority":2,"subtasks":[{"title":"a","subtasks":[["b",false,[{"done":true}]]]}]})",
       "missing field `title`"},
      {read_back<AssignmentUpdate>, R"(["a",null,"T",null,"task","bullet",null])",
       "invalid length 8, expected struct AssignmentUpdate with 10 elements"},
      {read_back<AssignmentUpdate>, R"({"assignmentId":"a","title":"T","kind":"k","marker":"m","priority":1,"allDay":null})",
       "invalid type: null, expected a boolean"},
      {read_back<NewSubtask>, R"(["Read"])", R"({"title":"Read","done":false,"subtasks":[]})"},
      // Events, with the nested grade and repeat rule.
      {read_back<NewEvent>, R"(["w",null,null,"Exam","exam",5,null,false,null,null,null])",
       R"({"workspaceId":"w","subjectId":null,"assignmentId":null,"title":"Exam","eventType":"exam","startsAt":5,"endsAt":null,"allDay":false,"location":null,"notes":null,"remindAt":null,"recurrence":null,"tagIds":[],"grade":null})"},
      {read_back<NewEvent>, R"({"workspaceId":"w","title":"E","eventType":"exam","startsAt":5,"recurrence":null,"grade":null,"AllDay":true})",
       R"({"workspaceId":"w","subjectId":null,"assignmentId":null,"title":"E","eventType":"exam","startsAt":5,"endsAt":null,"allDay":false,"location":null,"notes":null,"remindAt":null,"recurrence":null,"tagIds":[],"grade":null})"},
      {read_back<NewEvent>, R"({"workspaceId":"w","title":"E","eventType":"exam","startsAt":5,"tagIds":null})",
       "invalid type: null, expected a sequence"},
      {read_back<EventUpdate>, R"(["e",null,"E","exam",5,null,false,null,null,null,["weekly",2,[0,4]],[15,20,1]])",
       R"({"eventId":"e","subjectId":null,"title":"E","eventType":"exam","startsAt":5,"endsAt":null,"allDay":false,"location":null,"notes":null,"remindAt":null,"recurrence":{"freq":"weekly","interval":2,"weekdays":[0,4],"until":null,"except":[]},"grade":{"value":15.0,"maxValue":20.0,"weight":1.0}})"},
      {read_back<EventUpdate>, R"(["e",null,"E","exam",5,null,false,null,null,null,{"interval":1}])",
       "missing field `freq`"},
      {read_back<ExamGradeInput>, R"({"value":15,"weight":1})", "missing field `maxValue`"},
      {read_back<ExamGradeInput>, R"([15,20,1])", R"({"value":15.0,"maxValue":20.0,"weight":1.0})"},
      {read_back<Recurrence>, R"({"freq":"daily"})", R"({"freq":"daily","interval":1,"weekdays":[],"until":null,"except":[]})"},
      {read_back<Recurrence>, R"(["daily"])", R"({"freq":"daily","interval":1,"weekdays":[],"until":null,"except":[]})"},
      {read_back<Recurrence>, "[]", "invalid length 0, expected struct Recurrence with 5 elements"},
      {read_back<Recurrence>, R"(["daily",1,[],null,[],6])", "invalid length 6, expected fewer elements in array"},
      {read_back<Recurrence>, R"({"freq":"daily","interval":-1})", "invalid value: integer `-1`, expected u32"},
      {read_back<Recurrence>, R"({"freq":"daily","interval":4294967296})",
       "invalid value: integer `4294967296`, expected u32"},
      {read_back<Recurrence>, R"({"freq":"daily","interval":2.0})", "invalid type: floating point `2.0`, expected u32"},
      {read_back<Recurrence>, R"({"freq":"daily","interval":0,"weekdays":[7]})",
       R"({"freq":"daily","interval":0,"weekdays":[7],"until":null,"except":[]})"},
      {read_back<Recurrence>, R"({"freq":"weekly","weekdays":[300]})", "invalid value: integer `300`, expected u8"},
      // Reminders: every field defaulted, 0 to 3 elements.
      {read_back<ReminderInput>, "[]", R"({"offsetMinutes":null,"offsetUnit":null,"remindAt":null})"},
      {read_back<ReminderInput>, "{}", R"({"offsetMinutes":null,"offsetUnit":null,"remindAt":null})"},
      {read_back<ReminderInput>, R"([30,"minutes"])", R"({"offsetMinutes":30,"offsetUnit":"minutes","remindAt":null})"},
      {read_back<ReminderInput>, R"([null,null,7])", R"({"offsetMinutes":null,"offsetUnit":null,"remindAt":7})"},
      {read_back<ReminderInput>, R"([null,null,7,8])", "invalid length 4, expected fewer elements in array"},
      {read_back<ReminderInput>, R"({"remindAt":7,"zone":"UTC"})", R"({"offsetMinutes":null,"offsetUnit":null,"remindAt":7})"},
      // Task document links: the array holds all five values.
      {read_back<NewTaskDocumentLink>, R"({"assignmentId":"a","pageId":"p"})",
       R"({"assignmentId":"a","pageId":"p","pdfPageIndex":null,"expectedHash":null,"rect":null})"},
      {read_back<NewTaskDocumentLink>, R"(["a","p",0,"h",[0,0.5,1,0.25]])",
       R"({"assignmentId":"a","pageId":"p","pdfPageIndex":0,"expectedHash":"h","rect":{"x":0.0,"y":0.5,"width":1.0,"height":0.25}})"},
      {read_back<NewTaskDocumentLink>, R"(["a","p",null,null])",
       "invalid length 4, expected struct NewTaskDocumentLink with 5 elements"},
      {read_back<NewTaskDocumentLink>, R"(["a","p",null,null,null,1])", "invalid length 6, expected fewer elements in array"},
      {read_back<NewTaskDocumentLink>, R"({"assignmentId":"a","pageId":"p","pdfPageIndex":0.5})",
       "invalid type: floating point `0.5`, expected i64"},
      {read_back<NewTaskDocumentLink>, R"({"pageId":"p"})", "missing field `assignmentId`"},
      {read_back<TaskDocumentRect>, R"({"x":0,"y":0,"width":1})", "missing field `height`"},
      {read_back<TaskDocumentRect>, R"([0,0,1])", "invalid length 3, expected struct TaskDocumentRect with 4 elements"},
      {read_back<TaskDocumentRect>, R"({"x":"0","y":0,"width":1,"height":1})", "invalid type: string \"0\", expected f64"},
  };
  // EXPECT rather than ASSERT lets the loop go on after a mismatch, so one run lists each
  // differing row. The input is printed as the label, but it does not always identify the row:
  // "[]" is read as a list of NewTimetableRow, as a Recurrence and as a ReminderInput, each with
  // another result.
  for (const Case& c : cases) EXPECT_EQ(c.read(c.json), c.expected) << c.json;
}

// Stored rules take a different path from argument records: the parser answers an optional and
// gives no failure text, so a caller can't tell a damaged rule from an absent one. Writing goes
// the other way and spells out each of the five keys, including those the stored text lacked.
TEST(PlannerRecords, StoredRulesReadSilentlyAndWriteAllFiveKeys) {
  namespace rec = quorvane_lib::commands::recurrence;
  // No stored value at all is a normal input and means no rule, so callers can pass a nullable
  // column straight through.
  EXPECT_EQ(rec::parse_stored_recurrence(std::nullopt), std::nullopt);
  // These fail at different stages: a cut-off object does not parse, {"interval":2} lacks the
  // required freq, and a bare "daily" is a string where a record is needed. The last has a good
  // freq but a fractional number in except. It still yields no rule, so one bad field drops the
  // whole rule and is not replaced by its default.
  for (const char* damaged : {"", "{", R"({"interval":2})", R"("daily")", R"({"freq":"daily","except":[1.5]})"})
    EXPECT_EQ(rec::parse_stored_recurrence(std::string(damaged)), std::nullopt) << damaged;
  // Only freq is required, and a key the record does not know, here tz, is skipped and does not
  // count as damage.
  auto rule = rec::parse_stored_recurrence(std::string(R"({"freq":"daily","tz":"UTC"})"));
  // This has to be an ASSERT: the next line dereferences the optional, which is undefined
  // behaviour when it is empty, so the test must stop here on failure.
  ASSERT_TRUE(rule);
  // The rule does not come back as it was stored. The four missing keys appear with their
  // defaults, interval 1 among them, and tz is lost, so reading a rule and storing it again drops
  // the keys the record does not hold.
  EXPECT_EQ(rec::recurrence_to_json(*rule), R"({"freq":"daily","interval":1,"weekdays":[],"until":null,"except":[]})");
  // The braces fill the rule by position: freq, interval, weekdays, until, except. Reordering the
  // record's fields would change both this call and the written key order. The negative until is
  // written as it is, neither refused nor turned into null.
  EXPECT_EQ(rec::recurrence_to_json({"weekly", 2, {0, 4}, -5, {3}}),
            R"({"freq":"weekly","interval":2,"weekdays":[0,4],"until":-5,"except":[3]})");
}

// Whole strings are compared, so key order, number format and the difference between null and an
// absent key all count. Renaming, reordering or adding a field in one of these records breaks its
// case. Empty optionals are written as null and empty lists as [], which keeps the set of keys the
// same for a sparse record and a full one.
TEST(PlannerRecords, ResultsWrittenByteForByte) {
  // Only five fields are set, so the expected text also fixes the defaults of the others:
  // subjectColor 0, allDay false, an empty tags list and null for the optionals. A member left
  // without an initializer would make the output unpredictable.
  StudyEvent plain;
  plain.id = "e";
  plain.workspace_id = "w";
  // The quotes inside the title must come out escaped with a backslash, or the text would end
  // early and the object would no longer be valid JSON.
  plain.title = "Exam \"1\"";
  plain.event_type = "exam";
  // A negative time is an ordinary value and keeps its sign in the output, so -1 must not be used
  // as a mark for an unset time. Unset times are null, as endsAt shows.
  plain.starts_at = -1;
  // The keys are not spelled in one style: occurrence_status, original_event_id and
  // original_occurrence_start have underscores, while cancellationReason beside them does not.
  // Readers of this JSON look keys up by exact spelling, so making them uniform changes the
  // format.
  EXPECT_EQ(study_event_to_json(plain),
            R"({"id":"e","workspaceId":"w","subjectId":null,"subjectName":null,"subjectColor":0,"assignmentId":null,)"
            R"("gradeId":null,"title":"Exam \"1\"","eventType":"exam","startsAt":-1,"endsAt":null,"allDay":false,)"
            R"("location":null,"notes":null,"remindAt":null,"recurrence":null,"occurrence_status":null,)"
            R"("original_event_id":null,"original_occurrence_start":null,"cancellationReason":null,"tags":[]})");

  // Filled by position, so the order here is the record's field order and also the order of the
  // keys below. The class has its own minutes, 480 to 540, and no slots: slotIds is written as []
  // while the missing weekParity is null, two kinds of empty that must stay distinct.
  TimetableEntry own_hours{"c", "w", "t", "s", "Maths", 255, 2, {}, 480, 540, {"e1", "e2"}, std::nullopt, 9};
  EXPECT_EQ(json::to_compact_string(own_hours),
            R"({"id":"c","workspaceId":"w","termId":"t","subjectId":"s","subjectName":"Maths","subjectColor":255,)"
            R"("weekday":2,"slotIds":[],"startMinute":480,"endMinute":540,"eventIds":["e1","e2"],"weekParity":null,)"
            R"("updatedAt":9})");

  // The color is a signed number and goes out as plain decimal with its sign. An unsigned or
  // hexadecimal form would change the bytes.
  EXPECT_EQ(json::to_compact_string(StudyTag{"t", "w", "Maths", -16777216}),
            R"({"id":"t","workspaceId":"w","name":"Maths","color":-16777216})");
  EXPECT_EQ(json::to_compact_string(DayOff{"d", "w", "Noël", 5, 9, std::nullopt, 7}),
            R"({"id":"d","workspaceId":"w","name":"Noël","startsOn":5,"endsOn":9,"source":null,"updatedAt":7})");
  // A delay row: offsetMinutes and offsetUnit are set together and remindAt is null, since a
  // reminder is either a delay or a fixed time. The delay stays in minutes beside its unit, so 90
  // is written as given and not converted.
  EXPECT_EQ(json::to_compact_string(StudyReminder{"r", 90, "minutes", std::nullopt, 3}),
            R"({"id":"r","offsetMinutes":90,"offsetUnit":"minutes","remindAt":null,"firedAt":3})");

  // As with the event, the fields not set here show their defaults. The plain numbers sortOrder,
  // priority and createdAt come out as 0, whereas the optional dueAt, remindAt and completedAt
  // come out as null.
  StudyAssignment task;
  task.id = "a";
  task.workspace_id = "w";
  task.title = "T";
  task.kind = "task";
  task.marker = "checkbox";
  task.status = "todo";
  // A tag inside a task is written with the same four keys in the same order as the tag written
  // alone above, so a change to the tag record alters this text too.
  task.tags = {{"t", "w", "b", 1}};
  EXPECT_EQ(assignment_to_json(task),
            R"({"id":"a","workspaceId":"w","subjectId":null,"subjectName":null,"subjectColor":0,"pageId":null,)"
            R"("title":"T","description":null,"kind":"task","marker":"checkbox","sortOrder":0,"dueAt":null,)"
            R"("allDay":false,"remindAt":null,"status":"todo","priority":0,"completedAt":null,"createdAt":0,)"
            R"("parentId":null,"tags":[{"id":"t","workspaceId":"w","name":"b","color":1}]})");
}

}  // namespace
