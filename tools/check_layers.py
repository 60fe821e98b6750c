#!/usr/bin/env python3
"""Checks the layering of the native tree (docs/architecture.md).

Reads every `#include "…"` of the .h and .cpp files under a source root,
maps the including file and the included path to their folders and layers
through the table below, and fails when a file includes a folder of a higher
layer, or when two folders of one layer include each other and that pair is
not listed in TWO_WAY. A folder the table does not place fails too, so a new
folder is given its layer when it is made.

Usage: check_layers.py [SOURCE_ROOT]   (default: the src/ beside tools/)
"""

import os
import re
import sys

# Folder -> layer, bottom up. A file belongs to the longest listed folder
# that holds it, so a subfolder goes with its parent unless listed itself.
LAYERS = {
    # 1. the foundation
    "json": 1,
    "core": 1,
    # 2. diagnostics
    "diagnostics": 2,
    "reports": 2,
    # 3. the platform: nothing of commands, pages or the database
    "platform/autostart": 3,
    "platform/dialogs": 3,
    "platform/http": 3,
    "platform/notifications": 3,
    "platform/opener": 3,
    "platform/pdf_writer": 3,
    "platform/process": 3,
    "platform/runtime": 3,
    "platform/shell": 3,
    "platform/timezone": 3,
    "platform/url": 3,
    "pdf": 3,
    # 4. data and dispatch
    "db": 4,
    "vault": 4,
    "router": 4,
    "shutdown/state": 4,
    # 5. the subsystems
    "background": 5,
    "commands/audio": 5,
    "commands/audio_search": 5,
    "commands/builtin_template": 5,
    "commands/collection": 5,
    "commands/content": 5,
    "commands/diagnostics": 5,
    "commands/ink": 5,
    "commands/export": 5,
    "commands/image": 5,
    "commands/language": 5,
    "commands/library_element": 5,
    "commands/page": 5,
    "commands/pdf": 5,
    "commands/pdf_history": 5,
    "commands/recurrence": 5,
    "commands/settings": 5,
    "commands/study": 5,
    "commands/study/shared": 5,
    "commands/task_documents": 5,
    "commands/template": 5,
    "commands/tablet": 5,
    "commands/transcription": 5,
    "commands/transfer": 5,
    "commands/user_template": 5,
    "commands/window": 5,
    "commands/workspace": 5,
    "data_location": 5,
    "export": 5,
    "export/cache": 5,
    "export/docx": 5,
    "export/fonts": 5,
    "export/pdf": 5,
    "export/raster": 5,
    "export/scene": 5,
    "export/scene/annotated": 5,
    "export/svg": 5,
    "instance": 5,
    "launcher": 5,
    "reminder_notify": 5,
    "reminder_scheduler": 5,
    "reports/reporter": 5,
    "reports/store": 5,
    "shutdown": 5,
    "tablet": 5,
    "update": 5,
    "vault/upgrade": 5,
    # 6. the assembly
    "lib": 6,
}

# Pairs of folders of one layer that may include each other, as listed in
# docs/architecture.md.
TWO_WAY = {
    frozenset({"json", "core"}),
    frozenset({"db", "vault"}),
    frozenset({"commands/audio", "commands/content"}),
    frozenset({"commands/content", "commands/page"}),
    frozenset({"commands/pdf", "commands/pdf_history"}),
    frozenset({"commands/pdf", "commands/task_documents"}),
    frozenset({"commands/audio", "commands/transfer"}),
    frozenset({"commands/image", "commands/transfer"}),
}

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def folder_of(path):
    """The listed folder holding `path` (relative to the root), or None."""
    parts = path.split("/")[:-1]
    while parts:
        name = "/".join(parts)
        if name in LAYERS:
            return name
        parts.pop()
    return None


def check(root):
    problems = []
    edges = {}  # (from folder, to folder) -> first "file:line" seen
    for directory, _, names in sorted(os.walk(root)):
        for name in sorted(names):
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.join(directory, name)
            rel = os.path.relpath(path, root).replace(os.sep, "/")
            source = folder_of(rel)
            if source is None:
                problems.append(f"{rel}: its folder is in no layer")
                continue
            with open(path, encoding="utf-8", errors="replace") as text:
                for number, line in enumerate(text, 1):
                    match = INCLUDE.match(line)
                    if not match:
                        continue
                    target = folder_of(match.group(1))
                    where = f"{rel}:{number}"
                    if target is None:
                        problems.append(f'{where}: "{match.group(1)}" is in no layer')
                    elif LAYERS[target] > LAYERS[source]:
                        problems.append(f'{where}: {source} (layer {LAYERS[source]}) includes '
                                        f'"{match.group(1)}" of {target} (layer {LAYERS[target]})')
                    elif target != source and LAYERS[target] == LAYERS[source]:
                        edges.setdefault((source, target), where)
    for (a, b), where in sorted(edges.items()):
        if a < b and (b, a) in edges and frozenset({a, b}) not in TWO_WAY:
            problems.append(f"{a} and {b} include each other: {where} and {edges[(b, a)]}")
    for pair in sorted(TWO_WAY, key=sorted):
        a, b = sorted(pair)
        if (a, b) not in edges or (b, a) not in edges:
            problems.append(f"{a} and {b} no longer include each other: drop the pair from the lists")
    return problems


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    root = argv[1] if len(argv) > 1 else os.path.join(here, "..", "src")
    problems = check(root)
    for problem in problems:
        print(problem)
    if problems:
        print(f"layering: {len(problems)} problem(s); see docs/architecture.md")
        return 1
    print("layering: every include goes down or stays within its layer")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
