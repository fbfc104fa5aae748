# SPDX-License-Identifier: MIT
"""Tests of Korvana's downloader adapter (download/download.py): its output form, its
command line, and real downloads with yt-dlp from the local video service."""
import importlib.util
import io
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import urllib.request
from contextlib import redirect_stderr, redirect_stdout
from unittest import mock

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
SCRIPT = os.path.join(ROOT, 'download', 'download.py')
SERVICE = os.path.join(ROOT, 'service', 'korvana_service.py')
CATALOG = os.path.join(ROOT, 'service', 'catalog')
PYTHON = '/usr/bin/python3'

sys.dont_write_bytecode = True  # nothing may appear beside the payload
module_spec = importlib.util.spec_from_file_location('download', SCRIPT)
download = importlib.util.module_from_spec(module_spec)
module_spec.loader.exec_module(download)


class Service:
    def __init__(self, *options):
        fd, self.log = tempfile.mkstemp(prefix='korvana-service-log-')
        os.close(fd)
        self.process = subprocess.Popen([PYTHON, SERVICE, '--port', '0', '--request-log', self.log,
                                         *options], stdout=subprocess.PIPE, text=True)
        self.port = int(self.process.stdout.readline().split()[1])

    def page(self, video_id):
        return 'http://127.0.0.1:%d/watch?v=%s' % (self.port, video_id)

    def requests(self):
        with open(self.log, encoding='utf-8') as f:
            return [json.loads(line) for line in f if line.strip()]

    def last_request(self):
        return self.requests()[-1]

    def close(self):
        self.process.terminate()
        self.process.wait()
        self.process.stdout.close()
        os.remove(self.log)


def run(args, cwd, stdin=b''):
    # Bytes, not text: text mode would turn the progress lines' carriage returns into line feeds.
    result = subprocess.run([PYTHON, SCRIPT, *args], cwd=cwd, capture_output=True, timeout=120,
                            input=stdin)
    result.stdout = result.stdout.decode('utf-8')
    result.stderr = result.stderr.decode('utf-8')
    return result


class OutputFormTest(unittest.TestCase):
    def test_byte_counts_use_the_short_form(self):
        for count, text in [(0, '0.00b'), (512, '512.00b'), (1024, '1.00k'), (1290000, '1.23M'),
                            (10485760, '10.00M'), (3 * 1024 ** 3, '3.00G'), (None, 'N/A')]:
            self.assertEqual(download.format_bytes(count), text, count)

    def test_progress_lines_have_the_interface_form(self):
        cases = [
            ((1290000, 10485760, 102400, 90),
             '\rRetrieving video data:  12.3% (   1.23M of 10.00M) at  100.00k/s ETA 01:30 '),
            ((10240, None, None, None),
             '\rRetrieving video data: ---.-% (  10.00k of N/A) at       ---b/s ETA --:-- '),
            ((100, 100, 2048, 0),
             '\rRetrieving video data: 100.0% ( 100.00b of 100.00b) at    2.00k/s ETA 00:00 '),
            ((1, 1000, 1, 6000 * 60),
             '\rRetrieving video data:   0.1% (   1.00b of 1000.00b) at    1.00b/s ETA --:-- '),
        ]
        for args, line in cases:
            self.assertEqual(download.progress_line(*args), line, args)


def form(fid, ext, vcodec, acodec, height=0, tbr=0, filesize=None, **more):
    return dict({'format_id': fid, 'ext': ext, 'vcodec': vcodec, 'acodec': acodec,
                 'height': height, 'tbr': tbr, 'filesize': filesize, 'url': 'http://x/' + fid},
                **more)


def audio(fid, lang, preference, abr, acodec='mp4a.40.2', ext='m4a'):
    return form(fid, ext, 'none', acodec, 0, abr, language=lang, language_preference=preference,
                abr=abr)


def picture(fid, width, height, vcodec='avc1.640028', tbr=2000, ext='mp4'):
    return form(fid, ext, vcodec, 'none', height, tbr, width=width)


@unittest.skipUnless(importlib.util.find_spec('yt_dlp'), 'yt-dlp is not installed')
class FormChoiceTest(unittest.TestCase):
    """Which of a site's forms each quality takes, over yt-dlp's format descriptions, as
    yt-dlp's own sort and selection order them."""

    @classmethod
    def setUpClass(cls):
        import yt_dlp
        cls.ydl = yt_dlp.YoutubeDL({'quiet': True, 'logger': download.StderrLogger()})

    def ids(self, formats, best, max_res=0):
        return [f['format_id'] for f in download.choose_forms(self.ydl, formats, best, max_res)]

    def test_yt_dlp_sorts_the_original_sound_the_shorter_side_and_h264_first(self):
        # YouTube's own marks: the original track has language preference 10, a dub -1.
        original, dub_louder = audio('a-en', 'en', 10, 128), audio('a-de', 'de', -1, 160)
        dub_equal = audio('a-fr', 'fr', -1, 128)
        vertical = picture('v1080x1920', 1080, 1920)
        cases = [
            ([picture('v', 1920, 1080), dub_louder, original], True, 0, ['v', 'a-en']),
            ([picture('v', 1920, 1080), original, dub_equal], True, 0, ['v', 'a-en']),
            ([picture('v', 1920, 1080), dub_equal, original], True, 0, ['v', 'a-en']),
            # A vertical video's 1080 lines are its width: under a 1080p cap it is the best.
            ([vertical, picture('v720x1280', 720, 1280), original], True, 1080,
             ['v1080x1920', 'a-en']),
            ([picture('v1440', 2560, 1440), picture('v1080', 1920, 1080), original], True, 1080,
             ['v1080', 'a-en']),
            ([picture('v1440', 2560, 1440), picture('v1080', 1920, 1080), original], True, 0,
             ['v1440', 'a-en']),
            # At one height H.264 goes before AV1, though AV1 is yt-dlp's own first choice.
            ([picture('av1', 1920, 1080, 'av01.0.08M.08', 3000),
              picture('h264', 1920, 1080, 'avc1.640028', 1500), original], True, 0,
             ['h264', 'a-en']),
            # A higher resolution still wins over the codec.
            ([picture('av1', 2560, 1440, 'av01.0.08M.08'), picture('h264', 1920, 1080),
              original], True, 0, ['av1', 'a-en']),
        ]
        for formats, best, max_res, expected in cases:
            self.assertEqual(self.ids(formats, best, max_res), expected, (formats, max_res))

    def test_resolution_caps_are_checked(self):
        self.assertEqual(download.resolution_cap(None), 0)
        self.assertEqual(download.resolution_cap('720'), 720)
        for wrong in (1000, 'x', -1, True, 4320):
            with self.assertRaises(download.UsageError, msg=wrong):
                download.resolution_cap(wrong)

    def test_each_quality_takes_its_form(self):
        demo = [form('flv', 'flv', None, None), form('mp4', 'mp4', None, None)]
        site = [form('240', 'mp4', 'avc1.4d400d', 'mp4a.40.2', 240, 300),
                form('360', 'mp4', 'avc1.4d401e', 'mp4a.40.2', 360, 600),
                form('webm', 'webm', 'vp9', 'opus', 240, 200),
                form('v1080', 'mp4', 'avc1.640028', 'none', 1080, 4000),
                form('v720webm', 'webm', 'vp9', 'none', 720, 2000),
                form('a128', 'm4a', 'none', 'mp4a.40.2', 0, 128),
                form('a48', 'm4a', 'none', 'mp4a.40.5', 0, 48)]
        cases = [
            (demo, False, ['flv']),            # the Flash video as offered
            (demo, True, ['mp4']),
            (demo[1:], False, ['mp4']),        # no flv: the MPEG-4 form, to be remuxed
            (site, False, ['240']),            # the smallest H.264 + AAC, never VP9
            (site, True, ['v1080', 'a128']),   # picture and sound apart: the best of each
            (site[:3], True, ['360']),         # nothing apart: the best whole MPEG-4
            ([form('webm', 'webm', 'vp9', 'opus')], False, []),
            ([form('v', 'mp4', 'avc1', 'none'), form('a', 'm4a', 'none', 'mp4a')], False, []),
        ]
        for formats, best, expected in cases:
            self.assertEqual(self.ids(formats, best), expected, (formats, best))

    def test_one_progress_line_covers_both_parts(self):
        forms = [form('v', 'mp4', 'avc1', 'none', filesize=300), form('a', 'm4a', 'none', 'mp4a', filesize=100)]
        progress = download.Progress(forms)
        out = io.StringIO()
        with redirect_stdout(out):
            for done in (0, 150, 300):
                progress.hook({'status': 'downloading', 'downloaded_bytes': done, 'total_bytes': 300})
            progress.next_part(300)
            for done in (0, 50, 100):
                progress.hook({'status': 'downloading', 'downloaded_bytes': done, 'total_bytes': 100})
        percents = [float(line.split('%')[0].split(':')[1]) for line in out.getvalue().split('\r')[1:]]
        self.assertEqual(percents, [0.0, 37.5, 75.0, 75.0, 87.5, 100.0])


    def test_events_of_both_parts_never_go_back(self):
        forms = [form('v', 'mp4', 'avc1', 'none', filesize=300), form('a', 'm4a', 'none', 'mp4a', filesize=100)]
        report = download.EventReport()
        report.INTERVAL = 0
        progress = download.Progress(forms, report)
        out = io.StringIO()
        with redirect_stdout(out):
            for done in (0, 300):
                progress.hook({'status': 'downloading', 'downloaded_bytes': done, 'total_bytes': 300})
            progress.next_part(300)
            for done in (50, 100):
                progress.hook({'status': 'downloading', 'downloaded_bytes': done, 'total_bytes': 100})
        events = [json.loads(line) for line in out.getvalue().splitlines()]
        self.assertEqual([(e['event'], e['done'], e['total']) for e in events],
                         [('progress', 0, 400), ('progress', 300, 400), ('progress', 350, 400),
                          ('progress', 400, 400)])


