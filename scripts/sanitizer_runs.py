#!/usr/bin/env python3
"""Runs the sanitizer builds' test suites and prints their table.

Each suite (a ctest test: unit_tests, e2e_tests) runs with the environment
ctest gives it, plus a log_path, so that every report of every process it
starts (quorl-sim too) lands in a file of its own. The table counts the
reports by sanitizer, the leaks LeakSanitizer put down to the runtime record
that a stopped copy keeps, and every other leak.

Usage: sanitizer_runs.py BUILD_DIR...
"""
import json
import os
import re
import shutil
import subprocess
import sys
import time

SUITES = ("unit_tests", "e2e_tests")

# The suppressions that stand for the runtime record a stopped copy keeps:
# the Runtime in statically linked tests (tests/sanitizers/lsan.supp), every
# block of a copy let go in the programs that load libraries (lsan_loaded.supp).
RUNTIME_TEMPLATE = "quorl::rt::make<quorl::Runtime>"
RECORD_TEMPLATES = (RUNTIME_TEMPLATE, "svc_alloc", "svc_realloc")
# The library's process-wide holders on the heap, three words each: the
# log's name, the pending queue's list, the list of entities it spawned.
HOLDER_BYTES = 24
HOLDERS_PER_COPY = 3

REPORT_KINDS = (
    ("ASan", re.compile(r"ERROR: AddressSanitizer")),
    ("UBSan", re.compile(r"runtime error:")),
    ("LSan", re.compile(r"ERROR: LeakSanitizer")),
    ("TSan", re.compile(r"WARNING: ThreadSanitizer")),
)


def ctest_tests(build):
    out = subprocess.run(["ctest", "--test-dir", build, "--show-only=json-v1"], check=True,
                         capture_output=True, text=True).stdout
    tests = {}
    for t in json.loads(out)["tests"]:
        props = {p["name"]: p["value"] for p in t.get("properties", [])}
        tests[t["name"]] = (t["command"], props)
    return tests


def with_log_path(env, log_base):
    for var in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"):
        opts = [o for o in env.get(var, "").split(":") if o and not o.startswith("log_path=")]
        opts.append("log_path=" + log_base)
        if var == "LSAN_OPTIONS":
            opts = [o for o in opts if not o.startswith("print_suppressions=")] + ["print_suppressions=1"]
        env[var] = ":".join(opts)
    return env


def gtest_counts(text):
    run = len(re.findall(r"^\[ RUN      \]", text, re.M))
    passed = len(re.findall(r"^\[       OK \]", text, re.M))
    skipped = len(re.findall(r"^\[  SKIPPED \] .*\(\d+ ms\)$", text, re.M))
    return run, passed + skipped, run - passed - skipped


def scan_reports(log_dir):
    counts = {k: 0 for k, _ in REPORT_KINDS}
    record = other = 0
    runtimes = []  # (count, bytes) of the Runtime suppression, per process
    for name in sorted(os.listdir(log_dir)):
        text = open(os.path.join(log_dir, name), errors="replace").read()
        for kind, pattern in REPORT_KINDS:
            counts[kind] += len(pattern.findall(text))
        for m in re.finditer(r"SUMMARY: \w+Sanitizer: (\d+) byte\(s\) leaked", text):
            other += int(m.group(1))
        used = text.split("Suppressions used:", 1)
        if len(used) == 2:
            for m in re.finditer(r"^\s*(\d+)\s+(\d+)\s+(\S.*)$", used[1], re.M):
                if m.group(3).strip() in RECORD_TEMPLATES:
                    record += int(m.group(2))
                if m.group(3).strip() == RUNTIME_TEMPLATE:
                    runtimes.append((int(m.group(1)), int(m.group(2))))
    return counts, record, other, runtimes


def run_suite(build, name, command, props):
    log_dir = os.path.join(build, "sanitizer-logs", name)
    shutil.rmtree(log_dir, ignore_errors=True)
    os.makedirs(log_dir)
    env = dict(os.environ)
    for entry in props.get("ENVIRONMENT", []):
        key, _, value = entry.partition("=")
        env[key] = value
    with_log_path(env, os.path.join(log_dir, "report"))
    # Every test's own line, for the counts (the suite's ctest command is brief).
    command = [c for c in command if c != "--gtest_brief=1"]
    start = time.monotonic()
    proc = subprocess.run(command, cwd=props.get("WORKING_DIRECTORY", build), env=env,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, errors="replace")
    seconds = time.monotonic() - start
    with open(os.path.join(log_dir, "output.txt"), "w") as f:
        f.write(proc.stdout)
    os.rename(os.path.join(log_dir, "output.txt"), os.path.join(build, "sanitizer-logs", name + ".txt"))
    run, passed, failed = gtest_counts(proc.stdout)
    counts, record, other, runtimes = scan_reports(log_dir)
    if proc.returncode != 0 and failed == 0:
        failed = 1  # stopped by a report or a crash before its test's result line
    return {"suite": name, "run": run, "passed": passed, "failed": failed, "exit": proc.returncode,
            "seconds": seconds, "record": record, "other": other, "runtimes": runtimes, **counts}


