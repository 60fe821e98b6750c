// The trail of recent steps that an error report carries.

export type Breadcrumb = {
  category: string;
  message: string;
  level: "info" | "warning" | "error";
  data?: Record<string, unknown>;
  timestamp: number;
};

const LIMIT = 100;
const trail: Breadcrumb[] = [];

export function addBreadcrumb(crumb: Omit<Breadcrumb, "timestamp">): void {
  trail.push({ ...crumb, timestamp: Date.now() });
  if (trail.length > LIMIT) trail.splice(0, trail.length - LIMIT);
}

export function breadcrumbs(): readonly Breadcrumb[] {
  return trail;
}

export function clearBreadcrumbs(): void {
  trail.length = 0;
}
