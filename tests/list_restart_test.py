#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Korvana in list mode is killed with SIGKILL in the middle of a download: its downloaders
go with it, the row is still in the list on disk, and the next run resumes the download by
byte range into a whole file, or starts it again when the server's file changed meanwhile. A
second start while one runs hands over to it and ends.

    list_restart_test.py KORVANA SERVICE
"""
import json
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

KORVANA, SERVICE = sys.argv[1], sys.argv[2]
SIZE = 3 * 1024 * 1024


def wait_for(check, limit, what):
    end = time.monotonic() + limit
    while time.monotonic() < end:
        value = check()
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError('timed out waiting for ' + what)


def listed_rows(path):
    """The rows as the list's file and the journal of changes beside it have them."""
    with open(path) as f:
        listed = json.load(f)
    rows = {row['id']: row for row in listed['downloads']}
    try:
        with open(path + '.journal') as f:
            lines = f.read().split('\n')[:-1]  # a last line without its end never took effect
    except FileNotFoundError:
        lines = []
    if lines and json.loads(lines[0]).get('journal') == listed.get('journal'):
        for line in map(json.loads, lines[1:]):
            rows.update((row['id'], row) for row in line.get('rows', []))
            for gone in line.get('gone', []):
                rows.pop(gone, None)
    return list(rows.values())


def children_of(pid):
    found = []
    for entry in os.listdir('/proc'):
        if not entry.isdigit():
            continue
        try:
            with open('/proc/%s/stat' % entry) as f:
                fields = f.read().rsplit(')', 1)[1].split()
        except OSError:
            continue
        if int(fields[1]) == pid:
            found.append(int(entry))
    return found


def alive(pid):
    try:
        with open('/proc/%d/stat' % pid) as f:
            return f.read().rsplit(')', 1)[1].split()[0] != 'Z'
    except OSError:
        return False


