// The report page's script: charts (uPlot), the comparison of two benchmark
// runs and the hitch table's filter. Everything it shows comes from the data
// block that quorl-report wrote into the page.
"use strict";

const data = JSON.parse(document.getElementById("report-data").textContent);
const RUN_COLOURS = ["#1f6fd1", "#e8590c"];
const CAUSE_COLOURS = { fast_driving: "#d62728", fast_turn: "#9c36b5", weather: "#1c7ed6", damping: "#2f9e44",
                        none: "#868e96" };
const CAUSE_NAMES = { fast_driving: "fast driving", fast_turn: "fast camera turn", weather: "rain, storm or fog",
                      damping: "damper on", none: "nothing of these" };
const charts = {};
window.quorlCharts = charts;  // for looking at the charts from the browser's console

// A chart in the element `id`, as wide as its box; marks the element once drawn.
function chart(id, opts, rows) {
  const el = document.getElementById(id);
  if (!el) return;
  if (charts[id]) charts[id].destroy();
  el.textContent = "";
  opts.width = el.clientWidth || 800;
  opts.height = opts.height || 320;
  opts.hooks = opts.hooks || {};
  opts.hooks.draw = (opts.hooks.draw || []).concat([() => { el.dataset.drawn = "1"; }]);
  charts[id] = new uPlot(opts, rows, el);
}

// A value axis that starts at 0, whatever the smallest value.
const fromZero = (u, min, max) => [0, max > 0 ? max * 1.08 : 1];

function axis(label, extra) {
  return Object.assign({ label: label, stroke: "#343a40", grid: { stroke: "#e9ecef" } }, extra || {});
}

// ---- benchmark runs --------------------------------------------------------

const runs = data.runs;
// The index of the last run numbered `n`.
function runIndex(n) { return runs.map(r => r.n).lastIndexOf(n); }

// Each run's times in seconds and frame times in ms, decoded once.
for (const r of runs) {
  if (!r.dt) continue;
  let t = 0;
  r.t = r.dt.map(d => (t += d) / 1000);
  r.sorted = r.ms.slice().sort((a, b) => a - b);
}

// The selects hold indices into the runs: a run number can come twice when
// the numbering started again.
function chosenRuns() {
  const a = runs[Number(document.getElementById("run-a").value)];
  const b = runs[Number(document.getElementById("run-b").value)];
  return a === b ? [a] : [a, b];
}

function showDifferences(chosen) {
  const rows = [["Average fps", "avg", 1, true], ["1% low fps", "low1", 1, true], ["0.1% low fps", "low01", 1, true],
                ["P99 frame time ms", "p99", 2, false], ["Stutter %", "stutter", 2, false]];
  let html = "<table id=\"diff-table\"><thead><tr><th></th>" +
    chosen.map((r, i) => `<th style="color:${RUN_COLOURS[i]}">Run ${r.label}</th>`).join("") +
    (chosen.length === 2 ? "<th>B − A</th>" : "") + "</tr></thead><tbody>";
  for (const [name, key, places, higherIsBetter] of rows) {
    const v = chosen.map(r => r[key]);
    html += `<tr><th>${name}</th>`;
    v.forEach((x, i) => {
      const better = v.length === 2 && v[0] !== v[1] && (higherIsBetter ? x === Math.max(...v) : x === Math.min(...v));
      html += `<td class="n${better ? " better" : ""}"${better ? " title=\"the better run\"" : ""}>${x.toFixed(places)}</td>`;
    });
    if (v.length === 2) {
      const d = v[1] - v[0];
      const pct = v[0] !== 0 ? ` (${d >= 0 ? "+" : ""}${(100 * d / v[0]).toFixed(1)}%)` : "";
      html += `<td class="n">${d >= 0 ? "+" : ""}${d.toFixed(places)}${pct}</td>`;
    }
    html += "</tr>";
  }
  document.getElementById("diff").innerHTML = html + "</tbody></table><p class=\"hint\">" +
    (chosen.length === 2 ? "The better value of each figure is marked: higher fps, lower P99 and stutter."
                         : "One run chosen: pick another to compare the two.") + "</p>";
}

