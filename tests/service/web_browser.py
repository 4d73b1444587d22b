#!/usr/bin/python3
"""Drives Debian's headless Chromium through chromedriver (the W3C WebDriver protocol over HTTP on
loopback) for the web page's tests. Reads one JSON command a line on standard input and answers
each with one JSON line on standard output:

  {"cmd": "open", "url": U, "width": W, "height": H, "timezone": Z}
                          load U in a window of W x H, the browser's clock in zone Z
  {"cmd": "eval", "script": S}   the value of the function body S run in the page
  {"cmd": "dark", "on": B}       the page as a browser set to a dark colour scheme draws it
  {"cmd": "size", "width": W, "mobile": B}   the page at width W as a phone draws it (no
                          width: back to the window)
  {"cmd": "read"}         the page's reading texts, notes, chart figures
  {"cmd": "until", "texts": {ID: TEXT, ...}, "chartRows": N, "seconds": S}
                          wait until those elements show those texts (and the charts hold N
                          rows, and "count": [CSS, N] matches N elements, when given); the
                          seconds it took
  {"cmd": "click", "selector": CSS}
  {"cmd": "shot", "path": P, "width": W, "mobile": B}   a PNG of the whole page at width W
  {"cmd": "quit"}

A fresh profile in a temporary folder, no network beyond the page, nothing kept.
"""
import base64
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request

FLAGS = ["--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
         "--disable-component-update", "--disable-sync", "--disable-extensions",
         "--disable-dev-shm-usage", "--hide-scrollbars", "--lang=en-GB"]

READ_SCRIPT = r"""
const ids = ['HumidQty', 'SoilQty', 'LightQty', 'WaterQty', 'TempQtyC0', 'TempQtyF0', 'BaromQty',
  'WindQtyK0', 'WindQtyM0', 'Degrees', 'ForceW', 'TempQtyC1', 'TempQtyF1', 'Rain', 'note',
  'history-note', 'time'];
const texts = {};
for (const id of ids) { const e = document.getElementById(id); texts[id] = e ? e.textContent : null; }
const charts = {};
for (const c of document.querySelectorAll('canvas')) {
  const chart = window.Chart ? Chart.getChart(c) : null;
  let inked = 0;
  if (c.width && c.height) {
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    for (let i = 3; i < d.length; i += 4) if (d[i] > 0) ++inked;
  }
  charts[c.id] = { points: chart ? chart.data.datasets.map((s) => s.data.length) : [],
    inked: inked, label: c.getAttribute('aria-label') };
}
const today = [...document.querySelectorAll('#today tbody tr')].map(
  (tr) => [...tr.children].map((td) => td.textContent));
return { texts, charts, today, chartRows: document.body.dataset.chartRows || null,
  cookies: document.cookie, storage: localStorage.length + sessionStorage.length };
"""

UNTIL_SCRIPT = r"""
const want = arguments[0];
if (arguments[1] !== null && document.body.dataset.chartRows !== String(arguments[1])) return false;
if (arguments[2] !== null && document.querySelectorAll(arguments[2][0]).length !== arguments[2][1])
  return false;
for (const [id, text] of Object.entries(want)) {
  const e = document.getElementById(id);
  if (!e || e.textContent !== text) return false;
}
return true;
"""


