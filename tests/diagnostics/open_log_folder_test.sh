# open_log_folder with the real GIO launch, a recording default handler for
# folders and a private session bus.
set -euo pipefail
tool="$QV_BUILD_DIR/qv-logtool"
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
mkdir -p "$T/home/u" "$T/data/applications" "$T/config" "$T/empty" "$T/app"
cat >"$T/rec.sh" <<REC
#!/bin/sh
printf '%s\n' "\$1" >>"$T/received"
REC
chmod +x "$T/rec.sh"
cat >"$T/data/applications/rec.desktop" <<DESKTOP
[Desktop Entry]
Type=Application
Name=Recorder
Exec=$T/rec.sh %f
MimeType=inode/directory;
NoDisplay=true
DESKTOP

run() {
  env -i PATH=/usr/bin:/bin HOME="$T/home/u" XDG_DATA_HOME="$T/data" XDG_CONFIG_HOME="$T/config" \
    XDG_DATA_DIRS="$T/empty" XDG_CONFIG_DIRS="$T/empty" "$@"
}
fail() { echo "FAIL: $*" >&2; exit 1; }

# No handler yet: the translated error with GIO's own text.
out=$(run LANG=C.UTF-8 dbus-run-session -- "$tool" open-log-folder "$T/app" 2>/dev/null) && fail "no handler accepted"
jq -e '.code == "invalid" and (.message | startswith("cannot open the log folder: ")) and (.message | length > 28)' <<<"$out" >/dev/null \
  || fail "english error: $out"
out=$(run LANG=fr_FR.UTF-8 dbus-run-session -- "$tool" open-log-folder "$T/app" 2>/dev/null) && fail "no handler accepted (fr)"
jq -e '.code == "invalid" and (.message | startswith("impossible d’ouvrir le dossier du journal\u00a0: "))' <<<"$out" >/dev/null \
  || fail "french error: $out"

# The recording handler as the default for folders.
printf '[Default Applications]\ninode/directory=rec.desktop\n' >"$T/config/mimeapps.list"
out=$(run LANG=C.UTF-8 dbus-run-session -- "$tool" open-log-folder "$T/app" 2>/dev/null) || fail "open failed: $out"
[ "$out" = "null" ] || fail "answer: $out"
for _ in $(seq 50); do [ -s "$T/received" ] && break; sleep 0.1; done
[ "$(cat "$T/received" 2>/dev/null)" = "$T/app/logs" ] || fail "handler got: $(cat "$T/received" 2>/dev/null)"
echo "ok"
