# SPDX-License-Identifier: MIT
"""Tests of Korvana's YouTube search (search/search.py): its command line, its output
lines, and yt-dlp's own search extractor fed a recorded answer instead of the network."""
import email.message
import importlib.util
import io
import json
import os
import sys
import unittest
from contextlib import redirect_stderr, redirect_stdout

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(os.path.dirname(HERE), 'search', 'search.py')

sys.dont_write_bytecode = True  # nothing may appear beside the payload
module_spec = importlib.util.spec_from_file_location('search', SCRIPT)
search = importlib.util.module_from_spec(module_spec)
module_spec.loader.exec_module(search)


def video(number, length, **more):
    renderer = {'videoId': 'vid%08d' % number, 'title': {'runs': [{'text': 'Cat video %d' % number}]},
                'thumbnail': {'thumbnails': [
                    {'url': 'https://i.ytimg.com/vi/vid%08d/hq720.webp' % number, 'width': 720, 'height': 404},
                    {'url': 'https://i.ytimg.com/vi/vid%08d/hqdefault.jpg?sqp=a' % number, 'width': 480, 'height': 360}]},
                'viewCountText': {'simpleText': '1,234 views'}}
    if length:
        renderer['lengthText'] = {'simpleText': length}
    renderer.update(more)
    return {'videoRenderer': renderer}


# The shape of YouTube's search answer (youtubei/v1/search), as the web client receives it.
RECORDED = {'contents': {'twoColumnSearchResultsRenderer': {'primaryContents': {'sectionListRenderer': {
    'contents': [{'itemSectionRenderer': {'contents': [
        video(1, '3:32'), video(2, '1:02:03'), video(3, None),  # a live stream has no length
        {'shelfRenderer': {'title': {'simpleText': 'People also watched'}}},
    ]}}]}}}}}


class Answer:
    def __init__(self, body, url, status=200):
        self.body = io.BytesIO(body)
        self.url = url
        self.headers = email.message.Message()
        self.status = self.code = status

    def read(self, size=-1):
        return self.body.read(size)

    def geturl(self):
        return self.url

    def info(self):
        return self.headers

    def getcode(self):
        return self.status

    def close(self):
        pass


class Network:
    """Stands in for the network: the search call gets the recorded answer, any other page an
    empty one; every address asked is kept."""

    def __init__(self, reply=RECORDED, fail=None):
        self.reply = reply
        self.fail = fail
        self.asked = []
        self.bodies = []

    def __call__(self, request):
        url = request.get_full_url() if hasattr(request, 'get_full_url') else request
        self.asked.append(url)
        self.bodies.append(getattr(request, 'data', None))
        if self.fail:
            raise self.fail
        if '/youtubei/v1/search' in url:
            return Answer(json.dumps(self.reply).encode(), url)
        return Answer(b'<html></html>', url)


def run_search(words, network, count=100, start=0, code=None):
    out, err = io.StringIO(), io.StringIO()
    with redirect_stdout(out), redirect_stderr(err):
        status = search.search(count, words, network, start=start, code=code)
    return status, out.getvalue(), err.getvalue()


class SearchTest(unittest.TestCase):
    def test_a_recorded_answer_becomes_one_line_a_video(self):
        network = Network()
        status, out, err = run_search('cats & "dogs"', network)
        self.assertEqual(status, 0, err)
        videos = [json.loads(line) for line in out.splitlines()]
        self.assertEqual([v['id'] for v in videos], ['vid00000001', 'vid00000002', 'vid00000003'])
        self.assertEqual(videos[0], {
            'id': 'vid00000001', 'title': 'Cat video 1',
            'url': 'https://www.youtube.com/watch?v=vid00000001', 'duration': 212,
            'thumbnail': 'https://i.ytimg.com/vi/vid00000001/hqdefault.jpg?sqp=a', 'timestamp': None})
        self.assertEqual(videos[1]['duration'], 3723)
        self.assertIsNone(videos[2]['duration'])  # unknown stays unknown
        # Flat: the search was asked, and no video's own page.
        self.assertFalse([u for u in network.asked if 'watch?v=' in u])
        self.assertTrue(any('/youtubei/v1/search' in u for u in network.asked))

    def test_a_later_page_and_youtubes_own_filters(self):
        network = Network()
        status, out, err = run_search('cats', network, count=1, start=1)
        self.assertEqual(status, 0, err)
        self.assertEqual([json.loads(line)['id'] for line in out.splitlines()], ['vid00000002'])
        # A filter code goes to YouTube's results page, which hands it to the search call.
        network = Network()
        status, out, err = run_search('cats & dogs', network, code='CAISBBABGAI=')
        self.assertEqual(status, 0, err)
        self.assertEqual(len(out.splitlines()), 3)
        posted = [json.loads(body) for url, body in zip(network.asked, network.bodies)
                  if '/youtubei/v1/search' in url]
        self.assertTrue(posted)
        self.assertEqual(posted[0].get('params'), 'CAISBBABGAI=')
        self.assertEqual(posted[0].get('query'), 'cats & dogs')

    def test_a_failed_search_says_why_on_its_last_error_line(self):
        import urllib.error
        status, out, err = run_search('cats', Network(fail=urllib.error.URLError('no route to host')))
        self.assertEqual(status, 1)
        self.assertEqual(out, '')
        last = err.strip().splitlines()[-1]
        self.assertTrue(last.startswith('search.py: '), last)
        self.assertIn('no route to host', last)
        if search.version_tuple(__import__('yt_dlp').version.__version__) < search.OLDEST_FOR_YOUTUBE:
            self.assertIn('too old for YouTube: update the downloader', last)


