#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Figures for donivera-sandbox under slow and many connections, on loopback only.

Usage: bench/sandbox/exhaust.py [path/to/donivera-sandbox] [extra sandbox options...]

slow heads: 128 connections from 127.0.0.1 send their request head one byte a second; then one
  request from 127.0.0.1 and one from 127.0.0.2 are timed (each gives up after 40 s).
burst: 2000 connections at once, one request each; how many were answered, the slowest, and the
  kernel's listen overflows meanwhile.
EXHAUST_PHASES="burst" runs one of the two. It prints figures only; there is no pass or fail. Every loop is bounded in count and time.
"""
import os
import re
import select
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time

EXE = sys.argv[1] if len(sys.argv) > 1 else "build/release/tools/sandbox/donivera-sandbox"
EXTRA = sys.argv[2:]
CTX = ssl.create_default_context()
CTX.check_hostname = False
CTX.verify_mode = ssl.CERT_NONE
HEAD = b"GET /_sandbox/health HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n"


def start():
    work = tempfile.TemporaryDirectory()
    proc = subprocess.Popen([EXE, "--quiet", "--ca-out", work.name + "/ca.pem"] + EXTRA,
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    port = None
    for line in proc.stdout:
        m = re.match(r"export DONIVERA_SANDBOX_API_HOST=localhost:(\d+)", line)
        if m:
            port = int(m.group(1))
        if line.strip() == "ready":
            break
    return proc, port, work


def stop(proc):
    proc.terminate()
    try:
        proc.wait(timeout=20)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


def connect(port, source=None, timeout=40):
    raw = socket.create_connection(("127.0.0.1", port), timeout=timeout,
                                   source_address=(source, 0) if source else None)
    return CTX.wrap_socket(raw)


def timed_request(port, source=None, timeout=40):
    started = time.monotonic()
    try:
        conn = connect(port, source, timeout)
        conn.sendall(HEAD)
        answer = conn.recv(64)
        conn.close()
        outcome = answer[:12].decode(errors="replace") or "closed"
    except Exception as e:  # a dropped or timed-out connection is a figure too
        outcome = type(e).__name__
    return time.monotonic() - started, outcome


def overflows():
    out = subprocess.run(["nstat", "-az", "TcpExtListenOverflows"], capture_output=True,
                         text=True).stdout
    m = re.search(r"TcpExtListenOverflows\s+(\d+)", out)
    return int(m.group(1)) if m else -1


def slow_heads(port):
    conns = []
    stop_at = time.monotonic() + 45

    def opener():
        for _ in range(128):
            try:
                c = connect(port, timeout=45)
                c.sendall(b"GET /v3/ngos HTTP/1.1\r\n")
                conns.append(c)
            except Exception:
                pass

    def trickler():
        while time.monotonic() < stop_at:
            for c in list(conns):
                try:
                    c.sendall(b"x")
                except Exception:
                    conns.remove(c)
            time.sleep(1)

    threading.Thread(target=opener, daemon=True).start()
    time.sleep(3)
    threading.Thread(target=trickler, daemon=True).start()
    held = len(conns)
    same = timed_request(port)
    other = timed_request(port, "127.0.0.2")
    print(f"exhaust: slow heads: {held} of 128 slow connections held after 3 s; "
          f"then a request from 127.0.0.1 took {same[0]:.1f} s ({same[1]}), "
          f"from 127.0.0.2 {other[0]:.1f} s ({other[1]})")
    for c in conns:
        c.close()


def burst(port):
    # Every SYN first, from one thread, as fast as the kernel takes them; then the TLS
    # exchanges on a pool of threads.
    before = overflows()
    pending = []
    started = time.monotonic()
    for _ in range(2000):
        raw = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        raw.setblocking(False)
        raw.connect_ex(("127.0.0.1", port))
        pending.append(raw)
    results = []
    lock = threading.Lock()

    def worker():
        while True:
            with lock:
                if not pending:
                    return
                raw = pending.pop(0)  # in the order they connected, as the server takes them
            try:
                raw.settimeout(60)
                waiter = select.poll()
                waiter.register(raw, select.POLLOUT)
                waiter.poll(60_000)
                conn = CTX.wrap_socket(raw)
                conn.sendall(HEAD)
                answer = conn.recv(64)[:12].decode(errors="replace") or "closed"
                conn.close()
            except Exception as e:
                answer = type(e).__name__
            with lock:
                results.append((time.monotonic() - started, answer))

    threads = [threading.Thread(target=worker, daemon=True) for _ in range(64)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(timeout=120)
    answered = sum(1 for _, o in results if o.startswith("HTTP/1.1 200"))
    slowest = max((s for s, _ in results), default=0)
    kinds = {}
    for _, o in results:
        kinds[o] = kinds.get(o, 0) + 1
    print(f"exhaust: burst: {answered} of 2000 answered; the last after {slowest:.1f} s; "
          f"listen overflows {overflows() - before} (counted machine-wide); outcomes {kinds}")


PHASES = {"slow": slow_heads, "burst": burst}
for phase in [PHASES[p] for p in (os.environ.get("EXHAUST_PHASES") or "slow burst").split()]:
    proc, port, work = start()
    try:
        phase(port)
    finally:
        stop(proc)
        work.cleanup()
