// Runs before the first paint: the sidebar width and collapse state, and the
// page-window marker that hides the main shell.
(function () {
  var root = document.documentElement;
  try {
    var width = Number(window.localStorage.getItem("quorvane.sidebar.width"));
    if (isFinite(width) && width > 0) {
      var clamped = Math.min(480, Math.max(200, width));
      root.style.setProperty("--sidebar-width", Math.round(clamped) + "px");
    }
  } catch (e) {}
  var collapsed = "0";
  try {
    collapsed = window.localStorage.getItem("quorvane.sidebar.collapsed") === "1" ? "1" : "0";
  } catch (e) {}
  root.setAttribute("data-sidebar-collapsed", collapsed);
  try {
    if (new URLSearchParams(window.location.search).get("window") === "page") {
      root.setAttribute("data-page-window", "");
    }
  } catch (e) {}
})();
