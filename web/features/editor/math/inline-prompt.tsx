"use client";
// The inline formula prompt: one host per window, inside the page editor,
// shows the equation editor in inline mode. While it is open the window-wide
// flag is set, and text blocks and table cells leave their chips alone on blur.
import { useEffect, useRef, useState } from "react";
import { EquationEditor } from "./equation-editor";

type Request = { source: string; finish: (answer: string | null) => void };
type Host = (request: Request) => void;

const hosts: Host[] = [];
let open: Request | null = null;

/** Whether the inline formula prompt is open in this window. */
export function isInlineFormulaEditing(): boolean {
  return open !== null;
}

/** A prompt's answer: line breaks with the blanks around them folded into one blank, trimmed. */
export function foldFormulaSource(source: string): string {
  return source.replace(/\s*\n\s*/g, " ").trim();
}

/**
 * Asks for a formula, starting from `source`: the answer with its line breaks
 * folded into blanks, or null when cancelled (at once without a host).
 */
export function promptInlineFormula(source: string): Promise<string | null> {
  const host = hosts[hosts.length - 1];
  if (!host) return Promise.resolve(null);
  open?.finish(null);
  return new Promise((resolve) => {
    const request: Request = {
      source,
      finish: (answer) => {
        if (open === request) open = null;
        resolve(answer === null ? null : foldFormulaSource(answer));
      },
    };
    open = request;
    host(request);
  });
}

/** The window's prompt host; with several editors mounted the latest one shows it. */
export function InlineFormulaHost() {
  const [request, setRequest] = useState<Request | null>(null);
  const shown = useRef<Request | null>(null);
  useEffect(() => {
    const host: Host = (r) => {
      shown.current = r;
      setRequest(r);
    };
    hosts.push(host);
    return () => {
      hosts.splice(hosts.indexOf(host), 1);
      shown.current?.finish(null);
      shown.current = null;
    };
  }, []);
  if (!request) return null;
  const close = (answer: string | null) => {
    shown.current = null;
    setRequest(null);
    request.finish(answer);
  };
  return (
    <EquationEditor
      key={request.source}
      source={request.source}
      size="medium"
      inline
      onCancel={() => close(null)}
      onSave={(source) => close(source)}
    />
  );
}