class KillAndRestartTest(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix='korvana-restart-')
        self.addCleanup(shutil.rmtree, self.root, True)
        for name in ('catalog/media', 'config', 'data/korvana', 'cache', 'saved', 'tmp'):
            os.makedirs(os.path.join(self.root, name))
        self.media = os.urandom(SIZE)
        with open(os.path.join(self.root, 'catalog/media/m0.mp4'), 'wb') as f:
            f.write(self.media)
        with open(os.path.join(self.root, 'catalog/catalog.json'), 'w') as f:
            json.dump({'videos': [{'id': 'm0', 'title': 'Media 0', 'tags': ['media'],
                                   'length_seconds': 10, 'rating_avg': '3.0',
                                   'upload_time': 1167609600, 'media': {'mp4': 'media/m0.mp4'}}]}, f)
        self.log = os.path.join(self.root, 'requests.log')
        self.service = subprocess.Popen(
            [sys.executable, SERVICE, '--port', '0', '--catalog', os.path.join(self.root, 'catalog'),
             '--rate', '500000', '--request-log', self.log],
            stdout=subprocess.PIPE, text=True)
        self.addCleanup(self.service.wait)
        self.addCleanup(self.service.terminate)
        self.port = int(self.service.stdout.readline().split()[1])
        self.saved = os.path.join(self.root, 'saved', 'Media 0.mp4')
        self.part = os.path.join(self.root, 'cache/korvana/partial/1/download.mp4.part')
        # A row queued by an earlier run.
        row = {'id': '1', 'title': 'Media 0', 'source': 'Demo', 'extractor': 'Generic',
               'videoId': 'm0', 'url': 'http://127.0.0.1:%d/watch?v=m0' % self.port,
               'target': os.path.join(self.root, 'saved', 'Media 0'), 'format': 'mp4',
               'login': False, 'user': '', 'state': 'queued', 'reason': '', 'savedPath': '',
               'done': 0, 'total': -1, 'finishedAt': 0}
        self.list_file = os.path.join(self.root, 'data/korvana/downloads.json')
        with open(self.list_file, 'w') as f:
            json.dump({'version': 1, 'nextId': '2', 'downloads': [row]}, f)

    def start(self):
        env = dict(os.environ, QT_QPA_PLATFORM='offscreen', KORVANA_ASSUME_ONLINE='1',
                   KORVANA_DOWNLOADS='list:2', KORVANA_API_HOST='127.0.0.1:%d' % self.port,
                   KORVANA_PYTHON='/usr/bin/python3',
                   XDG_CONFIG_HOME=os.path.join(self.root, 'config'),
                   XDG_DATA_HOME=os.path.join(self.root, 'data'),
                   XDG_CACHE_HOME=os.path.join(self.root, 'cache'),
                   TMPDIR=os.path.join(self.root, 'tmp'))
        env.pop('DBUS_SESSION_BUS_ADDRESS', None)
        env.pop('DISPLAY', None)
        return subprocess.Popen([KORVANA], env=env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)

    def start_until(self, share):
        """A Korvana that has downloaded this share of the video into its partial file."""
        process = self.start()
        self.addCleanup(process.wait)
        self.addCleanup(lambda: process.poll() is None and process.kill())
        wait_for(lambda: os.path.exists(self.part) and os.path.getsize(self.part) > SIZE * share,
                 60, 'part of the video')
        return process

    def rows(self):
        return listed_rows(self.list_file)

    def test_a_killed_run_loses_nothing_and_the_next_one_resumes(self):
        part = self.part
        first = self.start_until(0.25)
        downloaders = children_of(first.pid)
        self.assertTrue(downloaders)
        first.send_signal(signal.SIGKILL)
        first.wait()
        wait_for(lambda: not any(alive(pid) for pid in downloaders), 10,
                 'the downloaders to go with Korvana')
        kept = os.path.getsize(part)
        rows = self.rows()
        self.assertEqual([r['state'] for r in rows], ['downloading'])

        second = self.start()
        try:
            wait_for(lambda: os.path.exists(self.saved), 60, 'the saved video')
            # The partial folder goes once the list records where the video went; a SIGTERM
            # may end Korvana between the two, so the folder is awaited before it is sent.
            wait_for(lambda: self.rows()[0]['state'] == 'done', 10, 'the row done')
            wait_for(lambda: not os.path.exists(os.path.dirname(part)), 10,
                     'the partial files to go')
        finally:
            second.terminate()
            second.wait()
        with open(self.saved, 'rb') as f:
            self.assertTrue(f.read() == self.media, 'the resumed video is whole')
        with open(self.log) as f:
            ranges = [json.loads(line)['headers'].get('Range') for line in f
                      if '/media/' in json.loads(line)['path']]
        self.assertEqual(ranges[0], None)
        start = int(ranges[-1].split('=')[1].split('-')[0])
        self.assertGreater(start, 0)
        self.assertLessEqual(start, kept)

    def test_a_second_start_hands_over_and_the_first_saves_the_video_whole(self):
        first = self.start_until(0.125)
        try:
            second = self.start()
            try:
                self.assertEqual(second.wait(30), 0, 'the second start hands over and ends')
            finally:
                if second.poll() is None:
                    second.kill()
                    second.wait()
            self.assertIsNone(first.poll(), 'the first goes on')
            wait_for(lambda: os.path.exists(self.saved), 60, 'the saved video')
            wait_for(lambda: self.rows()[0]['state'] == 'done', 10, 'the row done')
        finally:
            first.terminate()
            first.wait()
        with open(self.saved, 'rb') as f:
            self.assertTrue(f.read() == self.media, 'the video is whole')
        self.assertEqual(os.listdir(os.path.join(self.root, 'saved')), ['Media 0.mp4'])

    def test_a_file_changed_after_a_kill_downloads_again_from_the_start(self):
        first = self.start_until(0.125)
        first.send_signal(signal.SIGKILL)
        first.wait()
        changed = bytes(reversed(self.media))
        with open(os.path.join(self.root, 'catalog/media/m0.mp4'), 'wb') as f:
            f.write(changed)
        second = self.start()
        try:
            wait_for(lambda: os.path.exists(self.saved), 60, 'the saved video')
        finally:
            second.terminate()
            second.wait()
        with open(self.saved, 'rb') as f:
            self.assertTrue(f.read() == changed, 'the new version, whole, and nothing of the old')

if __name__ == '__main__':
    unittest.main(argv=sys.argv[:1])
