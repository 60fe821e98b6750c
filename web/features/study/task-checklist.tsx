"use client";

// The one list of tasks every study view uses: nested rows renamed in place,
// indented with Tab, reordered and nested by drag and drop, ticked with undo,
// with lines for new siblings and subtasks and an optional quick-add line.
import { ChevronDownIcon, ChevronRightIcon, GripVerticalIcon, MoreHorizontalIcon, PanelRightOpenIcon, PlusIcon, Trash2Icon } from "lucide-react";
import {
  type ClipboardEvent,
  createContext,
  type DragEvent,
  type KeyboardEvent,
  memo,
  type ReactNode,
  type RefObject,
  useCallback,
  useContext,
  useEffect,
  useMemo,
  useRef,
  useState,
} from "react";
import { useTranslation } from "react-i18next";
import { Badge } from "@/components/ui/basic";
import { Button } from "@/components/ui/button";
import { Checkbox } from "@/components/ui/controls";
import {
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuSeparator,
  DropdownMenuTrigger,
} from "@/components/ui/dropdown-menu";
import { useFeedback } from "@/lib/feedback/feedback";
import { navigate } from "@/lib/navigation";
import { cn } from "@/lib/utils";
import { caretToEnd, focusChecklistField, pastedLines } from "./checklist-focus";
import { dragHandle, factsOf, rowsOf, taskFacts, useRowDrop } from "./checklist-drag";
import { indentTarget, titleKeyCommand } from "./checklist-rules";
import type { StudyAssignment, StudySubject } from "./client";
import { DateTimePicker } from "./date-time-picker";
import { EmptyText, StudyDialog, StudyField } from "./form";
import { TaskMeta } from "./parts";
import { QuickAddBar } from "./quick-add-bar";
import type { TaskActions } from "./task-actions";
import { MAX_TASK_LEVELS, TaskTree } from "./task-tree";

const RENAME_PAUSE_MS = 600;
const CLICK_WAIT_MS = 300;
const FOCUS_FRAMES = 30;

/** The tree of every task of the hub, shared by the lists below it. */
export const TaskTreeContext = createContext<TaskTree | null>(null);

export type ChecklistGroup = { id: string; label?: string; urgent?: boolean; tasks: readonly StudyAssignment[] };

export type TaskChecklistProps = {
  groups: readonly ChecklistGroup[];
  workspaceId: string;
  subjects: readonly StudySubject[];
  actions: TaskActions;
  onEdit?: (task: StudyAssignment) => void;
  emptyText?: string;
  showSubject?: boolean;
  fixedSubjectId?: string | null;
  tagIds?: string[];
  quickAdd?: boolean;
  visibleIds?: ReadonlySet<string>;
  matchingIds?: ReadonlySet<string>;
};

// What a row draws from its list. Rows are drawn again only when what they
// (and the rows below them) show of it changed: see `sameRow`.
type ListView = {
  tree: TaskTree;
  visibleIds?: ReadonlySet<string>;
  matchingIds?: ReadonlySet<string>;
  collapsed: ReadonlySet<string>;
  busy: boolean;
  editable: boolean;
};

// What a row's handlers act through, always the newest: a row not drawn
// again still moves, nests and opens with the list as it is now.
type ListSeams = {
  view: ListView;
  actions: TaskActions;
  onEdit?: (task: StudyAssignment) => void;
  setCollapsed: (id: string, collapsed: boolean) => void;
};
const ListSeamsContext = createContext<RefObject<ListSeams> | null>(null);

type RowProps = { task: StudyAssignment; depth: number; showSubject: boolean; view: ListView };

function shownChildren(view: ListView, id: string): readonly StudyAssignment[] {
  const all = view.tree.children(id);
  return view.visibleIds ? all.filter((c) => view.visibleIds!.has(c.id)) : all;
}

// The rows below `id` show the same tasks, opened, filtered and marked alike.
function sameSubtree(id: string, a: ListView, b: ListView, depth = 0): boolean {
  if (a.collapsed.has(id) !== b.collapsed.has(id)) return false;
  if ((a.matchingIds?.has(id) ?? true) !== (b.matchingIds?.has(id) ?? true)) return false;
  const ka = shownChildren(a, id);
  const kb = shownChildren(b, id);
  if (ka.length !== kb.length) return false;
  if (depth >= 64) return true;
  return ka.every((k, i) => k === kb[i] && sameSubtree(k.id, a, b, depth + 1));
}

