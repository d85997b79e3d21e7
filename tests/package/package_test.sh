#!/usr/bin/env bash
# The Debian package as a user gets it: built by CPack from the build folder, holding what a Linux
# audio user looks for where they look for it, its dependencies worked out by dpkg-shlibdeps, clean
# under lintian, its desktop entry and metainfo valid, and the plug-ins playing from where it puts them.
set -uo pipefail
build="$(realpath "$1")"
render="$(realpath "$2")"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.txt" 2>&1 \
    || { cat "$work/cpack.txt"; echo "FAIL: cpack"; exit 1; }
version=$(sed -nE 's/^set\(CPACK_PACKAGE_VERSION "([^"]+)"\)$/\1/p' "$build/CPackConfig.cmake")
deb="$work/out/zendrel_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || { ls "$work/out"; echo "FAIL: no $deb"; exit 1; }

# The file list.
dpkg-deb -c "$deb" | awk '{ $1 = $2 = $3 = $4 = $5 = ""; sub(/^ +/, ""); print }' >"$work/files.txt"
for path in ./usr/lib/vst3/Zendrel.vst3/Contents/x86_64-linux/Zendrel.so \
    ./usr/lib/lv2/Zendrel.lv2/manifest.ttl ./usr/lib/lv2/Zendrel.lv2/libZendrel.so \
    ./usr/bin/zendrel ./usr/share/applications/org.zendrel.Zendrel.desktop \
    ./usr/share/icons/hicolor/scalable/apps/org.zendrel.Zendrel.svg \
    ./usr/share/icons/hicolor/256x256/apps/org.zendrel.Zendrel.png \
    ./usr/share/metainfo/org.zendrel.Zendrel.metainfo.xml ./usr/share/zendrel/Starter.zendlbank \
    ./usr/share/doc/zendrel/README.md ./usr/share/doc/zendrel/copyright ./usr/share/doc/zendrel/changelog.gz \
    ./usr/share/man/man1/zendrel.1.gz; do
    grep -qxF "$path" "$work/files.txt" || fail "the package lacks $path"
done
presets=$(grep -c '^\./usr/share/vst3/presets/Zendrel Audio/Zendrel/.*\.vstpreset$' "$work/files.txt")
lv2presets=$(grep -c '^\./usr/lib/lv2/Zendrel.lv2/presets/.*\.ttl$' "$work/files.txt")
[ "$presets" -ge 31 ] || fail "$presets .vstpreset files in the system VST3 preset folder, not the 31 starter sounds"
[ "$lv2presets" -ge 31 ] || fail "$lv2presets LV2 presets in the bundle, not the 31 starter sounds"
grep -vE '^\./usr/(bin|lib/vst3|lib/lv2|share)/|^\./usr/(lib|share)?/?$|^\./$' "$work/files.txt" >"$work/stray.txt" \
    && { fail "files outside the expected folders:"; cat "$work/stray.txt"; }

# Dependencies from the linked libraries, not typed by hand.
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libstdc++6 libasound2 libfreetype6; do
    grep -q "$library (>=" <<<"$depends" || fail "Depends lacks $library: $depends"
done

# lintian: no errors (warnings are listed for whoever reads the log).
lintian --fail-on error "$deb" >"$work/lintian.txt" 2>&1 || { fail "lintian reports errors:"; cat "$work/lintian.txt"; }
grep -q '^E:' "$work/lintian.txt" && fail "lintian errors" && cat "$work/lintian.txt"
cat "$work/lintian.txt"

# Unpacked into a root of its own: the files validate, and the plug-ins play from there.
dpkg-deb -x "$deb" "$work/root"
desktop-file-validate "$work/root/usr/share/applications/org.zendrel.Zendrel.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net --pedantic "$work/root/usr/share/metainfo/org.zendrel.Zendrel.metainfo.xml" \
    >"$work/appstream.txt" 2>&1 || { fail "appstreamcli validate:"; cat "$work/appstream.txt"; }
export HOME="$work/home"
mkdir -p "$HOME"
"$render" --plugin "$work/root/usr/lib/vst3/Zendrel.vst3" --seconds 2 --out "$work/demo.wav" >"$work/render.txt" 2>&1 \
    || { fail "the packaged VST3 does not render:"; cat "$work/render.txt"; }
python3 - "$work/demo.wav" <<'PY' || fail "the packaged VST3 renders silence"
import sys, wave
with wave.open(sys.argv[1]) as w:
    frames, width = w.readframes(w.getnframes()), w.getsampwidth()
peak = max(abs(int.from_bytes(frames[i:i + width], "little", signed=True)) for i in range(0, len(frames), width))
sys.exit(0 if peak / 2 ** (8 * width - 1) > 0.01 else 1)
PY
bash "$here/../e2e/jalv_plays_a_note.sh" "$work/root/usr/lib/lv2/Zendrel.lv2" >"$work/jalv.txt" 2>&1 \
    || { fail "jalv does not play the packaged LV2:"; cat "$work/jalv.txt"; }

[ "$failures" -eq 0 ] && echo "package: all checks passed ($(basename "$deb"), $(wc -l <"$work/files.txt") entries)"
exit "$failures"
