#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Korvana's downloader: fetches one video page, finds its media, and downloads it with
yt-dlp, printing its progress in the form Korvana reads.

    download.py [-b [-r LINES]] [-u USER (-p PASSWORD | --password-stdin)]
                [--cookies FILE | --cookies-from-browser BROWSER] -o FILE PAGE-ADDRESS

-b takes the best MPEG-4 form instead of the Flash video, as yt-dlp sorts and selects them;
-r caps its resolution, by the shorter side, at 2160, 1440, 1080, 720, 480 or 360 lines; -u and -p log in to the
page's site (HTTP Basic authentication when the page asks for it, only to the page's host;
else the site's own login where yt-dlp knows one); --password-stdin reads the password from
standard input instead (one trailing line break dropped), so that no process list shows it;
--cookies reads a cookies file (Netscape format), --cookies-from-browser takes the cookies of
firefox, chromium or chrome, as sites that ask to "sign in to confirm" need; -o names the
file the video data is written to. Any page of a site that yt-dlp knows will do. Standard output carries only the
step lines and progress lines; everything else goes to standard error. Exit status 0 after
success, 1 after a failed download, 2 after a wrong command line.

    download.py --serve

serves one download after another for as long as Korvana keeps it: yt-dlp is imported once,
before the first request. Each line of standard input is one request, a JSON object with
url, output, best, res (the cap of -r, 0 for none), extractor (yt-dlp's name for the site's extractor, which spares matching
the address against all of them), user, password, cookies, browser and native. Standard
output carries one JSON object a line: ready, then for each request its progress (done,
total, speed, eta, taken from yt-dlp's progress hooks; every part of a video adds up into
one) and its end, done or failed with a reason. A request with native true whose video is
one plain HTTP(S) file ends with media instead (its url, and the headers yt-dlp would send
as "Name: value" lines): Korvana fetches that file itself; so too for HLS and one-part DASH
that yt-dlp would fetch fragment by fragment (fragments: their url and, for a piece of a larger
file, its range "FIRST-LAST", an init section first), whose joined file comes back to be made
the container asked for (a request of finish and output). A download resumes from its .part file only while the
server's file is the version it began with; else it says changed and starts again.
"""
import base64
import contextlib
import json
import math
import os
import re
import shutil
import subprocess
import sys
import time
import urllib.error
import urllib.parse
import urllib.request

USAGE = ('usage: download.py [-b [-r LINES]] [-u USER (-p PASSWORD | --password-stdin)] '
         '[--cookies FILE | --cookies-from-browser BROWSER] -o FILE PAGE-ADDRESS')
BROWSERS = ('firefox', 'chromium', 'chrome')
AGENT = 'Mozilla/5.0 (X11; Linux x86_64) Korvana/1.1.1'
# Older versions no longer understand YouTube's answers nor solve its challenges.
OLDEST_FOR_YOUTUBE = (2025, 11, 12)
# yt-dlp solves YouTube's challenges in a JavaScript runtime that it looks for on PATH. The
# downloader update puts deno beside the interpreter of Korvana's virtual environment, whose
# folder is not on PATH; and by itself yt-dlp takes only deno, where node or bun serve as well.
if sys.prefix != sys.base_prefix:
    os.environ['PATH'] = (os.path.dirname(os.path.abspath(sys.executable)) + os.pathsep +
                          os.environ.get('PATH', ''))
JS_RUNTIMES = {'deno': {}, 'node': {}, 'bun': {}}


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
    options = {'best': False, 'user': None, 'password': None, 'output': None, 'url': None,
               'res': 0}
    positional = []
    password_stdin = False
    i = 0
    while i < len(argv):
        arg = argv[i]
        if arg == '-b':
            options['best'] = True
        elif arg == '--password-stdin':
            password_stdin = True
        elif arg in ('-u', '-p', '-o', '-r', '--cookies', '--cookies-from-browser'):
            if i + 1 >= len(argv):
                raise UsageError('option %s needs a value' % arg)
            key = {'-u': 'user', '-p': 'password', '-o': 'output', '-r': 'res',
                   '--cookies': 'cookies', '--cookies-from-browser': 'browser'}[arg]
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
    if options.get('cookies') and options.get('browser'):
        raise UsageError('give --cookies or --cookies-from-browser, not both')
    options['res'] = resolution_cap(options['res'])
    if options.get('browser') and options['browser'] not in BROWSERS:
        raise UsageError('--cookies-from-browser takes %s' % ', '.join(BROWSERS))
    if password_stdin:
        if options['password'] is not None:
            raise UsageError('give -p or --password-stdin, not both')
        password = sys.stdin.read(4096)
        options['password'] = password[:-1] if password.endswith('\n') else password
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


# No real watch page comes near this; a longer answer is not read into memory.
MAX_PAGE_BYTES = 8 << 20


def read_page(answer):
    body = answer.read(MAX_PAGE_BYTES + 1)
    if len(body) > MAX_PAGE_BYTES:
        raise StepFailed('the page is larger than %d MiB' % (MAX_PAGE_BYTES >> 20))
    return answer.geturl(), body.decode('utf-8', 'replace')


class BoundedAnswer:
    """A page's answer of which at most MAX_PAGE_BYTES are read; a longer one fails."""

    def __init__(self, answer):
        self._answer = answer
        self._read = 0

    def read(self, size=-1):
        room = MAX_PAGE_BYTES + 1 - self._read
        data = self._answer.read(room if size is None or size < 0 else min(size, room))
        self._read += len(data)
        if self._read > MAX_PAGE_BYTES:
            raise StepFailed('the page is larger than %d MiB' % (MAX_PAGE_BYTES >> 20))
        return data

    def __getattr__(self, name):
        return getattr(self._answer, name)


def bounded_extract(ydl, url, extractor=None):
    """yt-dlp's extract_info with every page it reads meanwhile bounded in size; the
    download that follows reads its media unbounded. A named extractor that takes the address
    is used without matching the address against every other one."""
    key = None
    if extractor:
        try:
            if ydl.get_info_extractor(extractor).suitable(url):
                key = extractor
        except Exception:  # an extractor this yt-dlp does not know: match as usual
            key = None
    original = ydl.urlopen
    ydl.urlopen = lambda request: BoundedAnswer(original(request))
    try:
        if key:
            return ydl.extract_info(url, download=False, ie_key=key)
        return ydl.extract_info(url, download=False)
    finally:
        ydl.urlopen = original


def fetch_page(url, user, password):
    """With an account: (address, HTML) of a page that asked for HTTP Basic authentication and
    got it, or (address, None) when the page asks for no such thing and the account is left
    to the site's own login in yt-dlp."""
    request = urllib.request.Request(url, headers={'User-Agent': AGENT})
    try:
        with urllib.request.urlopen(request, timeout=60) as answer:
            return answer.geturl(), None
    except urllib.error.HTTPError as error:
        challenge = error.headers.get('WWW-Authenticate', '')
        if error.code != 401 or not challenge.lower().startswith('basic'):
            raise StepFailed('the page answered %d %s' % (error.code, error.reason))
    # The account goes to the page's own host, and nowhere else: no redirect is followed
    # with it.
    token = base64.b64encode(('%s:%s' % (user, password)).encode('utf-8')).decode('ascii')
    request = urllib.request.Request(url, headers={'User-Agent': AGENT,
                                                   'Authorization': 'Basic ' + token})
    opener = urllib.request.build_opener(NoRedirect)
    try:
        with opener.open(request, timeout=60) as answer:
            return read_page(answer)
    except urllib.error.HTTPError as error:
        raise StepFailed('the login was refused (%d %s)' % (error.code, error.reason))


class NoRedirect(urllib.request.HTTPRedirectHandler):
    def redirect_request(self, req, fp, code, msg, headers, newurl):
        raise urllib.error.HTTPError(req.full_url, code, 'redirect refused with an account',
                                     headers, fp)


def media_formats(ydl, page_url, html):
    """The video sources of a page fetched here (a login's page), through yt-dlp's own HTML5
    media reader."""
    from yt_dlp.extractor.generic import GenericIE
    extractor = GenericIE(ydl)
    video_id = urllib.parse.parse_qs(urllib.parse.urlsplit(page_url).query).get('v', ['video'])[0]
    formats = []
    for entry in extractor._parse_html5_media_entries(page_url, html, video_id):
        formats.extend(f for f in entry.get('formats', []) if f.get('url'))
    return normalise(formats)


