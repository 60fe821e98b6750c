"use client";

// Form and toolbar controls over the headless primitives.
import { Checkbox as CheckboxPrimitive } from "@base-ui/react/checkbox";
import { Collapsible as CollapsiblePrimitive } from "@base-ui/react/collapsible";
import { Popover as PopoverPrimitive } from "@base-ui/react/popover";
import { Progress as ProgressPrimitive } from "@base-ui/react/progress";
import { Select as SelectPrimitive } from "@base-ui/react/select";
import { Slider as SliderPrimitive } from "@base-ui/react/slider";
import { Switch as SwitchPrimitive } from "@base-ui/react/switch";
import { Toggle as TogglePrimitive } from "@base-ui/react/toggle";
import { ToggleGroup as ToggleGroupPrimitive } from "@base-ui/react/toggle-group";
import { cva, type VariantProps } from "class-variance-authority";
import { CheckIcon, ChevronDownIcon, ChevronUpIcon } from "lucide-react";
import { type ComponentProps, createContext, useContext } from "react";
import { cn } from "@/lib/utils";

type Placement = {
  side?: "top" | "bottom" | "left" | "right";
  sideOffset?: number;
  align?: "start" | "center" | "end";
  alignOffset?: number;
};

export function Checkbox({ className, ...props }: ComponentProps<typeof CheckboxPrimitive.Root>) {
  return (
    <CheckboxPrimitive.Root
      data-slot="checkbox"
      className={cn(
        "flex size-4 shrink-0 items-center justify-center rounded-[4px] border border-input outline-none data-[checked]:border-primary data-[checked]:bg-primary data-[checked]:text-primary-foreground",
        className as string,
      )}
      {...props}
    >
      <CheckboxPrimitive.Indicator data-slot="checkbox-indicator" className="[&_svg]:size-3.5">
        <CheckIcon />
      </CheckboxPrimitive.Indicator>
    </CheckboxPrimitive.Root>
  );
}

export function Collapsible(props: ComponentProps<typeof CollapsiblePrimitive.Root>) {
  return <CollapsiblePrimitive.Root data-slot="collapsible" {...props} />;
}
export function CollapsibleTrigger(props: ComponentProps<typeof CollapsiblePrimitive.Trigger>) {
  return <CollapsiblePrimitive.Trigger data-slot="collapsible-trigger" {...props} />;
}
export function CollapsibleContent(props: ComponentProps<typeof CollapsiblePrimitive.Panel>) {
  return <CollapsiblePrimitive.Panel data-slot="collapsible-content" {...props} />;
}

export function Popover(props: ComponentProps<typeof PopoverPrimitive.Root>) {
  return <PopoverPrimitive.Root data-slot="popover" {...props} />;
}
export function PopoverTrigger(props: ComponentProps<typeof PopoverPrimitive.Trigger>) {
  return <PopoverPrimitive.Trigger data-slot="popover-trigger" {...props} />;
}
export function PopoverContent({ className, side = "bottom", sideOffset = 4, align = "center", alignOffset = 0, ...props }: ComponentProps<typeof PopoverPrimitive.Popup> & Placement) {
  return (
    <PopoverPrimitive.Portal>
      <PopoverPrimitive.Positioner className="z-50" side={side} sideOffset={sideOffset} align={align} alignOffset={alignOffset}>
        <PopoverPrimitive.Popup
          data-slot="popover-content"
          className={cn("w-72 rounded-md border border-border bg-popover p-4 text-popover-foreground shadow-md outline-none", className as string)}
          {...props}
        />
      </PopoverPrimitive.Positioner>
    </PopoverPrimitive.Portal>
  );
}

export function Progress({ className, value, children, ...props }: ComponentProps<typeof ProgressPrimitive.Root>) {
  return (
    <ProgressPrimitive.Root data-slot="progress" value={value} className={cn("flex flex-col gap-1", className as string)} {...props}>
      {children}
      <ProgressTrack>
        <ProgressIndicator />
      </ProgressTrack>
    </ProgressPrimitive.Root>
  );
}
export function ProgressTrack({ className, ...props }: ComponentProps<typeof ProgressPrimitive.Track>) {
  return <ProgressPrimitive.Track data-slot="progress-track" className={cn("h-1.5 w-full overflow-hidden rounded-full bg-secondary", className as string)} {...props} />;
}
export function ProgressIndicator({ className, ...props }: ComponentProps<typeof ProgressPrimitive.Indicator>) {
  return <ProgressPrimitive.Indicator data-slot="progress-indicator" className={cn("h-full bg-primary transition-all", className as string)} {...props} />;
}

