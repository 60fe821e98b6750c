// The program's own release notes, newest first, for What's new. Each text
// has its French beside it; a missing French text shows the English one.
export type ReleaseChangeKind = "new" | "improved" | "fixed";

export type ReleaseChange = {
  kind: ReleaseChangeKind;
  title: string;
  detail?: string;
  fr?: { title: string; detail?: string };
};

export type Release = {
  version: string;
  /** "YYYY-MM-DD". */
  date: string;
  headline: string;
  fr?: { headline: string };
  changes: ReleaseChange[];
};

/** The order in which a release shows its changes. */
export const CHANGE_KINDS: readonly ReleaseChangeKind[] = ["new", "improved", "fixed"];

export const releases: readonly Release[] = [
  {
    version: "0.2.0-preview.29",
    date: "2026-12-18",
    headline: "The first preview with a window: notebooks of text, ink, PDFs and audio, and a study planner, in English and French.",
    fr: {
      headline: "La première préversion avec une fenêtre\u00a0: des carnets de texte, d’encre, de PDF et d’audio, et un agenda d’études, en anglais et en français.",
    },
    changes: [
      {
        kind: "new",
        title: "Workspaces and a page tree",
        detail: "Study, Work and Personal spaces, each with its pages in a sidebar tree where you rename, move, nest and pin them.",
        fr: {
          title: "Des espaces et une arborescence de pages",
          detail: "Les espaces Études, Travail et Personnel, chacun avec ses pages dans une arborescence latérale où vous les renommez, déplacez, imbriquez et épinglez.",
        },
      },
      {
        kind: "new",
        title: "Text pages",
        detail: "Blocks with inline Markdown, numbered headings, equations, tables and pictures, on one growing page or on paper sheets.",
        fr: {
          title: "Des pages de texte",
          detail: "Des blocs avec le Markdown en ligne, des titres numérotés, des équations, des tableaux et des images, sur une page qui s’allonge ou sur des feuilles.",
        },
      },
      {
        kind: "new",
        title: "Handwriting and drawing",
        detail: "Pens with pressure, shapes that snap into place, the lasso, a ruler, a zoom pad and presentation mode; pen tablets are read natively on Linux.",
        fr: {
          title: "L’écriture manuscrite et le dessin",
          detail: "Des stylos sensibles à la pression, des formes qui se redressent, le lasso, une règle, une loupe d’écriture et le mode présentation\u202f; les tablettes sont lues nativement sous Linux.",
        },
      },
      {
        kind: "new",
        title: "PDF pages",
        detail: "Import PDFs, rearrange their pages, write on them in ink and text boxes, and go back to an earlier version.",
        fr: {
          title: "Des pages PDF",
          detail: "Importez des PDF, réorganisez leurs pages, écrivez dessus à l’encre et dans des zones de texte, et revenez à une version antérieure.",
        },
      },
      {
        kind: "new",
        title: "Recordings, transcribed on this computer",
        detail: "Record audio into a page and have it transcribed locally: the recording never leaves your computer.",
        fr: {
          title: "Des enregistrements, transcrits sur cet ordinateur",
          detail: "Enregistrez du son dans une page et faites-le transcrire sur place\u00a0: l’enregistrement ne quitte jamais votre ordinateur.",
        },
      },
      {
        kind: "new",
        title: "Exports",
        detail: "PDF, pictures, SVG, HTML, Word, Markdown, plain text and Quorvane page files, with a preview before you save.",
        fr: {
          title: "Des exportations",
          detail: "PDF, images, SVG, HTML, Word, Markdown, texte brut et fichiers de page Quorvane, avec un aperçu avant d’enregistrer.",
        },
      },
      {
        kind: "new",
        title: "A study planner",
        detail: "Subjects with their grades and averages, a timetable that follows the school year, tasks and exams on a dashboard, a planning calendar and a quick-add line, with reminders.",
        fr: {
          title: "Un agenda d’études",
          detail: "Des matières avec leurs notes et leurs moyennes, un emploi du temps qui suit l’année scolaire, les tâches et les examens sur un tableau de bord, un calendrier de planification et une ligne d’ajout rapide, avec des rappels.",
        },
      },
      {
        kind: "new",
        title: "A setup assistant",
        detail: "The first start asks for your language, what Quorvane is for, your subjects and where your data lives; run it again from the settings to update your subjects.",
        fr: {
          title: "Un assistant de configuration",
          detail: "Le premier démarrage demande votre langue, l’usage de Quorvane, vos matières et l’emplacement de vos données\u202f; relancez-le depuis les réglages pour mettre à jour vos matières.",
        },
      },
      {
        kind: "new",
        title: "Templates and collections",
        detail: "Save pages as templates to start from, and gather pages into collections with properties of their own.",
        fr: {
          title: "Des modèles et des collections",
          detail: "Enregistrez des pages comme modèles de départ, et rassemblez des pages en collections avec leurs propres propriétés.",
        },
      },
      {
        kind: "new",
        title: "Search and find",
        detail: "Search every page from the palette, find text in the open page or PDF, and pin an excerpt beside your work.",
        fr: {
          title: "La recherche",
          detail: "Cherchez dans toutes les pages depuis la palette, trouvez un texte dans la page ou le PDF ouvert, et épinglez un extrait à côté de votre travail.",
        },
      },
      {
        kind: "new",
        title: "Settings and What’s new",
        detail: "Every preference in one dialog, with a pen test and the keyboard shortcuts; this window after each update.",
        fr: {
          title: "Les réglages et les nouveautés",
          detail: "Toutes les préférences dans une seule fenêtre, avec un test du stylet et les raccourcis clavier\u202f; cette fenêtre après chaque mise à jour.",
        },
      },
      {
        kind: "new",
        title: "Your data, where you want it",
        detail: "Move your data to another folder, with a warning when a cloud service synchronises it; deleted pages wait in the trash.",
        fr: {
          title: "Vos données, où vous le souhaitez",
          detail: "Déplacez vos données dans un autre dossier, avec un avertissement quand un service en ligne le synchronise\u202f; les pages supprimées attendent dans la corbeille.",
        },
      },
      {
        kind: "new",
        title: "Updates, tray and error reports",
        detail: "Updates install from the app, Quorvane can keep running in the system tray and start when you log in, and anonymous error reports can be turned off.",
        fr: {
          title: "Mises à jour, zone de notification et rapports d’erreurs",
          detail: "Les mises à jour s’installent depuis l’application, Quorvane peut rester dans la zone de notification et démarrer à l’ouverture de session, et les rapports d’erreurs anonymes peuvent être désactivés.",
        },
      },
      {
        kind: "improved",
        title: "Saving you can count on",
        detail: "Closing waits until every change is written, and a file is only replaced once its new copy is whole.",
        fr: {
          title: "Un enregistrement fiable",
          detail: "La fermeture attend que chaque modification soit écrite, et un fichier n’est remplacé qu’une fois sa nouvelle copie complète.",
        },
      },
      {
        kind: "improved",
        title: "Quick with big pages",
        detail: "Long pages, large tables and big PDFs stay smooth, and pages out of view give their memory back.",
        fr: {
          title: "Rapide avec les grandes pages",
          detail: "Les longues pages, les grands tableaux et les gros PDF restent fluides, et les pages hors de vue rendent leur mémoire.",
        },
      },
      {
        kind: "fixed",
        title: "Starting while Quorvane closes",
        detail: "Starting the program while it is still closing now opens it instead of failing.",
        fr: {
          title: "Démarrer pendant la fermeture",
          detail: "Lancer le programme pendant qu’il se ferme encore l’ouvre désormais au lieu d’échouer.",
        },
      },
    ],
  },
  {
    version: "0.1.0",
    date: "2026-12-15",
    headline: "The foundations: safe storage, messages and a log, without a window yet.",
    fr: { headline: "Les fondations\u00a0: un stockage sûr, des messages et un journal, sans fenêtre pour l’instant." },
    changes: [
      {
        kind: "new",
        title: "Build and run with one command",
        detail: "One script sets up a Debian 12 machine, builds Quorvane and starts it.",
        fr: { title: "Compiler et lancer en une commande", detail: "Un script prépare une machine Debian 12, compile Quorvane et le lance." },
      },
      {
        kind: "new",
        title: "Files written whole",
        detail: "A file is replaced only once its new copy is complete on disk, so a crash never leaves half of one.",
        fr: {
          title: "Des fichiers écrits en entier",
          detail: "Un fichier n’est remplacé qu’une fois sa nouvelle copie complète sur le disque\u00a0: une panne n’en laisse jamais une moitié.",
        },
      },
      {
        kind: "new",
        title: "Messages in English and French",
        detail: "Every message of the program comes from one catalogue, in both languages.",
        fr: { title: "Des messages en anglais et en français", detail: "Chaque message du programme vient d’un seul catalogue, dans les deux langues." },
      },
      {
        kind: "new",
        title: "A program log",
        detail: "Quorvane keeps a rotating log of what it does, with home folders masked.",
        fr: { title: "Un journal du programme", detail: "Quorvane tient un journal tournant de ce qu’il fait, où les dossiers personnels sont masqués." },
      },
    ],
  },
];

/** The releases newer than `stored`; the newest alone when `stored` is unknown. */
export function releasesSince(stored: string | undefined, list: readonly Release[] = releases): Release[] {
  const at = list.findIndex((r) => r.version === stored);
  if (at < 0) return list.slice(0, 1);
  return list.slice(0, at);
}

/** A release's headline and a change's texts in the interface language. */
export function releaseHeadline(release: Release, language: string): string {
  return language === "fr" && release.fr ? release.fr.headline : release.headline;
}

export function changeTexts(change: ReleaseChange, language: string): { title: string; detail?: string } {
  if (language !== "fr" || !change.fr) return { title: change.title, detail: change.detail };
  return { title: change.fr.title, detail: change.fr.detail ?? change.detail };
}

/** A release date ("YYYY-MM-DD") as the local midnight of that day. */
export function releaseDay(date: string): number {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(date);
  if (!m) return Number.NaN;
  return new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3])).getTime();
}