# Containers that hold sound and never a picture: a form in one of them that names no codec is
# sound alone (an HTML5 page's <source> of a sound file inside its <video>).
SOUND_EXTENSIONS = ('m4a', 'mp3', 'aac', 'oga', 'opus', 'weba', 'wav', 'flac', 'mka')


def normalise(formats):
    for f in formats:
        if not f.get('ext') or f['ext'] == 'unknown_video':
            f['ext'] = os.path.splitext(urllib.parse.urlsplit(f['url']).path)[1].lstrip('.')
        if not codec(f, 'vcodec') and f.get('ext') in SOUND_EXTENSIONS:
            f['vcodec'] = 'none'
    return [f for f in formats if f.get('url')]


def codec(f, key):
    """A format's codec in lower case; '' when the site does not say."""
    value = (f.get(key) or '').lower()
    return '' if value in ('unknown', 'unknown_video') else value


def has_video(f):
    return codec(f, 'vcodec') != 'none'


def has_audio(f):
    return codec(f, 'acodec') != 'none'


FLV_VIDEO = ('avc1', 'avc', 'h264', 'flv1', 'flv')
FLV_AUDIO = ('mp4a', 'aac', 'mp3')


def fits_flv(f):
    """Whether the form can be put in a Flash video file without re-encoding. A form whose
    codecs the site does not name is tried when its container is FLV or MPEG-4 (remuxing
    tells); anything else is not."""
    video, audio = codec(f, 'vcodec'), codec(f, 'acodec')
    if not video and not audio:
        return f.get('ext') in ('flv', 'mp4')
    return (video.startswith(FLV_VIDEO) and (audio in ('', 'none') or audio.startswith(FLV_AUDIO))
            and has_video(f))


# What each choice asks of yt-dlp's own sort, after the fields yt-dlp always puts first. The
# best MPEG-4: the original language's sound before any dub (yt-dlp's language preference),
# the highest resolution by the shorter side (a vertical video counts by its width) up to the
# cap, then H.264 before the other codecs of that resolution, for it plays everywhere; AAC
# sound, which the MPEG-4 file holds as it is.
def mp4_sort(max_res):
    return ['lang', 'res:%d' % max_res if max_res else 'res', 'vcodec:h264', 'acodec:aac']


# Picture and sound apart, merged, when they are MPEG-4 parts; else a whole MPEG-4; else the
# best whole form, remuxed.
MP4_SELECTION = 'bv*[ext=mp4]+ba[ext=m4a]/bv*[ext=mp4]+ba[ext=mp4]/b[ext=mp4]/b'
# The Flash video: the smallest form first.
FLV_SORT = ['+res', '+br', '+size']


def sorted_forms(ydl, formats, fields, site_fields=()):
    """The formats as yt-dlp sorts them, worst first, with these fields before its own: copies,
    for the sorter notes its findings in what it sorts."""
    info = {'formats': [dict(f) for f in formats], '_format_sort_fields': list(site_fields)}
    ydl.params['format_sort'] = fields
    try:
        ydl.sort_formats(info)
    finally:
        ydl.params.pop('format_sort', None)
    return info['formats']


def choose_forms(ydl, formats, best, max_res=0, site_fields=()):
    """The forms to fetch, one or (video, audio) to merge, chosen by yt-dlp's own sort and
    selection: for -b the best MPEG-4 by mp4_sort and MP4_SELECTION, else the smallest form
    that fits in a Flash video file (one offered as FLV needs no remuxing). Nothing when no
    form holds both picture and sound."""
    if not formats:
        return []
    if not best:
        forms = sorted_forms(ydl, formats, FLV_SORT, site_fields)
        fitting = [f for f in forms if has_video(f) and has_audio(f) and fits_flv(f)]
        flv = [f for f in fitting if f.get('ext') == 'flv']
        return [(flv or fitting)[-1]] if fitting else []
    forms = sorted_forms(ydl, formats, mp4_sort(max_res), site_fields)
    selector = ydl.build_format_selector(MP4_SELECTION)
    # A page of picture alone or sound alone has no video for this choice: yt-dlp would take
    # the part as if it were whole.
    chosen = list(selector({
        'formats': forms,
        'has_merged_format': any(has_video(f) and has_audio(f) for f in forms),
        'incomplete_formats': False,
    }))
    if not chosen:
        return []
    picked = list(chosen[-1].get('requested_formats') or [chosen[-1]])
    if not any(has_video(f) for f in picked) or not any(has_audio(f) for f in picked):
        return []
    # The picture first, as the merge takes it.
    return sorted(picked, key=lambda f: not has_video(f))


# The sound alone: MP3 as yt-dlp's mp3 preset takes it (an MP3 the site has, else its best
# sound, converted); the original as the site has it, its language's first.
AUDIO_SELECTION = {'mp3': 'ba[acodec^=mp3]/ba/b', 'original': 'ba/b'}
# What the sound is saved as, by the name of the file it ends in.
AUDIO_EXTENSIONS = ('m4a', 'opus', 'ogg', 'mp3', 'flac')


def choose_audio(ydl, formats, kind, site_fields=()):
    """The one form whose sound the audio choice takes, by yt-dlp's own sort and selection;
    nothing when no form has sound."""
    if not formats:
        return []
    forms = sorted_forms(ydl, formats, ['lang'], site_fields)
    chosen = list(ydl.build_format_selector(AUDIO_SELECTION[kind])({
        'formats': forms,
        'has_merged_format': any(has_video(f) and has_audio(f) for f in forms),
        'incomplete_formats': False,
    }))
    picked = chosen[-1] if chosen else None
    if picked is None or picked.get('requested_formats') or not has_audio(picked):
        return []
    return [picked]


def extract_audio(ydl, source, ext, kind, output, report):
    """The sound of the file fetched, as yt-dlp's own audio extraction makes it: MP3 converted
    (unless it is one), the original copied into the file its codec goes in (AAC as M4A, Opus,
    Vorbis as OGG, MP3, FLAC) and converted to MP3 only when no file holds it as it is. Returns
    the file, named output's stem and the sound's own extension, and the codec converted from
    ('' when copied)."""
    from yt_dlp.postprocessor.ffmpeg import ACODECS, FFmpegExtractAudioPP
    if shutil.which('ffmpeg') is None:
        raise StepFailed('the sound cannot be taken out of the video: ffmpeg is not installed')
    pp = FFmpegExtractAudioPP(ydl, preferredcodec='mp3' if kind == 'mp3' else 'best',
                              preferredquality='5' if kind == 'mp3' else None)
    codec = pp.get_audio_codec(source) or ''
    kept = codec == 'aac' or (codec in ACODECS and ACODECS[codec][1] is not None)
    converted = codec != 'mp3' if kind == 'mp3' else not kept
    if converted:
        report.step('Converting')
    try:
        _, info = pp.run({'filepath': source, 'ext': ext})
    except Exception as error:  # yt-dlp's PostProcessingError, ffmpeg's own failure
        raise StepFailed('the sound could not be taken out of the video: %s' % reason_of(error))
    made = info['filepath']
    made_ext = os.path.splitext(made)[1].lstrip('.').lower()
    if made_ext not in AUDIO_EXTENSIONS:
        raise StepFailed('the sound came out as .%s, which is no sound file' % made_ext)
    final = os.path.splitext(output)[0] + '.' + made_ext
    os.replace(made, final)
    if os.path.exists(source) and source != made:
        os.remove(source)
    return final, codec if converted else ''


# What a saved file takes besides picture and sound. Subtitles go into MPEG-4 (as its own
# text track); a Flash video holds neither them nor a title or cover, so they go beside it.
HOLDS_METADATA = ('mp4', 'm4a', 'mp3', 'opus', 'ogg', 'flac')
HOLDS_SUBTITLES = ('mp4',)
# The subtitle files taken, the first a site has of them: each goes into MPEG-4 as it is.
SUBTITLE_KINDS = ('vtt', 'srt', 'ass', 'ttml')
LANGUAGE = re.compile(r'[A-Za-z][A-Za-z0-9-]{0,19}\Z')
MOST_SUBTITLES = 10
# No real description, subtitle or cover comes near these; a longer one is not taken.
MOST_DESCRIPTION_CHARS = 5000
MOST_CHAPTERS = 500
MOST_SIDE_BYTES = {'subtitle': 4 << 20, 'cover': 8 << 20}
# The longest event line Korvana reads (kLongestEventLine in transfer_event.h).
MOST_EVENT_BYTES = 4 << 20


