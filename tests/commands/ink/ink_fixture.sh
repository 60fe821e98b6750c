# Sourced by the ink command tests after tests/commands/page/page_fixture.sh.

# layer ID PAGE INDEX: an ink layer row (INDEX "NULL" for the page's own).
layer() {
  q "INSERT INTO ink_layers (id, page_id, pdf_page_index, created_at, updated_at) VALUES ('$1', '$2', $3, 0, 0)"
}
# stroke ID LAYER Z [COLUMN=VALUE ...]: a one-point stroke at (1, 2), box
# included, then the given columns set with sqlite3.
stroke() {
  local id=$1 layer=$2 z=$3
  shift 3
  q "INSERT INTO ink_strokes (id, layer_id, points, point_count, bbox_min_x, bbox_min_y, bbox_max_x, bbox_max_y,
     z_index, created_at) VALUES ('$id', '$layer', X'0000803F00000040000000000000000000000000', 1, 1, 2, 1, 2, $z, 0)"
  local set
  for set in "$@"; do q "PRAGMA ignore_check_constraints = ON; UPDATE ink_strokes SET $set WHERE id = '$id'"; done
}
# revisions LAYER: "layer revision/page revision".
revisions() {
  q "SELECT l.revision || '/' || p.revision FROM ink_layers l JOIN pages p ON p.id = l.page_id WHERE l.id = '$1'"
}
dump() { sqlite3 "$db" ".dump ink_strokes ink_layers"; }
# err_text OUT ID: the message of a command error, or the refusal text.
err_text() { answer "$1" "$2" | jq -r '.err | if type == "object" then .message else . end'; }
# raw_answer OUT ID: the answer line as the harness wrote it (jq would
# rewrite its numbers).
raw_answer() { grep "^{\"id\":$2," <<<"$1"; }
