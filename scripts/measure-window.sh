#!/usr/bin/env bash
# The window's own figures on a private X server (Xvfb):
#   cpu      the program's CPU over 10 s, stopped and untouched, on Vulkan (lavapipe) and forced OpenGL 3,
#            read from /proc/<pid>/stat (user + system time), as a share of one core;
#   latency  key-to-sound on a JACK dummy server with 256-frame periods: P (the instrument preview) is
#            pressed with xdotool and the first non-silent period is timed at a JACK client reading the
#            program's output, stopped and then while a blank song plays, on the renderer the program
#            picks (Vulkan; `QUILLMOTH_RENDERER=opengl scripts/measure-window.sh latency` for OpenGL 3).
#
#   scripts/measure-window.sh [cpu|latency|all] [QUILLMOTH_BINARY] [ONSET_PROBE] [PRESSES]
#
# Defaults: all, build/quillmoth, build-bench/bench/quillmoth_jack_onset (`make bench` builds it), 20.
# Needs Xvfb, xdotool, xset, jackd (jackd2) and jack_lsp.
set -euo pipefail

mode=${1:-all}
binary=$(realpath "${2:-build/quillmoth}")
probe=$(realpath -m "${3:-build-bench/bench/quillmoth_jack_onset}")
presses=${4:-20}
CPU_SECONDS=10
SETTLE_SECONDS=4

work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
until [ -s "$work/display" ]; do sleep 0.05; done
exec 3>&-
export DISPLAY=":$(head -n1 "$work/display")"
xset r off

# The program's user + system time in clock ticks, and per thread ("name ticks" lines).
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
thread_ticks() {
    for task in /proc/"$1"/task/*; do
        echo "$(tr ' ' _ <"$task/comm") $(awk '{ print $14 + $15 }' "$task/stat")"
    done
}

# Starts the program in a fresh folder of its own and waits until its window is up.
start_program() {
    local folder="$work/$1"
    shift
    mkdir -p "$folder"
    (cd "$folder" && exec env "$@" "$binary" >"$folder/out.txt" 2>&1) &
    app=$!
    pids+=("$app")
    for _ in $(seq 200); do
        if xdotool search --name "Quillmoth" >/dev/null 2>&1; then
            sleep "$SETTLE_SECONDS"
            return
        fi
        sleep 0.1
    done
    echo "no window" >&2
    exit 1
}

stop_program() {
    kill "$app" 2>/dev/null || true
    wait "$app" 2>/dev/null || true
}

measure_cpu() {
    local hz
    hz=$(getconf CLK_TCK)
    for renderer in vulkan opengl; do
        local env_renderer=QUILLMOTH_RENDERER=
        [ "$renderer" = opengl ] && env_renderer=QUILLMOTH_RENDERER=opengl
        # No audio server: the engine runs on its fallback clock and keeps sending telemetry.
        start_program "cpu-$renderer" "$env_renderer" JACK_NO_START_SERVER=1 \
            JACK_DEFAULT_SERVER="quillmoth-absent-$$" PULSE_SERVER="unix:$work/no-pulse"
        local before after threads_before threads_after
        before=$(cpu_ticks "$app")
        threads_before=$(thread_ticks "$app")
        sleep "$CPU_SECONDS"
        after=$(cpu_ticks "$app")
        threads_after=$(thread_ticks "$app")
        python3 - "$renderer" "$before" "$after" "$hz" "$CPU_SECONDS" "$threads_before" "$threads_after" <<'PY'
import sys
renderer, before, after, hz, seconds = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
def threads(text):
    out = {}
    for line in text.splitlines():
        name, ticks = line.rsplit(" ", 1)
        out[name] = out.get(name, 0) + int(ticks)
    return out
t0, t1 = threads(sys.argv[6]), threads(sys.argv[7])
used = (after - before) / hz
share = ", ".join(f"{name} {100 * (t1[name] - t0.get(name, 0)) / hz / seconds:.1f} %"
                  for name in sorted(t1) if t1[name] - t0.get(name, 0) > 0)
print(f"{renderer}: stopped and untouched, {used:.2f} s CPU in {seconds} s = {100 * used / seconds:.1f} % of one core"
      f" (threads: {share or 'none'})")
PY
        stop_program
    done
}

measure_latency() {
    export JACK_DEFAULT_SERVER="quillmoth-latency-$$" JACK_NO_AUDIO_RESERVATION=1
    jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 256 >/dev/null 2>&1 &
    pids+=($!)
    jack_wait -w -t 10 >/dev/null
    start_program latency
    local left right
    left=$(jack_lsp | grep -m1 '^quillmoth:outport 0$' || true)
    right=$(jack_lsp | grep -m1 '^quillmoth:outport 1$' || true)
    if [ -z "$left" ] || [ -z "$right" ]; then
        echo "the program's JACK ports are missing:" >&2
        jack_lsp >&2
        exit 1
    fi
    # X keycodes of the physical keys: P 33, N 57, space 65.
    echo "== stopped (default song, stopped)"
    "$probe" "$presses" 33 "$left" "$right" >"$work/onset.txt" 2>"$work/onset-err.txt" || { echo "probe failed: $(grep -v -i jack "$work/onset-err.txt")"; }
    cat "$work/onset.txt" | tail -n3
    # A blank project plays silence, so the preview is the first sound while the transport runs and the
    # window redraws with the moving playheads.
    xdotool key 57
    sleep 1
    xdotool key 65
    sleep 1
    echo "== playing (blank song, transport running)"
    "$probe" "$presses" 33 "$left" "$right" >"$work/onset.txt" 2>"$work/onset-err.txt" || { echo "probe failed: $(grep -v -i jack "$work/onset-err.txt")"; }
    cat "$work/onset.txt" | tail -n3
    stop_program
}

case "$mode" in
    cpu) measure_cpu ;;
    latency) measure_latency ;;
    all) measure_cpu; measure_latency ;;
    *) echo "mode: cpu, latency or all" >&2; exit 2 ;;
esac
