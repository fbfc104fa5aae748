#!/bin/sh
# Stands in for xdg-open: notes what it was asked to show, a line each, in $FAKE_OPENER_LOG.
printf '%s\n' "$1" >> "${FAKE_OPENER_LOG:-/dev/null}"
