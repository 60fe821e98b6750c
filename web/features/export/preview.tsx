"use client";

// The views that show a rendered export: PDF pages through PDF.js, a Word
// document through docx-preview in a shadow root, pictures, HTML in a frame
// where nothing runs, and text.
import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { describeError } from "@/lib/feedback/describe-error";
import { isRenderCancelled, openPdfDocument, type PdfLoadingTask, type PdfRenderTask, renderOffView } from "@/features/pdf/client";
import { takeAhead } from "./preview-ahead";
import type { PreviewSource } from "./render";

function PreviewFailure({ text }: { text: string }) {
  return (
    <p role="alert" data-preview-failed="" className="p-4 text-sm text-destructive">
      {text}
    </p>
  );
}

/** How far beyond the visible area a page counts as in view. */
const DRAW_AHEAD = "50% 0px";

// Every page gets its figure at once, sized from the first page. Pages are
// drawn one at a time: those in view (or near it) first, then the others
// in order, so that scrolling meets drawn pages; a page scrolled into view
// goes before the ones waiting.
function PdfPreview({ bytes }: { bytes: Uint8Array }) {
  const { t } = useTranslation("export");
  const area = useRef<HTMLDivElement>(null);
  const [failure, setFailure] = useState<string | null>(null);
  // The former render's document, whose pages stay shown until the new first
  // page replaces them: closing it (its fonts leave the window) would hold up
  // the opening of the new one.
  const former = useRef<PdfLoadingTask | null>(null);
  const closeFormer = () => {
    void former.current?.destroy();
    former.current = null;
  };
  useEffect(() => {
    const host = area.current;
    if (!host) return;
    let gone = false;
    let task: PdfLoadingTask | null = null;
    let rendering: PdfRenderTask | null = null;
    let watcher: IntersectionObserver | null = null;
    let frame: number | null = null;
    // Whether this render's pages replaced the former ones.
    let shown = false;
    setFailure(null);
    const fail = (error: unknown) => {
      if (!gone) closeFormer();
      if (!gone && !isRenderCancelled(error)) setFailure(t("preview.pdfFailed", { error: describeError(error) }));
    };
    const run = async () => {
      performance.mark("qv:preview:open");
      const opened = await (takeAhead(bytes) ?? openPdfDocument(bytes.slice()));
      if (gone) {
        void opened.destroy();
        return;
      }
      task = opened;
      const pdf = await task.promise;
      performance.mark("qv:preview:opened");
      if (gone) return;
      const usable = Math.max(1, host.clientWidth - 48);
      const ratio = window.devicePixelRatio || 1;
      const figures: HTMLElement[] = [];
      // Until drawn, a page is a blank box: a canvas shown, even empty, costs the view a drawing surface.
      const boxes: HTMLElement[] = [];
      const drawn = new Set<number>();
      const inView = new Set<number>();
      let drawing = false;
      const draw = async (n: number) => {
        performance.mark(`qv:preview:draw:${n}`);
        const page = await pdf.getPage(n);
        if (gone) return;
        const natural = page.getViewport({ scale: 1 });
        const scale = Math.min(usable / natural.width, 1.5);
        const viewport = page.getViewport({ scale: scale * ratio });
        // Drawn off the document and put in place whole, so that the view
        // is not painted again at each step of the drawing.
        const canvas = document.createElement("canvas");
        canvas.className = "block bg-white shadow";
        canvas.width = Math.max(1, Math.floor(viewport.width));
        canvas.height = Math.max(1, Math.floor(viewport.height));
        canvas.style.width = `${natural.width * scale}px`;
        canvas.style.height = `${natural.height * scale}px`;
        const context = canvas.getContext("2d");
        if (!context) throw new Error("A 2D canvas is required to show the PDF");
        rendering = renderOffView(page, { canvasContext: context, canvas, viewport });
        await rendering.promise;
        rendering = null;
        if (gone) return;
        boxes[n - 1].replaceWith(canvas);
        boxes[n - 1] = canvas;
        drawn.add(n);
        figures[n - 1].setAttribute("data-preview-drawn", "");
        performance.mark(`qv:preview:drawn:${n}`);
      };
      // The next page to draw: the first one in view, else the first one left.
      const next = (): number | null => {
        let best: number | null = null;
        for (const n of inView) if (!drawn.has(n) && (best === null || n < best)) best = n;
        if (best !== null) return best;
        for (let n = 1; n <= pdf.numPages; n++) if (!drawn.has(n)) return n;
        return null;
      };
      const drain = async () => {
        if (drawing) return;
        drawing = true;
        try {
          for (let n = next(); !gone && n !== null; n = next()) await draw(n);
        } finally {
          drawing = false;
        }
      };
      const first = (await pdf.getPage(1)).getViewport({ scale: 1 });
      if (gone) return;
      const scale = Math.min(usable / first.width, 1.5);
      for (let n = 1; n <= pdf.numPages; n++) {
        const figure = document.createElement("figure");
        figure.setAttribute("data-preview-page", String(n));
        figure.className = "flex flex-col items-center gap-1";
        const box = document.createElement("div");
        // Until it is drawn, a page holds the first page's size.
        box.style.width = `${first.width * scale}px`;
        box.style.height = `${first.height * scale}px`;
        box.className = "block bg-white shadow";
        const caption = document.createElement("figcaption");
        caption.className = "text-xs text-muted-foreground";
        caption.textContent = t("preview.pageOf", { page: n, total: pdf.numPages });
        figure.append(box, caption);
        figures.push(figure);
        boxes.push(box);
      }
      // The first page is drawn before the figures replace the former content.
      await draw(1);
      if (gone) return;
      host.replaceChildren(...figures);
      shown = true;
      closeFormer();
      // A new render is read from its start, as its pages may have moved. The
      // offset is set in the view's next frame, before it is drawn: set now, it
      // would lay out the whole window at once, the new document's fonts having
      // just come in.
      const scroller = host.parentElement;
      if (scroller) frame = requestAnimationFrame(() => (scroller.scrollTop = 0));
      if (typeof IntersectionObserver !== "undefined") {
        watcher = new IntersectionObserver(
          (entries) => {
            for (const entry of entries) {
              const n = Number((entry.target as HTMLElement).getAttribute("data-preview-page"));
              if (entry.isIntersecting) inView.add(n);
              else inView.delete(n);
            }
            drain().catch(fail);
          },
          { root: host.parentElement, rootMargin: DRAW_AHEAD },
        );
        for (const figure of figures.slice(1)) watcher.observe(figure);
        // The pages in view are known once the observer has reported them.
        return;
      }
      return drain();
    };
    run().catch(fail);
    return () => {
      gone = true;
      if (frame !== null) cancelAnimationFrame(frame);
      watcher?.disconnect();
      (rendering as PdfRenderTask | null)?.cancel();
      const mine = task as PdfLoadingTask | null;
      if (!mine) return;
      // Shown pages stay until the next render's first page; an older one
      // still waiting is closed now.
      if (shown) {
        closeFormer();
        former.current = mine;
      } else void mine.destroy();
    };
  }, [bytes, t]);
  // Declared after the drawing effect, so that on leaving it runs after that one has handed its document over.
  useEffect(() => closeFormer, []);
  return (
    <div data-preview-kind="pdf" className="flex h-full flex-col overflow-auto">
      {failure && <PreviewFailure text={failure} />}
      <div ref={area} className="flex flex-col items-center gap-4 p-6" />
    </div>
  );
}

