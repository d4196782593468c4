#!/usr/bin/env bash
# The whole `quillmoth export --rows 8` command against fluidsynth rendering the song.mid that export
# writes, both pinned to one core, in the same run: medians of interleaved runs and the ratio of their
# real-time factors. Each program's real-time factor is the length of the audio it wrote over the wall
# time of its whole command (start-up, soundfont or project load, render and files).
#
#   scripts/bench-export-vs-fluidsynth.sh [RUNS] [CORE] [QUILLMOTH_BINARY ...]
#
# Defaults: 7 runs, core 2, build/quillmoth (as `make build` makes it). Several binaries (say main's and
# a branch's) are timed in the same rounds, each in a working folder of its own; every round runs each
# program once, in an order that rotates from round to round, so a slow spell of a shared machine falls
# on all of them alike. Installs fluidsynth and fluid-soundfont-gm (Debian packages) when they are
# missing; needs soxi (sox) and python3.
set -euo pipefail
"$(dirname "$0")/install-deps.sh" peers

runs=${1:-7}
core=${2:-2}
shift $(( $# < 2 ? $# : 2 ))
binaries=()
for binary in "${@:-build/quillmoth}"; do
    binaries+=("$(realpath "$binary")")
done
soundfont=${SOUNDFONT:-/usr/share/sounds/sf2/FluidR3_GM.sf2}
for tool in fluidsynth soxi taskset python3; do
    command -v "$tool" >/dev/null || { echo "needs $tool" >&2; exit 2; }
done
[ -r "$soundfont" ] || { echo "needs the soundfont $soundfont (fluid-soundfont-gm)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
exports=projects/CHIP_SYNTH_16/exports
# The first start writes the factory bank and the demonstration project; the runs that follow load them,
# as every export after the first does.
for ((b = 0; b < ${#binaries[@]}; b++)); do
    mkdir "$work/q$b"
    (cd "$work/q$b" && "${binaries[b]}" export --rows 8 >/dev/null 2>&1)
done
cp "$work/q0/$exports/song.mid" "$work/song.mid"
mkdir "$work/fluid"

now_ns() { date +%s%N; }
# Wall time in ns of one run of program `1` (0 = fluidsynth, b + 1 = binary b).
run_one() {
    local start end
    start=$(now_ns)
    if (( $1 == 0 )); then
        (cd "$work/fluid" && taskset -c "$core" fluidsynth -q -n -i -r 48000 -O s16 -F fluid.wav "$soundfont" \
            ../song.mid >/dev/null 2>&1)
    else
        (cd "$work/q$(( $1 - 1 ))" && taskset -c "$core" "${binaries[$1 - 1]}" export --rows 8 >/dev/null 2>&1)
    fi
    end=$(now_ns)
    echo $(( end - start ))
}

programs=$(( ${#binaries[@]} + 1 ))
declare -a times
for ((i = 0; i < runs; i++)); do
    for ((k = 0; k < programs; k++)); do
        p=$(( (i + k) % programs ))
        times[p]+="$(run_one "$p") "
    done
done

audio=("$(soxi -D "$work/fluid/fluid.wav")")
names=("fluidsynth song.mid")
for ((b = 0; b < ${#binaries[@]}; b++)); do
    audio+=("$(soxi -D "$work/q$b/$exports/master_mix.wav")")
    names+=("${binaries[b]} export --rows 8")
done

python3 - "$core" "$runs" "$programs" "${names[@]}" "${audio[@]}" "${times[@]}" <<'PY'
import statistics, sys
core, runs, n = sys.argv[1], sys.argv[2], int(sys.argv[3])
names = sys.argv[4:4 + n]
audio = [float(a) for a in sys.argv[4 + n:4 + 2 * n]]
times = [[int(t) / 1e9 for t in s.split()] for s in sys.argv[4 + 2 * n:4 + 3 * n]]
print(f"one core (taskset -c {core}), medians of {runs} interleaved rounds")
factors = []
for name, a, t in zip(names, audio, times):
    m = statistics.median(t)
    factors.append(a / m)
    print(f"{name}\n    {a:6.2f} s of audio  median {m * 1000:7.1f} ms  {a / m:6.1f}x real time"
          f"  (runs: {' '.join(f'{x * 1000:.0f}' for x in t)} ms)")
for name, f in zip(names[1:], factors[1:]):
    print(f"ratio of real-time factors ({name} / fluidsynth): {f / factors[0]:.2f}")
PY
