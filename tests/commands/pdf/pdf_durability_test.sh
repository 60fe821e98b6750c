#!/usr/bin/env bash
# A process killed while it stores large PDFs leaves no file under a name
# that is not its content's hash.
source "$QV_SOURCE_DIR/tests/harness/lib.sh"
source "$QV_SOURCE_DIR/tests/commands/pdf/pdf_fixture.sh"

/usr/bin/python3 "$QV_SOURCE_DIR/tests/fixtures/pdf/big_pdf.py" "$QV_T/big1.pdf" 100 1
for n in 2 3; do
  cp "$QV_T/big1.pdf" "$QV_T/big$n.pdf" && printf '%% copy %s\n' "$n" >>"$QV_T/big$n.pdf"
done

mkfifo "$QV_T/in"
dbus-run-session -- bash -c 'echo $$ >"$1/harness.pid"; exec "$2"' _ "$QV_T" "$QV_HARNESS" \
  <"$QV_T/in" >"$QV_T/out" 2>/dev/null &
exec 9>"$QV_T/in"
for n in 1 2 3; do
  printf '{"id":%s,"cmd":"import_pdf","args":{"workspaceId":"w1","sourcePath":"%s"}}\n' "$n" "$QV_T/big$n.pdf" >&9
done
# Killed as soon as a store is seen under way (or once all are answered).
deadline=$((SECONDS + 240))
while [ $SECONDS -lt $deadline ]; do
  compgen -G "$V1/blobs/.*.tmp" >/dev/null && break
  [ "$(grep -c '"ok"' "$QV_T/out" 2>/dev/null)" = 3 ] && break
  sleep 0.02
done
[ $SECONDS -lt $deadline ] || fail "no store began"
kill -9 "$(cat "$QV_T/harness.pid")"
exec 9>&-
wait

for file in "$V1"/blobs/*.pdf; do
  [ -e "$file" ] || continue
  expect_eq "$(basename "$file") holds its content" "$(sha256sum "$file" | cut -d' ' -f1).pdf" "$(basename "$file")"
done
# The next start stores what the killed one left unfinished.
out=$(run "{\"id\":1,\"cmd\":\"import_pdf\",\"args\":{\"workspaceId\":\"w1\",\"sourcePath\":\"$QV_T/big3.pdf\"}}")
expect_eq "import after the kill" "$(answer "$out" 1 | jq .ok.pageCount)" 100
hash=$(sha256sum "$QV_T/big3.pdf" | cut -d' ' -f1)
cmp -s "$V1/blobs/$hash.pdf" "$QV_T/big3.pdf" || fail "the stored file differs from its source"
finish