function runSeries(chosen, extra) {
  return chosen.map((r, i) => Object.assign({ label: "Run " + r.label, stroke: RUN_COLOURS[i], width: 1.5,
                                              spanGaps: true }, extra ? extra(i) : {}));
}

function showRunCharts() {
  const chosen = chosenRuns().filter(Boolean);
  showDifferences(chosen);
  const drawn = chosen.filter(r => r.t && r.t.length);
  for (const id of ["chart-frames", "chart-percentiles", "chart-histogram"]) {
    if (!drawn.length) document.getElementById(id).textContent = "No frame times for the chosen runs.";
  }
  if (!drawn.length) return;

  chart("chart-frames", {
    scales: { x: { time: false }, y: { range: fromZero } },
    axes: [axis("seconds into the run"), axis("frame time (ms)")],
    series: [{ label: "s" }].concat(runSeries(drawn)),
  }, uPlot.join(drawn.map(r => [r.t, r.ms])));

  const steps = [];
  for (let p = 0; p <= 1000; p++) steps.push(p / 10);
  const at = (r, p) => r.sorted[Math.min(r.sorted.length - 1, Math.floor(p / 100 * r.sorted.length))];
  chart("chart-percentiles", {
    height: 300,
    scales: { x: { time: false }, y: { range: fromZero } },
    axes: [axis("percentile of frames (%)"), axis("frame time (ms)")],
    series: [{ label: "percentile" }].concat(runSeries(drawn)),
  }, [steps].concat(drawn.map(r => steps.map(p => at(r, p)))));

  const width = 5;
  const top = Math.min(400, Math.max(...drawn.map(r => 1000 / r.sorted[0])));
  const bins = [];
  for (let f = 0; f <= top + width; f += width) bins.push(f);
  const shares = drawn.map(r => {
    const counts = bins.map(() => 0);
    for (const ms of r.ms) counts[Math.min(bins.length - 1, Math.floor(1000 / ms / width))]++;
    return counts.map(c => 100 * c / r.ms.length);
  });
  chart("chart-histogram", {
    height: 300,
    scales: { x: { time: false } },
    axes: [axis("fps (5 fps bins)"), axis("share of frames (%)")],
    series: [{ label: "fps from" }].concat(runSeries(drawn, i => ({
      fill: RUN_COLOURS[i] + "cc", width: 0,
      paths: uPlot.paths.bars({ size: [0.45, 40], align: drawn.length === 2 ? (i ? 1 : -1) : 0 }),
      points: { show: false } }))),
  }, [bins.map(b => b + width / 2)].concat(shares));
}

function setUpRuns() {
  const a = document.getElementById("run-a"), b = document.getElementById("run-b");
  if (!a) return;
  runs.forEach((r, i) => {
    a.add(new Option(r.label, i));
    b.add(new Option(r.label, i));
  });
  const pick = data.compare.length === 2 ? data.compare.map(runIndex) : [Math.max(0, runs.length - 2), runs.length - 1];
  a.value = pick[0];
  b.value = pick[1];
  a.onchange = b.onchange = showRunCharts;
  showRunCharts();
}

// ---- the world's plane -----------------------------------------------------

// The height of a plot of the world's plane `w` pixels wide: as tall as the
// area's shape asks, within 320 to 640 pixels.
function planeHeight(minX, maxX, minY, maxY, w) {
  const sx = Math.max(maxX - minX, 200), sy = Math.max(maxY - minY, 200);
  return Math.round(Math.max(320, Math.min(640, (w - 80) * sy / sx + 90)));
}

