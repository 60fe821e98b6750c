// English texts of the interface, one object per namespace.
export const en = {
  audio: {},
  common: {
    locale: "en-GB",
    language: { system: "System", en: "English", fr: "Français" },
    actions: { cancel: "Cancel", create: "Create", confirm: "Confirm", delete: "Delete", close: "Close" },
    errors: {
      unexpected: "Unexpected error",
      importTooLarge: "“{{file}}” weighs more than {{megabytes}} MB, the most this import accepts",
    },
    dateTimePicker: {
      placeholder: "Pick a date",
      clear: "Clear date",
      chooseDate: "Choose a date",
      chooseDateTime: "Choose a date and time",
      previousMonth: "Previous month",
      nextMonth: "Next month",
      time: "Time",
      hours: "Hours",
      minutes: "Minutes",
      am: "AM",
      pm: "PM",
      today: "Today",
    },
    trash: {
      title: "Trash",
      empty: "Empty trash",
      deleted: "Deleted {{date}}",
      restore: "Restore",
      deletePermanently: "Delete permanently",
      isEmpty: "Trash is empty.",
      confirmEmpty: {
        title: "Empty the trash?",
        body_one: "{{count, number}} page and their nested pages will be deleted from disk. This cannot be undone.",
        body_other: "{{count, number}} pages and their nested pages will be deleted from disk. This cannot be undone.",
      },
      confirmPurge: {
        title: "Delete permanently?",
        body: "“{{title}}” and its nested pages will be deleted from disk. This cannot be undone.",
      },
      confirmRestore: {
        title: "Restore this page?",
        body: "“{{title}}” will be restored to its original location.",
      },
    },
    whatsNew: {
      title: "What’s new",
      version: "Version {{version}}",
      earlier: "Earlier updates",
      gotIt: "Got it",
      sections: { new: "New", improved: "Improved", fixed: "Fixed" },
    },
  },
  database: {},
  editor: {},
  export: {},
  ink: {
    penTest: {
      native: {
        crashed: "The app did not close normally last time while native pen data was on, so it starts off.",
        reenable: "Turn back on",
        saveFailed: "Could not save the native pen data setting.",
      },
    },
  },
  onboarding: {},
  pdf: {},
  settings: {
    errors: { save: "Could not save the setting" },
  },
  shell: {
    loadingWorkspaces: "Loading workspaces…",
    dismiss: "Dismiss",
    closing: {
      opening: "Opening Quorvane…",
      saving: "Saving before closing…",
      moving: "Moving your data… {{percent}}%",
      retry: "Retry",
    },
    errors: {
      loadWorkspaces: "Could not load the workspaces",
      loadSettings: "Could not load the settings",
      applyLanguage: "Could not apply the interface language",
    },
    contextMenu: {
      label: "Quorvane context menu",
      cut: "Cut",
      copy: "Copy",
      paste: "Paste",
      selectAll: "Select all",
    },
    errorReportsNotice: {
      title: "Anonymous error reports are on",
      body: "When Quorvane crashes or an operation fails, it sends an anonymous report to its developer: the error, where it happened in the code, the version and the operating system. It also measures how long its startup and a sample of its operations take. Your pages and notes are never sent. If you prefer not to send them, turn off “Send error reports” in Settings.",
      ok: "Got it",
    },
    palette: {
      results_one: "{{count, number}} result",
      results_other: "{{count, number}} results",
    },
  },
  study: {},
};

export type Catalogue = typeof en;
