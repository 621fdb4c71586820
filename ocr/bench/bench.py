#!/usr/bin/env python3
"""Screenshot benchmark: tarnwick-ocr against the tesseract command line.

Draws the benchmark pages (pages.py), runs every recognizer on every page,
alternating which goes first, and prints one table: per group of pages
(language, theme, text size, layout, screen) and in total, each tool's
character error rate, lines read exactly, reported centres inside a true
line box, observations spanning two columns, median wall time per page and
peak RSS. The tesseract command line gets the same three languages.

    bench.py [--ocr [LABEL=]PATH]... [--pages DIR] [--only TEXT] [--repeat N] [--markdown] [-v]
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, HERE)

import pages  # noqa: E402
from scoring import score_page  # noqa: E402

CLI_LANGUAGES = "chi_sim+chi_tra+eng"


class Run:
    """One measured run: wall and CPU seconds, peak RSS in KB, the lines read."""

    def __init__(self, wall, cpu, rss, lines):
        self.wall, self.cpu, self.rss, self.lines = wall, cpu, rss, lines


def run_measured(command, stdout_path, env=None):
    """Runs a command with stdout to a file; returns (Run without lines, exit
    status, stderr)."""
    with open(stdout_path, "wb") as out, tempfile.TemporaryFile() as err:
        start = time.monotonic()
        process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=out, stderr=err, env=env)
        _, status, usage = os.wait4(process.pid, 0)
        wall = time.monotonic() - start
        process.returncode = os.waitstatus_to_exitcode(status)
        err.seek(0)
        run = Run(wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss, [])
        return run, process.returncode, err.read().decode("utf-8", "replace")


class TarnwickOcr:
    """tarnwick-ocr PAGE: one JSON array; x and y are the line's centre."""

    def __init__(self, label, path):
        self.label, self.path = label, path

    def run(self, png, work):
        out = os.path.join(work, "out.json")
        run, status, err = run_measured([self.path, png], out)
        if status != 0:
            raise RuntimeError(f"{self.path} {png} failed ({status}): {err.strip()}")
        with open(out, encoding="utf-8") as f:
            lines = []
            for o in json.load(f):
                box = (o["x"] - o["w"] / 2, o["y"] - o["h"] / 2, o["x"] + o["w"] / 2, o["y"] + o["h"] / 2)
                lines.append({"text": o["text"], "box": box, "centre": (o["x"], o["y"])})
        run.lines = lines
        return run


class TesseractCli:
    """tesseract PAGE BASE -l chi_sim+chi_tra+eng txt tsv: one run writes the
    plain text (the text measured) and the TSV (its line boxes)."""

    label = "cli"

    def __init__(self, threads=None):
        # Unset, the engine's OpenMP runtime takes every core, as for a user.
        self.env = dict(os.environ, OMP_THREAD_LIMIT=str(threads)) if threads else None

    def run(self, png, work):
        base = os.path.join(work, "cli")
        command = ["tesseract", png, base, "-l", CLI_LANGUAGES, "txt", "tsv"]
        run, status, err = run_measured(command, os.path.join(work, "cli.stdout"), self.env)
        if status != 0:
            raise RuntimeError(f"tesseract {png} failed ({status}): {err.strip()}")
        with open(base + ".txt", encoding="utf-8", errors="replace") as f:
            texts = [line.strip() for line in f.read().split("\n") if line.strip()]
        with open(base + ".tsv", encoding="utf-8", errors="replace") as f:
            boxed = tsv_lines(f.read())
        if len(boxed) == len(texts):
            for line, text in zip(boxed, texts):
                line["text"] = text
        run.lines = boxed
        return run


def tsv_lines(tsv):
    """The text lines of Tesseract's TSV output that hold a word, each with
    its words joined by spaces and its line box."""
    lines, current = [], {}
    for row in tsv.split("\n")[1:]:
        fields = row.split("\t")
        if len(fields) < 12:
            continue
        level, left, top, width, height = (int(v) for v in (fields[0], *fields[6:10]))
        key = tuple(fields[1:5])
        if level == 4:
            box = (left, top, left + width, top + height)
            current[key] = {"text": "", "box": box, "centre": ((box[0] + box[2]) / 2, (box[1] + box[3]) / 2)}
            lines.append(current[key])
        elif level == 5 and fields[11].strip() and key in current:
            line = current[key]
            line["text"] = (line["text"] + " " + fields[11].strip()).strip()
    return [line for line in lines if line["text"]]


def load_or_render(pages_dir, only):
    plan = [s for s in pages.page_plan() if not only or only in s["name"]]
    ready = all(os.path.exists(os.path.join(pages_dir, s["name"] + ext)) for s in plan for ext in (".png", ".json"))
    if ready:
        truths = []
        for entry in plan:
            with open(os.path.join(pages_dir, entry["name"] + ".json"), encoding="utf-8") as f:
                truths.append(json.load(f))
        return truths
    return pages.generate(pages_dir, only)


