import { describe, expect, it } from "vitest";
import { registerInkSettingAppliers } from "@/features/ink/setting-appliers";
import { applySettingsRecord, gradeScale, nativePen, setSettingApplier } from "@/lib/setting-appliers";

describe("applySettingsRecord", () => {
  it("runs the appliers in their order, and a page window skips the grade scale", () => {
    registerInkSettingAppliers();
    const order: string[] = [];
    setSettingApplier("shapes", () => order.push("shapes"));
    setSettingApplier("pressureCurve", () => order.push("pressureCurve"));
    setSettingApplier("penButtons", () => order.push("penButtons"));
    const told: number[] = [];
    const stop = gradeScale.subscribe((v) => told.push(v));
    applySettingsRecord({ "study.gradeScale": "20", "ink.nativePen": "true" }, "page");
    expect(gradeScale.get()).toBe(6);
    expect(nativePen.get()).toBe(true);
    applySettingsRecord({ "study.gradeScale": "20" }, "main");
    applySettingsRecord({ "study.gradeScale": "20", other: "x" }, "main");
    applySettingsRecord({ "study.gradeScale": "7" }, "main");
    expect(told).toEqual([20, 6]);
    expect(nativePen.get()).toBe(false);
    expect(order).toEqual(Array(4).fill(["shapes", "pressureCurve", "penButtons"]).flat());
    stop();
  });
});
