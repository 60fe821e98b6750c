ALTER TABLE study_subjects ADD COLUMN default_grade_scale REAL CHECK (default_grade_scale IS NULL OR default_grade_scale > 0);
