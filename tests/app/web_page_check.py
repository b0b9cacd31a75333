#!/usr/bin/env python3
"""Drives a printer's FORMPRNT web page in headless Chromium over the DevTools
protocol (on a pipe: --remote-debugging-pipe, messages ended by a NUL byte):
uploads a file, chooses two columns, looks at the preview, prints; then shows
the page in Japanese and sets a value formprnt refuses. Prints what it saw as
"key=value" lines for the test to check. Chromium runs with a profile in a
folder of its own under the given work folder and is stopped by its PID,
also when a step fails.

usage: web_page_check.py CHROMIUM PAGE_URL UPLOAD_FILE WORK_FOLDER
"""
import json
import os
import select
import signal
import sys
import time


class DevTools:
    def __init__(self, chromium, work):
        to_browser_r, self.to_browser = os.pipe()
        self.from_browser, from_browser_w = os.pipe()
        profile = os.path.join(work, "chromium-profile")
        os.makedirs(profile, exist_ok=True)
        args = [chromium, "--headless=new", "--no-sandbox", "--disable-gpu",
                "--no-first-run", "--no-default-browser-check", "--disable-extensions",
                "--disable-background-networking", "--disable-sync", "--metrics-recording-only",
                "--remote-debugging-pipe", "--user-data-dir=" + profile, "about:blank"]
        log = os.open(os.path.join(work, "chromium.log"), os.O_WRONLY | os.O_CREAT | os.O_TRUNC)
        self.pid = os.fork()
        if self.pid == 0:
            # Out of the way first: a pipe may have been given 3 or 4 itself.
            reading = os.dup(to_browser_r)
            writing = os.dup(from_browser_w)
            for fd in (to_browser_r, from_browser_w, self.to_browser, self.from_browser):
                os.close(fd)
            os.dup2(reading, 3)
            os.dup2(writing, 4)
            os.dup2(log, 1)
            os.dup2(log, 2)
            for fd in (3, 4):
                os.set_inheritable(fd, True)
            for fd in (reading, writing, log):
                if fd > 4:
                    os.close(fd)
            env = dict(os.environ, HOME=work, XDG_CONFIG_HOME=work, XDG_CACHE_HOME=work)
            os.execve(chromium, args, env)
        os.close(to_browser_r)
        os.close(from_browser_w)
        os.close(log)
        self.buffer = b""
        self.next_id = 0
        self.events = []
        self.session = None

    def stop(self):
        try:
            os.kill(self.pid, signal.SIGTERM)
        except ProcessLookupError:
            return
        for _ in range(100):
            if os.waitpid(self.pid, os.WNOHANG)[0] == self.pid:
                return
            time.sleep(0.05)
        os.kill(self.pid, signal.SIGKILL)
        os.waitpid(self.pid, 0)

    def _read_message(self, deadline):
        while b"\0" not in self.buffer:
            left = deadline - time.time()
            if left <= 0:
                raise RuntimeError("no answer from chromium")
            ready, _, _ = select.select([self.from_browser], [], [], left)
            if ready:
                chunk = os.read(self.from_browser, 65536)
                if not chunk:
                    raise RuntimeError("chromium closed the pipe")
                self.buffer += chunk
        message, self.buffer = self.buffer.split(b"\0", 1)
        return json.loads(message)

    def call(self, method, params=None, session=True, timeout=30):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session and self.session:
            message["sessionId"] = self.session
        os.write(self.to_browser, json.dumps(message).encode() + b"\0")
        deadline = time.time() + timeout
        while True:
            reply = self._read_message(deadline)
            if reply.get("id") == self.next_id:
                if "error" in reply:
                    raise RuntimeError(method + ": " + json.dumps(reply["error"]))
                return reply.get("result", {})
            self.events.append(reply)

    def wait_event(self, method, timeout=30):
        deadline = time.time() + timeout
        while True:
            for i, event in enumerate(self.events):
                if event.get("method") == method:
                    del self.events[i]
                    return event
            self.events.append(self._read_message(deadline))

    def attach(self):
        targets = self.call("Target.getTargets", session=False)["targetInfos"]
        page = next(t for t in targets if t["type"] == "page")
        self.session = self.call("Target.attachToTarget",
                                 {"targetId": page["targetId"], "flatten": True},
                                 session=False)["sessionId"]
        self.call("Page.enable")
        self.call("Runtime.enable")

    def load(self, action):
        """Runs action (a navigation or a click) and waits for the new page."""
        self.events = [e for e in self.events if e.get("method") != "Page.loadEventFired"]
        action()
        self.wait_event("Page.loadEventFired")

    def evaluate(self, expression):
        result = self.call("Runtime.evaluate", {"expression": expression, "returnByValue": True,
                                                "awaitPromise": True})
        if "exceptionDetails" in result:
            raise RuntimeError(expression + ": " + json.dumps(result["exceptionDetails"]))
        return result["result"].get("value")


def one_line(text):
    return (text or "").replace("\\", "\\\\").replace("\n", "\\n")


def main():
    chromium, url, upload, work = sys.argv[1:5]
    browser = DevTools(chromium, work)
    try:
        browser.attach()
        browser.load(lambda: browser.call("Page.navigate", {"url": url + "?lang=en"}))
        root = browser.call("DOM.getDocument")["root"]["nodeId"]
        node = browser.call("DOM.querySelector", {"nodeId": root, "selector": "#file"})["nodeId"]
        browser.call("DOM.setFileInputFiles", {"nodeId": node, "files": [upload]})
        browser.evaluate("document.getElementById('formprnt-columns').value = '2'")
        browser.load(lambda: browser.evaluate("document.getElementById('preview-button').click()"))
        pictures = browser.evaluate(
            "new Promise(done => { const images = [...document.querySelectorAll('#preview img')];"
            " Promise.all(images.map(i => i.decode())).then(() =>"
            " done(images.filter(i => i.naturalWidth > 100).length)); })")
        print("preview_pictures=%d" % pictures)
        print("console=" + one_line(browser.evaluate(
            "(document.getElementById('console') || {}).textContent || ''")))
        print("kept=" + one_line(browser.evaluate(
            "(document.getElementById('kept') || {}).textContent || ''")))
        pdf = browser.evaluate(
            "fetch(document.getElementById('pdf').href).then(r => r.arrayBuffer())"
            ".then(b => new TextDecoder('latin1').decode(new Uint8Array(b).slice(0, 5)))")
        print("pdf_start=" + one_line(pdf))
        columns = browser.evaluate("document.getElementById('formprnt-columns').value")
        print("columns_after_preview=" + one_line(columns))
        browser.load(lambda: browser.evaluate("document.getElementById('print-button').click()"))
        print("printed=" + one_line(browser.evaluate(
            "(document.getElementById('printed') || {}).textContent || ''")))

        browser.load(lambda: browser.call("Page.navigate", {"url": url + "?lang=ja"}))
        print("heading_ja=" + one_line(browser.evaluate("document.getElementById('formprnt-heading').textContent")))
        browser.evaluate("document.getElementById('formprnt-characters-per-line').value = '601'")
        root = browser.call("DOM.getDocument")["root"]["nodeId"]
        node = browser.call("DOM.querySelector", {"nodeId": root, "selector": "#file"})["nodeId"]
        browser.call("DOM.setFileInputFiles", {"nodeId": node, "files": [upload]})
        browser.load(lambda: browser.evaluate("document.getElementById('preview-button').click()"))
        print("refused=" + one_line(browser.evaluate(
            "(document.getElementById('refused') || {}).textContent || ''")))
    finally:
        browser.stop()


if __name__ == "__main__":
    main()
