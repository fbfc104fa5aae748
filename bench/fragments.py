#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""An HLS video fetched in fragments from loopback: Korvana, from the adding of its row (its
downloader started) to the MPEG-4 file saved, against ffmpeg -c copy of the same playlist into
an MPEG-4 file, in pairs A B A B; for MPEG-TS segments of 4 s, and for one fragmented MPEG-4
file asked for by byte ranges (as PeerTube serves it); at loopback's full speed, and with each
answer held to 20 MB/s, as a server that limits each connection does. Each line gives the
median and the spread (lowest to highest) of the runs, and the ratio of the medians. Also, for
the same videos: Korvana with the title put in (its default, one ffmpeg pass more), and the
video left to yt-dlp's own fragment downloader as before.

The media (some 140 MB, 80 s of 720p) are made with ffmpeg in a temporary folder.

usage: bench/fragments.py BUILD-FOLDER [RUNS]
"""
import itertools
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SERVICE = os.path.join(HERE, '..', 'service', 'korvana_service.py')
PYTHON = '/usr/bin/python3'


def ffmpeg(*args):
    subprocess.run(['ffmpeg', '-nostdin', '-loglevel', 'error', '-y', *args], check=True)


def make_media(folder):
    source = os.path.join(folder, 'source.mp4')
    # Noise keeps the picture from compressing: the bytes are those of a real 14 Mbit/s video.
    ffmpeg('-f', 'lavfi', '-i', 'testsrc2=s=1280x720:r=25:d=80', '-f', 'lavfi',
           '-i', 'sine=f=440:d=80', '-vf', 'noise=alls=40:allf=t', '-c:v', 'libx264',
           '-preset', 'ultrafast', '-b:v', '14M', '-maxrate', '14M', '-bufsize', '28M',
           '-x264-params', 'keyint=100:min-keyint=100:scenecut=0', '-pix_fmt', 'yuv420p',
           '-c:a', 'aac', '-b:a', '128k', source)
    hls = ['-c', 'copy', '-f', 'hls', '-hls_time', '4', '-hls_list_size', '0',
           '-hls_playlist_type', 'vod']
    for name in ('ts', 'fm'):
        os.makedirs(os.path.join(folder, 'media', name))
    ffmpeg('-i', source, *hls, '-hls_segment_filename',
           os.path.join(folder, 'media', 'ts', 'seg%d.ts'),
           os.path.join(folder, 'media', 'ts', 'index.m3u8'))
    ffmpeg('-i', source, *hls, '-hls_segment_type', 'fmp4', '-hls_flags', 'single_file',
           '-hls_segment_filename', os.path.join(folder, 'media', 'fm', 'v.mp4'),
           '-hls_fmp4_init_filename', 'v.mp4', os.path.join(folder, 'media', 'fm', 'index.m3u8'))
    os.remove(source)
    entry = {'tags': ['x'], 'length_seconds': 80, 'rating_avg': '1', 'upload_time': 0}
    with open(os.path.join(folder, 'catalog.json'), 'w') as f:
        json.dump({'videos': [dict(entry, id=name, title=name,
                                   media={'hls': 'media/%s/index.m3u8' % name})
                              for name in ('ts', 'fm')]}, f)
    return sum(os.path.getsize(os.path.join(folder, 'media', 'ts', n))
               for n in os.listdir(os.path.join(folder, 'media', 'ts')))


def fresh(folder):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    return folder


def korvana(build, host, video, how, out):
    # The list's file, the settings and the partial files of a run of its own.
    home = fresh(os.path.join(os.path.dirname(out), 'probe-home'))
    env = dict(os.environ, QT_QPA_PLATFORM='offscreen')
    env.pop('DBUS_SESSION_BUS_ADDRESS', None)
    for name in ('config', 'data', 'cache'):
        os.makedirs(os.path.join(home, name))
        env['XDG_%s_HOME' % name.upper()] = os.path.join(home, name)
    result = subprocess.run([os.path.join(build, 'bench', 'list_probe'), 'fetch', host, video,
                             how, fresh(out)], check=True, stdout=subprocess.PIPE, text=True,
                            env=env).stdout.split()
    return float(result[0]), int(result[1])


def direct(host, video, out):
    target = os.path.join(fresh(out), 'direct.mp4')
    start = time.monotonic()
    ffmpeg('-i', 'http://%s/hls/%s/index.m3u8' % (host, video), '-c', 'copy', target)
    return time.monotonic() - start, os.path.getsize(target)


def spread(values):
    return '%.2f s (%.2f-%.2f)' % (statistics.median(values), min(values), max(values))


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    build = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    root = tempfile.mkdtemp(prefix='korvana-fragments-')
    service = None
    try:
        megabytes = make_media(root) / 1e6
        out = os.path.join(root, 'out')
        print('an HLS video of %.0f MB, 4 s fragments, from loopback; %d runs each, in pairs'
              % (megabytes, runs))
        for (video, label), rate in itertools.product(
                (('ts', 'MPEG-TS segments'), ('fm', 'fragmented MPEG-4, byte ranges of one file')),
                (None, 20000000)):
            if service:
                service.terminate()
                service.wait()
            service = subprocess.Popen([PYTHON, SERVICE, '--port', '0', '--catalog', root] +
                                       (['--rate', str(rate)] if rate else []),
                                       stdout=subprocess.PIPE, text=True)
            host = '127.0.0.1:%s' % service.stdout.readline().split()[1]
            if rate:
                label += ', each answer at %d MB/s' % (rate // 1000000)
            figures = {'ffmpeg': [], 'plain': [], 'embed': [], 'downloader': []}
            for _ in range(runs):
                for how in figures:
                    seconds, size = (direct(host, video, out) if how == 'ffmpeg'
                                     else korvana(build, host, video, how, out))
                    if size < megabytes * 1e6 * 0.95:
                        raise SystemExit('%s saved %d bytes of %s' % (how, size, video))
                    figures[how].append(seconds)
            reference = statistics.median(figures['ffmpeg'])
            print(' %s:' % label)
            for how, name in (('ffmpeg', 'ffmpeg -c copy'),
                              ('plain', 'Korvana, fragments'),
                              ('embed', 'Korvana, fragments, title put in'),
                              ('downloader', "yt-dlp's own fragments (before)")):
                print('  %-34s %s  %.2fx' % (name, spread(figures[how]),
                                             statistics.median(figures[how]) / reference))
    finally:
        if service:
            service.terminate()
            service.wait()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == '__main__':
    main()
