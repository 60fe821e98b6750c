"""A Markdown file handed over by the web view as a raw body becomes a page."""
from test_foundation import need
from test_main_window import work_space


def test_a_raw_markdown_body_imports_as_a_page(program):
    ws = work_space(program)["id"]
    answer = program.run("""
      const text = new TextEncoder().encode('# Café\\n\\nBonjour ![](img/a.png)\\n');
      window.__quorvaneTest.invokeCommand('import_page_bytes', text, {
        headers: {'x-file-name': 'Caf%C3%A9.md', 'x-workspace-id': arguments[0]},
      }).then(done, e => done({err: e}));
    """, ws)
    assert answer["warnings"] == [], answer
    assert answer["page"]["title"] == "Café"
    assert answer["page"]["workspaceId"] == ws
    pages = need(program, "list_pages", {"workspaceId": ws})["ok"]
    assert [p["title"] for p in pages if p["id"] == answer["page"]["id"]] == ["Café"]

    refused = program.run("""
      window.__quorvaneTest.invokeCommand('import_page_bytes', {x: 1})
        .then(v => done({ok: v}), e => done({err: e}));
    """)
    assert refused == {"err": {"code": "invalid", "message": "expected the page file as a raw body"}}