def fits_one_event(media):
    """Whether the media event fits in the one line Korvana reads of it."""
    return len(json.dumps(dict(media, event='media'))) <= MOST_EVENT_BYTES


META_FIELDS = ('title', 'uploader', 'artist', 'creator', 'upload_date', 'release_date',
               'webpage_url', 'id', 'description', 'album', 'series', 'episode')


def subtitle_tracks(info, languages, automatic):
    """The subtitles wanted of a video, as (language, kind, address): for each language asked,
    first wanted first, the site's own, or its machine-made ones when those are asked for too
    and it has no own. A language matches itself and its regional forms ("en" takes "en-US");
    only files that can go into a video are taken."""
    tracks = []
    pools = [info.get('subtitles') or {}]
    if automatic:
        pools.append(info.get('automatic_captions') or {})
    for wanted in languages:
        for pool in pools:
            # The language names a file: only a code is taken, never a path.
            names = [name for name in pool if isinstance(name, str) and LANGUAGE.match(name) and
                     (name == wanted or name.lower().startswith(wanted.lower() + '-'))]
            names.sort(key=lambda name: name != wanted)
            found = None
            for name in names:
                offers = [o for o in pool[name] or [] if isinstance(o, dict) and
                          isinstance(o.get('url'), str) and
                          urllib.parse.urlsplit(o['url']).scheme in ('http', 'https')]
                for kind in SUBTITLE_KINDS:
                    found = next(({'lang': name, 'ext': kind, 'url': o['url']} for o in offers
                                  if o.get('ext') == kind), None)
                    if found:
                        break
                if found:
                    break
            if found and all(t['lang'] != found['lang'] for t in tracks):
                tracks.append(found)
                break
    return tracks[:MOST_SUBTITLES]


def finish_plan(info, options, container):
    """What a saved file gets once its picture and sound are whole, as the request asks: its
    title, artist, date, description, chapters and cover where its container holds them, and
    its subtitles, in it or beside it. A JSON object; empty for nothing."""
    plan = {}
    if options.get('embed') and container in HOLDS_METADATA:
        meta = {}
        # yt-dlp numbers each video of a page's HTML5 players: the first is the page's own.
        if info.get('extractor_key') == 'HTML5MediaEmbed' and \
                str(info.get('id', '')).endswith('-1') and \
                str(info.get('title', '')).endswith(' (1)'):
            info = dict(info, title=info['title'][:-len(' (1)')])
        for key in META_FIELDS:
            value = info.get(key)
            if isinstance(value, (str, int, float)) and not isinstance(value, bool):
                meta[key] = str(value)[:MOST_DESCRIPTION_CHARS]
        plan['meta'] = meta
        chapters = [{'start_time': c['start_time'], 'end_time': c['end_time'],
                     'title': str(c.get('title') or '')[:200]}
                    for c in (info.get('chapters') or [])
                    if isinstance(c, dict) and isinstance(c.get('start_time'), (int, float)) and
                    isinstance(c.get('end_time'), (int, float))]
        if chapters:
            plan['chapters'] = chapters[:MOST_CHAPTERS]
        thumbnails = [t.get('url') for t in (info.get('thumbnails') or [])
                      if isinstance(t, dict)] + [info.get('thumbnail')]
        cover = next((url for url in reversed(thumbnails) if isinstance(url, str) and
                      urllib.parse.urlsplit(url).scheme in ('http', 'https')), None)
        if cover:
            plan['cover'] = cover
    languages = options.get('subtitles') or []
    if languages and container not in AUDIO_EXTENSIONS:
        tracks = subtitle_tracks(info, languages, options.get('auto_subtitles'))
        if tracks:
            plan['subtitles'] = tracks
            plan['subtitles_beside'] = bool(options.get('subtitles_beside')) or \
                container not in HOLDS_SUBTITLES
    return plan


# The tags of an MPEG-4 file FFmpegMetadataPP writes, by the fields it takes them from.
MP4_TAGS = (('\xa9nam', ('title',)), ('\xa9ART', ('artist', 'creator', 'uploader')),
            ('\xa9day', ('upload_date', 'release_date')), ('desc', ('description',)),
            ('\xa9cmt', ('webpage_url',)))


def tag_mp4(path, meta):
    """Writes the tags FFmpegMetadataPP would into an MPEG-4 file in place, with mutagen (as
    yt-dlp's own cover embedding does): ffmpeg's start alone costs more than a small video's
    whole download. False where mutagen is missing or cannot read the file: ffmpeg does it."""
    try:
        from mutagen.mp4 import MP4
        tagged = MP4(path)
        for atom, keys in MP4_TAGS:
            value = next((meta[k] for k in keys if meta.get(k)), None)
            if value:
                tagged[atom] = [value.replace('\0', '')]
        tagged.save()
        return True
    except Exception as error:  # ImportError, mutagen's MP4StreamInfoError and its fellows
        warn('the title is put in by ffmpeg instead: %s' % reason_of(error))
        return False


def cover_mp4(path, cover):
    """Puts a JPEG or PNG cover into an MPEG-4 file in place with mutagen, as EmbedThumbnailPP
    does for one, without its ffmpeg probes; False for any other picture, or without mutagen."""
    try:
        from mutagen.mp4 import MP4, MP4Cover
        with open(cover, 'rb') as f:
            picture = f.read()
        kinds = {b'\xff\xd8\xff': MP4Cover.FORMAT_JPEG, b'\x89PN': MP4Cover.FORMAT_PNG}
        kind = kinds.get(picture[:3])
        if kind is None:
            return False
        tagged = MP4(path)
        tagged['covr'] = [MP4Cover(picture, imageformat=kind)]
        tagged.save()
        return True
    except Exception as error:  # ImportError, mutagen's own
        warn('the cover is put in by yt-dlp instead: %s' % reason_of(error))
        return False


def fetch_side_file(ydl, url, name, kind):
    """A subtitle or cover of the video into name, bounded in size; False, and said on
    standard error, when it cannot be had: the video is whole without it."""
    most = MOST_SIDE_BYTES[kind]
    try:
        if urllib.parse.urlsplit(url).scheme not in ('http', 'https'):
            raise StepFailed('its address is no web address')
        with ydl.urlopen(url) as answer:
            body = answer.read(most + 1)
        if len(body) > most:
            raise StepFailed('it is larger than %d MiB' % (most >> 20))
        with open(name, 'wb') as out:
            out.write(body)
        return True
    except Exception as error:
        warn('the %s at %s could not be fetched: %s' % (kind, url, reason_of(error)))
        return False


