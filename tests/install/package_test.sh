#!/bin/bash
# cpack makes the Debian package: its name, its declared dependencies, its
# files under /opt and /usr, a metainfo file, menu entry and manual that the
# checkers accept, and stripped programs that still run. $1: the build folder.
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "$*" >&2; exit 1; }

(cd "$build" && cpack -G DEB -B "$work/out" > "$work/cpack.log") ||
  { cat "$work/cpack.log" >&2; fail "cpack failed"; }
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
deb=$work/out/pelmar-video-converter_${version}_amd64.deb
[ -f "$deb" ] || fail "no $(basename "$deb") in: $(ls "$work/out")"

# Dependencies: the programs' transcoder and opener, every library a program
# links by the package that holds it, and nothing for building.
depends=$(dpkg-deb -f "$deb" Depends)
for p in ffmpeg xdg-utils; do
  [[ ", $depends," == *", $p"[\ ,]* ]] || fail "$p not in Depends: $depends"
done
[[ $depends != *-dev* ]] || fail "a -dev package in Depends: $depends"
for program in pelmar-video-converter pelmar-convert pelmar-preview; do
  for lib in $(ldd "$build/bin/$program" | awk '/=> \//{print $3}'); do
    needed=$(basename "$lib")
    readelf -d "$build/bin/$program" | grep -q "NEEDED.*\[$needed\]" || continue
    owner=$(dpkg -S "$(readlink -f "$lib")" 2>/dev/null || dpkg -S "$lib") || continue
    owner=${owner%%:*}
    [[ ", $depends," == *", $owner"[\ ,]* ]] || fail "$program needs $needed of $owner, not in Depends"
  done
done

# Files: the runnable tree under /opt, everything else under /usr, nothing in /usr/local.
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' > "$work/contents"
for f in /opt/pelmar-video-converter/pelmar-video-converter /opt/pelmar-video-converter/pelmar-convert \
         /opt/pelmar-video-converter/language/en.dat /opt/pelmar-video-converter/skin/skin_en.skin \
         /usr/bin/pelmar-convert /usr/bin/pelmar-video-converter \
         /usr/share/applications/pelmar-video-converter.desktop \
         /usr/share/icons/hicolor/scalable/apps/pelmar-video-converter.svg \
         /usr/share/metainfo/org.pelmar.VideoConverter.metainfo.xml \
         /usr/share/man/man1/pelmar-convert.1.gz /usr/share/bash-completion/completions/pelmar-convert; do
  grep -qx "$f" "$work/contents" || fail "not in the package: $f"
done
! grep -v '^/opt/\|^/usr/$\|^/usr/bin/\|^/usr/share/' "$work/contents" || fail "files outside /opt and /usr"
! grep -q '^/usr/local\|Error\.tmp' "$work/contents" || fail "a stray file in the package"
dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep -qx './prerm' || fail "no prerm"

# The checkers accept what the desktop and the software centres read.
root=$work/root
dpkg-deb -x "$deb" "$root"
appstreamcli validate --no-net "$root/usr/share/metainfo/org.pelmar.VideoConverter.metainfo.xml" > "$work/as.log" ||
  { cat "$work/as.log" >&2; fail "metainfo refused"; }
desktop-file-validate "$root/usr/share/applications/pelmar-video-converter.desktop" ||
  fail "menu entry refused"
exec_line=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$root/usr/share/applications/pelmar-video-converter.desktop")
[ -x "$root$exec_line" ] || fail "the menu entry runs $exec_line, which the package does not hold"
zcat "$root/usr/share/man/man1/pelmar-convert.1.gz" > "$work/pelmar-convert.1"
warnings=$(groff -t -man -ww -z "$work/pelmar-convert.1" 2>&1)
[ -z "$warnings" ] || fail "manual: $warnings"

# The stripped programs still run from their new place, and the manual
# names every option the program's own help does.
export HOME=$work/home XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config TMPDIR=$work
mkdir -p "$HOME"
convert=$root/opt/pelmar-video-converter/pelmar-convert
file -L "$convert" | grep -q ', stripped' || fail "pelmar-convert not stripped"
ffmpeg -v error -f lavfi -i testsrc2=size=160x120:rate=10:duration=1 "$work/clip.mp4"
"$convert" --probe "$work/clip.mp4" | grep -q 160 || fail "the packaged pelmar-convert cannot probe"
for option in $("$convert" --help | grep -o -- '--[a-z-]*' | sort -u); do
  grep -q -- "$(sed 's/-/\\\\-/g' <<< "$option")" "$work/pelmar-convert.1" || fail "manual lacks $option"
done
echo "package complete: $(basename "$deb")"
