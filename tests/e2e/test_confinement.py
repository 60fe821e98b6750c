"""The page stays on our origin, frames get no commands, pages emit only
the interface's own events, and the policy holds."""


def test_outside_address_goes_to_the_opener_and_the_page_stays(program):
    program.driver.execute_script("location.href = 'http://127.0.0.1:8123/outside';")
    # Handed to the desktop: the web view's decision on it is taken.
    assert program.wait_opened(1) == ["http://127.0.0.1:8123/outside"]
    assert program.driver.execute_script("return location.href").startswith("quorvane://localhost/")


def test_a_frame_gets_no_bridge_and_no_answer(program):
    answer = program.run("""
      const frame = document.createElement('iframe');
      frame.src = '/update.html';
      frame.onload = () => {
        const w = frame.contentWindow;
        const bridge = typeof w.__QUORVANE__;
        w.fetch('ipc://localhost/harness_echo', {method: 'POST', body: '{}',
                                                 headers: {'Content-Type': 'application/json'}})
          .then(r => r.text().then(t => done({bridge, answered: t})),
                e => done({bridge, refused: String(e)}));
      };
      document.body.appendChild(frame);
    """)
    assert answer["bridge"] == "undefined"
    assert "answered" not in answer


def test_a_page_may_not_emit_native_events(program):
    refused = program.invoke("plugin:event|emit", {"event": "quorvane://prepare-close", "payload": {}})
    assert "err" in refused and "quorvane://prepare-close" in refused["err"]
    allowed = program.invoke("plugin:event|emit", {"event": "quorvane://pages-changed", "payload": {}})
    assert allowed == {"ok": None}


def test_policy_refuses_unknown_inline_and_outside_scripts(program):
    answer = program.run("""
      const violations = [];
      document.addEventListener('securitypolicyviolation', e => violations.push(e.blockedURI || 'inline'));
      const inline = document.createElement('script');
      inline.textContent = 'window.__inlineRan = true;';
      document.head.appendChild(inline);
      const outside = document.createElement('script');
      outside.src = 'http://127.0.0.1:9/outside.js';
      outside.onerror = () => setTimeout(() => done({inline: !!window.__inlineRan, violations}), 200);
      document.head.appendChild(outside);
    """)
    assert answer["inline"] is False
    assert "inline" in answer["violations"]
    assert any("127.0.0.1" in v for v in answer["violations"])


def test_policy_loads_blob_images_and_data_fonts(program):
    answer = program.run("""
      const canvas = document.createElement('canvas');
      canvas.width = canvas.height = 2;
      canvas.getContext('2d').fillRect(0, 0, 2, 2);
      canvas.toBlob(blob => {
        const img = new Image();
        img.onerror = () => done({image: false});
        img.onload = async () => {
          const bytes = new Uint8Array(await (await fetch('/fonts/Inter-Regular.ttf')).arrayBuffer());
          let text = '';
          for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
          const face = new FontFace('DataFace', 'url(data:font/ttf;base64,' + btoa(text) + ')');
          face.load().then(() => done({image: true, font: true}), () => done({image: true, font: false}));
        };
        img.src = URL.createObjectURL(blob);
      });
    """)
    assert answer == {"image": True, "font": True}


def test_served_policy_carries_the_hash_of_every_script(program):
    answer = program.run("""
      (async () => {
        const res = await fetch('/index.html');
        const policy = res.headers.get('Content-Security-Policy');
        const digest = async (url) => {
          const bytes = await (await fetch(url)).arrayBuffer();
          const sum = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes));
          return "'sha256-" + btoa(String.fromCharCode(...sum)) + "'";
        };
        const missing = [];
        for (const url of ['/theme-bootstrap.js', '/sidebar-bootstrap.js', '/update.js', '/pdf.worker.min.mjs',
                           '/pdf-wasm/openjpeg_nowasm_fallback.js',
                           ...[...document.scripts].map(s => s.getAttribute('src')).filter(Boolean)]) {
          if (!policy.includes(await digest(url))) missing.push(url);
        }
        const cmap = await fetch('/pdf-cmaps/UniJIS-UCS2-H.bcmap');
        const cmapBytes = cmap.ok ? (await cmap.arrayBuffer()).byteLength : 0;
        done({policy, missing, cmapBytes, uuid: typeof crypto.randomUUID()});
      })();
    """)
    assert answer["missing"] == []
    assert answer["cmapBytes"] > 0
    assert answer["policy"].startswith("default-src 'self'; img-src 'self' asset: http://asset.localhost data: blob:;")
    assert answer["uuid"] == "string"


def test_unknown_path_answers_the_not_found_page(program):
    answer = program.run("fetch('/no/such/page').then(r => r.text().then(t => done({status: r.status, text: t})));")
    assert answer["status"] == 404
    assert "This page could not be found." in answer["text"]


def test_deeply_nested_shell_arguments_are_refused_not_fatal(program):
    answer = program.run("""
      let deep = 0;
      for (let i = 0; i < 5000; i++) deep = [deep];
      window.__QUORVANE__.emit('quorvane://pages-changed', deep)
        .then(v => done({ok: v}), e => done({err: e}));
    """)
    assert answer == {"err": "recursion limit exceeded"}
    assert program.invoke("plugin:app|name") == {"ok": "Quorvane"}
