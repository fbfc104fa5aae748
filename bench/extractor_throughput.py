#!/usr/bin/env python3
"""Download throughput of download.py through yt-dlp's extractors (extract_info) against the
direct path it had before (its own page fetch and HTML5 reading, then yt-dlp's downloader),
on the same large file from the local service. The two run in turn, several times, in one
run; medians and their ratio are printed.

usage: bench/extractor_throughput.py [MEGABYTES] [RUNS] [OLD_REVISION]

OLD_REVISION is the git revision whose download.py (shell/payload/ before, download/ now) is the direct path
(default 7875586^, the last one before extract_info).
"""
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PYTHON = '/usr/bin/python3'


def main():
    megabytes = int(sys.argv[1]) if len(sys.argv) > 1 else 200
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    revision = sys.argv[3] if len(sys.argv) > 3 else '44989b4^'
    work = tempfile.mkdtemp()
    service = None
    try:
        old = os.path.join(work, 'download_direct.py')
        with open(old, 'wb') as f:
            f.write(subprocess.check_output(['git', '-C', ROOT, 'show',
                                             revision + ':shell/payload/download.py']))
        new = os.path.join(ROOT, 'download', 'download.py')
        catalog = os.path.join(work, 'catalog')
        os.makedirs(os.path.join(catalog, 'media'))
        with open(os.path.join(catalog, 'media', 'big.flv'), 'wb') as f:
            block = os.urandom(1 << 20)
            for _ in range(megabytes):
                f.write(block)
        with open(os.path.join(catalog, 'catalog.json'), 'w') as f:
            json.dump({'videos': [{'id': 'big', 'title': 'Big', 'tags': ['big'],
                                   'length_seconds': 1, 'rating_avg': '1', 'upload_time': 0,
                                   'media': {'flv': 'media/big.flv'}}]}, f)
        service = subprocess.Popen([PYTHON, os.path.join(ROOT, 'service', 'korvana_service.py'),
                                    '--port', '0', '--catalog', catalog],
                                   stdout=subprocess.PIPE, text=True)
        port = int(service.stdout.readline().split()[1])
        page = 'http://127.0.0.1:%d/watch?v=big' % port
        times = {'direct': [], 'extractors': []}
        transfer = {'direct': [], 'extractors': []}
        for _ in range(runs):
            for name, script in (('direct', old), ('extractors', new)):
                out = os.path.join(work, 'out')
                os.makedirs(out, exist_ok=True)
                start = time.perf_counter()
                child = subprocess.Popen([PYTHON, script, '-o', 'download.flv', page], cwd=out,
                                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
                found = None
                for line in child.stdout:
                    if found is None and line.startswith(b'Video data found at '):
                        found = time.perf_counter()
                child.wait()
                elapsed = time.perf_counter() - start
                if child.returncode != 0 or found is None:
                    raise SystemExit('%s failed' % name)
                transfer[name].append(megabytes / (time.perf_counter() - found))
                if os.path.getsize(os.path.join(out, 'download.flv')) != megabytes << 20:
                    raise SystemExit('%s wrote the wrong size' % name)
                shutil.rmtree(out)
                times[name].append(megabytes / elapsed)
        print('download.py on %d MB from loopback, %d runs each (median MB/s)' % (megabytes, runs))
        for label, figures in (('whole run, from start to end', times),
                               ('transfer only, from "Video data found" to end', transfer)):
            print(' %s:' % label)
            for name in ('direct', 'extractors'):
                print('  %-11s %7.1f MB/s (%s)' % (name, statistics.median(figures[name]),
                                                   ', '.join('%.1f' % t for t in figures[name])))
            print('  ratio extractors/direct: %.3f' % (statistics.median(figures['extractors']) /
                                                       statistics.median(figures['direct'])))
    finally:
        if service:
            service.terminate()
            service.wait()
        shutil.rmtree(work)


if __name__ == '__main__':
    main()