def truth_for_scoring(truth):
    lines = [{"text": t["text"], "column": t["column"], "box": (t["x"], t["y"], t["x"] + t["w"], t["y"] + t["h"])}
             for t in truth["lines"]]
    regions = [(r["x"], r["y"], r["x"] + r["w"], r["y"] + r["h"]) for r in truth["regions"]]
    return lines, regions


def groups_of(truth):
    return [
        "total",
        "language " + truth["lang"],
        "theme " + truth["theme"],
        "size " + pages.size_bucket(truth["size"]),
        "layout " + truth["layout"],
        f"screen {truth['screen'][0]}x{truth['screen'][1]}",
    ]


COUNTS = ("edits", "truth_chars", "truth_lines", "exact_lines", "output_lines", "centres_inside", "spanning")


def summarise(results, tools):
    """Sums each group's counts per tool; keeps its wall times and RSS."""
    table = {}
    for page in results:
        for group in groups_of(page["truth"]):
            entry = table.setdefault(group, {"pages": 0, "lines": 0, "tools": {}})
            entry["pages"] += 1
            entry["lines"] += page["truth_lines"]
            for tool in tools:
                t = entry["tools"].setdefault(tool.label, dict({k: 0 for k in COUNTS}, walls=[], cpus=[], rss=[]))
                measured = page["tools"][tool.label]
                for k in COUNTS:
                    t[k] += measured["score"][k]
                t["walls"].append(measured["wall"])
                t["cpus"].append(measured["cpu"])
                t["rss"].append(measured["rss"])
    return table


def ratio(a, b):
    return a / b if b else float("nan")


def measures(t):
    return {
        "CER": ratio(t["edits"], t["truth_chars"]),
        "exact": ratio(t["exact_lines"], t["truth_lines"]),
        "centre in": ratio(t["centres_inside"], t["output_lines"]),
        "2-col": t["spanning"],
        "median s": statistics.median(t["walls"]),
        "peak MB": max(t["rss"]) / 1024,
    }


FORMATS = {"CER": "{:.3f}", "exact": "{:.3f}", "centre in": "{:.3f}", "2-col": "{:d}",
           "median s": "{:.2f}", "peak MB": "{:.0f}"}


def group_sort_key(group):
    kinds = ["total", "language", "theme", "size", "layout", "screen"]
    kind, _, value = group.partition(" ")
    order = {"language": list(pages.LANGUAGES), "layout": list(pages.LAYOUTS)}.get(kind)
    return (kinds.index(kind), order.index(value) if order else value)


def print_table(table, tools, markdown):
    labels = [t.label for t in tools]
    names = list(FORMATS)
    rows = []
    for group in sorted(table, key=group_sort_key):
        entry = table[group]
        values = {label: measures(entry["tools"][label]) for label in labels}
        cells = [FORMATS[m].format(values[label][m]) for m in names for label in labels]
        rows.append([group, str(entry["pages"]), str(entry["lines"])] + cells)
    if markdown:
        header = ["group", "pages", "lines"] + [f"{m} {label}" for m in names for label in labels]
        print("| " + " | ".join(header) + " |")
        print("|" + "|".join("---" for _ in header) + "|")
        for row in rows:
            print("| " + " | ".join(row) + " |")
        return
    width = max(6, *(len(label) for label in labels))
    block = (width + 1) * len(labels) - 1
    top = f"{'':22} {'':5} {'':5}" + "".join(f" | {m:^{block}}" for m in names)
    sub = f"{'group':22} {'pages':>5} {'lines':>5}" + "".join(
        " | " + " ".join(f"{label:>{width}}" for label in labels) for _ in names)
    print(top)
    print(sub)
    print("-" * len(sub))
    for row in rows:
        cells = row[3:]
        line = f"{row[0]:22} {row[1]:>5} {row[2]:>5}"
        for i in range(len(names)):
            line += " | " + " ".join(f"{c:>{width}}" for c in cells[i * len(labels):(i + 1) * len(labels)])
        print(line)


def print_summary(table, tools):
    cli = tools[-1].label
    total = table["total"]["tools"]
    for tool in tools:
        m = measures(total[tool.label])
        dark = measures(table["theme dark"]["tools"][tool.label])["CER"] if "theme dark" in table else float("nan")
        light = measures(table["theme light"]["tools"][tool.label])["CER"] if "theme light" in table else float("nan")
        line = (f"{tool.label}: dark/light error rate {ratio(dark, light):.2f}, "
                f"{total[tool.label]['spanning']} observations spanning two columns, "
                f"median CPU time {statistics.median(total[tool.label]['cpus']):.2f} s per page")
        if tool.label != cli:
            c = measures(total[cli])
            line += (f"; error rate {ratio(m['CER'], c['CER']):.2f}x the CLI's, "
                     f"median wall time {ratio(m['median s'], c['median s']):.2f}x, "
                     f"peak RSS {ratio(m['peak MB'], c['peak MB']):.2f}x")
        print(line)


