# Sourced after tests/harness/lib.sh: a loopback model server and the
# generated tiny model (its CAs come from make_ca "$M" NAME).
M="$QV_T/model"
mkdir -p "$M"
MODEL_CACHE="$XDG_CACHE_HOME/app.quorvane.desktop/whisper"
MODEL_FILE="$MODEL_CACHE/ggml-small-q5_1.bin"

# make_tiny_model: the generated model in $M/tiny.bin, its size and digest.
make_tiny_model() {
  /usr/bin/python3 "$QV_SOURCE_DIR/tests/fixtures/whisper/make_model.py" "$M/tiny.bin"
  TINY_BYTES=$(stat -c %s "$M/tiny.bin")
  TINY_SHA=$(sha256sum "$M/tiny.bin" | cut -d' ' -f1)
}

# start_server NAME FILE: serves FILE with the certificate of CA NAME; the
# port goes to $PORT, the process to $SERVER_PID.
start_server() {
  local out="$M/server-$1-$RANDOM.port"
  /usr/bin/python3 "$QV_SOURCE_DIR/tests/fakes/model_server.py" --cert "$M/$1.pem" --key "$M/$1.key" \
    --file "$2" --lifetime "${SERVER_LIFETIME:-300}" >"$out" &
  SERVER_PID=$!
  QV_BACKGROUND+=("$SERVER_PID")
  wait_until "the model server to listen" test -s "$out"
  PORT=$(head -n 1 "$out")
}

# The hook's source line for a path of the server on $1.
source_line() {
  printf '{"id":%s,"cmd":"harness_model_source","args":{"url":"https://127.0.0.1:%s%s","bytes":%s,"sha256":"%s","caFile":"%s"}}' \
    "$1" "$2" "$3" "$TINY_BYTES" "$TINY_SHA" "$M/main-ca.pem"
}