def apply_finish(ydl, plan, path, report):
    """Puts into the file at path what the plan names, with yt-dlp's own post-processors: the
    subtitles (or writes them beside it, as <stem>.<language>.<kind>), the title and its
    fellows, the chapters, and the cover. What cannot be done is said on standard error and
    leaves the file as it was: the video is whole without it."""
    if not plan:
        return
    from yt_dlp.postprocessor import EmbedThumbnailPP, FFmpegEmbedSubtitlePP, FFmpegMetadataPP
    stem, ext = os.path.splitext(path)
    info = dict(plan.get('meta') or {}, filepath=path, ext=ext.lstrip('.').lower())
    info.setdefault('id', 'video')
    report.step('Finishing')
    made = []

    def run(pp, what):
        try:
            pp.run(info)
        except Exception as error:  # PostProcessingError, ffmpeg's own failure
            warn('the %s could not be put into the video: %s' % (what, reason_of(error)))

    tracks = {}
    for track in plan.get('subtitles') or []:
        if not (isinstance(track, dict) and LANGUAGE.match(str(track.get('lang'))) and
                track.get('ext') in SUBTITLE_KINDS and isinstance(track.get('url'), str)):
            continue
        name = '%s.%s.%s' % (stem, track['lang'], track['ext'])
        if fetch_side_file(ydl, track['url'], name, 'subtitle'):
            tracks[track['lang']] = {'ext': track['ext'], 'filepath': name}
    try:
        if tracks and not plan.get('subtitles_beside'):
            made.extend(t['filepath'] for t in tracks.values())
            info['requested_subtitles'] = tracks
            run(FFmpegEmbedSubtitlePP(ydl, already_have_subtitle=False), 'subtitles')
        if 'meta' in plan and (plan.get('chapters') or info['ext'] not in ('mp4', 'm4a') or
                               not tag_mp4(path, plan['meta'])):
            info['chapters'] = plan.get('chapters') or []
            run(FFmpegMetadataPP(ydl, add_metadata=True, add_chapters=True, add_infojson=False),
                'title and chapters')
        cover = plan.get('cover')
        if cover:
            kind = os.path.splitext(urllib.parse.urlsplit(cover).path)[1].lstrip('.').lower()
            name = stem + '.cover.' + (kind if kind in ('jpg', 'jpeg', 'png', 'webp') else 'jpg')
            made.append(name)
            if fetch_side_file(ydl, cover, name, 'cover') and not (
                    info['ext'] in ('mp4', 'm4a') and cover_mp4(path, name)):
                info['thumbnails'] = [{'url': cover, 'filepath': name}]
                run(EmbedThumbnailPP(ydl, already_have_thumbnail=False), 'cover')
                made.append(info['thumbnails'][0].get('filepath') or name)
    finally:
        for name in made:
            if name != path and os.path.exists(name):
                os.remove(name)


SOUND_ONLY = 'the page offers only the sound of this video, no picture'


def finish(options, ydl, report):
    """A file Korvana fetched itself, finished as its plan says; 0 after success, 1 after a
    failure (its reason kept in options['reason'])."""
    path = options['output']
    if not os.path.isfile(path):
        options['reason'] = 'the fetched file is missing'
        return 1
    remuxed = options['finish'].get('remux')
    if remuxed:
        if remuxed not in ('mp4', 'flv'):
            options['reason'] = 'the fetched file cannot be made %s' % remuxed
            return 1
        # Fragments joined as they came (MPEG-TS, or fragmented MPEG-4): the container asked
        # for is made once, never re-encoded. Fragmented MPEG-4 whole from its init section on
        # is an MPEG-4 file already, as yt-dlp keeps it.
        with open(path, 'rb') as f:
            head = f.read(8)
        if remuxed == 'mp4' and head[4:8] == b'ftyp':
            remuxed = None
    if remuxed:
        made = path + '.remux'
        try:
            try:
                # ffmpeg puts in the filter MPEG-TS's AAC needs by itself; one that cannot is
                # given it as ffprobe finds the sound.
                remux(path, made, remuxed)
            except StepFailed:
                remux(path, made, remuxed, adts_filter(probe(path), {'protocol': 'm3u8_native'}))
        except StepFailed as error:
            options['reason'] = str(error)
            return 1
        os.replace(made, path)
        # Korvana looked at the head of what it fetched where an MPEG-4 had one; MPEG-TS is
        # looked at once it is one.
        found = probe(path) if options['finish'].get('needs_picture') else None
        if found is not None and not found['video']:
            os.remove(path)
            options['reason'] = SOUND_ONLY
            return 1
    apply_finish(ydl, {key: value for key, value in options['finish'].items()
                       if key not in ('remux', 'needs_picture')}, path, report)
    report.saved(path)
    return 0


def codecless(f):
    return not codec(f, 'vcodec') and not codec(f, 'acodec')


def complete_forms(formats, forms, probe_form):
    """The forms to fetch once a chosen whole form that names no codecs is looked at: a page
    that also offers sound alone (an HTML5 <video> with a picture file and a sound file) may
    have given a picture alone. probe_form(form) says what ffprobe finds in it (None when it
    cannot tell); a form with a picture and no sound, or one that cannot be looked at, is
    merged with the page's best sound alone (the last of formats, in yt-dlp's order, that is
    sound alone): had it sound of its own after all, the merge still keeps its picture."""
    if len(forms) != 1 or not codecless(forms[0]):
        return forms
    sounds = [f for f in formats if not has_video(f) and has_audio(f) and f is not forms[0]]
    if not sounds:
        return forms
    found = probe_form(forms[0])
    if found is not None and (found['audio'] or not found['video']):
        return forms  # whole, or no picture: the download's own check says which
    return [forms[0], sounds[-1]]


# ffprobe reads a file's head only; a server that trickles it gets this long.
PROBE_SECONDS = 20


def probe(source, headers=()):
    """What ffprobe finds in a file or at an HTTP(S) address (sent with these header lines):
    {'format': its container names, 'video': the first picture codec, 'audio': the first sound
    codec}, '' for a kind it lacks; None without ffprobe or when it cannot tell in time."""
    ffprobe = shutil.which('ffprobe')
    if ffprobe is None:
        return None
    command = [ffprobe, '-v', 'error', '-show_entries',
               'format=format_name:stream=codec_type,codec_name', '-of', 'json']
    if headers:
        # A site's answer names no other place for ffprobe to read: no local file, say.
        command += ['-protocol_whitelist', 'http,https,tcp,tls',
                    '-rw_timeout', str(PROBE_SECONDS * 1000000),
                    '-headers', ''.join(line + '\r\n' for line in headers)]
    try:
        result = subprocess.run(command + [source], stdin=subprocess.DEVNULL,
                                capture_output=True, timeout=PROBE_SECONDS)
        found = json.loads(result.stdout[:1 << 20]) if result.returncode == 0 else None
    except (OSError, ValueError, subprocess.TimeoutExpired):
        return None
    if not isinstance(found, dict):
        return None
    streams = [s for s in found.get('streams') or [] if isinstance(s, dict)]
    first = {}
    for kind in ('video', 'audio'):
        first[kind] = next((str(s.get('codec_name') or '?') for s in streams
                            if s.get('codec_type') == kind), '')
    first['format'] = str((found.get('format') or {}).get('format_name') or '')
    return first


def segmented(form):
    """Whether yt-dlp fetches the form as HLS fragments, which arrive as MPEG-TS whatever
    the site calls the form."""
    return yt_dlp_protocol(form).startswith('m3u8')


def mpeg_ts(found, form):
    """Whether a fetched file is MPEG-TS: as ffprobe says, else as the form's protocol says."""
    if found is not None:
        return 'mpegts' in found['format'].split(',')
    return segmented(form)


def adts_filter(found, form):
    """The bitstream filter that MPEG-4 and Flash video files need for MPEG-TS's AAC sound
    (ADTS): [] when none is needed, None when that cannot be told (no ffprobe)."""
    if not mpeg_ts(found, form):
        return []
    if found is None:
        return None
    return ['-bsf:a', 'aac_adtstoasc'] if found['audio'] == 'aac' else []


def run_ffmpeg(arguments, target, container, bitstream=()):
    ffmpeg = shutil.which('ffmpeg')
    if ffmpeg is None:
        raise StepFailed('the video is not offered as %s and ffmpeg is not installed' % container)
    # What ffprobe could not tell is tried: with the filter AAC needs, then without.
    for filters in ([['-bsf:a', 'aac_adtstoasc'], []] if bitstream is None else [bitstream]):
        result = subprocess.run([ffmpeg, '-nostdin', '-loglevel', 'error', '-y', *arguments,
                                 '-c', 'copy', *filters, '-f', container, target],
                                stdout=subprocess.DEVNULL, stderr=sys.stderr)
        if result.returncode == 0:
            return
    if os.path.exists(target):
        os.remove(target)
    raise StepFailed('the video cannot be stored as %s' % container)


def remux(source, target, container, bitstream=()):
    """Rewrites the media into the named container without re-encoding."""
    run_ffmpeg(['-i', source], target, container, bitstream)


def merge(video, audio, target, container='mp4', bitstream=()):
    """Puts a video part and an audio part into one file without re-encoding."""
    run_ffmpeg(['-i', video, '-i', audio, '-map', '0:v:0', '-map', '1:a:0'], target, container,
               bitstream)


class StderrLogger:
    def debug(self, message):
        pass

    def info(self, message):
        pass

    def warning(self, message):
        warn(message)

    def error(self, message):
        pass  # the same words come with the exception, and are said once, at the end


