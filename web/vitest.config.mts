import path from "node:path";
import { fileURLToPath } from "node:url";
import { defineConfig } from "vitest/config";

const here = path.dirname(fileURLToPath(import.meta.url));

export default defineConfig({
  resolve: { alias: { "@": here } },
  test: {
    environment: "jsdom",
    // Worker threads start faster than child processes: about a quarter of
    // the run on two cores.
    pool: "threads",
    include: ["tests/**/*.test.ts", "tests/**/*.test.tsx"],
    setupFiles: ["test-kit/setup.ts"],
  },
});
