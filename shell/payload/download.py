#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Korvana's downloader: fetches one video page, finds its media, and downloads it with
yt-dlp, printing its progress in the form Korvana reads.

    download.py [-b] [-u USER -p PASSWORD] -o FILE PAGE-ADDRESS

-b takes the higher-quality MPEG-4 form instead of the Flash video; -u and -p log in to the
page's site (HTTP Basic authentication, only when the page asks for it, only to the page's
host); -o names the file the video data is written to. Standard output carries only the
step lines and progress lines; everything else goes to standard error. Exit status 0 after
success, 1 after a failed download, 2 after a wrong command line.
"""
import base64
import math
import os
import shutil
import subprocess
import sys
import urllib.error
import urllib.parse
import urllib.request

USAGE = 'usage: download.py [-b] [-u USER -p PASSWORD] -o FILE PAGE-ADDRESS'
AGENT = 'Mozilla/5.0 (X11; Linux x86_64) Korvana/1.1.1'


class UsageError(Exception):
    pass


class StepFailed(Exception):
    pass


def say(text):
    sys.stdout.write(text)
    sys.stdout.flush()


def warn(text):
    sys.stderr.write('download.py: %s\n' % text)
    sys.stderr.flush()


def parse_arguments(argv):
    """Returns dict(best, user, password, output, url). An option's value is the next
    argument whatever it looks like, so a password may begin with '-'."""
    options = {'best': False, 'user': None, 'password': None, 'output': None, 'url': None}
    positional = []
    i = 0
    while i < len(argv):
        arg = argv[i]
        if arg == '-b':
            options['best'] = True
        elif arg in ('-u', '-p', '-o'):
            if i + 1 >= len(argv):
                raise UsageError('option %s needs a value' % arg)
            key = {'-u': 'user', '-p': 'password', '-o': 'output'}[arg]
            options[key] = argv[i + 1]
            i += 1
        elif arg.startswith('-') and len(arg) > 1:
            raise UsageError('unknown option %s' % arg)
        else:
            positional.append(arg)
        i += 1
    if len(positional) != 1:
        raise UsageError('give exactly one page address' if positional else 'no page address given')
    options['url'] = positional[0]
    if not options['output']:
        raise UsageError('no output file given (-o)')
    if (options['user'] is None) != (options['password'] is None):
        raise UsageError('-u and -p go together')
    scheme = urllib.parse.urlsplit(options['url']).scheme.lower()
    if scheme not in ('http', 'https'):
        raise UsageError('the page address must be http or https')
    return options


def format_bytes(count):
    """1.23M: the count in the largest unit of 1024 that keeps it at 1 or above."""
    if count is None:
        return 'N/A'
    count = float(count)
    exponent = 0 if count < 1 else min(int(math.log(count, 1024.0)), 8)
    return '%.2f%s' % (count / 1024.0 ** exponent, 'bkMGTPEZY'[exponent])


def format_percent(done, total):
    if not total:
        return '---.-'
    return '%.1f' % (100.0 * done / total)


def format_speed(speed):
    if speed is None:
        return '%10s' % '---b'
    return format_bytes(speed)


def format_eta(eta):
    if eta is None:
        return '--:--'
    minutes, seconds = divmod(int(eta), 60)
    if minutes > 99:
        return '--:--'
    return '%02d:%02d' % (minutes, seconds)


def progress_line(done, total, speed, eta):
    return '\rRetrieving video data: %5s%% (%8s of %s) at %8s/s ETA %s ' % (
        format_percent(done, total), format_bytes(done), format_bytes(total),
        format_speed(speed), format_eta(eta))


def fetch_page(url, user, password):
    """The page's HTML, logging in when an account is given and the site asks for it."""
    request = urllib.request.Request(url, headers={'User-Agent': AGENT})
    try:
        with urllib.request.urlopen(request, timeout=60) as answer:
            return answer.geturl(), answer.read().decode('utf-8', 'replace')
    except urllib.error.HTTPError as error:
        challenge = error.headers.get('WWW-Authenticate', '')
        if error.code != 401 or user is None or not challenge.lower().startswith('basic'):
            raise StepFailed('the page answered %d %s' % (error.code, error.reason))
    # The account goes to the page's own host, and nowhere else: no redirect is followed
    # with it.
    token = base64.b64encode(('%s:%s' % (user, password)).encode('utf-8')).decode('ascii')
    request = urllib.request.Request(url, headers={'User-Agent': AGENT,
                                                   'Authorization': 'Basic ' + token})
    opener = urllib.request.build_opener(NoRedirect)
    try:
        with opener.open(request, timeout=60) as answer:
            return answer.geturl(), answer.read().decode('utf-8', 'replace')
    except urllib.error.HTTPError as error:
        raise StepFailed('the login was refused (%d %s)' % (error.code, error.reason))


class NoRedirect(urllib.request.HTTPRedirectHandler):
    def redirect_request(self, req, fp, code, msg, headers, newurl):
        raise urllib.error.HTTPError(req.full_url, code, 'redirect refused with an account',
                                     headers, fp)


