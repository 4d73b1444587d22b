#!/usr/bin/env python3
"""The four figures where users wait, each against the simplest program that does the same job,
in one run: every round runs each figure's program and its anchor in turn (A B A B ...), after
one warm-up of each, and the median of the rounds is printed.

  export   CPU seconds of `nimbrel-tools export` of a 1,000,000-line live D file against
           `nimbrel-tools compile` of the same file (and against mawk turning its lines into
           CSV, where mawk is installed)
  start    wall seconds from the start to the main window mapped and exposed, against a Qt
           Widgets program showing one window of 30 labels (bench/anchor_qt_labels.cpp); on a
           display of its own (Xvfb, no window manager) where Xvfb is installed, as the offscreen
           platform maps no window and lets the start skip the display's round trips
  poll     CPU seconds per wall second of the main window polling the simulated unit over a
           pseudo-terminal at its own pace (5 showings a second), against the 30 labels
           changed 5 times a second; with the window's main-thread wake-ups a second
  history  seconds of /api/history over a year of one-minute rows (525,600), as the page's
           year chart asks for it, and of every row, page after page
  record   CPU seconds per wall second of `nimbrel-tools record` on the simulated unit over a
           pseudo-terminal (after a warm-up, all its threads), alone, with --archive, with --http
           and 200 clients on /events, with MQTT every poll (--mqtt-interval 0 to mosquitto on a
           free port of 127.0.0.1), and with every one of them at once, each against a bare C
           reader of the same unit (bench/anchor_c_reader.c); and the main thread's wake-ups per
           frame (its voluntary context switches)

Usage: bench/ratios.py BUILD-FOLDER [--before OTHER-BUILD-FOLDER] [--rounds N]
                       [--only export,start,poll,history,record] [--seconds S] [--work DIR]
With --before, the other build (of an earlier commit, with this bench/ folder) runs in the same
rounds, interleaved, and its figures are printed first.
The poll figure uses QT_QPA_PLATFORM as given (bench/run sets offscreen), and so does the start
figure where Xvfb is missing or --no-display is given.
"""
import argparse
import os
import re
import selectors
import signal
import socket
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

FramesPerSecond = 1000 / 24  # the simulated unit's pace: a frame every 24 ms, back to back
EventClients = 200


def run(cmd, env=None):
    """Runs cmd to its end; returns (wall seconds, CPU seconds, standard output)."""
    t0 = time.perf_counter()
    p = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
    out = p.stdout.read()
    _, status, usage = os.wait4(p.pid, 0)
    wall = time.perf_counter() - t0
    p.returncode = os.waitstatus_to_exitcode(status)
    if p.returncode != 0:
        sys.exit(f"ratios: {' '.join(cmd)} ended with {p.returncode}")
    return wall, usage.ru_utime + usage.ru_stime, out.decode()


def cpuOfTasks(pid):
    """The CPU nanoseconds of every thread of a process so far."""
    total = 0
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/schedstat") as f:
                total += int(f.read().split()[0])
        except (OSError, ValueError, IndexError):
            pass  # a thread that ended meanwhile
    return total


def wakesOf(pid):
    """The voluntary context switches of a process's main thread so far."""
    with open(f"/proc/{pid}/task/{pid}/status") as f:
        for line in f:
            if line.startswith("voluntary_ctxt_switches:"):
                return int(line.split()[1])
    return 0


