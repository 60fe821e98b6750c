#!/usr/bin/env bash
# Every command of the table reaches the router: with {} each names its first
# required key or answers the unavailable error; none is "not found".
source "$QV_SOURCE_DIR/tests/harness/lib.sh"

table="$QV_SOURCE_DIR/tests/router/commands.tsv"
expect_eq "table size" "$("$QV_HARNESS" --command-table | jq length)" 184
expect_eq "table matches the list" \
  "$("$QV_HARNESS" --command-table | jq -r '.[] | "\(.name)\t\(.mode)\t\([.keys[] | select(endswith("?") | not)][0] // "-")"')" \
  "$(grep -v '^#' "$table")"

# A registered close handler would have the final close wait for its answer.
lines=$(grep -v '^#' "$table" | awk -F'\t' '$1 != "register_close_handler" {printf "{\"id\":%d,\"cmd\":\"%s\",\"args\":{}}\n", NR, $1}')
out=$(qvh <<<"$lines")
expect_eq "exit" "$?" 0
n=0
while IFS=$'\t' read -r name mode key; do
  n=$((n + 1))
  got=$(answer "$out" "$n")
  # Built commands answer for themselves (their own tests cover them).
  case " resolve_language change_data_folder choose_data_folder read_recent_log open_log_folder app_info data_folder_warnings get_settings list_workspaces acknowledge_close register_close_handler open_page_window list_page_windows create_page delete_page get_page list_pages list_trash move_page purge_page purge_trash rename_page restore_page set_page_favorite set_page_heading_numbering set_page_icon set_page_layout set_page_paper_style list_page_versions load_content_snapshot restore_page_version save_content_blocks " in *" $name "*) continue ;; esac
  if [ "$key" = "-" ]; then
    want=$(jq -cn --arg c "$name" --argjson id "$n" \
      '{id:$id,err:{code:"invalid",message:("“" + $c + "” is not available in this version yet")}}')
  else
    want=$(jq -cn --arg c "$name" --arg k "$key" --argjson id "$n" \
      '{id:$id,err:("invalid args `" + $k + "` for command `" + $c + "`: command " + $c + " missing required key " + $k)}')
  fi
  expect_eq "$name" "$got" "$want"
done < <(grep -v '^#' "$table")
finish
