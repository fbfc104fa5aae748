#!/usr/bin/env python3
"""What a YouTube search costs before it asks YouTube anything: starting the interpreter,
importing yt-dlp and making its YoutubeDL, as search.py does for every search. Compared with
a bare interpreter start. Medians of repeated runs in one run.

usage: bench/search_startup.py [PYTHON] [RUNS]
"""
import statistics
import subprocess
import sys
import time


def median_ms(argv, runs):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        subprocess.run(argv, check=True, stdout=subprocess.DEVNULL)
        times.append((time.perf_counter() - start) * 1000)
    return statistics.median(times), min(times), max(times)


def main():
    python = sys.argv[1] if len(sys.argv) > 1 else '/usr/bin/python3'
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 21
    bare = median_ms([python, '-c', 'pass'], runs)
    ready = median_ms([python, '-c', 'import yt_dlp; yt_dlp.YoutubeDL({"quiet": True})'], runs)
    print('search.py start-up, %d runs each (median ms, min..max)' % runs)
    print('  interpreter alone              %6.1f (%.1f..%.1f)' % bare)
    print('  interpreter + yt-dlp ready     %6.1f (%.1f..%.1f)' % ready)
    print('  cost per search before asking  %6.1f' % (ready[0] - bare[0]))


if __name__ == '__main__':
    main()
