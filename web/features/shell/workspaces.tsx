import { GraduationCapIcon, LayoutDashboardIcon, UserRoundIcon } from "lucide-react";
import type { TFunction } from "i18next";
import type { Workspace } from "./main-start";

const DEFAULT_NAMES = new Set(["Work", "Study", "Personal"]);

export function workspaceDisplayName(workspace: Pick<Workspace, "name">, t: TFunction | ((key: string) => string)): string {
  return DEFAULT_NAMES.has(workspace.name) ? (t as (k: string) => string)(`shell:defaultWorkspaces.${workspace.name}`) : workspace.name;
}

export function WorkspaceIcon({ workspace, className }: { workspace: Pick<Workspace, "name"> | undefined; className?: string }) {
  if (workspace?.name === "Study") return <GraduationCapIcon className={className} aria-hidden />;
  if (workspace?.name === "Personal") return <UserRoundIcon className={className} aria-hidden />;
  return <LayoutDashboardIcon className={className} aria-hidden />;
}