class ExtrasTest(unittest.TestCase):
    SUBTITLES = {'en-US': [{'ext': 'json3', 'url': 'http://s/en-US.json3'},
                           {'ext': 'srt', 'url': 'http://s/en-US.srt'},
                           {'ext': 'vtt', 'url': 'http://s/en-US.vtt'}],
                 'de': [{'ext': 'vtt', 'url': 'file:///etc/passwd'}],
                 '../../x': [{'ext': 'vtt', 'url': 'http://s/x.vtt'}]}
    AUTOMATIC = {'de': [{'ext': 'vtt', 'url': 'http://s/de-auto.vtt'}],
                 'fr': [{'ext': 'vtt', 'url': 'http://s/fr-auto.vtt'}]}

    def test_subtitles_are_the_sites_own_first_in_the_languages_asked(self):
        info = {'subtitles': self.SUBTITLES, 'automatic_captions': self.AUTOMATIC}
        for languages, automatic, expected in (
                (['en'], False, [('en-US', 'vtt', 'http://s/en-US.vtt')]),  # a regional form, VTT first
                (['de'], False, []),                       # no web address: nothing
                (['de', 'fr'], True, [('de', 'vtt', 'http://s/de-auto.vtt'),
                                      ('fr', 'vtt', 'http://s/fr-auto.vtt')]),
                (['fr'], False, []),                       # machine-made only on demand
                (['x'], False, []),                        # a name that is a path is no language
                (['..'], True, [])):
            got = [(t['lang'], t['ext'], t['url'])
                   for t in download.subtitle_tracks(info, languages, automatic)]
            self.assertEqual(got, expected, (languages, automatic))

    def test_the_plan_puts_in_only_what_the_container_holds(self):
        info = {'title': 'T', 'uploader': 'U', 'upload_date': '20260102', 'description': 'd' * 9000,
                'thumbnails': [{'url': 'http://s/small.jpg'}, {'url': 'http://s/big.webp'}],
                'chapters': [{'start_time': 0, 'end_time': 5, 'title': 'One'}, {'start_time': 5}],
                'subtitles': {'en': [{'ext': 'vtt', 'url': 'http://s/en.vtt'}]}}
        asked = {'embed': True, 'subtitles': ['en'], 'subtitles_beside': False}
        mp4 = download.finish_plan(info, asked, 'mp4')
        self.assertEqual(mp4['meta']['title'], 'T')
        self.assertEqual(len(mp4['meta']['description']), download.MOST_DESCRIPTION_CHARS)
        self.assertEqual(mp4['cover'], 'http://s/big.webp')
        self.assertEqual(mp4['chapters'], [{'start_time': 0, 'end_time': 5, 'title': 'One'}])
        self.assertFalse(mp4['subtitles_beside'])
        flv = download.finish_plan(info, asked, 'flv')
        self.assertEqual(set(flv), {'subtitles', 'subtitles_beside'})
        self.assertTrue(flv['subtitles_beside'])
        self.assertNotIn('subtitles', download.finish_plan(info, asked, 'm4a'))
        self.assertEqual(download.finish_plan(info, {}, 'mp4'), {})
        # A page of one HTML5 video: its title without the "(1)" yt-dlp numbers it with.
        lone = dict(info, extractor_key='HTML5MediaEmbed', id='watch-1', title='Sea (1)')
        self.assertEqual(download.finish_plan(lone, asked, 'mp4')['meta']['title'], 'Sea')

    def test_extras_requests_are_checked(self):
        base = {'url': 'http://h/w', 'output': 'o.mp4'}
        for extra in ({'subtitles': 'en'}, {'subtitles': ['en', '../x']},
                      {'subtitles': ['l%d' % n for n in range(11)]}):
            with self.assertRaises(download.UsageError, msg=extra):
                download.request_options(json.dumps(dict(base, **extra)))
        options = download.request_options(json.dumps(dict(base, subtitles=['pt-BR'], embed=1)))
        self.assertEqual((options['subtitles'], options['embed']), (['pt-BR'], True))
        finish = download.request_options(json.dumps({'finish': {'meta': {}}, 'output': 'o.mp4'}))
        self.assertEqual(finish, {'finish': {'meta': {}}, 'output': 'o.mp4'})


class ServeRequestTest(unittest.TestCase):
    def test_requests_are_checked_before_anything_runs(self):
        good = {'url': 'https://example.org/watch?v=1', 'output': '/tmp/x/download.mp4'}
        self.assertEqual(download.request_options(json.dumps(dict(good, best=1)))['best'], True)
        self.assertEqual(download.request_options(json.dumps(dict(good, res=480)))['res'], 480)
        wrong = ['not json', '[1]', json.dumps({'url': 'https://example.org/'}),
                 json.dumps(dict(good, url='file:///etc/passwd')),
                 json.dumps(dict(good, user='demo')),
                 json.dumps(dict(good, browser='lynx')),
                 json.dumps(dict(good, res=1000)),
                 json.dumps(dict(good, sleep_requests=60)),
                 json.dumps(dict(good, sleep_requests='1')),
                 json.dumps(dict(good, audio='wav'))]
        for line in wrong:
            with self.assertRaises(download.UsageError, msg=line):
                download.request_options(line)


class OldVersionTest(unittest.TestCase):
    def test_youtube_pages_with_an_old_yt_dlp_say_how_to_fix_it(self):
        cases = [('2023.03.04', 'https://www.youtube.com/watch?v=x', True),
                 ('2023.03.04', 'https://youtu.be/x', True),
                 ('2023.03.04', 'https://notyoutube.com/x', False),
                 ('2023.03.04', 'http://127.0.0.1:8408/watch?v=x', False),
                 ('2025.11.11', 'https://www.youtube.com/watch?v=x', True),
                 ('2025.11.12', 'https://www.youtube.com/watch?v=x', False)]
        for version, url, hinted in cases:
            hint = download.old_version_hint(version, url)
            self.assertEqual(bool(hint), hinted, (version, url))
            if hinted:
                self.assertIn('update the downloader in the settings', hint)