type DocxModule = { renderAsync: (data: Blob, body: HTMLElement, style?: HTMLElement, options?: Record<string, unknown>) => Promise<unknown> };
let docxModule: Promise<DocxModule> | null = null;

/** docx-preview (with JSZip) is only loaded once a Word preview is shown. */
export const docxRenderer = {
  load: (): Promise<DocxModule> => (docxModule ??= import("docx-preview") as Promise<DocxModule>),
};

function DocxPreview({ bytes }: { bytes: Uint8Array }) {
  const { t } = useTranslation("export");
  const area = useRef<HTMLDivElement>(null);
  const [failure, setFailure] = useState<string | null>(null);
  useEffect(() => {
    const host = area.current;
    if (!host) return;
    let gone = false;
    setFailure(null);
    const root = host.shadowRoot ?? host.attachShadow({ mode: "open" });
    const run = async () => {
      const { renderAsync } = await docxRenderer.load();
      if (gone) return;
      const body = document.createElement("div");
      const styles = document.createElement("div");
      root.replaceChildren(styles, body);
      await renderAsync(new Blob([bytes.slice()]), body, styles, { useBase64URL: true, breakPages: true, ignoreLastRenderedPageBreak: true, inWrapper: true });
      if (gone) return;
      const wrapper = body.querySelector<HTMLElement>(".docx-wrapper") ?? body;
      const section = wrapper.querySelector<HTMLElement>("section.docx");
      if (section) {
        const s = getComputedStyle(wrapper);
        const needed = section.offsetWidth + (parseFloat(s.paddingLeft) || 0) + (parseFloat(s.paddingRight) || 0);
        if (needed > host.clientWidth && host.clientWidth > 0) wrapper.style.setProperty("zoom", String(host.clientWidth / needed));
      }
    };
    run().catch((error) => {
      if (!gone) setFailure(t("preview.docxFailed", { error: describeError(error) }));
    });
    return () => {
      gone = true;
    };
  }, [bytes, t]);
  return (
    <div data-preview-kind="docx" className="h-full overflow-auto">
      {failure && <PreviewFailure text={failure} />}
      <div ref={area} data-docx-host="" />
    </div>
  );
}

