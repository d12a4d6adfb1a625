#!/usr/bin/python3
"""The movie's render test: plays the user-interface movie in the Ruffle player
in headless Chromium (render.mjs), draws the same views with quorl-sim
draw-menu, and compares the two pictures region by region: shapes in their
exact colours, text by its presence and its extent.

    render_test.py --sim QUORL_SIM --movie QUORL_UI_SWF --out FOLDER

Both pictures of each view stay in FOLDER ({view}.ruffle.png, {view}.sim.png).
"""
import argparse
import json
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SETUP_HINT = "run scripts/setup.sh"

BACKDROP = (0x3A, 0x4A, 0x5A)
ACCENT = (0xFB, 0x4F, 0x8A)
LIGHT = (0xF0, 0xF0, 0xF0)
SELECTED_INK = (0xF0, 0x10, 0x10)
SEARCH_INK = (0x8F, 0xB4, 0xE0)
BLACK = (0, 0, 0)
BOX_INSIDE = (0x20, 0x20, 0x20)
IMAGE = (0x20, 0xC0, 0x40)  # the images layer's test picture


def shaded(c):
    """Black at 60 % over a colour."""
    return tuple(round(v * 0.4) for v in c)


ROW_SHADE = shaded(BACKDROP)

# The views, as the runtime sends them: title, search (None: no search text),
# position, rows, selected, help; and the images layer's text.
VIEWS = [
    {
        "name": "toggles",
        "set": ["quorl_fps", "hud", "3/12",
                "1\tShow overlay\t\n0\tAuto-tune\t\n1\tHitch log\t\na\tTarget FPS\t60\ns\tQuality tiers\tLOW\n0\tCuller\t",
                2,
                "Writes every hitch with its context to hitches.csv in the mod's folder; the file is rewritten "
                "whole every 30 seconds while rows wait."],
        # One image partly under the banner, one away from the menu.
        "images": "files/block.png\t40\t40\t60\t60\nfiles/block.png\t1400\t200\t160\t120\n"
                  "img://quorl_fps_overlay/graph\t1400\t500\t64\t64",
    },
    {
        "name": "empty",
        "set": ["Quality tiers", None, "0/0", "", -1, ""],
        "images": "",
    },
    {
        "name": "prompt",
        # The mod's own title, too wide for the banner at 40 pt: drawn smaller.
        "set": ["Quorl FPS Framework", "", "1/3", "0\tAuto-tune\t\na\tTarget FPS\t60\ns\tWorld\t", 0,
                "Holds the target frame rate."],
        "images": "",
    },
]


def stage(v):
    """A view unit on the stage: scaled 1.5 and moved by (-36, -36)."""
    return 1.5 * v - 36


def px(v):
    return int(stage(v))


def fail_setup(what):
    print(f"ruffle_render: {what}: {SETUP_HINT}", file=sys.stderr)
    sys.exit(1)


def check_prerequisites():
    chromium = os.environ.get("QUORL_CHROMIUM", "/usr/lib/chromium/chromium")
    if not os.access(chromium, os.X_OK):
        fail_setup(f"Chromium not found at {chromium}")
    if not shutil.which("node"):
        fail_setup("node not found")
    for package in ("@ruffle-rs/ruffle", "playwright-core"):
        if not os.path.isfile(os.path.join(HERE, "node_modules", package, "package.json")):
            fail_setup(f"the npm package {package} is not installed in tests/ruffle/node_modules")
    try:
        import PIL  # noqa: F401
    except ImportError:
        fail_setup("Pillow (python3-pil) not found for /usr/bin/python3")


def parse_rows(rows):
    """(marker, label, value) per drawn row; a page without rows shows "No matches"."""
    out = []
    for line in rows.split("\n") if rows else []:
        f = (line.split("\t") + ["", ""])[:3]
        out.append(tuple(f))
    return out[:10] or [("", "No matches", "")]


class Picture:
    def __init__(self, path):
        from PIL import Image
        self.path = path
        self.image = Image.open(path).convert("RGB")
        self.px = self.image.load()

    def pixels(self, box):
        x0, y0, x1, y1 = box
        return [self.px[x, y] for y in range(y0, y1) for x in range(x0, x1)]

    def ink_box(self, box, ink, tolerance):
        """The bounding box of the pixels within `tolerance` of `ink`, and their count."""
        x0, y0, x1, y1 = box
        xs, ys = [], []
        for y in range(y0, y1):
            for x in range(x0, x1):
                if close(self.px[x, y], ink, tolerance):
                    xs.append(x)
                    ys.append(y)
        return ((min(xs), min(ys), max(xs), max(ys)) if xs else None), len(xs)


def close(c, want, tolerance):
    return all(abs(a - b) <= tolerance for a, b in zip(c, want))


