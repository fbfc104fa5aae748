#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""List-mode download figures. Every batch figure is the whole program from its launch to the
last file on disk (the downloaders' start, the list's reading and writing included), taken
in pairs A B A B with the reference in the same run; each line gives the median and the
spread (lowest to highest) of the runs.

  batch     COUNT videos of 200 KB (20, 100, 500) with 3 at once: Korvana started on a list of
            queued rows, against yt-dlp -a LIST (one process, one after another, the same
            MPEG-4 form) and one curl fetching the media files themselves; and the time each
            further video adds, from 20 to 100 and from 100 to 500
  slots     20 videos of 2 MB with 10 at once against 1 at once
  big       one video of 1 GB: throughput and CPU (Korvana with its downloaders) against curl
  history   start-up (spawn to the window drawn) and peak memory with 10,000 finished rows in
            the list against an empty list
  firstbyte to the first bytes of a batch's second download, in a running Korvana: from the
            folder chooser's answer in list mode's window, its downloaders started as it starts
            them and the extractor named (warm), against the adding with neither (cold)
  cpu       Korvana's own CPU, children apart, with 3 downloads at 10 MB/s each, the list shown
  lateness  the window thread's longest wait (a 1 ms timer's lateness) during a batch of 500
            videos of 200 KB, 3 at once, the list shown: its file kept against no file kept,
            and with KORVANA_BENCH_REFERENCE=OTHER-BUILD-FOLDER against that build too
  resume    Korvana killed with SIGKILL at half of a 50 MB video and started again: all bytes the
            service sent, over the video's size
  memory    Korvana's resident memory with 100 rows in the download list (and in window mode)
  extras    20 real MPEG-4 videos of about 2 MB, 3 at once, launch to last file: title and cover
            put in (the default) and with nothing put in, against the build before the format
            choice and the extras, KORVANA_BENCH_REFERENCE=OTHER-BUILD-FOLDER (needs ffmpeg)
  peertube  100 PeerTube videos of about 2 MB (real MPEG-4), 3 at once, from the click that
            adds them to the last one saved, the title put in (the settings at first) and
            nothing put in, against one curl fetching the same files one after another; with
            KORVANA_BENCH_REFERENCE=OTHER-BUILD-FOLDER against that build too (its
            bench/list_probe; needs ffmpeg)

usage: bench/download_list.py BUILD-FOLDER [RUNS] [FIGURE ...]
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
    # The list's file, the settings and the partial files of a run of its own, never the
    # user's.
    home = fresh(os.path.join(os.path.dirname(os.path.abspath(args[-1])), 'probe-home'))
    env = dict(os.environ, QT_QPA_PLATFORM='offscreen')
    env.pop('DBUS_SESSION_BUS_ADDRESS', None)
    for name in ('config', 'data', 'cache'):
        os.makedirs(os.path.join(home, name))
        env['XDG_%s_HOME' % name.upper()] = os.path.join(home, name)
    out = subprocess.run([os.path.join(build, 'bench', 'list_probe'), *args], check=True,
                         stdout=subprocess.PIPE, text=True, env=env).stdout
    return [float(x) for x in out.split()]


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
    print('to the first bytes of the 2nd download of two (ms, median and spread of %d): warm, '
          'from the folder chooser\'s answer, %s; cold, from the adding, %s'
          % (runs, spread(warm), spread(cold)))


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


