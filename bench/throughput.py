#!/usr/bin/env python3
"""Throughput of a large download from the local service: through Korvana (its downloader
child with yt-dlp, the progress reader, the move into place) against yt-dlp run directly on
the same media file. Both run in turn, several times, in one run; medians are compared.

usage: bench/throughput.py [BUILD_DIR] [MEGABYTES] [RUNS]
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


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, 'build')
    megabytes = int(sys.argv[2]) if len(sys.argv) > 2 else 200
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    probe = os.path.join(build, 'bench', 'download_probe')
    work = tempfile.mkdtemp()
    try:
        catalog = os.path.join(work, 'catalog')
        os.makedirs(os.path.join(catalog, 'media'))
        media = os.path.join(catalog, 'media', 'big.flv')
        with open(media, 'wb') as f:
            block = os.urandom(1 << 20)
            for _ in range(megabytes):
                f.write(block)
        with open(os.path.join(catalog, 'catalog.json'), 'w') as f:
            json.dump({'videos': [{'id': 'big', 'title': 'Big', 'tags': ['big'],
                                   'length_seconds': 1, 'rating_avg': '1', 'upload_time': 0,
                                   'media': {'flv': 'media/big.flv'}}]}, f)
        service = subprocess.Popen([sys.executable, os.path.join(ROOT, 'service', 'korvana_service.py'),
                                    '--port', '0', '--catalog', catalog], stdout=subprocess.PIPE, text=True)
        port = int(service.stdout.readline().split()[1])
        base = 'http://127.0.0.1:%d' % port
        direct, korvana, own_cpu, child_cpu = [], [], [], []
        try:
            for _ in range(runs):
                out = os.path.join(work, 'direct.flv')
                start = time.perf_counter()
                subprocess.run(['yt-dlp', '--quiet', '--no-part', '--force-overwrites', '-o', out,
                                base + '/media/big.flv'], check=True)
                direct.append(time.perf_counter() - start)
                os.remove(out)
                result = subprocess.run([probe, '--page', base + '/watch?v=big'], check=True,
                                        capture_output=True, text=True,
                                        env=dict(os.environ, QT_QPA_PLATFORM='offscreen')).stdout
                fields = dict(zip(*[iter(result.split())] * 2))
                if int(fields['bytes']) != megabytes << 20:
                    raise SystemExit('Korvana saved %s bytes' % fields['bytes'])
                korvana.append(float(fields['wall']))
                own_cpu.append(float(fields['korvana_cpu']))
                child_cpu.append(float(fields['downloader_cpu']))
        finally:
            service.terminate()
            service.wait()
        d, k = statistics.median(direct), statistics.median(korvana)
        print('%d MB from the local service, %d runs each, medians:' % (megabytes, runs))
        print('  yt-dlp directly     %6.2f s  %7.1f MB/s' % (d, megabytes / d))
        print('  through Korvana     %6.2f s  %7.1f MB/s' % (k, megabytes / k))
        print('  throughput ratio (Korvana / direct): %.3f' % (d / k))
        print('  Korvana CPU during it: %.2f s (%.1f%% of one core); its downloader child: %.2f s'
              % (statistics.median(own_cpu), 100 * statistics.median(own_cpu) / k,
                 statistics.median(child_cpu)))
    finally:
        shutil.rmtree(work)


if __name__ == '__main__':
    main()
