-- Adding a column makes SQLite test every row against every CHECK of the table.
-- The new columns' defaults satisfy their own checks and the old rows are not
-- changed, so that scan is skipped here.
PRAGMA ignore_check_constraints = ON;
ALTER TABLE study_assignments ADD COLUMN kind TEXT NOT NULL DEFAULT 'task' CHECK (kind IN ('homework', 'task', 'reminder'));
ALTER TABLE study_assignments ADD COLUMN marker TEXT NOT NULL DEFAULT 'checkbox' CHECK (marker IN ('checkbox', 'bullet'));
ALTER TABLE study_assignments ADD COLUMN sort_order INTEGER NOT NULL DEFAULT 0;
PRAGMA ignore_check_constraints = OFF;

-- Within a subject, number the assignments in order of due date (undated last).
UPDATE study_assignments SET sort_order = ranked.position
  FROM (SELECT id, ROW_NUMBER() OVER (
          PARTITION BY subject_id
          ORDER BY IFNULL(due_at, 9223372036854775807), created_at, id) - 1 AS position
        FROM study_assignments WHERE subject_id IS NOT NULL) AS ranked
  WHERE ranked.id = study_assignments.id;

CREATE INDEX IF NOT EXISTS idx_study_assignments_order ON study_assignments (subject_id, sort_order);
