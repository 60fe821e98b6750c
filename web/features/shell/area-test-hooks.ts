// The test hooks that areas add for the benchmarks and the end-to-end
// tests; a test build's window loads them after its start.
import { mergeBlockLists } from "@/features/editor/document/merge";
import { mathBenchHooks } from "@/features/editor/math/bench-hooks";
import { pageViewBench } from "@/features/editor/page-view/bench-hooks";

export { exportTestHooks } from "@/features/export/test-hooks";

export const benchHooks = { mergeBlockLists, mathBench: mathBenchHooks, pageViewBench };
