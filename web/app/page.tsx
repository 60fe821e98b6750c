"use client";

import { type ComponentType, useEffect, useState } from "react";
import { OpeningPlaceholder } from "@/features/shell/opening-placeholder";
import { requestStartData } from "@/features/shell/start-data";

// The window's first data is asked for at once, while the framework's own
// start runs.
if (typeof window !== "undefined") {
  performance.mark("qv:page");
  requestStartData();
}

let rootCode: Promise<ComponentType> | null = null;

// Rendered only in the window: the prerendered page holds the placeholder.
// The root's code arrives as a plain state change once the placeholder has
// been hydrated (through Suspense, React would hold its reveal back until
// 300 ms into the page).
export default function Page() {
  const [Root, setRoot] = useState<ComponentType | null>(null);
  useEffect(() => {
    let live = true;
    rootCode ??= import("@/features/shell/app-root").then((m) => m.AppRoot);
    rootCode.then(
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
