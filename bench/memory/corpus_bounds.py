#!/usr/bin/env python3
"""Time and peak memory of every corpus page rendered and extracted, against 10 s and 1 GiB.

Time and peak memory of every page of the corpus: each page is rendered at
150 dpi and its text extracted, one child process per file (at most two at a
time), and each page is held to 10 s and 1 GiB. Prints one line per page over
a bound, the totals and the slowest pages.

The child resets the kernel's peak-RSS mark before each page (clear_refs 5) and
reads VmHWM after it, so a page's figure is the process's peak while that page
ran, the open document included. A page still running when the child's time
runs out is reported as a timeout.

Usage: PYTHONPATH=build/python /usr/bin/python3 bench/memory/corpus_bounds.py
           [--corpus DIR] [--jobs 2] [--dpi 150] [--only SUBSTRING] [--json OUT]
"""

import argparse
import concurrent.futures
import json
import os
import pathlib
import select
import signal
import subprocess
import sys
import time

ROOT = pathlib.Path(__file__).resolve().parents[2]
PAGE_SECONDS = 10.0
PAGE_RSS_KIB = 1 << 20
# Wall time after which a page (or an open) is given up: the machine is shared.
WATCHDOG_SECONDS = 60.0


def child(path, password, dpi, first):
    """Runs in the child: every page of one file, one JSON line each."""
    import tarnwick

    def hwm_kib():
        with open("/proc/self/status") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
        return 0

    def reset_hwm():
        try:
            with open("/proc/self/clear_refs", "w") as f:
                f.write("5")
        except OSError:
            pass

    def emit(record):
        sys.stdout.write(json.dumps(record) + "\n")
        sys.stdout.flush()

    t0 = time.process_time()
    try:
        doc = tarnwick.Document(path, password)
        count = len(doc)
    except Exception as e:  # a file that does not open is a result, not a failure here
        emit({"open_error": f"{type(e).__name__}: {e}", "cpu": time.process_time() - t0,
              "rss": hwm_kib()})
        return
    emit({"pages": count, "cpu": time.process_time() - t0, "rss": hwm_kib()})
    for i in range(first, count):
        reset_hwm()
        emit({"start": i})
        r0 = time.process_time()
        w0 = time.monotonic()
        error = None
        try:
            page = doc[i]
            page.render(dpi=dpi)
        except Exception as e:
            error = f"render: {type(e).__name__}: {e}"
        r1 = time.process_time()
        try:
            doc[i].extract_text()
        except Exception as e:
            error = (error + "; " if error else "") + f"text: {type(e).__name__}: {e}"
        r2 = time.process_time()
        emit({"page": i, "render": r1 - r0, "text": r2 - r1, "wall": time.monotonic() - w0,
              "rss": hwm_kib(), "error": error})


def passwords(corpus):
    table = {}
    for tsv in corpus.glob("*/passwords.tsv"):
        for line in tsv.read_text().splitlines()[1:]:
            cols = line.split("\t")
            # The first password listed for a file (the user password where both are given).
            if len(cols) >= 2:
                table.setdefault(f"{tsv.parent.name}/{cols[0]}", cols[1])
    return table


def run_pages(argv, records, name):
    """Streams one child's page records into `records`; kills the child when a
    page (or the open) runs past the watchdog. Returns the page count (None when
    the file did not open), the page the child was killed on, and its exit code."""
    proc = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                            start_new_session=True)
    deadline = time.monotonic() + WATCHDOG_SECONDS
    pages, started, buf = None, None, b""
    fd = proc.stdout.fileno()
    while True:
        left = deadline - time.monotonic()
        if left <= 0:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()
            return pages, started, "timeout"
        ready, _, _ = select.select([fd], [], [], left)
        if not ready:
            continue
        chunk = os.read(fd, 65536)
        if not chunk:
            break
        buf += chunk
        while b"\n" in buf:
            line, buf = buf.split(b"\n", 1)
            r = json.loads(line)
            if "pages" in r:
                pages = r["pages"]
            elif "open_error" in r:
                pages = None
                records.append({"file": name, "page": -1, "render": None, "text": None,
                                "wall": None, "rss": r["rss"], "error": r["open_error"]})
            elif "start" in r:
                started = r["start"]
                deadline = time.monotonic() + WATCHDOG_SECONDS
            elif "page" in r:
                r["file"] = name
                records.append(r)
                started = None
    code = proc.wait()
    return pages, started, (f"exit {code}" if code else None)