def parse_tools(binaries, build, cli_threads):
    tools = []
    for entry in binaries or [os.path.join(build, "ocr", "tarnwick-ocr")]:
        label, _, path = entry.rpartition("=")
        path = os.path.abspath(path)
        if not os.access(path, os.X_OK):
            raise SystemExit(f"ocr bench: {path} is not an executable (build the tree first)")
        tools.append(TarnwickOcr(label or ("ours" if not tools else f"ours{len(tools) + 1}"), path))
    if shutil.which("tesseract") is None:
        raise SystemExit("ocr bench: the tesseract command line is missing (tools/install-deps.sh installs it)")
    return tools + [TesseractCli(cli_threads)]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build", help="build tree holding ocr/tarnwick-ocr")
    parser.add_argument("--ocr", action="append", metavar="[LABEL=]PATH",
                        help="a tarnwick-ocr binary to measure (repeatable; default BUILD/ocr/tarnwick-ocr)")
    parser.add_argument("--pages", help="keep the pages here and reuse them when already drawn")
    parser.add_argument("--only", help="only pages whose name contains this, e.g. dark or zh_TW or chat")
    parser.add_argument("--repeat", type=int, default=1, help="runs per tool and page (wall time: their median)")
    parser.add_argument("--cli-threads", type=int,
                        help="OpenMP threads for the tesseract command line (default: its own, every core)")
    parser.add_argument("--markdown", action="store_true", help="print the table in Markdown")
    parser.add_argument("--outputs", help="write each tool's lines per page here as JSON")
    parser.add_argument("-v", "--verbose", action="store_true", help="also print each page's error rates")
    args = parser.parse_args()

    tools = parse_tools(args.ocr, args.build, args.cli_threads)
    scratch = tempfile.mkdtemp(prefix="ocr-bench-")
    try:
        pages_dir = os.path.abspath(args.pages) if args.pages else os.path.join(scratch, "pages")
        started = time.monotonic()
        truths = load_or_render(pages_dir, args.only)
        if args.only and not truths:
            raise SystemExit(f"ocr bench: no page name contains {args.only!r}")
        drawn = time.monotonic() - started
        results = [measure_page(truth, pages_dir, tools, i, args, scratch) for i, truth in enumerate(truths)]
    finally:
        shutil.rmtree(scratch, ignore_errors=True)

    table = summarise(results, tools)
    lines = table["total"]["lines"]
    print(f"OCR screenshot bench: {len(results)} pages, {lines} lines, drawn in {drawn:.0f} s; "
          f"tools alternate per page; {os.cpu_count()} cores, load {os.getloadavg()[0]:.1f}; "
          f"cli = tesseract -l {CLI_LANGUAGES}, {args.cli_threads or 'default'} threads")
    print_table(table, tools, args.markdown)
    print_summary(table, tools)


def measure_page(truth, pages_dir, tools, index, args, scratch):
    png = os.path.join(pages_dir, truth["name"] + ".png")
    truth_lines, regions = truth_for_scoring(truth)
    order = tools[index % len(tools):] + tools[:index % len(tools)]  # who goes first rotates
    runs = {tool.label: [] for tool in tools}
    for _ in range(args.repeat):
        for tool in order:
            runs[tool.label].append(tool.run(png, scratch))
    page = {"truth": truth, "truth_lines": len(truth_lines), "tools": {}}
    for tool in tools:
        tool_runs = runs[tool.label]
        lines = tool_runs[0].lines
        page["tools"][tool.label] = {
            "wall": statistics.median(r.wall for r in tool_runs),
            "cpu": statistics.median(r.cpu for r in tool_runs),
            "rss": max(r.rss for r in tool_runs),
            "score": score_page(truth_lines, regions, lines),
        }
        if args.outputs:
            os.makedirs(args.outputs, exist_ok=True)
            with open(os.path.join(args.outputs, f"{truth['name']}.{tool.label}.json"), "w", encoding="utf-8") as f:
                json.dump(lines, f, ensure_ascii=False, indent=1)
    if args.verbose:
        cells = "  ".join(
            f"{label} CER {p['score']['edits'] / max(1, p['score']['truth_chars']):.3f} {p['wall']:.2f} s"
            for label, p in page["tools"].items())
        print(f"{truth['name']:18} {len(truth_lines):4} lines  {cells}", file=sys.stderr)
    return page


if __name__ == "__main__":
    main()
