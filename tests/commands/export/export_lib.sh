# Shared by the export command tests: one harness for the whole test, fed
# and read through a coprocess, so a command can use an earlier answer.
source "$QV_SOURCE_DIR/tests/harness/lib.sh"

echo 0 >"$QV_T/last-id"

# start_session [VAR=value …]: the harness under its own bus. A reader
# keeps each answer in a file of its id and then names the id on a line of
# its own: long answers (exports in Base64) are not read a byte at a time.
start_session() {
  mkdir -p "$QV_T/answers"
  coproc QV {
    dbus-run-session -- env "$@" "$QV_HARNESS" 2>>"$QV_T/stderr" | /usr/bin/python3 -c '
import json, os, sys
for line in sys.stdin:
    if line.startswith("{\"id\":"):
        name = os.path.join(sys.argv[1], str(json.loads(line)["id"]))
        with open(name + ".part", "w") as f:
            f.write(line)
        os.rename(name + ".part", name)
        print(os.path.basename(name), flush=True)
' "$QV_T/answers"
  }
  # Plain copies of the pipes, which command substitutions inherit.
  exec {QV_TO}>&"${QV[1]}" {QV_FROM}<&"${QV[0]}"
}

# call CMD ARGS_TEXT: prints the answer line of the call (the args text is
# sent as written, repeated keys and all). The read deadline only bounds a
# hang.
call() {
  local id done
  # Counted in a file: calls run in command substitutions.
  id=$(($(cat "$QV_T/last-id") + 1))
  echo "$id" >"$QV_T/last-id"
  printf '{"id":%d,"cmd":"%s","args":%s}\n' "$id" "$1" "$2" >&"$QV_TO"
  while IFS= read -r -t 300 done <&"$QV_FROM"; do
    if [ "$done" = "$id" ]; then
      cat "$QV_T/answers/$id"
      return 0
    fi
  done
  echo '{"err":"no answer"}'
  return 1
}

end_session() {
  local pid=$QV_PID
  exec {QV_TO}>&- {QV[1]}>&-
  wait "$pid"
  exec {QV_FROM}<&-
}

# fetch TOKEN FILE: the export's bytes through read_export.
fetch() {
  call read_export "{\"token\":\"$1\"}" | jq -r '.raw_b64 // empty' | base64 -d >"$2"
}

# The token of an answer line holding an ExportResult.
token_of() { jq -r '.ok.token // empty' <<<"$1"; }

# scene FILTER: an empty 800 x 600 scene changed by the jq filter.
scene() {
  jq -cn "{title: \"\", width: 800, height: 600, items: [], breaks: [], blocks: []} | $1"
}

# A PNG file in Base64: W H R G B A, one colour, no ancillary chunks.
png_b64() {
  /usr/bin/python3 - "$@" <<'PY'
import base64, struct, sys, zlib
w, h, r, g, b, a = (int(v) for v in sys.argv[1:7])
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
rows = b"".join(b"\0" + bytes([r, g, b, a]) * w for _ in range(h))
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
png += chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")
print(base64.b64encode(png).decode())
PY
}
