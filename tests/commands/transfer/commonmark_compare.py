"""What a CommonMark reader shows of each NAME.md in the folders given and
of NAME.export.md beside it: the text, where it stands (in list items, in
quotes, in code) and the link targets. NAME.got starts with the title line
of the page the file was imported as. Prints the differences; exits 1 when
there are any."""
import glob
import os
import re
import subprocess
import sys
from html.parser import HTMLParser

class Seen(HTMLParser):
    def __init__(self):
        super().__init__()
        self.depth = {"li": 0, "blockquote": 0, "pre": 0}
        self.chunks, self.targets = [], []

    def place(self):
        return "li%d quote%d%s" % (self.depth["li"], self.depth["blockquote"], " code" if self.depth["pre"] else "")

    def add(self, text):
        if self.chunks and self.chunks[-1][0] == self.place():
            self.chunks[-1][1] += " " + text
        else:
            self.chunks.append([self.place(), text])

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag in self.depth: self.depth[tag] += 1
        if tag == "a": self.targets.append(("a", a.get("href")))
        if tag == "img":
            self.targets.append(("img", a.get("src")))
            self.add(a.get("alt") or "")

    def handle_endtag(self, tag):
        if tag in self.depth: self.depth[tag] -= 1

    def handle_data(self, data):
        self.add(data)

    # A comment shows nothing, and must come back as a comment.
    def handle_comment(self, data):
        self.targets.append(("comment", data))

def seen(path):
    html = subprocess.run(["cmark-gfm", "--unsafe", "-e", "table", "-e", "autolink", path],
                          check=True, capture_output=True, text=True).stdout
    p = Seen()
    p.feed(html)
    chunks = [(place, re.sub(r"\s+", " ", text).strip()) for place, text in p.chunks]
    return [c for c in chunks if c[1]], p.targets

bad = 0
for folder in sys.argv[1:]:
    for md in sorted(glob.glob(os.path.join(folder, "*.md"))):
        if md.endswith(".export.md"): continue
        (a, at), (b, bt) = seen(md), seen(md[:-3] + ".export.md")
        # A first heading that became the page's title leaves the body.
        title = open(md[:-3] + ".got", encoding="utf-8").readline().rstrip("\n").split("\t", 1)[1]
        if title != os.path.basename(md)[:-3] and a and a[0][1].startswith(title) and not (b and b[0][1].startswith(title)):
            rest = a[0][1][len(title):].strip()
            a = ([(a[0][0], rest)] if rest else []) + a[1:]
        if (a, at) != (b, bt):
            bad = 1
            print(f"{md}:\n  input:  {a}\n          {at}\n  export: {b}\n          {bt}", file=sys.stderr)
sys.exit(bad)
