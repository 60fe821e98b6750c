-- One-off deadline and reminder events become assignments.
CREATE TEMP TABLE migration_collected_events AS
  SELECT e.id AS event_id,
         printf('%012x', e.created_at & 281474976710655) AS stamp,
         lower(hex(randomblob(10))) AS random,
         (SELECT IFNULL(MAX(a.sort_order), -1) + 1 FROM study_assignments a WHERE a.subject_id IS e.subject_id)
           + ROW_NUMBER() OVER (PARTITION BY e.workspace_id, e.subject_id ORDER BY e.starts_at, e.created_at, e.id) - 1
           AS sort_order
  FROM study_events e
  WHERE e.event_type IN ('deadline', 'reminder') AND e.recurrence IS NULL;

CREATE TEMP TABLE migration_new_assignment_ids AS
  SELECT event_id,
         substr(stamp, 1, 8) || '-' || substr(stamp, 9, 4) || '-7' || substr(random, 1, 3) || '-'
           || substr('89ab', (instr('0123456789abcdef', substr(random, 4, 1)) - 1) % 4 + 1, 1)
           || substr(random, 5, 3) || '-' || substr(random, 8, 12) AS assignment_id,
         sort_order
  FROM migration_collected_events;

-- Assignments without a subject row cannot be carried over.
CREATE TEMP TABLE migration_dropped_assignments AS
  SELECT a.id FROM study_assignments a
  WHERE NOT EXISTS (SELECT 1 FROM study_subjects s WHERE s.id = a.subject_id);

CREATE TABLE study_assignments_new (
  id TEXT NOT NULL PRIMARY KEY,
  workspace_id TEXT NOT NULL REFERENCES workspaces(id) ON DELETE CASCADE,
  subject_id TEXT REFERENCES study_subjects(id) ON DELETE CASCADE,
  page_id TEXT REFERENCES pages(id) ON DELETE SET NULL,
  title TEXT NOT NULL,
  description TEXT,
  kind TEXT NOT NULL DEFAULT 'task' CHECK (kind IN ('homework', 'task')),
  marker TEXT NOT NULL DEFAULT 'checkbox' CHECK (marker IN ('checkbox', 'bullet')),
  sort_order INTEGER NOT NULL DEFAULT 0,
  due_at INTEGER,
  all_day INTEGER NOT NULL DEFAULT 0 CHECK (all_day IN (0, 1)),
  remind_at INTEGER,
  status TEXT NOT NULL DEFAULT 'todo' CHECK (status IN ('todo', 'in_progress', 'done', 'cancelled')),
  priority INTEGER NOT NULL DEFAULT 2 CHECK (priority BETWEEN 0 AND 4),
  completed_at INTEGER,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
) STRICT;

INSERT INTO study_assignments_new (id, workspace_id, subject_id, page_id, title, description, kind, marker, sort_order,
                                   due_at, all_day, remind_at, status, priority, completed_at, created_at, updated_at)
  SELECT a.id, s.workspace_id, a.subject_id, a.page_id, a.title, a.description,
         CASE WHEN a.kind = 'reminder' THEN 'task' ELSE a.kind END, a.marker, a.sort_order,
         a.due_at, 0, CASE WHEN a.kind = 'reminder' THEN IFNULL(a.remind_at, a.due_at) ELSE a.remind_at END,
         a.status, a.priority, a.completed_at, a.created_at, a.updated_at
  FROM study_assignments a JOIN study_subjects s ON s.id = a.subject_id;

INSERT INTO study_assignments_new (id, workspace_id, subject_id, page_id, title, description, kind, marker, sort_order,
                                   due_at, all_day, remind_at, status, priority, completed_at, created_at, updated_at)
  SELECT n.assignment_id, e.workspace_id, e.subject_id, NULL, e.title, e.notes, 'task', 'checkbox', n.sort_order,
         e.starts_at, 0, e.remind_at, 'todo', 2, NULL, e.created_at, e.updated_at
  FROM migration_new_assignment_ids n JOIN study_events e ON e.id = n.event_id;

DROP TABLE study_assignments;
ALTER TABLE study_assignments_new RENAME TO study_assignments;

INSERT OR IGNORE INTO study_assignment_tags (assignment_id, tag_id)
  SELECT n.assignment_id, t.tag_id FROM study_event_tags t JOIN migration_new_assignment_ids n ON n.event_id = t.event_id;
DELETE FROM study_event_tags WHERE event_id IN (SELECT event_id FROM migration_collected_events);

-- The tag links of the assignments that were not carried over go with them.
DELETE FROM study_assignment_tags WHERE assignment_id IN (SELECT id FROM migration_dropped_assignments);

CREATE TABLE study_events_new (
  id TEXT NOT NULL PRIMARY KEY,
  workspace_id TEXT NOT NULL REFERENCES workspaces(id) ON DELETE CASCADE,
  subject_id TEXT REFERENCES study_subjects(id) ON DELETE CASCADE,
  assignment_id TEXT REFERENCES study_assignments(id) ON DELETE CASCADE,
  grade_id TEXT REFERENCES study_grades(id) ON DELETE SET NULL,
  title TEXT NOT NULL,
  event_type TEXT NOT NULL DEFAULT 'exam' CHECK (event_type IN ('exam', 'lecture', 'other')),
  starts_at INTEGER NOT NULL,
  ends_at INTEGER,
  all_day INTEGER NOT NULL DEFAULT 0 CHECK (all_day IN (0, 1)),
  location TEXT,
  notes TEXT,
  remind_at INTEGER,
  recurrence TEXT,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
) STRICT;

-- Events linked to an assignment that was not carried over stay, unlinked.
INSERT INTO study_events_new (id, workspace_id, subject_id, assignment_id, grade_id, title, event_type, starts_at, ends_at,
                              all_day, location, notes, remind_at, recurrence, created_at, updated_at)
  SELECT e.id, e.workspace_id, e.subject_id,
         CASE WHEN e.assignment_id IN (SELECT id FROM migration_dropped_assignments) THEN NULL ELSE e.assignment_id END,
         e.grade_id, e.title,
         CASE WHEN e.event_type IN ('deadline', 'reminder') THEN 'other' ELSE e.event_type END,
         e.starts_at, e.ends_at, 0, e.location, e.notes, e.remind_at, e.recurrence, e.created_at, e.updated_at
  FROM study_events e
  WHERE e.id NOT IN (SELECT event_id FROM migration_collected_events);

DROP TABLE study_events;
ALTER TABLE study_events_new RENAME TO study_events;

DROP TABLE migration_new_assignment_ids;
DROP TABLE migration_collected_events;
DROP TABLE migration_dropped_assignments;

CREATE INDEX idx_study_assignments_due ON study_assignments (status, due_at);
CREATE INDEX idx_study_assignments_workspace ON study_assignments (workspace_id, due_at);
CREATE INDEX idx_study_assignments_order ON study_assignments (subject_id, sort_order);
CREATE INDEX idx_study_assignments_remind ON study_assignments (status, remind_at);
CREATE INDEX idx_study_events_calendar ON study_events (workspace_id, starts_at);
CREATE INDEX idx_study_events_remind ON study_events (workspace_id, remind_at);
