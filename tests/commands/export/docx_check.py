"""Reads a Word export back with the standard library alone.

  docx_check.py valid FILE    every part opens and every XML part parses
  docx_check.py values FILE   the values the tests compare, as JSON
  docx_check.py part FILE NAME  one part's bytes
"""
import json
import sys
import zipfile
import xml.etree.ElementTree as ET

W = "{http://schemas.openxmlformats.org/wordprocessingml/2006/main}"
R = "{http://schemas.openxmlformats.org/officeDocument/2006/relationships}"
WP = "{http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing}"
REL = "{http://schemas.openxmlformats.org/package/2006/relationships}"


def val(el, path, attr="val"):
    found = el.find(path)
    return None if found is None else found.get(W + attr)


def run_text(r):
    out = ""
    for child in r:
        if child.tag == W + "t":
            out += child.text or ""
        elif child.tag == W + "tab":
            out += "\t"
        elif child.tag == W + "br":
            out += "\f" if child.get(W + "type") == "page" else "\n"
    return out


def paragraph(p, rels):
    runs = []
    for child in p:
        if child.tag == W + "r":
            runs.append(run(child, None))
        elif child.tag == W + "hyperlink":
            target = rels.get(child.get(R + "id"))
            for r in child.findall(W + "r"):
                runs.append(run(r, target))
    ppr = p.find(W + "pPr")
    out = {"text": "".join(r["text"] for r in runs), "runs": runs}
    if ppr is not None:
        out["style"] = val(ppr, W + "pStyle")
        num = ppr.find(W + "numPr")
        if num is not None:
            out["num"] = [int(val(num, W + "numId")), int(val(num, W + "ilvl"))]
        ind = ppr.find(W + "ind")
        if ind is not None:
            out["ind"] = {k.replace(W, ""): int(v) for k, v in ind.attrib.items()}
        out["jc"] = val(ppr, W + "jc")
        if ppr.find(W + "bidi") is not None:
            out["bidi"] = True
        tabs = ppr.find(W + "tabs")
        if tabs is not None:
            out["tabs"] = [int(t.get(W + "pos")) for t in tabs]
        shd = ppr.find(W + "shd")
        if shd is not None:
            out["fill"] = shd.get(W + "fill")
        bdr = ppr.find(W + "pBdr")
        if bdr is not None:
            out["borders"] = {b.tag.replace(W, ""): [b.get(W + "val"), b.get(W + "sz"), b.get(W + "space"), b.get(W + "color")] for b in bdr}
    pictures = []
    for d in p.iter(W + "drawing"):
        ext = d.find(".//" + WP + "extent")
        pr = d.find(".//" + WP + "docPr")
        pictures.append({"cx": int(ext.get("cx")), "cy": int(ext.get("cy")), "id": pr.get("id"), "name": pr.get("name")})
    if pictures:
        out["pictures"] = pictures
    return out


def run(r, link):
    rpr = r.find(W + "rPr")
    out = {"text": run_text(r)}
    if link is not None:
        out["link"] = link
    if rpr is not None:
        for flag in ("b", "i", "strike"):
            if rpr.find(W + flag) is not None:
                out[flag] = True
        for key, path in (("style", "rStyle"), ("color", "color"), ("sz", "sz"), ("u", "u")):
            v = val(rpr, W + path)
            if v is not None:
                out[key] = v
        fonts = rpr.find(W + "rFonts")
        if fonts is not None:
            out["font"] = fonts.get(W + "ascii")
        shd = rpr.find(W + "shd")
        if shd is not None:
            out["fill"] = shd.get(W + "fill")
    return out


def table(t, rels):
    grid = [int(g.get(W + "w")) for g in t.find(W + "tblGrid")]
    rows = []
    for tr in t.findall(W + "tr"):
        cells = []
        for tc in tr.findall(W + "tc"):
            p = paragraph(tc.find(W + "p"), rels)
            shd = tc.find(W + "tcPr/" + W + "shd")
            p["cellFill"] = None if shd is None else shd.get(W + "fill")
            p["width"] = int(tc.find(W + "tcPr/" + W + "tcW").get(W + "w"))
            cells.append(p)
        rows.append(cells)
    borders = {b.tag.replace(W, ""): [b.get(W + "val"), b.get(W + "sz"), b.get(W + "color")]
               for b in t.find(W + "tblPr/" + W + "tblBorders")}
    return {"table": True, "grid": grid, "width": int(t.find(W + "tblPr/" + W + "tblW").get(W + "w")), "rows": rows,
            "borders": borders}


