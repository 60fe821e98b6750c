"use client";

// The data-folder card on its own, for end-to-end tests until the settings
// dialog holds it: window.__quorvaneTest.showDataFolderCard() shows it in
// the main window. Only a test build's bridge reaches it.
import { useEffect, useState } from "react";
import { type AppInfo, appInfo } from "@/lib/data-folder";
import { shellBridge } from "@/lib/shell-bridge";
import { DataFolderCard } from "./data-folder-card";

export function DataFolderTestMount() {
  const [info, setInfo] = useState<AppInfo | null>(null);
  useEffect(() => {
    if (!shellBridge()?.testHooks) return;
    const hooks = (window.__quorvaneTest ??= {});
    hooks.showDataFolderCard = () => appInfo().then(setInfo);
    return () => {
      delete hooks.showDataFolderCard;
    };
  }, []);
  if (!info) return null;
  return (
    <div className="fixed top-4 left-1/2 z-50 w-96 -translate-x-1/2" data-data-folder-test-mount="">
      <DataFolderCard info={info} />
    </div>
  );
}
