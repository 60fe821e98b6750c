// The update window. The native side assigns each state to
// window.__quorvaneUpdateProgress and dispatches "quorvane:update-progress";
// every text is set with textContent, never as markup.
(function () {
  var MEBIBYTE = 1048576;

  function byId(id) {
    return document.getElementById(id);
  }

  // Styles are set through the element's style object: the page's policy
  // may refuse an inline style sheet.
  function style(el, rules) {
    if (!el) return;
    for (var key in rules) el.style[key] = rules[key];
  }

  function dress() {
    style(document.documentElement, { height: "100%" });
    style(document.body, {
      margin: "0", height: "100%", background: "#191919", color: "#e6e6e6",
      font: "13px/1.4 Inter, system-ui, sans-serif", display: "flex", alignItems: "center", justifyContent: "center",
      overflow: "hidden", userSelect: "none",
    });
    style(byId("update"), { display: "flex", flexDirection: "column", alignItems: "center", gap: "8px", width: "300px" });
    style(byId("brand"), { display: "flex", alignItems: "center", gap: "8px", letterSpacing: "0.12em", fontSize: "11px", color: "#a9a9a9" });
    style(byId("brand-mark"), {
      display: "inline-flex", alignItems: "center", justifyContent: "center", width: "20px", height: "20px",
      borderRadius: "5px", background: "#2383e2", color: "#ffffff", fontWeight: "700", letterSpacing: "0",
    });
    style(byId("status"), { margin: "4px 0 0", fontSize: "14px", fontWeight: "600", textAlign: "center" });
    style(byId("bar"), { position: "relative", width: "240px", height: "6px", borderRadius: "3px", background: "#2b2b2b", overflow: "hidden" });
    style(byId("fill"), { position: "absolute", top: "0", left: "0", height: "100%", width: "40%", borderRadius: "3px", background: "#2383e2" });
    style(byId("detail"), { margin: "0", fontSize: "12px", color: "#a9a9a9", textAlign: "center", minHeight: "1.4em" });
  }

  var sliding = null;

  // The indeterminate look: the 40 % fill slides across the track.
  function slide(on) {
    var fill = byId("fill");
    if (!fill || typeof fill.animate !== "function") return;
    if (on && !sliding) {
      sliding = fill.animate([{ left: "-40%" }, { left: "100%" }], { duration: 1400, iterations: Infinity, easing: "ease-in-out" });
    } else if (!on && sliding) {
      sliding.cancel();
      sliding = null;
      fill.style.left = "0";
    }
  }

  function megabytes(bytes) {
    return (bytes / MEBIBYTE).toFixed(1) + " MB";
  }

  function text(el, value) {
    if (el) el.textContent = value;
  }

  function render(state) {
    if (!state || typeof state !== "object") return;
    var version = typeof state.version === "string" ? state.version : "";
    var label = version ? "Quorvane " + version : "Quorvane";
    var phase = typeof state.phase === "string" ? state.phase : "";
    var bar = byId("bar");
    var fill = byId("fill");
    document.body.setAttribute("data-phase", phase);
    if (bar) {
      bar.removeAttribute("role");
      bar.removeAttribute("aria-valuemin");
      bar.removeAttribute("aria-valuemax");
      bar.removeAttribute("aria-valuenow");
      bar.removeAttribute("data-determinate");
    }
    if (fill) fill.style.width = "40%";
    var determinate = false;
    var status = "";
    var detail = "";
    if (phase === "checking") {
      status = "Checking for updates…";
      detail = "Opening the app if no update is available.";
    } else if (phase === "downloading") {
      status = "Downloading " + label + "…";
      var done = Math.max(0, Number(state.downloadedBytes) || 0);
      // A null or non-positive total means the size is not known.
      var total = typeof state.totalBytes === "number" ? state.totalBytes : 0;
      if (total > 0) {
        var percent = Math.min(100, Math.round((done / total) * 100));
        detail = megabytes(done) + " / " + megabytes(total) + " · " + percent + "%";
        if (bar) {
          bar.setAttribute("role", "progressbar");
          bar.setAttribute("aria-valuemin", "0");
          bar.setAttribute("aria-valuemax", "100");
          bar.setAttribute("aria-valuenow", String(percent));
          bar.setAttribute("data-determinate", "");
        }
        if (fill) fill.style.width = percent + "%";
        determinate = true;
      } else {
        detail = megabytes(done) + " downloaded";
      }
    } else if (phase === "installing") {
      status = "Installing " + label + "…";
      detail = "Applying the verified update. Please wait.";
    } else if (phase === "restarting") {
      status = "Restarting Quorvane…";
      detail = "Opening the updated application.";
    }
    slide(!determinate);
    text(byId("status"), status);
    text(byId("detail"), detail);
  }

  dress();
  window.addEventListener("quorvane:update-progress", function (event) {
    render(event.detail);
  });
  render(window.__quorvaneUpdateProgress);
})();
