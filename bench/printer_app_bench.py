#!/usr/bin/env python3
"""The printer application's speed: how many one-page text jobs it prints a
second, and how long one takes from Print-Job to its PDF in the folder.

    bench/printer_app_bench.py [--build DIR] [--jobs N] [--runs N]

Starts build/release/formprnt-printer-app (or --build DIR) in a temporary
folder on a free loopback port, with a PDF printer writing to a folder and a
page printer sending to a loopback socket, and stops it by its PID at the
end. Throughput: N Print-Jobs of a one-page listing (two columns, line
numbers) sent one after the other, each again at once while the printer is
busy with the one before, timed until the last one's output is there (the
PDF file, the page printer's bytes). Latency: one job at a time, the
median and the spread over --runs of the time from sending Print-Job to the
PDF file being complete. Runs under LC_ALL=C and TZ=UTC.
"""

import argparse
import http.client
import os
import signal
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time

LISTING = (b"#include <stdio.h>\n\nint main(void)\n{\n"
           + b"".join(b"\tputs(\"line %d\");\n" % i for i in range(40))
           + b"\treturn 0;\n}\n")


def attribute(tag, name, value):
    name = name.encode()
    return bytes([tag]) + struct.pack(">H", len(name)) + name + struct.pack(">H", len(value)) + value


def print_job_request(uri, request_id, job_name):
    body = struct.pack(">BBHI", 2, 0, 0x0002, request_id) + b"\x01"
    body += attribute(0x47, "attributes-charset", b"utf-8")
    body += attribute(0x48, "attributes-natural-language", b"en")
    body += attribute(0x45, "printer-uri", uri.encode())
    body += attribute(0x42, "requesting-user-name", b"bench")
    body += attribute(0x42, "job-name", job_name.encode())
    body += attribute(0x49, "document-format", b"text/plain")
    body += b"\x02" + attribute(0x21, "formprnt-columns", struct.pack(">i", 2))
    body += attribute(0x22, "formprnt-line-numbers", b"\x01")
    return body + b"\x03" + LISTING


def send_job(port, printer, request_id, job_name):
    """Print-Job, sent again while the printer answers server-error-busy
    (it takes one job at a time), as a client does."""
    uri = "ipp://localhost:%d/ipp/print/%s" % (port, printer)
    while True:
        connection = http.client.HTTPConnection("localhost", port, timeout=60)
        connection.request("POST", "/ipp/print/" + printer, print_job_request(uri, request_id, job_name),
                           {"Content-Type": "application/ipp"})
        answer = connection.getresponse().read()
        connection.close()
        status = struct.unpack(">H", answer[2:4])[0]
        if status == 0:
            return
        if status != 0x0507:
            sys.exit("Print-Job failed: status 0x%04x" % status)
        time.sleep(0.001)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class SocketPrinter:
    """Counts the bytes a page printer on 127.0.0.1 has received. Jobs that
    follow each other closely come on one connection, as to a real printer."""

    def __init__(self):
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(16)
        self.port = self.listener.getsockname()[1]
        self.received = 0
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        while True:
            connection, _ = self.listener.accept()
            threading.Thread(target=self.take, args=(connection,), daemon=True).start()

    def take(self, connection):
        while True:
            data = connection.recv(65536)
            if not data:
                break
            self.received += len(data)
        connection.close()


def pdf_count(folder):
    return sum(1 for name in os.listdir(folder) if name.endswith(".pdf"))


def wait_until(condition, seconds=120):
    end = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > end:
            raise TimeoutError("the printer application took longer than %d s" % seconds)
        time.sleep(0.0005)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build/release")
    parser.add_argument("--jobs", type=int, default=200)
    parser.add_argument("--runs", type=int, default=30)
    args = parser.parse_args()
    app = os.path.join(args.build, "formprnt-printer-app")
    if not os.access(app, os.X_OK):
        sys.exit("no %s: build it first" % app)

    work = tempfile.mkdtemp(prefix="formprnt-app-bench-")
    out = os.path.join(work, "out")
    os.mkdir(out)
    os.mkdir(os.path.join(work, "tmp"))
    page = SocketPrinter()
    port = free_port()
    env = dict(os.environ, LC_ALL="C", TZ="UTC", TMPDIR=os.path.join(work, "tmp"))
    server = subprocess.Popen(
        [app, "run", "--port=%d" % port, "--spool=" + os.path.join(work, "spool"),
         "--state=" + os.path.join(work, "state"), "--log=" + os.path.join(work, "app.log"),
         "--log-level=info", "--pdf-printer=pdf=folder://" + out,
         "--page-printer=page=socket://127.0.0.1:%d" % page.port], env=env)
    try:
        wait_until(lambda: socket.socket().connect_ex(("127.0.0.1", port)) == 0, 15)
        time.sleep(0.2)
        # Job names of one length: every page printer job has as many bytes.
        send_job(port, "pdf", 1, "job-9999")
        wait_until(lambda: pdf_count(out) == 1)
        send_job(port, "page", 2, "job-9999")
        wait_until(lambda: page.received > 0)
        time.sleep(0.5)
        job_bytes = page.received

        for printer in ("pdf", "page"):
            before = pdf_count(out) if printer == "pdf" else page.received
            start = time.monotonic()
            for i in range(args.jobs):
                send_job(port, printer, 10 + i, "job-%04d" % i)
            if printer == "pdf":
                wait_until(lambda: pdf_count(out) == before + args.jobs)
            else:
                wait_until(lambda: page.received >= before + args.jobs * job_bytes)
            seconds = time.monotonic() - start
            print("%-4s %d one-page text jobs in %.2f s: %.1f jobs/s"
                  % (printer, args.jobs, seconds, args.jobs / seconds))

        latencies = []
        for run in range(args.runs):
            name = "latency-%d" % run
            path = os.path.join(out, name + ".pdf")
            start = time.monotonic()
            send_job(port, "pdf", 1000 + run, name)
            # Complete once the driver has written and closed it: the next
            # job's file is only made after that, and this one's size stays.
            wait_until(lambda: os.path.exists(path) and os.path.getsize(path) > 0)
            wait_until(lambda: open(path, "rb").read().rstrip().endswith(b"%%EOF"))
            latencies.append((time.monotonic() - start) * 1000)
        latencies.sort()
        print("pdf  Print-Job to PDF: median %.1f ms, min %.1f, max %.1f (%d runs)"
              % (statistics.median(latencies), latencies[0], latencies[-1], args.runs))
    except TimeoutError as error:
        with open(os.path.join(work, "app.log"), errors="replace") as log:
            lines = [line for line in log if line.startswith("E ") or "Aborted" in line or "Completed" in line]
            sys.stderr.write("".join(lines[-12:]))
        sys.stderr.write("%d PDF files\n" % pdf_count(out))
        sys.exit(str(error))
    finally:
        if server.poll() is not None:
            sys.stderr.write("the printer application ended with status %d\n" % server.returncode)
            with open(os.path.join(work, "app.log"), errors="replace") as log:
                sys.stderr.write("".join(log.readlines()[-8:]))
        server.send_signal(signal.SIGTERM)
        try:
            server.wait(10)
        except subprocess.TimeoutExpired:
            server.kill()
            server.wait()
        subprocess.run(["rm", "-rf", work], check=False)


if __name__ == "__main__":
    main()
