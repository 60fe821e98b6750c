import { t } from "@/lib/i18n";

/** The text a failure shows to the user. */
export function describeError(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (typeof error === "string") return error;
  if (error === null || error === undefined) return t("common:errors.unexpected");
  if (typeof error === "object" && "message" in error) return String((error as { message: unknown }).message);
  try {
    return String(error);
  } catch {
    return t("common:errors.unexpected");
  }
}