class CommandLineTest(unittest.TestCase):
    def test_options_take_the_next_argument_whatever_it_looks_like(self):
        o = download.parse_arguments(['-b', '-u', '-anna', '-p', '-o', '-o', 'out.mp4', '-r', '720',
                                      'http://h/w'])
        self.assertEqual(o, {'best': True, 'user': '-anna', 'password': '-o', 'output': 'out.mp4',
                             'url': 'http://h/w', 'res': 720})

    def test_wrong_command_lines_are_refused(self):
        for argv in [[], ['-o', 'x'], ['-x', '-o', 'x', 'http://h'], ['-o', 'x', 'http://h', 'more'],
                     ['-o', 'x', 'file:///etc/passwd'], ['-u', 'a', '-o', 'x', 'http://h'],
                     ['http://h'], ['-o'],
                     ['-u', 'a', '-p', 'b', '--password-stdin', '-o', 'x', 'http://h'],
                     ['--cookies-from-browser', 'lynx', '-o', 'x', 'http://h'],
                     ['-r', '1000', '-o', 'x', 'http://h'],
                     ['--cookies', 'c', '--cookies-from-browser', 'firefox', '-o', 'x', 'http://h']]:
            err = io.StringIO()
            out = io.StringIO()
            with redirect_stderr(err), redirect_stdout(out):
                self.assertEqual(download.main(argv), 2, argv)
            self.assertEqual(out.getvalue(), '', argv)
            self.assertIn('usage:', err.getvalue())

    def test_a_missing_yt_dlp_is_said_plainly(self):
        err = io.StringIO()
        out = io.StringIO()
        with mock.patch.dict(sys.modules, {'yt_dlp': None}), redirect_stderr(err), redirect_stdout(out):
            self.assertEqual(download.main(['-o', 'x', 'http://127.0.0.1:9/watch?v=x']), 1)
        self.assertIn('yt_dlp is missing', err.getvalue())
        self.assertEqual(out.getvalue(), '')


class ServiceTest(unittest.TestCase):
    def test_the_service_hands_out_nothing_it_was_sent(self):
        import urllib.error
        import urllib.request
        service = Service()
        try:
            base = 'http://127.0.0.1:%d' % service.port
            request = urllib.request.Request(
                base + '/api2_rest?method=youtube.videos.list_by_tag&dev_id=KorvanaDemo&tag=sea'
                '&per_page=100',
                headers={'Host': 'evil.example"><x>', 'Authorization': 'Basic ZGVtbzpkZW1v'})
            with urllib.request.urlopen(request) as answer:
                body = answer.read()
            self.assertNotIn(b'evil', body)
            self.assertIn(('<url>%s/watch?v=' % base).encode(), body)
            logged = service.last_request()
            self.assertEqual(logged['headers']['Authorization'], '***')
            self.assertNotIn('ZGVtbzpkZW1v', json.dumps(service.requests()))
            with self.assertRaises(urllib.error.HTTPError) as gone:
                urllib.request.urlopen(base + '/_last_request')
            self.assertEqual(gone.exception.code, 404)
        finally:
            service.close()


class DownloadTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp()

    def tearDown(self):
        shutil.rmtree(self.dir)

    def test_flash_and_mpeg4_arrive_byte_for_byte(self):
        service = Service()
        try:
            for args, name, ext in [([], 'download.flv', 'flv'), (['-b'], 'download.mp4', 'mp4')]:
                result = run(args + ['-o', name, service.page('dQw4w9WgXcQ')], self.dir)
                self.assertEqual(result.returncode, 0, result.stderr)
                with open(os.path.join(self.dir, name), 'rb') as got, \
                        open(os.path.join(CATALOG, 'media', 'dQw4w9WgXcQ.' + ext), 'rb') as served:
                    self.assertEqual(got.read(), served.read())
                lines = result.stdout.split('\n')
                self.assertEqual(lines[0], 'Retrieving video webpage... done.')
                self.assertEqual(lines[1], 'Requesting video file... done.')
                self.assertTrue(lines[2].startswith('Video data found at http://127.0.0.1:'))
                self.assertTrue(lines[2].endswith('/media/dQw4w9WgXcQ.' + ext))
                self.assertTrue(lines[3].startswith('\rRetrieving video data: '))
                self.assertIn('100.0%', lines[3])
                self.assertTrue(lines[3].endswith('done.'))
                self.assertEqual(lines[4], 'Video data saved to ' + name)
                self.assertEqual(os.listdir(self.dir).count(name + '.part'), 0)
        finally:
            service.close()

    def test_an_age_restricted_video_needs_the_account_and_gets_it_only_at_its_page(self):
        service = Service()
        try:
            page = service.page('Op9As8Df7Gh')
            without = run(['-o', 'a.flv', page], self.dir)
            self.assertEqual(without.returncode, 1)
            self.assertEqual(without.stdout, 'Retrieving video webpage... failed.\n')
            self.assertFalse(os.path.exists(os.path.join(self.dir, 'a.flv')))

            wrong = run(['-u', 'demo', '-p', 'nope', '-o', 'a.flv', page], self.dir)
            self.assertEqual(wrong.returncode, 1)
            self.assertEqual(wrong.stdout, 'Logging in... failed.\n')
            self.assertNotIn('nope', wrong.stderr)

            # The password read from standard input, as Korvana hands it over.
            piped = run(['-u', 'demo', '--password-stdin', '-o', 'b.flv', page], self.dir,
                        stdin=b'demo\n')
            self.assertEqual(piped.returncode, 0, piped.stderr)
            self.assertTrue(os.path.getsize(os.path.join(self.dir, 'b.flv')) > 0)

            right = run(['-u', 'demo', '-p', 'demo', '-o', 'a.flv', page], self.dir)
            self.assertEqual(right.returncode, 0, right.stderr)
            self.assertTrue(right.stdout.startswith('Logging in... done.\nConfirming age... done.\n'
                                                    'Retrieving video webpage... done.\n'))
            self.assertNotIn('demo', right.stdout + right.stderr)
            # The media request, the last one, carried no account.
            self.assertNotIn('Authorization', service.last_request()['headers'])
        finally:
            service.close()

    def test_cookies_reach_only_a_yt_dlp_that_keeps_them_to_their_host(self):
        service = Service('--require-cookie', 'session=abc123')
        try:
            page = service.page('dQw4w9WgXcQ')
            refused = run(['-o', 'a.flv', page], self.dir)
            self.assertEqual(refused.returncode, 1)
            self.assertIn('403', refused.stderr.strip().splitlines()[-1])
            cookies = os.path.join(self.dir, 'cookies.txt')
            with open(cookies, 'w') as f:
                f.write('# Netscape HTTP Cookie File\n'
                        '127.0.0.1\tFALSE\t/\tFALSE\t0\tsession\tabc123\n')
            import yt_dlp.version
            version = yt_dlp.version.__version__
            for pretend, sent in (('2023.07.05', False), ('2023.07.06', True)):
                options = {'best': False, 'user': None, 'password': None,
                           'output': os.path.join(self.dir, 'b.flv'), 'url': page,
                           'cookies': cookies, 'browser': None}
                errors = io.StringIO()
                with mock.patch.object(yt_dlp.version, '__version__', pretend), \
                        redirect_stdout(io.StringIO()), redirect_stderr(errors):
                    status = download.download(options)
                self.assertEqual(status == 0, sent, (pretend, errors.getvalue()))
                if not sent:
                    # CVE-2023-35934: that yt-dlp would pass them on to another host.
                    last = errors.getvalue().strip().splitlines()[-1]
                    self.assertIn('403', last)
                    self.assertIn('cookies were not sent: yt-dlp 2023.07.05', last)
            self.assertEqual(yt_dlp.version.__version__, version)
            self.assertGreater(os.path.getsize(os.path.join(self.dir, 'b.flv')), 0)
        finally:
            service.close()

    def test_a_plain_file_is_left_to_korvana_with_the_headers_and_cookies_yt_dlp_would_send(self):
        catalog = self._catalog_with('mp4only', {
            'mp4': os.path.join(CATALOG, 'media', 'Qw1Er2Ty3Ui.mp4')})
        service = Service('--catalog', catalog, '--require-cookie', 'session=abc123')
        cookies = os.path.join(self.dir, 'cookies.txt')
        with open(cookies, 'w') as f:
            f.write('# Netscape HTTP Cookie File\n'
                    '127.0.0.1\tFALSE\t/\tFALSE\t0\tsession\tabc123\n')
        import yt_dlp.version
        try:
            for best, kept in ((True, True), (False, False)):
                # The MPEG-4 form is offered as it is; a Flash video would have to be made
                # from it, so yt-dlp fetches it here (and refuses this MPEG-4 part 2 one).
                options = {'best': best, 'user': None, 'password': None, 'native': True,
                           'output': os.path.join(self.dir, 'n%d' % best), 'url':
                           service.page('only'), 'cookies': cookies, 'browser': None}
                out = io.StringIO()
                # A file, not a text buffer: ffmpeg's errors go to its descriptor.
                with mock.patch.object(yt_dlp.version, '__version__', '2023.07.06'), \
                        tempfile.TemporaryFile('w+') as errors, \
                        redirect_stdout(out), redirect_stderr(errors):
                    status = download.download(options, report=download.EventReport(),
                                               resumable=True)
                events = [json.loads(line) for line in out.getvalue().splitlines()]
                media = [e for e in events if e['event'] == 'media']
                fetched = [r for r in service.requests() if r['path'].startswith('/media/')]
                if kept:
                    self.assertEqual(status, 0, options.get('reason'))
                    self.assertEqual(len(media), 1, events)
                    self.assertRegex(media[0]['url'], r'/media/only\.mp4$')
                    self.assertIn('User-Agent: ' + download.AGENT, media[0]['headers'])
                    self.assertIn('Cookie: session=abc123', media[0]['headers'])
                    self.assertIn('Accept-Encoding: identity', media[0]['headers'])
                    self.assertEqual(fetched, [], 'nothing fetched here')
                else:
                    self.assertEqual(media, [])
                    self.assertEqual(len(fetched), 1)
        finally:
            service.close()

    @unittest.skipUnless(shutil.which('ffmpeg') and shutil.which('ffprobe'), 'needs ffmpeg')
    def test_a_finish_too_long_for_one_event_line_is_done_here_with_the_file(self):
        catalog = self._catalog_with('long', {
            'mp4': os.path.join(CATALOG, 'media', 'Qw1Er2Ty3Ui.mp4')})
        service = Service('--catalog', catalog)
        # As a compilation's page can have it: a long description and hundreds of chapters,
        # in a script whose every character is six bytes of JSON.
        plan = {'meta': {'title': 'Only one form', 'description': '\u8a9e' * 5000},
                'chapters': [{'start_time': i / 1000, 'end_time': (i + 1) / 1000,
                              'title': '\u7ae0' * 200} for i in range(500)]}
        try:
            options = {'best': True, 'user': None, 'password': None, 'native': True,
                       'output': os.path.join(self.dir, 'long'), 'url': service.page('only'),
                       'cookies': None, 'browser': None}
            out = io.StringIO()
            # A line bound as small as a plan can reach: past it, the file is finished here.
            with mock.patch.object(download, 'finish_plan', return_value=plan), \
                    mock.patch.object(download, 'MOST_EVENT_BYTES', 64 << 10), \
                    tempfile.TemporaryFile('w+') as errors, \
                    redirect_stdout(out), redirect_stderr(errors):
                status = download.download(options, report=download.EventReport(),
                                           resumable=True)
            lines = out.getvalue().splitlines()
            self.assertEqual(status, 0, options.get('reason'))
            self.assertLessEqual(max(len(line) for line in lines), 64 << 10)
            done = [json.loads(line) for line in lines if '"done"' in line]
            self.assertEqual(len(done), 1, lines[-3:])
            self.assertGreater(os.path.getsize(done[0]['file']), 0)
        finally:
            service.close()

    def test_only_one_plain_http_file_is_left_to_korvana(self):
        plain = {'url': 'https://cdn.example/v.mp4', 'protocol': 'https',
                 'http_headers': {'User-Agent': 'A', 'Cookie': 'stale', 'X-Line': 'a'}}
        ydl = mock.Mock(params={'http_headers': {'Accept': '*/*', 'User-Agent': 'B'}})
        ydl.cookiejar.get_cookie_header.return_value = 'fresh=1'
        self.assertEqual(download.native_media(ydl, plain), {
            'url': 'https://cdn.example/v.mp4',
            'headers': ['Accept: */*', 'User-Agent: A', 'X-Line: a', 'Cookie: fresh=1',
                        'Accept-Encoding: identity']})
        for other in ({'protocol': 'm3u8_native'}, {'fragments': [{'url': 'x'}]},
                      {'is_live': True}, {'downloader_options': {'http_chunk_size': 10485760}},
                      {'http_headers': {'X-Bad': 'a\r\nHost: elsewhere'}}):
            self.assertIsNone(download.native_media(ydl, dict(plain, **other)), other)

    def test_an_hls_media_playlist_is_read_into_fragments_or_left_to_yt_dlp(self):
        base = 'https://cdn.example/v/720/index.m3u8'
        head = '#EXTM3U\n#EXT-X-VERSION:7\n#EXT-X-TARGETDURATION:4\n'
        end = '#EXT-X-ENDLIST\n'
        ts = head + '#EXTINF:4,\nseg0.ts\n#EXTINF:4,\n../seg1.ts?t=1\n#EXTINF:2,\n' \
            'https://other.example/seg2.ts\n' + end
        # As PeerTube serves it: one fragmented MP4 file, its init section and segments ranges.
        fmp4 = (head + '#EXT-X-MAP:URI="v.mp4",BYTERANGE="1200@0"\n'
                '#EXTINF:4,\n#EXT-X-BYTERANGE:5000@1200\nv.mp4\n'
                '#EXTINF:4,\n#EXT-X-BYTERANGE:4000\nv.mp4\n' + end)
        cases = [
            (ts, [{'url': 'https://cdn.example/v/720/seg0.ts'},
                  {'url': 'https://cdn.example/v/seg1.ts?t=1'},
                  {'url': 'https://other.example/seg2.ts'}]),
            (fmp4, [{'url': 'https://cdn.example/v/720/v.mp4', 'range': '0-1199'},
                    {'url': 'https://cdn.example/v/720/v.mp4', 'range': '1200-6199'},
                    {'url': 'https://cdn.example/v/720/v.mp4', 'range': '6200-10199'}]),
            # An init section without an offset starts at 0; a clear key is no key.
            (head + '#EXT-X-KEY:METHOD=NONE\n#EXT-X-MAP:URI="i.mp4",BYTERANGE="10"\n'
                    '#EXTINF:4,\ns.m4s\n' + end,
             [{'url': 'https://cdn.example/v/720/i.mp4', 'range': '0-9'},
              {'url': 'https://cdn.example/v/720/s.m4s'}]),
            (ts.replace(end, ''), None),  # live
            (head + '#EXT-X-KEY:METHOD=AES-128,URI="k"\n#EXTINF:4,\ns.ts\n' + end, None),
            (head + '#EXT-X-KEY:METHOD=SAMPLE-AES,URI="k"\n#EXTINF:4,\ns.ts\n' + end, None),
            ('#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\n720/index.m3u8\n', None),
            (head + '#EXTINF:4,\ns.ts\n#EXT-X-GAP\n#EXTINF:4,\nt.ts\n' + end, None),
            (head + '#EXT-X-BYTERANGE:100\ns.ts\n' + end, None),  # follows nothing
            (head + '#EXT-X-BYTERANGE:x@1\ns.ts\n' + end, None),
            (fmp4.replace('#EXTINF:4,\n#EXT-X-BYTERANGE:4000',
                          '#EXT-X-MAP:URI="other.mp4"\n#EXTINF:4,\n#EXT-X-BYTERANGE:4000'), None),
            (head + '#EXTINF:4,\nfile:///etc/passwd\n' + end, None),
            (head + end, None),
            ('<html>not a playlist</html>', None),
        ]
        for text, fragments in cases:
            self.assertEqual(download.media_playlist(text, base), fragments, text)

    def test_fragments_are_left_to_korvana_only_as_yt_dlp_would_fetch_them(self):
        ydl = mock.Mock(params={'http_headers': {'User-Agent': 'B'}})
        ydl.cookiejar.get_cookie_header.return_value = ''
        dash = {'url': 'https://cdn.example/m.mpd', 'protocol': 'http_dash_segments',
                'fragment_base_url': 'https://cdn.example/v/',
                'fragments': [{'path': 'init.mp4'}, {'url': 'https://cdn.example/s1.m4s'}]}
        self.assertEqual(download.native_fragments(ydl, dash)['fragments'],
                         [{'url': 'https://cdn.example/v/init.mp4'},
                          {'url': 'https://cdn.example/s1.m4s'}])
        for other in ({'is_live': True}, {'has_drm': True}, {'fragments': lambda ctx: []},
                      {'extra_param_to_segment_url': 'a=b'}, {'protocol': 'https'},
                      {'fragments': [{'url': 'ftp://cdn.example/s'}]}):
            self.assertIsNone(download.native_fragments(ydl, dict(dash, **other)), other)
        # The site's cookie goes to the form's host only: fragments elsewhere are yt-dlp's.
        ydl.cookiejar.get_cookie_header.return_value = 'session=1'
        self.assertIsNotNone(download.native_fragments(ydl, dash))
        self.assertIsNone(download.native_fragments(
            ydl, dict(dash, fragments=[{'url': 'https://elsewhere.example/s'}])))

    def test_a_page_larger_than_8_mib_fails_without_being_read_whole(self):
        import http.server
        import threading

        class Endless(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                self.send_response(200)
                self.send_header('Content-Type', 'text/html')
                self.end_headers()
                chunk = b'<p>' + b'x' * 65536 + b'</p>'
                try:
                    for _ in range(4096):  # 256 MiB, were it read whole
                        self.wfile.write(chunk)
                except (BrokenPipeError, ConnectionResetError):
                    pass

            def log_message(self, *args):
                pass

        server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Endless)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        try:
            page = 'http://127.0.0.1:%d/watch?v=big' % server.server_port
            import resource
            result = subprocess.run([PYTHON, SCRIPT, '-o', 'x.flv', page], cwd=self.dir,
                                    capture_output=True, timeout=120)
            stderr = result.stderr.decode()
            self.assertEqual(result.returncode, 1, stderr)
            self.assertIn('the page is larger than 8 MiB', stderr)
            # The largest any child of this test has grown (kilobytes on Linux).
            rss_kib = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
            self.assertLess(rss_kib, 200 * 1024, 'memory grew with the page')
        finally:
            server.shutdown()
            server.server_close()

    def test_a_cut_transfer_keeps_what_arrived_and_fails(self):
        service = Service('--cut-after', '10000')
        try:
            result = run(['-o', 'cut.flv', service.page('dQw4w9WgXcQ')], self.dir)
            self.assertNotEqual(result.returncode, 0)
            self.assertEqual(os.path.getsize(os.path.join(self.dir, 'cut.flv')), 10000)
            self.assertNotIn('Video data saved', result.stdout)
        finally:
            service.close()

    def _serve_one(self, page, output):
        """One request to a serving downloader; its events, the last of them done or failed."""
        request = json.dumps({'url': page, 'output': output}) + '\n'
        result = subprocess.run([PYTHON, SCRIPT, '--serve'], input=request.encode(),
                                capture_output=True, timeout=120)
        events = [json.loads(line) for line in result.stdout.decode().splitlines() if line]
        return [e for e in events if e['event'] not in ('ready', 'progress', 'step')]

    @unittest.skipUnless(shutil.which('ffmpeg') and shutil.which('ffprobe'),
                         'ffmpeg is not installed')
    def test_audio_only_keeps_the_sites_sound_or_makes_mp3(self):
        """The original sound as it is (the demo's AAC, in an M4A file, never converted), or MP3,
        converted and saying so; either file holds sound and no picture."""
        service = Service()
        try:
            for kind, name, codec, converted in (('original', 'download.m4a', 'aac', None),
                                                 ('mp3', 'download.mp3', 'mp3', 'aac')):
                folder = tempfile.mkdtemp(dir=self.dir)
                request = json.dumps({'url': service.page('dQw4w9WgXcQ'), 'audio': kind,
                                      'output': os.path.join(folder, 'download.audio')}) + '\n'
                result = subprocess.run([PYTHON, SCRIPT, '--serve'], input=request.encode(),
                                        capture_output=True, timeout=120)
                events = [json.loads(line) for line in result.stdout.decode().splitlines() if line]
                done = [e for e in events if e['event'] in ('done', 'failed')]
                self.assertEqual([e['event'] for e in done], ['done'], result.stderr.decode())
                self.assertEqual(done[0]['file'], os.path.join(folder, name))
                self.assertEqual(done[0].get('converted'), converted)
                self.assertEqual(('Converting' in [e.get('step') for e in events]), bool(converted))
                self.assertEqual(sorted(os.listdir(folder)), [name], 'nothing else is left')
                probe = subprocess.run(['ffprobe', '-v', 'error', '-show_entries',
                                        'stream=codec_type,codec_name', '-of', 'csv=p=0',
                                        os.path.join(folder, name)],
                                       capture_output=True, text=True, timeout=30)
                self.assertEqual(probe.stdout.split(), [codec + ',audio'], kind)
        finally:
            service.close()

    def test_one_served_downloader_takes_request_after_request(self):
        """Its one YoutubeDL serves each request: each video arrives whole, and the progress of
        the second tells of the second alone, once."""
        service = Service()
        outputs = [os.path.join(self.dir, name) for name in ('one.flv', 'two.flv')]
        requests = ''.join(json.dumps({'url': service.page('dQw4w9WgXcQ'), 'output': output})
                           + '\n' for output in outputs)
        try:
            result = subprocess.run([PYTHON, SCRIPT, '--serve'], input=requests.encode(),
                                    capture_output=True, timeout=120)
        finally:
            service.close()
        events = [json.loads(line) for line in result.stdout.decode().splitlines() if line]
        self.assertEqual([e['event'] for e in events if e['event'] in ('done', 'failed')],
                         ['done', 'done'], result.stderr.decode())
        with open(os.path.join(CATALOG, 'media', 'dQw4w9WgXcQ.flv'), 'rb') as f:
            served = f.read()
        for output in outputs:
            with open(output, 'rb') as f:
                self.assertEqual(f.read(), served)
        second = events[[e['event'] for e in events].index('done') + 1:]
        done = [e['done'] for e in second if e['event'] == 'progress']
        self.assertTrue(done)
        self.assertEqual(done, sorted(set(done)), 'each report once, and never back')
        self.assertLessEqual(done[-1], len(served))

    def test_a_partial_file_resumes_only_from_the_version_it_began_with(self):
        catalog = self._catalog_with('changing', {
            'flv': os.path.join(CATALOG, 'media', 'dQw4w9WgXcQ.flv')})
        media = os.path.join(catalog, 'media', 'only.flv')
        with open(media, 'rb') as f:
            first = f.read()
        second = bytes(reversed(first))  # the same length: only the validators tell
        output = os.path.join(self.dir, 'download.flv')
        for changed in (False, True):
            with open(media, 'wb') as f:
                f.write(first)
            cut = Service('--catalog', catalog, '--cut-after', '10000')
            try:
                events = self._serve_one(cut.page('only'), output)
            finally:
                cut.close()
            self.assertEqual(events[-1]['event'], 'failed')
            self.assertEqual(os.path.getsize(output + '.part'), 10000)
            if changed:
                with open(media, 'wb') as f:
                    f.write(second)
                os.utime(media, (1, 1))
            service = Service('--catalog', catalog)
            try:
                events = self._serve_one(service.page('only'), output)
                media_requests = [r for r in service.requests() if r['path'].startswith('/media/')]
            finally:
                service.close()
            self.assertEqual(events[-1]['event'], 'done', events)
            self.assertEqual([e['event'] for e in events[:-1]], ['changed'] if changed else [])
            with open(output, 'rb') as f:
                self.assertEqual(f.read(), second if changed else first)
            self.assertEqual(media_requests[0]['headers'].get('Range'), 'bytes=10000-')
            self.assertTrue(media_requests[0]['headers'].get('If-Range', '').startswith('"'))
            self.assertEqual(sorted(os.listdir(self.dir)), ['changing', 'download.flv'])
            os.remove(output)

    def test_a_server_that_cannot_tell_versions_apart_or_sends_gzip_makes_no_wrong_video(self):
        catalog = self._catalog_with('careless', {
            'flv': os.path.join(CATALOG, 'media', 'dQw4w9WgXcQ.flv')})
        media = os.path.join(catalog, 'media', 'only.flv')
        with open(media, 'rb') as f:
            first = f.read()
        second = bytes(reversed(first))
        output = os.path.join(self.dir, 'download.flv')
        cut = Service('--catalog', catalog, '--cut-after', '10000', '--misbehave', 'no-validators')
        try:
            self._serve_one(cut.page('only'), output)
        finally:
            cut.close()
        self.assertEqual(os.path.getsize(output + '.part'), 10000)
        with open(media, 'wb') as f:
            f.write(second)
        service = Service('--catalog', catalog, '--misbehave', 'no-validators')
        try:
            events = self._serve_one(service.page('only'), output)
            media_requests = [r for r in service.requests() if r['path'].startswith('/media/')]
        finally:
            service.close()
        self.assertEqual(events[-1]['event'], 'done', events)
        with open(output, 'rb') as f:
            self.assertEqual(f.read(), second, 'version 1 joined to version 2')
        self.assertNotIn('Range', media_requests[0]['headers'])
        os.remove(output)

        service = Service('--catalog', catalog, '--misbehave', 'gzip')
        try:
            events = self._serve_one(service.page('only'), output)
        finally:
            service.close()
        self.assertEqual(events[-1]['event'], 'failed', events)
        self.assertIn('compressed (gzip)', events[-1]['reason'])
        self.assertFalse(os.path.exists(output))

    def test_versions_are_told_apart_by_etag_then_date_then_length(self):
        cases = [
            ({'etag': '"a"', 'modified': 'x', 'total': 5}, {'etag': '"a"', 'modified': 'y',
                                                           'total': 5}, True),
            ({'etag': '"a"', 'total': 5}, {'etag': '"b"', 'total': 5}, False),
            ({'modified': 'x', 'total': 5}, {'modified': 'x', 'total': 5}, True),
            ({'modified': 'x', 'total': 5}, {'modified': 'y', 'total': 5}, False),
            ({'etag': '"a"', 'total': 5}, {'etag': '"a"', 'total': 6}, False),
            # Nothing but a length, or weak ETags: nothing says the two are one version.
            ({'total': 5}, {'total': None}, False),
            ({'total': 5}, {'total': 5}, False),
            ({'etag': 'W/"a"', 'total': 5}, {'etag': 'W/"a"', 'total': 5}, False),
            ({'etag': 'W/"a"', 'modified': 'x'}, {'etag': 'W/"a"', 'modified': 'x'}, True),
        ]
        for before, now, same in cases:
            self.assertEqual(download.same_version(before, now), same, (before, now))
        self.assertEqual(download.if_range_of({'etag': 'W/"a"', 'modified': 'x'}), 'x')
        self.assertEqual(download.if_range_of({'etag': '"a"', 'modified': 'x'}), '"a"')
        self.assertIsNone(download.if_range_of({'etag': None, 'modified': None}))
        # A damaged identity file says nothing of the version: its partial file goes.
        for noted in ('{"etag": 5}', '{"modified": ["x"]}', '{"total": true}', '[1]', '{'):
            part = os.path.join(self.dir, 'v')
            with open(part + '.part', 'wb') as f:
                f.write(b'start')
            with open(part + '.ident', 'w') as f:
                f.write(noted)
            self.assertEqual(download.SameFile(part).prepare(), {}, noted)
            self.assertFalse(os.path.exists(part + '.part'), noted)

    def _catalog_with(self, name, media):
        catalog = os.path.join(self.dir, name)
        os.makedirs(os.path.join(catalog, 'media'))
        entry = {'id': 'only', 'title': 'Only one form', 'tags': ['x'], 'length_seconds': 1,
                 'rating_avg': '1', 'upload_time': 0, 'media': {}}
        for ext, path in media.items():
            shutil.copy(path, os.path.join(catalog, 'media', 'only.' + ext))
            entry['media'][ext] = 'media/only.' + ext
        with open(os.path.join(catalog, 'catalog.json'), 'w') as f:
            json.dump({'videos': [entry]}, f)
        return catalog

    @unittest.skipUnless(shutil.which('ffmpeg') and shutil.which('ffprobe'), 'needs ffmpeg')
    def test_picture_and_sound_apart_are_merged_into_one_mpeg4(self):
        video = os.path.join(self.dir, 'v.mp4')
        audio = os.path.join(self.dir, 'a.m4a')
        subprocess.run(['ffmpeg', '-loglevel', 'error', '-f', 'lavfi', '-i', 'color=c=red:s=64x48:d=1',
                        '-c:v', 'libx264', '-pix_fmt', 'yuv420p', video], check=True)
        subprocess.run(['ffmpeg', '-loglevel', 'error', '-f', 'lavfi', '-i', 'sine=d=1',
                        '-c:a', 'aac', audio], check=True)
        target = os.path.join(self.dir, 'both.mp4')
        download.merge(video, audio, target)
        probe = subprocess.run(['ffprobe', '-v', 'error', '-show_entries', 'stream=codec_type',
                                '-of', 'csv=p=0', target], capture_output=True, text=True)
        self.assertEqual(sorted(probe.stdout.split()), ['audio', 'video'])

    def test_a_failure_ends_with_the_real_reason(self):
        service = Service()
        try:
            result = run(['-o', 'x.flv', service.page('no-such-video')], self.dir)
            self.assertEqual(result.returncode, 1)
            self.assertEqual(result.stdout, 'Retrieving video webpage... failed.\n')
            last = result.stderr.strip().splitlines()[-1]
            self.assertEqual(last, 'download.py: Unable to download webpage: HTTP Error 404: Not Found')
            self.assertFalse(os.listdir(self.dir))
        finally:
            service.close()

    @unittest.skipUnless(shutil.which('ffmpeg') and shutil.which('ffprobe'), 'needs ffmpeg')
    def test_a_missing_container_is_made_by_remuxing_or_refused(self):
        h264 = os.path.join(self.dir, 'h264.mp4')
        subprocess.run(['ffmpeg', '-loglevel', 'error', '-f', 'lavfi', '-i', 'color=c=red:s=64x48:d=1',
                        '-c:v', 'libx264', '-pix_fmt', 'yuv420p', h264], check=True)
        service = Service('--catalog', self._catalog_with('c1', {'mp4': h264}))
        try:
            work = os.path.join(self.dir, 'work')
            os.mkdir(work)
            result = run(['-o', 'download.flv', service.page('only')], work)
            self.assertEqual(result.returncode, 0, result.stderr)
            probe = subprocess.run(['ffprobe', '-v', 'error', '-show_entries', 'format=format_name',
                                    '-of', 'csv=p=0', os.path.join(work, 'download.flv')],
                                   capture_output=True, text=True)
            self.assertEqual(probe.stdout.strip(), 'flv')
            self.assertEqual(os.listdir(work), ['download.flv'])
        finally:
            service.close()

        # MPEG-4 part 2 video has no place in a Flash video file: refused, nothing left.
        service = Service('--catalog', self._catalog_with('c2', {'mp4': os.path.join(CATALOG, 'media', 'dQw4w9WgXcQ.mp4')}))
        try:
            work = os.path.join(self.dir, 'work2')
            os.mkdir(work)
            result = run(['-o', 'download.flv', service.page('only')], work)
            self.assertEqual(result.returncode, 1)
            self.assertIn('cannot be stored as flv', result.stderr)
            self.assertEqual(os.listdir(work), [])
        finally:
            service.close()



