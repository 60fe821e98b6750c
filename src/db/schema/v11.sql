ALTER TABLE study_assignments ADD COLUMN parent_id TEXT REFERENCES study_assignments(id) ON DELETE CASCADE;
CREATE INDEX idx_study_assignments_parent ON study_assignments (parent_id, sort_order);
