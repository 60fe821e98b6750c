CREATE TABLE study_reminders (
  id TEXT NOT NULL PRIMARY KEY,
  assignment_id TEXT REFERENCES study_assignments(id) ON DELETE CASCADE,
  event_id TEXT REFERENCES study_events(id) ON DELETE CASCADE,
  offset_minutes INTEGER CHECK (offset_minutes >= 0),
  offset_unit TEXT CHECK (offset_unit IN ('minutes', 'hours', 'days')),
  remind_at INTEGER,
  created_at INTEGER NOT NULL,
  fired_at INTEGER,
  CHECK ((assignment_id IS NULL) <> (event_id IS NULL)),
  CHECK ((offset_minutes IS NULL) <> (remind_at IS NULL)),
  CHECK ((offset_minutes IS NULL) = (offset_unit IS NULL)),
  CHECK (offset_unit IS NOT 'hours' OR offset_minutes % 60 = 0),
  CHECK (offset_unit IS NOT 'days' OR offset_minutes % 1440 = 0)
) STRICT;

CREATE INDEX idx_study_reminders_assignment ON study_reminders (assignment_id);
CREATE INDEX idx_study_reminders_event ON study_reminders (event_id);
CREATE UNIQUE INDEX idx_study_reminders_assignment_offset ON study_reminders (assignment_id, offset_minutes) WHERE assignment_id IS NOT NULL AND offset_minutes IS NOT NULL;
CREATE UNIQUE INDEX idx_study_reminders_assignment_at ON study_reminders (assignment_id, remind_at) WHERE assignment_id IS NOT NULL AND remind_at IS NOT NULL;
CREATE UNIQUE INDEX idx_study_reminders_event_offset ON study_reminders (event_id, offset_minutes) WHERE event_id IS NOT NULL AND offset_minutes IS NOT NULL;
CREATE UNIQUE INDEX idx_study_reminders_event_at ON study_reminders (event_id, remind_at) WHERE event_id IS NOT NULL AND remind_at IS NOT NULL;

-- Every stored reminder instant becomes a reminder: relative to the due instant or start when it is
-- a whole number of minutes before it, absolute otherwise.
INSERT INTO study_reminders (id, assignment_id, event_id, offset_minutes, offset_unit, remind_at, created_at)
  SELECT 'reminder-a-' || id, id, NULL,
         CASE WHEN relative THEN (due_at - remind_at) / 60000 END,
         CASE WHEN relative THEN CASE WHEN (due_at - remind_at) % 3600000 = 0 THEN 'hours' ELSE 'minutes' END END,
         CASE WHEN relative THEN NULL ELSE remind_at END,
         updated_at
  FROM (SELECT id, remind_at, due_at, updated_at,
               due_at IS NOT NULL AND remind_at <= due_at AND (due_at - remind_at) % 60000 = 0 AS relative
        FROM study_assignments WHERE remind_at IS NOT NULL);

INSERT INTO study_reminders (id, assignment_id, event_id, offset_minutes, offset_unit, remind_at, created_at)
  SELECT 'reminder-e-' || id, NULL, id,
         CASE WHEN relative THEN (starts_at - remind_at) / 60000 END,
         CASE WHEN relative THEN CASE WHEN (starts_at - remind_at) % 3600000 = 0 THEN 'hours' ELSE 'minutes' END END,
         CASE WHEN relative THEN NULL ELSE remind_at END,
         updated_at
  FROM (SELECT id, remind_at, starts_at, updated_at,
               starts_at IS NOT NULL AND remind_at <= starts_at AND (starts_at - remind_at) % 60000 = 0 AS relative
        FROM study_events WHERE remind_at IS NOT NULL);
