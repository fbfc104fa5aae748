#!/usr/bin/env bash
# The core (platform/, search/, download/, follow/) includes nothing of the window side or of Qt's
# widget and GUI modules.
set -u
root=${1:-$(dirname "$0")/..}
bad=$(grep -rnE '#include *[<"](shell/|ui/|Q(Widget|Application|Abstract[A-Za-z]*View|MessageBox|FileDialog|Gui|tWidgets|tGui)|QtWidgets/|QtGui/)' \
  "$root/platform" "$root/search" "$root/download" "$root/follow" || true)
if [ -n "$bad" ]; then
  echo "core code includes window code:"
  echo "$bad"
  exit 1
fi
echo "core includes no window code"