class TextReport:
    """The step and progress lines Korvana's progress window reads."""

    def step(self, text):
        say(text + '... ')

    def step_done(self):
        say('done.\n')

    def step_failed(self):
        say('failed.\n')

    def found(self, url):
        say('Video data found at %s\n' % url)

    def progress(self, done, total, speed, eta):
        say(progress_line(done, total, speed, eta))

    def saved(self, output, converted=''):
        say('done.\nVideo data saved to %s\n' % output)

    def changed(self):
        pass


def emit(event, **fields):
    fields['event'] = event
    say(json.dumps(fields) + '\n')


class EventReport:
    """The same news as JSON events, a line each; progress at most a few times a second, as
    a list of several downloads needs no more."""
    INTERVAL = 0.25

    def __init__(self):
        self.last = 0.0

    def step(self, text):
        emit('step', step=text)

    def step_done(self):
        pass

    def step_failed(self):
        pass

    def found(self, url):
        pass

    def progress(self, done, total, speed, eta):
        now = time.monotonic()
        if now - self.last < self.INTERVAL and not (total and done >= total):
            return
        self.last = now
        emit('progress', done=int(done), total=int(total) if total else None,
             speed=float(speed) if speed else None, eta=int(eta) if eta is not None else None)

    def saved(self, output, converted=''):
        if converted:
            emit('done', file=output, converted=converted)
        else:
            emit('done', file=output)

    def media(self, request):
        emit('media', **request)

    def changed(self):
        emit('changed')


class ProgressRelay:
    """The one progress hook of a YoutubeDL that serves one download after another: it passes
    yt-dlp's reports to the download of the moment."""

    def __init__(self):
        self.target = None

    def __call__(self, d):
        if self.target:
            self.target(d)

    @staticmethod
    def of(ydl):
        relay = getattr(ydl, 'korvana_progress', None)
        if relay is None:
            relay = ydl.korvana_progress = ProgressRelay()
            ydl.add_progress_hook(relay)
        return relay


class Progress:
    """One progress line over every part of a download: the parts' sizes add up, so the
    percentage never starts again at 0 for the audio part."""

    def __init__(self, forms, report=None):
        self.report = report or TextReport()
        self.sizes = [f.get('filesize') or f.get('filesize_approx') for f in forms]
        self.done_before = 0
        self.part = 0

    def next_part(self, finished_bytes):
        self.done_before += finished_bytes
        self.part += 1

    def hook(self, d):
        if d.get('status') != 'downloading':
            return
        done = d.get('downloaded_bytes') or 0
        total = d.get('total_bytes') or d.get('total_bytes_estimate')
        if len(self.sizes) > 1:
            known = [s for s in self.sizes]
            if total:
                known[self.part] = total
            total = sum(known) if all(known) else None
            done += self.done_before
        self.report.progress(done, total, d.get('speed'), d.get('eta'))


class FileChanged(Exception):
    """The server's file is no longer the one a partial file holds the start of."""


def identity_of(response):
    """What tells one version of a file from another in a reply: its ETag, its Last-Modified
    and its whole length (from Content-Range on a part, else Content-Length)."""
    headers = response.headers
    total = None
    match = re.fullmatch(r'\s*bytes\s+\d+-\d+/(\d+)\s*', headers.get('Content-Range') or '')
    if match:
        total = int(match.group(1))
    elif (getattr(response, 'status', None) or getattr(response, 'code', None)) == 200:
        length = headers.get('Content-Length') or ''
        total = int(length) if length.isdigit() else None
    return {'etag': headers.get('ETag') or None, 'modified': headers.get('Last-Modified') or None,
            'total': total}


def noted_identity(identity):
    """Whether what an .ident file held is an identity as this file writes one: anything else
    (a damaged file) says nothing of the version, and its partial file goes."""
    if not isinstance(identity, dict):
        return False
    texts = all(isinstance(identity.get(key), (str, type(None))) for key in ('etag', 'modified'))
    total = identity.get('total')
    return texts and (total is None or (isinstance(total, int) and not isinstance(total, bool)))


def strong_etag(etag):
    return bool(etag) and not etag.startswith('W/')


def same_version(before, now):
    """Whether two identities name one version of a file: the strong ETags where both have
    one, else the dates; and the lengths where both are known. A length or a weak ETag alone
    is shared by two versions as often as not: then nothing says they are one."""
    if strong_etag(before.get('etag')) and strong_etag(now.get('etag')):
        if before['etag'] != now['etag']:
            return False
    elif before.get('modified') and now.get('modified'):
        if before['modified'] != now['modified']:
            return False
    else:
        return False
    if before.get('total') and now.get('total') and before['total'] != now['total']:
        return False
    return True


def if_range_of(identity):
    """The If-Range value that asks for the rest of this version only: a strong ETag, else the
    date; None when neither is known."""
    etag = identity.get('etag')
    if etag and not etag.startswith('W/'):
        return etag
    return identity.get('modified')


class SameFile:
    """Keeps a partial file to the version of the server's file it began with. The first reply
    notes that version beside the partial file; a resume asks for the rest of that version
    only (If-Range) and checks the reply against it, so that a file changed on the server is
    never joined to the start of the old one: its partial file goes, and it starts again."""

    def __init__(self, name):
        self.partial = name + '.part'
        self.noted = name + '.ident'
        self.before = None

    def prepare(self):
        """Headers for the transfer; drops a partial file whose version is unknown."""
        self.before = None
        if os.path.exists(self.partial):
            try:
                with open(self.noted, encoding='utf-8') as f:
                    self.before = json.load(f)
                if not noted_identity(self.before):
                    self.before = None
            except (OSError, ValueError):
                self.before = None
            if self.before is not None and not if_range_of(self.before):
                self.before = None
            if self.before is None:
                # A start whose version was never noted, or noted without a validator the
                # server can check, cannot be told from another's.
                os.remove(self.partial)
        if self.before is None:
            self.forget()
            return {}
        return {'If-Range': if_range_of(self.before)}

    def check(self, response):
        encoding = (response.headers.get('Content-Encoding') or 'identity').strip().lower()
        if encoding != 'identity':
            # Compressed bytes saved as the video would be no video.
            response.close()
            raise StepFailed('the server sent the video compressed (%s), though asked not to'
                             % encoding)
        now = identity_of(response)
        if self.before is not None:
            if not same_version(self.before, now):
                response.close()
                raise FileChanged()
            return response
        fresh = self.noted + '.new'
        with open(fresh, 'w', encoding='utf-8') as f:
            json.dump(now, f)
        os.replace(fresh, self.noted)
        self.before = now
        return response

    def total(self):
        return (self.before or {}).get('total')

    def forget(self):
        for name in (self.partial, self.noted):
            if os.path.exists(name):
                os.remove(name)
        self.before = None


def fetch_same_file(ydl, name, form, report):
    """Downloads one form into name, resuming its partial file only while the server's file
    is the version it began with; a file of another length than announced is no download."""
    if yt_dlp_protocol(form) not in ('http', 'https'):
        return ydl.dl(name, form)
    same = SameFile(name)
    original = ydl.urlopen
    ydl.urlopen = lambda request: same.check(original(request))
    try:
        for attempt in range(2):
            form = dict(form, http_headers=dict(form.get('http_headers') or {}, **same.prepare()))
            try:
                if not ydl.dl(name, form):
                    return False
                break
            except FileChanged:
                if attempt:
                    raise StepFailed('the video changed on the server while it downloaded')
                same.forget()
                report.changed()
    finally:
        del ydl.urlopen
    total = same.total()
    if total and os.path.exists(name) and os.path.getsize(name) != total:
        size = os.path.getsize(name)
        same.forget()
        os.remove(name)
        raise StepFailed('the video arrived with %d of the %d bytes the server announced'
                         % (size, total))
    if os.path.exists(same.noted):
        os.remove(same.noted)
    return True


def cookie_header(ydl, url):
    """The Cookie header yt-dlp would send to url, from its cookie jar."""
    jar = ydl.cookiejar
    if hasattr(jar, 'get_cookie_header'):
        return jar.get_cookie_header(url)
    return ydl._calc_cookies(url)


