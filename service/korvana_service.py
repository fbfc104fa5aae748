#!/usr/bin/env python3
"""A local video service for Korvana: the tag-search REST interface, PeerTube's video search
(/api/v1/search/videos, /api/v1/videos/ID with its files and captions), video pages, media files and thumbnails, served from a catalog on
loopback. Python 3 standard library only.

    korvana_service.py [--port 0] [--catalog DIR] [--key KEY] [--account USER:PASSWORD]
                       [--rate BYTES_PER_S] [--cut-after BYTES] [--delay SECONDS]
                       [--reply-file FILE] [--reply-status N] [--retry-after SECONDS]
                       [--require-cookie NAME=VALUE] [--request-log FILE]

It prints "port N" on its first line once it listens. Test options: --rate throttles every
body, --cut-after closes the connection after that many body bytes, --delay waits before each
answer, --reply-file answers every search (either interface) with that file's bytes as they
are, with status --reply-status (200) and, given --retry-after, a Retry-After header;
--require-cookie makes every video page ask to sign in unless the request carries that cookie;
--peertube-recorded FOLDER makes PeerTube's search answer every search with --peertube-count
videos made from the recorded replies in FOLDER; the tag search takes "page" (from 1) and
PeerTube's search its sort, durationMin, durationMax and startDate, as the real ones do;
a catalog video may also have a sound file (m4a), an HLS playlist (hls: a .m3u8 beside
its MPEG-TS segments or fragmented MPEG-4 files, served under /hls/ID/), MPEG-4 files by resolution for PeerTube's record
(peertube_files: {"720": path}, served under /static/web-videos/ID-720.mp4) and be live (live); media files come with ETag and Last-Modified and answer a byte range only while If-Range
still names them (--misbehave makes them answer as careless or hostile servers do: without
validators, gzipped despite Accept-Encoding, endlessly, a byte at a time, or as a part of no
known length); --request-log appends one JSON line per request (its path and headers, an Authorization value
masked) to FILE, for tests to read. Addresses in answers are built from the address the
service listens on, never from what a request claims.
"""
import argparse
import base64
import datetime
import email.utils
import gzip
import hashlib
import html
import json
import os
import re
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from xml.sax.saxutils import escape

DEFAULT_KEY = 'KorvanaDemo'
DEFAULT_ACCOUNT = 'demo:demo'
HERE = os.path.dirname(os.path.abspath(__file__))


class Catalog:
    def __init__(self, folder, extra=0):
        self.folder = folder
        with open(os.path.join(folder, 'catalog.json'), encoding='utf-8') as f:
            self.videos = json.load(f)['videos']
        # More videos of the same tags and media, so that a search has pages to follow.
        own = list(self.videos)
        for i in range(extra if own else 0):
            video = dict(own[i % len(own)])
            video['id'] = '%s-%d' % (video['id'], i)
            video['title'] = '%s #%d' % (video['title'], i + 2)
            video['upload_time'] = int(video.get('upload_time', 0)) - 86400 * (i + 1)
            self.videos.append(video)
        self.by_id = {v['id']: v for v in self.videos}

    def search(self, words, limit=None):
        words = [w.lower() for w in words if w]
        if not words:
            return []
        found = []
        for video in self.videos:
            terms = {t.lower() for t in video.get('tags', [])}
            terms.update(w.lower() for w in video['title'].split())
            if all(any(w in t for t in terms) for w in words):
                found.append(video)
        return found if limit is None else found[:limit]

    def path(self, relative):
        full = os.path.realpath(os.path.join(self.folder, relative))
        if not full.startswith(os.path.realpath(self.folder) + os.sep):
            return None
        return full


def search_reply(videos, base, total=None):
    out = ['<?xml version="1.0" encoding="utf-8"?>', '<ut_response status="ok">', '<video_list>',
           f'<total>{len(videos) if total is None else total}</total>']
    for v in videos:
        out.append('<video>')
        out.append(f'<author>{escape(v.get("author", "korvana"))}</author>')
        out.append(f'<id>{escape(v["id"])}</id>')
        out.append(f'<title>{escape(v["title"])}</title>')
        out.append(f'<length_seconds>{v["length_seconds"]}</length_seconds>')
        out.append(f'<rating_avg>{v["rating_avg"]}</rating_avg>')
        out.append(f'<rating_count>{v.get("rating_count", 0)}</rating_count>')
        out.append(f'<description>{escape(v.get("description", ""))}</description>')
        out.append(f'<view_count>{v.get("view_count", 0)}</view_count>')
        out.append(f'<upload_time>{v["upload_time"]}</upload_time>')
        out.append(f'<comment_count>{v.get("comment_count", 0)}</comment_count>')
        out.append(f'<tags>{escape(" ".join(v.get("tags", [])))}</tags>')
        out.append(f'<url>{base}/watch?v={urllib.parse.quote(v["id"])}</url>')
        out.append(f'<thumbnail_url>{base}/thumb/{urllib.parse.quote(v["id"])}.jpg</thumbnail_url>')
        out.append('</video>')
    out += ['</video_list>', '</ut_response>']
    return '\n'.join(out).encode('utf-8')