class Checks:
    def __init__(self, view):
        self.view = view
        self.failures = []
        self.count = 0

    def expect(self, ok, what):
        self.count += 1
        if not ok:
            self.failures.append(f"{self.view}: {what}")

    def colour(self, pic, box, want, tolerance, what):
        bad = [c for c in pic.pixels(box) if not close(c, want, tolerance)]
        self.expect(not bad, f"{pic.path}: {what}: {len(bad)} pixels of {box} are not {hex_of(want)} "
                    f"(first {hex_of(bad[0]) if bad else ''})")

    def pixel(self, pic, xy, want, tolerance, what):
        got = pic.px[xy]
        self.expect(close(got, want, tolerance), f"{pic.path}: {what}: pixel {xy} is {hex_of(got)}, "
                    f"wanted {hex_of(want)}")


def hex_of(c):
    return "#%02X%02X%02X" % tuple(c)


# Text drawn in its colour: Ruffle draws text a step darker than asked.
TEXT_TOLERANCE = 2
# Core pixels of a glyph's strokes, for its extent.
EXTENT_TOLERANCE = 48
MIN_TEXT_PIXELS = 6
# The extents of a text in the two pictures agree to this many pixels.
EXTENT_SLACK = 2


def text_areas(view):
    """(name, box, ink, present) for every place the view may hold text."""
    title, search, position, rows, selected, help_text = view["set"]
    areas = [
        ("title", (px(72) + 2, px(72) + 2, px(522) - 2, px(172) - 2), LIGHT, True),
        ("search text", (px(82) - 3, px(172) + 1, px(380), px(210) - 1), SEARCH_INK, search is not None),
        ("position", (px(400), px(172) + 1, px(512) + 3, px(210) - 1), SEARCH_INK, bool(position)),
    ]
    drawn = parse_rows(rows)
    for i, (marker, label, value) in enumerate(drawn):
        top = 210 + 38 * i
        ink = SELECTED_INK if i == selected and rows else LIGHT
        band = (px(top) + 1, px(top + 38) - 1)
        areas.append((f"row {i} label", (px(82) - 3, band[0], px(380), band[1]), ink, bool(label)))
        if marker in ("a", "s"):
            areas.append((f"row {i} {'value' if marker == 'a' else 'arrow'}",
                          (px(440), band[0], px(512) + 3, band[1]), ink, marker == "s" or bool(value)))
    if help_text:
        yh = 210 + 38 * len(drawn)
        areas.append(("help", (px(82) - 3, px(yh + 12) - 2, px(522) - 1, px(yh + 12) + 100), LIGHT, True))
    return areas


def check_picture(checks, pic, view):
    """The shapes and the text of one picture of a view."""
    title, search, position, rows, selected, help_text = view["set"]
    checks.colour(pic, (px(72) + 2, px(72) + 2, px(82) - 2, px(172) - 2), ACCENT, 0, "banner")
    checks.colour(pic, (px(72) + 1, px(172) + 1, px(82) - 2, px(210) - 1), BLACK, 0, "search bar")
    # The title stays inside the banner (left: below the first view's image).
    for side, box in (("left", (px(72) - 40, 110, px(72) - 1, px(172))),
                      ("right", (px(522) + 1, px(72), px(522) + 40, px(172)))):
        checks.colour(pic, box, BACKDROP, 0, f"backdrop {side} of the banner")
    drawn = parse_rows(rows)
    for i, (marker, label, value) in enumerate(drawn):
        top = 210 + 38 * i
        is_selected = i == selected and bool(rows)
        ink = SELECTED_INK if is_selected else LIGHT
        back, tolerance = (LIGHT, 0) if is_selected else (ROW_SHADE, 1)
        checks.colour(pic, (px(72) + 1, px(top) + 1, px(82) - 2, px(top + 38) - 1), back, tolerance,
                      f"row {i} background")
        if marker in ("0", "1"):
            mid = px(top + 19)
            inside = LIGHT if is_selected else BOX_INSIDE
            checks.pixel(pic, (px(493), mid), ink, 0, f"row {i} check box outer")
            checks.pixel(pic, (px(502), px(top + 10)), ink, 0, f"row {i} check box outer (top)")
            checks.pixel(pic, (px(495), mid), inside, 0, f"row {i} check box inside")
            checks.pixel(pic, (px(502), mid), ink if marker == "1" else inside, 0,
                          f"row {i} check box mark ({'on' if marker == '1' else 'off'})")
    yh = 210 + 38 * len(drawn)
    below = (px(72), px(yh) + 1, px(522), px(yh) + 40)
    if help_text:
        checks.colour(pic, (px(72) + 1, px(yh) + 2, px(522) - 1, px(yh + 4) - 1), ACCENT, 0, "help line")
        checks.colour(pic, (px(72) + 1, px(yh + 4) + 1, px(82) - 2, px(yh + 4) + 30), ROW_SHADE, 1,
                      "help box")
    else:
        checks.colour(pic, below, BACKDROP, 0, "no help line below the rows")
    checks.colour(pic, (1000, 700, 1100, 800), BACKDROP, 0, "backdrop")
    for name, box, ink, present in text_areas(view):
        _, n = pic.ink_box(box, ink, TEXT_TOLERANCE)
        if present:
            checks.expect(n >= MIN_TEXT_PIXELS, f"{pic.path}: {name}: no text in {hex_of(ink)} ({n} pixels)")
        else:
            checks.expect(n == 0, f"{pic.path}: {name}: {n} pixels of text in {hex_of(ink)} where none belongs")


