CREATE TABLE task_document_files (
  id TEXT NOT NULL PRIMARY KEY,
  workspace_id TEXT NOT NULL REFERENCES workspaces(id) ON DELETE CASCADE,
  asset_id TEXT NOT NULL REFERENCES assets(id) ON DELETE CASCADE,
  file_path TEXT NOT NULL,
  original_name TEXT NOT NULL,
  created_at INTEGER NOT NULL
) STRICT;

CREATE TABLE task_document_links (
  id TEXT NOT NULL PRIMARY KEY,
  assignment_id TEXT NOT NULL REFERENCES study_assignments(id) ON DELETE CASCADE,
  workspace_id TEXT NOT NULL REFERENCES workspaces(id) ON DELETE CASCADE,
  page_id TEXT REFERENCES pages(id) ON DELETE CASCADE,
  file_id TEXT REFERENCES task_document_files(id) ON DELETE CASCADE,
  pdf_page_index INTEGER CHECK (pdf_page_index IS NULL OR pdf_page_index >= 0),
  rect_x REAL,
  rect_y REAL,
  rect_width REAL,
  rect_height REAL,
  created_at INTEGER NOT NULL,
  CHECK ((page_id IS NOT NULL) != (file_id IS NOT NULL)),
  CHECK (file_id IS NULL OR pdf_page_index IS NULL),
  CHECK ((rect_x IS NULL AND rect_y IS NULL AND rect_width IS NULL AND rect_height IS NULL) OR (pdf_page_index IS NOT NULL AND rect_x IS NOT NULL AND rect_y IS NOT NULL AND rect_width IS NOT NULL AND rect_height IS NOT NULL AND rect_x >= 0 AND rect_y >= 0 AND rect_width > 0 AND rect_height > 0 AND rect_x + rect_width <= 1 AND rect_y + rect_height <= 1))
) STRICT;

CREATE INDEX idx_task_document_files_workspace ON task_document_files (workspace_id);
CREATE INDEX idx_task_document_links_assignment ON task_document_links (assignment_id);
CREATE INDEX idx_task_document_links_page ON task_document_links (page_id, pdf_page_index);
