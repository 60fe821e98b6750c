"""The start page, the command channel and its answers."""


def test_start_page_then_app_root(program):
    page = program.run("fetch('/index.html').then(r => r.text()).then(done);")
    assert "Opening Quorvane…" in page
    assert 'role="status"' in page
    mounted = program.driver.execute_script(
        "const el = document.querySelector('[data-app-root=\"mounted\"]');"
        "return el && el.getAttribute('data-window-kind');")
    assert mounted == "main"


def test_echo_returns_json_arguments_unchanged(program):
    args = {"text": "été « x »", "n": [1, 2.5, -3], "nested": {"a": None, "b": True}}
    answer = program.run(
        "window.__quorvaneTest.invokeCommand('harness_echo', arguments[0])"
        ".then(v => done({ok: v}), e => done({err: e}));", args)
    assert answer == {"ok": args}


def test_echo_returns_a_64_mib_raw_body_byte_for_byte(program):
    answer = program.run("""
      const n = 64 * 1024 * 1024;
      const body = new Uint8Array(n);
      for (let i = 0; i < n; i++) body[i] = (i * 31 + (i >>> 13)) & 255;
      window.__quorvaneTest.invokeCommand('harness_echo', body, {
        headers: {'x-file-name': encodeURIComponent('été 1.pdf'), 'x-workspace-id': 'w1'},
      }).then(back => {
        let same = back instanceof Uint8Array && back.length === n;
        for (let i = 0; same && i < n; i++) if (back[i] !== body[i]) same = false;
        done({same, length: back.length});
      }, e => done({err: String(e)}));
    """)
    assert answer == {"same": True, "length": 64 * 1024 * 1024}


def test_raw_bodies_around_the_piece_size_come_back_whole(program):
    answer = program.run("""
      (async () => {
        const out = [];
        const PIECE = 512 * 1024;
        for (const n of [0, 1, PIECE, PIECE + 1, 2 * PIECE, 2 * PIECE + 1, 16 * PIECE, 16 * PIECE + 1, 48 * PIECE - 5]) {
          const body = new Uint8Array(n);
          for (let i = 0; i < n; i++) body[i] = (i * 7 + 3) & 255;
          const back = await window.__QUORVANE__.invoke('harness_echo', body, {headers: {'x-n': String(n)}});
          let same = back.length === n;
          for (let i = 0; same && i < n; i++) if (back[i] !== body[i]) same = false;
          out.push([n, same]);
        }
        done(out);
      })();
    """)
    assert all(same for _, same in answer), answer


def test_blob_bodies_in_parts_of_any_size_come_back_whole(program):
    # A dropped file is sent as the Blob itself, read a piece at a time: the
    # Blob's own parts never line up with the pieces.
    answer = program.run("""
      (async () => {
        const out = [];
        const PIECE = 512 * 1024;
        for (const [n, part] of [[0, 1], [1, 1], [PIECE, 1000003], [PIECE + 1, PIECE], [3 * PIECE - 5, 4099], [9 * PIECE + 7, 3 * PIECE + 1]]) {
          const bytes = new Uint8Array(n);
          for (let i = 0; i < n; i++) bytes[i] = (i * 13 + (i >>> 11)) & 255;
          const parts = [];
          for (let at = 0; at < n; at += part) parts.push(bytes.subarray(at, Math.min(n, at + part)));
          const blob = new File(parts, 'x.pdf', {type: 'application/pdf'});
          const back = await window.__quorvaneTest.invokeCommand('harness_echo', blob, {headers: {'x-n': String(n)}});
          let same = back instanceof Uint8Array && back.length === n;
          for (let i = 0; same && i < n; i++) if (back[i] !== bytes[i]) same = false;
          out.push([n, same]);
        }
        done(out);
      })().catch(e => done({err: String(e)}));
    """)
    assert isinstance(answer, list) and all(same for _, same in answer), answer


def test_json_answers_around_the_one_piece_size_come_back_whole(program):
    # From 64 KiB on an answer reaches the page in one piece; below, through
    # the scheme. Either way it is the value sent, escapes and all.
    answer = program.run("""
      (async () => {
        const out = [];
        for (const bytes of [64 * 1024 - 64, 64 * 1024 + 64, 3 * 1024 * 1024]) {
          const encoder = new TextEncoder();
          const items = [];
          const args = {items};
          let size = encoder.encode(JSON.stringify(args)).length;
          const push = (item) => { size += encoder.encode(JSON.stringify(item)).length + (items.length ? 1 : 0); items.push(item); };
          for (let i = 0; size < bytes - 400; i++)
            push({i, text: 'été « ' + i + ' » \\u2028\\u2029 "q" \\\\ \\n'.repeat(i % 7 + 1)});
          while (size < bytes) push(0);
          const back = await window.__quorvaneTest.invokeCommand('harness_echo', args);
          out.push([encoder.encode(JSON.stringify(args)).length, JSON.stringify(back) === JSON.stringify(args)]);
        }
        done(out);
      })();
    """)
    assert [same for _, same in answer] == [True, True, True], answer
    assert answer[0][0] < 64 * 1024 <= answer[1][0]


def test_failure_reaches_the_caller_unchanged(program):
    answer = program.run(
        "window.__quorvaneTest.invokeCommand('no_such_command', {})"
        ".then(v => done({ok: v}), e => done({err: e}));")
    assert answer == {"err": "Command no_such_command not found"}


def test_channel_messages_reach_the_callback_in_order(program):
    answer = program.run("""
      const got = [];
      const channel = new window.__QUORVANE__.Channel(m => got.push(m));
      const send = window.__QUORVANE_INTERNAL__.channel;
      send(channel.id, 1, {n: 'b'});
      send(channel.id, 0, {n: 'a'});
      send(channel.id, 2, {n: 'c'});
      send(channel.id + 1000, 0, {n: 'other'});
      done({got, arg: JSON.parse(JSON.stringify({onBatch: channel}))});
    """)
    assert answer["got"] == [{"n": "a"}, {"n": "b"}, {"n": "c"}]
    assert answer["arg"]["onBatch"].startswith("__CHANNEL__:")
