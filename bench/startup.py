#!/usr/bin/env python3
"""Start-up figures: time from spawning Korvana to its main window drawn by the event loop for
the first time, and peak memory at that point, side by side with a bare Qt window holding a
tree view (the yardstick), in window mode and in list mode (an empty download list, three at
once). Runs alternate between the two so that a noisy machine slows both alike; each run has
settings, data and temporary folders of its own, empty, as on a first start. Medians and
spreads of repeated runs, on the offscreen platform and, where Xvfb is installed, on a real X
server.

usage: bench/startup.py BUILD_DIR [RUNS] [window|list ...]
"""
import os
import select
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def measure_once(probe, env, follows=None):
    """Milliseconds from spawn to the probe's line, and its peak memory in MB; with follows,
    that file is the user's follows.json."""
    with tempfile.TemporaryDirectory() as tmp:
        run_env = dict(env, TMPDIR=tmp)
        for name in ('config', 'data', 'cache', 'runtime'):
            os.makedirs(os.path.join(tmp, name), mode=0o700)
        if follows:
            os.makedirs(os.path.join(tmp, 'data', 'korvana'), mode=0o700)
            shutil.copyfile(follows, os.path.join(tmp, 'data', 'korvana', 'follows.json'))
        run_env.update(XDG_CONFIG_HOME=os.path.join(tmp, 'config'),
                       XDG_DATA_HOME=os.path.join(tmp, 'data'),
                       XDG_CACHE_HOME=os.path.join(tmp, 'cache'),
                       XDG_RUNTIME_DIR=os.path.join(tmp, 'runtime'))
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


MODES = {'window': 'window', 'list': 'list:3'}


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else 'build'
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 21
    modes = sys.argv[3:] or list(MODES)
    probe = os.path.join(build, 'bench', 'startup_probe')
    bare = os.path.join(build, 'bench', 'bare_window_probe')
    base = {k: v for k, v in os.environ.items()
            if not k.startswith('QT_') and not k.startswith('KORVANA_')}
    base['LANG'] = 'C.UTF-8'
    base.pop('DBUS_SESSION_BUS_ADDRESS', None)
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
        for mode in modes:
            for name, env in configs:
                try:
                    figures = measure([probe, bare], dict(env, KORVANA_DOWNLOADS=MODES[mode]), runs)
                except subprocess.TimeoutExpired:
                    print(f'  {mode} mode, {name}: no answer (the no-connection question is waiting)')
                    continue
                print(f'  {mode} mode, {name}')
                for label, p in (('Korvana', probe), ('bare Qt tree view', bare)):
                    median, peak, lo, hi = figures[p]
                    print(f'    {label:20s} {median:7.1f} ms ({lo:.1f}..{hi:.1f})   {peak:6.1f} MB')
                print(f'    ratio {figures[probe][0] / figures[bare][0]:.2f}')
    finally:
        if xvfb:
            xvfb.terminate()


if __name__ == '__main__':
    main()
