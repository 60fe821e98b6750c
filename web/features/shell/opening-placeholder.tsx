export function OpeningPlaceholder({ mounted = false }: { mounted?: boolean }) {
  return (
    <div
      role="status"
      data-app-root={mounted ? "mounted" : undefined}
      className="flex min-h-screen items-center justify-center text-sm text-zinc-500 dark:text-zinc-400"
    >
      Opening Quorvane…
    </div>
  );
}
