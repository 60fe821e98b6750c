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

// Packed CMaps, for CJK text set in fonts the file does not embed.
const cmapsOut = path.join(pub, "pdf-cmaps");
fs.rmSync(cmapsOut, { recursive: true, force: true });
fs.mkdirSync(cmapsOut, { recursive: true });
for (const name of fs.readdirSync(path.join(pdfjs, "cmaps"))) {
  fs.copyFileSync(path.join(pdfjs, "cmaps", name), path.join(cmapsOut, name));
}

// The JPX decoder's plain-script form, loaded when WebAssembly is off; no
// .wasm file is shipped, so the page policy needs no wasm-eval.
const wasmOut = path.join(pub, "pdf-wasm");
fs.rmSync(wasmOut, { recursive: true, force: true });
fs.mkdirSync(wasmOut, { recursive: true });
for (const name of ["openjpeg_nowasm_fallback.js", "LICENSE_OPENJPEG", "LICENSE_PDFJS_OPENJPEG"]) {
  fs.copyFileSync(path.join(pdfjs, "wasm", name), path.join(wasmOut, name));
}
