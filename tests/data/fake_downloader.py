#!/usr/bin/python3
"""A stand-in for the downloader, run in its place (as KORVANA_PYTHON) by the download tests.

It speaks the downloader's output form and writes its -o file as FAKE_MODE says:
success, longurl (a 2,500-byte media address first), killed (SIGKILL halfway), fail-after
(the whole file written, then exit 1), slow (about a second), fail-before, fail-partial, empty, hang, grandchild,
trap (ignores SIGTERM, a grandchild holds stdout, hangs), chatty (thirty lines, 3,300 bytes, of
non-progress output mid-transfer), flood (10 MB without a line end), steady (one progress
line every FAKE_INTERVAL seconds for FAKE_SECONDS, each write exactly one 220-byte read,
its time logged to FAKE_TIMES). It records its arguments, pid, the password it read from
standard input (--password-stdin) and whether any process's command line shows that password
as JSON into FAKE_LOG when that is set. fail-before says why on standard error, as the
downloader does.
"""
import json
import os
import signal
import subprocess
import sys
import time

args = sys.argv[1:]
mode = os.environ.get('FAKE_MODE', 'success')
log = os.environ.get('FAKE_LOG')
password = sys.stdin.read() if '--password-stdin' in args else None


def password_on_a_command_line():
    for pid in os.listdir('/proc'):
        try:
            with open('/proc/%s/cmdline' % pid, 'rb') as f:
                if password.encode() in f.read():
                    return True
        except OSError:
            pass
    return False


if log:
    with open(log, 'w') as f:
        json.dump({'args': args, 'pid': os.getpid(), 'cwd': os.getcwd(), 'stdin': password,
                   'password_shown': bool(password) and password_on_a_command_line()}, f)

out = args[args.index('-o') + 1] if '-o' in args else 'download.flv'
url = args[-1]


def say(text):
    sys.stdout.write(text)
    sys.stdout.flush()


def progress(done, total):
    pct = '%.1f' % (100.0 * done / total) if total else '---.-'
    say('\rRetrieving video data: %5s%% (%8s of %s) at %8s/s ETA %s ' %
        (pct, '%.2fk' % (done / 1024.0), '%.2fk' % (total / 1024.0) if total else 'N/A', '10.00k', '00:01'))


if mode == 'fail-before':
    say('Retrieving video webpage... failed.\n')
    sys.stderr.write('WARNING: something minor\ndownload.py: the page answered 404 Not Found\n')
    sys.exit(1)

say('Retrieving video webpage... done.\nRequesting video file... done.\n')
# longurl: a media address of 2,500 bytes, as signed CDN addresses can be.
say('Video data found at %s\n' % (url + ('&sig=' + 's' * 2500 if mode == 'longurl' else '')))
data = b'FLV\x01' + bytes(range(256)) * 64
total = len(data)

if mode == 'flood':
    chunk = 'z' * 65536
    for _ in range(160):
        say(chunk)
    sys.exit(0)

if mode == 'trap':
    signal.signal(signal.SIGTERM, signal.SIG_IGN)
    open(out, 'wb').write(b'partial')
    subprocess.Popen(['sleep', '600'])
    progress(1, 100)
    time.sleep(600)

if mode == 'steady':
    seconds = float(os.environ.get('FAKE_SECONDS', '30'))
    interval = float(os.environ.get('FAKE_INTERVAL', '0.1'))
    times = open(os.environ['FAKE_TIMES'], 'w')
    # Step lines fill exactly one read, so that every later write is one read of its own.
    say('Retrieving video data: starting'.ljust(220 - len('Retrieving video webpage... done.\n'
                                                          'Requesting video file... done.\n'
                                                          'Video data found at %s\n' % url)))
    start = time.time()
    n = 0
    with open(out, 'wb') as f:
        while time.time() - start < seconds:
            n += 1
            f.write(b'x' * 1024)
            line = '\rRetrieving video data: %5s%% (%8s of %s) at %8s/s ETA %s ' % (
                '%.1f' % (n % 1000 / 10.0), '%.2fk' % n, '10.00M', '10.00k', '00:01')
            say(line.ljust(220))
            times.write('%d %.6f\n' % (n, time.time()))
            times.flush()
            time.sleep(interval)
    sys.exit(0)

if mode == 'empty':
    open(out, 'wb').close()
    say('\nVideo data saved to %s\n' % out)
    sys.exit(0)

with open(out, 'wb') as f:
    step = 1024
    for i in range(0, total, step):
        f.write(data[i:i + step])
        f.flush()
        progress(min(i + step, total), total)
        if mode in ('hang', 'slow'):
            time.sleep(0.05)
        if mode == 'fail-partial' and i >= total // 2:
            sys.exit(2)
        if mode == 'killed' and i >= total // 2:
            os.kill(os.getpid(), signal.SIGKILL)
        if mode == 'chatty' and i == 0:
            for _ in range(30):
                say('warning: ' + 'x' * 100 + '\n')
            time.sleep(60)

if mode == 'fail-after':
    sys.stderr.write('download.py: the transfer did not finish\n')
    sys.exit(1)
if mode == 'hang':
    time.sleep(600)
if mode == 'grandchild':
    subprocess.Popen(['sleep', '600'])  # keeps our stdout open after we are gone
say(' done.\nVideo data saved to %s\n' % out)
sys.exit(0)