class JavaScriptRuntimeTest(unittest.TestCase):
    def test_both_scripts_let_yt_dlp_find_the_runtime_beside_a_virtual_environment(self):
        # The update's deno lives in the environment's bin folder, which is not on PATH.
        import subprocess
        import tempfile
        import venv
        with tempfile.TemporaryDirectory() as folder:
            venv.EnvBuilder(with_pip=False).create(folder)
            python = os.path.join(folder, 'bin', 'python3')
            probe = ('import importlib.util, os, sys\n'
                     'spec = importlib.util.spec_from_file_location("s", sys.argv[1])\n'
                     'module = importlib.util.module_from_spec(spec)\n'
                     'spec.loader.exec_module(module)\n'
                     'print(os.environ["PATH"].split(os.pathsep)[0], sorted(module.JS_RUNTIMES))')
            for script in (SCRIPT, os.path.join(os.path.dirname(HERE), 'download', 'download.py')):
                said = subprocess.run([python, '-c', probe, script], capture_output=True,
                                      text=True, timeout=60, env=dict(os.environ, PATH='/usr/bin'))
                self.assertEqual(said.stdout.split(), [os.path.join(folder, 'bin'), "['bun',",
                                                       "'deno',", "'node']"], script + said.stderr)


class LinkTest(unittest.TestCase):
    def test_a_channel_lists_its_videos_and_a_watch_address_offers_its_playlist(self):
        for given, asked in (
                ('https://www.youtube.com/@kde', 'https://www.youtube.com/@kde/videos'),
                ('https://www.youtube.com/channel/UC1/?x=1', 'https://www.youtube.com/channel/UC1/videos?x=1'),
                ('https://www.youtube.com/@kde/shorts', 'https://www.youtube.com/@kde/shorts'),
                ('https://vimeo.com/channels/staffpicks', 'https://vimeo.com/channels/staffpicks')):
            self.assertEqual(search.link_address(given), asked)
        self.assertEqual(search.playlist_beside('https://www.youtube.com/watch?v=a&list=PL1'),
                         'https://www.youtube.com/playlist?list=PL1')
        self.assertIsNone(search.playlist_beside('https://www.youtube.com/watch?v=a'))
        self.assertIsNone(search.playlist_beside('https://evil.example/watch?v=a&list=PL1'))

    def test_entries_carry_their_own_extractor_and_site(self):
        parent = {'extractor_key': 'Generic'}
        for entry, expected in (
                ({'_type': 'url', 'ie_key': 'Youtube', 'id': 'a', 'url': 'https://www.youtube.com/watch?v=a',
                  'title': 'A'}, ('a', 'Youtube', 'YouTube')),
                ({'_type': 'url_transparent', 'title': 'B',
                  'url': 'http://h/media/b.mp4#__youtubedl_smuggle=%7B%22force_videoid%22%3A+%22b%22%7D'},
                 ('b', 'Generic', 'h')),
                ({'_type': 'url', 'url': 'https://vimeo.com/1', 'ie_key': 'Vimeo'},
                 ('https://vimeo.com/1', 'Vimeo', 'Vimeo'))):
            line = json.loads(search.link_line(entry, parent))
            self.assertEqual((line['id'], line['ie_key'], line['site']), expected)
            self.assertNotIn('smuggle', line['url'])
        # A page of one HTML5 video is told without the "(1)" yt-dlp numbers it with.
        lone = json.loads(search.link_line({'id': 'watch-1', 'title': 'Sea (1)',
                                            'webpage_url': 'http://h/watch'},
                                           {'extractor_key': 'HTML5MediaEmbed'}))
        self.assertEqual(lone['title'], 'Sea')
        self.assertIsNone(search.link_line({'_type': 'playlist', 'id': 'tab'}, parent))
        self.assertIsNone(search.link_line({'_type': 'url', 'url': 'file:///etc/passwd'}, parent))


