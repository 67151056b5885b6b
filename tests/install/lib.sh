# Helpers for the install tests (sourced).

fail() { echo "FAIL: $*" >&2; exit 1; }
say() { echo "$(basename "$0"): $*"; }

# The files BUILD's install() rules put under a prefix, relative to it and
# sorted: cmake's own record (install_manifest.txt) of a trial install into DIR.
rule_files() {
    DESTDIR= cmake --install "$1" --prefix "$2" >/dev/null || fail "cmake --install $1 --prefix $2"
    sed "s|^$2/||" "$1/install_manifest.txt" | sort
}

# A small noisy picture, FILE.png.
make_picture() {
    ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=size=160x120" -vf "noise=alls=24:allf=u" -frames:v 1 "$1"
}

# SORV filters IN to OUT; the bytes must equal those of the build tree's sorv.
same_as_build_tree() {
    "$1" --quiet "$3" "$4/installed.png" || fail "$1 could not filter a picture"
    "$2" --quiet "$3" "$4/reference.png" || fail "$2 could not filter a picture"
    cmp -s "$4/installed.png" "$4/reference.png" || fail "$1 and $2 give different pictures"
}

# ffmpeg, with this environment, must load the frei0r plug-in from FILE.
ffmpeg_loads_plugin() {
    file=$1
    shift
    env "$@" LD_DEBUG=files ffmpeg -nostdin -v error -f lavfi -i "testsrc2=size=64x48" -frames:v 1 \
        -vf frei0r=sorvane -f null - >"$tmp/ffmpeg.log" 2>&1 || { cat "$tmp/ffmpeg.log" >&2; fail "ffmpeg -vf frei0r=sorvane failed"; }
    grep -q "file=$file " "$tmp/ffmpeg.log" || fail "ffmpeg did not load $file"
}

# vspipe must load the VapourSynth plug-in from FILE and filter a clip with it.
vspipe_loads_plugin() {
    command -v vspipe >/dev/null || fail "vspipe not found, but the VapourSynth plug-in was built"
    cat >"$tmp/load.vpy" <<PY
import vapoursynth as vs
core = vs.core
core.std.LoadPlugin("$1")
clip = core.sorvane.Denoise(core.std.BlankClip(format=vs.RGB24, width=64, height=48, length=2))
assert clip.get_frame(1).props["_DurationNum"] > 0
clip.set_output()
PY
    # vspipe's Python is the system's, which VapourSynth is built for: first on
    # PATH; no autoloading, so that the plug-in loaded is FILE even where one is installed.
    mkdir -p "$tmp/config/vapoursynth"
    printf 'AutoloadUserPluginDir=false\nAutoloadSystemPluginDir=false\n' >"$tmp/config/vapoursynth/vapoursynth.conf"
    XDG_CONFIG_HOME="$tmp/config" PATH=/usr/bin:/bin:$PATH vspipe --info "$tmp/load.vpy" - >"$tmp/vspipe.log" 2>&1 || { cat "$tmp/vspipe.log" >&2; fail "vspipe could not load $1"; }
}

# The AviSynth+ core must load the AviSynth+ plug-in from FILE and filter a
# clip with it, in a script run by the tests' player (avs_run) of build BUILD.
# Usage: avs_loads_plugin BUILD FILE
avs_loads_plugin() {
    player=$1/tests/avisynth/avs_run
    [ -x "$player" ] || fail "$player not built, but the AviSynth+ plug-in was"
    "$player" "LoadPlugin(\"$2\")
BlankClip(length=2, width=64, height=48, pixel_type=\"YV12\").Denoise(f1=85)" "$tmp/avs.out" 2>"$tmp/avs.log" ||
        { cat "$tmp/avs.log" >&2; fail "AviSynth+ could not load $2"; }
    [ "$(wc -c <"$tmp/avs.out")" -eq 9216 ] || fail "AviSynth+ with $2 gave $(wc -c <"$tmp/avs.out") bytes, not 2 frames"
}
