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
