// quorl-report's page in headless Chromium: a game folder of three quorl-sim
// sessions with six benchmarks, turned into a page that must load without
// console errors or network requests, draw every chart and show the figures
// of results.txt and insights.txt; then pages of a folder without the mod and
// of damaged files, which must say what is wrong.
//   node page_test.mjs --sim QUORL_SIM --mod QUORL_FPS_SO --report QUORL_REPORT --out FOLDER
//     [--screenshot PNG]
import { spawnSync } from "node:child_process";
import { mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const args = {};
for (let i = 2; i + 1 < process.argv.length; i += 2) args[process.argv[i].slice(2)] = process.argv[i + 1];
const chromiumPath = process.env.QUORL_CHROMIUM || "/usr/lib/chromium/chromium";
let chromium;
try {
  ({ chromium } = createRequire(path.join(here, "..", "ruffle", "package.json"))("playwright-core"));
} catch {
  console.error("report_page: playwright-core is not installed in tests/ruffle/node_modules: run scripts/setup.sh");
  process.exit(1);
}

const failures = [];
function expect(ok, what) { if (!ok) failures.push(what); }
function equal(got, want, what) {
  const g = JSON.stringify(got), w = JSON.stringify(want);
  expect(g === w, `${what}:\n  got  ${g}\n  want ${w}`);
}

function run(cmd, argv) {
  const r = spawnSync(cmd, argv, { encoding: "utf8" });
  if (r.status !== 0) {
    console.error(`report_page: ${cmd} ${argv.join(" ")} failed (${r.status}):\n${r.stdout}\n${r.stderr}`);
    process.exit(1);
  }
  return r.stdout;
}

// ---- the game folder ---------------------------------------------------------

const out = path.resolve(args.out);
rmSync(out, { recursive: true, force: true });
const game = path.join(out, "game");
mkdirSync(path.join(game, "mods"), { recursive: true });
// Five sessions on one folder, each with two benchmarks at different tiers;
// the last, on the highway into a storm, leaves the hitch log.
const scenarios = ["storm_crowds", "hotspot_commute", "night_city", "storm_run", "highway_run"];
run(args.sim, ["run", "--no-progress", "--game-dir", game, "--mod", args.mod,
               ...scenarios.flatMap(s => ["--scenario", s]),
               "--seconds", "120", "--queue", "5s fps_benchmark", "--queue", "35s fps_benchmark",
               "--queue", "40s fps_tier_next", "--queue", "45s fps_benchmark", "--queue", "75s fps_benchmark"]);
const mod = path.join(game, "mods", "quorl_fps");
const page = path.join(out, "report.html");
run(args.report, [game, "--out", page]);

// What the page must show, read here from the mod's files on their own terms.
const results = readFileSync(path.join(mod, "bench", "results.txt"), "utf8").trimEnd().split("\n");
const resultFields = results.map(line => {
  const m = line.match(/^#(\d+)  tier (\S+)  target (\d+)  (\d+)s  samples (\d+)  avg (\S+) fps  1% (\S+)  0\.1% (\S+)  med (\S+) ms  p99 (\S+) ms  max (\S+) ms  jitter (\S+) ms  stutter (\S+)%$/);
  expect(m, `results.txt line not understood by the test: ${line}`);
  return m ? m.slice(1) : [];
});
const report = readFileSync(path.join(mod, "insights", "insights.txt"), "utf8").split("\n");
const tierLines = report.filter(l => /^(ULTRA|HIGH|MEDIUM|LOW|POTATO) /.test(l)).map(l => l.trim().split(/\s+/));
const condStart = report.indexOf("Condition   frames    avg fps  hitch/1000  jitter") + 1;
const condLines = [];
for (let i = condStart; report[i]; i++) condLines.push(report[i].trim().split(/\s+/));
const totals = report.find(l => l.startsWith("Sessions ")).match(
  /^Sessions (\d+)  play (\S+) min  frames sampled (\d+)  avg (\S+) fps  hitches (\S+)\/min  jitter (\S+) ms$/).slice(1);
const cellsAt = report.indexOf("Worst map cells (200 m; centre x,y)") + 1;
const worstCells = [];
for (let i = cellsAt; report[i]; i++) {
  const m = report[i].match(/^ *(\S+),(\S+) +hitches +(\d+)  fps +(\S+)  frames (\d+)$/);
  expect(m, `insights.txt cell line not understood by the test: ${report[i]}`);
  if (m) worstCells.push([`${m[1]},${m[2]}`, m[3], m[4], m[5]]);
}
const adviceAt = report.indexOf("Advice (most useful first)") + 1;
const advice = [];
for (let i = adviceAt; i + 1 < report.length && report[i]; i += 2)
  advice.push([report[i].replace(/^ ?\d+\. /, ""), report[i + 1].slice(4)]);
const hitchRows = readFileSync(path.join(mod, "hitches.csv"), "utf8").trimEnd().split("\n").slice(1).map(l => l.split(","));
// What went with each hitch: fast driving, a fast camera turn, bad weather, the damper.
const causesOf = f => {
  const c = [];
  if (f[10] === "true" && Number(f[9]) >= 25) c.push("fast_driving");
  if (Math.abs(Number(f[11])) >= 90) c.push("fast_turn");
  if (["Rain", "Storm", "Fog"].includes(f[12])) c.push("weather");
  if (f[13] === "true") c.push("damping");
  return c.length ? c : ["none"];
};
const causeCounts = {};
for (const f of hitchRows) for (const c of causesOf(f)) causeCounts[c] = (causeCounts[c] || 0) + 1;
expect(results.length === 2 * scenarios.length, `results.txt has ${results.length} runs, not ${2 * scenarios.length}`);
expect(hitchRows.length >= 10, `hitches.csv has ${hitchRows.length} rows, too few to test the map`);
expect(advice.length >= 3, `insights.txt has ${advice.length} advice entries, too few`);

// ---- the page in the browser -------------------------------------------------

const browser = await chromium.launch({ executablePath: chromiumPath, args: ["--no-sandbox"], timeout: 180_000 });

// Opens a page and returns it with what went wrong while it loaded.
async function open(file) {
  const tab = await browser.newPage({ viewport: { width: 1400, height: 1000 } });
  const errors = [], requests = [];
  tab.on("console", m => { if (m.type() === "error") errors.push(m.text()); });
  tab.on("pageerror", e => errors.push(String(e)));
  tab.on("request", r => { if (!r.url().startsWith("file:")) requests.push(r.url()); });
  await tab.goto(pathToFileURL(file).href, { waitUntil: "load", timeout: 120_000 });
  return { tab, errors, requests };
}

const cells = (tab, selector) => tab.$$eval(selector, rows => rows.map(r => [...r.cells].map(c => c.textContent)));

{
  const { tab, errors, requests } = await open(page);
  const charts = ["chart-frames", "chart-percentiles", "chart-histogram", "chart-hitch-map", "chart-heat",
                  "chart-tiers", "chart-conditions"];
  // Every chart drawn: its box marked by the draw hook, with a canvas of size.
  await tab.waitForFunction(ids => ids.every(id => document.getElementById(id)?.dataset.drawn === "1"), charts,
                            { timeout: 120_000 }).catch(() => {});
  for (const id of charts) {
    const state = await tab.$eval("#" + id, el => {
      const c = el.querySelector("canvas");
      return { drawn: el.dataset.drawn === "1", w: c ? c.width : 0, h: c ? c.height : 0 };
    });
    expect(state.drawn && state.w > 100 && state.h > 100, `${id} was not drawn: ${JSON.stringify(state)}`);
  }
  // Pixels of ink in the charts' canvases, not only a cleared box.
  const inked = await tab.$$eval(".chart canvas", cs => cs.map(c => {
    const d = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
    let n = 0;
    for (let i = 3; i < d.length; i += 4) n += d[i] > 0;
    return n;
  }));
  expect(inked.length === charts.length && inked.every(n => n > 2000), `charts with too little drawn: ${inked}`);

  // The runs table: every figure of results.txt.
  const runRows = await cells(tab, "#runs-table tbody tr");
  equal(runRows, resultFields.map(f => ["#" + f[0], f[1], f[2], f[3] + " s", ...f.slice(4)]), "runs table");

  // The comparison opens on the last two runs; each better value is marked.
  async function checkDiff(a, b) {
    const diff = await tab.$$eval("#diff-table tbody tr", rows => rows.map(r =>
      [...r.querySelectorAll("td")].slice(0, 2).map(c => [c.textContent.replace(" ✓", ""), c.classList.contains("better")])));
    const pick = [resultFields[a], resultFields[b]];
    const figures = [[5, true], [6, true], [7, true], [9, false], [12, false]];
    equal(diff.map(r => r.map(c => c[0])), figures.map(([k]) => pick.map(f => f[k])), `differences of runs ${a + 1}, ${b + 1}`);
    figures.forEach(([k, higher], i) => {
      const [x, y] = pick.map(f => Number(f[k]));
      const want = x === y ? [false, false] : [(x > y) === higher, (y > x) === higher];
      equal(diff[i].map(c => c[1]), want, `better mark of figure ${k} for runs ${a + 1}, ${b + 1}`);
    });
    const series = await tab.evaluate(() => [...document.querySelectorAll("#chart-frames .u-legend .u-series")].length);
    equal(series, 3, "the frame-time chart's legend (x and two runs)");
  }
  const n = resultFields.length;
  await checkDiff(n - 2, n - 1);
  await tab.selectOption("#run-a", "0");
  await tab.selectOption("#run-b", "3");
  await checkDiff(0, 3);

  // The insight store's figures as insights.txt prints them.
  equal(await cells(tab, "#tier-table tbody tr"), tierLines, "tier table");
  equal((await cells(tab, "#condition-table tbody tr")).map(r => r.slice(0, 5)), condLines, "condition table");
  expect(worstCells.length >= 3, `insights.txt lists ${worstCells.length} worst cells, too few`);
  equal((await cells(tab, "#cell-table tbody tr")).map(r => [r[0], r[1], r[3], r[4]]), worstCells, "worst cells");
  const shownTotals = (await tab.$eval("#totals", p => p.textContent)).match(
    /^Sessions (\d+) · play (\S+) min · frames sampled (\d+) · avg (\S+) fps · hitches (\S+)\/min · jitter (\S+) ms$/);
  equal(shownTotals && shownTotals.slice(1), totals, "totals line");
  equal(await tab.$$eval("#advice li", lis => lis.map(li => [li.querySelector(".title").textContent,
                                                             li.querySelector(".body").textContent])), advice, "advice");

  // The hitch table: every row of hitches.csv; each filter keeps the rows of its cause.
  const hitchTable = await cells(tab, "#hitch-table tbody tr");
  equal(hitchTable.map(r => [r[1], r[2], r[3]]), hitchRows.map(f => [f[1], f[2], f[3]]), "hitch table rows");
  expect(causeCounts.fast_driving > 0 && causeCounts.weather > 0, `the session's hitches lack causes: ${JSON.stringify(causeCounts)}`);
  for (const cause of ["fast_driving", "fast_turn", "weather", "damping", "none"]) {
    await tab.selectOption("#hitch-filter", cause);
    const shown = await tab.$$eval("#hitch-table tbody tr", rows => rows.filter(r => !r.hidden).length);
    equal(shown, causeCounts[cause] || 0, `hitches shown with the filter ${cause}`);
  }
  await tab.selectOption("#hitch-filter", "");
  // The map's points: one per hitch, in the series of its first cause.
  const points = await tab.evaluate(() => {
    const u = window.quorlCharts["chart-hitch-map"];
    return u.data.slice(1).map(s => s.filter(v => v != null).length);
  });
  const firstCauses = ["fast_driving", "fast_turn", "weather", "damping", "none"].map(c =>
    hitchRows.filter(f => causesOf(f)[0] === c).length);
  equal(points, firstCauses, "hitch map points per cause");

  equal(errors, [], "console errors");
  equal(requests, [], "network requests");
  if (args.screenshot) {
    await tab.selectOption("#run-a", String(n - 2));
    await tab.selectOption("#run-b", String(n - 1));
    await tab.screenshot({ path: args.screenshot, fullPage: true });
  }
  await tab.close();
}

// --runs names the two runs the comparison opens with.
{
  const chosen = path.join(out, "runs_2_5.html");
  run(args.report, [game, "--out", chosen, "--runs", "2,5"]);
  const { tab, errors } = await open(chosen);
  equal(await tab.$$eval("#diff-table thead th", ths => ths.slice(1, 3).map(th => th.textContent)),
        [`Run #${resultFields[1][0]} ${resultFields[1][1]}`, `Run #${resultFields[4][0]} ${resultFields[4][1]}`],
        "--runs 2,5: the runs compared");
  equal(errors, [], "--runs 2,5: console errors");
  await tab.close();
  const refused = spawnSync(args.report, [game, "--out", chosen, "--runs", "2,99"], { encoding: "utf8" });
  equal([refused.status, refused.stderr.trim()], [2, `quorl-report: --runs: there is no benchmark run "99" in ${game}`],
        "--runs with a run that is not there");
}

// A folder the mod never ran in, and one with damaged files: a page that says so.
{
  const empty = path.join(out, "empty");
  mkdirSync(path.join(empty, "mods"), { recursive: true });
  run(args.report, [empty, "--out", path.join(out, "empty.html")]);
  const damaged = path.join(out, "damaged");
  mkdirSync(path.join(damaged, "mods", "quorl_fps", "bench"), { recursive: true });
  writeFileSync(path.join(damaged, "mods", "quorl_fps", "bench", "results.txt"), results[0] + "\n#002  tier ULT");
  writeFileSync(path.join(damaged, "mods", "quorl_fps", "hitches.csv"), "t_ms,frame_ms\n");
  run(args.report, [damaged, "--out", path.join(out, "damaged.html")]);
  const cases = [
    ["empty.html", ["There is no mods/quorl_fps folder in " + empty + ": the mod has not run in this game folder yet."]],
    ["damaged.html", ["bench/results.txt line 2 is not a benchmark summary and was left out: \"#002  tier ULT\"",
                      `bench/bench_${resultFields[0][0]}.csv is missing: run #${resultFields[0][0]} has no frame times to chart`,
                      "hitches.csv does not start with the hitch log's header line; no hitches are shown",
                      "insights/data.txt is missing: the insight store has not been saved yet",
                      "insights/insights.txt is missing: there is no advice yet"]],
  ];
  for (const [file, notes] of cases) {
    const { tab, errors, requests } = await open(path.join(out, file));
    equal(await tab.$$eval("#notes li", lis => lis.map(li => li.textContent)), notes, `${file}: notes`);
    equal(errors, [], `${file}: console errors`);
    equal(requests, [], `${file}: network requests`);
    await tab.close();
  }
}

await browser.close();
if (failures.length) {
  console.error(failures.join("\n"));
  console.error(`report_page: ${failures.length} failures`);
  process.exit(1);
}
console.log(`report_page: ${resultFields.length} runs, ${hitchRows.length} hitches, ${advice.length} advice entries; all checks passed`);