/** Whether a row, and every row it draws below it, would show the same. */
export function sameRow(a: RowProps, b: RowProps): boolean {
  if (a.task !== b.task || a.depth !== b.depth || a.showSubject !== b.showSubject) return false;
  const x = a.view;
  const y = b.view;
  if (x === y) return true;
  if (x.busy !== y.busy || x.editable !== y.editable) return false;
  if (x.visibleIds === undefined !== (y.visibleIds === undefined) || x.matchingIds === undefined !== (y.matchingIds === undefined)) return false;
  if (x.tree !== y.tree && x.tree.level(a.task) !== y.tree.level(b.task)) return false;
  return sameSubtree(a.task.id, x, y);
}

/** Looks for the task's field for a few frames (the list redraws after a move) and gives it back its selection. */
function refocusTask(id: string, selection: [number, number]) {
  let frames = 0;
  const look = () => {
    const row = [...document.querySelectorAll<HTMLElement>("[data-checklist-row]")].find((r) => r.dataset.assignmentId === id);
    const field = row?.querySelector<HTMLTextAreaElement>("[data-checklist-title]");
    if (field) {
      field.focus();
      field.setSelectionRange(...selection);
      return;
    }
    if (++frames < FOCUS_FRAMES) requestAnimationFrame(look);
  };
  requestAnimationFrame(look);
}

export function TaskChecklist(props: TaskChecklistProps) {
  const shared = useContext(TaskTreeContext);
  const ownTasks = useMemo(() => props.groups.flatMap((g) => g.tasks), [props.groups]);
  const tree = useMemo(() => shared ?? new TaskTree(ownTasks), [shared, ownTasks]);
  const [collapsed, setCollapsedSet] = useState<ReadonlySet<string>>(new Set());
  const setCollapsed = useCallback(
    (id: string, value: boolean) =>
      setCollapsedSet((prev) => {
        const next = new Set(prev);
        if (value) next.add(id);
        else next.delete(id);
        return next;
      }),
    [],
  );
  // A filter that comes into force opens every row again.
  const filtering = props.matchingIds !== undefined;
  useEffect(() => {
    if (filtering) setCollapsedSet(new Set());
  }, [filtering, props.matchingIds]);

  const listed = useMemo(() => new Set(ownTasks.map((t) => t.id)), [ownTasks]);
  const groups = props.groups.map((g) => ({ ...g, tasks: g.tasks.filter((t) => !tree.ancestors(t).some((a) => listed.has(a.id))) }));
  const empty = groups.every((g) => g.tasks.length === 0);
  const busy = props.actions.busy;
  const editable = props.onEdit !== undefined;
  const view = useMemo<ListView>(
    () => ({ tree, visibleIds: props.visibleIds, matchingIds: props.matchingIds, collapsed, busy, editable }),
    [tree, props.visibleIds, props.matchingIds, collapsed, busy, editable],
  );
  const seams = useRef<ListSeams>(null!);
  seams.current = { view, actions: props.actions, onEdit: props.onEdit, setCollapsed };
  return (
    <ListSeamsContext.Provider value={seams}>
      <div data-checklist="" className="flex flex-col gap-2">
        {empty && props.emptyText && <EmptyText>{props.emptyText}</EmptyText>}
        {groups.map((g) =>
          g.tasks.length === 0 ? null : (
            <div key={g.id} data-checklist-group={g.id} className="flex flex-col">
              {g.label && (
                <h3 className={cn("px-1.5 pb-1 text-xs font-medium", g.urgent ? "text-destructive" : "text-muted-foreground")}>{`${g.label} · ${g.tasks.length}`}</h3>
              )}
              {g.tasks.map((task) => (
                <ChecklistRow key={task.id} task={task} depth={0} showSubject={props.showSubject ?? true} view={view} />
              ))}
            </div>
          ),
        )}
        {(props.quickAdd ?? true) && (
          <QuickAddBar workspaceId={props.workspaceId} subjects={props.subjects} actions={props.actions} subjectId={props.fixedSubjectId ?? null} tagIds={props.tagIds} />
        )}
      </div>
    </ListSeamsContext.Provider>
  );
}

