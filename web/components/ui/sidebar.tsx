"use client";

import type { ComponentProps } from "react";
import { cn } from "@/lib/utils";

// Layout pieces of the sidebar; each names itself in data-slot and data-sidebar.
function part<T extends "div" | "ul" | "li">(tag: T, name: string, base: string) {
  return function SidebarPart({ className, ...props }: ComponentProps<T>) {
    const Tag = tag as "div";
    return <Tag data-slot={`sidebar-${name}`} data-sidebar={name} className={cn(base, className)} {...(props as ComponentProps<"div">)} />;
  };
}

export const SidebarHeader = part("div", "header", "flex flex-col gap-2 p-2");
export const SidebarFooter = part("div", "footer", "flex flex-col gap-2 p-2");
export const SidebarContent = part("div", "content", "flex min-h-0 flex-1 flex-col gap-2 overflow-auto");
export const SidebarGroup = part("div", "group", "relative flex w-full min-w-0 flex-col p-2");
export const SidebarGroupContent = part("div", "group-content", "w-full text-sm");
export const SidebarMenu = part("ul", "menu", "flex w-full min-w-0 flex-col gap-0.5");
export const SidebarMenuItem = part("li", "menu-item", "group/menu-item relative");
export const SidebarMenuSub = part("ul", "menu-sub", "flex min-w-0 flex-col");
export const SidebarMenuSubItem = part("li", "menu-sub-item", "group/menu-sub-item relative");
