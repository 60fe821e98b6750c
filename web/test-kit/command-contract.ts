// The router's command table as the native test build prints it, and the
// check that a client-layer call names a command the router has and sends
// only keys it reads.
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

export type CommandEntry = { name: string; mode: string; keys: string[]; rawBodyHeaders: string[] };
export type CommandTable = { entries: Map<string, CommandEntry>; keysKnown: boolean };

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..", "..");

function fromJson(text: string): CommandTable {
  const list = JSON.parse(text) as CommandEntry[];
  return { entries: new Map(list.map((e) => [e.name, e])), keysKnown: true };
}

// Until the native table is printed, the names of the router's table file.
function fromTsv(text: string): CommandTable {
  const entries = new Map<string, CommandEntry>();
  for (const line of text.split("\n")) {
    if (!line || line.startsWith("#")) continue;
    const [name, mode] = line.split("\t");
    entries.set(name, { name, mode, keys: [], rawBodyHeaders: [] });
  }
  return { entries, keysKnown: false };
}

let cached: CommandTable | undefined;

export function commandTable(): CommandTable {
  if (cached) return cached;
  const printed = process.env.QV_COMMAND_TABLE;
  if (printed && fs.existsSync(printed) && fs.statSync(printed).size > 0) {
    cached = fromJson(fs.readFileSync(printed, "utf8"));
  } else {
    cached = fromTsv(fs.readFileSync(path.join(repo, "tests", "router", "commands.tsv"), "utf8"));
  }
  return cached;
}

export type ContractCall = { cmd: string; args: unknown; headers?: Record<string, string> };

/** The faults of one call against `table`; empty when it keeps the contract. */
export function contractFaults(call: ContractCall, table: CommandTable = commandTable()): string[] {
  if (call.cmd.startsWith("plugin:")) return [];
  const entry = table.entries.get(call.cmd);
  if (!entry) return [`unknown command ${call.cmd}`];
  if (!table.keysKnown) return [];
  const raw = call.args instanceof ArrayBuffer || ArrayBuffer.isView(call.args) || call.args instanceof Blob;
  if (raw) {
    return Object.keys(call.headers ?? {})
      .filter((h) => !entry.rawBodyHeaders.includes(h))
      .map((h) => `${call.cmd} does not read the header ${h}`);
  }
  const read = new Set(entry.keys.map((k) => k.replace(/\?$/, "")));
  const args = (call.args ?? {}) as Record<string, unknown>;
  return Object.keys(args)
    .filter((k) => !read.has(k))
    .map((k) => `${call.cmd} does not read the key ${k}`);
}
