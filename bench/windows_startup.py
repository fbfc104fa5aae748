#!/usr/bin/env python3
"""The Windows build's start-up beside the Linux build's and beside a bare Qt window's under Wine: time from spawning korvana.exe under
Wine, and build/shell/korvana, to the main window shown on one private X server (the same
yardstick for both: the first look at the server that finds a visible window titled " Korvana vVERSION",
asked every 5 ms). Runs alternate so that a busy machine slows both alike; medians, min..max.
A warm Wine server is kept running between runs, as a Windows session has its system running.

usage: bench/windows_startup.py LINUX_BUILD WINDOWS_FOLDER [RUNS]
  WINDOWS_FOLDER is the folder scripts/windows test runs from (build-windows/test-run), which
  holds the bare Qt window (bare_window.exe) beside korvana.exe.
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time


def shown(display, title):
    found = subprocess.run(['xdotool', 'search', '--onlyvisible', '--name', title],
                           env=dict(os.environ, DISPLAY=display), capture_output=True, text=True)
    return found.returncode == 0 and found.stdout.strip() != ''


def measure_once(command, title, env, display):
    with tempfile.TemporaryDirectory() as tmp:
        start = time.perf_counter()
        proc = subprocess.Popen(command, env=dict(env, TMPDIR=tmp), stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        try:
            while not shown(display, title):
                if time.perf_counter() - start > 60:
                    raise SystemExit(f'{command[0]}: no window within a minute')
                time.sleep(0.005)
            return (time.perf_counter() - start) * 1000
        finally:
            proc.kill()
            proc.wait()
            while shown(display, title):
                time.sleep(0.01)


def main():
    linux_build, windows_folder = sys.argv[1], sys.argv[2]
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 11
    with tempfile.TemporaryDirectory() as scratch:
        read_end, write_end = os.pipe()
        xvfb = subprocess.Popen(['Xvfb', '-displayfd', str(write_end), '-screen', '0',
                                 '1280x1024x24', '-nolisten', 'tcp'], pass_fds=(write_end,),
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as answer:
            display = ':' + answer.readline().strip()
        env = {k: v for k, v in os.environ.items() if not k.startswith('QT_')}
        env.update(DISPLAY=display, LANG='C.UTF-8', KORVANA_ASSUME_ONLINE='1',
                   WINEPREFIX=os.path.join(scratch, 'wine'), WINEDEBUG='-all',
                   WINEDLLOVERRIDES='mscoree,mshtml=')
        subprocess.run(['wineboot', '-i'], env=env, capture_output=True)
        # The Wine server stays up between runs, as Windows' own services do.
        server = subprocess.Popen(['wineserver', '-p', '-f'], env=env)
        korvana = '^ Korvana v'
        programs = {
            'Korvana, Linux build': ([os.path.join(linux_build, 'shell', 'korvana')], korvana),
            'Korvana, Windows build under Wine': (
                ['wine', os.path.join(windows_folder, 'korvana.exe')], korvana),
            'bare Qt window, Windows build under Wine': (
                ['wine', os.path.join(windows_folder, 'bare_window.exe')], '^Bare Qt window$'),
        }
        for command, title in programs.values():
            measure_once(command, title, env, display)  # Wine's first start writes its registry
        samples = {name: [] for name in programs}
        for _ in range(runs):
            for name, (command, title) in programs.items():
                samples[name].append(measure_once(command, title, env, display))
        print(f'spawn to the main window shown on Xvfb, {runs} runs each (median, min..max)')
        for name, values in samples.items():
            print(f'  {name:42} {statistics.median(values):6.0f} ms  '
                  f'({min(values):.0f}..{max(values):.0f})')
        median = {name: statistics.median(values) for name, values in samples.items()}
        names = list(programs)
        print(f'  Windows build under Wine / Linux build: {median[names[1]] / median[names[0]]:.2f}x;'
              f' / the bare Qt window under Wine: {median[names[1]] / median[names[2]]:.2f}x')
        subprocess.run(['wineserver', '-k'], env=env)
        server.wait()
        xvfb.kill()


if __name__ == '__main__':
    main()
