// Holds the framework's async chunks of the exported start page until the
// page has drawn its first frame. Loaded with the page, they run between the
// end of parsing and the load, and WebKit keeps the first frame back until
// the load (each unused face of the style sheet counts as a font still to
// come), so the "Opening Quorvane…" placeholder showed only once the whole
// framework had run. Held, the page loads as soon as it is parsed, paints,
// and the chunks are then added in their former order.
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

const CHUNK = /<script src="(\/_next\/static\/chunks\/[^"]+\.js)" async=""><\/script>/g;

// Adds the chunks once: after the first frame (a task after its animation
// frame callbacks), at once in a window that is not shown (which draws no
// frame), and after a second at the latest.
export function startLoader(sources) {
  return (
    `(()=>{const s=${JSON.stringify(sources)};let go=()=>{go=()=>{};` +
    `for(const src of s){const e=document.createElement("script");e.src=src;e.async=true;document.head.appendChild(e)}};` +
    `if(document.visibilityState!=="visible"){go();return}` +
    `requestAnimationFrame(()=>setTimeout(()=>go()));setTimeout(()=>go(),1000)})()`
  );
}

/** The page with its framework chunks held; throws when the page has none, as a changed export would. */
export function holdStartScripts(html) {
  const sources = [...html.matchAll(CHUNK)].map((m) => m[1]);
  if (sources.length === 0) throw new Error("the start page has no framework chunk to hold");
  const held = html.replace(CHUNK, "");
  const at = held.lastIndexOf("</body>");
  if (at < 0) throw new Error("the start page has no body end");
  return `${held.slice(0, at)}<script>${startLoader(sources)}</script>${held.slice(at)}`;
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const page = path.join(path.dirname(fileURLToPath(import.meta.url)), "..", "out", "index.html");
  fs.writeFileSync(page, holdStartScripts(fs.readFileSync(page, "utf8")));
}
