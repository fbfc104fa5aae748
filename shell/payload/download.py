#!/usr/bin/env python3
# Stand-in for the downloader adapter: it speaks the first step line of the interface and
# fails, so that a download ends in the failure report until the real adapter is in place.
import sys

sys.stdout.write("Retrieving video webpage... failed.\n")
sys.stdout.flush()
sys.stderr.write("download.py: no downloader engine in this build\n")
sys.exit(1)
