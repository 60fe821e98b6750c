// What the shell asks of a text page before its view has opened: kept apart
// from the view, so that the shell can say it without loading the editor.

/** Pages to open in draw mode (filled by the shell when it creates a page for drawing). */
export const drawModePages = new Set<string>();
/** The page whose title is selected once when it opens. */
export const titleToSelect: { pageId: string | null } = { pageId: null };
