// Plays the user-interface movie in the Ruffle player in headless Chromium and
// screenshots the stage after each view of a job file:
//   node render.mjs JOB.json
// The job names the movie, an output folder, a folder of files the movie may
// load (served under /files/), the stage colour and the views. Each view has
// the quorl_images text, the six quorl_set arguments and probes: stage pixels
// whose colours show that a frame after the calls has been drawn. The stage is
// captured into {out}/{name}.ruffle.png; {out}/ruffle.json gets what the
// movie's functions returned.
import { createServer } from "node:http";
import { readFile, writeFile } from "node:fs/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { decodePng } from "./png.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const rufflePackage = path.join(here, "node_modules", "@ruffle-rs", "ruffle");
const chromiumPath = process.env.QUORL_CHROMIUM || "/usr/lib/chromium/chromium";

// Generous caps: a render takes seconds on an idle machine and may take
// minutes on a loaded one. Nothing waits a fixed time; these only bound polls.
const LAUNCH_MS = 180_000;
const READY_MS = 240_000;
const FRAME_MS = 240_000;

const job = JSON.parse(await readFile(process.argv[2], "utf8"));

const types = { ".html": "text/html", ".js": "text/javascript", ".wasm": "application/wasm",
                ".swf": "application/x-shockwave-flash", ".png": "image/png", ".map": "application/json" };

function page(backdrop) {
    const config = { autoplay: "on", unmuteOverlay: "hidden", splashScreen: false, letterbox: "off",
                     allowScriptAccess: true, backgroundColor: backdrop };
    return `<!doctype html>
<html><head><meta charset="utf-8">
<style>html, body { margin: 0; padding: 0; overflow: hidden; background: ${backdrop}; }
#stage { width: 1920px; height: 1080px; }</style>
<script>window.RufflePlayer = window.RufflePlayer || {}; window.RufflePlayer.config = ${JSON.stringify(config)};</script>
<script src="/ruffle/ruffle.js"></script>
</head><body><div id="stage"></div>
<script>
const player = window.RufflePlayer.newest().createPlayer();
player.style.width = "1920px";
player.style.height = "1080px";
document.getElementById("stage").appendChild(player);
window.player = player;
player.ruffle().load({ url: "/movie.swf" });
</script></body></html>`;
}

// Files under `root` only; anything else is not found.
function inside(root, rel) {
    const full = path.resolve(root, "." + path.posix.normalize("/" + rel));
    return full.startsWith(path.resolve(root) + path.sep) ? full : null;
}

function serve() {
    const html = page(job.backdrop);
    const server = createServer(async (req, res) => {
        try {
            const url = decodeURIComponent(new URL(req.url, "http://127.0.0.1").pathname);
            if (url === "/" || url === "/index.html") {
                res.writeHead(200, { "content-type": "text/html" });
                res.end(html);
                return;
            }
            let file = null;
            if (url === "/movie.swf") file = job.movie;
            else if (url.startsWith("/ruffle/")) file = inside(rufflePackage, url.slice("/ruffle/".length));
            else if (url.startsWith("/files/")) file = inside(job.files, url.slice("/files/".length));
            if (!file) throw new Error("not found");
            const body = await readFile(file);
            res.writeHead(200, { "content-type": types[path.extname(file)] || "application/octet-stream" });
            res.end(body);
        } catch {
            res.writeHead(404);
            res.end();
        }
    });
    return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

function matches(shot, probes) {
    return probes.every(([x, y, want, tolerance]) =>
        shot.rgb(x, y).every((v, i) => Math.abs(v - want[i]) <= tolerance));
}

function describe(shot, probes) {
    return probes.map(([x, y, want]) => `(${x}, ${y}) is ${shot.rgb(x, y).join(",")}, wanted ${want.join(",")}`)
        .join("; ");
}

// Screenshots until the probes show the expected colours; gives the last one.
async function capture(p, probes, what) {
    const start = Date.now();
    let shot, png;
    do {
        png = await p.screenshot({ type: "png", timeout: FRAME_MS });
        shot = decodePng(png);
        if (matches(shot, probes)) return png;
    } while (Date.now() - start < FRAME_MS);
    throw new Error(`${what}: the stage never showed the expected frame: ${describe(shot, probes)}`);
}

async function renderView(browser, base, view, log) {
    const context = await browser.newContext({ viewport: { width: 1920, height: 1080 }, deviceScaleFactor: 1 });
    const p = await context.newPage();
    p.on("console", (m) => log.push(`${view.name}: console ${m.type()}: ${m.text()}`));
    p.on("pageerror", (e) => log.push(`${view.name}: page error: ${e.message}`));
    try {
        await p.goto(base + "/", { timeout: READY_MS });
        await p.waitForFunction(() => typeof window.player?.quorl_set === "function", null,
                                { timeout: READY_MS, polling: 100 });
        const result = await p.evaluate(([images, set]) => ({
            images: window.player.quorl_images(images),
            set: window.player.quorl_set(...set),
        }), [view.images, view.set]);
        const png = await capture(p, view.probes, view.name);
        await writeFile(path.join(job.out, `${view.name}.ruffle.png`), png);
        if (view.hide_probes) {
            result.hide = await p.evaluate(() => window.player.quorl_hide());
            await writeFile(path.join(job.out, `${view.name}.hidden.ruffle.png`),
                            await capture(p, view.hide_probes, `${view.name} after quorl_hide`));
        }
        return result;
    } finally {
        await context.close();
    }
}

const server = await serve();
const base = `http://127.0.0.1:${server.address().port}`;
const log = [];
let browser;
try {
    browser = await chromium.launch({ executablePath: chromiumPath, headless: true, timeout: LAUNCH_MS,
                                      args: ["--no-sandbox", "--disable-dev-shm-usage"] });
    const results = {};
    for (const view of job.views) results[view.name] = await renderView(browser, base, view, log);
    await writeFile(path.join(job.out, "ruffle.json"), JSON.stringify(results, null, 2));
} catch (e) {
    for (const line of log) console.error(line);
    console.error(`render.mjs: ${e.message}`);
    process.exitCode = 1;
} finally {
    if (browser) await browser.close();
    server.close();
}