function ImagePreview({ bytes, mime }: { bytes: Uint8Array; mime: string }) {
  const { t } = useTranslation("export");
  const [url, setUrl] = useState<string | null>(null);
  useEffect(() => {
    const made = URL.createObjectURL(new Blob([bytes.slice()], { type: mime }));
    setUrl(made);
    return () => URL.revokeObjectURL(made);
  }, [bytes, mime]);
  return (
    <div data-preview-kind="image" className="flex h-full items-start justify-center overflow-auto p-6">
      {url && <img src={url} alt={t("preview.image")} className="max-w-full bg-[repeating-conic-gradient(#8882_0_25%,transparent_0_50%)] bg-[length:16px_16px] shadow" />}
    </div>
  );
}

function HtmlPreview({ text }: { text: string }) {
  const { t } = useTranslation("export");
  const frame = useRef<HTMLIFrameElement>(null);
  const quiet = () => {
    const doc = frame.current?.contentDocument;
    // A frame's own context menu would offer reloading and inspecting it.
    doc?.addEventListener("contextmenu", (e) => e.preventDefault());
    // A preview follows no link: the shell would hand a web link to the browser.
    doc?.addEventListener("click", (e) => {
      if ((e.target as Element | null)?.closest?.("a[href]")) e.preventDefault();
    });
  };
  return (
    <div data-preview-kind="html" className="h-full">
      <iframe ref={frame} title={t("preview.html")} sandbox="allow-same-origin" srcDoc={text} onLoad={quiet} className="size-full border-0 bg-white" />
    </div>
  );
}

function TextPreview({ text }: { text: string }) {
  return (
    <div data-preview-kind="text" className="h-full overflow-auto p-4">
      <pre className="font-mono text-xs break-words whitespace-pre-wrap select-text">{text}</pre>
    </div>
  );
}

export function ExportPreview({ source }: { source: PreviewSource }) {
  switch (source.kind) {
    case "pdf":
      return <PdfPreview bytes={source.bytes} />;
    case "docx":
      return <DocxPreview bytes={source.bytes} />;
    case "image":
      return <ImagePreview bytes={source.bytes} mime={source.mime} />;
    case "html":
      return <HtmlPreview text={source.text} />;
    case "text":
      return <TextPreview text={source.text} />;
  }
}
