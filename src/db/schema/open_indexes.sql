-- Indexes that every open makes when they are missing, without a new schema
-- version: an older build opening the file ignores an extra index.
--
-- The cascade of a deleted block looks up the rows that name it as their
-- parent; without this index each deleted row scans the whole table, so a
-- save that replaces every block of a large page grows quadratically.
CREATE INDEX IF NOT EXISTS idx_blocks_parent_block_id ON blocks (parent_block_id);

-- The planner's summary reads what is still to come: the open tasks, the
-- events that can still take place, the exams without a grade. These keep
-- its cost to those rows, not to every task and event of past years.
CREATE INDEX IF NOT EXISTS idx_study_assignments_open ON study_assignments (workspace_id)
  WHERE status IN ('todo', 'in_progress');
CREATE INDEX IF NOT EXISTS idx_study_events_ends ON study_events (ends_at);
CREATE INDEX IF NOT EXISTS idx_study_events_series ON study_events (workspace_id) WHERE recurrence IS NOT NULL;
CREATE INDEX IF NOT EXISTS idx_study_events_ungraded_exams ON study_events (workspace_id, starts_at)
  WHERE event_type = 'exam' AND recurrence IS NULL AND grade_id IS NULL;