/** How many thumbs a slider shows for its value and default value. */
export function sliderThumbCount(value: unknown, defaultValue: unknown): number {
  if (Array.isArray(value)) return value.length;
  if (value !== undefined) return 1;
  if (Array.isArray(defaultValue)) return defaultValue.length;
  if (defaultValue !== undefined) return 1;
  return 2;
}

export function Slider({
  className,
  value,
  defaultValue,
  min = 0,
  max = 100,
  thumbLabel,
  ...props
}: ComponentProps<typeof SliderPrimitive.Root> & { thumbLabel?: string }) {
  const count = sliderThumbCount(value, defaultValue);
  const initial = value === undefined && defaultValue === undefined ? [min, max] : defaultValue;
  return (
    <SliderPrimitive.Root
      data-slot="slider"
      value={value}
      defaultValue={initial}
      min={min}
      max={max}
      thumbAlignment="edge"
      className={cn("relative flex w-full touch-none items-center select-none data-[disabled]:opacity-50", className as string)}
      {...props}
    >
      <SliderPrimitive.Control className="flex w-full items-center py-2">
        <SliderPrimitive.Track data-slot="slider-track" className="relative h-1.5 w-full grow overflow-hidden rounded-full bg-secondary">
          <SliderPrimitive.Indicator data-slot="slider-range" className="absolute h-full bg-primary" />
        </SliderPrimitive.Track>
        {Array.from({ length: count }, (_, index) => (
          <SliderPrimitive.Thumb
            key={index}
            index={index}
            data-slot="slider-thumb"
            aria-label={thumbLabel}
            className="block size-4 shrink-0 rounded-full border border-primary bg-background shadow-sm outline-none focus-visible:ring-2 focus-visible:ring-ring/60"
          />
        ))}
      </SliderPrimitive.Control>
    </SliderPrimitive.Root>
  );
}

export function Switch({ className, size = "default", ...props }: ComponentProps<typeof SwitchPrimitive.Root> & { size?: "default" | "sm" }) {
  return (
    <SwitchPrimitive.Root
      data-slot="switch"
      data-size={size}
      className={cn(
        "inline-flex shrink-0 items-center rounded-full border border-transparent bg-input outline-none transition-colors data-[checked]:bg-primary",
        size === "sm" ? "h-4 w-7" : "h-5 w-9",
        className as string,
      )}
      {...props}
    >
      <SwitchPrimitive.Thumb
        data-slot="switch-thumb"
        className={cn(
          "pointer-events-none block rounded-full bg-background shadow transition-transform data-[checked]:translate-x-[calc(100%-2px)]",
          size === "sm" ? "size-3" : "size-4",
        )}
      />
    </SwitchPrimitive.Root>
  );
}

const toggleVariants = cva(
  "inline-flex items-center justify-center gap-1 rounded-md text-sm font-medium outline-none hover:bg-accent data-[pressed]:bg-accent data-[pressed]:text-accent-foreground disabled:opacity-50 [&_svg]:size-4",
  {
    variants: {
      variant: { default: "bg-transparent", outline: "border border-input bg-transparent" },
      size: { default: "h-9 min-w-9 px-2", sm: "h-8 min-w-8 px-1.5", lg: "h-10 min-w-10 px-2.5" },
    },
    defaultVariants: { variant: "default", size: "default" },
  },
);

type ToggleOptions = VariantProps<typeof toggleVariants> & { spacing?: number };
const ToggleGroupContext = createContext<ToggleOptions>({});

export function ToggleGroup({
  className,
  variant,
  size,
  spacing = 2,
  orientation = "horizontal",
  children,
  ...props
}: ComponentProps<typeof ToggleGroupPrimitive> & ToggleOptions & { orientation?: "horizontal" | "vertical" }) {
  return (
    <ToggleGroupPrimitive
      data-slot="toggle-group"
      data-spacing={spacing}
      orientation={orientation}
      style={{ gap: `${spacing * 0.25}rem` }}
      className={cn(
        "group/toggle-group flex w-fit items-center",
        orientation === "vertical" && "flex-col",
        spacing === 0 && "rounded-md [&>[data-slot=toggle-group-item]]:rounded-none [&>[data-slot=toggle-group-item]:first-child]:rounded-l-md [&>[data-slot=toggle-group-item]:last-child]:rounded-r-md",
        className as string,
      )}
      {...props}
    >
      <ToggleGroupContext.Provider value={{ variant, size, spacing }}>{children}</ToggleGroupContext.Provider>
    </ToggleGroupPrimitive>
  );
}

export function ToggleGroupItem({ className, variant, size, ...props }: ComponentProps<typeof TogglePrimitive> & VariantProps<typeof toggleVariants>) {
  const group = useContext(ToggleGroupContext);
  return (
    <TogglePrimitive
      data-slot="toggle-group-item"
      className={cn(toggleVariants({ variant: group.variant ?? variant, size: group.size ?? size }), className as string)}
      {...props}
    />
  );
}