function NewLine({
  label,
  placeholder,
  depth,
  onSubmitLine,
  onClose,
  onBackOut,
  disabled,
  autoFocus,
}: {
  label: string;
  placeholder: string;
  depth: number;
  onSubmitLine: (title: string) => Promise<boolean>;
  onClose: () => void;
  onBackOut?: () => void;
  disabled?: boolean;
  autoFocus?: boolean;
}) {
  const [text, setText] = useState("");
  const field = useRef<HTMLInputElement>(null);
  const typed = useRef("");
  const queue = useRef<Promise<unknown>>(Promise.resolve());
  useEffect(() => {
    if (autoFocus) field.current?.focus();
  }, [autoFocus]);
  const set = (value: string) => {
    typed.current = value;
    setText(value);
  };
  const submit = (line: string) => {
    const next = queue.current.then(() => onSubmitLine(line));
    queue.current = next.catch(() => false);
    return next;
  };
  const putBack = (line: string) => {
    if (typed.current === "") set(line);
  };
  const onKey = (e: KeyboardEvent<HTMLInputElement>) => {
    const value = e.currentTarget.value.trim();
    if (e.key === "Enter" && !e.nativeEvent.isComposing) {
      e.preventDefault();
      if (!value) return onClose();
      if (disabled) return;
      set("");
      void submit(value).then((ok) => {
        if (!ok) putBack(value);
      });
    } else if (e.key === "Escape" || (e.key === "Backspace" && e.currentTarget.value === "")) {
      e.preventDefault();
      (onBackOut ?? onClose)();
    } else if (e.key === "ArrowUp" || e.key === "ArrowDown") {
      if (focusChecklistField(e.currentTarget, e.key === "ArrowUp" ? -1 : 1)) e.preventDefault();
    }
  };
  const onPaste = async (e: ClipboardEvent<HTMLInputElement>) => {
    const pasted = e.clipboardData.getData("text");
    if (!/[\r\n]/.test(pasted)) return;
    e.preventDefault();
    for (const line of pastedLines(pasted)) {
      if (!(await submit(line))) return putBack(line);
    }
  };
  return (
    <div style={{ paddingLeft: 6 + 22 * depth + 22 }} className="py-0.5 pr-1">
      <input
        ref={field}
        value={text}
        aria-label={label}
        placeholder={placeholder}
        data-checklist-input=""
        data-checklist-new-line=""
        onChange={(e) => set(e.currentTarget.value)}
        onKeyDown={onKey}
        onPaste={(e) => void onPaste(e)}
        onBlur={(e) => {
          if (!e.currentTarget.value.trim()) onClose();
        }}
        className="h-7 w-full rounded border border-dashed border-input bg-transparent px-2 text-sm outline-none focus-visible:border-solid focus-visible:ring-2 focus-visible:ring-ring/60"
      />
    </div>
  );
}

