#!/usr/bin/env bash
# Builds the Debian package and checks what it holds, what it depends on, and that its menu
# entry, AppStream metadata and manual page are valid.
set -euo pipefail
build=$1
cd "$build"
rm -f korvana_*.deb
cpack -G DEB >/dev/null
deb=$(ls korvana_*_*.deb)
fail() { echo "package_test: $*" >&2; exit 1; }

depends=$(dpkg-deb -f "$deb" Depends)
for p in libqt6widgets6 libcurl4 libexpat1 libjpeg62-turbo python3 yt-dlp ffmpeg; do
  grep -q -E "(^|, )$p( |,|$)" <<<"$depends" || fail "Depends lacks $p: $depends"
done

contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
expected=(
  ./usr/bin/korvana
  ./usr/share/applications/org.korvana.Korvana.desktop
  ./usr/share/metainfo/org.korvana.Korvana.metainfo.xml
  ./usr/share/icons/hicolor/scalable/apps/org.korvana.Korvana.svg
  ./usr/share/man/man1/korvana.1.gz
  ./usr/share/doc/korvana/copyright
  ./etc/xdg/korvana/korvana.conf
)
for size in 16 22 24 32 48 64 128 256; do
  expected+=("./usr/share/icons/hicolor/${size}x${size}/apps/org.korvana.Korvana.png")
done
for f in "${expected[@]}"; do
  grep -q -x -F "$f" <<<"$contents" || fail "the package lacks $f"
done
if grep -q -E '_test$|_probe$|_bench$' <<<"$contents"; then
  fail "test or benchmark programs in the package"
fi

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"
desktop-file-validate "$root/usr/share/applications/org.korvana.Korvana.desktop"
appstreamcli validate --no-net "$root/usr/share/metainfo/org.korvana.Korvana.metainfo.xml" >/dev/null
[ "$("$root/usr/bin/korvana" --version | head -n 1)" = "korvana $(dpkg-deb -f "$deb" Version)" ] || fail "--version"
grep -q -x 'source=peertube:https://sepiasearch.org' "$root/etc/xdg/korvana/korvana.conf" ||
  fail "the installed default source is not SepiaSearch"
grep -q -x 'StartupWMClass=korvana' "$root/usr/share/applications/org.korvana.Korvana.desktop" ||
  fail "the desktop entry does not name the window's class"
warnings=$(zcat "$root/usr/share/man/man1/korvana.1.gz" | groff -man -Tutf8 -ww -z 2>&1 || true)
[ -z "$warnings" ] || fail "manual page: $warnings"
echo "1 passed, 0 failed"
