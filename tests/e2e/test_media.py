"""Capture in our pages: the microphone (a mock device in test builds) works
without a prompt, and the secure-context interfaces the interface needs are
there. A view under automation skips the permission hook, so the refusal of
other requests is checked by the unit tests of the decision."""


def test_microphone_and_secure_context_interfaces(program):
    answer = program.run("""
      (async () => {
        const out = {};
        try {
          const stream = await navigator.mediaDevices.getUserMedia({audio: true});
          out.audio = stream.getAudioTracks().length;
          stream.getTracks().forEach(t => t.stop());
        } catch (e) { out.audio = 'refused: ' + e.name; }
        out.secure = window.isSecureContext;
        out.worklet = typeof AudioWorkletNode;
        out.clipboard = typeof navigator.clipboard;
        done(out);
      })();
    """)
    assert answer == {"audio": 1, "secure": True, "worklet": "function", "clipboard": "object"}