// Ranges for x and y around [minX, maxX] × [minY, maxY] with one metre as
// long across as up, for a plot of about w × h pixels.
function squareRanges(minX, maxX, minY, maxY, w, h) {
  let sx = Math.max(maxX - minX, 200), sy = Math.max(maxY - minY, 200);
  if (sx / sy < w / h) sx = sy * w / h; else sy = sx * h / w;
  const cx = (minX + maxX) / 2, cy = (minY + maxY) / 2;
  return [[cx - sx * 0.55, cx + sx * 0.55], [cy - sy * 0.55, cy + sy * 0.55]];
}

function planeOpts(height, ranges, series, extra) {
  return Object.assign({
    height: height,
    scales: { x: { time: false, range: () => ranges[0] }, y: { range: () => ranges[1] } },
    axes: [axis("x (m, east)"), axis("y (m, north)")],
    series: [{ label: "x" }].concat(series),
  }, extra || {});
}

function showHitchMap() {
  if (!document.getElementById("chart-hitch-map")) return;
  const hs = data.hitches.slice().sort((p, q) => p[0] - q[0]);
  const xs = hs.map(h => h[0]), ys = hs.map(h => h[1]);
  const w = document.getElementById("chart-hitch-map").clientWidth || 800;
  const box = [Math.min(...xs), Math.max(...xs), Math.min(...ys), Math.max(...ys)];
  const h = planeHeight(...box, w);
  const ranges = squareRanges(...box, w - 80, h - 90);
  const series = data.causes.map(key => ({
    label: CAUSE_NAMES[key], stroke: CAUSE_COLOURS[key], fill: CAUSE_COLOURS[key], paths: () => null,
    points: { show: true, size: 8, stroke: CAUSE_COLOURS[key], fill: CAUSE_COLOURS[key] + "aa" },
  }));
  const rows = [xs].concat(data.causes.map((_, c) => hs.map(h => h[2] === c ? h[1] : null)));
  chart("chart-hitch-map", planeOpts(h, ranges, series, { legend: { live: false } }), rows);

  const filter = document.getElementById("hitch-filter");
  const table = document.getElementById("hitch-table");
  filter.onchange = () => {
    let shown = 0;
    for (const tr of table.tBodies[0].rows) {
      const show = !filter.value || tr.dataset.causes.split(" ").includes(filter.value);
      tr.hidden = !show;
      shown += show;
    }
    document.getElementById("hitch-count").textContent = `${shown} of ${table.tBodies[0].rows.length} hitches`;
  };
  filter.onchange();
}

// Pale yellow (no hitches) to dark red (the most per minute).
function heat(f) {
  const stops = [[255, 247, 188], [254, 196, 79], [236, 112, 20], [153, 52, 4]];
  const x = Math.max(0, Math.min(1, f)) * (stops.length - 1), i = Math.min(stops.length - 2, Math.floor(x));
  const c = stops[i].map((v, k) => Math.round(v + (stops[i + 1][k] - v) * (x - i)));
  return `rgb(${c.join(",")})`;
}