def native_media(ydl, form):
    """What Korvana needs to fetch the form itself as yt-dlp would (its address and the
    headers yt-dlp's HTTP downloader sends, cookies for that address included), or None for
    anything but one plain HTTP(S) file: fragments, a live stream, a site that wants its file
    in chunks, which yt-dlp downloads."""
    if yt_dlp_protocol(form) not in ('http', 'https'):
        return None
    if form.get('fragments') or form.get('is_live') or form.get('has_drm') or \
            form.get('extra_param_to_segment_url') or \
            (form.get('downloader_options') or {}).get('http_chunk_size'):
        return None
    # yt-dlp's own headers under the form's, as its opener adds them.
    headers = {}
    given = dict(ydl.params.get('http_headers') or {})
    given.update(form.get('http_headers') or {'User-Agent': AGENT})
    for name, value in given.items():
        if name.lower() not in ('cookie', 'accept-encoding', 'range', 'if-range'):
            headers[name] = value
    cookie = cookie_header(ydl, form['url'])
    if cookie:
        headers['Cookie'] = cookie
    headers['Accept-Encoding'] = 'identity'
    lines = []
    for name, value in headers.items():
        line = '%s: %s' % (name, value)
        if any(c in line for c in '\r\n\0'):
            return None  # not a header that can be sent: yt-dlp knows what to do with it
        lines.append(line)
    return {'url': form['url'], 'headers': lines}


# What Korvana's own transfers take of an HLS media playlist: read within these bounds, with
# at most so many fragments, and a media event no longer than Korvana reads one.
PLAYLIST_BYTES = 4 << 20
PLAYLIST_SECONDS = 20
MOST_FRAGMENTS = 50000
LONGEST_MEDIA_EVENT = 2 << 20


def playlist_attributes(text):
    """The attributes of an HLS tag's value (NAME=value, NAME="quoted, value"), by name."""
    found = {}
    for match in re.finditer(r'([A-Z0-9-]+)=("[^"]*"|[^,]*)', text):
        found[match.group(1)] = match.group(2).strip('"')
    return found


def media_playlist(text, base):
    """The fragments of an HLS media playlist as Korvana fetches them: [{'url', 'range':
    'FIRST-LAST'}], the init section (EXT-X-MAP) first, addresses resolved against base; None
    for a playlist only yt-dlp can fetch: a master playlist, a live one (no EXT-X-ENDLIST),
    encrypted (EXT-X-KEY other than NONE), with gaps or several init sections, a fragment
    that is no http(s) address or a range that cannot be told."""
    lines = [line.strip() for line in text.splitlines()]
    if not lines or lines[0] != '#EXTM3U':
        return None
    fragments = []
    init = None
    ranged = None  # the next fragment's (length, offset or None)
    ends = {}  # where the last range taken of each address ended
    ended = False

    def take(uri, byterange, follows=True):
        url = urllib.parse.urljoin(base, uri)
        if urllib.parse.urlsplit(url).scheme.lower() not in ('http', 'https'):
            return None
        fragment = {'url': url}
        if byterange is not None:
            length, offset = byterange
            if offset is None:
                offset = ends.get(url)
                if offset is None:
                    return None  # "the rest of the previous" with no previous
            if length < 1:
                return None
            fragment['range'] = '%d-%d' % (offset, offset + length - 1)
            if follows:
                ends[url] = offset + length  # a segment's range without offset follows it
        return fragment

    def byterange_of(value):
        match = re.fullmatch(r'(\d{1,15})(?:@(\d{1,15}))?', value)
        if not match:
            return False
        return int(match.group(1)), int(match.group(2)) if match.group(2) else None

    for line in lines[1:]:
        if not line:
            continue
        if not line.startswith('#'):
            fragment = take(line, ranged)
            if fragment is None:
                return None
            fragments.append(fragment)
            ranged = None
            if len(fragments) > MOST_FRAGMENTS:
                return None
            continue
        tag, _, value = line.partition(':')
        if tag in ('#EXT-X-STREAM-INF', '#EXT-X-I-FRAMES-ONLY', '#EXT-X-GAP', '#EXT-X-PART',
                   '#EXT-X-PRELOAD-HINT', '#EXT-X-SKIP'):
            return None
        if tag == '#EXT-X-KEY':
            if playlist_attributes(value).get('METHOD', 'NONE') != 'NONE':
                return None
        elif tag == '#EXT-X-MAP':
            attributes = playlist_attributes(value)
            if 'URI' not in attributes:
                return None
            byterange = None
            if 'BYTERANGE' in attributes:
                byterange = byterange_of(attributes['BYTERANGE'])
                if not byterange:
                    return None
            if byterange and byterange[1] is None:
                byterange = (byterange[0], 0)  # an init section's range starts at 0 unless told
            section = take(attributes['URI'], byterange, follows=False)
            if section is None or fragments or (init is not None and init != section):
                return None  # an init section that changes midway is yt-dlp's
            init = section
        elif tag == '#EXT-X-BYTERANGE':
            ranged = byterange_of(value)
            if not ranged:
                return None
        elif tag == '#EXT-X-ENDLIST':
            ended = True
    if not ended or not fragments:
        return None
    return ([init] if init else []) + fragments


def read_playlist(ydl, url, headers):
    """The text of an HLS playlist and the address it came from, asked as yt-dlp would ask
    (with the form's headers; yt-dlp adds the cookies); None for one larger than
    PLAYLIST_BYTES or slower than PLAYLIST_SECONDS."""
    try:
        from yt_dlp.networking import Request
    except ImportError:  # a yt-dlp before its own networking (2023.07)
        from urllib.request import Request
    deadline = time.monotonic() + PLAYLIST_SECONDS
    answer = ydl.urlopen(Request(url, headers=dict(headers)))
    try:
        body = b''
        while len(body) <= PLAYLIST_BYTES:
            if time.monotonic() > deadline:
                return None
            chunk = answer.read(64 << 10)
            if not chunk:
                return body.decode('utf-8', 'replace'), getattr(answer, 'url', None) or url
            body += chunk
        return None
    finally:
        answer.close()


def native_fragments(ydl, form):
    """What Korvana needs to fetch an HLS or one-part DASH form itself, fragment after
    fragment (native_media's fields, and fragments: [{'url', 'range'?}], the init section
    first), or None for what yt-dlp alone fetches: a live stream, DRM, encryption, a site
    that wants its own query on each fragment, a list too long to hand over."""
    protocol = yt_dlp_protocol(form)
    if protocol not in ('m3u8', 'm3u8_native', 'http_dash_segments'):
        return None
    if form.get('is_live') or form.get('has_drm') or form.get('extra_param_to_segment_url') or \
            form.get('hls_aes') or form.get('_decryption_key_url'):
        return None
    media = native_media(ydl, dict(form, protocol='https', fragments=None))
    if media is None:
        return None
    if protocol == 'http_dash_segments':
        given = form.get('fragments')
        if not isinstance(given, list) or not given or len(given) > MOST_FRAGMENTS:
            return None  # a generator of fragments is a live stream's
        base = form.get('fragment_base_url')
        fragments = []
        for fragment in given:
            url = fragment.get('url') or (base and urllib.parse.urljoin(base, fragment.get('path')
                                                                        or ''))
            if not url or urllib.parse.urlsplit(url).scheme.lower() not in ('http', 'https'):
                return None
            fragments.append({'url': url})
    else:
        read = read_playlist(ydl, form['url'],
                             form.get('http_headers') or {'User-Agent': AGENT})
        fragments = media_playlist(*read) if read else None
        if fragments is None:
            return None
    # A cookie is for the host of the form's address: fragments elsewhere are yt-dlp's.
    host = urllib.parse.urlsplit(form['url']).hostname
    if any(line.startswith('Cookie: ') for line in media['headers']) and \
            any(urllib.parse.urlsplit(f['url']).hostname != host for f in fragments):
        return None
    media['fragments'] = fragments
    if len(json.dumps(media)) > LONGEST_MEDIA_EVENT:
        return None
    return media


def probe_form(ydl, form):
    """What ffprobe finds at a form's address, asked as yt-dlp would ask; None for a form
    that is no plain HTTP(S) file."""
    media = native_media(ydl, form)
    return probe(media['url'], media['headers']) if media else None


