#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Korvana's YouTube search: asks yt-dlp's search for videos and prints one line each.

    search.py [--count N] [--start N] [--filter CODE]
              [--cookies FILE | --cookies-from-browser BROWSER] [--] WORDS
    search.py --link [--serve] [--count N] [--start N] [--cookies …] [--] ADDRESS

Each line on standard output is one JSON object: {"id", "title", "url", "duration" (seconds,
or null), "thumbnail" (a JPEG address, or null), "timestamp" (seconds since 1970, or null)}.
The search is flat: no video's own page is fetched, so what the result page does not say
stays null. --start skips that many videos of the search (the next page begins there);
--filter asks YouTube's results page with that filter code ("sp", letters, digits, "+/=_-")
for its own order and filters. Everything else goes to standard error, the reason for a failure on its last
line. Exit status 0 after a search (even one that found nothing), 1 after a failed search,
2 after a wrong command line.

--link lists what an address of any site points at instead, flat as well: a video, or the
entries of a playlist, a channel (a YouTube channel's Videos tab unless the address names
another) or any list yt-dlp reads, from --start on. Each line adds "ie_key" (yt-dlp's
extractor for the entry's page) and "site" (the site's name); the last line is
{"total": N or null, "more": true or false, "playlist": address or null}: how many the list
holds where it says, whether entries may follow, and the playlist a watch address also names.
A line's "timestamp" may be one yt-dlp guessed from what a YouTube list tells ("3 weeks ago"):
its "date_approximate" is true then.