function showHeatMap() {
  const el = document.getElementById("chart-heat");
  if (!el || !data.cells.length) return;
  const cells = data.cells;
  const most = Math.max(...cells.map(c => c[2]), 0.01);
  const box = [Math.min(...cells.map(c => c[0])) * 200, (Math.max(...cells.map(c => c[0])) + 1) * 200,
               Math.min(...cells.map(c => c[1])) * 200, (Math.max(...cells.map(c => c[1])) + 1) * 200];
  const w = el.clientWidth || 800, h = planeHeight(...box, w);
  const ranges = squareRanges(...box, w - 80, h - 90);
  const paint = u => {
    const ctx = u.ctx;
    ctx.save();
    ctx.beginPath();
    ctx.rect(u.bbox.left, u.bbox.top, u.bbox.width, u.bbox.height);
    ctx.clip();
    for (const [cx, cy, perMin] of cells) {
      const x0 = u.valToPos(cx * 200, "x", true), x1 = u.valToPos((cx + 1) * 200, "x", true);
      const y0 = u.valToPos((cy + 1) * 200, "y", true), y1 = u.valToPos(cy * 200, "y", true);
      ctx.fillStyle = heat(perMin / most);
      ctx.fillRect(x0, y0, x1 - x0, y1 - y0);
      ctx.strokeStyle = "#ffffff";
      ctx.strokeRect(x0, y0, x1 - x0, y1 - y0);
    }
    ctx.restore();
  };
  const centres = cells.slice().sort((p, q) => p[0] - q[0]);
  chart("chart-heat", planeOpts(h, ranges, [{ label: "hitches/min", paths: () => null, points: { show: false } }],
                                { hooks: { drawAxes: [paint] }, legend: { show: false } }),
        [centres.map(c => (c[0] + 0.5) * 200), centres.map(c => (c[1] + 0.5) * 200)]);
  const scale = document.createElement("p");
  scale.className = "heat-scale";
  scale.innerHTML = `<span>0</span><span class="ramp" style="background:linear-gradient(to right, ${heat(0)}, ${heat(0.33)}, ${heat(0.67)}, ${heat(1)})"></span><span>${most.toFixed(1)} hitches per minute</span>`;
  el.appendChild(scale);
}

// ---- the insight store -----------------------------------------------------

function bars(id, label, rows, height) {
  const names = rows.map(r => r[0]);
  chart(id, {
    height: height,
    scales: { x: { time: false, range: () => [-0.5, rows.length - 0.5] }, fps: { range: fromZero }, hpm: { range: fromZero } },
    axes: [axis("", { values: (u, splits) => splits.map(i => names[i] || ""), incrs: [1], space: 10,
                      rotate: rows.length > 8 ? -40 : 0, size: rows.length > 8 ? 80 : 40, grid: { show: false } }),
           axis("average fps", { scale: "fps" }),
           axis("hitches per minute", { scale: "hpm", side: 1, grid: { show: false } })],
    series: [{ label: label, value: (u, i) => names[i] || "" },
             { label: "average fps", scale: "fps", fill: "#3b8fd9", stroke: "#3b8fd9", width: 0,
               paths: uPlot.paths.bars({ size: [0.4, 60], align: -1 }), points: { show: false } },
             { label: "hitches per minute", scale: "hpm", fill: "#e8590c", stroke: "#e8590c", width: 0,
               paths: uPlot.paths.bars({ size: [0.4, 60], align: 1 }), points: { show: false } }],
  }, [rows.map((_, i) => i), rows.map(r => r[1]), rows.map(r => r[2])]);
}

function showInsights() {
  if (data.tiers) bars("chart-tiers", "tier", data.tiers, 280);
  if (data.conditions && data.conditions.length) bars("chart-conditions", "condition", data.conditions, 340);
}

function showAll() {
  try { setUpRuns(); } catch (e) { failed("the benchmark charts", e); }
  try { showHitchMap(); } catch (e) { failed("the hitch map", e); }
  try { showHeatMap(); } catch (e) { failed("the heat map", e); }
  try { showInsights(); } catch (e) { failed("the insight charts", e); }
}

// A chart that could not be drawn says so at the top of the page.
function failed(what, e) {
  let notes = document.getElementById("notes");
  if (!notes) {
    notes = document.createElement("ul");
    notes.id = "notes";
    document.querySelector("header").after(notes);
  }
  const li = document.createElement("li");
  li.textContent = `The page could not draw ${what}: ${e.message}`;
  notes.appendChild(li);
  console.error(e);
}

showAll();
let resizing = 0;
window.addEventListener("resize", () => {
  clearTimeout(resizing);
  resizing = setTimeout(() => { if (document.getElementById("run-a")) showRunCharts(); showHitchMap(); showHeatMap(); showInsights(); }, 200);
});