def values(path):
    z = zipfile.ZipFile(path)
    rels_root = ET.fromstring(z.read("word/_rels/document.xml.rels"))
    rels = {}
    rel_list = []
    for rel in rels_root:
        rels[rel.get("Id")] = rel.get("Target")
        rel_list.append({"target": rel.get("Target"), "mode": rel.get("TargetMode"), "type": rel.get("Type").rsplit("/", 1)[-1]})
    doc = ET.fromstring(z.read("word/document.xml"))
    body = []
    for child in doc.find(W + "body"):
        if child.tag == W + "p":
            body.append(paragraph(child, rels))
        elif child.tag == W + "tbl":
            body.append(table(child, rels))
    sect = doc.find(W + "body/" + W + "sectPr")
    pg = sect.find(W + "pgSz")
    mar = sect.find(W + "pgMar")
    styles_root = ET.fromstring(z.read("word/styles.xml"))
    styles = {}
    for s in styles_root.findall(W + "style"):
        entry = {"type": s.get(W + "type"), "name": val(s, W + "name")}
        entry["run"] = {k: v for k, v in run(s, None).items() if k != "text"}
        ppr = s.find(W + "pPr")
        if ppr is not None:
            sp = ppr.find(W + "spacing")
            entry["spacing"] = None if sp is None else {k.replace(W, ""): v for k, v in sp.attrib.items()}
            entry["keepNext"] = ppr.find(W + "keepNext") is not None
            entry["outline"] = val(ppr, W + "outlineLvl")
        szcs = s.find(W + "rPr/" + W + "szCs")
        entry["szCs"] = None if szcs is None else szcs.get(W + "val")
        entry["bCs"] = s.find(W + "rPr/" + W + "bCs") is not None
        styles[s.get(W + "styleId")] = entry
    defaults = styles_root.find(W + "docDefaults")
    numbering = ET.fromstring(z.read("word/numbering.xml"))
    abstracts = {}
    for a in numbering.findall(W + "abstractNum"):
        abstracts[a.get(W + "abstractNumId")] = [
            {"fmt": val(l, W + "numFmt"), "text": val(l, W + "lvlText"), "start": val(l, W + "start"),
             "left": int(l.find(W + "pPr/" + W + "ind").get(W + "left")),
             "hanging": int(l.find(W + "pPr/" + W + "ind").get(W + "hanging"))} for l in a.findall(W + "lvl")]
    nums = {}
    for n in numbering.findall(W + "num"):
        nums[n.get(W + "numId")] = {
            "abstract": val(n, W + "abstractNumId"),
            "overrides": [[o.get(W + "ilvl"), val(o, W + "startOverride")] for o in n.findall(W + "lvlOverride")]}
    return {
        "names": z.namelist(),
        "body": body,
        "rels": rel_list,
        "section": {"w": pg.get(W + "w"), "h": pg.get(W + "h"), "orient": pg.get(W + "orient"),
                    "margins": [mar.get(W + k) for k in ("top", "right", "bottom", "left", "header", "footer", "gutter")]},
        "styles": styles,
        "defaults": {"font": defaults.find(".//" + W + "rFonts").get(W + "ascii"),
                     "sz": val(defaults, ".//" + W + "sz"),
                     "after": val(defaults, ".//" + W + "spacing", "after"),
                     "line": val(defaults, ".//" + W + "spacing", "line")},
        "abstracts": abstracts,
        "nums": nums,
        "core": z.read("docProps/core.xml").decode("utf-8"),
    }


def valid(path):
    z = zipfile.ZipFile(path)
    bad = z.testzip()
    if bad:
        return "damaged member " + bad
    for name in z.namelist():
        if name.endswith(".xml") or name.endswith(".rels"):
            try:
                ET.fromstring(z.read(name))
            except ET.ParseError as e:
                return "%s: %s" % (name, e)
    return "ok"


if __name__ == "__main__":
    what, path = sys.argv[1], sys.argv[2]
    if what == "valid":
        print(valid(path))
    elif what == "part":
        sys.stdout.buffer.write(zipfile.ZipFile(path).read(sys.argv[3]))
    else:
        print(json.dumps(values(path), ensure_ascii=False))
