#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""List-mode download figures, each the median of runs taken side by side in one run:

  batch     20 videos of 2 MB from a loopback service: Korvana's list with 3 and with 1 at once,
            against yt-dlp -a LIST (one process, one after another), the same MPEG-4 form
  firstbyte from the click to the first bytes of a batch's second download: downloaders started
            ahead with the extractor named (list mode) against neither (a downloader per video)
  cpu       Korvana's own CPU, children apart, with 3 downloads at 10 MB/s each, the list shown
  resume    Korvana killed with SIGKILL at half of a 50 MB video and started again: all bytes the
            service sent, over the video's size
  memory    Korvana's resident memory with 100 rows in the download list (and in window mode)

usage: bench/download_list.py BUILD-FOLDER [RUNS]
"""
import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SERVICE = os.path.join(HERE, '..', 'service', 'korvana_service.py')
PYTHON = '/usr/bin/python3'


def catalog(folder, sizes):
    os.makedirs(os.path.join(folder, 'media'), exist_ok=True)
    videos = []
    for i, size in enumerate(sizes):
        with open(os.path.join(folder, 'media', 'm%d.mp4' % i), 'wb') as f:
            f.write(os.urandom(size))
        videos.append({'id': 'm%d' % i, 'title': 'Media %d' % i, 'tags': ['media'],
                       'length_seconds': 10, 'rating_avg': '3.0', 'upload_time': 1167609600,
                       'media': {'mp4': 'media/m%d.mp4' % i}})
    with open(os.path.join(folder, 'catalog.json'), 'w') as f:
        json.dump({'videos': videos}, f)
    return folder


class Service:
    def __init__(self, folder, *options):
        self.process = subprocess.Popen([PYTHON, SERVICE, '--port', '0', '--catalog', folder,
                                         *options], stdout=subprocess.PIPE, text=True)
        self.host = '127.0.0.1:%s' % self.process.stdout.readline().split()[1]

    def stop(self):
        self.process.terminate()
        self.process.wait()


def fresh(folder):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    return folder


def timed(argv):
    start = time.monotonic()
    subprocess.run(argv, check=True, stdout=subprocess.DEVNULL)
    return time.monotonic() - start


def probe(build, *args):
    out = subprocess.run([os.path.join(build, 'bench', 'list_probe'), *args], check=True,
                         stdout=subprocess.PIPE, text=True,
                         env=dict(os.environ, QT_QPA_PLATFORM='offscreen')).stdout
    return [float(x) for x in out.split()]


def batch(build, root, runs):
    service = Service(catalog(os.path.join(root, 'batch'), [2 * 1000 * 1000] * 20))
    listing = os.path.join(root, 'list.txt')
    with open(listing, 'w') as f:
        f.writelines('http://%s/watch?v=m%d\n' % (service.host, i) for i in range(20))
    out = os.path.join(root, 'out')
    times = {'list:3': [], 'list:1': [], 'yt-dlp -a': []}
    try:
        for _ in range(runs):
            times['list:3'].append(probe(build, 'batch', service.host, '20', '3', fresh(out))[0])
            times['list:1'].append(probe(build, 'batch', service.host, '20', '1', fresh(out))[0])
            times['yt-dlp -a'].append(timed([PYTHON, '-m', 'yt_dlp', '-q', '--no-warnings',
                                             '-f', 'mp4', '-a', listing, '-o',
                                             os.path.join(fresh(out), '%(id)s.%(ext)s')]))
    finally:
        service.stop()
    base = statistics.median(times['yt-dlp -a'])
    print('batch of 20 x 2 MB (median of %d):' % runs)
    for name, values in times.items():
        print('  %-10s %6.2f s  %.2fx of yt-dlp -a' % (name, statistics.median(values),
                                                     statistics.median(values) / base))


def firstbyte(build, root, runs):
    service = Service(catalog(os.path.join(root, 'first'), [2 * 1000 * 1000] * 2))
    out = os.path.join(root, 'out')
    warm, cold = [], []
    try:
        for _ in range(runs):
            warm.append(probe(build, 'firstbyte', service.host, 'warm', fresh(out))[0])
            cold.append(probe(build, 'firstbyte', service.host, 'cold', fresh(out))[0])
    finally:
        service.stop()
    print('click to first bytes of the 2nd download (median of %d): warm %.0f ms, cold %.0f ms'
          % (runs, statistics.median(warm), statistics.median(cold)))


def cpu(build, root, runs):
    service = Service(catalog(os.path.join(root, 'cpu'), [60 * 1000 * 1000] * 3),
                      '--rate', '10000000')
    out = os.path.join(root, 'out')
    shares, rates = [], []
    try:
        for _ in range(runs):
            share, rate = probe(build, 'cpu', service.host, '3', fresh(out))
            shares.append(share)
            rates.append(rate)
    finally:
        service.stop()
    print('Korvana\'s own CPU with 3 downloads running (median of %d): %.2f%% of a core '
          '(%.1f MB/s each)' % (runs, 100 * statistics.median(shares), statistics.median(rates)))


def korvana_env(root, port, mode):
    env = dict(os.environ, QT_QPA_PLATFORM='offscreen', KORVANA_ASSUME_ONLINE='1',
               KORVANA_DOWNLOADS=mode, KORVANA_API_HOST='127.0.0.1:%d' % port,
               KORVANA_PYTHON=PYTHON, XDG_CONFIG_HOME=os.path.join(root, 'config'),
               XDG_DATA_HOME=os.path.join(root, 'data'), XDG_CACHE_HOME=os.path.join(root, 'cache'),
               TMPDIR=os.path.join(root, 'tmp'))
    env.pop('DBUS_SESSION_BUS_ADDRESS', None)
    env.pop('DISPLAY', None)
    for name in ('config', 'data/korvana', 'cache', 'tmp', 'saved'):
        os.makedirs(os.path.join(root, name), exist_ok=True)
    return env


def row(i, port, root, state='queued'):
    """Row number i (from 1) of a list, for video m<i-1>."""
    video = i - 1
    return {'id': str(i), 'title': 'Media %d' % video, 'source': 'Demo', 'extractor': 'Generic',
            'videoId': 'm%d' % video, 'url': 'http://127.0.0.1:%d/watch?v=m%d' % (port, video),
            'target': os.path.join(root, 'saved', 'Media %d' % video), 'format': 'mp4',
            'login': False, 'user': '', 'state': state, 'reason': '',
            'savedPath': os.path.join(root, 'saved', 'Media %d.mp4' % video) if state == 'done' else '',
            'done': 0, 'total': -1, 'finishedAt': int(time.time())}


def write_list(root, rows):
    with open(os.path.join(root, 'data/korvana/downloads.json'), 'w') as f:
        json.dump({'version': 1, 'nextId': str(len(rows) + 1), 'downloads': rows}, f)


def wait_for(check, limit):
    end = time.monotonic() + limit
    while time.monotonic() < end:
        if check():
            return True
        time.sleep(0.02)
    raise RuntimeError('timed out')


def resume(build, root, runs):
    size = 50 * 1000 * 1000
    folder = catalog(os.path.join(root, 'resume'), [size])
    ratios = []
    for run in range(runs):
        home = fresh(os.path.join(root, 'home%d' % run))
        sent_log = os.path.join(home, 'sent.log')
        service = Service(folder, '--rate', '20000000', '--sent-log', sent_log)
        port = int(service.host.split(':')[1])
        try:
            env = korvana_env(home, port, 'list:3')
            write_list(home, [row(1, port, home)])
            part = os.path.join(home, 'cache/korvana/partial/1/download.mp4.part')
            first = subprocess.Popen([os.path.join(build, 'shell', 'korvana')], env=env)
            try:
                wait_for(lambda: os.path.exists(part) and os.path.getsize(part) >= size // 2, 60)
            finally:
                first.send_signal(signal.SIGKILL)
                first.wait()
            second = subprocess.Popen([os.path.join(build, 'shell', 'korvana')], env=env)
            saved = os.path.join(home, 'saved', 'Media 0.mp4')
            try:
                wait_for(lambda: os.path.exists(saved), 120)
            finally:
                second.terminate()
                second.wait()
            time.sleep(0.3)
            with open(sent_log) as f:
                sent = sum(json.loads(line)['sent'] for line in f)
            if os.path.getsize(saved) != size:
                raise RuntimeError('the resumed video is not whole')
            ratios.append(sent / size)
        finally:
            service.stop()
    print('resume after SIGKILL at half of 50 MB (median of %d): %.3fx of its size fetched'
          % (runs, statistics.median(ratios)))


def rss_kib(pid):
    with open('/proc/%d/status' % pid) as f:
        for line in f:
            if line.startswith('VmRSS:'):
                return int(line.split()[1])
    return -1


def memory(build, root, runs):
    figures = {'list:3': [], 'window': []}
    for run in range(runs):
        for mode in figures:
            home = fresh(os.path.join(root, 'mem%d%s' % (run, mode[0])))
            env = korvana_env(home, 9, mode)
            write_list(home, [row(i, 9, home, 'done') for i in range(1, 101)])
            process = subprocess.Popen([os.path.join(build, 'shell', 'korvana')], env=env)
            time.sleep(4)
            figures[mode].append(rss_kib(process.pid) / 1024)
            process.terminate()
            process.wait()
    print('resident memory with 100 rows in the list (median of %d): list %.1f MiB, '
          'window mode (no list) %.1f MiB' % (runs, statistics.median(figures['list:3']),
                                              statistics.median(figures['window'])))


def main():
    build = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    root = tempfile.mkdtemp(prefix='korvana-bench-')
    try:
        batch(build, root, runs)
        firstbyte(build, root, runs)
        cpu(build, root, max(3, runs // 2))
        resume(build, root, max(3, runs // 2))
        memory(build, root, runs)
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == '__main__':
    main()
