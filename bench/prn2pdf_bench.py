"""The printer emulator's part of bench/run: prn2pdf against ghostscript on
the same text, PNG on every core against one, and prn2pdf's peak memory on
long printouts.

    rendering(checks, prn2pdf, formprnt, data, env, runs, run_measured)

prints its tables (markdown) and appends (text, passed) to checks:

- PDF and PNG (100 dpi) of the 1 MB listing's printout against enscript's
  PostScript of the same listing through ps2pdf and through ghostscript's
  pnggray device, in pages per second;
- PNG at 150 and 400 dpi of a printout of 200 pages: prn2pdf on every core
  (--jobs as the processors) and on one (--jobs 1), and enscript | gs
  pnggray on the same text; all cores at least 8 times one core;
- prn2pdf's peak resident memory (PDF, PNG at 100 dpi, --glyphs) on the
  printout of the 50 MB listing and on a stream of a million sheets of one
  character each: at most 64 MiB every time.

Every case runs `runs` times after a warm-up run, the cases of a table
interleaved round after round; the memory figures come from one run each
(the largest of the runs is what counts, and it does not vary).
"""

import os
import re
import shutil
import statistics
import subprocess
import tempfile

RSS_LIMIT_KIB = 64 * 1024
JOBS_RATIO = 8


def processors():
    try:
        return len(os.sched_getaffinity(0))
    except AttributeError:
        return os.cpu_count() or 1


def write_stream(formprnt, text, prn, env):
    subprocess.run([formprnt, "P", "-R2", "-N", "-H1", "-E", text], check=True,
                   env=dict(env, FORMPRNT_PRN=prn), stdout=subprocess.DEVNULL)
    with open(prn, "rb") as f:
        return f.read().count(b"\x0c")


def enscript_pages(text, env):
    probe = subprocess.run("enscript -2 -r -C -o - '%s' >/dev/null" % text, shell=True, env=env,
                           capture_output=True, text=True, errors="replace")
    match = re.search(r"\[ (\d+) pages", probe.stderr)
    return int(match.group(1)) if match else 0


def text_of_pages(formprnt, listing, pages, work, env):
    """A prefix of the listing, cut at a line end, that formprnt prints on
    exactly `pages` pages (or the nearest it gets)."""
    with open(listing, "rb") as f:
        data = f.read()
    ends = [i + 1 for i, byte in enumerate(data) if byte == 0x0A]
    text = os.path.join(work, "text-%d.c" % pages)
    prn = os.path.join(work, "probe.prn")
    low, high = 0, len(ends) - 1
    best = None
    while low <= high:
        middle = (low + high) // 2
        with open(text, "wb") as f:
            f.write(data[:ends[middle]])
        got = write_stream(formprnt, text, prn, env)
        if got >= pages:
            best = middle
            high = middle - 1
        else:
            low = middle + 1
    with open(text, "wb") as f:
        f.write(data[:ends[best if best is not None else len(ends) - 1]])
    return text


class Table:
    """Cases timed together, interleaved round after round."""

    def __init__(self, run_measured, env, runs):
        self.run_measured = run_measured
        self.env = env
        self.runs = runs
        self.cases = []  # (name, pages, argv or shell text, shell, clean)
        self.timings = {}
        self.failures = []

    def add(self, name, pages, argv, shell=False, clean=None):
        self.cases.append((name, pages, argv, shell, clean))

    def run(self):
        self.load = [os.getloadavg()[0]]
        for round_number in range(self.runs + 1):
            for name, _, argv, shell, clean in self.cases:
                wall, rss, status, err = self.run_measured(argv, self.env, shell=shell)
                if status != 0:
                    self.failures.append("%s: status %d %s" % (name, status, err[-300:]))
                if round_number > 0:
                    self.timings.setdefault(name, []).append((wall, rss))
                if clean:
                    clean()
        self.load.append(os.getloadavg()[0])

    def median(self, name):
        return statistics.median(w for w, _ in self.timings[name])

    def per_page(self, name):
        pages = [p for n, p, _, _, _ in self.cases if n == name][0]
        return self.median(name) / max(pages, 1)

    def print(self):
        print("| renderer | pages | median s | min-max s | pages/s | peak RSS KiB |")
        print("|---|---:|---:|---:|---:|---:|")
        for name, pages, _, _, _ in self.cases:
            walls = [w for w, _ in self.timings[name]]
            m = statistics.median(walls)
            # A pipe inside a table cell is escaped, or it would end the cell.
            print("| `%s` | %d | %.3f | %.3f-%.3f | %.0f | %d |" % (
                name.replace("|", "\\|"), pages, m, min(walls), max(walls), pages / m,
                max(r for _, r in self.timings[name])))
        print()
        # Other work on the machine takes cores from the threads.
        print("Load average (1 minute) %.1f before these runs, %.1f after them." % tuple(self.load))
        print()
        for text in self.failures:
            print("- FAILED RUN " + text)


