# Sourced by the page command tests after tests/harness/lib.sh: a database
# with two workspaces (w1, w2), each with its own vault folder.
db="$APP_FOLDER/quorvane.db"
q() { sqlite3 -bail "$db" "$1"; }
qvh </dev/null >/dev/null || fail "fixture: first start"
mkdir -p "$QV_T/vault1" "$QV_T/vault2"
q "INSERT INTO workspaces (id, name, vault_path, created_at, updated_at) VALUES
   ('w1', 'One', '$QV_T/vault1', 0, 0), ('w2', 'Two', '$QV_T/vault2', 0, 0)"
V1="$QV_T/vault1"

# run LINES...: one harness run over the given request lines.
run() { printf '%s\n' "$@" | qvh 2>"$QV_T/stderr"; }
# ok_of OUT ID: the ok value of request ID, compact.
ok_of() { answer "$1" "$2" | jq -c '.ok'; }
err_of() { answer "$1" "$2" | jq -c '.err'; }
# new_page TYPE TITLE [PARENT] [WORKSPACE]: creates a page and prints its id.
new_page() {
  local parent=null
  [ -n "${3:-}" ] && parent="\"$3\""
  run "{\"id\":1,\"cmd\":\"create_page\",\"args\":{\"workspaceId\":\"${4:-w1}\",\"parentId\":$parent,\"title\":\"$2\",\"pageType\":\"$1\"}}" |
    jq -r 'select(.id? == 1) | .ok.id'
}
