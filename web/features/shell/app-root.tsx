"use client";

import { useEffect, useLayoutEffect, useState } from "react";
import { I18nextProvider } from "react-i18next";
import { i18n } from "@/lib/i18n";
import { lazyView } from "@/lib/lazy-view";
import { shellBridge } from "@/lib/shell-bridge";
import { CloseGuard, OpeningStatus } from "./close-guard";
import { windowKind } from "@/lib/navigation";
import { inkTestPage, isFindTestRoute } from "./test-routes";

export { windowKind, type WindowKind } from "@/lib/navigation";

// The window's views wait for the close guard's registration before they
// show: their code loads meanwhile, once the root itself is up.
const WindowBody = lazyView(() => import("./window-body").then((m) => m.WindowBody), <OpeningStatus />);

// The ink test host's page, followed through the address; only for a test build's bridge.
function useInkTestPage(): string | null {
  const allowed = !!shellBridge()?.testHooks;
  const [page, setPage] = useState(() => (allowed ? inkTestPage() : null));
  useEffect(() => {
    if (!allowed) return;
    const follow = () => setPage(inkTestPage());
    window.addEventListener("hashchange", follow);
    return () => window.removeEventListener("hashchange", follow);
  }, [allowed]);
  return page;
}

/** The root of every window. */
export function AppRoot() {
  useLayoutEffect(() => {
    // The start benchmark's mark: the root is on screen.
    performance.mark("qv:mounted");
    WindowBody.preload().catch(() => {});
  }, []);
  const [kind] = useState(windowKind);
  const inkTest = useInkTestPage();
  const [findTest] = useState(() => !!shellBridge()?.testHooks && isFindTestRoute());
  return (
    <I18nextProvider i18n={i18n}>
      <div data-app-root="mounted" data-window-kind={kind}>
        <CloseGuard>
          <WindowBody kind={kind} inkTest={inkTest} findTest={findTest} />
        </CloseGuard>
      </div>
    </I18nextProvider>
  );
}