class FakeYoutubeDL:
    """Stands in for yt-dlp's YoutubeDL where a list's entries come as a stream: counts its
    extractions and how many entries were taken from the stream."""

    def __init__(self, results):
        self.results = results  # address: what extract_info gives
        self.extracted = []
        self.taken = 0

    def stream(self, count, ie_key='Youtube'):
        for number in range(count):
            self.taken += 1
            yield {'_type': 'url', 'ie_key': ie_key, 'id': 'v%03d' % number,
                   'url': 'https://www.youtube.com/watch?v=v%03d' % number,
                   'title': 'Video %d' % number, 'timestamp': 1700000000 + number}

    def extract_info(self, url, ie_key=None, download=False, process=True):
        assert not process and not download
        self.extracted.append(url)
        return self.results[url]

    def process_ie_result(self, info, download=False):
        return dict(info, processed=True)


def serve(ydl, address, requests, start=0):
    out = io.StringIO()
    with redirect_stdout(out):
        search.serve_link(ydl, address, search.Options(start=start, link=True, serve=True),
                          iter(requests))
    pages, page = [], []
    for line in out.getvalue().splitlines():
        item = json.loads(line)
        if 'more' in item:
            pages.append(([entry['id'] for entry in page], item['total'], item['more']))
            page = []
        else:
            page.append(item)
    return pages


class ServeTest(unittest.TestCase):
    def test_pages_go_on_with_the_same_entries_extracted_once(self):
        tab = 'https://www.youtube.com/@kde/videos'
        ydl = FakeYoutubeDL({})
        ydl.results[tab] = {'_type': 'playlist', 'extractor_key': 'YoutubeTab',
                            'entries': ydl.stream(250)}
        pages = serve(ydl, 'https://www.youtube.com/@kde', [100, 100, 100, 100])
        self.assertEqual(ydl.extracted, [tab])
        self.assertEqual([(ids[:1], len(ids), total, more) for ids, total, more in pages], [
            (['v000'], 100, None, True), (['v100'], 100, None, True),
            # The stream's end tells the total; nothing follows it.
            (['v200'], 50, 250, False), ([], 0, 250, False)])
        self.assertEqual(ydl.taken, 250)
        # Started further on, the entries before are walked once, and no more are taken than
        # the page needs.
        ydl = FakeYoutubeDL({})
        ydl.results[tab] = {'_type': 'playlist', 'extractor_key': 'YoutubeTab',
                            'entries': ydl.stream(1000)}
        pages = serve(ydl, tab, [100], start=900)
        self.assertEqual(pages[0][0][:2], ['v900', 'v901'])
        self.assertEqual(ydl.taken, 1000)

    def test_a_list_a_paged_list_a_handed_on_address_and_a_lone_video(self):
        from yt_dlp.utils import OnDemandPagedList
        fetched = []

        def page(number):
            fetched.append(number)
            first = number * 30
            return [{'_type': 'url', 'url': 'https://vimeo.com/%d' % n, 'id': str(n),
                     'ie_key': 'Vimeo'} for n in range(first, min(first + 30, 130))]
        ydl = FakeYoutubeDL({
            'https://a.example/list': {'_type': 'url', 'url': 'https://a.example/real',
                                       'ie_key': 'Generic'},
            'https://a.example/real': {'_type': 'playlist', 'extractor_key': 'Generic',
                                       'entries': [{'_type': 'url', 'url': 'https://b.example/%d' % n,
                                                    'id': str(n)} for n in range(120)]},
            'https://vimeo.com/album/1': {'_type': 'playlist', 'extractor_key': 'VimeoAlbum',
                                          'entries': OnDemandPagedList(page, 30)},
            'https://a.example/one': {'id': 'one', 'title': 'One', 'extractor_key': 'Generic',
                                      'webpage_url': 'https://a.example/one'}})
        # A list's own length is its total.
        self.assertEqual([(len(ids), total, more) for ids, total, more in
                          serve(ydl, 'https://a.example/list', [100, 100])],
                         [(100, 120, True), (20, 120, False)])
        self.assertEqual(ydl.extracted, ['https://a.example/list', 'https://a.example/real'])
        pages = serve(ydl, 'https://vimeo.com/album/1', [100])
        self.assertEqual((len(pages[0][0]), pages[0][2]), (100, True))
        self.assertLessEqual(len(fetched), 5)  # the pages reached, not the whole album
        self.assertEqual(serve(ydl, 'https://a.example/one', [100, 100]),
                         [(['one'], 1, False), ([], 1, False)])

    def test_requests_end_with_their_stream_or_a_wrong_line(self):
        self.assertEqual(list(search.requests_from(io.StringIO('100\n5\n'))), [100, 5])
        err = io.StringIO()
        with redirect_stderr(err):
            self.assertEqual(list(search.requests_from(io.StringIO('100\n101\n1\n'))), [100])
        self.assertIn('1 to 100', err.getvalue())
        self.assertEqual(list(search.requests_from(io.StringIO('')), ), [])
        # Silence ends them too.
        reader, writer = os.pipe()
        with os.fdopen(reader) as silent:
            self.assertEqual(list(search.requests_from(silent, idle=0.05)), [])
            os.close(writer)  # lets the reading thread go before its file is closed
        options, _ = search.parse_options(['--link', '--serve', 'https://a.example/'])
        self.assertTrue(options.serve)

    def test_a_youtube_lists_guessed_dates_are_said_to_be_approximate(self):
        tab, other = {'extractor_key': 'YoutubeTab'}, {'extractor_key': 'Generic'}
        url = {'_type': 'url', 'ie_key': 'Youtube', 'id': 'a', 'url': 'https://www.youtube.com/watch?v=a'}
        for entry, parent, timestamp, approximate in (
                (dict(url, timestamp=1700000000), tab, 1700000000, True),
                (url, tab, None, False),
                (dict(url, release_timestamp=1800000000), tab, 1800000000, False),  # scheduled
                (dict(url, timestamp=1700000000), other, 1700000000, False),
                (dict(url, _type='url_transparent', upload_date='20261130'), other, 1795996800,
                 False)):
            line = json.loads(search.link_line(entry, parent))
            self.assertEqual((line['timestamp'], line['date_approximate']), (timestamp, approximate),
                             entry)
        # The extractor argument as yt-dlp's YouTube tab reads it.
        import yt_dlp
        from yt_dlp.extractor.youtube import YoutubeTabIE
        captured = {}

        class Capture:
            def __init__(self, params):
                captured.update(params)

            def __enter__(self):
                raise RuntimeError('stop')

            def __exit__(self, *exc):
                return False
        real = yt_dlp.YoutubeDL
        yt_dlp.YoutubeDL = Capture
        try:
            with redirect_stderr(io.StringIO()):
                search.search(100, 'https://www.youtube.com/@kde', link=True, serve=iter([]))
        finally:
            yt_dlp.YoutubeDL = real
        self.assertNotIn('playlistend', captured)
        with yt_dlp.YoutubeDL({'extractor_args': captured['extractor_args'], 'quiet': True}) as ydl:
            self.assertTrue(ydl.get_info_extractor('YoutubeTab')._configuration_arg(
                'approximate_date', ie_key=YoutubeTabIE))


