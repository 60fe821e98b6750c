// The four tabs of a study workspace.
export const STUDY_TABS = ["today", "planning", "subjects", "tags"] as const;
export type StudyTab = (typeof STUDY_TABS)[number];
