PRAGMA foreign_keys = ON;

CREATE TABLE workspaces (
  id TEXT NOT NULL PRIMARY KEY,
  name TEXT NOT NULL,
  kind TEXT NOT NULL DEFAULT 'generic' CHECK (kind IN ('generic', 'study')),
  vault_path TEXT NOT NULL UNIQUE,
  wrapped_key BLOB,
  icon TEXT,
  sort_order INTEGER NOT NULL DEFAULT 0,
  sync_mode TEXT NOT NULL DEFAULT 'local' CHECK (sync_mode IN ('local', 'self_hosted', 'cloud')),
  sync_endpoint TEXT,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  deleted_at INTEGER
) STRICT;

CREATE TABLE settings (
  id TEXT NOT NULL PRIMARY KEY,
  workspace_id TEXT REFERENCES workspaces(id) ON DELETE CASCADE,
  key TEXT NOT NULL,
  value TEXT NOT NULL,
  updated_at INTEGER NOT NULL
) STRICT;

CREATE TABLE pages (
  id TEXT NOT NULL PRIMARY KEY,
  workspace_id TEXT NOT NULL REFERENCES workspaces(id) ON DELETE CASCADE,
  parent_id TEXT REFERENCES pages(id) ON DELETE CASCADE,
  title TEXT NOT NULL DEFAULT 'Untitled',
  page_type TEXT NOT NULL DEFAULT 'markdown' CHECK (page_type IN ('folder', 'markdown', 'canvas', 'pdf')),
  file_path TEXT,
  paper_style TEXT NOT NULL DEFAULT 'blank' CHECK (paper_style IN ('blank', 'grid', 'lined', 'dotted')),
  icon TEXT,
  sort_order INTEGER NOT NULL DEFAULT 0,
  is_favorite INTEGER NOT NULL DEFAULT 0 CHECK (is_favorite IN (0, 1)),
  revision INTEGER NOT NULL DEFAULT 1,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  deleted_at INTEGER,
  layout_mode TEXT NOT NULL DEFAULT 'continuous' CHECK (layout_mode IN ('continuous', 'paginated')),
  paper_size TEXT NOT NULL DEFAULT 'a4' CHECK (paper_size IN ('a4', 'a5', 'letter')),
  orientation TEXT NOT NULL DEFAULT 'portrait' CHECK (orientation IN ('portrait', 'landscape')),
  margin_mm REAL NOT NULL DEFAULT 20 CHECK (margin_mm BETWEEN 5 AND 50),
  heading_numbering TEXT NOT NULL DEFAULT 'none' CHECK (heading_numbering IN ('none', 'decimal', 'outline'))
) STRICT;

CREATE TABLE blocks (
  id TEXT NOT NULL PRIMARY KEY,
  page_id TEXT NOT NULL REFERENCES pages(id) ON DELETE CASCADE,
  parent_block_id TEXT REFERENCES blocks(id) ON DELETE CASCADE,
  block_type TEXT NOT NULL DEFAULT 'paragraph',
  content TEXT NOT NULL DEFAULT '',
  attributes TEXT NOT NULL DEFAULT '{}',
  sort_order INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
) STRICT;

CREATE TABLE assets (
  id TEXT NOT NULL PRIMARY KEY,
  workspace_id TEXT NOT NULL REFERENCES workspaces(id) ON DELETE CASCADE,
  page_id TEXT REFERENCES pages(id) ON DELETE SET NULL,
  content_hash TEXT NOT NULL,
  mime_type TEXT NOT NULL,
  byte_size INTEGER NOT NULL CHECK (byte_size >= 0),
  original_name TEXT,
  is_encrypted INTEGER NOT NULL DEFAULT 0 CHECK (is_encrypted IN (0, 1)),
  created_at INTEGER NOT NULL
) STRICT;