def measure(name, corpus, password, dpi):
    """Every page of one file; a page that times out or kills its child is
    recorded as such and the rest run in a fresh child from the next page."""
    records, first, pages = [], 0, None
    while True:
        argv = [sys.executable, __file__, "--child", str(corpus / name), "--dpi", str(dpi),
                "--first", str(first)]
        if password is not None:
            argv += ["--password", password]
        count, stopped, fault = run_pages(argv, records, name)
        if count is not None:
            pages = count
        if fault is None:
            break
        if stopped is None:  # the open itself, or the interpreter's start
            records.append({"file": name, "page": -1, "render": None, "text": None,
                            "wall": None, "rss": None, "error": "open " + fault})
            break
        records.append({"file": name, "page": stopped, "render": None, "text": None,
                        "wall": None, "rss": None, "error": fault})
        first = stopped + 1
        if pages is None or first >= pages:
            break
    return {"file": name, "pages": pages, "records": records}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--corpus", default=os.environ.get("TARNWICK_CORPUS",
                                                      str(ROOT.parent / "shared" / "corpus")))
    ap.add_argument("--jobs", type=int, default=2)
    ap.add_argument("--dpi", type=float, default=150.0)
    ap.add_argument("--only", default=None)
    ap.add_argument("--json", default=None)
    ap.add_argument("--child", default=None)
    ap.add_argument("--password", default=None)
    ap.add_argument("--first", type=int, default=0)
    args = ap.parse_args()
    if args.child:
        child(args.child, args.password, args.dpi, args.first)
        return 0

    corpus = pathlib.Path(args.corpus)
    names = [line.split("\t")[0] for line in (corpus / "index.tsv").read_text().splitlines()[1:]
             if line]
    if args.only:
        names = [n for n in names if args.only in n]
    pw = passwords(corpus)
    results = []
    t0 = time.monotonic()
    with concurrent.futures.ThreadPoolExecutor(max_workers=min(args.jobs, 2)) as pool:
        futures = {pool.submit(measure, n, corpus, pw.get(n), args.dpi): n for n in names}
        for f in concurrent.futures.as_completed(futures):
            results.append(f.result())
    records = [r for res in results for r in res["records"]]
    timed = [r for r in records if r["render"] is not None]
    # Killed children (timeouts, crashes); a file that does not open is listed apart.
    faults = [r for r in records if r["render"] is None and
              (r["page"] >= 0 or r["error"].startswith("open "))]
    refused = [r for r in records if r["render"] is None and r not in faults]
    over = [r for r in timed
            if r["render"] + r["text"] > PAGE_SECONDS or r["rss"] > PAGE_RSS_KIB]
    unopened = [res for res in results if res["pages"] is None]
    print(f"{len(results)} files ({len(unopened)} not opened), {len(timed)} pages measured "
          f"at {args.dpi:g} dpi in {time.monotonic() - t0:.0f} s")
    if timed:
        worst_rss = max(timed, key=lambda r: r["rss"])
        worst_cpu = max(timed, key=lambda r: r["render"] + r["text"])
        print(f"max peak RSS {worst_rss['rss'] / 1024:.0f} MiB "
              f"({worst_rss['file']} p{worst_rss['page'] + 1}); max CPU "
              f"{worst_cpu['render'] + worst_cpu['text']:.2f} s "
              f"({worst_cpu['file']} p{worst_cpu['page'] + 1})")
        print(f"pages with an engine error (render or text): "
              f"{sum(1 for r in timed if r['error'])}")
    for r in refused:
        print(f"NOT OPENED {r['file']}: {r['error']}")
    for r in faults:
        print(f"FAULT {r['file']} p{r['page'] + 1}: {r['error']}")
    for r in over:
        print(f"OVER {r['file']} p{r['page'] + 1}: CPU {r['render'] + r['text']:.2f} s, "
              f"peak RSS {r['rss'] / 1024:.0f} MiB")
    print("slowest pages (CPU s: total, render, text; peak RSS MiB):")
    for r in sorted(timed, key=lambda r: -(r["render"] + r["text"]))[:10]:
        print(f"  {r['render'] + r['text']:6.2f} {r['render']:6.2f} {r['text']:6.2f} "
              f"{r['rss'] / 1024:6.0f}  {r['file']} p{r['page'] + 1}")
    print("largest pages by peak RSS (MiB):")
    for r in sorted(timed, key=lambda r: -r["rss"])[:5]:
        print(f"  {r['rss'] / 1024:6.0f}  {r['file']} p{r['page'] + 1}")
    if args.json:
        pathlib.Path(args.json).write_text(json.dumps(results))
    return 1 if over or faults else 0


if __name__ == "__main__":
    sys.exit(main())