def emptied(directory):
    def clean():
        for name in os.listdir(directory):
            os.remove(os.path.join(directory, name))
    return clean


def rendering(checks, prn2pdf, formprnt, data, env, runs, run_measured):
    print("### Rendering with prn2pdf")
    print()
    if not os.path.exists(prn2pdf):
        print("prn2pdf is not built (%s): no rendering figures." % prn2pdf)
        print()
        return
    if not (shutil.which("enscript") and shutil.which("ps2pdf") and shutil.which("gs")):
        print("enscript or ghostscript is missing: no rendering figures.")
        print()
        return
    cores = processors()
    work = tempfile.mkdtemp(prefix="formprnt-render-", dir="/dev/shm")
    png_dir = os.path.join(work, "png")
    os.makedirs(png_dir)
    clean_png = emptied(png_dir)
    print("prn2pdf draws PNG pages on %d threads unless told otherwise (the processors this"
          " process may use); ghostscript draws on one. Output in %s (tmpfs)." % (cores, work))
    print()

    # PDF and PNG at 100 dpi: the 1 MB listing.
    listing = os.path.join(data, "c1m.c")
    prn = os.path.join(work, "listing.prn")
    ours_pages = write_stream(formprnt, listing, prn, env)
    peer_pages = enscript_pages(listing, env)
    print("#### The 1 MB listing: PDF, and PNG at 100 dpi")
    print()
    table = Table(run_measured, env, runs)
    table.add("prn2pdf (PDF)", ours_pages, [prn2pdf, "-o", os.path.join(work, "ours.pdf"), prn])
    table.add("prn2pdf --png --dpi=100", ours_pages,
              [prn2pdf, "--png=" + os.path.join(png_dir, "ours-%03d.png"), "--dpi=100", prn],
              clean=clean_png)
    table.add("enscript -2 -r -C | ps2pdf", peer_pages,
              "enscript -2 -r -C -q -o - '%s' | ps2pdf - '%s'" % (
                  listing, os.path.join(work, "peer.pdf")), shell=True)
    table.add("enscript -2 -r -C | gs pnggray -r100", peer_pages,
              "enscript -2 -r -C -q -o - '%s' | gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pnggray"
              " -r100 -sOutputFile='%s' -" % (listing, os.path.join(png_dir, "peer-%03d.png")),
              shell=True, clean=clean_png)
    table.run()
    table.print()
    ratio = table.per_page("enscript -2 -r -C | ps2pdf") / table.per_page("prn2pdf (PDF)")
    checks.append(("seconds per page of `enscript | ps2pdf` ÷ `prn2pdf` (PDF): %.1f× (at least 3)"
                   % ratio, ratio >= 3))
    ratio = (table.per_page("enscript -2 -r -C | gs pnggray -r100") /
             table.per_page("prn2pdf --png --dpi=100"))
    checks.append(("seconds per page of `enscript | gs pnggray` ÷ `prn2pdf` (PNG, 100 dpi, %d"
                   " threads): %.1f× (at least 1)" % (cores, ratio), ratio >= 1))

    # PNG at 150 and 400 dpi: a printout of 200 pages.
    text = text_of_pages(formprnt, listing, 200, work, env)
    prn200 = os.path.join(work, "200.prn")
    ours_pages = write_stream(formprnt, text, prn200, env)
    peer_pages = enscript_pages(text, env)
    for dpi in (150, 400):
        print("#### PNG at %d dpi: a printout of %d pages (%d of enscript's)" % (
            dpi, ours_pages, peer_pages))
        print()
        table = Table(run_measured, env, runs if dpi < 400 else min(runs, 3))
        all_cores = "prn2pdf --png --dpi=%d --jobs=%d" % (dpi, cores)
        one_core = "prn2pdf --png --dpi=%d --jobs=1" % dpi
        peer = "enscript -2 -r -C | gs pnggray -r%d" % dpi
        for name, jobs in ((all_cores, cores), (one_core, 1)):
            table.add(name, ours_pages,
                      [prn2pdf, "--png=" + os.path.join(png_dir, "ours-%03d.png"),
                       "--dpi=%d" % dpi, "--jobs=%d" % jobs, prn200], clean=clean_png)
        table.add(peer, peer_pages,
                  "enscript -2 -r -C -q -o - '%s' | gs -q -dSAFER -dBATCH -dNOPAUSE"
                  " -sDEVICE=pnggray -r%d -sOutputFile='%s' -" % (
                      text, dpi, os.path.join(png_dir, "peer-%03d.png")),
                  shell=True, clean=clean_png)
        table.run()
        table.print()
        # At least 8 times on 15 cores; on fewer, as much in proportion.
        wanted = JOBS_RATIO * min(cores, 15) / 15
        ratio = table.median(one_core) / table.median(all_cores)
        fastest = (min(w for w, _ in table.timings[one_core]) /
                   min(w for w, _ in table.timings[all_cores]))
        checks.append(("`prn2pdf --png --dpi=%d`, %d threads ÷ 1 thread, on %d cores: %.1f×"
                       " (at least %.1f; fastest runs %.1f×; load average %.1f to %.1f)" % (
                           dpi, cores, cores, ratio, wanted, fastest, table.load[0],
                           table.load[1]), ratio >= wanted))
        ratio = table.per_page(peer) / table.per_page(all_cores)
        checks.append(("seconds per page of `enscript | gs pnggray -r%d` ÷ `prn2pdf --png"
                       " --dpi=%d` (%d threads): %.1f×; on one thread: %.1f×" % (
                           dpi, dpi, cores, ratio, table.per_page(peer) /
                           table.per_page(one_core)), ratio >= 1))

    # Peak memory on long printouts.
    big = os.path.join(work, "c50m.prn")
    big_pages = write_stream(formprnt, os.path.join(data, "c50m.c"), big, env)
    sheets = os.path.join(work, "million.prn")
    with open(sheets, "wb") as f:
        f.write(b"A\x0c" * 1000000)
    print("#### Peak memory on long printouts (one run each)")
    print()
    print("| stream | output | seconds | peak RSS KiB |")
    print("|---|---|---:|---:|")
    worst = 0
    for label, stream, pages in (
            ("printout of the 50 MB listing, %d pages, %.0f MB" % (
                big_pages, os.path.getsize(big) / 1e6), big, big_pages),
            ("a million sheets of one character", sheets, 1000000)):
        # At 100 dpi a million near-empty images take some minutes; at
        # 10 dpi the run still goes through every page and file.
        png_dpi = 100 if pages < 100000 else 10
        for output, argv in (
                ("PDF", [prn2pdf, "-o", "/dev/null", stream]),
                ("PNG, %d dpi, %d threads" % (png_dpi, cores),
                 [prn2pdf, "--dpi=%d" % png_dpi, "--png=" + os.path.join(png_dir, "%d.png"),
                  stream]),
                ("--glyphs", [prn2pdf, "--glyphs", stream])):
            wall, rss, status, err = run_measured(argv, env)
            clean_png()
            if status != 0:
                print("- FAILED RUN %s on %s: status %d %s" % (output, label, status, err[-300:]))
            print("| %s | %s | %.1f | %d |" % (label, output, wall, rss))
            worst = max(worst, rss)
    print()
    checks.append(("peak RSS of prn2pdf on the long printouts (PDF, PNG, --glyphs): %d KiB"
                   " (at most %d)" % (worst, RSS_LIMIT_KIB), worst <= RSS_LIMIT_KIB))
    shutil.rmtree(work, ignore_errors=True)