class CommandLineTest(unittest.TestCase):
    def test_arguments(self):
        self.assertEqual(search.parse_arguments(['cats']), (100, 'cats', None, None))
        self.assertEqual(search.parse_arguments(['--count', '5', '--', '-rf cats']),
                         (5, '-rf cats', None, None))
        self.assertEqual(search.parse_arguments(['--cookies-from-browser', 'firefox', 'a']),
                         (100, 'a', None, 'firefox'))
        options, words = search.parse_options(['--start', '200', '--filter', 'EgIYAg==', 'a'])
        self.assertEqual((options.start, options.code, words), (200, 'EgIYAg==', 'a'))
        # A scheme is the same in capitals, as Korvana takes the address it hands over.
        options, words = search.parse_options(['--link', '--', 'HTTPS://Feed.example/rss'])
        self.assertEqual((options.link, words), (True, 'https://Feed.example/rss'))
        for argv in [[], ['a', 'b'], ['--count'], ['--start', '-1', 'a'],
                     ['--filter', 'a&b', 'a'], ['--filter', '', 'a'], ['--count', 'x', 'a'], ['--count', '0', 'a'],
                     ['--count', '101', 'a'], ['-x', 'a'], ['--cookies-from-browser', 'lynx', 'a'],
                     ['--cookies', 'c.txt', '--cookies-from-browser', 'chrome', 'a'],
                     ['--link', 'ftp://a.example/'], ['--link', '--filter', 'EgIYAg==', 'https://a']]:
            err = io.StringIO()
            with redirect_stderr(err):
                self.assertEqual(search.main(argv), 2, argv)
            self.assertIn('usage:', err.getvalue())

    def test_lines_need_an_id_and_an_address(self):
        self.assertIsNone(search.line_of({'title': 'no id', 'url': 'https://x'}))
        self.assertIsNone(search.line_of({'id': 'a'}))
        line = json.loads(search.line_of({'id': 'a', 'url': 'a', 'duration': -3, 'timestamp': 5.0}))
        self.assertEqual(line['url'], 'https://www.youtube.com/watch?v=a')
        self.assertIsNone(line['duration'])
        self.assertEqual(line['timestamp'], 5)
        self.assertEqual(line['thumbnail'], 'https://i.ytimg.com/vi/a/hqdefault.jpg')
        self.assertEqual(search.version_tuple('2023.03.04'), (2023, 3, 4))
        self.assertEqual(search.version_tuple('nightly'), (0, 0, 0))


if __name__ == '__main__':
    unittest.main()
