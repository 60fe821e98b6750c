// The program's releases, newest first, for What's new.
export type Release = { version: string; notes: string[] };

export const releases: readonly Release[] = [
  {
    version: "0.2.0-preview.29",
    notes: ["Every window now saves before closing, speaks English or French and follows the theme."],
  },
];

/** The releases newer than `stored`; the newest alone when `stored` is unknown. */
export function releasesSince(stored: string | undefined, list: readonly Release[] = releases): Release[] {
  const at = list.findIndex((r) => r.version === stored);
  if (at < 0) return list.slice(0, 1);
  return list.slice(0, at);
}