def yt_dlp_protocol(form):
    import yt_dlp.utils
    return yt_dlp.utils.determine_protocol(form)


def first_video(info):
    """A page may be a list (a playlist, an embed); the video is its first entry."""
    while info and info.get('_type') in ('playlist', 'multi_video'):
        entries = [e for e in (info.get('entries') or []) if e]
        info = entries[0] if entries else None
    return info


def downloader_params(resumable):
    return {
        'quiet': True, 'noprogress': True, 'no_warnings': False, 'logger': StderrLogger(),
        'nopart': not resumable, 'continuedl': resumable, 'overwrites': not resumable,
        'retries': 0, 'fragment_retries': 0, 'socket_timeout': 60, 'noplaylist': True,
        'http_headers': {'User-Agent': AGENT}, 'js_runtimes': JS_RUNTIMES,
    }


def import_yt_dlp():
    try:
        import yt_dlp
        return yt_dlp
    except ImportError:
        warn('the Python module yt_dlp is missing (Debian: apt-get install yt-dlp)')
        return None


def download(options, yt_dlp=None, report=None, resumable=False):
    """One video; 0 after success, 1 after a failure (its reason said on standard error, and
    kept in options['reason']). A resumable download keeps its .part files when cut, and goes
    on from them the next time."""
    yt_dlp = yt_dlp or import_yt_dlp()
    if yt_dlp is None:
        options['reason'] = 'the Python module yt_dlp is missing'
        return 1
    report = report or TextReport()
    account = options['user'] is not None
    step = None
    progress = None
    params = downloader_params(resumable)
    # The served downloader's own, made once with these very parameters (no account, no
    # cookies): its certificates and extractors are not made again for every video.
    prepared = options.get('prepared')
    if account or options.get('cookies') or options.get('browser'):
        prepared = None
    withheld = ''
    if options.get('cookies') or options.get('browser'):
        withheld = cookies_withheld(yt_dlp.version.__version__)
        if withheld:
            warn(withheld.lstrip('; '))
        elif options.get('cookies'):
            params['cookiefile'] = options['cookies']
        else:
            params['cookiesfrombrowser'] = (options['browser'],)
    try:
        with contextlib.nullcontext(prepared) if prepared else yt_dlp.YoutubeDL(params) as ydl:
            # A site that limits how often it is asked gets a pause before each of its pages,
            # as yt-dlp's sleep preset gives it.
            ydl.params['sleep_interval_requests'] = options.get('sleep_requests') or 0
            formats = None
            info = {}
            site_fields = ()
            if account:
                step = 'Logging in'
                report.step(step)
                page_url, html = fetch_page(options['url'], options['user'], options['password'])
                if html is not None:
                    # A Basic challenge: the page came with the account, to its own host only.
                    formats = media_formats(ydl, page_url, html)
                else:
                    ydl.params['username'] = options['user']
                    ydl.params['password'] = options['password']
                report.step_done()
                step = 'Confirming age'
                report.step(step)
                report.step_done()
                step = 'Retrieving video webpage'
                report.step(step)
            else:
                step = 'Retrieving video webpage'
                report.step(step)
            if formats is None:
                info = first_video(bounded_extract(ydl, options['url'],
                                                   options.get('extractor')))
                if info is None:
                    raise StepFailed('the page offers no video')
                formats = normalise(list(info.get('formats') or [info]))
                site_fields = info.get('_format_sort_fields') or ()
            report.step_done()

            step = 'Requesting video file'
            report.step(step)
            if options.get('audio'):
                forms = choose_audio(ydl, formats, options['audio'], site_fields)
                if not forms:
                    raise StepFailed('the page offers no sound')
                report.step_done()
                step = None
                report.found(forms[0]['url'])
                output = options['output']
                source = os.path.splitext(output)[0] + '.source.' + (forms[0].get('ext') or 'bin')
                ProgressRelay.of(ydl).target = Progress(forms, report).hook
                part = dict(forms[0], id='video')
                part.setdefault('http_headers', {'User-Agent': AGENT})
                fetched = (fetch_same_file(ydl, source, part, report) if resumable
                           else ydl.dl(source, part))
                if not fetched:
                    raise StepFailed('the transfer did not finish')
                final, converted = extract_audio(ydl, source, forms[0].get('ext') or '',
                                                 options['audio'], output, report)
                apply_finish(ydl, finish_plan(info, options, os.path.splitext(final)[1][1:]),
                             final, report)
                report.saved(final, converted)
                return 0
            forms = choose_forms(ydl, formats, options['best'], options.get('res') or 0,
                                 site_fields)
            if not forms:
                if not formats:
                    raise StepFailed('the page offers no video')
                if not options['best']:
                    raise StepFailed('this video has no form that fits in a Flash video file; '
                                     'choose MPEG-4')
                raise StepFailed('this video has no form with both picture and sound')
            forms = complete_forms(formats, forms, lambda form: probe_form(ydl, form))
            report.step_done()
            step = None
            report.found(forms[0]['url'])

            wanted = 'mp4' if options['best'] else 'flv'
            output = options['output']
            if options.get('native') and len(forms) == 1 and forms[0].get('ext') == wanted:
                media = native_media(ydl, forms[0])
                if media is not None:
                    plan = finish_plan(info, options, wanted)
                    if codecless(forms[0]):
                        # Nothing said it has a picture: Korvana looks at the file it fetched.
                        media['unlabelled'] = True
                    if plan:
                        media['finish'] = plan
                    # Korvana reads an event line of at most MOST_EVENT_BYTES: a finish too
                    # long for one (a long description, hundreds of chapters) is done here,
                    # with the file.
                    if fits_one_event(media):
                        report.media(media)
                        return 0
            if options.get('native') and len(forms) == 1:
                # Fragments, fetched by Korvana into one file in order; the container made
                # once they are all there, by finish.
                media = native_fragments(ydl, forms[0])
                if media is not None:
                    media['finish'] = dict(finish_plan(info, options, wanted), remux=wanted)
                    if codecless(forms[0]):
                        # Korvana looks at an MPEG-4's head, finish at what MPEG-TS became.
                        media['unlabelled'] = True
                        media['finish']['needs_picture'] = True
                    if fits_one_event(media):
                        report.media(media)
                        return 0
            progress = Progress(forms, report)
            ProgressRelay.of(ydl).target = progress.hook
            if len(forms) == 1:
                # HLS fragments are MPEG-TS, whatever the form's name: never saved as they are.
                direct = forms[0].get('ext') == wanted and not segmented(forms[0])
                names = [output if direct else output + '.source']
            else:
                direct = False
                names = [output + '.video', output + '.audio']
            finished = False
            try:
                for form, name in zip(forms, names):
                    part = dict(form, id='video')
                    part.setdefault('http_headers', {'User-Agent': AGENT})
                    if resumable:
                        fetched = fetch_same_file(ydl, name, part, report)
                    else:
                        fetched = ydl.dl(name, part)
                    if not fetched:
                        raise StepFailed('the transfer did not finish')
                    progress.next_part(os.path.getsize(name) if os.path.exists(name) else 0)
                if len(forms) == 2:
                    merge(names[0], names[1], output, wanted,
                          adts_filter(probe(names[1]), forms[1]))
                else:
                    found = probe(names[0])
                    if direct and mpeg_ts(found, forms[0]):
                        # Named as wanted, yet MPEG-TS inside: made a real one below.
                        os.replace(output, output + '.source')
                        names, direct = [output + '.source'], False
                    if not direct:
                        remux(names[0], output, wanted, adts_filter(found, forms[0]))
                    if codecless(forms[0]):
                        whole = found if direct else probe(output)
                        if whole is not None and not whole['video']:
                            os.remove(output)
                            raise StepFailed(SOUND_ONLY)
                apply_finish(ydl, finish_plan(info, options, wanted), output, report)
                finished = True
            finally:
                # A cut resumable download keeps its parts for the next try.
                if not direct and (finished or not resumable):
                    for name in names:
                        if os.path.exists(name):
                            os.remove(name)
        report.saved(options['output'])
        return 0
    except (StepFailed, urllib.error.URLError, OSError) as error:
        if step:
            report.step_failed()
        options['reason'] = str(getattr(error, 'reason', error)) + withheld
        warn(options['reason'])
        return 1
    except Exception as error:  # yt-dlp's own errors: a broken transfer, a refused address
        if step:
            report.step_failed()
        options['reason'] = (reason_of(error) +
                             old_version_hint(yt_dlp.version.__version__, options['url']) +
                             withheld)
        warn(options['reason'])
        return 1


