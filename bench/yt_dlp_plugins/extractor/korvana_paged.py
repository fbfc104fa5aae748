# SPDX-License-Identifier: MIT
"""A yt-dlp extractor for the links benchmark: a list on the loopback demo service whose entries
come page by page, 100 a page, each page asked only when the one before has been read, as
YouTube's lists continue. Walking to the tenth page costs nine page fetches, as it does there.
The benchmark puts this folder beside search.py, where yt-dlp looks for plugins."""
from yt_dlp.extractor.common import InfoExtractor


class KorvanaPagedListIE(InfoExtractor):
    IE_NAME = 'korvana:paged'
    _VALID_URL = r'https?://127\.0\.0\.1:\d+/paged/(?P<id>\w+)'

    def _entries(self, base, channel):
        start = 0
        while True:
            page = self._download_json(
                '%s/api/v1/video-channels/%s/videos?start=%d&count=100' % (base, channel, start),
                channel, note='Downloading page %d' % (start // 100 + 1))
            videos = page.get('data') or []
            for video in videos:
                yield self.url_result(video['url'], ie='Generic', video_id=video['uuid'],
                                      video_title=video.get('name'),
                                      duration=video.get('duration'))
            if len(videos) < 100:
                return
            start += len(videos)

    def _real_extract(self, url):
        channel = self._match_id(url)
        base = url[:url.index('/paged/')]
        return self.playlist_result(self._entries(base, channel), channel, channel)