def freePort():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def startBroker(work):
    """Debian's mosquitto on a free port of 127.0.0.1; (process, address) or (None, None)."""
    path = shutil.which("mosquitto") or "/usr/sbin/mosquitto"
    if not os.access(path, os.X_OK):
        return None, None
    port = freePort()
    conf = os.path.join(work, "mosquitto.conf")
    with open(conf, "w") as f:
        f.write(f"listener {port} 127.0.0.1\npersistence false\nallow_anonymous true\n")
    broker = subprocess.Popen([path, "-c", conf], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    for _ in range(200):
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return broker, f"127.0.0.1:{port}"
        except OSError:
            time.sleep(0.05)
    broker.kill()
    broker.wait()
    return None, None


class EventReaders:
    """EventClients readers of /events on one thread, from eight loopback addresses (one
    address may hold only so many connections), reading and dropping what comes."""

    def __init__(self, port):
        self.stop = False
        self.socks = []
        request = b"GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/event-stream\r\n\r\n"
        self.sel = selectors.DefaultSelector()
        for i in range(EventClients):
            s = socket.socket()
            s.bind((f"127.0.1.{1 + i % 8}", 0))
            s.connect(("127.0.0.1", port))
            s.sendall(request)
            s.setblocking(False)
            self.sel.register(s, selectors.EVENT_READ)
            self.socks.append(s)
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        while not self.stop:
            for key, _ in self.sel.select(0.1):
                try:
                    if not key.fileobj.recv(65536):
                        self.sel.unregister(key.fileobj)
                except OSError:
                    self.sel.unregister(key.fileobj)

    def close(self):
        self.stop = True
        self.thread.join()
        for s in self.socks:
            s.close()


def recordSession(cmd, warm, seconds, clients=False):
    """Runs cmd (a recorder of the live stream, ended by SIGTERM) for warm + seconds; returns
    its CPU seconds per wall second over the last `seconds` and its main thread's wake-ups per
    frame of the unit."""
    p = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    port = []
    ready = threading.Event()

    def readErrors():  # the page's port from its line, and nothing left in the pipe
        for line in p.stderr:
            m = re.search(rb"page is at http://[^:]+:(\d+)/", line)
            if m and not port:
                port.append(int(m.group(1)))
                ready.set()
        ready.set()

    reader = threading.Thread(target=readErrors, daemon=True)
    reader.start()
    listeners = None
    try:
        if clients:
            ready.wait(30)
            if not port:
                sys.exit(f"ratios: {' '.join(cmd)} served no page")
            listeners = EventReaders(port[0])
        time.sleep(warm)
        if p.poll() is not None:
            sys.exit(f"ratios: {' '.join(cmd)} ended with {p.returncode}")
        c0, w0, t0 = cpuOfTasks(p.pid), wakesOf(p.pid), time.perf_counter()
        time.sleep(seconds)
        c1, w1, t1 = cpuOfTasks(p.pid), wakesOf(p.pid), time.perf_counter()
    finally:
        p.send_signal(signal.SIGTERM)
        p.wait()
        reader.join()
        if listeners:
            listeners.close()
    wall = t1 - t0
    return (c1 - c0) / 1e9 / wall, (w1 - w0) / (wall * FramesPerSecond)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--before")
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--only", default="export,start,poll,history,record")
    ap.add_argument("--seconds", type=float, default=5)
    ap.add_argument("--work", default=os.path.join(tempfile.gettempdir(), "nimbrel-ratios"))
    ap.add_argument("--no-display", action="store_true")
    a = ap.parse_args()
    builds = [os.path.abspath(b) for b in ([a.before] if a.before else []) + [a.build]]
    build = builds[-1]
    bench = os.path.join(build, "bench")
    only = a.only.split(",")
    os.makedirs(a.work, exist_ok=True)
    work = a.work

    # The files, made once and kept in the work folder for the next run.
    dfile = os.path.join(work, "NimbrelLD 03Jul05 14-30-59.txt")
    if "export" in only and not os.path.exists(dfile):
        run([os.path.join(bench, "bench_files"), "live", dfile, "1000000"])
    year = os.path.join(work, "year")
    archive = os.path.join(year, "year.sqlite")
    if "history" in only and not os.path.exists(archive):
        shutil.rmtree(year, ignore_errors=True)
        run([os.path.join(bench, "bench_files"), "year", year])
    folder = tempfile.mkdtemp(prefix="folder-", dir=work)

    # The start's display: Xvfb on a free display number, which it reports once it listens.
    display = None
    startEnv = None
    if "start" in only and not a.no_display and shutil.which("Xvfb"):
        reader, writer = os.pipe()
        display = subprocess.Popen(["Xvfb", "-displayfd", str(writer), "-screen", "0",
                                    "1280x1024x24", "-nolisten", "tcp"], pass_fds=(writer,),
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(writer)
        with os.fdopen(reader) as r:
            number = r.readline().strip()
        if number:
            startEnv = dict(os.environ, DISPLAY=":" + number, QT_QPA_PLATFORM="xcb")
        else:
            display.kill()
            display.wait()
            display = None

    unit = None
    if "poll" in only or "record" in only:
        unit = subprocess.Popen([os.path.join(build, "nimbrel-unit-sim")], stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL)
        pty = unit.stdout.readline().decode().strip()
    broker, mqtt = startBroker(work) if "record" in only else (None, None)

    def figuresOf(build):
        bench = os.path.join(build, "bench")
        tools = os.path.join(build, "nimbrel-tools")
        # figure: name -> (what, [(label, command, measure[, environment])]); measure takes
        # run()'s answer.
        cpu = lambda r: r[1]
        wall = lambda r: r[0]
        printed = lambda r: float(r[2].split()[0])
        # The probe's CPU seconds a second and, after them, its main thread's wake-ups a second.
        printedWakes = lambda r: (float(r[2].split()[0]),
                                  float(r[2].split()[1]) if len(r[2].split()) > 1 else None)
        figures = {}
        if "export" in only:
            csv = os.path.join(work, "export.csv")
            pfile = os.path.join(work, "NimbrelLP 03Jul05 20-00-00.txt")
            runs = [("export", [tools, "export", dfile, "--out", csv], cpu),
                    ("compile", [tools, "compile", dfile, pfile], cpu)]
            mawk = shutil.which("mawk")
            if mawk:
                # The lines of the D file as CSV rows: four values scaled, the rest as they are.
                script = ('BEGIN { FS = "\\t"; OFS = "," } NR > 4 && NF == 12 { '
                          'printf "%s,%.1f,%.1f,%.1f,%.1f,%s,%s,%s,%s,%s,%s\\r\\n", $12, '
                          '$2 / 81.92, $3 / 81.92, $4 / 40.96, $5 / 8.22, $6, $7, $8, $9, $10, $11 }')
                runs.append(("mawk", ["sh", "-c", f'exec {mawk} \'{script}\' "$0" > "$1"', dfile,
                                      os.path.join(work, "mawk.csv")], cpu))
            figures["export"] = ("export / compile, cpu-s (aim <= 1.2x)", runs)
        probe = os.path.join(bench, "nimbrel_probe")
        anchor = os.path.join(bench, "anchor_qt_labels")
        if "start" in only:
            on = "on Xvfb" if startEnv else f"on {os.environ.get('QT_QPA_PLATFORM', 'the display')}"
            figures["start"] = (f"start to the main window mapped / 30-label Qt program, wall-s, "
                                f"{on} (aim <= 1.2x)",
                                [("nimbrel", [probe, "--startup", "--simulate", "--folder", folder],
                                  wall, startEnv),
                                 ("anchor", [anchor, "--startup"], wall, startEnv)])
        if "poll" in only:
            sec = str(a.seconds)
            figures["poll"] = ("main window polling at 5 showings/s / 30 labels at 5 changes/s, "
                               "cpu-s/s (aim <= 1.5x)",
                               [("nimbrel", [probe, "--poll", "--seconds", sec, "--com2", pty,
                                             "--folder", folder], printedWakes),
                                ("anchor", [anchor, "--pace", "5", "--seconds", sec], printed)])
        if "history" in only:
            figures["history"] = ("/api/history of a year of one-minute rows, s (aim <= 0.5 s): "
                                  "the year chart (6-hour steps), every row in pages of 5,000",
                                  [("chart", [os.path.join(bench, "history_probe"), archive],
                                    printed),
                                   ("rows", [os.path.join(bench, "history_probe"), archive, "--rows"],
                                    printed)])
        if "record" in only:
            out = os.path.join(work, "record")
            os.makedirs(out, exist_ok=True)
            warm = 1.5
            secs = a.seconds

            def recorder(*extra, clients=False):
                def go():
                    shutil.rmtree(out, ignore_errors=True)
                    os.makedirs(out)
                    return recordSession([tools, "record", "--com2", pty, "--folder", out,
                                          *extra], warm, secs, clients)
                return go

            toArchive = ["--archive", os.path.join(out, "station.sqlite")]
            http = ["--http", "0"]
            every = ["--mqtt", mqtt, "--mqtt-interval", "0"] if mqtt else []
            runs = [("c-reader", lambda: recordSession(
                        [os.path.join(bench, "anchor_c_reader"), pty,
                         os.path.join(work, "c-reader.txt")], warm, secs), None),
                    ("record", recorder(), None),
                    ("archive", recorder(*toArchive), None),
                    ("http", recorder(*http, clients=True), None)]
            if mqtt:
                runs.append(("mqtt", recorder(*every), None))
            runs.append(("all", recorder(*toArchive, *http, *every, clients=True), None))
            figures["record"] = ("record / a bare C reader of the unit, cpu-s/s, and the main "
                                 "thread's wake-ups a frame (aim: record <= 1.2x at one wake a "
                                 "frame, all <= 2x); http: 200 /events clients; mqtt: every "
                                 "poll; all: archive, http and mqtt", runs)
        return figures

    # Figure by figure, the earlier build's run before this one's.
    figures = {}
    perBuild = [figuresOf(b) for b in builds]
    for k in perBuild[-1]:
        for b, f in zip(builds, perBuild):
            label = "" if len(builds) == 1 else ("before " if b != build else "after  ")
            figures[label + k] = f[k]
    try:
        values = {k: {r[0]: [] for r in runs} for k, (_, runs) in figures.items()}
        wakes = {}  # figure -> label -> the main thread's wake-ups a second, where told
        for k, (_, runs) in figures.items():  # the warm-up
            for r in runs:
                if not callable(r[1]):  # a session warms itself up
                    run(r[1], r[3] if len(r) > 3 else None)
        for _ in range(a.rounds):
            for k, (_, runs) in figures.items():
                # A start takes some 50 ms: five pairs a round steady its figure.
                for _ in range(5 if k.endswith("start") else 1):
                    for label, cmd, measure, *env in runs:
                        if callable(cmd):
                            values[k][label].append(cmd())
                        else:
                            got = measure(run(cmd, env[0] if env else None))
                            if isinstance(got, tuple):
                                got, w = got
                                if w is not None:
                                    wakes.setdefault(k, {}).setdefault(label, []).append(w)
                            values[k][label].append(got)
    finally:
        for child in (unit, display, broker):
            if child:
                child.kill()
                child.wait()
        shutil.rmtree(folder, ignore_errors=True)

    print(f"median of {a.rounds} interleaved rounds")
    for k, (what, runs) in figures.items():
        v = values[k]
        if k.endswith("record"):
            anchor = v[runs[0][0]]
            parts = []
            for label, *_ in runs:
                cpu = statistics.median(x[0] for x in v[label])
                wakes = statistics.median(x[1] for x in v[label])
                part = f"{label} {cpu:.4f} ({wakes:.2f} wakes/frame)"
                if label != runs[0][0]:
                    ratio = statistics.median(x[0] / y[0] for x, y in zip(v[label], anchor))
                    part += f" {ratio:.2f}x"
                parts.append(part)
            print(f"{k:15s} {'; '.join(parts)}    [{what}]")
            continue
        first = runs[0][0]
        parts = [f"{r[0]} {statistics.median(v[r[0]]):.4f}" +
                 (f" ({statistics.median(wakes[k][r[0]]):.0f} wakes/s)"
                  if r[0] in wakes.get(k, {}) else "") for r in runs]
        line = f"{k:15s} {', '.join(parts)}"
        for label, *_ in runs[1:] if not k.endswith("history") else []:
            ratios = [x / y for x, y in zip(v[first], v[label])]
            line += f"; {first}/{label} {statistics.median(ratios):.2f}x"
        print(f"{line}    [{what}]")


if __name__ == "__main__":
    main()