def peertube_video(v, base):
    """A catalog video as PeerTube's API gives one: votes instead of an average (twenty votes
    that make the average; a video without a rating count has none), an ISO date, paths on the
    instance for pictures."""
    rating = float(v['rating_avg'])
    votes = 20 if v.get('rating_count', 1) else 0
    likes = round(rating / 5 * votes)
    published = datetime.datetime.fromtimestamp(int(v['upload_time']), datetime.timezone.utc)
    vid = urllib.parse.quote(v['id'])
    return {
        'uuid': v['id'],
        'name': v['title'],
        'duration': int(v['length_seconds']),
        'likes': likes,
        'dislikes': votes - likes,
        'views': v.get('view_count', 0),
        'publishedAt': published.strftime('%Y-%m-%dT%H:%M:%S.000Z'),
        'originallyPublishedAt': None,
        'url': f'{base}/watch?v={vid}',
        'thumbnailPath': f'/thumb/{vid}.jpg',
        'tags': None,
        'isLive': bool(v.get('live')),
        'nsfw': False,
    }


def recorded_videos(folder, count):
    """count PeerTube videos made from the videos of the recorded search replies in folder
    (every *.json with a "data" list): each recorded one in turn, under a uuid of its own."""
    recorded = []
    for name in sorted(os.listdir(folder)):
        if not name.endswith('.json') or name.startswith('recorded-exchange.'):
            continue
        with open(os.path.join(folder, name), encoding='utf-8') as f:
            reply = json.load(f)
        recorded += [v for v in reply.get('data', []) if isinstance(v, dict) and v.get('uuid')]
    if not recorded:
        raise SystemExit('no recorded videos in %s' % folder)
    videos = []
    for i in range(count):
        video = dict(recorded[i % len(recorded)])
        video['uuid'] = '%s-%04d' % (video['uuid'][:31], i)
        video['name'] = '%s (%d)' % (video.get('name', ''), i)
        videos.append(video)
    return videos


PEERTUBE_SORTS = {'name': 'name', 'duration': 'duration', 'publishedAt': 'publishedAt',
                  'views': 'views', 'likes': 'likes', 'match': None, 'createdAt': 'createdAt'}


def instant(text):
    try:
        moment = datetime.datetime.fromisoformat(text.replace('Z', '+00:00'))
    except (ValueError, TypeError):
        return None
    if moment.tzinfo is None:
        moment = moment.replace(tzinfo=datetime.timezone.utc)
    return moment


def peertube_ordered(videos, pairs):
    """The videos as PeerTube orders and filters them for sort, durationMin, durationMax and
    startDate; a text for a parameter it refuses."""
    try:
        low = int(pairs['durationMin'][0]) if 'durationMin' in pairs else None
        high = int(pairs['durationMax'][0]) if 'durationMax' in pairs else None
    except ValueError:
        return 'Incorrect request parameters: durationMin'
    if low is not None:
        videos = [v for v in videos if (v.get('duration') or 0) >= low]
    if high is not None:
        videos = [v for v in videos if (v.get('duration') or 0) <= high]
    if 'startDate' in pairs:
        since = instant(pairs['startDate'][0])
        if since is None:
            return 'Incorrect request parameters: startDate'
        videos = [v for v in videos
                  if instant(v.get('publishedAt')) is not None
                  and instant(v.get('publishedAt')) >= since]
    sort = pairs.get('sort', [''])[0]
    if sort:
        key = PEERTUBE_SORTS.get(sort.lstrip('-'), 'unknown')
        if key == 'unknown':
            return 'Incorrect request parameters: sort'
        if key:
            text = key in ('name', 'publishedAt', 'createdAt')
            videos = sorted(videos, key=lambda v: (v.get(key) or ('' if text else 0)),
                            reverse=sort.startswith('-'))
    return videos