export type SegmentChoice<T> = { value: T; label: string };

/** The choice whose text value is the group's new selection, if any. */
export function pickedChoice<T>(choices: readonly SegmentChoice<T>[], selection: readonly unknown[]): SegmentChoice<T> | undefined {
  const picked = selection[0];
  return picked === undefined ? undefined : choices.find((c) => String(c.value) === String(picked));
}

export function SegmentedChoice<T>({
  label,
  value,
  choices,
  disabled,
  onChange,
}: {
  label: string;
  value: T;
  choices: readonly SegmentChoice<T>[];
  disabled?: boolean;
  onChange: (value: T) => void;
}) {
  return (
    <ToggleGroup
      aria-label={label}
      spacing={0}
      size="sm"
      variant="outline"
      disabled={disabled}
      value={[String(value)]}
      onValueChange={(selection) => {
        const choice = pickedChoice(choices, selection);
        if (choice) onChange(choice.value);
      }}
    >
      {choices.map((c) => (
        <ToggleGroupItem key={String(c.value)} value={String(c.value)}>
          {c.label}
        </ToggleGroupItem>
      ))}
    </ToggleGroup>
  );
}

export function Select(props: ComponentProps<typeof SelectPrimitive.Root>) {
  return <SelectPrimitive.Root {...props} />;
}
export function SelectValue(props: ComponentProps<typeof SelectPrimitive.Value>) {
  return <SelectPrimitive.Value data-slot="select-value" {...props} />;
}
export function SelectTrigger({ className, size = "default", children, ...props }: ComponentProps<typeof SelectPrimitive.Trigger> & { size?: "default" | "sm" }) {
  return (
    <SelectPrimitive.Trigger
      data-slot="select-trigger"
      data-size={size}
      className={cn(
        "flex w-fit items-center justify-between gap-2 rounded-md border border-input bg-transparent px-3 text-sm whitespace-nowrap outline-none focus-visible:ring-2 focus-visible:ring-ring/60 disabled:opacity-50",
        size === "sm" ? "h-8" : "h-9",
        className as string,
      )}
      {...props}
    >
      {children}
      <SelectPrimitive.Icon>
        <ChevronDownIcon className="size-4 opacity-50" />
      </SelectPrimitive.Icon>
    </SelectPrimitive.Trigger>
  );
}
export function SelectContent({
  className,
  side = "bottom",
  sideOffset = 4,
  align = "center",
  alignOffset = 0,
  alignItemWithTrigger = true,
  children,
  ...props
}: ComponentProps<typeof SelectPrimitive.Popup> & Placement & { alignItemWithTrigger?: boolean }) {
  return (
    <SelectPrimitive.Portal>
      <SelectPrimitive.Positioner className="z-50" side={side} sideOffset={sideOffset} align={align} alignOffset={alignOffset} alignItemWithTrigger={alignItemWithTrigger}>
        <SelectPrimitive.Popup
          data-slot="select-content"
          data-align-trigger={alignItemWithTrigger}
          className={cn("max-h-(--available-height) min-w-(--anchor-width) overflow-y-auto rounded-md border border-border bg-popover p-1 text-popover-foreground shadow-md", className as string)}
          {...props}
        >
          <SelectPrimitive.ScrollUpArrow data-slot="select-scroll-up-button" className="flex justify-center py-1">
            <ChevronUpIcon className="size-4" />
          </SelectPrimitive.ScrollUpArrow>
          {children}
          <SelectPrimitive.ScrollDownArrow data-slot="select-scroll-down-button" className="flex justify-center py-1">
            <ChevronDownIcon className="size-4" />
          </SelectPrimitive.ScrollDownArrow>
        </SelectPrimitive.Popup>
      </SelectPrimitive.Positioner>
    </SelectPrimitive.Portal>
  );
}
export function SelectItem({ className, children, ...props }: ComponentProps<typeof SelectPrimitive.Item>) {
  return (
    <SelectPrimitive.Item
      data-slot="select-item"
      className={cn("relative flex cursor-default items-center gap-2 rounded-sm py-1.5 pr-8 pl-2 text-sm outline-none select-none data-[highlighted]:bg-accent", className as string)}
      {...props}
    >
      <SelectPrimitive.ItemText>{children}</SelectPrimitive.ItemText>
      <span className="absolute right-2 flex size-3.5 items-center justify-center">
        <SelectPrimitive.ItemIndicator>
          <CheckIcon className="size-4" />
        </SelectPrimitive.ItemIndicator>
      </span>
    </SelectPrimitive.Item>
  );
}
