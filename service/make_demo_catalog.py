#!/usr/bin/env python3
"""Writes the demo catalog under service/catalog: catalog.json, a few seconds of real Flash
video and MPEG-4 per video (ffmpeg), and a JPEG thumbnail each (ImageMagick). Run it again
after changing the list below; the results are committed, so nothing else needs ffmpeg.
"""
import json
import os
import subprocess

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, 'catalog')

# id, title, tags, seconds, rating, upload time, colour, age-restricted
VIDEOS = [
    ('dQw4w9WgXcQ', 'Sunrise over the harbour', ['nature', 'sea', 'timelapse'], 215, '4.75', 1167609600, 'orange', False),
    ('a1B2c3D4e5F', 'Harbour cranes at work', ['harbour', 'machines', 'sea'], 95, '4.25', 1167523200, 'steelblue', False),
    ('k9Lm8Nb7Vc6', 'Cat meets cucumber', ['cats', 'funny', 'animals'], 42, '4.9', 1199145600, 'seagreen', False),
    ('Zx5Cv4Bn3Mq', 'Three cats and a box', ['cats', 'animals'], 130, '3.5', 1230768000, 'sienna', False),
    ('Qw1Er2Ty3Ui', 'Mountain bike downhill', ['bike', 'sport', 'mountains'], 301, '4.1', 1262304000, 'darkgreen', False),
    ('Op9As8Df7Gh', 'Late night horror trailer', ['horror', 'trailer', 'movies'], 150, '3.75', 1293840000, 'darkred', True),
    ('Jk6Lz5Xc4Vb', 'Über den Wolken: Segelflug', ['flight', 'glider', 'mountains'], 480, '4.6', 1325376000, 'skyblue', False),
    ('Nm3Qw2Er1Ty', 'Drum solo: what? now!', ['music', 'drums'], 75, '2.8', 1356998400, 'purple', False),
    ('Ui0Op9As8Df', 'Street food night market', ['food', 'travel', 'night'], 620, '4.4', 1388534400, 'goldenrod', False),
    ('Gh7Jk6Lz5Xc', 'Boxing match highlights', ['sport', 'boxing'], 263, '3.9', 1420070400, 'firebrick', True),
    ('Vb4Nm3Qw2Er', 'Rain on a tin roof, 10 hours', ['nature', 'rain', 'sleep'], 36000, '4.95', 2147483647, 'slategray', False),
    ('Ty1Ui0Op9As', 'Future city 2040 concept', ['city', 'future', 'design'], 188, '4.0', 2240611200, 'teal', False),
]


def run(*args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def main():
    os.makedirs(os.path.join(OUT, 'media'), exist_ok=True)
    os.makedirs(os.path.join(OUT, 'thumbs'), exist_ok=True)
    entries = []
    for vid, title, tags, seconds, rating, uploaded, colour, restricted in VIDEOS:
        source = ['-f', 'lavfi', '-i', f'color=c={colour}:s=160x120:d=3:r=15',
                  '-f', 'lavfi', '-i', 'sine=frequency=440:duration=3',
                  '-vf', "drawtext=text='%{pts\\:hms}':x=8:y=8:fontcolor=white", '-shortest']
        run('ffmpeg', '-y', *source, '-c:v', 'flv1', '-b:v', '100k', '-c:a', 'mp3', '-ar', '22050',
            '-b:a', '32k', os.path.join(OUT, 'media', f'{vid}.flv'))
        run('ffmpeg', '-y', *source, '-c:v', 'mpeg4', '-b:v', '150k', '-c:a', 'aac', '-b:a', '32k',
            '-movflags', '+faststart', os.path.join(OUT, 'media', f'{vid}.mp4'))
        run('convert', '-size', '130x97', f'xc:{colour}', '-fill', 'white', '-draw',
            'polygon 50,30 50,67 85,48', '-quality', '85', os.path.join(OUT, 'thumbs', f'{vid}.jpg'))
        entries.append({
            'id': vid, 'title': title, 'tags': tags, 'length_seconds': seconds,
            'rating_avg': rating, 'upload_time': uploaded, 'author': 'korvana-demo',
            'description': f'{title}. A short demo clip.', 'view_count': 1000 + seconds,
            'age_restricted': restricted,
            'media': {'flv': f'media/{vid}.flv', 'mp4': f'media/{vid}.mp4'},
            'thumbnail': f'thumbs/{vid}.jpg',
        })
    with open(os.path.join(OUT, 'catalog.json'), 'w', encoding='utf-8') as f:
        json.dump({'videos': entries}, f, ensure_ascii=False, indent=1)
        f.write('\n')


if __name__ == '__main__':
    main()
