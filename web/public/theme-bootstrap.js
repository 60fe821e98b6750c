// Runs before the first paint: the cached theme on the root element.
(function () {
  var value = "system";
  try {
    value = window.localStorage.getItem("appearance.theme") || "system";
  } catch (e) {
    value = "system";
  }
  var dark = value === "dark";
  if (!dark && value !== "light") {
    try {
      dark = window.matchMedia("(prefers-color-scheme: dark)").matches;
    } catch (e) {
      dark = false;
    }
  }
  var root = document.documentElement;
  var theme = dark ? "dark" : "light";
  root.classList.toggle("dark", dark);
  root.setAttribute("data-theme", theme);
  root.style.colorScheme = theme;
})();
