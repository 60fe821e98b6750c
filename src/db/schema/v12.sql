-- Every subtask takes the kind of the root of its tree.
WITH RECURSIVE tree(id, root_kind) AS (
  SELECT id, kind FROM study_assignments WHERE parent_id IS NULL
  UNION ALL
  SELECT a.id, tree.root_kind FROM study_assignments a JOIN tree ON a.parent_id = tree.id
)
UPDATE study_assignments SET kind = tree.root_kind
  FROM tree
  WHERE tree.id = study_assignments.id AND study_assignments.parent_id IS NOT NULL;