def compare_text(checks, sim, ruffle, view):
    """Each text sits at the same place in both pictures."""
    for name, box, ink, present in text_areas(view):
        if not present:
            continue
        a, _ = sim.ink_box(box, ink, EXTENT_TOLERANCE)
        b, _ = ruffle.ink_box(box, ink, EXTENT_TOLERANCE)
        same = a and b and all(abs(p - q) <= EXTENT_SLACK for p, q in zip(a, b))
        checks.expect(bool(same), f"{name}: the text spans {a} in quorl-sim's drawing and {b} in the movie")


def write_view_file(path, view):
    title, search, position, rows, selected, help_text = view["set"]
    lines = [f"title = {json.dumps(title)}", f"position = {json.dumps(position)}", f"rows = {json.dumps(rows)}",
             f"selected = {selected}", f"help = {json.dumps(help_text)}"]
    if search is not None:
        lines.append(f"search = {json.dumps(search)}")
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")


def render_job(args, files):
    """The job for render.mjs, with the probes that tell a frame after the calls."""
    banner = [px(72) + 4, 110]  # left of any title (it starts at 82 or later), below the images
    views = []
    for v in VIEWS:
        probes = [banner + [list(ACCENT), 0]]
        job = {"name": v["name"], "images": v["images"], "set": v["set"], "probes": probes}
        if v["images"]:
            probes.append([50, 50, list(IMAGE), 1])
            probes.append([1450, 250, list(IMAGE), 1])
            # quorl_hide hides the menu view and leaves the images.
            job["hide_probes"] = [banner + [list(BACKDROP), 0], [50, 50, list(IMAGE), 1]]
        views.append(job)
    return {"movie": os.path.abspath(args.movie), "out": os.path.abspath(args.out), "files": files,
            "backdrop": hex_of(BACKDROP), "views": views}


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--sim", required=True, help="the quorl-sim program")
    p.add_argument("--movie", required=True, help="the movie's SWF file")
    p.add_argument("--out", required=True, help="the folder for the pictures")
    args = p.parse_args()
    check_prerequisites()
    from PIL import Image
    if not os.path.isfile(args.movie):
        print(f"ruffle_render: no movie at {args.movie}: build the movie first", file=sys.stderr)
        return 1
    os.makedirs(args.out, exist_ok=True)
    files = os.path.join(os.path.abspath(args.out), "files")
    os.makedirs(files, exist_ok=True)
    Image.new("RGB", (8, 8), IMAGE).save(os.path.join(files, "block.png"))

    for v in VIEWS:
        view_file = os.path.join(args.out, f"{v['name']}.toml")
        write_view_file(view_file, v)
        r = subprocess.run([args.sim, "draw-menu", "--view", view_file, "--backdrop", hex_of(BACKDROP)[1:],
                            "--out", os.path.join(args.out, f"{v['name']}.sim.png")], capture_output=True, text=True)
        if r.returncode != 0:
            print(f"ruffle_render: quorl-sim draw-menu failed for {v['name']}: {r.stderr.strip()}", file=sys.stderr)
            return 1

    job_file = os.path.join(args.out, "job.json")
    with open(job_file, "w", encoding="utf-8") as f:
        json.dump(render_job(args, files), f, indent=1)
    r = subprocess.run(["node", os.path.join(HERE, "render.mjs"), job_file])
    if r.returncode != 0:
        print("ruffle_render: the movie could not be rendered in the Ruffle player", file=sys.stderr)
        return 1
    with open(os.path.join(args.out, "ruffle.json"), encoding="utf-8") as f:
        returned = json.load(f)

    failures, count = [], 0
    for v in VIEWS:
        checks = Checks(v["name"])
        got = returned.get(v["name"], {})
        for call in ("images", "set") + (("hide",) if v["images"] else ()):
            checks.expect(got.get(call) is True, f"quorl_{call} gave {got.get(call)!r}, not true")
        sim = Picture(os.path.join(args.out, f"{v['name']}.sim.png"))
        ruffle = Picture(os.path.join(args.out, f"{v['name']}.ruffle.png"))
        for pic in (sim, ruffle):
            check_picture(checks, pic, v)
        compare_text(checks, sim, ruffle, v)
        if v["images"]:
            # The images layer: in stage units, under the menu view.
            checks.pixel(ruffle, (50, 50), IMAGE, 1, "image beside the banner")
            checks.pixel(ruffle, (90, 90), ACCENT, 0, "banner over the image")
            checks.pixel(ruffle, (1450, 250), IMAGE, 1, "image away from the menu")
        print(f"ruffle_render: {v['name']}: {checks.count - len(checks.failures)} of {checks.count} checks passed")
        failures += checks.failures
        count += checks.count
    for f in failures:
        print(f"ruffle_render: FAILED {f}")
    print(f"ruffle_render: {count - len(failures)} of {count} checks passed; pictures in {args.out}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
