"use client";

import { Tooltip as Primitive } from "@base-ui/react/tooltip";
import type { ComponentProps } from "react";
import { cn } from "@/lib/utils";

export function TooltipProvider({ delay = 0, ...props }: ComponentProps<typeof Primitive.Provider>) {
  return <Primitive.Provider data-slot="tooltip-provider" delay={delay} {...props} />;
}

export function Tooltip(props: ComponentProps<typeof Primitive.Root>) {
  return <Primitive.Root data-slot="tooltip" {...props} />;
}

export function TooltipTrigger(props: ComponentProps<typeof Primitive.Trigger>) {
  return <Primitive.Trigger data-slot="tooltip-trigger" {...props} />;
}

export function TooltipContent({
  className,
  side = "top",
  sideOffset = 4,
  align = "center",
  alignOffset = 0,
  ...props
}: ComponentProps<typeof Primitive.Popup> & {
  side?: "top" | "bottom" | "left" | "right";
  sideOffset?: number;
  align?: "start" | "center" | "end";
  alignOffset?: number;
}) {
  return (
    <Primitive.Portal>
      <Primitive.Positioner className="z-50" side={side} sideOffset={sideOffset} align={align} alignOffset={alignOffset}>
        <Primitive.Popup
          data-slot="tooltip-content"
          className={cn("max-w-80 rounded-md bg-foreground px-2 py-1 text-xs text-background shadow", className as string)}
          {...props}
        />
      </Primitive.Positioner>
    </Primitive.Portal>
  );
}