@unittest.skipUnless(importlib.util.find_spec('yt_dlp'), 'yt-dlp is not installed')
@unittest.skipUnless(shutil.which('ffmpeg') and shutil.which('ffprobe'),
                     'ffmpeg and ffprobe are not installed')
class ExtrasDownloadTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp()
        self.service = Service()

    def tearDown(self):
        self.service.close()
        shutil.rmtree(self.dir)

    def serve(self, *requests):
        stdin = ''.join(json.dumps(r) + '\n' for r in requests).encode()
        result = subprocess.run([PYTHON, SCRIPT, '--serve'], input=stdin, capture_output=True,
                                timeout=120)
        events = [json.loads(line) for line in result.stdout.decode().splitlines() if line]
        return [e for e in events if e['event'] in ('done', 'failed', 'media')], result.stderr

    def tags(self, path):
        probe = subprocess.run(['ffprobe', '-v', 'error', '-show_entries',
                                'format_tags=title:stream=codec_type:stream_disposition=attached_pic',
                                '-of', 'json', path], capture_output=True, text=True, timeout=60)
        found = json.loads(probe.stdout)
        kinds = sorted(s['codec_type'] + ('(cover)' if s['disposition']['attached_pic'] else '')
                       for s in found['streams'])
        return found['format'].get('tags', {}).get('title'), kinds

    def test_subtitles_title_and_cover_go_into_mpeg4_or_beside_it(self):
        """Fetched by the downloader, everything goes into the file; fetched by Korvana, the
        media event carries the plan, and the finish request carries it out beside or in."""
        asked = {'url': self.service.page('dQw4w9WgXcQ'), 'best': True, 'embed': True,
                 'subtitles': ['en']}
        whole = os.path.join(self.dir, 'whole.mp4')
        ends, errors = self.serve(dict(asked, output=whole))
        self.assertEqual([e['event'] for e in ends], ['done'], errors)
        title, kinds = self.tags(whole)
        self.assertTrue(title.startswith('Sunrise over the harbour'), title)
        self.assertEqual(kinds, ['audio', 'subtitle', 'video', 'video(cover)'])
        self.assertEqual(sorted(os.listdir(self.dir)), ['whole.mp4'], 'nothing else is left')

        for beside in (False, True):
            fetched = os.path.join(self.dir, 'fetched%d.mp4' % beside)
            ends, errors = self.serve(dict(asked, output=fetched, native=True,
                                           subtitles_beside=beside))
            self.assertEqual([e['event'] for e in ends], ['media'], errors)
            plan = ends[0]['finish']
            with urllib.request.urlopen(ends[0]['url'], timeout=30) as answer, \
                    open(fetched, 'wb') as out:
                out.write(answer.read())
            ends, errors = self.serve({'finish': plan, 'output': fetched})
            self.assertEqual(ends, [{'event': 'done', 'file': fetched}], errors)
            title, kinds = self.tags(fetched)
            self.assertTrue(title.startswith('Sunrise over the harbour'), title)
            expected = ['audio', 'video', 'video(cover)'] + ([] if beside else ['subtitle'])
            self.assertEqual(kinds, sorted(expected), beside)
            subtitles = fetched[:-len('.mp4')] + '.en.vtt'
            self.assertEqual(os.path.exists(subtitles), beside)
            if beside:
                with open(subtitles, encoding='utf-8') as f:
                    self.assertIn('Sunrise over the harbour', f.read())