export const ChecklistRow = memo(function ChecklistRow({ task, depth, showSubject, view }: RowProps) {
  const { t } = useTranslation("study");
  const feedback = useFeedback();
  const seams = useContext(ListSeamsContext)!;
  const { tree, matchingIds, busy, editable } = view;
  // Handlers act on the newest list, which may be newer than the one drawn.
  const now = () => seams.current;
  const actions = now().actions;
  const level = tree.level(task);
  const children = shownChildren(view, task.id);
  const expanded = !view.collapsed.has(task.id);
  const done = task.status === "done";
  const finished = done || task.status === "cancelled";

  const [renaming, setRenaming] = useState(false);
  const [focused, setFocused] = useState(false);
  const [draft, setDraft] = useState(task.title);
  const [subtaskLine, setSubtaskLine] = useState(false);
  const [siblingLine, setSiblingLine] = useState(false);
  const [duplicating, setDuplicating] = useState(false);
  const drop = useRowDrop(task, {
    tree: () => now().view.tree,
    place: (moving, parentId, beforeId, inside) => {
      if (inside) now().setCollapsed(task.id, false);
      void now().actions.place(moving, parentId, beforeId);
    },
  });
  const zone = drop.zone;
  const field = useRef<HTMLTextAreaElement>(null);
  const renameTimer = useRef<number | undefined>(undefined);
  const clickTimer = useRef<number | undefined>(undefined);
  const latest = useRef({ task, draft });
  latest.current = { task, draft };

  useEffect(() => {
    if (!focused) setDraft(task.title);
  }, [task.title, focused]);
  useEffect(
    () => () => {
      window.clearTimeout(renameTimer.current);
      window.clearTimeout(clickTimer.current);
    },
    [],
  );
  // The row of a sibling just typed opens the next line at once.
  useEffect(() => {
    if (seams.current.actions.takeCreatedSibling(task.id)) setSiblingLine(true);
  }, [seams, busy, task.id]);

  /** Saves the typed title when it is worth saving; answers once it is stored (or nothing needed it). */
  const saveRename = async (): Promise<void> => {
    window.clearTimeout(renameTimer.current);
    renameTimer.current = undefined;
    const { task: current, draft: text } = latest.current;
    const title = text.trim();
    if (!title || title === current.title) return;
    await now().actions.rename(current, title);
  };
  const scheduleRename = () => {
    window.clearTimeout(renameTimer.current);
    renameTimer.current = window.setTimeout(() => void saveRename(), RENAME_PAUSE_MS);
  };
  const startRenaming = () => {
    window.clearTimeout(clickTimer.current);
    setRenaming(true);
    const f = field.current;
    if (f) requestAnimationFrame(() => caretToEnd(f));
  };

  const indent = async (field: HTMLTextAreaElement) => {
    const { tree } = now().view;
    const target = indentTarget(taskFacts(task), rowsOf(field).map(factsOf));
    if (!target) return;
    if (level + 1 + tree.height(task.id) > MAX_TASK_LEVELS) {
      feedback.notify(t("row.maxDepth", { count: MAX_TASK_LEVELS }));
      return;
    }
    const selection: [number, number] = [field.selectionStart, field.selectionEnd];
    await saveRename();
    if (await now().actions.setParent(latest.current.task, target)) {
      now().setCollapsed(target, false);
      refocusTask(task.id, selection);
    }
  };
  const outdent = async (field: HTMLTextAreaElement) => {
    const parent = now().view.tree.parent(task);
    if (task.parentId === null) return;
    const selection: [number, number] = [field.selectionStart, field.selectionEnd];
    await saveRename();
    if (await now().actions.setParent(latest.current.task, parent?.parentId ?? null)) refocusTask(task.id, selection);
  };

  const onTitleKey = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    const f = e.currentTarget;
    const key = { key: e.key, shift: e.shiftKey, alt: e.altKey, ctrl: e.ctrlKey, meta: e.metaKey, composing: e.nativeEvent.isComposing };
    const command = titleKeyCommand(key, { busy, renaming, blank: !draft.trim() });
    if (!command) return;
    if (command.type === "focus") {
      if (focusChecklistField(f, command.direction)) e.preventDefault();
      return;
    }
    e.preventDefault();
    switch (command.type) {
      case "move":
        void saveRename().then(() => now().actions.move(latest.current.task, command.direction));
        break;
      case "indent":
        void indent(f);
        break;
      case "outdent":
        void outdent(f);
        break;
      case "rename":
        startRenaming();
        break;
      case "sibling":
        void saveRename();
        setSiblingLine(true);
        break;
      case "cancel":
        window.clearTimeout(renameTimer.current);
        setDraft(task.title);
        latest.current.draft = task.title;
        setRenaming(false);
        f.blur();
        break;
    }
  };

  const nextSiblingId = () => {
    const list = now().view.tree.siblings(task);
    const i = list.findIndex((s) => s.id === task.id);
    return i >= 0 && i + 1 < list.length ? list[i + 1].id : null;
  };
  const openSubtaskLine = () => {
    now().setCollapsed(task.id, false);
    setSubtaskLine(true);
  };
  const onEdit = (target: StudyAssignment) => now().onEdit?.(target);
  const statusEntry: ReactNode = finished ? (
    <DropdownMenuItem onClick={() => void now().actions.changeStatus(task, "todo")}>{t("row.reopen")}</DropdownMenuItem>
  ) : task.status === "in_progress" ? (
    <DropdownMenuItem onClick={() => void now().actions.changeStatus(task, "todo")}>{t("row.backToTodo")}</DropdownMenuItem>
  ) : (
    <DropdownMenuItem onClick={() => void now().actions.changeStatus(task, "in_progress")}>{t("row.markInProgress")}</DropdownMenuItem>
  );

  return (
    <div role="group" className="flex flex-col">
      <div
        data-checklist-row=""
        data-assignment-id={task.id}
        data-parent-id={task.parentId ?? ""}
        data-subject-id={task.subjectId ?? ""}
        data-drop-zone={zone ?? undefined}
        onDragOver={drop.onDragOver}
        onDragLeave={drop.onDragLeave}
        onDrop={drop.onDrop}
        style={{ paddingLeft: 6 + 22 * depth }}
        className={cn(
          "group/row relative flex items-start gap-1 rounded-md py-1 pr-1 hover:bg-accent/50",
          zone === "inside" && "bg-primary/10 ring-1 ring-primary",
          zone === "before" && "before:absolute before:inset-x-0 before:top-0 before:h-0.5 before:bg-primary",
          zone === "after" && "after:absolute after:inset-x-0 after:bottom-0 after:h-0.5 after:bg-primary",
        )}
      >
        <span
          role="button"
          tabIndex={-1}
          draggable={!busy}
          aria-label={t("row.drag", { title: task.title })}
          title={t("row.dragHint")}
          data-task-drag=""
          {...dragHandle(task)}
          className="mt-1 cursor-grab text-muted-foreground opacity-0 group-focus-within/row:opacity-100 group-hover/row:opacity-100"
        >
          <GripVerticalIcon className="size-3.5" />
        </span>
        {children.length > 0 ? (
          <button
            type="button"
            aria-expanded={expanded}
            aria-label={t(expanded ? "row.hideSubtasksOf" : "row.showSubtasksOf", { title: task.title })}
            title={t(expanded ? "row.hideSubtasks" : "row.showSubtasks")}
            onClick={() => now().setCollapsed(task.id, expanded)}
            className="mt-0.5 rounded text-muted-foreground hover:text-foreground"
          >
            {expanded ? <ChevronDownIcon className="size-4" /> : <ChevronRightIcon className="size-4" />}
          </button>
        ) : (
          <span className="w-4 shrink-0" />
        )}
        <Checkbox
          className="mt-1"
          checked={done}
          disabled={busy}
          aria-label={t(done ? "row.reopenNamed" : "row.completeNamed", { title: task.title })}
          onCheckedChange={() => void now().actions.changeStatus(task, done ? "todo" : "done")}
        />
        <div className="flex min-w-0 flex-1 flex-col gap-0.5">
          <div className="flex items-start gap-1">
            <textarea
              ref={field}
              rows={1}
              readOnly={!renaming}
              value={focused ? draft : task.title}
              data-checklist-input=""
              data-checklist-title=""
              aria-label={t("row.text", { title: task.title })}
              title={t("row.textHint")}
              onFocus={() => {
                setFocused(true);
                setDraft(task.title);
                latest.current.draft = task.title;
              }}
              onBlur={() => {
                setFocused(false);
                setRenaming(false);
                const text = latest.current.draft.trim();
                if (text) void saveRename();
                else {
                  window.clearTimeout(renameTimer.current);
                  setDraft(task.title);
                }
              }}
              onChange={(e) => {
                setDraft(e.currentTarget.value);
                latest.current.draft = e.currentTarget.value;
                scheduleRename();
              }}
              onClick={() => {
                if (renaming || !now().onEdit) return;
                window.clearTimeout(clickTimer.current);
                clickTimer.current = window.setTimeout(() => onEdit(latest.current.task), CLICK_WAIT_MS);
              }}
              onDoubleClick={startRenaming}
              onKeyDown={onTitleKey}
              className={cn(
                "field-sizing-content min-h-6 flex-1 resize-none bg-transparent px-1 text-sm leading-6 outline-none",
                !renaming && "cursor-default",
                finished && "text-muted-foreground line-through",
              )}
            />
            <Badge variant="ghost" className="mt-0.5 shrink-0 py-0 text-[10px]">
              {t("itemKind.task")}
            </Badge>
          </div>
          {matchingIds && !matchingIds.has(task.id) && <span className="px-1 text-[11px] text-muted-foreground italic">{t("row.parentContext")}</span>}
          <div className="px-1">
            <TaskMeta task={task} tree={tree} showSubject={showSubject} />
          </div>
        </div>
        <div className="flex shrink-0 items-center gap-0.5 opacity-0 group-focus-within/row:opacity-100 group-hover/row:opacity-100">
          {level < MAX_TASK_LEVELS && (
            <Button variant="ghost" size="icon-xs" aria-label={t("row.addSubtaskTo", { title: task.title })} title={t("row.addSubtask")} disabled={busy} onClick={openSubtaskLine}>
              <PlusIcon />
            </Button>
          )}
          <Button variant="ghost" size="icon-xs" aria-label={t("row.deleteNamed", { title: task.title })} title={t("row.deleteHint")} disabled={busy} onClick={() => void now().actions.remove(task)}>
            <Trash2Icon />
          </Button>
        </div>
        <Button variant="ghost" size="icon-xs" aria-label={t("row.openDetailsOf", { title: task.title })} title={t("row.openDetails")} disabled={!editable} onClick={() => onEdit(task)}>
          <PanelRightOpenIcon />
        </Button>
        <DropdownMenu>
          <DropdownMenuTrigger
            aria-label={t("row.moreActions", { title: task.title })}
            disabled={busy}
            className="flex size-6 items-center justify-center rounded-md text-muted-foreground hover:bg-accent disabled:opacity-50 [&_svg]:size-4"
          >
            <MoreHorizontalIcon />
          </DropdownMenuTrigger>
          <DropdownMenuContent align="end">
            {task.pageId && (
              <DropdownMenuItem onClick={() => navigate({ workspaceId: task.workspaceId, pageId: task.pageId! })}>{t("row.openNote")}</DropdownMenuItem>
            )}
            {statusEntry}
            {level < MAX_TASK_LEVELS && <DropdownMenuItem onClick={openSubtaskLine}>{t("row.addSubtask")}</DropdownMenuItem>}
            <DropdownMenuItem disabled={!editable} onClick={() => onEdit(task)}>
              {t("row.details")}
            </DropdownMenuItem>
            <DropdownMenuItem onClick={() => setDuplicating(true)}>{t("row.duplicate")}</DropdownMenuItem>
            <DropdownMenuSeparator />
            <DropdownMenuItem variant="destructive" onClick={() => void now().actions.remove(task)}>
              {t("row.delete")}
            </DropdownMenuItem>
          </DropdownMenuContent>
        </DropdownMenu>
      </div>
      {expanded && children.map((c) => <ChecklistRow key={c.id} task={c} depth={depth + 1} showSubject={false} view={view} />)}
      {subtaskLine && (
        <NewLine
          depth={depth + 1}
          label={t("row.newSubtaskOf", { title: task.title })}
          placeholder={t("row.addSubtaskPlaceholder", { title: task.title })}
          autoFocus
          onClose={() => setSubtaskLine(false)}
          onSubmitLine={(title) =>
            now().actions.create({ nature: "task", assignment: { workspaceId: task.workspaceId, subjectId: task.subjectId, parentId: task.id, kind: "task", title } })
          }
        />
      )}
      {siblingLine && (
        <NewLine
          depth={depth}
          label={t("row.newTaskAfter", { title: task.title })}
          placeholder={t("row.addTask")}
          autoFocus
          disabled={busy}
          onClose={() => setSiblingLine(false)}
          onBackOut={() => {
            setSiblingLine(false);
            if (field.current) caretToEnd(field.current);
          }}
          onSubmitLine={async (title) => {
            const id = await now().actions.createSibling(task, title, nextSiblingId());
            if (id) setSiblingLine(false);
            return id !== null;
          }}
        />
      )}
      {duplicating && <DuplicateDialog task={task} actions={actions} onClose={() => setDuplicating(false)} />}
    </div>
  );
}, sameRow);

function DuplicateDialog({ task, actions, onClose }: { task: StudyAssignment; actions: TaskActions; onClose: () => void }) {
  const { t } = useTranslation("study");
  const [dueAt, setDueAt] = useState<number | null>(task.dueAt);
  return (
    <StudyDialog
      title={t("duplicateDialog.title")}
      description={t("duplicateDialog.description")}
      submitLabel={t("duplicateDialog.submit")}
      busy={actions.busy}
      onClose={onClose}
      onSubmit={() => {
        void actions.duplicate(task, dueAt).then((ok) => ok && onClose());
      }}
    >
      <StudyField label={t("duplicateDialog.date")} htmlFor="duplicate-due" wide>
        <DateTimePicker id="duplicate-due" value={dueAt} onChange={setDueAt} placeholder={t("fields.noDueDate")} defaultTime={{ hours: 23, minutes: 59 }} />
      </StudyField>
    </StudyDialog>
  );
}