def version_parts(version):
    """(year, month, day) of a yt-dlp version; (0, 0, 0) for one that is no date."""
    try:
        return tuple(int(p) for p in version.split('.')[:3])
    except ValueError:
        return (0, 0, 0)


def cookies_withheld(version):
    """Why cookies are not handed to this yt-dlp, or '' when they may be: before 2023.07.06
    it sent a cookie meant for one host on to another after a redirect (CVE-2023-35934)."""
    if version_parts(version) >= (2023, 7, 6):
        return ''
    return ('; cookies were not sent: yt-dlp %s passes them on to other sites, update the '
            'downloader in the settings' % version)


def old_version_hint(version, url):
    """For a YouTube page with a yt-dlp older than YouTube allows: what is wrong and the fix."""
    host = (urllib.parse.urlsplit(url).hostname or '').lower()
    if not (host == 'youtu.be' or host == 'youtube.com' or host.endswith('.youtube.com')):
        return ''
    if version_parts(version) >= OLDEST_FOR_YOUTUBE:
        return ''
    return '; yt-dlp %s is too old for YouTube: update the downloader in the settings' % version


def reason_of(error):
    """yt-dlp's words for a failure, without its decoration: "ERROR: [site] id: " before,
    the cause and the plea to report a bug after."""
    lines = str(error).strip().splitlines()
    text = lines[-1] if lines else type(error).__name__
    text = re.sub(r'\x1b\[[0-9;]*m', '', text)
    text = re.sub(r'^ERROR: ', '', text)
    text = re.sub(r'^\[[^\]]*\] [^:]*: ', '', text)
    text = re.split(r' \(caused by |; please report this issue', text)[0]
    return text.strip() or type(error).__name__


REQUEST_FIELDS = ('url', 'output', 'best', 'res', 'extractor', 'user', 'password', 'cookies', 'browser',
                  'native', 'audio', 'sleep_requests', 'subtitles', 'auto_subtitles',
                  'subtitles_beside', 'embed')


RESOLUTION_CAPS = (2160, 1440, 1080, 720, 480, 360)


def resolution_cap(value):
    """The highest resolution asked for (the shorter side, in lines); 0 for any. A value that is
    none of the caps is refused."""
    if value in (None, 0, '0', ''):
        return 0
    try:
        cap = int(value)
    except (TypeError, ValueError):
        cap = -1
    if isinstance(value, bool) or cap not in RESOLUTION_CAPS:
        raise UsageError('the highest resolution is one of %s, or 0 for any'
                         % ', '.join(map(str, RESOLUTION_CAPS)))
    return cap


def request_options(line):
    """A served request as download()'s options; raises UsageError for a wrong one."""
    try:
        request = json.loads(line)
    except ValueError:
        raise UsageError('a request is one JSON object a line')
    if isinstance(request, dict) and isinstance(request.get('finish'), dict) and \
            isinstance(request.get('output'), str) and request['output']:
        # A file Korvana fetched, back to be finished as its plan (this downloader's) says.
        return {'finish': request['finish'], 'output': request['output']}
    if not isinstance(request, dict) or not isinstance(request.get('url'), str) or \
            not isinstance(request.get('output'), str) or not request['output']:
        raise UsageError('a request needs url and output')
    options = {key: request.get(key) for key in REQUEST_FIELDS}
    options['best'] = bool(options['best'])
    options['native'] = bool(options['native'])
    if options['audio'] not in (None, 'mp3', 'original'):
        raise UsageError('audio is mp3 or original')
    pause = options['sleep_requests']
    if pause is not None and (isinstance(pause, bool) or not isinstance(pause, (int, float)) or
                              not 0 <= pause <= 5):
        raise UsageError('sleep_requests is 0 to 5 seconds')
    options['res'] = resolution_cap(options['res'])
    languages = options['subtitles'] or []
    if not isinstance(languages, list) or len(languages) > MOST_SUBTITLES or \
            not all(isinstance(code, str) and LANGUAGE.match(code) for code in languages):
        raise UsageError('subtitles is a list of at most %d language codes' % MOST_SUBTITLES)
    for flag in ('auto_subtitles', 'subtitles_beside', 'embed'):
        options[flag] = bool(options[flag])
    scheme = urllib.parse.urlsplit(options['url']).scheme.lower()
    if scheme not in ('http', 'https'):
        raise UsageError('the page address must be http or https')
    if (options['user'] is None) != (options['password'] is None):
        raise UsageError('user and password go together')
    if options.get('browser') and options['browser'] not in BROWSERS:
        raise UsageError('browser takes %s' % ', '.join(BROWSERS))
    return options


def warm_up(yt_dlp):
    """Pays ahead of the first request what the first download would: the extractors are
    imported lazily, and a generic page looks at every one of them for embedded videos."""
    import yt_dlp.extractor
    for extractor in yt_dlp.extractor.gen_extractor_classes():
        getattr(extractor, 'real_class', None)


def resolve_extractors(ydl):
    """Puts yt-dlp's extractors themselves in place of their lazy stand-ins: a generic page
    asks every one of them for embedded videos, and each question through a stand-in costs a
    lookup more. A yt-dlp that keeps them otherwise is left as it is."""
    ies = getattr(ydl, '_ies', None)
    if not isinstance(ies, dict):
        return
    for key, ie in list(ies.items()):
        real = ie.__dict__.get('_real_class') if isinstance(ie, type) else None
        if real is not None:
            ies[key] = real


def input_waiting(stdin):
    """Whether a request waits to be read (or that cannot be told)."""
    import select
    try:
        return bool(select.select([stdin], [], [], 0)[0])
    except (OSError, ValueError, TypeError):
        return True


def compile_embed_patterns(ydl, idle):
    """A generic page asks every extractor whether it embeds one of its videos, each through
    patterns of its own: asked about an empty page while the downloader has nothing else to
    do, they are compiled before the first generic page waits for them (a quarter of a second
    of CPU). A request that comes meanwhile goes first; the rest is compiled when a page needs
    it. Nothing is fetched; an extractor that fails to answer is left for the real page."""
    page = '<html><head></head><body></body></html>'
    for ie in list(getattr(ydl, '_ies', {}).values()):
        if not idle():
            return
        try:
            for _ in ie.extract_from_webpage(ydl, 'http://127.0.0.1/', page):
                break
        except Exception:
            continue


def serve(stdin):
    yt_dlp = import_yt_dlp()
    if yt_dlp is None:
        emit('failed', reason='the Python module yt_dlp is missing')
        return 1
    warm_up(yt_dlp)
    shared = yt_dlp.YoutubeDL(downloader_params(True))
    resolve_extractors(shared)
    emit('ready', version=yt_dlp.version.__version__)
    # Nothing has been read yet: what select says of the pipe is all there is.
    compile_embed_patterns(shared, lambda: not input_waiting(stdin))
    for line in stdin:
        if not line.strip():
            continue
        try:
            options = request_options(line)
        except UsageError as error:
            emit('failed', reason=str(error))
            continue
        options['prepared'] = shared
        try:
            if 'finish' in options:
                result = finish(options, shared, EventReport())
            else:
                result = download(options, yt_dlp, EventReport(), resumable=True)
            if result != 0:
                emit('failed', reason=options.get('reason') or 'the download failed')
        finally:
            ProgressRelay.of(shared).target = None
            # One video's site cookies are not sent with the next.
            shared.cookiejar.clear()
            shared.params.pop('sleep_interval_requests', None)
    return 0


def main(argv):
    if argv == ['--serve']:
        try:
            return serve(sys.stdin)
        except KeyboardInterrupt:
            # Korvana stops a download this way: the partial file is written out as the
            # download unwinds, and the next request goes to a new downloader.
            return 130
    try:
        options = parse_arguments(argv)
    except UsageError as error:
        warn(str(error))
        sys.stderr.write(USAGE + '\n')
        return 2
    return download(options)


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
