// The interface's access to the study planner: the records and command
// arguments (`wire.ts`), one operation per native command (`commands.ts`),
// the occurrences of a series (`series.ts`), the reasoning over loaded
// records (`records.ts`) and the planner's days (`dates.ts`).
export * from "./commands";
export * from "./dates";
export * from "./records";
export * from "./series";
export * from "./wire";