--link --serve extracts the address once and keeps its entries: each line read on standard
input, a number N (1 to 100), is answered with the next N entries' lines and a summary line,
going on where the last answer ended (after --start entries at first). It ends with its
standard input, or after 5 minutes without a request.
"""
import calendar
import itertools
import json
import os
import queue
import re
import sys
import threading
import time

USAGE = ('usage: search.py [--link [--serve]] [--count N] [--start N] [--filter CODE] '
         '[--cookies FILE | --cookies-from-browser BROWSER] [--] WORDS-OR-ADDRESS')
BROWSERS = ('firefox', 'chromium', 'chrome')
# Older versions no longer understand YouTube's answers nor solve its challenges.
OLDEST_FOR_YOUTUBE = (2025, 11, 12)
# yt-dlp solves YouTube's challenges in a JavaScript runtime that it looks for on PATH. The
# downloader update puts deno beside the interpreter of Korvana's virtual environment, whose
# folder is not on PATH; and by itself yt-dlp takes only deno, where node or bun serve as well.
if sys.prefix != sys.base_prefix:
    os.environ['PATH'] = (os.path.dirname(os.path.abspath(sys.executable)) + os.pathsep +
                          os.environ.get('PATH', ''))
JS_RUNTIMES = {'deno': {}, 'node': {}, 'bun': {}}
# A serving search that is asked nothing for this long is no longer wanted.
SERVE_IDLE_SECONDS = 300


class UsageError(Exception):
    pass


def warn(text):
    sys.stderr.write('search.py: %s\n' % text)
    sys.stderr.flush()


FILTER_CHARACTERS = set('ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=_-')


class Options:
    """What the command line asks beyond the words."""

    def __init__(self, count=100, start=0, code=None, cookies=None, browser=None, link=False,
                 serve=False):
        self.count, self.start, self.code = count, start, code
        self.cookies, self.browser, self.link, self.serve = cookies, browser, link, serve


def parse_arguments(argv):
    """(count, words, cookies file, browser); the cookies as download.py takes them."""
    options, words = parse_options(argv)
    return options.count, words, options.cookies, options.browser


def parse_options(argv):
    """(Options, words)."""
    count = 100
    start = 0
    code = None
    cookies = browser = None
    link = serve = False
    words = []
    i = 0
    while i < len(argv):
        arg = argv[i]
        if arg == '--':
            words.extend(argv[i + 1:])
            break
        if arg == '--link':
            link = True
        elif arg == '--serve':
            serve = True
        elif arg == '--count':
            if i + 1 >= len(argv) or not argv[i + 1].isdigit():
                raise UsageError('--count needs a number')
            count = int(argv[i + 1])
            i += 1
        elif arg == '--start':
            if i + 1 >= len(argv) or not argv[i + 1].isdigit() or len(argv[i + 1]) > 6:
                raise UsageError('--start needs a number')
            start = int(argv[i + 1])
            i += 1
        elif arg == '--filter':
            if i + 1 >= len(argv) or not argv[i + 1] or len(argv[i + 1]) > 64 or \
                    not set(argv[i + 1]) <= FILTER_CHARACTERS:
                raise UsageError('--filter needs a filter code')
            code = argv[i + 1]
            i += 1
        elif arg in ('--cookies', '--cookies-from-browser'):
            if i + 1 >= len(argv):
                raise UsageError('option %s needs a value' % arg)
            if arg == '--cookies':
                cookies = argv[i + 1]
            else:
                browser = argv[i + 1]
            i += 1
        elif arg.startswith('-') and len(arg) > 1:
            raise UsageError('unknown option %s' % arg)
        else:
            words.append(arg)
        i += 1
    if len(words) != 1:
        raise UsageError('give the search words as one argument')
    if not 1 <= count <= 100:
        raise UsageError('--count is 1 to 100')
    if cookies and browser:
        raise UsageError('give --cookies or --cookies-from-browser, not both')
    if browser and browser not in BROWSERS:
        raise UsageError('--cookies-from-browser takes %s' % ', '.join(BROWSERS))
    if link and (code or not words[0].lower().startswith(('http://', 'https://'))):
        raise UsageError('--link takes one http or https address and no filter')
    if serve and not link:
        raise UsageError('--serve goes with --link')
    if link:
        # Extractors' address patterns spell the scheme in small letters, and match it so.
        scheme, mark, rest = words[0].partition('://')
        words[0] = scheme.lower() + mark + rest
    return Options(count, start, code, cookies, browser, link, serve), words[0]


def search_address(words, options):
    """What yt-dlp is asked: its own search for a plain one, YouTube's results page when a
    filter code is given. Either runs on as far as the page asked for ends."""
    if options.code:
        from urllib.parse import quote, quote_plus
        return 'https://www.youtube.com/results?search_query=%s&sp=%s' % (
            quote_plus(words), quote(options.code, safe=''))
    return 'ytsearch%d:%s' % (options.start + options.count, words)


def version_tuple(text):
    try:
        return tuple(int(part) for part in text.split('.')[:3])
    except ValueError:
        return (0, 0, 0)


def thumbnail_of(entry, youtube=True):
    """A JPEG picture of the entry (the preview reads JPEG only), the largest offered."""
    pictures = [t for t in entry.get('thumbnails') or [] if isinstance(t, dict) and t.get('url')]
    jpegs = [t for t in pictures if t['url'].split('?')[0].lower().endswith('.jpg')]
    if jpegs:
        return max(jpegs, key=lambda t: (t.get('width') or 0) * (t.get('height') or 0))['url']
    if not youtube:
        single = entry.get('thumbnail')
        return single if isinstance(single, str) and single.startswith(('http://', 'https://')) \
            else None
    if entry.get('id'):
        return 'https://i.ytimg.com/vi/%s/hqdefault.jpg' % entry['id']
    return None


def whole(value):
    return int(value) if isinstance(value, (int, float)) and value >= 0 else None


def line_of(entry):
    video_id = entry.get('id')
    url = entry.get('url') or entry.get('webpage_url')
    if not video_id or not url:
        return None
    if not url.startswith(('http://', 'https://')):
        url = 'https://www.youtube.com/watch?v=%s' % video_id
    return json.dumps({
        'id': video_id,
        'title': entry.get('title') or '',
        'url': url,
        'duration': whole(entry.get('duration')),
        'thumbnail': thumbnail_of(entry),
        'timestamp': whole(entry.get('timestamp')),
    }, ensure_ascii=False)


YOUTUBE_CHANNEL = re.compile(
    r'https?://(?:www\.|m\.)?youtube\.com/(?:@[^/?#]+|c/[^/?#]+|channel/[^/?#]+|user/[^/?#]+)/?'
    r'(?:[?#].*)?\Z')


def link_address(address):
    """What yt-dlp is asked for an address: a YouTube channel's own address lists its Videos
    tab (yt-dlp would list the tabs themselves); every other address as it is."""
    if YOUTUBE_CHANNEL.match(address):
        base, mark, rest = address.partition('?')
        return base.rstrip('/') + '/videos' + mark + rest
    return address


def playlist_beside(address):
    """The playlist a YouTube watch address names beside its video, or None."""
    from urllib.parse import parse_qs, urlsplit
    parts = urlsplit(address)
    if not parts.netloc.endswith('youtube.com') or parts.path != '/watch':
        return None
    query = parse_qs(parts.query)
    if 'v' in query and query.get('list'):
        return 'https://www.youtube.com/playlist?list=%s' % query['list'][0]
    return None


def link_line(entry, parent):
    """An entry of a listed link as a line, with its own extractor; None for an entry that is
    no video (a channel's tab, a nested playlist)."""
    if not isinstance(entry, dict) or entry.get('_type') == 'playlist':
        return None
    key = entry.get('ie_key') or entry.get('extractor_key') or parent.get('extractor_key') or ''
    url = entry.get('url') if entry.get('_type') == 'url' else entry.get('webpage_url')
    url = url or entry.get('url') or entry.get('original_url')
    video_id = entry.get('id')
    if isinstance(url, str) and '#__youtubedl_smuggle' in url:
        # A feed's entry: the media address, with the id yt-dlp smuggled in for its page.
        from yt_dlp.utils import unsmuggle_url
        url, smuggled = unsmuggle_url(url, {})
        video_id = video_id or smuggled.get('force_videoid')
    # An entry without an id of its own is told apart by its address.
    video_id = video_id or url
    if not video_id or not isinstance(url, str) or not url.startswith(('http://', 'https://')):
        return None
    youtube = key.lower().startswith('youtube')
    approximate = date_is_approximate(entry, parent)
    timestamp = whole(entry.get('timestamp') or entry.get('release_timestamp'))
    if timestamp is None and isinstance(entry.get('upload_date'), str):
        try:
            timestamp = calendar.timegm(time.strptime(entry['upload_date'], '%Y%m%d'))
        except ValueError:
            timestamp = None
    return json.dumps({
        'id': str(video_id), 'title': lone_title(entry, key), 'url': url,
        'duration': whole(entry.get('duration')), 'thumbnail': thumbnail_of(entry, youtube),
        'timestamp': timestamp, 'date_approximate': approximate and timestamp is not None,
        'ie_key': key, 'site': site_of(key, url),
    }, ensure_ascii=False)


def date_is_approximate(entry, parent):
    """Whether the entry's timestamp is yt-dlp's guess from a YouTube list's "3 weeks ago"
    (approximate_date): a flat entry of a YouTube tab has no other."""
    return entry.get('_type') == 'url' and entry.get('timestamp') is not None and \
        str(parent.get('extractor_key') or '').startswith('YoutubeTab')


def lone_title(entry, key):
    """The entry's title; yt-dlp numbers each video of a page's HTML5 players, and a page of
    one video is told without its "(1)"."""
    title = entry.get('title') or ''
    if key == 'HTML5MediaEmbed' and str(entry.get('id', '')).endswith('-1') and \
            title.endswith(' (1)'):
        return title[:-len(' (1)')]
    return title


def site_of(key, url):
    """The site's name for the Source column: YouTube's as it writes it, a page no extractor
    of its own knows by its host, any other by its extractor's name."""
    if key.lower().startswith('youtube'):
        return 'YouTube'
    if key in ('', 'Generic', 'HTML5MediaEmbed'):
        from urllib.parse import urlsplit
        return urlsplit(url).hostname or 'Generic'
    return key


def list_link(ydl, address, options):
    """Writes the lines of what address points at, then the summary line."""
    info = ydl.extract_info(link_address(address), download=False) or {}
    if info.get('_type') in ('playlist', 'multi_video'):
        entries = list(info.get('entries') or [])
        for entry in entries:
            line = link_line(entry, info)
            if line:
                sys.stdout.write(line + '\n')
        total = whole(info.get('playlist_count'))
        more = options.start + options.count < total if total is not None else \
            len(entries) >= options.count
    else:
        line = link_line(dict(info, _type='video'), info)
        if line:
            sys.stdout.write(line + '\n')
        total, more = (1 if line else 0), False
    sys.stdout.write(summary_line(total, more, address) + '\n')


def summary_line(total, more, address):
    return json.dumps({'total': total, 'more': more, 'playlist': playlist_beside(address)})


def entry_stream(entries):
    """The entries one after the other, each page of a paged list fetched when it is reached:
    a generator's (YouTube's lists) go on from where the last page ended."""
    from yt_dlp.utils import PagedList
    if isinstance(entries, PagedList):
        def pages():
            for first in itertools.count(0, 100):
                page = entries.getslice(first, first + 100)
                yield from page
                if len(page) < 100:
                    return
        return pages()
    return iter(entries or [])


def extracted_once(ydl, address):
    """What address points at, its entries not yet walked: the addresses it hands on to
    followed (a few at most), a lone video processed as --link does."""
    info = ydl.extract_info(link_address(address), download=False, process=False) or {}
    for _ in range(5):
        if info.get('_type') not in ('url', 'url_transparent'):
            break
        inner = ydl.extract_info(info['url'], ie_key=info.get('ie_key'), download=False,
                                 process=False) or {}
        if info['_type'] == 'url_transparent':
            inner = dict(inner, **{k: v for k, v in info.items()
                                   if v is not None and k not in ('_type', 'url', 'ie_key')})
        info = inner
    if info.get('_type') not in ('playlist', 'multi_video'):
        info = ydl.process_ie_result(dict(info, _type='video'), download=False) or {}
    return info


def requests_from(stream, idle=SERVE_IDLE_SECONDS):
    """The page sizes asked on stream, one a line, until it ends or is silent for idle seconds;
    a line that is no size ends them too."""
    lines = queue.Queue()

    def read():
        for line in stream:
            lines.put(line)
        lines.put(None)
    threading.Thread(target=read, daemon=True).start()
    while True:
        try:
            line = lines.get(timeout=idle)
        except queue.Empty:
            return
        line = line.strip() if line is not None else None
        if not line or not line.isdigit() or not 1 <= int(line) <= 100:
            if line:
                warn('a request is a number of entries, 1 to 100: %r' % line[:40])
            return
        yield int(line)


def serve_link(ydl, address, options, requests):
    """Extracts address once, then answers each request (a page size) with the next entries'
    lines and a summary line, going on with the same entries: the thousandth entry is reached
    by walking the list once, not once a page."""
    info = extracted_once(ydl, address)
    if info.get('_type') not in ('playlist', 'multi_video'):
        line = link_line(dict(info, _type='video'), info)
        for number, _ in enumerate(requests):
            if line and number == 0 and options.start == 0:
                sys.stdout.write(line + '\n')
            sys.stdout.write(summary_line(1 if line else 0, False, address) + '\n')
            sys.stdout.flush()
        return
    raw = info.get('entries')
    entries = entry_stream(raw)
    total = whole(info.get('playlist_count'))
    if total is None and isinstance(raw, list):
        total = len(raw)
    walked = sum(1 for _ in itertools.islice(entries, options.start))
    ended = walked < options.start
    for count in requests:
        page = [] if ended else list(itertools.islice(entries, count))
        for entry in page:
            line = link_line(entry, info)
            if line:
                sys.stdout.write(line + '\n')
        walked += len(page)
        ended = ended or len(page) < count
        if ended and total is None:
            total = walked  # the whole list has been seen
        more = walked < total if total is not None else not ended
        sys.stdout.write(summary_line(total, more, address) + '\n')
        sys.stdout.flush()


class StderrLogger:
    def debug(self, message):
        pass

    def info(self, message):
        pass

    def warning(self, message):
        warn(message)

    def error(self, message):
        pass  # said once, at the end


def search(count, words, opener=None, cookies=None, browser=None, start=0, code=None,
           link=False, serve=None):
    """serve: the requests a serving link search answers (requests_from), or None."""
    try:
        import yt_dlp
    except ImportError:
        warn('the Python module yt_dlp is missing (Debian: apt-get install yt-dlp)')
        return 1
    options = Options(count, start, code)
    params = {'quiet': True, 'no_warnings': False, 'logger': StderrLogger(),
              'extract_flat': 'in_playlist', 'skip_download': True, 'socket_timeout': 30,
              'playliststart': start + 1, 'playlistend': start + count,
              'js_runtimes': JS_RUNTIMES}
    if link:
        # A watch address that names a playlist too lists its one video; the playlist is
        # offered beside it. A YouTube list's entries get the date its "3 weeks ago" gives.
        params['noplaylist'] = True
        params['extractor_args'] = {'youtubetab': {'approximate_date': ['']}}
    if serve is not None:
        # The entries are walked as far as they are asked, never to a set end.
        del params['playliststart'], params['playlistend']
    withheld = ''
    if cookies or browser:
        # Before 2023.07.06 yt-dlp sent a cookie meant for one host on to another after a
        # redirect (CVE-2023-35934): such a yt-dlp gets none.
        if version_tuple(yt_dlp.version.__version__) < (2023, 7, 6):
            withheld = ('; cookies were not sent: yt-dlp %s passes them on to other sites, '
                        'update the downloader in the settings' % yt_dlp.version.__version__)
            warn(withheld.lstrip('; '))
        elif cookies:
            params['cookiefile'] = cookies
        else:
            params['cookiesfrombrowser'] = (browser,)
    try:
        with yt_dlp.YoutubeDL(params) as ydl:
            if opener is not None:
                ydl.urlopen = opener
            if serve is not None:
                serve_link(ydl, words, options, serve)
                return 0
            if link:
                list_link(ydl, words, options)
                sys.stdout.flush()
                return 0
            info = ydl.extract_info(search_address(words, options), download=False)
            for entry in (info or {}).get('entries') or []:
                line = line_of(entry) if isinstance(entry, dict) else None
                if line:
                    sys.stdout.write(line + '\n')
            sys.stdout.flush()
        return 0
    except Exception as error:  # yt-dlp's own errors
        lines = str(error).strip().splitlines()
        reason = lines[-1] if lines else type(error).__name__
        reason = reason.replace('ERROR: ', '', 1).split('; please report this issue')[0]
        version = yt_dlp.version.__version__
        youtube = not link or 'youtube.com' in words.lower() or 'youtu.be' in words.lower()
        if youtube and version_tuple(version) < OLDEST_FOR_YOUTUBE:
            reason += ('; yt-dlp %s is too old for YouTube: update the downloader in the '
                       'settings' % version)
        warn(reason + withheld)
        return 1


def main(argv):
    try:
        options, words = parse_options(argv)
    except UsageError as error:
        warn(str(error))
        sys.stderr.write(USAGE + '\n')
        return 2
    return search(options.count, words, cookies=options.cookies, browser=options.browser,
                  start=options.start, code=options.code, link=options.link,
                  serve=requests_from(sys.stdin) if options.serve else None)


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
