#!/usr/bin/env python3
"""A package index on loopback for the downloader update test: builds a wheel of a stand-in
yt-dlp (a module yt_dlp with a YoutubeDL class, whose version.__version__ is VERSION, and a
"default" extra that asks for yt-dlp-ejs), of a stand-in yt-dlp-ejs (a module yt_dlp_ejs) and
of a stand-in deno (a program deno that says "deno 2.5.0") and serves them as PEP 503
"simple" index at /simple/. Prints "port N" once it listens.

    package_index.py FOLDER VERSION [--empty | --hollow | --sdist]

--empty serves an index without yt-dlp, so that an update fails as pip says; --hollow a wheel
that holds only yt_dlp.version (no downloader in it); --sdist only a source archive, whose
setup.py leaves a file named setup-ran in FOLDER if it is ever run.
"""
import base64
import hashlib
import http.server
import io
import os
import sys
import tarfile
import zipfile


def record_line(name, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b'=').decode()
    return '%s,sha256=%s,%d' % (name, digest, len(data))


def write_wheel(folder, project, version, files, metadata='', programs=()):
    """A wheel of files (name: bytes), with programs (name: bytes) for the environment's bin
    folder."""
    stem = '%s-%s' % (project.replace('-', '_'), version)
    name = stem + '-py3-none-any.whl'
    info = stem + '.dist-info'
    files = dict(files)
    files[info + '/METADATA'] = ('Metadata-Version: 2.1\nName: %s\nVersion: %s\n%s'
                                 % (project, version, metadata)).encode()
    files[info + '/WHEEL'] = (b'Wheel-Version: 1.0\nGenerator: korvana-test\n'
                              b'Root-Is-Purelib: true\nTag: py3-none-any\n')
    for program, data in dict(programs).items():
        files['%s.data/scripts/%s' % (stem, program)] = data
    lines = [record_line(n, d) for n, d in files.items()] + [info + '/RECORD,,']
    files[info + '/RECORD'] = ('\n'.join(lines) + '\n').encode()
    with zipfile.ZipFile(os.path.join(folder, name), 'w') as wheel:
        for n, d in files.items():
            entry = zipfile.ZipInfo(n)
            entry.external_attr = (0o100755 if '.data/scripts/' in n else 0o100644) << 16
            wheel.writestr(entry, d)
    return name


def build_wheel(folder, version, hollow):
    return write_wheel(folder, 'yt-dlp', version, {
        'yt_dlp/__init__.py': b'' if hollow else b'class YoutubeDL:\n    pass\n',
        'yt_dlp/version.py': ('__version__ = %r\n' % version).encode(),
    }, 'Provides-Extra: default\nRequires-Dist: yt-dlp-ejs; extra == "default"\n')


def build_helpers(simple):
    """yt-dlp-ejs and deno, each in its project's folder below simple."""
    made = {}
    for project, files, programs in (
            ('yt-dlp-ejs', {'yt_dlp_ejs/__init__.py': b'version = "0.3.1"\n'}, ()),
            ('deno', {}, {'deno': b'#!/bin/sh\necho "deno 2.5.0 (stand-in)"\n'})):
        folder = os.path.join(simple, project)
        os.makedirs(folder, exist_ok=True)
        wheel = write_wheel(folder, project, '2.5.0' if project == 'deno' else '0.3.1', files,
                            programs=programs)
        with open(os.path.join(folder, 'index.html'), 'w') as f:
            f.write('<!DOCTYPE html><html><body>\n<a href="%s">%s</a>\n</body></html>\n'
                    % (wheel, wheel))
        made[project] = wheel
    return made


def build_sdist(folder, mark, version):
    name = 'yt-dlp-%s.tar.gz' % version
    root = 'yt-dlp-%s/' % version
    setup = ('open(%r, "w").write("ran")\n'
             'from setuptools import setup\n'
             'setup(name="yt-dlp", version=%r, py_modules=[])\n' % (mark, version)).encode()
    info = ('Metadata-Version: 2.1\nName: yt-dlp\nVersion: %s\n' % version).encode()
    with tarfile.open(os.path.join(folder, name), 'w:gz') as archive:
        for n, d in ((root + 'setup.py', setup), (root + 'PKG-INFO', info)):
            entry = tarfile.TarInfo(n)
            entry.size = len(d)
            archive.addfile(entry, io.BytesIO(d))
    return name


def main():
    folder, version = sys.argv[1], sys.argv[2]
    mode = sys.argv[3] if len(sys.argv) > 3 else ''
    project = os.path.join(folder, 'simple', 'yt-dlp')
    os.makedirs(project, exist_ok=True)
    links = ''
    if mode == '--sdist':
        archive = build_sdist(project, os.path.join(folder, 'setup-ran'), version)
        links = '<a href="%s">%s</a>\n' % (archive, archive)
    elif mode != '--empty':
        wheel = build_wheel(project, version, mode == '--hollow')
        links = '<a href="%s">%s</a>\n' % (wheel, wheel)
    with open(os.path.join(project, 'index.html'), 'w') as f:
        f.write('<!DOCTYPE html><html><body>\n%s</body></html>\n' % links)
    projects = ['yt-dlp']
    if mode != '--empty':
        projects += list(build_helpers(os.path.join(folder, 'simple')))
    with open(os.path.join(folder, 'simple', 'index.html'), 'w') as f:
        f.write('<!DOCTYPE html><html><body>%s</body></html>\n'
                % ''.join('<a href="%s/">%s</a>' % (p, p) for p in projects))

    class Quiet(http.server.SimpleHTTPRequestHandler):
        def __init__(self, *args, **kwargs):
            super().__init__(*args, directory=folder, **kwargs)

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Quiet)
    print('port %d' % server.server_port, flush=True)
    server.serve_forever()


if __name__ == '__main__':
    main()