CREATE TABLE ink_layers (
  id TEXT NOT NULL PRIMARY KEY,
  page_id TEXT NOT NULL REFERENCES pages(id) ON DELETE CASCADE,
  pdf_page_index INTEGER CHECK (pdf_page_index IS NULL OR pdf_page_index >= 0),
  paper_style TEXT NOT NULL DEFAULT 'blank' CHECK (paper_style IN ('blank', 'grid', 'lined', 'dotted')),
  width REAL NOT NULL DEFAULT 0,
  height REAL NOT NULL DEFAULT 0,
  revision INTEGER NOT NULL DEFAULT 1,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
) STRICT;

CREATE TABLE ink_strokes (
  id TEXT NOT NULL PRIMARY KEY,
  layer_id TEXT NOT NULL REFERENCES ink_layers(id) ON DELETE CASCADE,
  tool TEXT NOT NULL DEFAULT 'pen' CHECK (tool IN ('pen', 'marker', 'highlighter', 'eraser')),
  color INTEGER NOT NULL DEFAULT 0,
  width REAL NOT NULL DEFAULT 1.0 CHECK (width > 0),
  points BLOB NOT NULL,
  point_count INTEGER NOT NULL CHECK (point_count >= 0),
  bbox_min_x REAL NOT NULL DEFAULT 0,
  bbox_min_y REAL NOT NULL DEFAULT 0,
  bbox_max_x REAL NOT NULL DEFAULT 0,
  bbox_max_y REAL NOT NULL DEFAULT 0,
  z_index INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL,
  anchor_block_id TEXT,
  anchor_x REAL,
  anchor_y REAL,
  pen TEXT CHECK (pen IS NULL OR pen IN ('fountain', 'ballpoint', 'brush')),
  ribbon TEXT CHECK (ribbon IS NULL OR ribbon IN ('hidden', 'revealed')),
  audio_anchor TEXT,
  pen_model INTEGER CHECK (pen_model IS NULL OR pen_model = 2),
  pen_sharpness INTEGER CHECK (pen_sharpness IS NULL OR pen_sharpness IN (0, 25, 50, 75, 100)),
  pen_pressure INTEGER CHECK (pen_pressure IS NULL OR pen_pressure IN (0, 25, 50, 75, 100))
) STRICT;

CREATE TABLE pdf_annotations (
  id TEXT NOT NULL PRIMARY KEY,
  page_id TEXT NOT NULL REFERENCES pages(id) ON DELETE CASCADE,
  asset_id TEXT NOT NULL REFERENCES assets(id) ON DELETE CASCADE,
  pdf_page_index INTEGER NOT NULL CHECK (pdf_page_index >= 0),
  annotation_type TEXT NOT NULL CHECK (annotation_type IN ('highlight', 'underline', 'strikeout', 'note', 'text', 'shape')),
  rect_x REAL NOT NULL,
  rect_y REAL NOT NULL,
  rect_width REAL NOT NULL CHECK (rect_width >= 0),
  rect_height REAL NOT NULL CHECK (rect_height >= 0),
  color INTEGER NOT NULL DEFAULT 0,
  content TEXT,
  rich_content TEXT,
  font_size REAL NOT NULL DEFAULT 14 CHECK (font_size > 0),
  background INTEGER,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
) STRICT;

CREATE TABLE pdf_inserted_pages (
  id TEXT NOT NULL PRIMARY KEY,
  asset_id TEXT NOT NULL REFERENCES assets(id) ON DELETE CASCADE,
  after_page_index INTEGER NOT NULL CHECK (after_page_index >= -1),
  paper_style TEXT NOT NULL DEFAULT 'blank' CHECK (paper_style IN ('blank', 'grid', 'lined', 'dotted')),
  width REAL NOT NULL CHECK (width > 0),
  height REAL NOT NULL CHECK (height > 0),
  sort_order INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL
) STRICT;

