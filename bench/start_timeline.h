// The page's start timeline as the cold-start benchmarks read it: the first
// paint, the mounted root and where the time went (navigation, document,
// parsing, and the interface's own `qv:` marks), each in milliseconds after
// the spawn time `t0` (epoch milliseconds).
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace bench_start {

// A script body for the page: waits for the mounted root and then, when
// `data_mark` is not empty, at most 10 s for that mark; answers the raw
// timeline.
inline std::string timeline_script(const std::string& data_mark = "") {
  return R"JS(
    const until = (ok) => new Promise(r => { const check = () => ok() ? r() : setTimeout(check, 2); check(); });
    await until(() => document.querySelector('[data-app-root="mounted"]'));
    const mounted = performance.now();
    const mark = ')JS" + data_mark + R"JS(';
    const end = performance.now() + 10000;
    if (mark) await until(() => performance.getEntriesByName(mark).length || performance.now() > end);
    const paint = performance.getEntriesByName('first-contentful-paint')[0] || performance.getEntriesByName('first-paint')[0];
    const nav = performance.getEntriesByType('navigation')[0];
    return {origin: performance.timeOrigin, paint: paint ? paint.startTime : null, mounted,
            document: nav ? nav.responseEnd : null, interactive: nav ? nav.domInteractive : null,
            loaded: nav ? nav.domContentLoadedEventEnd : null,
            marks: Object.fromEntries(performance.getEntriesByType('mark').map(m => [m.name, m.startTime]))};
  )JS";
}

// The answer of `timeline_script` as times after `t0`: "paint", "mounted",
// "navigation" (the page's time origin), "document", "interactive",
// "loaded" and one entry per mark; "mounted" is the root's "qv:mounted"
// mark when it set one.
inline nlohmann::json timeline_after(const nlohmann::json& v, double t0) {
  nlohmann::json out = nlohmann::json::object();
  if (!v.is_object()) return out;
  double origin = v.value("origin", 0.0);
  out["navigation"] = origin - t0;
  for (const char* key : {"paint", "mounted", "document", "interactive", "loaded"})
    if (v.contains(key) && v[key].is_number()) out[key] = origin + v[key].get<double>() - t0;
  if (v.contains("marks") && v["marks"].is_object())
    for (auto& [name, at] : v["marks"].items())
      if (at.is_number()) out[name] = origin + at.get<double>() - t0;
  // The root's own mark is the commit itself; the polling above sees it a
  // little later.
  if (out.contains("qv:mounted")) out["mounted"] = out["qv:mounted"];
  return out;
}

}  // namespace bench_start
