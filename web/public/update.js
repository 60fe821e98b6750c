// The update window: the native side pushes its state as JSON; every text is
// set with textContent, never as markup.
(function () {
  window.__quorvaneUpdateState = function (state) {
    var el = document.getElementById("update");
    if (!el || !state || typeof state !== "object") return;
    el.textContent = typeof state.message === "string" ? state.message : "";
  };
})();