class SavedFormTest(unittest.TestCase):
    """What a fetched form needs before it is saved as what its name says."""

    def test_a_codecless_form_beside_sound_alone_is_merged_unless_ffprobe_finds_it_whole(self):
        picture_or_whole = form('v', 'mp4', None, None)
        sound = download.normalise([form('s', 'm4a', None, None)])[0]
        self.assertEqual(sound['vcodec'], 'none', 'a sound file names no picture codec')
        whole = {'format': 'mov,mp4', 'video': 'h264', 'audio': 'aac'}
        cases = [
            # (page's forms, chosen, what ffprobe finds, fetched)
            ([picture_or_whole, sound], [picture_or_whole], dict(whole, audio=''), ['v', 's']),
            ([picture_or_whole, sound], [picture_or_whole], None, ['v', 's']),
            ([picture_or_whole, sound], [picture_or_whole], whole, ['v']),
            # No picture: left to the check after the download, which fails it.
            ([picture_or_whole, sound], [picture_or_whole], dict(whole, video=''), ['v']),
            ([picture_or_whole], [picture_or_whole], None, ['v']),
            # Codecs named: yt-dlp's choice stands, nothing is probed.
            ([form('w', 'mp4', 'avc1', 'mp4a'), sound], [form('w', 'mp4', 'avc1', 'mp4a')],
             None, ['w']),
        ]
        for formats, chosen, found, expected in cases:
            probed = []

            def probe(f):
                probed.append(f['format_id'])
                return found
            got = download.complete_forms(formats, chosen, probe)
            self.assertEqual([f['format_id'] for f in got], expected, (chosen, found))
            self.assertLessEqual(len(probed), 1)

    def test_mpeg_ts_gets_the_aac_filter_only_where_its_sound_is_aac(self):
        hls = {'url': 'http://x/i.m3u8', 'protocol': 'm3u8_native'}
        plain = {'url': 'http://x/v.mp4', 'protocol': 'http'}
        cases = [
            ({'format': 'mpegts', 'video': 'h264', 'audio': 'aac'}, plain,
             ['-bsf:a', 'aac_adtstoasc']),
            ({'format': 'mpegts', 'video': 'h264', 'audio': 'mp3'}, hls, []),
            ({'format': 'mov,mp4,m4a,3gp,3g2,mj2', 'video': 'h264', 'audio': 'aac'}, hls, []),
            (None, hls, None),  # no ffprobe: tried with the filter, then without
            (None, plain, []),
        ]
        for found, f, expected in cases:
            self.assertEqual(download.adts_filter(found, f), expected, (found, f))


