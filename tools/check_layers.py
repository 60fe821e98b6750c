#!/usr/bin/env python3
"""Checks the layering of the native tree (docs/architecture.md).

Reads every `#include "…"` of the .h and .cpp files under a source root,
maps the including file and the included path to their folders and layers
through the tables below, and fails when a file includes a folder of a
higher layer, or a folder of its own layer that DEPENDS does not list for
its folder, and on every loop of folders (of any length) that leaves a knot
of folders listed as including each other. A folder the table does not
place fails too, so a new folder is given its layer when it is made, and so
does a listed dependency that no include uses any more.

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

# What each folder includes of its own layer, as docs/architecture.md lists
# it; includes of lower layers need no line. Two folders that list each
# other include each other, and the folders such pairs join make one knot,
# inside which loops are allowed; any other loop of folders is not.
DEPENDS = {
    "json": {"core"},
    "core": {"json"},
    "diagnostics": {"reports"},
    "platform/shell": {"platform/dialogs", "platform/opener"},
    "db": {"vault"},
    "vault": {"db", "router"},
    "router": {"shutdown/state"},
    "background": {"commands/window", "launcher", "shutdown"},
    "commands/audio": {"commands/content", "commands/image", "commands/page", "commands/transfer"},
    "commands/audio_search": {"commands/content", "commands/transcription"},
    "commands/builtin_template": {"commands/page", "commands/template"},
    "commands/content": {"commands/audio", "commands/page"},
    "commands/export": {"commands/audio", "commands/transfer", "data_location", "export/cache", "export/docx",
                        "export/fonts", "export/pdf", "export/raster", "export/scene", "export/svg"},
    "commands/image": {"commands/page", "commands/transfer"},
    "commands/ink": {"commands/content", "commands/page", "commands/pdf_history"},
    "commands/library_element": {"commands/audio", "commands/image", "commands/page", "commands/transfer"},
    "commands/page": {"commands/content", "commands/study/shared"},
    "commands/pdf": {"commands/image", "commands/page", "commands/pdf_history", "commands/study/shared",
                     "commands/task_documents", "commands/transfer", "data_location"},
    "commands/pdf_history": {"commands/audio", "commands/page", "commands/pdf", "commands/study/shared",
                             "commands/task_documents"},
    "commands/settings": {"background", "commands/window", "data_location", "launcher", "reports/reporter"},
    "commands/study": {"commands/page", "commands/recurrence", "commands/study/shared"},
    "commands/study/shared": {"commands/recurrence"},
    "commands/tablet": {"tablet"},
    "commands/task_documents": {"commands/pdf", "commands/study/shared", "commands/transfer", "data_location"},
    "commands/template": {"commands/collection", "commands/content", "commands/page", "commands/transfer"},
    "commands/transcription": {"commands/audio", "commands/content"},
    "commands/transfer": {"commands/audio", "commands/content", "commands/image", "commands/page", "data_location",
                          "export/cache"},
    "commands/user_template": {"commands/audio", "commands/image", "commands/page", "commands/template",
                               "commands/transfer"},
    "commands/window": {"shutdown"},
    "commands/workspace": {"data_location"},
    "data_location": {"launcher", "shutdown"},
    "export/docx": {"export/raster", "export/scene"},
    "export/fonts": {"export/scene"},
    "export/pdf": {"export/fonts", "export/raster", "export/scene", "export/scene/annotated"},
    "export/raster": {"export/fonts", "export/scene"},
    "export/scene/annotated": {"export/fonts", "export/scene"},
    "export/svg": {"export/fonts", "export/scene"},
    "instance": {"background", "launcher"},
    "reminder_notify": {"background", "commands/study"},
    "reminder_scheduler": {"commands/study", "reminder_notify"},
    "reports/reporter": {"reports/store"},
    "shutdown": {"launcher"},
    "update": {"launcher", "shutdown"},
    "vault/upgrade": {"data_location"},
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


def knots():
    """Folder -> the name of its knot (the smallest folder in it)."""
    leader = {name: name for name in LAYERS}

    def find(name):
        while leader[name] != name:
            name = leader[name]
        return name

    for a, targets in DEPENDS.items():
        for b in targets:
            if a in LAYERS and b in LAYERS and a in DEPENDS.get(b, ()):
                x, y = sorted((find(a), find(b)))
                leader[y] = x
    return {name: find(name) for name in LAYERS}


def table_problems():
    problems = []
    for a, targets in sorted(DEPENDS.items()):
        for b in sorted(targets):
            if a not in LAYERS or b not in LAYERS:
                problems.append(f"the dependency {a} -> {b} names a folder that is in no layer")
            elif LAYERS[a] != LAYERS[b]:
                problems.append(f"the dependency {a} -> {b} crosses layers: only those inside a layer are listed")
    return problems


def reach(graph, start):
    seen, todo = set(), [start]
    while todo:
        for nxt in graph.get(todo.pop(), {}):
            if nxt not in seen:
                seen.add(nxt)
                todo.append(nxt)
    return seen


def cycle_problems(edges):
    """One line for each set of folders that loop through more than one
    knot: the shortest loop through its first folder, and the others."""
    knot = knots()
    graph = {}  # knot -> {knot: (from folder, to folder)}
    for (a, b) in sorted(edges):
        if knot[a] != knot[b]:
            graph.setdefault(knot[a], {}).setdefault(knot[b], (a, b))
    problems = []
    placed = set()
    for start in sorted(graph):
        if start in placed:
            continue
        members = {n for n in reach(graph, start) if start in reach(graph, n)}
        if start not in members:
            continue
        placed |= members
        # The shortest way back to `start` inside the set, breadth first.
        came, queue = {}, [start]
        while start not in came:
            node = queue.pop(0)
            for nxt in sorted(graph[node]):
                if nxt in members and nxt not in came:
                    came[nxt] = node
                    queue.append(nxt)
        loop = [start]
        while len(loop) == 1 or loop[-1] != start:
            loop.append(came[loop[-1]])
        loop.reverse()
        steps = [graph[x][y] for x, y in zip(loop, loop[1:])]
        # Inside a knot the way goes on from another folder of it: "…".
        text = steps[0][0]
        for i, (_, b) in enumerate(steps):
            text += f" → {b}"
            following = steps[(i + 1) % len(steps)][0]
            if following != b:
                text += f" … {following}"
        line = f"include cycle: {text} ({', '.join(edges[step] for step in steps)})"
        others = sorted(members - set(loop))
        if others:
            line += f"; in the same loops: {', '.join(others)}"
        problems.append(line)
    return problems


def check(root):
    problems = table_problems()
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
                        if (source, target) not in edges and target not in DEPENDS.get(source, ()):
                            problems.append(f'{where}: {source} includes "{match.group(1)}" of {target}, '
                                            f'which is not among its listed dependencies')
                        edges.setdefault((source, target), where)
    problems += cycle_problems(edges)
    for a, targets in sorted(DEPENDS.items()):
        for b in sorted(targets):
            if (a, b) not in edges:
                problems.append(f"{a} no longer includes {b}: drop the dependency from the lists")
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
    print("layering: every include goes down or along a listed dependency, and no folders loop")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
