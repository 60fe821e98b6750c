"use client";

import { MaximizeIcon, MinusIcon, SquareIcon, CopyIcon, XIcon } from "lucide-react";
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { isInsideShell, shellInvoke } from "@/lib/shell-bridge";
import { cn } from "@/lib/utils";

function windowCall(cmd: string, args: Record<string, unknown> = {}): void {
  if (isInsideShell()) shellInvoke(`plugin:window|${cmd}`, args).catch(() => {});
}

/** The window's own title bar; `onFullScreen` adds the full-screen button. */
export function TitleBar({ title, onFullScreen }: { title?: string; onFullScreen?: () => void }) {
  const { t } = useTranslation("shell");
  const [maximized, setMaximized] = useState(false);
  useEffect(() => {
    if (!isInsideShell()) return;
    const read = () => shellInvoke<boolean>("plugin:window|is_maximized", {}).then((v) => setMaximized(v === true), () => {});
    read();
    window.addEventListener("resize", read);
    return () => window.removeEventListener("resize", read);
  }, []);
  const button = (label: string, onClick: () => void, icon: React.ReactNode, danger = false) => (
    <button
      type="button"
      aria-label={label}
      title={label}
      onClick={onClick}
      onDoubleClick={(e) => e.stopPropagation()}
      className={cn("flex h-8 w-11 items-center justify-center text-muted-foreground hover:bg-accent [&_svg]:size-3.5", danger && "hover:bg-destructive hover:text-destructive-foreground")}
    >
      {icon}
    </button>
  );
  return (
    <header
      data-quorvane-drag-region=""
      data-titlebar=""
      onDoubleClick={() => windowCall("toggle_maximize")}
      className="flex h-8 shrink-0 items-center border-b border-border bg-sidebar text-xs select-none"
    >
      <div data-quorvane-drag-region="" className="flex w-[248px] shrink-0 items-center gap-2 px-3">
        <span className="flex size-4 items-center justify-center rounded-sm bg-primary text-[10px] font-bold text-primary-foreground">Q</span>
        <span className="font-semibold tracking-widest">QUORVANE</span>
      </div>
      <div data-quorvane-drag-region="" className="min-w-0 flex-1 truncate text-center text-muted-foreground">
        {title ?? t("titlebar.tagline")}
      </div>
      <div className="flex shrink-0">
        {onFullScreen && button(t("titlebar.fullScreen"), onFullScreen, <MaximizeIcon />)}
        {button(t("titlebar.minimize"), () => windowCall("minimize"), <MinusIcon />)}
        {button(maximized ? t("titlebar.restore") : t("titlebar.maximize"), () => windowCall("toggle_maximize"), maximized ? <CopyIcon /> : <SquareIcon />)}
        {button(t("titlebar.close"), () => windowCall("close"), <XIcon />, true)}
      </div>
    </header>
  );
}
