ALTER TABLE study_terms ADD COLUMN alternates_weeks INTEGER NOT NULL DEFAULT 0 CHECK (alternates_weeks IN (0, 1));
ALTER TABLE study_terms ADD COLUMN week_a_offset INTEGER NOT NULL DEFAULT 0 CHECK (week_a_offset IN (0, 1));
