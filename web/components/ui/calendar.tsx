"use client";

import { ChevronLeftIcon, ChevronRightIcon } from "lucide-react";
import type { ComponentProps } from "react";
import { DayPicker } from "react-day-picker";
import { cn } from "@/lib/utils";
import { buttonVariants } from "./button";

export function Calendar({
  className,
  showOutsideDays = true,
  captionLayout = "label",
  buttonVariant = "ghost",
  ...props
}: ComponentProps<typeof DayPicker> & { buttonVariant?: "ghost" | "outline" | "default" | "secondary" }) {
  return (
    <div data-slot="calendar" className={cn("p-2", className)}>
      <DayPicker
        showOutsideDays={showOutsideDays}
        captionLayout={captionLayout}
        weekStartsOn={1}
        classNames={{
          months: "relative flex flex-col gap-2",
          month: "flex flex-col gap-2",
          nav: "absolute inset-x-0 top-0 flex items-center justify-between",
          button_previous: cn(buttonVariants({ variant: buttonVariant, size: "icon-sm" })),
          button_next: cn(buttonVariants({ variant: buttonVariant, size: "icon-sm" })),
          month_caption: "flex h-8 items-center justify-center text-sm font-medium",
          weekday: "w-8 text-xs font-normal text-muted-foreground",
          day: "size-8 p-0 text-center text-sm",
          day_button: cn(buttonVariants({ variant: "ghost", size: "icon-sm" }), "font-normal"),
          selected: "[&>button]:bg-primary [&>button]:text-primary-foreground",
          today: "[&>button]:font-semibold [&>button]:underline",
          outside: "text-muted-foreground opacity-60",
        }}
        components={{
          Chevron: ({ orientation }) => (orientation === "left" ? <ChevronLeftIcon className="size-4" /> : <ChevronRightIcon className="size-4" />),
        }}
        {...props}
      />
    </div>
  );
}