def media_formats(ydl, page_url, html):
    """The video sources the page offers, through yt-dlp's own HTML5 media reader."""
    from yt_dlp.extractor.generic import GenericIE
    extractor = GenericIE(ydl)
    video_id = urllib.parse.parse_qs(urllib.parse.urlsplit(page_url).query).get('v', ['video'])[0]
    formats = []
    for entry in extractor._parse_html5_media_entries(page_url, html, video_id):
        formats.extend(f for f in entry.get('formats', []) if f.get('url'))
    for f in formats:
        if not f.get('ext') or f['ext'] == 'unknown_video':
            f['ext'] = os.path.splitext(urllib.parse.urlsplit(f['url']).path)[1].lstrip('.')
    return formats


def choose_format(formats, best):
    """The MPEG-4 form for -b, else the Flash video; another container only as a fallback."""
    wanted = 'mp4' if best else 'flv'
    if not formats:
        return None, wanted

    def size(f):
        return (f.get('height') or 0, f.get('tbr') or 0, f.get('filesize') or 0)

    same = [f for f in formats if f['ext'] == wanted]
    pool = same or formats
    chosen = max(pool, key=size) if best else min(pool, key=size)
    return chosen, wanted


def remux(source, target, container):
    """Rewrites the media into the named container without re-encoding."""
    ffmpeg = shutil.which('ffmpeg')
    if ffmpeg is None:
        raise StepFailed('the video is not offered as %s and ffmpeg is not installed' % container)
    result = subprocess.run([ffmpeg, '-nostdin', '-loglevel', 'error', '-y', '-i', source,
                             '-c', 'copy', '-f', container, target],
                            stdout=subprocess.DEVNULL, stderr=sys.stderr)
    if result.returncode != 0:
        if os.path.exists(target):
            os.remove(target)
        raise StepFailed('the video cannot be stored as %s' % container)


class StderrLogger:
    def debug(self, message):
        pass

    def info(self, message):
        pass

    def warning(self, message):
        warn(message)

    def error(self, message):
        warn(message)


def download(options):
    try:
        import yt_dlp
    except ImportError:
        warn('the Python module yt_dlp is missing (Debian: apt-get install yt-dlp)')
        return 1

    account = options['user'] is not None
    step = None
    try:
        if account:
            step = 'Logging in'
            say('Logging in... ')
            page_url, html = fetch_page(options['url'], options['user'], options['password'])
            say('done.\n')
            step = 'Confirming age'
            say('Confirming age... done.\n')
            step = 'Retrieving video webpage'
            say('Retrieving video webpage... done.\n')
        else:
            step = 'Retrieving video webpage'
            say('Retrieving video webpage... ')
            page_url, html = fetch_page(options['url'], None, None)
            say('done.\n')

        step = 'Requesting video file'
        say('Requesting video file... ')
        def hook(d):
            if d.get('status') == 'downloading':
                done = d.get('downloaded_bytes') or 0
                total = d.get('total_bytes') or d.get('total_bytes_estimate')
                say(progress_line(done, total, d.get('speed'), d.get('eta')))

        params = {
            'quiet': True, 'noprogress': True, 'no_warnings': False, 'logger': StderrLogger(),
            'nopart': True, 'continuedl': False, 'overwrites': True, 'retries': 0,
            'fragment_retries': 0, 'socket_timeout': 60, 'progress_hooks': [hook],
            'http_headers': {'User-Agent': AGENT},
        }
        with yt_dlp.YoutubeDL(params) as ydl:
            chosen, wanted = choose_format(media_formats(ydl, page_url, html), options['best'])
            if chosen is None:
                raise StepFailed('the page offers no video')
            say('done.\n')
            step = None
            say('Video data found at %s\n' % chosen['url'])
            info = {
                'id': 'video', 'url': chosen['url'], 'ext': chosen['ext'],
                'protocol': urllib.parse.urlsplit(chosen['url']).scheme,
                'http_headers': {'User-Agent': AGENT},
            }
            output = options['output']
            direct = chosen['ext'] == wanted
            name = output if direct else output + '.source'
            if not ydl.dl(name, info):
                raise StepFailed('the transfer did not finish')
            if not direct:
                try:
                    remux(name, output, wanted)
                finally:
                    if os.path.exists(name):
                        os.remove(name)
        say('done.\nVideo data saved to %s\n' % options['output'])
        return 0
    except (StepFailed, urllib.error.URLError, OSError) as error:
        if step:
            say('failed.\n')
        warn(str(getattr(error, 'reason', error)))
        return 1
    except Exception as error:  # yt-dlp's own errors: a broken transfer, a refused address
        if step:
            say('failed.\n')
        warn('%s: %s' % (type(error).__name__, error))
        return 1


def main(argv):
    try:
        options = parse_arguments(argv)
    except UsageError as error:
        warn(str(error))
        sys.stderr.write(USAGE + '\n')
        return 2
    return download(options)


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