# The demo's own channel, account and playlist, as PeerTube names their videos' lists.
LIST_PATHS = {'/api/v1/video-channels/demo_channel/videos': 'channel',
              '/api/v1/accounts/demo/videos': 'channel',
              '/api/v1/video-playlists/5f4a1c2e-8b3d-4e6f-9a7b-1c2d3e4f5a6b/videos': 'playlist'}

ERROR_REPLY = (b'<?xml version="1.0" encoding="utf-8"?>\n<ut_response status="fail"><error>'
               b'<code>8</code><description>Bad or unknown dev_id specified.</description>'
               b'</error></ut_response>')


def watch_page(video, base):
    title = html.escape(video['title'])
    vid = urllib.parse.quote(video['id'])
    kinds = {'mp4': ('video/mp4', 'high'), 'flv': ('video/x-flv', 'low'),
             'm4a': ('audio/mp4', 'sound')}
    media = video.get('media', {})
    sources = ''.join(
        f'<source src="{base}/media/{vid}.{ext}" type="{kinds[ext][0]}" data-quality="{kinds[ext][1]}">\n'
        for ext in ('mp4', 'flv', 'm4a') if ext in media)
    if 'hls' in media:
        # A playlist of MPEG-TS segments, as streaming sites serve one.
        name = urllib.parse.quote(os.path.basename(media['hls']))
        sources += f'<source src="{base}/hls/{vid}/{name}" type="application/x-mpegURL">\n'
    return f'''<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8"><title>{title}</title>
<meta property="og:title" content="{title}"></head>
<body><h1>{title}</h1>
<video controls poster="{base}/thumb/{vid}.jpg">
{sources}<track kind="subtitles" src="{base}/subs/{vid}.en.vtt" srclang="en" label="English">
</video>
<p>{html.escape(video.get("description", ""))}</p>
</body></html>
'''.encode('utf-8')


