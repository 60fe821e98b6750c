// The size limit of a file import, checked before any byte is sent.
import { i18n } from "./i18n";

const MEBIBYTE = 1_048_576;

export function checkImportSize(file: { size: number }, name: string, limitBytes: number): void {
  if (file.size <= limitBytes) return;
  throw new Error(i18n.t("common:errors.importTooLarge", { file: name, megabytes: limitBytes / MEBIBYTE }));
}