class Driver:
    def __init__(self):
        self.profile = tempfile.mkdtemp(prefix="nimbrel-chromium-")
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            self.port = s.getsockname()[1]
        self.process = subprocess.Popen(
            ["/usr/bin/chromedriver", "--port=%d" % self.port, "--allowed-ips=127.0.0.1"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(200):
            try:
                self.call("GET", "/status")
                break
            except OSError:
                time.sleep(0.05)
        args = FLAGS + ["--user-data-dir=" + self.profile]
        if os.geteuid() == 0:
            args.append("--no-sandbox")  # Chromium's sandbox refuses to run as root
        caps = {"capabilities": {"alwaysMatch": {
            "browserName": "chrome",
            "goog:chromeOptions": {"binary": "/usr/bin/chromium", "args": args}}}}
        self.session = self.call("POST", "/session", caps)["sessionId"]

    def call(self, method, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request("http://127.0.0.1:%d%s" % (self.port, path), data=data,
                                         method=method,
                                         headers={"Content-Type": "application/json"})
        opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
        with opener.open(request, timeout=60) as r:
            return json.loads(r.read().decode())["value"]

    def s(self, method, path, body=None):
        return self.call(method, "/session/%s%s" % (self.session, path), body)

    def script(self, text, *args):
        return self.s("POST", "/execute/sync", {"script": text, "args": list(args)})

    def cdp(self, cmd, params):
        return self.s("POST", "/goog/cdp/execute", {"cmd": cmd, "params": params})

    def close(self):
        try:
            self.s("DELETE", "")
        except OSError:
            pass
        self.process.terminate()
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
        shutil.rmtree(self.profile, ignore_errors=True)


def main():
    driver = Driver()
    try:
        for line in sys.stdin:
            c = json.loads(line)
            out = {"ok": True}
            if c["cmd"] == "open":
                driver.s("POST", "/window/rect", {"width": c.get("width", 1280),
                                                  "height": c.get("height", 1000)})
                if c.get("timezone"):
                    driver.cdp("Emulation.setTimezoneOverride", {"timezoneId": c["timezone"]})
                driver.s("POST", "/url", {"url": c["url"]})
            elif c["cmd"] == "eval":
                out["value"] = driver.script(c["script"])
            elif c["cmd"] == "size":
                if c.get("width"):
                    driver.cdp("Emulation.setDeviceMetricsOverride", {
                        "width": c["width"], "height": 800, "deviceScaleFactor": 1,
                        "mobile": c.get("mobile", False)})
                else:
                    driver.cdp("Emulation.clearDeviceMetricsOverride", {})
            elif c["cmd"] == "dark":
                scheme = "dark" if c.get("on", True) else "light"
                driver.cdp("Emulation.setEmulatedMedia", {"features": [
                    {"name": "prefers-color-scheme", "value": scheme}]})
            elif c["cmd"] == "read":
                out["page"] = driver.script(READ_SCRIPT)
            elif c["cmd"] == "until":
                start = time.monotonic()
                end = start + c.get("seconds", 10)
                out["ok"] = False
                while time.monotonic() < end:
                    if driver.script(UNTIL_SCRIPT, c.get("texts", {}), c.get("chartRows"),
                                     c.get("count")):
                        out["ok"] = True
                        break
                    time.sleep(0.01)
                out["seconds"] = time.monotonic() - start
            elif c["cmd"] == "click":
                driver.script("document.querySelector(arguments[0]).click(); return true;",
                              c["selector"])
            elif c["cmd"] == "shot":
                width = c.get("width", 1280)
                mobile = c.get("mobile", False)
                metrics = {"width": width, "height": 800, "deviceScaleFactor": 1,
                           "mobile": mobile}
                driver.cdp("Emulation.setDeviceMetricsOverride", metrics)
                time.sleep(0.3)  # the charts take the new width
                height = driver.script("return Math.ceil(document.documentElement.scrollHeight);")
                metrics["height"] = int(height)
                driver.cdp("Emulation.setDeviceMetricsOverride", metrics)
                time.sleep(0.3)
                shot = driver.cdp("Page.captureScreenshot", {"format": "png",
                                                             "captureBeyondViewport": True})
                with open(c["path"], "wb") as f:
                    f.write(base64.b64decode(shot["data"]))
                driver.cdp("Emulation.clearDeviceMetricsOverride", {})
            elif c["cmd"] == "quit":
                break
            print(json.dumps(out), flush=True)
    except Exception as e:  # the test reads the failure as an answer
        print(json.dumps({"ok": False, "error": repr(e)}), flush=True)
    finally:
        driver.close()


if __name__ == "__main__":
    main()