class Handler(BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'
    server_version = 'KorvanaDemoService/1.0'

    def log_message(self, fmt, *args):
        if self.server.options.verbose:
            sys.stderr.write('service: ' + fmt % args + '\n')

    def base(self):
        # The listening address, never the request's Host header: what a client claims does
        # not reach the pages and replies that others read.
        host = self.server.options.host
        host = f'[{host}]' if ':' in host else host
        return f'http://{host}:{self.server.server_port}'

    def do_GET(self):
        options = self.server.options
        url = urllib.parse.urlsplit(self.path)
        if options.request_log:
            headers = {k: ('***' if k.lower() == 'authorization' else v)
                       for k, v in self.headers.items()}
            with self.server.lock, open(options.request_log, 'a', encoding='utf-8') as log:
                log.write(json.dumps({'path': self.path, 'headers': headers}) + '\n')
        if options.delay:
            time.sleep(options.delay)
        if url.path == '/api2_rest':
            self.api(url.query)
        elif url.path == '/api/v1/search/videos':
            self.peertube_search(url.query)
        elif url.path.startswith('/api/v1/videos/') and url.path.endswith('/captions'):
            self.peertube_captions(urllib.parse.unquote(url.path[len('/api/v1/videos/'):-len('/captions')]))
        elif url.path.startswith('/api/v1/videos/'):
            self.peertube_video(urllib.parse.unquote(url.path[len('/api/v1/videos/'):]))
        elif url.path.startswith('/static/web-videos/'):
            self.web_video(urllib.parse.unquote(url.path[len('/static/web-videos/'):]))
        elif url.path in LIST_PATHS:
            self.peertube_list(url.path, url.query)
        elif url.path == '/api/v1/config':
            self.send(200, 'application/json; charset=utf-8', json.dumps(
                {'instance': {'name': 'Korvana demo'}, 'serverVersion': '7.0.0'}).encode())
        elif url.path == '/feed.rss':
            self.feed()
        elif url.path == '/oembed':
            self.oembed(url.query)
        elif url.path == '/watch':
            self.watch(url.query)
        elif url.path.startswith('/media/') or url.path.startswith('/thumb/'):
            self.file(url.path)
        elif url.path.startswith('/hls/'):
            self.hls_file(url.path)
        elif url.path.startswith('/subs/'):
            self.subtitles(url.path)
        else:
            self.send(404, 'text/html', b'<html><body><h1>404 Not Found</h1></body></html>')

    def log_sent(self, content_type, sent):
        """With a sent log, how many bytes of a video went out (a benchmark sums them)."""
        options = self.server.options
        if options.sent_log and content_type.startswith('video/'):
            with self.server.lock, open(options.sent_log, 'a', encoding='utf-8') as log:
                log.write(json.dumps({'path': self.path, 'sent': sent}) + '\n')

    def recorded_reply(self, content_type):
        """Answers with --reply-file when given; True when it did."""
        options = self.server.options
        if not options.reply_file:
            return False
        with open(options.reply_file, 'rb') as f:
            extra = {}
            if options.retry_after is not None:
                extra['Retry-After'] = str(options.retry_after)
            self.send(options.reply_status, content_type, f.read(), extra=extra)
        return True

    def peertube_search(self, query):
        if self.recorded_reply('application/json'):
            return
        pairs = urllib.parse.parse_qs(query, keep_blank_values=True)
        try:
            count = int(pairs.get('count', ['15'])[0])
            start = int(pairs.get('start', ['0'])[0])
        except ValueError:
            count = -1
            start = 0
        if not 0 <= count <= 100 or start < 0:
            problem = {'type': 'about:blank', 'title': 'Bad Request', 'status': 400,
                       'detail': 'Incorrect request parameters: count'}
            self.send(400, 'application/problem+json', json.dumps(problem).encode('utf-8'))
            return
        if self.server.recorded is not None:
            found = self.server.recorded  # every search matches them all
        else:
            words = pairs.get('search', [''])[0].split()
            found = self.server.catalog.search(words)
            if not {'sort', 'durationMin', 'durationMax', 'startDate'} & pairs.keys():
                # Only the page is made into answers: a large catalog pages fast.
                page = [peertube_video(v, self.base()) for v in found[start:start + count]]
                body = json.dumps({'total': len(found), 'data': page}, ensure_ascii=False)
                self.send(200, 'application/json; charset=utf-8', body.encode('utf-8'))
                return
            found = [peertube_video(v, self.base()) for v in found]
        found = peertube_ordered(found, pairs)
        if isinstance(found, str):
            problem = {'type': 'about:blank', 'title': 'Bad Request', 'status': 400,
                       'detail': found}
            self.send(400, 'application/problem+json', json.dumps(problem).encode('utf-8'))
            return
        page = found[start:start + count]
        body = json.dumps({'total': len(found), 'data': page}, ensure_ascii=False)
        self.send(200, 'application/json; charset=utf-8', body.encode('utf-8'))

    def peertube_video(self, vid):
        video = self.server.catalog.by_id.get(vid)
        if video is None:
            problem = {'type': 'about:blank', 'title': 'Not Found', 'status': 404,
                       'detail': 'Video not found'}
            self.send(404, 'application/problem+json', json.dumps(problem).encode('utf-8'))
            return
        base = self.base()
        body = peertube_video(video, base)
        quoted = urllib.parse.quote(video['id'])
        heights = {'flv': 240, 'mp4': 480}
        # As an instance of PeerTube 6.3 or later names its files: their sides and whether they
        # hold picture and sound.
        def described(height, address, path):
            return {'resolution': {'id': height, 'label': '%dp' % height},
                    'width': height * 16 // 9, 'height': height, 'fps': 25,
                    'hasAudio': True, 'hasVideo': True, 'fileUrl': address,
                    'fileDownloadUrl': address,
                    'size': os.path.getsize(self.server.catalog.path(path) or '/dev/null')}
        body['files'] = [
            described(heights[ext], '%s/media/%s.%s' % (base, quoted, ext), path)
            for ext, path in sorted(video.get('media', {}).items()) if ext in heights]
        body['files'] += [
            described(int(height), '%s/static/web-videos/%s-%s.mp4' % (base, quoted, height), path)
            for height, path in sorted(video.get('peertube_files', {}).items(),
                                       key=lambda item: -int(item[0]))]
        body['streamingPlaylists'] = []
        self.send(200, 'application/json; charset=utf-8',
                  json.dumps(body, ensure_ascii=False).encode('utf-8'))

    def peertube_captions(self, vid):
        """Every video has English captions: the subtitles its watch page names too."""
        if vid not in self.server.catalog.by_id:
            self.send(404, 'application/json', b'{"error": "Video not found"}')
            return
        caption = {'language': {'id': 'en', 'label': 'English'},
                   'captionPath': '/subs/%s.en.vtt' % urllib.parse.quote(vid)}
        self.send(200, 'application/json; charset=utf-8',
                  json.dumps({'total': 1, 'data': [caption]}).encode('utf-8'))

    def web_video(self, name):
        """One of a video's MPEG-4 files by resolution, as PeerTube serves them (ID-720.mp4)."""
        stem, _, ext = name.rpartition('.')
        vid, _, height = stem.rpartition('-')
        video = self.server.catalog.by_id.get(vid)
        relative = (video or {}).get('peertube_files', {}).get(height) if ext == 'mp4' else None
        self.media(self.server.catalog.path(relative) if relative else None, 'media', ext)

    def api(self, query):
        options = self.server.options
        pairs = urllib.parse.parse_qs(query, keep_blank_values=True)
        if self.recorded_reply('text/xml'):
            return
        if pairs.get('method', [''])[0] != 'youtube.videos.list_by_tag' or \
                pairs.get('dev_id', [''])[0] != options.key:
            self.send(200, 'text/xml', ERROR_REPLY)
            return
        try:
            limit = max(0, min(int(pairs.get('per_page', ['20'])[0]), 100))
            page = max(1, int(pairs.get('page', ['1'])[0]))
        except ValueError:
            limit, page = 20, 1
        words = pairs.get('tag', [''])[0].split()
        found = self.server.catalog.search(words)
        first = (page - 1) * limit
        self.send(200, 'text/xml',
                  search_reply(found[first:first + limit], self.base(), total=len(found)))

    def watch(self, query):
        vid = urllib.parse.parse_qs(query).get('v', [''])[0]
        video = self.server.catalog.by_id.get(vid)
        if video is None:
            self.send(404, 'text/html', b'<html><body>This video does not exist.</body></html>')
            return
        wanted = self.server.options.require_cookie
        if wanted:
            sent = [c.strip() for c in self.headers.get('Cookie', '').split(';')]
            if wanted not in sent:
                self.send(403, 'text/html', b'<html><body>Sign in to confirm you are not a bot.'
                                            b'</body></html>')
                return
        if video.get('age_restricted') and not self.authorised():
            self.send(401, 'text/html', b'<html><body>Please sign in to confirm your age.</body></html>',
                      extra={'WWW-Authenticate': 'Basic realm="Korvana demo"'})
            return
        self.send(200, 'text/html; charset=utf-8', watch_page(video, self.base()))

    def authorised(self):
        header = self.headers.get('Authorization', '')
        if not header.startswith('Basic '):
            return False
        try:
            given = base64.b64decode(header[6:]).decode('utf-8')
        except (ValueError, UnicodeDecodeError):
            return False
        return given == self.server.options.account

    def peertube_list(self, path, query):
        """The demo channel's (and its account's) videos, newest first, or the demo playlist's
        elements, one of them a deleted video, a page from start."""
        if self.recorded_reply('application/json'):
            return
        pairs = urllib.parse.parse_qs(query)
        try:
            start = max(0, int(pairs.get('start', ['0'])[0]))
            count = max(0, min(100, int(pairs.get('count', ['15'])[0])))
        except ValueError:
            start, count = 0, 15
        base = self.base()
        videos = sorted(self.server.catalog.videos, key=lambda v: -int(v.get('upload_time', 0)))
        if LIST_PATHS[path] == 'playlist':
            elements = [{'id': i + 1, 'position': i + 1, 'startTimestamp': None,
                         'stopTimestamp': None,
                         'video': peertube_video(v, base) if i != 2 else None}
                        for i, v in enumerate(videos[:6])]
            body = {'total': len(elements), 'data': elements[start:start + count]}
        else:
            body = {'total': len(videos),
                    'data': [peertube_video(v, base) for v in videos[start:start + count]]}
        self.send(200, 'application/json; charset=utf-8',
                  json.dumps(body, ensure_ascii=False).encode('utf-8'))

    def oembed(self, query):
        """What YouTube's oEmbed tells of a video address: its title, here the catalog's."""
        address = urllib.parse.parse_qs(query).get('url', [''])[0]
        vid = urllib.parse.parse_qs(urllib.parse.urlsplit(address).query).get('v', [''])[0]
        if not vid and 'youtu.be/' in address:
            vid = urllib.parse.urlsplit(address).path.strip('/')
        video = self.server.catalog.by_id.get(vid)
        if video is None:
            self.send(404, 'text/plain', b'Not Found')
            return
        self.send(200, 'application/json', json.dumps(
            {'title': video['title'], 'author_name': 'Korvana demo', 'type': 'video'}).encode())

    def feed(self):
        """An RSS feed of the demo's videos, which yt-dlp reads as a playlist of pages."""
        base = self.base()
        items = ''.join(
            '<item><title>%s</title><link>%s/watch?v=%s</link><guid>%s</guid>'
            '<enclosure url="%s/media/%s.mp4" type="video/mp4" length="0"/></item>'
            % (html.escape(v['title']), base, urllib.parse.quote(v['id']), html.escape(v['id']),
               base, urllib.parse.quote(v['id']))
            for v in self.server.catalog.videos[:1000])
        body = ('<?xml version="1.0" encoding="utf-8"?><rss version="2.0"><channel>'
                '<title>Korvana demo feed</title><link>%s/</link>'
                '<description>The demo videos</description>%s</channel></rss>' % (base, items))
        self.send(200, 'application/rss+xml; charset=utf-8', body.encode('utf-8'))

    def subtitles(self, path):
        """English subtitles of any video: its title, shown for its first seconds."""
        name = urllib.parse.unquote(path[len('/subs/'):])
        video = self.server.catalog.by_id.get(name[:-len('.en.vtt')]) \
            if name.endswith('.en.vtt') else None
        if video is None:
            self.send(404, 'text/html', b'<html><body>Not found</body></html>')
            return
        cue = video['title'].replace('-->', '->')
        self.send(200, 'text/vtt', f'WEBVTT\n\n00:00:00.000 --> 00:00:02.000\n{cue}\n'.encode())

    def file(self, path):
        kind, _, name = path.strip('/').partition('/')
        vid, _, ext = urllib.parse.unquote(name).rpartition('.')
        video = self.server.catalog.by_id.get(vid)
        relative = None
        if video is not None and kind == 'media' and ext in ('flv', 'mp4', 'm4a'):
            relative = video.get('media', {}).get(ext)
        elif video is not None and kind == 'thumb' and ext == 'jpg':
            relative = video.get('thumbnail')
        self.media(self.server.catalog.path(relative) if relative else None, kind, ext)

    def media(self, full, kind, ext):
        if not full or not os.path.isfile(full):
            self.send(404, 'text/html', b'<html><body>Not found</body></html>')
            return
        with open(full, 'rb') as f:
            data = f.read()
            modified = os.fstat(f.fileno()).st_mtime
        types = {'flv': 'video/x-flv', 'mp4': 'video/mp4', 'm4a': 'audio/mp4', 'jpg': 'image/jpeg'}
        if kind == 'media' and self.server.options.too_many:
            with self.server.lock:
                refuse = self.server.refused < self.server.options.too_many
                self.server.refused += 1 if refuse else 0
            if refuse:
                # As a site that is asked too often answers: 429, and when to ask again.
                self.send(429, 'text/plain', b'Too Many Requests', extra={'Retry-After': '1'})
                return
        if kind == 'media' and self.server.options.misbehave:
            self.misbehave(self.server.options.misbehave, data, types[ext])
            return
        # What tells this version of the file from any other, as real servers say it: a test
        # may change a file between two requests.
        validators = {'ETag': '"%s"' % hashlib.sha256(data).hexdigest()[:32],
                      'Last-Modified': email.utils.formatdate(modified, usegmt=True),
                      'Accept-Ranges': 'bytes'}
        # A cut download goes on where it stopped: one byte range, as downloaders ask; and
        # only while the file is the one it started (If-Range), else the whole new file.
        wanted = byte_range(self.headers.get('Range', ''), len(data))
        condition = self.headers.get('If-Range')
        if condition is not None and condition.strip() not in (validators['ETag'],
                                                               validators['Last-Modified']):
            wanted = None
        if wanted is None:
            self.send(200, types[ext], data, extra=validators)
        elif wanted == 'unsatisfiable':
            self.send(416, 'text/plain', b'', extra={'Content-Range': 'bytes */%d' % len(data)})
        else:
            first, last = wanted
            self.send(206, types[ext], data[first:last + 1],
                      extra=dict(validators,
                                 **{'Content-Range': 'bytes %d-%d/%d' % (first, last, len(data))}))

    def hls_file(self, path):
        """The playlist of a video served as HLS, or one of its segments (MPEG-TS, or fragmented
        MPEG-4 asked for by byte ranges, as PeerTube serves it): files beside the playlist in
        the catalog, by a plain name only."""
        parts = [urllib.parse.unquote(part) for part in path.strip('/').split('/')]
        vid, name = parts[1:] if len(parts) == 3 else ('', '')
        video = self.server.catalog.by_id.get(vid)
        playlist = (video or {}).get('media', {}).get('hls')
        types = {'m3u8': 'application/vnd.apple.mpegurl', 'ts': 'video/mp2t', 'mp4': 'video/mp4',
                 'm4s': 'video/iso.segment'}
        ext = name.rpartition('.')[2]
        full = None
        if playlist and re.fullmatch(r'[A-Za-z0-9_-]+\.(m3u8|ts|mp4|m4s)', name):
            full = self.server.catalog.path(os.path.join(os.path.dirname(playlist), name))
        if not full or not os.path.isfile(full):
            self.send(404, 'text/html', b'<html><body>Not found</body></html>')
            return
        if ext == 'm3u8':
            with open(full, 'rb') as f:
                self.send(200, types[ext], f.read())
            return
        # A fragmented MPEG-4 file of a whole video is large: only the range asked for is read,
        # and its version told by its size and time.
        with open(full, 'rb') as f:
            status = os.fstat(f.fileno())
            size = status.st_size
            validators = {'ETag': '"%x-%x"' % (size, status.st_mtime_ns),
                          'Last-Modified': email.utils.formatdate(status.st_mtime, usegmt=True),
                          'Accept-Ranges': 'bytes'}
            wanted = byte_range(self.headers.get('Range', ''), size)
            condition = self.headers.get('If-Range')
            if condition is not None and condition.strip() not in (validators['ETag'],
                                                                   validators['Last-Modified']):
                wanted = None
            if wanted == 'unsatisfiable':
                self.send(416, 'text/plain', b'', extra={'Content-Range': 'bytes */%d' % size})
            elif wanted is None:
                self.send(200, types[ext], f.read(), extra=validators)
            else:
                first, last = wanted
                f.seek(first)
                self.send(206, types[ext], f.read(last - first + 1), extra=dict(
                    validators, **{'Content-Range': 'bytes %d-%d/%d' % (first, last, size)}))

    def misbehave(self, how, data, content_type):
        if how == 'no-validators':
            # Ranges honoured, but nothing that tells one version of the file from another.
            wanted = byte_range(self.headers.get('Range', ''), len(data))
            if wanted is None or wanted == 'unsatisfiable':
                self.send(200, content_type, data)
            else:
                first, last = wanted
                self.send(206, content_type, data[first:last + 1], extra={
                    'Content-Range': 'bytes %d-%d/%d' % (first, last, len(data))})
        elif how == 'gzip':
            self.send(200, content_type, gzip.compress(data), extra={'Content-Encoding': 'gzip'})
        elif how == 'unknown-total':
            part = data[:len(data) // 4]
            self.send(206, content_type, part, extra={
                'Content-Range': 'bytes 0-%d/*' % (len(part) - 1)})
        elif how in ('endless', 'trickle'):
            self.send_response(200)
            self.send_header('Content-Type', content_type)
            self.end_headers()
            self.close_connection = True
            try:
                while not self.server.stopping.is_set():
                    if how == 'endless':
                        self.wfile.write(data or b'\0')
                    else:
                        # 512 bytes a second: steady, and too slow to count as progress.
                        self.wfile.write(b'x' * 64)
                        self.wfile.flush()
                        self.server.stopping.wait(0.125)
            except (BrokenPipeError, ConnectionResetError):
                pass

    def send(self, status, content_type, body, extra=None, throttle=True):
        options = self.server.options
        self.send_response(status)
        self.send_header('Content-Type', content_type)
        self.send_header('Content-Length', str(len(body)))
        self.send_header('Cache-Control', 'no-store')
        if self.path.startswith('/api/v1/'):
            self.send_header('X-Powered-By', 'PeerTube')  # as every PeerTube API answer says
        for key, value in (extra or {}).items():
            self.send_header(key, value)
        self.end_headers()
        limit = options.cut_after if throttle and options.cut_after is not None else len(body)
        stall = throttle and options.stall_after is not None and content_type.startswith('video/')
        if stall:
            with self.server.lock:
                stall = options.stall_times is None or self.server.stalls < options.stall_times
                self.server.stalls += 1
        if stall:
            limit = min(limit, options.stall_after)
        data = body[:limit]
        rate = options.rate if throttle else 0
        # Blocks of about a hundredth of a second at the rate, so that a fast rate is kept too.
        block = max(4096, int(rate / 100)) if rate else 65536
        sent = 0
        started = time.monotonic()
        try:
            while sent < len(data):
                chunk = data[sent:sent + block]
                self.wfile.write(chunk)
                self.wfile.flush()
                sent += len(chunk)
                if rate:
                    ahead = started + sent / rate - time.monotonic()
                    if ahead > 0:
                        time.sleep(ahead)
        except (BrokenPipeError, ConnectionResetError):
            return
        finally:
            self.log_sent(content_type, sent)
        if stall and len(data) < len(body):
            # A server that has gone quiet without closing: the client must notice by itself.
            while not self.server.stopping.wait(3600):
                pass
            return
        if len(data) < len(body):
            self.close_connection = True
            try:
                self.connection.shutdown(2)
            except OSError:
                pass


def byte_range(header, size):
    """(first, last) of a single "bytes=" range, 'unsatisfiable', or None for no usable
    range (the whole file is sent)."""
    match = re.fullmatch(r'\s*bytes=(\d*)-(\d*)\s*', header or '')
    if not match or (not match.group(1) and not match.group(2)):
        return None
    if match.group(1):
        first = int(match.group(1))
        last = int(match.group(2)) if match.group(2) else size - 1
    else:
        first, last = max(0, size - int(match.group(2))), size - 1
    if first >= size or last < first:
        return 'unsatisfiable'
    return first, min(last, size - 1)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--host', default='127.0.0.1')
    parser.add_argument('--port', type=int, default=8408)
    parser.add_argument('--catalog', default=os.path.join(HERE, 'catalog'))
    parser.add_argument('--key', default=DEFAULT_KEY)
    parser.add_argument('--account', default=DEFAULT_ACCOUNT, help='USER:PASSWORD')
    parser.add_argument('--rate', type=float, default=0, help='bytes per second')
    parser.add_argument('--cut-after', type=int, default=None)
    parser.add_argument('--delay', type=float, default=0)
    parser.add_argument('--stall-after', type=int, default=None,
                        help='send this many bytes of a video, then nothing, keeping the line')
    parser.add_argument('--stall-times', type=int, default=None,
                        help='do that for only the first so many answers with a video')
    parser.add_argument('--too-many', type=int, default=0,
                        help='answer the first so many requests for a video 429 Too Many Requests')
    parser.add_argument('--reply-file', default=None)
    parser.add_argument('--reply-status', type=int, default=200)
    parser.add_argument('--retry-after', type=int, default=None)
    parser.add_argument('--require-cookie', default=None, help='NAME=VALUE')
    parser.add_argument('--request-log', default=None, help='FILE')
    parser.add_argument('--sent-log', default=None, help='FILE: bytes of each video answer')
    parser.add_argument('--peertube-recorded', default=None, metavar='FOLDER',
                        help='PeerTube\'s search answers every search with videos made from the '
                             'recorded replies in FOLDER')
    parser.add_argument('--peertube-count', type=int, default=250,
                        help='how many such videos (250)')
    parser.add_argument('--misbehave', default=None,
                        choices=('no-validators', 'gzip', 'endless', 'trickle', 'unknown-total'))
    parser.add_argument('--extra-videos', type=int, default=0, metavar='N',
                        help='N more videos made from the catalog\'s, for pages to follow')
    parser.add_argument('--verbose', action='store_true')
    options = parser.parse_args(argv)
    if options.host not in ('127.0.0.1', 'localhost', '::1'):
        parser.error('the demo service listens on loopback only')

    ThreadingHTTPServer.daemon_threads = True
    server = ThreadingHTTPServer((options.host, options.port), Handler)
    server.options = options
    server.catalog = Catalog(options.catalog, options.extra_videos)
    server.recorded = (recorded_videos(options.peertube_recorded, options.peertube_count)
                       if options.peertube_recorded else None)
    server.lock = threading.Lock()
    server.stopping = threading.Event()
    server.stalls = 0
    server.refused = 0
    print(f'port {server.server_port}', flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        server.stopping.set()
        server.server_close()


if __name__ == '__main__':
    main()
