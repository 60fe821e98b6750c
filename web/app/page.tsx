"use client";

import { type ComponentType, useEffect, useState } from "react";
import { OpeningPlaceholder } from "@/features/shell/opening-placeholder";
import { requestStartData } from "@/features/shell/start-data";

let rootCode: Promise<ComponentType> | null = null;
const loadRoot = () => (rootCode ??= import("@/features/shell/app-root").then((m) => m.AppRoot));

// The window's first data and the root's code are asked for at once, while
// the framework's own start and the placeholder's hydration run.
if (typeof window !== "undefined") {
  performance.mark("qv:page");
  requestStartData();
  loadRoot().catch(() => {});
}

// Rendered only in the window: the prerendered page holds the placeholder.
// The root's code arrives as a plain state change once the placeholder has
// been hydrated (through Suspense, React would hold its reveal back until
// 300 ms into the page).
export default function Page() {
  const [Root, setRoot] = useState<ComponentType | null>(null);
  useEffect(() => {
    let live = true;
    loadRoot().then(
      (root) => {
        if (live) setRoot(() => root);
      },
      (failure) => {
        rootCode = null;
        console.error("the interface's code did not load", failure);
      },
    );
    return () => {
      live = false;
    };
  }, []);
  return Root ? <Root /> : <OpeningPlaceholder />;
}