def lateness(build, root, runs):
    count = 500
    service = Service(catalog(os.path.join(root, 'late'), [200 * 1000] * count))
    out = os.path.join(root, 'out')
    # KORVANA_BENCH_REFERENCE names a second build folder (the version before a change): its
    # runs are paired with this build's, A B A B.
    builds = [('', build)]
    if os.environ.get('KORVANA_BENCH_REFERENCE'):
        builds.append(('reference ', os.path.abspath(os.environ['KORVANA_BENCH_REFERENCE'])))
    figures = {(name, kept): [] for name, _ in builds for kept in ('kept', 'none')}
    try:
        for _ in range(runs):
            for name, folder in builds:
                for kept in ('kept', 'none'):
                    figures[(name, kept)].append(probe(folder, 'lateness', service.host,
                                                       str(count), kept, fresh(out)))
    finally:
        service.stop()
    print('longest wait of the window thread, a 1 ms timer\'s lateness, from the click that adds '
          '%d videos to their end (ms, median and spread of %d; the adding; the longest after '
          'it):' % (count, runs))
    for (name, kept), values in figures.items():
        print('  %s%s: %s; adding %s; after it %s'
              % (name, 'list kept' if kept == 'kept' else 'no list', spread([v[0] for v in values]),
                 spread([v[1] for v in values]), spread([v[2] for v in values])))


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


def clips(folder, count):
    """A catalog of count copies of one real MPEG-4 of about 2 MB (4 s of noise and a tone): a
    file that is no video (random bytes) may look like sound alone to ffprobe, and the
    downloader's finish would refuse it."""
    folder = catalog(folder, [1] * count)
    clip = os.path.join(folder, 'clip.mp4')
    subprocess.run(['ffmpeg', '-nostdin', '-loglevel', 'error', '-y', '-f', 'lavfi', '-i',
                    'nullsrc=s=320x240:r=15,geq=random(1)*255:128:128', '-f', 'lavfi', '-i',
                    'sine=d=4', '-t', '4', '-shortest', '-c:v', 'libx264', '-preset',
                    'ultrafast', '-b:v', '4200k', '-maxrate', '4200k', '-bufsize', '2000k',
                    '-pix_fmt', 'yuv420p', '-c:a', 'aac', '-b:a', '64k', clip], check=True)
    for i in range(count):
        shutil.copyfile(clip, os.path.join(folder, 'media', 'm%d.mp4' % i))
    return folder


def peertube(build, root, runs):
    count = 100
    service = Service(clips(os.path.join(root, 'peertube'), count))
    out = os.path.join(root, 'out')
    builds = [('', build)]
    if os.environ.get('KORVANA_BENCH_REFERENCE'):
        builds.append(('reference ', os.path.abspath(os.environ['KORVANA_BENCH_REFERENCE'])))
    figures = {(name, kind): [] for name, _ in builds for kind in ('embed', 'plain')}
    figures['curl'] = []
    try:
        for _ in range(runs):
            for name, folder in builds:
                for kind in ('embed', 'plain'):
                    figures[(name, kind)].append(probe(folder, 'peertube', service.host,
                                                       str(count), kind, fresh(out))[0])
            figures['curl'].append(timed_cpu(curl_list(root, service.host, count))[0])
    finally:
        service.stop()
    curl = statistics.median(figures['curl'])
    print('%d PeerTube videos of %.1f MB, 3 at once, from the click to the last saved (seconds, '
          'median and spread of %d); curl one after another %s:'
          % (count, os.path.getsize(os.path.join(root, 'peertube', 'clip.mp4')) / 1e6, runs,
             spread(figures['curl'])))
    for (name, kind), values in ((k, v) for k, v in figures.items() if k != 'curl'):
        print('  %s%s: %s, %.2fx of curl' % (name, 'title put in' if kind == 'embed' else
                                             'nothing put in', spread(values),
                                             statistics.median(values) / curl))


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


def spread(values):
    return '%.2f (%.2f-%.2f)' % (statistics.median(values), min(values), max(values))


def tree_cpu(pid):
    """CPU seconds of a process and everything below it, alive now."""
    tick = os.sysconf('SC_CLK_TCK')
    stats = {}
    for entry in os.listdir('/proc'):
        if entry.isdigit():
            try:
                with open('/proc/%s/stat' % entry) as f:
                    fields = f.read().rsplit(')', 1)[1].split()
            except OSError:
                continue
            stats[int(entry)] = (int(fields[1]), (int(fields[11]) + int(fields[12])) / tick)
    total, todo = 0.0, [pid]
    while todo:
        p = todo.pop()
        total += stats.get(p, (0, 0.0))[1]
        todo.extend(c for c, (parent, _) in stats.items() if parent == p)
    return total


