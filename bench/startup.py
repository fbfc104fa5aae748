#!/usr/bin/env python3
"""Start-up figures: time from spawning Korvana to its main window drawn, and peak memory at
that point, side by side with a bare Qt window holding a tree view (the yardstick). Runs
alternate between the two so that a noisy machine slows both alike. Medians of repeated
runs, on the offscreen platform and, where Xvfb is installed, on a real X server.

usage: bench/startup.py BUILD_DIR [RUNS]
"""
import os
import select
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def measure_once(probe, env):
    """Milliseconds from spawn to the probe's line, and its peak memory in MB."""
    with tempfile.TemporaryDirectory() as tmp:
        run_env = dict(env, TMPDIR=tmp)
        start = time.perf_counter()
        proc = subprocess.Popen([probe], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                env=run_env, text=True)
        if not select.select([proc.stdout], [], [], 10)[0]:
            proc.kill()
            proc.wait()
            raise subprocess.TimeoutExpired(probe, 10)
        line = proc.stdout.readline()
        elapsed = time.perf_counter() - start
        proc.wait(timeout=30)
        if not line.startswith('ready'):
            raise SystemExit(f'probe did not start: {line!r}')
        return elapsed * 1000, int(line.split('peak_kb=')[1]) / 1024


def measure(probes, env, runs):
    """Alternating runs of each probe; per probe (median ms, median peak MB, min, max)."""
    samples = {p: ([], []) for p in probes}
    for _ in range(runs):
        for p in probes:
            t, m = measure_once(p, env)
            samples[p][0].append(t)
            samples[p][1].append(m)
    return {p: (statistics.median(t), statistics.median(m), min(t), max(t))
            for p, (t, m) in samples.items()}


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else 'build'
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 21
    probe = os.path.join(build, 'bench', 'startup_probe')
    bare = os.path.join(build, 'bench', 'bare_window_probe')
    base = {k: v for k, v in os.environ.items() if not k.startswith('QT_')}
    base['LANG'] = 'C.UTF-8'
    configs = [('offscreen, online assumed', dict(base, QT_QPA_PLATFORM='offscreen', KORVANA_ASSUME_ONLINE='1')),
               ('offscreen, system asked', dict(base, QT_QPA_PLATFORM='offscreen'))]
    xvfb = None
    if shutil.which('Xvfb'):
        xvfb = subprocess.Popen(['Xvfb', ':97', '-screen', '0', '1280x1024x24'],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(1)
        configs.append(('X server (Xvfb), online assumed', dict(base, DISPLAY=':97', QT_QPA_PLATFORM='xcb', KORVANA_ASSUME_ONLINE='1')))
    try:
        # The connection question would wait for an answer: measure "system asked" only where
        # the system says we are online.
        print(f'start-up to the window drawn, {runs} runs each (median, min..max); peak memory (median)')
        for name, env in configs:
            try:
                figures = measure([probe, bare], env, runs)
            except subprocess.TimeoutExpired:
                print(f'  {name}: no answer (the no-connection question is waiting)')
                continue
            print(f'  {name}')
            for label, p in (('Korvana', probe), ('bare Qt tree view', bare)):
                median, peak, lo, hi = figures[p]
                print(f'    {label:20s} {median:7.1f} ms ({lo:.1f}..{hi:.1f})   {peak:6.1f} MB')
            print(f'    ratio {figures[probe][0] / figures[bare][0]:.2f}')
    finally:
        if xvfb:
            xvfb.terminate()


if __name__ == '__main__':
    main()