def probe_file(path):
    """ffprobe's container names and stream kinds of a file."""
    result = subprocess.run(['ffprobe', '-v', 'error', '-show_entries',
                             'format=format_name:stream=codec_type', '-of', 'json', path],
                            capture_output=True, text=True, timeout=60)
    found = json.loads(result.stdout)
    return found['format']['format_name'], sorted(s['codec_type'] for s in found['streams'])


@unittest.skipUnless(importlib.util.find_spec('yt_dlp'), 'yt-dlp is not installed')
@unittest.skipUnless(shutil.which('ffmpeg') and shutil.which('ffprobe'),
                     'ffmpeg and ffprobe are not installed')
class StreamedPageTest(unittest.TestCase):
    """Pages whose video is HLS, or a picture file and a sound file, saved as real MPEG-4 and
    Flash video files with both picture and sound."""

    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp()
        media = os.path.join(cls.dir, 'media')
        os.makedirs(os.path.join(media, 'hls'))

        def ffmpeg(*args):
            subprocess.run(['ffmpeg', '-nostdin', '-loglevel', 'error', '-y', *args], check=True,
                           timeout=120)
        clip = ['-f', 'lavfi', '-i', 'color=c=red:s=64x48:d=3:r=15', '-f', 'lavfi',
                '-i', 'sine=d=3', '-shortest', '-c:v', 'libx264', '-g', '15', '-pix_fmt',
                'yuv420p', '-c:a', 'aac', '-b:a', '32k']
        # Three one-second MPEG-TS segments, their sound ADTS AAC as HLS carries it.
        ffmpeg(*clip, '-f', 'hls', '-hls_time', '1', '-hls_list_size', '0',
               '-hls_segment_filename', os.path.join(media, 'hls', 'seg%d.ts'),
               os.path.join(media, 'hls', 'index.m3u8'))
        # The same as PeerTube serves it: one fragmented MPEG-4 file, asked for by ranges.
        os.makedirs(os.path.join(media, 'fm'))
        ffmpeg(*clip, '-f', 'hls', '-hls_time', '1', '-hls_list_size', '0',
               '-hls_segment_type', 'fmp4', '-hls_flags', 'single_file',
               '-hls_segment_filename', os.path.join(media, 'fm', 'v.mp4'),
               '-hls_fmp4_init_filename', 'v.mp4', os.path.join(media, 'fm', 'index.m3u8'))
        ffmpeg(*clip, '-an', os.path.join(media, 'picture.mp4'))
        ffmpeg(*clip, '-vn', os.path.join(media, 'sound.m4a'))
        entry = {'tags': ['x'], 'length_seconds': 3, 'rating_avg': '1', 'upload_time': 0}
        videos = [dict(entry, id='hls', title='HLS', media={'hls': 'media/hls/index.m3u8'}),
                  dict(entry, id='fm', title='FM', media={'hls': 'media/fm/index.m3u8'}),
                  dict(entry, id='two', title='Two sources',
                       media={'mp4': 'media/picture.mp4', 'm4a': 'media/sound.m4a'}),
                  # Sound under a video's name and type: nothing but ffprobe tells.
                  dict(entry, id='sound', title='Sound', media={'mp4': 'media/sound.m4a'})]
        with open(os.path.join(cls.dir, 'catalog.json'), 'w') as f:
            json.dump({'videos': videos}, f)
        cls.service = Service('--catalog', cls.dir)

    @classmethod
    def tearDownClass(cls):
        cls.service.close()
        shutil.rmtree(cls.dir)

    def setUp(self):
        self.work = tempfile.mkdtemp()

    def tearDown(self):
        shutil.rmtree(self.work)

    def test_hls_and_two_sources_are_saved_whole_in_the_container_asked_for(self):
        for video in ('hls', 'two'):
            for args, name, container in ((['-b'], 'v.mp4', 'mp4'), ([], 'v.flv', 'flv')):
                result = run(args + ['-o', name, self.service.page(video)], self.work)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertIn('Video data saved to ' + name, result.stdout)
                format_name, streams = probe_file(os.path.join(self.work, name))
                self.assertIn(container, format_name.split(','), (video, format_name))
                self.assertEqual(streams, ['audio', 'video'], video)
                self.assertEqual(os.listdir(self.work), [name], 'no part is left')
                os.remove(os.path.join(self.work, name))

    def test_hls_fragments_joined_in_order_are_finished_as_real_mpeg4_and_flash_video(self):
        for video in ('hls', 'fm'):
            for container in ('mp4', 'flv'):
                output = os.path.join(self.work, 'download.' + container)
                request = {'url': self.service.page(video), 'output': output,
                           'best': container == 'mp4', 'native': True}
                result = subprocess.run([PYTHON, SCRIPT, '--serve'],
                                        input=(json.dumps(request) + '\n').encode(),
                                        capture_output=True, timeout=120)
                media = [json.loads(line) for line in result.stdout.decode().splitlines()][-1]
                self.assertEqual(media['event'], 'media', result.stderr.decode())
                self.assertEqual(media['finish']['remux'], container)
                # As Korvana fetches them: each fragment, its range where it has one, in order.
                with open(output, 'wb') as out:
                    for fragment in media['fragments']:
                        headers = dict(line.split(': ', 1) for line in media['headers'])
                        if 'range' in fragment:
                            headers['Range'] = 'bytes=' + fragment['range']
                        with urllib.request.urlopen(urllib.request.Request(
                                fragment['url'], headers=headers), timeout=30) as answer:
                            out.write(answer.read())
                request = {'finish': media['finish'], 'output': output}
                result = subprocess.run([PYTHON, SCRIPT, '--serve'],
                                        input=(json.dumps(request) + '\n').encode(),
                                        capture_output=True, timeout=120)
                done = [json.loads(line) for line in result.stdout.decode().splitlines()][-1]
                self.assertEqual(done, {'event': 'done', 'file': output}, result.stderr.decode())
                format_name, streams = probe_file(output)
                self.assertIn(container, format_name.split(','), (video, format_name))
                self.assertEqual(streams, ['audio', 'video'], video)
                self.assertEqual(os.listdir(self.work), [os.path.basename(output)])
                os.remove(output)

    def test_served_and_native_hls_is_left_to_korvana_two_parts_not_and_sound_alone_fails(self):
        outputs = {video: os.path.join(self.work, video + '.mp4')
                   for video in ('hls', 'two', 'sound')}
        # A lone plain file is Korvana's to fetch, whatever it holds: the sound is fetched here.
        requests = ''.join(json.dumps({'url': self.service.page(video), 'output': output,
                                       'best': True, 'native': video != 'sound'}) + '\n'
                           for video, output in outputs.items())
        result = subprocess.run([PYTHON, SCRIPT, '--serve'], input=requests.encode(),
                                capture_output=True, timeout=120)
        events = [json.loads(line) for line in result.stdout.decode().splitlines() if line]
        ends = [e for e in events if e['event'] in ('done', 'failed', 'media')]
        self.assertEqual([e['event'] for e in ends], ['media', 'done', 'failed'],
                         result.stderr.decode())
        hls = 'http://127.0.0.1:%d/hls/hls/' % self.service.port
        self.assertEqual(ends[0]['fragments'], [{'url': hls + 'seg%d.ts' % i} for i in range(3)])
        self.assertEqual(ends[0]['finish'], {'remux': 'mp4', 'needs_picture': True})
        self.assertTrue(ends[0]['unlabelled'])
        self.assertIn('Accept-Encoding: identity', ends[0]['headers'])
        self.assertEqual(ends[2]['reason'], 'the page offers only the sound of this video, '
                                            'no picture')
        format_name, streams = probe_file(outputs['two'])
        self.assertIn('mp4', format_name.split(','))
        self.assertEqual(streams, ['audio', 'video'])
        self.assertEqual(sorted(os.listdir(self.work)), ['two.mp4'])
        # Left to Korvana, the lone file is marked as one that names no codec: Korvana looks.
        request = {'url': self.service.page('sound'), 'output': outputs['sound'], 'best': True,
                   'native': True}
        result = subprocess.run([PYTHON, SCRIPT, '--serve'], input=(json.dumps(request) + '\n').encode(),
                                capture_output=True, timeout=120)
        media = [json.loads(line) for line in result.stdout.decode().splitlines()][-1]
        self.assertEqual((media['event'], media.get('unlabelled')), ('media', True),
                         result.stderr.decode())

if __name__ == '__main__':
    unittest.main()
