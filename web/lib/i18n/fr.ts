// French texts: a no-break space (U+00A0) before ":" and "%" and inside
// « », a narrow one (U+202F) before ";", "?" and "!".
import type { Catalogue } from "./en";

type Shape<T> = { [K in keyof T]: T[K] extends string ? string : Shape<T[K]> };

export const fr: Shape<Catalogue> = {
  audio: {},
  common: {
    locale: "fr-FR",
    language: { system: "Système", en: "English", fr: "Français" },
    actions: { cancel: "Annuler", create: "Créer", confirm: "Confirmer", delete: "Supprimer", close: "Fermer" },
    errors: {
      unexpected: "Erreur inattendue",
      importTooLarge: "«\u00a0{{file}}\u00a0» pèse plus de {{megabytes}}\u00a0Mo, le maximum que cette importation accepte",
    },
    dateTimePicker: {
      placeholder: "Choisir une date",
      clear: "Effacer la date",
      chooseDate: "Choisir une date",
      chooseDateTime: "Choisir une date et une heure",
      previousMonth: "Mois précédent",
      nextMonth: "Mois suivant",
      time: "Heure",
      hours: "Heures",
      minutes: "Minutes",
      am: "AM",
      pm: "PM",
      today: "Aujourd’hui",
    },
    trash: {
      title: "Corbeille",
      empty: "Vider la corbeille",
      deleted: "Supprimée le {{date}}",
      restore: "Restaurer",
      deletePermanently: "Supprimer définitivement",
      isEmpty: "La corbeille est vide.",
      confirmEmpty: {
        title: "Vider la corbeille\u202f?",
        body_one: "{{count, number}}\u00a0page et ses sous-pages seront supprimées du disque. Cette action est irréversible.",
        body_other: "{{count, number}}\u00a0pages et leurs sous-pages seront supprimées du disque. Cette action est irréversible.",
      },
      confirmPurge: {
        title: "Supprimer définitivement\u202f?",
        body: "«\u00a0{{title}}\u00a0» et ses sous-pages seront supprimées du disque. Cette action est irréversible.",
      },
      confirmRestore: {
        title: "Restaurer cette page\u202f?",
        body: "«\u00a0{{title}}\u00a0» sera restaurée à son emplacement d’origine.",
      },
    },
    whatsNew: {
      title: "Nouveautés",
      version: "Version {{version}}",
      earlier: "Mises à jour précédentes",
      gotIt: "Compris",
      sections: { new: "Nouveau", improved: "Amélioré", fixed: "Corrigé" },
    },
  },
  database: {},
  editor: {},
  export: {},
  ink: {
    penTest: {
      native: {
        crashed:
          "L’application ne s’est pas fermée normalement la dernière fois que les données natives du stylet étaient activées, elle démarre donc sans elles.",
        reenable: "Réactiver",
        saveFailed: "Impossible d’enregistrer le réglage des données natives du stylet.",
      },
    },
  },
  onboarding: {},
  pdf: {},
  settings: {
    errors: { save: "Impossible d’enregistrer le réglage" },
  },
  shell: {
    loadingWorkspaces: "Chargement des espaces de travail…",
    dismiss: "Fermer",
    closing: {
      opening: "Ouverture de Quorvane…",
      saving: "Enregistrement avant la fermeture…",
      moving: "Déplacement de vos données… {{percent}}\u00a0%",
      retry: "Réessayer",
    },
    errors: {
      loadWorkspaces: "Impossible de charger les espaces de travail",
      loadSettings: "Impossible de charger les réglages",
      applyLanguage: "Impossible d’appliquer la langue de l’interface",
    },
    contextMenu: {
      label: "Menu contextuel de Quorvane",
      cut: "Couper",
      copy: "Copier",
      paste: "Coller",
      selectAll: "Tout sélectionner",
    },
    errorReportsNotice: {
      title: "Les rapports d’erreur anonymes sont activés",
      body: "Quand Quorvane plante ou qu’une opération échoue, il envoie un rapport anonyme à son développeur\u00a0: l’erreur, l’endroit du code où elle s’est produite, la version et le système d’exploitation. Il mesure aussi la durée de son démarrage et d’un échantillon de ses opérations. Vos pages et vos notes ne sont jamais envoyées. Si vous préférez ne pas les envoyer, désactivez «\u00a0Envoyer les rapports d’erreur\u00a0» dans les Réglages.",
      ok: "Compris",
    },
    palette: {
      results_one: "{{count, number}} résultat",
      results_other: "{{count, number}} résultats",
    },
  },
  study: {},
};
