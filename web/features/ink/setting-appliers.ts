// The ink area's slots of the settings appliers: shapes, the pressure curve,
// the pen buttons and the native pen session.
import { setSettingApplier } from "@/lib/setting-appliers";
import { applyPenButtonSettings } from "./input/buttons";
import { applyNativePenSetting } from "./input/native-session";
import { applyPressureCurveSetting } from "./pressure";
import { applyShapeSettings } from "./shapes/settings";

export function registerInkSettingAppliers(): void {
  setSettingApplier("shapes", applyShapeSettings);
  setSettingApplier("pressureCurve", applyPressureCurveSetting);
  setSettingApplier("penButtons", applyPenButtonSettings);
  setSettingApplier("nativePen", applyNativePenSetting);
}