def record_check(build, runtime_size, copies=4, cycle_s=10):
    """quorl-sim plays quorl_fps with hot reloads and no leak suppressions.

    Every block a let-go copy leaves is then reported: the direct leaks
    (nothing else points at them) must be one Runtime per copy and at most
    its three process-wide holders, and everything else must be owned by
    those (indirect).
    """
    log_dir = os.path.join(build, "sanitizer-logs", "record")
    shutil.rmtree(log_dir, ignore_errors=True)
    os.makedirs(log_dir)
    env = dict(os.environ)
    env["ASAN_OPTIONS"] = "halt_on_error=1:detect_leaks=1"
    env["LSAN_OPTIONS"] = "suppressions=/dev/null"
    with_log_path(env, os.path.join(log_dir, "report"))
    game = os.path.join(log_dir, "game")
    reloads = []
    for i in range(1, copies):
        reloads += ["--reload", f"{i * cycle_s}s 1"]
    cmd = [os.path.join(build, "sim", "quorl-sim"), "run", "--game-dir", game, "--mod",
           os.path.join(build, "quorl_fps.so"), "--no-progress", "--seconds", str(copies * cycle_s)] + reloads
    subprocess.run(cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    direct = []
    indirect = 0
    other = 0
    for name in os.listdir(log_dir):
        if not name.startswith("report"):
            continue
        text = open(os.path.join(log_dir, name), errors="replace").read()
        for m in re.finditer(r"^(Direct|Indirect) leak of (\d+) byte\(s\) in (\d+) object\(s\) allocated from:\n"
                             r"((?:    #.*\n)*)", text, re.M):
            kind, size, objects, stack = m.group(1), int(m.group(2)), int(m.group(3)), m.group(4)
            from_copy = "svc_alloc" in stack or "svc_realloc" in stack
            if not from_copy:
                other += size
            elif kind == "Direct":
                direct += [size // objects] * objects if size % objects == 0 else [size]
            else:
                indirect += size
    runtime_blocks = direct.count(runtime_size)
    holders = direct.count(HOLDER_BYTES)
    stray = len(direct) - runtime_blocks - holders
    ok = runtime_blocks == copies and holders <= HOLDERS_PER_COPY * copies and stray == 0 and other == 0
    return {"copies": copies, "runtime_blocks": runtime_blocks, "holders": holders, "stray": stray,
            "owned": indirect, "other": other, "ok": ok,
            "record": runtime_blocks * runtime_size + holders * HOLDER_BYTES + indirect}


def runtime_size(rows):
    """sizeof(Runtime) as the statically linked tests' leaks show it: every
    process left whole Runtimes, so each total divides by its count."""
    sizes = {b // c for r in rows for c, b in r["runtimes"] if c > 0 and b % c == 0}
    whole = all(c > 0 and b % c == 0 for r in rows for c, b in r["runtimes"])
    return sizes.pop() if len(sizes) == 1 and whole else None


def main(builds):
    rows = []
    for build in map(os.path.abspath, builds):
        tests = ctest_tests(build)
        label = os.path.basename(os.path.normpath(build))
        for suite in SUITES:
            if suite in tests:
                row = run_suite(build, suite, *tests[suite])
                row["suite"] = label + " " + suite
                row["build"] = build
                rows.append(row)
                print(f"{row['suite']}: done in {row['seconds']:.0f} s, exit {row['exit']}", flush=True)
    asan = [r for r in rows if r["runtimes"]]
    size = runtime_size(asan)
    if asan:
        build = asan[0]["build"]
        row = {"suite": "asan record: quorl_fps copies", "run": 0, "passed": 0, "failed": 1, "exit": 1,
               "record": 0, "other": 0, **{k: 0 for k, _ in REPORT_KINDS}}
        if size is not None:
            c = record_check(build, size)
            row.update(run=c["copies"], passed=c["runtime_blocks"], failed=c["stray"], exit=0 if c["ok"] else 1,
                       record=c["record"], other=c["other"])
            print(f"runtime record: a Runtime of {size} bytes per stopped copy, owning the rest; "
                  f"quorl_fps, {c['copies']} copies of 10 s each: {c['runtime_blocks']} Runtimes, "
                  f"{c['holders']} holders of {HOLDER_BYTES} bytes, {c['stray']} other blocks, "
                  f"{c['record'] // c['copies']} bytes per copy in all", flush=True)
        else:
            print("runtime record: the unit tests' leaks show no single Runtime size", flush=True)
        rows.append(row)
    head = ("suite", "run", "passed", "failed", "ASan", "UBSan", "LSan", "TSan", "record bytes", "other leaks")
    table = [head] + [(r["suite"], r["run"], r["passed"], r["failed"], r["ASan"], r["UBSan"], r["LSan"],
                       r["TSan"], r["record"], r["other"]) for r in rows]
    widths = [max(len(str(line[i])) for line in table) for i in range(len(head))]
    for line in table:
        print("  ".join(str(v).ljust(w) if i == 0 else str(v).rjust(w) for i, (v, w) in enumerate(zip(line, widths))))
    clean = bool(rows) and all(r["failed"] == 0 and r["exit"] == 0 and r["other"] == 0 and
                               not any(r[k] for k, _ in REPORT_KINDS) for r in rows)
    print("sanitizers: " + ("clean" if clean else "NOT clean"))
    return 0 if clean else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
