-- Every subtask takes the kind of the root of its tree. The walk starts at the
-- children of roots, so trees without subtasks cost nothing.
WITH RECURSIVE tree(id, root_kind) AS (
  SELECT child.id, root.kind FROM study_assignments child
    JOIN study_assignments root ON root.id = child.parent_id
    WHERE root.parent_id IS NULL
  UNION ALL
  SELECT a.id, tree.root_kind FROM study_assignments a JOIN tree ON a.parent_id = tree.id
)
UPDATE study_assignments SET kind = tree.root_kind
  FROM tree
  WHERE tree.id = study_assignments.id;
