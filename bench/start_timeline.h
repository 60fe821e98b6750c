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
    const painted = () => performance.getEntriesByName('first-contentful-paint')[0] || performance.getEntriesByName('first-paint')[0];
    // A page painted in one step may report its paint a frame after its root.
    await until(() => painted() || performance.now() > end);
    const paint = painted();
    const nav = performance.getEntriesByType('navigation')[0];
    // The scripts and style sheets read before the first paint, and the
    // last one's arrival.
    const before = performance.getEntriesByType('resource').filter(r => paint && r.startTime < paint.startTime);
    return {origin: performance.timeOrigin, paint: paint ? paint.startTime : null, mounted,
            request: nav ? nav.requestStart : null, response: nav ? nav.responseStart : null,
            document: nav ? nav.responseEnd : null, interactive: nav ? nav.domInteractive : null,
            loaded: nav ? nav.domContentLoadedEventEnd : null,
            resources_before_paint: before.length,
            last_resource_before_paint: before.length ? Math.max(...before.map(r => r.responseEnd)) : null,
            marks: Object.fromEntries(performance.getEntriesByType('mark').map(m => [m.name, m.startTime]))};
  )JS";
}

// The answer of `timeline_script` as times after `t0`: "paint", "mounted",
// "navigation" (the page's time origin), "document", "interactive",
// "loaded", the request and response of the document, the scripts and style
// sheets read before the paint, one entry per mark and one per native step;
// "mounted" is the root's "qv:mounted" mark when it set one.
inline nlohmann::json timeline_after(const nlohmann::json& v, double t0) {
  nlohmann::json out = nlohmann::json::object();
  if (!v.is_object()) return out;
  double origin = v.value("origin", 0.0);
  out["navigation"] = origin - t0;
  for (const char* key : {"paint", "mounted", "request", "response", "document", "interactive", "loaded",
                          "last_resource_before_paint"})
    if (v.contains(key) && v[key].is_number()) out[key] = origin + v[key].get<double>() - t0;
  if (v.contains("resources_before_paint")) out["resources_before_paint"] = v["resources_before_paint"];
  // Native steps in epoch milliseconds, when the process reports them.
  if (v.contains("native") && v["native"].is_object())
    for (auto& [name, at] : v["native"].items())
      if (at.is_number() && at.get<double>() > 0) out[name] = at.get<double>() - t0;
  if (v.contains("marks") && v["marks"].is_object())
    for (auto& [name, at] : v["marks"].items())
      if (at.is_number()) out[name] = origin + at.get<double>() - t0;
  // The root's own mark is the commit itself; the polling above sees it a
  // little later.
  if (out.contains("qv:mounted")) out["mounted"] = out["qv:mounted"];
  return out;
}

}  // namespace bench_start
