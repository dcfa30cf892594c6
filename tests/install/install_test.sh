#!/bin/sh
# Installing into a staging folder puts the programs, their data and the
# system's files (menu entry, icon, metainfo, manual, completion, commands)
# under /usr/local. $1: the build folder.
set -e
build=$1
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
DESTDIR=$stage cmake --install "$build" --prefix /opt/pelmar-video-converter > /dev/null
prefix=$stage/opt/pelmar-video-converter
for f in pelmar-video-converter pelmar-convert pelmar-preview Config.ini oem.ini \
         language/en.dat skin/skin_en.skin help/index.html; do
  [ -e "$prefix/$f" ] || { echo "missing: $f" >&2; exit 1; }
done
[ -x "$prefix/pelmar-video-converter" ] || { echo "not runnable" >&2; exit 1; }
[ -d "$prefix/plugin" ] || { echo "missing: plugin/" >&2; exit 1; }
system=$stage/usr/local
for f in share/applications/pelmar-video-converter.desktop \
         share/icons/hicolor/scalable/apps/pelmar-video-converter.svg \
         share/metainfo/org.pelmar.VideoConverter.metainfo.xml \
         share/man/man1/pelmar-convert.1.gz share/bash-completion/completions/pelmar-convert; do
  [ -f "$system/$f" ] || { echo "missing: $f" >&2; exit 1; }
done
for program in pelmar-video-converter pelmar-convert pelmar-preview; do
  [ "$(readlink "$system/bin/$program")" = "/opt/pelmar-video-converter/$program" ] ||
    { echo "$program is not on the PATH" >&2; exit 1; }
done
# The installed front end runs from its new place.
HOME=$stage/home XDG_DATA_HOME=$stage/data XDG_CONFIG_HOME=$stage/config TMPDIR=$stage \
  "$prefix/pelmar-convert" --help > /dev/null
echo "installed tree complete"
