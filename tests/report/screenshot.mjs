// A picture of a report page as headless Chromium shows it, the whole page
// at 1400 pixels wide:   node screenshot.mjs PAGE.html PICTURE.png
import { createRequire } from "node:module";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const { chromium } = createRequire(path.join(here, "..", "ruffle", "package.json"))("playwright-core");
const [page, picture] = process.argv.slice(2);
const browser = await chromium.launch({ executablePath: process.env.QUORL_CHROMIUM || "/usr/lib/chromium/chromium",
                                        args: ["--no-sandbox"] });
const tab = await browser.newPage({ viewport: { width: 1400, height: 1000 } });
tab.on("console", m => { if (m.type() === "error") console.error("console error:", m.text()); });
await tab.goto(pathToFileURL(path.resolve(page)).href, { waitUntil: "load" });
await tab.waitForFunction(() => [...document.querySelectorAll(".chart")].every(c => c.dataset.drawn === "1"));
await tab.screenshot({ path: picture, fullPage: true });
await browser.close();
