#!/usr/bin/env bash
# The whole `quillmoth export --rows 8` command against fluidsynth rendering the song.mid that export
# writes, both pinned to one core, in the same run: medians of interleaved runs and the ratio of their
# real-time factors. Each program's real-time factor is the length of the audio it wrote over the wall
# time of its whole command (start-up, soundfont or project load, render and files).
#
#   scripts/bench-export-vs-fluidsynth.sh [QUILLMOTH_BINARY] [RUNS] [CORE]
#
# Defaults: build/quillmoth (as `make build` makes it), 7 runs, core 2. Installs fluidsynth and
# fluid-soundfont-gm (Debian packages) when they are missing; needs soxi (sox) and python3.
set -euo pipefail
"$(dirname "$0")/install-deps.sh" peers

binary=$(realpath "${1:-build/quillmoth}")
runs=${2:-7}
core=${3:-2}
soundfont=${SOUNDFONT:-/usr/share/sounds/sf2/FluidR3_GM.sf2}
for tool in fluidsynth soxi taskset python3; do
    command -v "$tool" >/dev/null || { echo "needs $tool" >&2; exit 2; }
done
[ -r "$soundfont" ] || { echo "needs the soundfont $soundfont (fluid-soundfont-gm)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
# The first start writes the factory bank and the demonstration project; the runs that follow load them,
# as every export after the first does.
"$binary" export --rows 8 >/dev/null 2>&1
exports=projects/CHIP_SYNTH_16/exports
cp "$exports/song.mid" song.mid

now_ns() { date +%s%N; }
run_quillmoth() {
    local start end
    start=$(now_ns)
    taskset -c "$core" "$binary" export --rows 8 >/dev/null 2>&1
    end=$(now_ns)
    echo $(( end - start ))
}
run_fluidsynth() {
    local start end
    start=$(now_ns)
    taskset -c "$core" fluidsynth -q -n -i -r 48000 -O s16 -F fluid.wav "$soundfont" song.mid >/dev/null 2>&1
    end=$(now_ns)
    echo $(( end - start ))
}

q_times=()
f_times=()
for ((i = 0; i < runs; i++)); do
    if (( i % 2 == 0 )); then
        q_times+=("$(run_quillmoth)")
        f_times+=("$(run_fluidsynth)")
    else
        f_times+=("$(run_fluidsynth)")
        q_times+=("$(run_quillmoth)")
    fi
done
q_audio=$(soxi -D "$exports/master_mix.wav")
f_audio=$(soxi -D fluid.wav)

python3 - "$q_audio" "$f_audio" "${q_times[*]}" "${f_times[*]}" "$core" "$runs" <<'PY'
import statistics, sys
q_audio, f_audio = float(sys.argv[1]), float(sys.argv[2])
q = [int(t) / 1e9 for t in sys.argv[3].split()]
f = [int(t) / 1e9 for t in sys.argv[4].split()]
core, runs = sys.argv[5], sys.argv[6]
qm, fm = statistics.median(q), statistics.median(f)
print(f"one core (taskset -c {core}), medians of {runs} interleaved runs")
print(f"quillmoth export --rows 8  {q_audio:6.2f} s of audio  median {qm * 1000:7.1f} ms  {q_audio / qm:6.1f}x real time"
      f"  (runs: {' '.join(f'{t * 1000:.0f}' for t in q)} ms)")
print(f"fluidsynth song.mid        {f_audio:6.2f} s of audio  median {fm * 1000:7.1f} ms  {f_audio / fm:6.1f}x real time"
      f"  (runs: {' '.join(f'{t * 1000:.0f}' for t in f)} ms)")
print(f"ratio of real-time factors (quillmoth / fluidsynth): {(q_audio / qm) / (f_audio / fm):.2f}")
PY