CREATE TABLE study_terms (
  id TEXT NOT NULL PRIMARY KEY,
  workspace_id TEXT NOT NULL REFERENCES workspaces(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  starts_on INTEGER,
  ends_on INTEGER,
  is_active INTEGER NOT NULL DEFAULT 0 CHECK (is_active IN (0, 1)),
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  alternates_weeks INTEGER NOT NULL DEFAULT 0 CHECK (alternates_weeks IN (0, 1)),
  week_a_offset INTEGER NOT NULL DEFAULT 0 CHECK (week_a_offset IN (0, 1))
) STRICT;

CREATE TABLE study_subjects (
  id TEXT NOT NULL PRIMARY KEY,
  workspace_id TEXT NOT NULL REFERENCES workspaces(id) ON DELETE CASCADE,
  term_id TEXT REFERENCES study_terms(id) ON DELETE SET NULL,
  root_page_id TEXT REFERENCES pages(id) ON DELETE SET NULL,
  name TEXT NOT NULL,
  code TEXT,
  teacher TEXT,
  color INTEGER NOT NULL DEFAULT 0,
  coefficient REAL NOT NULL DEFAULT 1.0 CHECK (coefficient >= 0),
  target_grade REAL,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  deleted_at INTEGER,
  default_grade_scale REAL CHECK (default_grade_scale IS NULL OR default_grade_scale > 0)
) STRICT;

CREATE TABLE study_grades (
  id TEXT NOT NULL PRIMARY KEY,
  subject_id TEXT NOT NULL REFERENCES study_subjects(id) ON DELETE CASCADE,
  label TEXT NOT NULL,
  value REAL NOT NULL CHECK (value >= 0),
  max_value REAL NOT NULL DEFAULT 6.0 CHECK (max_value > 0),
  weight REAL NOT NULL DEFAULT 1.0 CHECK (weight >= 0),
  graded_on INTEGER,
  comment TEXT,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
) STRICT;

CREATE TABLE study_assignments (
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
  updated_at INTEGER NOT NULL,
  parent_id TEXT REFERENCES study_assignments(id) ON DELETE CASCADE
) STRICT;

CREATE TABLE study_events (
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
  updated_at INTEGER NOT NULL,
  occurrence_status TEXT CHECK (occurrence_status IN ('cancelled', 'moved')),
  original_event_id TEXT REFERENCES study_events(id) ON DELETE SET NULL,
  original_occurrence_start INTEGER,
  cancellation_reason TEXT
) STRICT;

CREATE TABLE study_tags (
  id TEXT NOT NULL PRIMARY KEY,
  workspace_id TEXT NOT NULL REFERENCES workspaces(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  color INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  UNIQUE (workspace_id, name)
) STRICT;

CREATE TABLE study_assignment_tags (
  assignment_id TEXT NOT NULL REFERENCES study_assignments(id) ON DELETE CASCADE,
  tag_id TEXT NOT NULL REFERENCES study_tags(id) ON DELETE CASCADE,
  PRIMARY KEY (assignment_id, tag_id)
) STRICT;

CREATE TABLE study_event_tags (
  event_id TEXT NOT NULL REFERENCES study_events(id) ON DELETE CASCADE,
  tag_id TEXT NOT NULL REFERENCES study_tags(id) ON DELETE CASCADE,
  PRIMARY KEY (event_id, tag_id)
) STRICT;

CREATE TABLE sync_queue (
  id TEXT NOT NULL PRIMARY KEY,
  workspace_id TEXT NOT NULL REFERENCES workspaces(id) ON DELETE CASCADE,
  entity_table TEXT NOT NULL,
  entity_id TEXT NOT NULL,
  operation TEXT NOT NULL CHECK (operation IN ('upsert', 'delete')),
  local_revision INTEGER NOT NULL DEFAULT 1,
  payload_hash TEXT,
  attempt_count INTEGER NOT NULL DEFAULT 0 CHECK (attempt_count >= 0),
  last_error TEXT,
  created_at INTEGER NOT NULL
) STRICT;

CREATE TABLE sync_state (
  id TEXT NOT NULL PRIMARY KEY,
  workspace_id TEXT NOT NULL REFERENCES workspaces(id) ON DELETE CASCADE,
  entity_table TEXT NOT NULL,
  entity_id TEXT NOT NULL,
  remote_revision INTEGER NOT NULL DEFAULT 0,
  remote_cursor TEXT,
  synced_at INTEGER NOT NULL
) STRICT;

CREATE TABLE crypto_keys (
  id TEXT NOT NULL PRIMARY KEY,
  workspace_id TEXT REFERENCES workspaces(id) ON DELETE CASCADE,
  purpose TEXT NOT NULL CHECK (purpose IN ('master', 'workspace', 'device')),
  algorithm TEXT NOT NULL DEFAULT 'xchacha20poly1305',
  kdf TEXT NOT NULL DEFAULT 'argon2id',
  kdf_salt BLOB NOT NULL,
  kdf_memory_kib INTEGER NOT NULL DEFAULT 262144 CHECK (kdf_memory_kib > 0),
  kdf_iterations INTEGER NOT NULL DEFAULT 3 CHECK (kdf_iterations > 0),
  kdf_parallelism INTEGER NOT NULL DEFAULT 1 CHECK (kdf_parallelism > 0),
  wrapped_key BLOB NOT NULL,
  nonce BLOB NOT NULL,
  created_at INTEGER NOT NULL,
  rotated_at INTEGER
) STRICT;

CREATE TABLE page_versions (
  id TEXT NOT NULL PRIMARY KEY,
  page_id TEXT NOT NULL REFERENCES pages(id) ON DELETE CASCADE,
  title TEXT NOT NULL,
  markdown TEXT NOT NULL,
  revision INTEGER NOT NULL,
  created_at INTEGER NOT NULL
) STRICT;

CREATE TABLE pdf_versions (
  id TEXT NOT NULL PRIMARY KEY,
  page_id TEXT NOT NULL REFERENCES pages(id) ON DELETE CASCADE,
  title TEXT NOT NULL,
  file_path TEXT NOT NULL,
  content_hash TEXT NOT NULL,
  byte_size INTEGER NOT NULL CHECK (byte_size >= 0),
  page_count INTEGER,
  rows TEXT NOT NULL,
  created_at INTEGER NOT NULL
) STRICT;

CREATE TABLE page_links (
  source_page_id TEXT NOT NULL REFERENCES pages(id) ON DELETE CASCADE,
  target_page_id TEXT NOT NULL REFERENCES pages(id) ON DELETE CASCADE,
  created_at INTEGER NOT NULL,
  PRIMARY KEY (source_page_id, target_page_id)
) STRICT;

CREATE TABLE collections (
  id TEXT NOT NULL PRIMARY KEY,
  workspace_id TEXT NOT NULL REFERENCES workspaces(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  view_type TEXT NOT NULL DEFAULT 'table' CHECK (view_type IN ('table', 'board', 'gallery', 'list')),
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
) STRICT;

CREATE TABLE collection_properties (
  id TEXT NOT NULL PRIMARY KEY,
  collection_id TEXT NOT NULL REFERENCES collections(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  property_type TEXT NOT NULL CHECK (property_type IN ('text', 'number', 'checkbox', 'date', 'select', 'relation', 'rollup', 'formula')),
  config TEXT NOT NULL DEFAULT '{}',
  sort_order INTEGER NOT NULL DEFAULT 0
) STRICT;

CREATE TABLE collection_rows (
  id TEXT NOT NULL PRIMARY KEY,
  collection_id TEXT NOT NULL REFERENCES collections(id) ON DELETE CASCADE,
  title TEXT NOT NULL DEFAULT 'Untitled',
  sort_order INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
) STRICT;

CREATE TABLE collection_values (
  row_id TEXT NOT NULL REFERENCES collection_rows(id) ON DELETE CASCADE,
  property_id TEXT NOT NULL REFERENCES collection_properties(id) ON DELETE CASCADE,
  value TEXT NOT NULL DEFAULT '',
  PRIMARY KEY (row_id, property_id)
) STRICT;

CREATE TABLE search_documents (
  entity_type TEXT NOT NULL,
  entity_id TEXT NOT NULL,
  workspace_id TEXT NOT NULL REFERENCES workspaces(id) ON DELETE CASCADE,
  title TEXT NOT NULL,
  body TEXT NOT NULL DEFAULT '',
  updated_at INTEGER NOT NULL,
  PRIMARY KEY (entity_type, entity_id)
) STRICT;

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

CREATE TABLE study_time_slots (
  id TEXT NOT NULL PRIMARY KEY,
  workspace_id TEXT NOT NULL REFERENCES workspaces(id) ON DELETE CASCADE,
  name TEXT NOT NULL CHECK (length(trim(name)) > 0),
  start_minute INTEGER NOT NULL CHECK (start_minute >= 0 AND start_minute < 1440),
  end_minute INTEGER NOT NULL CHECK (end_minute > start_minute AND end_minute <= 1440),
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
) STRICT;

CREATE TABLE study_timetable_entries (
  id TEXT NOT NULL PRIMARY KEY,
  workspace_id TEXT NOT NULL REFERENCES workspaces(id) ON DELETE CASCADE,
  term_id TEXT NOT NULL REFERENCES study_terms(id) ON DELETE CASCADE,
  subject_id TEXT NOT NULL REFERENCES study_subjects(id) ON DELETE CASCADE,
  weekday INTEGER NOT NULL CHECK (weekday BETWEEN 0 AND 6),
  week_parity TEXT CHECK (week_parity IN ('A', 'B')),
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  start_minute INTEGER CHECK (start_minute >= 0 AND start_minute < 1440),
  end_minute INTEGER CHECK ((end_minute IS NULL) = (start_minute IS NULL) AND end_minute > start_minute AND end_minute <= 1440)
) STRICT;

CREATE TABLE study_timetable_entry_slots (
  entry_id TEXT NOT NULL REFERENCES study_timetable_entries(id) ON DELETE CASCADE,
  slot_id TEXT NOT NULL REFERENCES study_time_slots(id),
  PRIMARY KEY (entry_id, slot_id)
) STRICT;

CREATE TABLE study_timetable_entry_events (
  event_id TEXT NOT NULL PRIMARY KEY REFERENCES study_events(id) ON DELETE CASCADE,
  entry_id TEXT NOT NULL REFERENCES study_timetable_entries(id) ON DELETE CASCADE
) STRICT;

CREATE TABLE study_days_off (
  id TEXT NOT NULL PRIMARY KEY,
  workspace_id TEXT NOT NULL REFERENCES workspaces(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  starts_on INTEGER NOT NULL,
  ends_on INTEGER NOT NULL,
  source TEXT,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  CHECK (ends_on >= starts_on)
) STRICT;

CREATE TABLE study_calendar_sources (
  id TEXT NOT NULL PRIMARY KEY,
  workspace_id TEXT NOT NULL REFERENCES workspaces(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  location TEXT NOT NULL,
  kind TEXT NOT NULL CHECK (kind IN ('file', 'url')),
  subject_id TEXT REFERENCES study_subjects(id) ON DELETE SET NULL,
  updated_at INTEGER NOT NULL,
  UNIQUE (workspace_id, location)
) STRICT;

CREATE TABLE study_calendar_items (
  source_id TEXT NOT NULL REFERENCES study_calendar_sources(id) ON DELETE CASCADE,
  uid TEXT NOT NULL,
  recurrence_id TEXT NOT NULL,
  event_id TEXT REFERENCES study_events(id) ON DELETE SET NULL,
  baseline TEXT NOT NULL,
  PRIMARY KEY (source_id, uid, recurrence_id)
) STRICT;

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

CREATE TABLE user_templates (
  id TEXT NOT NULL PRIMARY KEY,
  workspace_id TEXT NOT NULL REFERENCES workspaces(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  kind TEXT NOT NULL CHECK (kind IN ('page', 'subtree', 'database')),
  template TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
) STRICT;

CREATE TABLE library_elements (
  id TEXT NOT NULL PRIMARY KEY,
  workspace_id TEXT NOT NULL REFERENCES workspaces(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  kind TEXT NOT NULL CHECK (kind IN ('ink', 'image')),
  content TEXT NOT NULL,
  width REAL NOT NULL CHECK (width >= 0),
  height REAL NOT NULL CHECK (height >= 0),
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
) STRICT;
