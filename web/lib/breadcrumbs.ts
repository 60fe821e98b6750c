// The trail of recent steps that an error report carries.

export type Breadcrumb = {
  category: string;
  message: string;
  level: "info" | "warn" | "error";
  data?: Record<string, unknown>;
  timestamp: number;
};

const LIMIT = 40;
const trail: Breadcrumb[] = [];

/** Appends a crumb; a repeat of the last one folds into it with a count. */
export function addBreadcrumb(crumb: Omit<Breadcrumb, "timestamp">): void {
  const last = trail[trail.length - 1];
  if (last && last.category === crumb.category && last.message === crumb.message && last.level === crumb.level) {
    const repeated = typeof last.data?.repeated === "number" ? last.data.repeated : 1;
    last.timestamp = Date.now();
    last.data = { ...crumb.data, repeated: repeated + 1 };
    return;
  }
  // `data` is left out rather than sent empty: the native record has no null form.
  const next: Breadcrumb = { category: crumb.category, message: crumb.message, level: crumb.level, timestamp: Date.now() };
  if (crumb.data) next.data = crumb.data;
  trail.push(next);
  if (trail.length > LIMIT) trail.splice(0, trail.length - LIMIT);
}

/** A copy of the trail, oldest first. */
export function readBreadcrumbs(): Breadcrumb[] {
  return trail.map((c) => (c.data ? { ...c, data: { ...c.data } } : { ...c }));
}

export function clearBreadcrumbs(): void {
  trail.length = 0;
}