def launched(build, root, port, count, slots, size, settings=''):
    """Seconds from launching Korvana on a list of count queued rows to the last video saved
    whole (of size bytes; any size for size None), and the CPU seconds of Korvana and its
    downloaders by then; settings are the lines of its korvana.conf."""
    home = fresh(os.path.join(root, 'home'))
    env = korvana_env(home, port, 'list:%d' % slots)
    os.makedirs(os.path.join(home, 'config', 'korvana'), exist_ok=True)
    with open(os.path.join(home, 'config', 'korvana', 'korvana.conf'), 'w') as f:
        f.write(settings)
    write_list(home, [row(i, port, home) for i in range(1, count + 1)])
    saved = os.path.join(home, 'saved')
    start = time.monotonic()
    process = subprocess.Popen([os.path.join(build, 'shell', 'korvana')], env=env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        wait_for(lambda: len(os.listdir(saved)) >= count, 900)
        elapsed = time.monotonic() - start
        used = tree_cpu(process.pid)
    finally:
        process.terminate()
        process.wait()
    sizes = {os.path.getsize(os.path.join(saved, name)) for name in os.listdir(saved)}
    if size is not None and sizes != {size} or not all(sizes):
        raise RuntimeError('a saved video is not whole: %s' % sizes)
    shutil.rmtree(home, ignore_errors=True)
    return elapsed, used


def timed_cpu(argv):
    """Seconds and CPU seconds of a command run to its end."""
    start = time.monotonic()
    before = os.times()
    subprocess.run(argv, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    after = os.times()
    return (time.monotonic() - start,
            after.children_user + after.children_system - before.children_user -
            before.children_system)


def yt_dlp_list(root, host, count):
    listing = os.path.join(root, 'list.txt')
    with open(listing, 'w') as f:
        f.writelines('http://%s/watch?v=m%d\n' % (host, i) for i in range(count))
    out = fresh(os.path.join(root, 'out'))
    return [PYTHON, '-m', 'yt_dlp', '-q', '--no-warnings', '-f', 'mp4', '-a', listing, '-o',
            os.path.join(out, '%(id)s.%(ext)s')]


def curl_list(root, host, count):
    config = os.path.join(root, 'curl.txt')
    out = fresh(os.path.join(root, 'out'))
    with open(config, 'w') as f:
        # A connection a file, as the downloaders open them: the loopback service answers a
        # kept-alive connection with a delayed acknowledgement's pause now and then.
        f.write('header = "Connection: close"\n')
        for i in range(count):
            f.write('url = "http://%s/media/m%d.mp4"\noutput = "%s/m%d.mp4"\n' % (host, i, out, i))
    return ['curl', '-s', '-K', config]


def batch(build, root, runs):
    size = 200 * 1000
    counts = (20, 100, 500)
    service = Service(catalog(os.path.join(root, 'batch'), [size] * max(counts)))
    port = int(service.host.split(':')[1])
    times = {(name, n): [] for n in counts for name in ('korvana', 'yt-dlp -a', 'curl')}
    try:
        for _ in range(runs):
            for n in counts:
                times[('korvana', n)].append(launched(build, root, port, n, 3, size)[0])
                times[('yt-dlp -a', n)].append(timed_cpu(yt_dlp_list(root, service.host, n))[0])
                times[('curl', n)].append(timed_cpu(curl_list(root, service.host, n))[0])
    finally:
        service.stop()
    print('batch of 200 KB videos, 3 at once, launch to last file (seconds, median and spread '
          'of %d):' % runs)
    for n in counts:
        k = times[('korvana', n)]
        y = times[('yt-dlp -a', n)]
        c = times[('curl', n)]
        print('  %3d videos: korvana %s, yt-dlp -a %s, curl %s; korvana %.2fx of yt-dlp -a, '
              '%.1fx of curl' % (n, spread(k), spread(y), spread(c),
                                 statistics.median(k) / statistics.median(y),
                                 statistics.median(k) / statistics.median(c)))
    per = [(statistics.median(times[('korvana', b)]) - statistics.median(times[('korvana', a)]))
           / (b - a) for a, b in zip(counts, counts[1:])]
    print('  each further video: %.3f s from 20 to 100, %.3f s from 100 to 500' % tuple(per))


def slots(build, root, runs):
    size = 2 * 1000 * 1000
    service = Service(catalog(os.path.join(root, 'slots'), [size] * 20))
    port = int(service.host.split(':')[1])
    ten, one = [], []
    try:
        for _ in range(runs):
            ten.append(launched(build, root, port, 20, 10, size)[0])
            one.append(launched(build, root, port, 20, 1, size)[0])
    finally:
        service.stop()
    print('20 x 2 MB, launch to last file (median and spread of %d): 10 at once %s s, 1 at once '
          '%s s: %.2fx' % (runs, spread(ten), spread(one),
                           statistics.median(ten) / statistics.median(one)))


def big(build, root, runs):
    size = 1000 * 1000 * 1000
    folder = os.path.join(root, 'big')
    os.makedirs(os.path.join(folder, 'media'), exist_ok=True)
    with open(os.path.join(folder, 'media', 'm0.mp4'), 'wb') as f:
        for _ in range(size // (10 * 1000 * 1000)):
            f.write(os.urandom(10 * 1000 * 1000))
    catalog(folder, [])
    with open(os.path.join(folder, 'catalog.json'), 'w') as f:
        json.dump({'videos': [{'id': 'm0', 'title': 'Media 0', 'tags': ['media'],
                               'length_seconds': 10, 'rating_avg': '3.0',
                               'upload_time': 1167609600, 'media': {'mp4': 'media/m0.mp4'}}]}, f)
    service = Service(folder)
    port = int(service.host.split(':')[1])
    figures = {'korvana': ([], []), 'curl': ([], [])}
    try:
        for _ in range(runs):
            for name in figures:
                if name == 'korvana':
                    seconds, used = launched(build, root, port, 1, 3, size)
                else:
                    seconds, used = timed_cpu(curl_list(root, service.host, 1))
                    shutil.rmtree(os.path.join(root, 'out'), ignore_errors=True)
                figures[name][0].append(size / seconds / 1e6)
                figures[name][1].append(used)
    finally:
        service.stop()
        shutil.rmtree(folder, ignore_errors=True)
    (kr, kc), (cr, cc) = figures['korvana'], figures['curl']
    print('1 GB, launch to last byte (median and spread of %d): korvana %s MB/s, %s CPU s; '
          'curl %s MB/s, %s CPU s: %.2fx of curl\'s throughput, %.2fx its CPU'
          % (runs, spread(kr), spread(kc), spread(cr), spread(cc),
             statistics.median(kr) / statistics.median(cr),
             statistics.median(kc) / statistics.median(cc)))


def history(build, root, runs):
    probe = os.path.join(build, 'bench', 'startup_probe')
    rows = 10000
    figures = {0: ([], []), rows: ([], [])}
    homes = {}
    for n in figures:
        home = fresh(os.path.join(root, 'history%d' % n))
        env = korvana_env(home, 9, 'list:3')
        write_list(home, [row(i, 9, home, 'done') for i in range(1, n + 1)])
        homes[n] = env
    for _ in range(runs):
        for n, env in homes.items():
            # Spawn to the window drawn: the probe says so, with its peak memory, at once.
            start = time.monotonic()
            probe_run = subprocess.Popen([probe], env=env, stdout=subprocess.PIPE,
                                         stderr=subprocess.DEVNULL, text=True)
            out = probe_run.stdout.readline()
            figures[n][0].append((time.monotonic() - start) * 1000)
            probe_run.wait(timeout=60)
            figures[n][1].append(int(out.split('peak_kb=')[1].split()[0]))
    (et, em), (ht, hm) = figures[0], figures[rows]
    print('start-up in list mode (median and spread of %d): empty list %s ms, %s KiB; %d '
          'finished rows %s ms, %s KiB: %.2fx the time, %+.2f KiB a row'
          % (runs, spread(et), spread(em), rows, spread(ht), spread(hm),
             statistics.median(ht) / statistics.median(et),
             (statistics.median(hm) - statistics.median(em)) / rows))


def extras(build, root, runs):
    folder = catalog(os.path.join(root, 'extras'), [])
    clip = os.path.join(folder, 'media', 'clip.mp4')
    subprocess.run(['ffmpeg', '-nostdin', '-loglevel', 'error', '-y', '-f', 'lavfi', '-i',
                    'testsrc=s=640x360:d=10:r=25', '-f', 'lavfi', '-i', 'sine=d=10', '-shortest',
                    '-c:v', 'libx264', '-b:v', '1500k', '-minrate', '1500k', '-maxrate', '1500k',
                    '-bufsize', '3000k', '-x264-params', 'nal-hrd=cbr', '-pix_fmt', 'yuv420p',
                    '-c:a', 'aac',
                    clip], check=True)
    for i in range(20):
        shutil.copyfile(clip, os.path.join(folder, 'media', 'm%d.mp4' % i))
    # A cover for each, as the demo's videos have.
    shutil.copytree(os.path.join(HERE, '..', 'service', 'catalog', 'thumbs'),
                    os.path.join(folder, 'thumbs'))
    cover = 'thumbs/' + sorted(os.listdir(os.path.join(folder, 'thumbs')))[0]
    with open(os.path.join(folder, 'catalog.json'), 'w') as f:
        json.dump({'videos': [{'id': 'm%d' % i, 'title': 'Media %d' % i, 'tags': ['media'],
                               'length_seconds': 10, 'rating_avg': '3.0',
                               'upload_time': 1167609600, 'media': {'mp4': 'media/m%d.mp4' % i},
                               'thumbnail': cover} for i in range(20)]}, f)
    service = Service(folder)
    port = int(service.host.split(':')[1])
    runs_of = [('default (title and cover in)', build, ''),
               ('nothing put in', build, 'embedMetadata=false\n')]
    if os.environ.get('KORVANA_BENCH_REFERENCE'):
        runs_of.append(('before', os.path.abspath(os.environ['KORVANA_BENCH_REFERENCE']), ''))
    times = {name: [] for name, _, _ in runs_of}
    try:
        for _ in range(runs):
            for name, tree, settings in runs_of:
                times[name].append(launched(tree, root, port, 20, 3, None, settings)[0])
    finally:
        service.stop()
    print('20 real MPEG-4 videos of %.1f MB, 3 at once, launch to last file (seconds, median '
          'and spread of %d):' % (os.path.getsize(clip) / 1e6, runs))
    base = statistics.median(times[runs_of[-1][0]])
    for name, values in times.items():
        print('  %s: %s, %.2fx of %s' % (name, spread(values), statistics.median(values) / base,
                                         runs_of[-1][0]))


FIGURES = {'batch': batch, 'slots': slots, 'big': big, 'history': history,
           'firstbyte': firstbyte, 'cpu': cpu, 'lateness': lateness, 'resume': resume, 'memory': memory,
           'extras': extras, 'peertube': peertube}


def main():
    build = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    names = sys.argv[3:] or list(FIGURES)
    root = tempfile.mkdtemp(prefix='korvana-bench-')
    try:
        for name in names:
            FIGURES[name](build, root, runs)
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == '__main__':
    main()
