#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""korvana --check-follows: without a display it checks every follow once, prints a line a
follow, downloads what is new and not in the archive, and ends once that is saved; while a
Korvana runs, it hands the check to that one, which downloads what it finds.

    check_follows_test.py KORVANA SERVICE
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

KORVANA, SERVICE = sys.argv[1], sys.argv[2]


def wait_for(check, limit, what):
    end = time.monotonic() + limit
    while time.monotonic() < end:
        value = check()
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError('timed out waiting for ' + what)


class CheckFollowsTest(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix='korvana-follows-')
        self.addCleanup(shutil.rmtree, self.root, True)
        for name in ('catalog/media', 'config', 'data/korvana', 'cache', 'saved', 'tmp', 'run'):
            os.makedirs(os.path.join(self.root, name))
        os.chmod(os.path.join(self.root, 'run'), 0o700)
        videos = []
        for i in range(3):
            with open(os.path.join(self.root, 'catalog/media/m%d.mp4' % i), 'wb') as f:
                f.write(os.urandom(200000))
            videos.append({'id': 'm%d' % i, 'title': 'Media %d' % i, 'tags': ['media'],
                           'length_seconds': 10, 'rating_avg': '3.0',
                           'upload_time': 1167609600 + i, 'media': {'mp4': 'media/m%d.mp4' % i}})
        with open(os.path.join(self.root, 'catalog/catalog.json'), 'w') as f:
            json.dump({'videos': videos}, f)
        self.saved = os.path.join(self.root, 'saved')
        self.follows = os.path.join(self.root, 'data/korvana/follows.json')
        # m0 was seen when the search was followed; m2 was saved before, by another way in.
        with open(os.path.join(self.root, 'data/korvana/archive.txt'), 'w') as f:
            f.write('generic m2\n')

    def serve(self, *options):
        self.service = subprocess.Popen(
            [sys.executable, SERVICE, '--port', '0', '--catalog', os.path.join(self.root, 'catalog')]
            + list(options), stdout=subprocess.PIPE, text=True)
        self.addCleanup(self.service.stdout.close)
        self.addCleanup(self.service.wait)
        self.addCleanup(self.service.terminate)
        self.port = int(self.service.stdout.readline().split()[1])

    def follow(self, last_check):
        now = int(time.time())
        with open(self.follows, 'w') as f:
            json.dump({'follows': [{'id': '1', 'name': 'media', 'words': 'media',
                                    'source': 'api2', 'seen': ['m0'], 'lastCheck': last_check,
                                    'lastFullCheck': now, 'folder': self.saved + '/',
                                    'format': 'mp4'}]}, f)

    def env(self):
        env = dict(os.environ, QT_QPA_PLATFORM='offscreen', KORVANA_ASSUME_ONLINE='1',
                   KORVANA_DOWNLOADS='list:2', KORVANA_API_HOST='127.0.0.1:%d' % self.port,
                   KORVANA_DEVELOPER_KEY='KorvanaDemo', KORVANA_PYTHON='/usr/bin/python3',
                   XDG_CONFIG_HOME=os.path.join(self.root, 'config'),
                   XDG_DATA_HOME=os.path.join(self.root, 'data'),
                   XDG_CACHE_HOME=os.path.join(self.root, 'cache'),
                   XDG_RUNTIME_DIR=os.path.join(self.root, 'run'),
                   TMPDIR=os.path.join(self.root, 'tmp'), LANG='C.UTF-8')
        env.pop('DBUS_SESSION_BUS_ADDRESS', None)
        env.pop('DISPLAY', None)
        env.pop('WAYLAND_DISPLAY', None)
        return env

    def seen(self):
        with open(self.follows) as f:
            return json.load(f)['follows'][0]['seen']

    def test_without_a_display_it_checks_prints_and_downloads_what_the_archive_lacks(self):
        self.serve()
        self.follow(1)
        env = self.env()
        env.pop('QT_QPA_PLATFORM')  # no window is made: no platform is needed
        done = subprocess.run([KORVANA, '--check-follows'], env=env, capture_output=True,
                              text=True, timeout=120)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout.strip().split('\n'), ['media: 2 new, 1 to download'])
        self.assertEqual(os.listdir(self.saved), ['Media 1.mp4'])
        self.assertEqual(sorted(self.seen()), ['m0', 'm1', 'm2'])

    def test_it_hands_the_check_to_a_running_korvana(self):
        self.serve()
        # Checked a minute ago: the running one makes no round of its own at start.
        self.follow(int(time.time()) - 60)
        running = subprocess.Popen([KORVANA], env=self.env(), stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        self.addCleanup(running.wait)
        self.addCleanup(lambda: running.poll() is None and running.terminate())
        # Listening once its lock names it.
        wait_for(lambda: os.path.exists(os.path.join(self.root, 'data/korvana/downloads.json.lock')),
                 30, 'the running Korvana')
        time.sleep(1)
        self.assertEqual(os.listdir(self.saved), [])
        done = subprocess.run([KORVANA, '--check-follows'], env=self.env(), capture_output=True,
                              text=True, timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn('running Korvana', done.stdout)
        wait_for(lambda: os.listdir(self.saved) == ['Media 1.mp4'], 60, 'the new video saved')
        wait_for(lambda: sorted(self.seen()) == ['m0', 'm1', 'm2'], 30, 'the follows written')
        self.assertIsNone(running.poll())

    def pid_in(self, lock):
        with open(lock) as f:
            return int(f.readline())

    def test_a_window_mode_korvana_keeps_the_follows_and_the_check_leaves_them(self):
        self.serve()
        self.follow(int(time.time()) - 60)
        env = dict(self.env(), KORVANA_DOWNLOADS='window')
        running = subprocess.Popen([KORVANA], env=env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        self.addCleanup(running.wait)
        self.addCleanup(lambda: running.poll() is None and running.terminate())
        wait_for(lambda: os.path.exists(self.follows + '.lock'), 30, 'the follows kept')
        done = subprocess.run([KORVANA, '--check-follows'], env=self.env(), capture_output=True,
                              text=True, timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn('window mode keeps the follows', done.stdout)
        self.assertEqual(os.listdir(self.saved), [])
        self.assertEqual(self.seen(), ['m0'])

    def test_a_korvana_started_during_the_check_takes_over_its_downloads(self):
        self.serve('--rate', '20000')  # ten seconds for a video: the start comes meanwhile
        self.follow(1)
        check = subprocess.Popen([KORVANA, '--check-follows'], env=self.env(),
                                 stdout=subprocess.PIPE, text=True)
        self.addCleanup(check.wait)
        self.addCleanup(lambda: check.poll() is None and check.kill())
        partial = os.path.join(self.root, 'cache/korvana/partial')
        wait_for(lambda: os.path.isdir(partial) and any(files for _, _, files in os.walk(partial)),
                 60, 'a download under way')
        start = subprocess.run([KORVANA], env=self.env(), timeout=60)
        self.assertEqual(start.returncode, 0, 'the start hands over and ends')
        out, _ = check.communicate(timeout=60)
        self.assertIn('takes over', out)
        # The Korvana the check started in its place owns the list now and saves the video.
        lock = os.path.join(self.root, 'data/korvana/downloads.json.lock')
        wait_for(lambda: os.path.exists(lock), 30, 'the new owner')
        owner = self.pid_in(lock)
        self.addCleanup(lambda: os.kill(owner, 15))
        self.assertNotEqual(owner, check.pid)
        wait_for(lambda: os.listdir(self.saved) == ['Media 1.mp4'], 90, 'the video saved')


if __name__ == '__main__':
    unittest.main(argv=sys.argv[:1])
