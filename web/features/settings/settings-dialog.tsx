"use client";

// Every global preference in one scrolling view, each written the moment it
// changes; and the keyboard shortcuts as a second view.
import { ArrowLeftIcon, BanIcon, ChevronRightIcon, EraserIcon, LassoIcon, SettingsIcon } from "lucide-react";
import { type ReactNode, useEffect, useId, useLayoutEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { Badge } from "@/components/ui/basic";
import { Button } from "@/components/ui/button";
import { Switch } from "@/components/ui/controls";
import { Dialog, DialogContent, DialogTitle } from "@/components/ui/dialog";
import { PageLayoutEditor } from "@/features/editor/page-view/page-toolbar";
import { useFeedback } from "@/lib/feedback/feedback";
import { type ButtonAction, useButtonsSeen } from "@/features/ink/input/buttons";
import { NativePenToggle, PenTest } from "@/features/ink/pen-test/pen-test";
import { type AppInfo, appInfo } from "@/lib/data-folder";
import type { DateFormat, TimeFormat } from "@/lib/date-format";
import { applyLanguage } from "@/lib/i18n";
import { parsePageLayout } from "@/lib/page-layout";
import { loadSettings, saveSettingControl, type SettingsRecord } from "@/lib/settings";
import { isInsideShell } from "@/lib/shell-bridge";
import { normalizeTheme, setThemePreference, THEME_KEY } from "@/lib/theme";
import { appVersion, sendTestNotification } from "./client";
import { DataFolderCard } from "./data-folder-card";
import { CHOICES, type ChoiceKey, dateOptionLabel, readChoice, readSwitch, type SwitchKey, timeOptionLabel } from "./model";
import { ShortcutList } from "./shortcuts";

export type SettingsDialogProps = {
  open: boolean;
  /** "stylus" brings the stylus group into view once the dialog has loaded. */
  section?: "stylus";
  onClose: () => void;
  /** The whole new settings record, after every change. */
  onChanged: (record: SettingsRecord) => void;
  onOpenWhatsNew: () => void;
  /** Absent until the setup assistant can run again; its button is then disabled. */
  onRunSetupAgain?: () => void;
};

export function SettingsDialog(props: SettingsDialogProps) {
  return (
    <Dialog open={props.open} onOpenChange={(open) => !open && props.onClose()}>
      <DialogContent
        data-settings-dialog=""
        className="flex max-h-[80vh] max-w-2xl flex-col gap-0 overflow-hidden p-0"
      >
        {/* Mounted only while open: each opening loads afresh and starts on the settings view. */}
        {props.open && <SettingsBody {...props} />}
      </DialogContent>
    </Dialog>
  );
}

function setOrDrop(record: SettingsRecord, key: string, value: string | undefined): SettingsRecord {
  const next = { ...record };
  if (value === undefined) delete next[key];
  else next[key] = value;
  return next;
}

function SettingsBody({ section, onChanged, onOpenWhatsNew, onRunSetupAgain }: SettingsDialogProps) {
  const { t } = useTranslation("settings");
  const feedback = useFeedback();
  const [record, setRecord] = useState<SettingsRecord | null>(null);
  const recordRef = useRef<SettingsRecord | null>(null);
  const [info, setInfo] = useState<AppInfo | null>(null);
  const [version, setVersion] = useState<string | null>(null);
  const [view, setView] = useState<"settings" | "shortcuts">("settings");
  const themeBusy = useRef(false);
  const stylusRef = useRef<HTMLDivElement>(null);
  const scrolled = useRef(false);
  const viewRef = useRef<HTMLDivElement>(null);
  const settingsScroll = useRef(0);

  useEffect(() => {
    let live = true;
    Promise.allSettled([loadSettings(), appInfo()]).then(([settings, information]) => {
      if (!live) return;
      if (settings.status === "fulfilled" && settings.value && typeof settings.value === "object") {
        recordRef.current = settings.value;
        setRecord(settings.value);
      }
      if (information.status === "fulfilled" && information.value) setInfo(information.value);
    });
    if (isInsideShell()) appVersion().then((v) => live && setVersion(v), () => {});
    return () => {
      live = false;
    };
  }, []);

  useEffect(() => {
    if (section !== "stylus" || !info || !record || scrolled.current) return;
    scrolled.current = true;
    stylusRef.current?.scrollIntoView?.({ block: "start" });
  }, [section, info, record]);

  // Both views scroll in one box: the list starts at its top, and the way
  // back returns to where the settings were left (the Help section).
  const openView = (next: "settings" | "shortcuts") => {
    if (next === "shortcuts") settingsScroll.current = viewRef.current?.scrollTop ?? 0;
    setView(next);
  };
  useLayoutEffect(() => {
    if (viewRef.current) viewRef.current.scrollTop = view === "shortcuts" ? 0 : settingsScroll.current;
  }, [view]);

  const show = (key: string, value: string | undefined) => {
    recordRef.current = setOrDrop(recordRef.current ?? {}, key, value);
    setRecord(recordRef.current);
  };

  /** Writes one key; a failure shows the stored value again and is reported under `action`. */
  const persist = async (key: string, value: string, action = t("errors.save")): Promise<boolean> => {
    const prior = recordRef.current?.[key];
    const ok = await saveSettingControl(key, value, prior ?? "", (v) => show(key, v === value ? value : prior), feedback.report, action);
    if (ok && recordRef.current) onChanged(recordRef.current);
    return ok;
  };

  const setAppearance = async (value: string) => {
    if (themeBusy.current) return;
    themeBusy.current = true;
    const theme = normalizeTheme(value);
    try {
      await setThemePreference(theme);
      show(THEME_KEY, theme);
      if (recordRef.current) onChanged(recordRef.current);
    } catch (failure) {
      feedback.report(t("appearance.error"), failure);
    } finally {
      themeBusy.current = false;
    }
  };

  const setLanguage = async (value: string) => {
    const prior = recordRef.current?.language;
    applyLanguage(value).catch((failure) => feedback.report(t("language.error"), failure));
    // The interface does not stay in a language that was not stored.
    if (!(await persist("language", value))) applyLanguage(prior).catch(() => {});
  };

  const setErrorReports = async (on: boolean) => {
    if (on) {
      await persist("errorReports.enabled", "true");
      return;
    }
    const yes = await feedback.confirm({
      title: t("errorReports.confirmTitle"),
      body: t("errorReports.confirmBody"),
      confirmLabel: t("errorReports.confirmLabel"),
      destructive: true,
    });
    if (yes) await persist("errorReports.enabled", "false");
  };

  const testNotification = () => {
    sendTestNotification().then(
      () => feedback.notify(t("notifications.testSent"), "success"),
      (failure) => feedback.report(t("notifications.testError"), failure),
    );
  };

  const scrollToPenTest = () => document.getElementById("settings-pen-test")?.scrollIntoView?.({ block: "center", behavior: "smooth" });

  return (
    <>
      <header className="flex items-center gap-2 border-b border-border px-6 py-4">
        <SettingsIcon className="size-5 text-muted-foreground" aria-hidden />
        <DialogTitle className="flex-1">{t("title")}</DialogTitle>
        {version && (
          <span data-settings-version="" className="mr-8 text-xs text-muted-foreground select-text">
            {t("version", { version })}
          </span>
        )}
      </header>
      <div ref={viewRef} data-settings-view={view} className="min-h-0 flex-1 overflow-y-auto px-6 py-4">
        {view === "shortcuts" ? (
          <div className="flex flex-col gap-4">
            <button type="button" data-shortcuts-back="" className="flex w-fit items-center gap-1 text-sm text-primary hover:underline" onClick={() => openView("settings")}>
              <ArrowLeftIcon className="size-4" aria-hidden />
              {t("shortcuts.back")}
            </button>
            <ShortcutList />
          </div>
        ) : (
          record && (
            <div className="flex flex-col gap-8">
              <Section title={t("sections.page")}>
                <ChoiceRow setting="defaultPaperStyle" label={t("paper.label")} hint={t("paper.hint")} record={record} persist={persist} optionLabel={(v) => t(`paper.styles.${v}`)} />
                <Row label={t("pageLayout.label")} hint={t("pageLayout.hint")}>
                  <div data-setting="defaultPageLayout">
                    <PageLayoutEditor layout={parsePageLayout(record.defaultPageLayout)} onChange={(layout) => void persist("defaultPageLayout", JSON.stringify(layout))} />
                  </div>
                </Row>
                <SwitchRow setting="ink.snapShapes" label={t("snapShapes.label")} hint={t("snapShapes.description")} record={record} onChange={(on) => void persist("ink.snapShapes", String(on))} />
                <ChoiceRow
                  setting="ink.shapeHoldDelay"
                  label={t("shapeHoldDelay.label")}
                  hint={t("shapeHoldDelay.hint")}
                  record={record}
                  persist={persist}
                  disabled={record["ink.snapShapes"] !== "true"}
                  optionLabel={(v) => t(`shapeHoldDelay.options.${v}`)}
                />
                <ChoiceRow setting="ink.angleSnap" label={t("angleSnap.label")} hint={t("angleSnap.hint")} record={record} persist={persist} optionLabel={(v) => t(`angleSnap.options.${v}`)} />

                <div ref={stylusRef} data-settings-stylus="" className="flex scroll-mt-2 flex-col gap-4 border-t border-border pt-4">
                  <h4 className="text-sm font-semibold">{t("stylus.label")}</h4>
                  <ChoiceRow setting="ink.pressureCurve" label={t("pressureCurve.label")} hint={t("pressureCurve.hint")} record={record} persist={persist} optionLabel={(v) => t(`pressureCurve.options.${v}`)} />
                  <PenButtons record={record} persist={persist} onTestLink={scrollToPenTest} />
                  <div data-setting="ink.nativePen">
                    <NativePenToggle />
                  </div>
                  <p className="text-sm text-muted-foreground">{t("stylus.description")}</p>
                  <div id="settings-pen-test">
                    <PenTest layout="section" />
                  </div>
                </div>
              </Section>

              <Section title={t("sections.general")}>
                <ChoiceRow
                  setting="appearance.theme"
                  label={t("appearance.label")}
                  hint={t("appearance.hint")}
                  record={record}
                  persist={persist}
                  onPick={setAppearance}
                  optionLabel={(v) => t(`appearance.options.${v}`)}
                />
                <ChoiceRow
                  setting="language"
                  label={t("language.label")}
                  hint={t("language.hint")}
                  record={record}
                  persist={persist}
                  onPick={setLanguage}
                  optionLabel={(v) => t(`common:language.${v}`)}
                />
                <ChoiceRow setting="study.gradeScale" label={t("gradeScale.label")} hint={t("gradeScale.hint")} record={record} persist={persist} optionLabel={(v) => t(`gradeScale.options.${v}`)} />
                <div className="flex flex-col gap-1">
                  <div className="grid grid-cols-1 gap-4 sm:grid-cols-2">
                    <ChoiceRow setting="dateFormat" label={t("dateFormat.label")} record={record} persist={persist} optionLabel={(v) => dateOptionLabel(v as DateFormat, t)} />
                    <ChoiceRow setting="timeFormat" label={t("timeFormat.label")} record={record} persist={persist} optionLabel={(v) => timeOptionLabel(v as TimeFormat, t)} />
                  </div>
                  <p className="text-xs text-muted-foreground">{t("formats.hint")}</p>
                </div>
                {info?.tilingCompositor && (
                  <SwitchRow
                    setting="window.floatOnTilingCompositor"
                    label={t("floatWindow.label")}
                    hint={t("floatWindow.description")}
                    record={record}
                    onChange={(on) => void persist("window.floatOnTilingCompositor", String(on))}
                  />
                )}
                <SwitchRow
                  setting="window.keepRunningInBackground"
                  label={t("keepRunning.label")}
                  hint={t("keepRunning.description")}
                  record={record}
                  onChange={(on) => void persist("window.keepRunningInBackground", String(on))}
                >
                  {info && !info.systemTray && (
                    <p data-settings-no-tray="" className="text-xs text-warning">
                      {t("keepRunning.noTray")}
                    </p>
                  )}
                </SwitchRow>
                <SwitchRow
                  setting="session.launchAtLogin"
                  label={t("launchAtLogin.label")}
                  hint={t("launchAtLogin.description")}
                  record={record}
                  onChange={(on) => void persist("session.launchAtLogin", String(on), t("launchAtLogin.error"))}
                />
                <SwitchRow
                  setting="reminders.systemNotifications"
                  label={t("notifications.label")}
                  hint={t("notifications.description")}
                  record={record}
                  onChange={(on) => void persist("reminders.systemNotifications", String(on))}
                />
                <SwitchRow
                  setting="study.pendingGradeReminder"
                  label={t("notifications.pendingGrades.label")}
                  hint={t("notifications.pendingGrades.description")}
                  record={record}
                  onChange={(on) => void persist("study.pendingGradeReminder", String(on))}
                />
                <Button variant="outline" size="sm" className="w-fit" data-settings-test-notification="" onClick={testNotification}>
                  {t("notifications.test")}
                </Button>
              </Section>

              <Section title={t("sections.privacy")}>
                <SwitchRow setting="errorReports.enabled" label={t("errorReports.label")} hint={t("errorReports.description")} record={record} onChange={(on) => void setErrorReports(on)} />
              </Section>

              <Section title={t("sections.help")}>
                <div className="flex flex-col gap-2">
                  <WideButton id="shortcuts" title={t("help.shortcuts")} hint={t("help.shortcutsHint")} onClick={() => openView("shortcuts")} />
                  <WideButton id="whats-new" title={t("help.whatsNew")} hint={t("help.whatsNewHint")} onClick={onOpenWhatsNew} />
                  <WideButton id="setup-again" title={t("help.setupAgain")} hint={t("help.setupAgainHint")} onClick={onRunSetupAgain} />
                </div>
              </Section>

              <Section title={t("sections.data")}>{info && <DataFolderCard info={info} />}</Section>
            </div>
          )
        )}
      </div>
    </>
  );
}

function Section({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section className="flex flex-col gap-4">
      <h3 className="text-xs font-semibold tracking-wide text-muted-foreground uppercase">{title}</h3>
      {children}
    </section>
  );
}

function Row({ label, hint, htmlFor, badge, children }: { label: string; hint?: string; htmlFor?: string; badge?: ReactNode; children: ReactNode }) {
  return (
    <div className="flex flex-col gap-1.5">
      <span className="flex items-center gap-2">
        <label htmlFor={htmlFor} className="text-sm font-medium">
          {label}
        </label>
        {badge}
      </span>
      {children}
      {hint && <p className="text-xs text-muted-foreground">{hint}</p>}
    </div>
  );
}

const selectClass = "h-8 w-full max-w-xs rounded-md border border-input bg-background px-2 text-sm disabled:opacity-50";

type ChoiceRowProps = {
  setting: ChoiceKey;
  label: string;
  hint?: string;
  record: SettingsRecord;
  persist: (key: string, value: string) => Promise<boolean>;
  optionLabel: (value: string) => string;
  /** A write of its own instead of `persist`. */
  onPick?: (value: string) => void;
  disabled?: boolean;
  icon?: ReactNode;
  badge?: ReactNode;
};

function ChoiceRow({ setting, label, hint, record, persist, optionLabel, onPick, disabled, icon, badge }: ChoiceRowProps) {
  const id = useId();
  const shown = readChoice(record, setting);
  return (
    <Row label={label} hint={hint} htmlFor={id} badge={badge}>
      <span className="flex items-center gap-2">
        {icon}
        <select
          id={id}
          data-setting={setting}
          className={selectClass}
          disabled={disabled}
          value={shown ?? ""}
          onChange={(e) => (onPick ? onPick(e.target.value) : void persist(setting, e.target.value))}
        >
          {/* Selected only for a stored value outside the list. */}
          <option value="" disabled hidden />
          {CHOICES[setting].values.map((v) => (
            <option key={v} value={v}>
              {optionLabel(v)}
            </option>
          ))}
        </select>
      </span>
    </Row>
  );
}

function SwitchRow({
  setting,
  label,
  hint,
  record,
  onChange,
  children,
}: {
  setting: SwitchKey;
  label: string;
  hint: string;
  record: SettingsRecord;
  onChange: (on: boolean) => void;
  children?: ReactNode;
}) {
  const id = useId();
  return (
    <div className="flex items-start justify-between gap-4">
      <div className="flex flex-col gap-1">
        <label htmlFor={id} className="text-sm font-medium">
          {label}
        </label>
        <p className="text-xs text-muted-foreground">{hint}</p>
        {children}
      </div>
      <Switch id={id} data-setting={setting} aria-label={label} checked={readSwitch(record, setting)} onCheckedChange={(on: boolean) => onChange(on)} />
    </div>
  );
}

function WideButton({ id, title, hint, onClick }: { id: string; title: string; hint: string; onClick?: () => void }) {
  return (
    <button
      type="button"
      data-settings-help={id}
      disabled={!onClick}
      onClick={onClick}
      className="flex items-center gap-3 rounded-lg border border-border px-4 py-3 text-left hover:bg-accent disabled:pointer-events-none disabled:opacity-50"
    >
      <span className="flex flex-1 flex-col">
        <span className="text-sm font-medium">{title}</span>
        <span className="text-xs text-muted-foreground">{hint}</span>
      </span>
      <ChevronRightIcon className="size-4 text-muted-foreground" aria-hidden />
    </button>
  );
}

const ACTION_ICONS: Record<ButtonAction, ReactNode> = {
  eraser: <EraserIcon className="size-4 text-muted-foreground" aria-hidden />,
  lasso: <LassoIcon className="size-4 text-muted-foreground" aria-hidden />,
  none: <BanIcon className="size-4 text-muted-foreground" aria-hidden />,
};

function PenButtons({
  record,
  persist,
  onTestLink,
}: {
  record: SettingsRecord;
  persist: (key: string, value: string) => Promise<boolean>;
  onTestLink: () => void;
}) {
  const { t } = useTranslation("settings");
  const seen = useButtonsSeen();
  const notSeen = <Badge variant="outline" data-pen-button-not-seen="">{t("penButtons.notSeen")}</Badge>;
  const rows = [
    { setting: "ink.penButton" as const, label: t("penButtons.side"), seen: seen.side },
    { setting: "ink.penButton2" as const, label: t("penButtons.second"), seen: seen.second },
  ];
  return (
    <div data-settings-pen-buttons="" className="flex flex-col gap-3">
      <div className="flex flex-col gap-1">
        <span className="text-sm font-medium">{t("penButtons.label")}</span>
        <p className="text-xs text-muted-foreground">{t("penButtons.description")}</p>
      </div>
      {rows.map((row) => {
        const action = (readChoice(record, row.setting) ?? CHOICES[row.setting].fallback) as ButtonAction;
        return (
          <div key={row.setting} data-pen-button={row.setting} className="flex flex-col gap-1.5">
            <ChoiceRow
              setting={row.setting}
              label={row.label}
              record={record}
              persist={persist}
              icon={ACTION_ICONS[action]}
              badge={row.seen ? undefined : notSeen}
              optionLabel={(v) => t(`penButtons.actions.${v}`)}
            />
            {row.seen ? (
              <p className="text-xs text-muted-foreground">{t(`penButtons.hints.${action}`)}</p>
            ) : (
              <p data-pen-button-test="" className="text-xs text-warning">
                {t("penButtons.notSeenBefore")}
                <button type="button" className="underline" onClick={onTestLink}>
                  {t("penButtons.testLink")}
                </button>
                {t("penButtons.notSeenAfter")}
              </p>
            )}
          </div>
        );
      })}
      <div data-pen-eraser-end="" className="flex flex-col gap-1">
        <span className="flex items-center gap-2 text-sm font-medium">
          {t("penButtons.eraserEnd.label")}
          {seen.eraser ? <Badge variant="secondary">{t("penButtons.eraserEnd.followsSide")}</Badge> : notSeen}
        </span>
        <p className="text-xs text-muted-foreground">{t("penButtons.eraserEnd.description")}</p>
      </div>
      <p className="text-xs text-muted-foreground">{t("penButtons.doubleTap")}</p>
    </div>
  );
}
