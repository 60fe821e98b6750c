// Copies the PDF.js worker and its standard font data into public/, where
// the export picks them up; they come from the installed pdfjs-dist.
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

const web = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const pdfjs = path.join(web, "node_modules", "pdfjs-dist");
const pub = path.join(web, "public");

fs.copyFileSync(path.join(pdfjs, "legacy", "build", "pdf.worker.min.mjs"), path.join(pub, "pdf.worker.min.mjs"));
const fontsOut = path.join(pub, "pdf-standard-fonts");
fs.rmSync(fontsOut, { recursive: true, force: true });
fs.mkdirSync(fontsOut, { recursive: true });
for (const name of fs.readdirSync(path.join(pdfjs, "standard_fonts"))) {
  fs.copyFileSync(path.join(pdfjs, "standard_fonts", name), path.join(fontsOut, name));
}
