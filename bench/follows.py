#!/usr/bin/env python3
"""The follows file's figures: a file of 500 follows with 50,000 seen ids in all (as
follows_probe writes it), read as start-up reads it, each read in a process of its own:
the resident memory it adds over an empty start (no file), at the end and at its peak, and
the milliseconds ReadFollows takes, beside start-up's own time to the window drawn (window
mode, offscreen, as bench/startup.py measures it; and with the file in place, which Korvana
reads once the window is drawn) and beside the same file read through Qt's
JSON document, as it was read before. Runs alternate so that a busy machine slows all alike.
Medians and spreads (min..max).

usage: bench/follows.py BUILD_DIR [RUNS]
"""
import os
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import startup  # noqa: E402  (its measure_once times one start-up)


def probe_once(probe, mode, path):
    """The probe's figures for one read: {name: number}."""
    line = subprocess.run([probe, mode, path], check=True, capture_output=True,
                          text=True).stdout.strip()
    figures = dict(pair.split('=') for pair in line.split())
    return {k: float(v) for k, v in figures.items()}


def spread(values, unit, digits=1):
    return (f'{statistics.median(values):.{digits}f} {unit} '
            f'({min(values):.{digits}f}..{max(values):.{digits}f})')


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else 'build'
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 21
    probe = os.path.join(build, 'bench', 'follows_probe')
    window = os.path.join(build, 'bench', 'startup_probe')
    env = {k: v for k, v in os.environ.items()
           if not k.startswith('QT_') and not k.startswith('KORVANA_')}
    env.update(LANG='C.UTF-8', QT_QPA_PLATFORM='offscreen', KORVANA_ASSUME_ONLINE='1',
               KORVANA_DOWNLOADS='window')
    env.pop('DBUS_SESSION_BUS_ADDRESS', None)
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, 'follows.json')
        subprocess.run([probe, 'write', path], check=True)
        size = os.path.getsize(path)
        samples = {name: {'ms': [], 'rss': [], 'peak': []} for name in ('none', 'read', 'document')}
        starts = []
        with_follows = []
        for _ in range(runs):
            starts.append(startup.measure_once(window, env)[0])
            with_follows.append(startup.measure_once(window, env, follows=path)[0])
            for name, mode, file in (('none', 'read', path + '.none'), ('read', 'read', path),
                                     ('document', 'document', path)):
                f = probe_once(probe, mode, file)
                samples[name]['ms'].append(f['ms'])
                samples[name]['rss'].append((f['rss_after_kb'] - f['rss_before_kb']) / 1024)
                samples[name]['peak'].append((f['peak_after_kb'] - f['peak_before_kb']) / 1024)
    print(f'follows.json of 500 follows, 50,000 seen ids ({size / 1e6:.2f} MB), {runs} runs each '
          '(median, min..max)')
    for name, label in (('none', 'empty start (no file)'), ('read', 'ReadFollows'),
                        ('document', "through Qt's JSON document")):
        s = samples[name]
        print(f'  {label:28s} {spread(s["ms"], "ms", 2)}   memory added '
              f'{spread(s["rss"], "MiB", 2)}, at its peak {spread(s["peak"], "MiB", 2)}')
    start = statistics.median(starts)
    load = statistics.median(samples['read']['ms'])
    print(f'  start-up to the window drawn  {spread(starts, "ms")}')
    print(f'  start-up with the read       {start + load:.1f} ms: ratio {(start + load) / start:.3f}'
          ' (were it read before the window is drawn)')
    # Korvana reads its follows once the window is drawn: start-up with the file in place.
    print(f'  start-up with the file there  {spread(with_follows, "ms")}: ratio '
          f'{statistics.median(with_follows) / start:.3f}')


if __name__ == '__main__':
    main()
