#!/usr/bin/env bash
# Runs one job on every controller variant and compares each run with the
# standard controller's: the same per-socket results, the same operation
# results and byte-identical device dumps. The blank check, program and
# verify lines must name the road each controller is expected to take.
#
# usage: compare_roads.sh OUT_DIR JOB NANDJOB [EMULATOR ARGS...]
set -u
out=$1 job=$2
shift 2
run=("$@")
mkdir -p "$out"

declare -A road=(
    [standard]="processor road"
    [accelerated-r3]="state-machine road"
    [accelerated-r5]="state-machine road"
    [accelerated]="state-machine road"
    [bit-error-records]="state-machine road"
    [streaming]="streaming road"
)
order=(standard accelerated-r3 accelerated-r5 accelerated bit-error-records streaming)
failed=0

# The lines that must agree: operation results without the road, socket
# results, the overall result.
summary() {
    grep -E '^(operation |Skt[1-4] \(DUT|result: )' "$1" | sed -E 's/, (processor|state-machine|streaming) road$//'
}

for c in "${order[@]}"; do
    "${run[@]}" --timeout-ms 120000 --controller "$c" -o "$out/$c" "$job" >"$out/$c.log" 2>&1
    echo "$c: exit status $?" >>"$out/$c.log"
    # The blank check has no streaming road: the state machine does it.
    blank=${road[$c]/streaming/state-machine}
    wrong=$( (grep -E '^operation (program|verify)' "$out/$c.log" | grep -v ", ${road[$c]}\$"
              grep -E '^operation blank check' "$out/$c.log" | grep -v ", $blank\$") | head -3)
    if [ -n "$wrong" ]; then
        echo "$c: an operation did not take its road:"
        echo "$wrong"
        failed=1
    fi
    grep -q '^---- platform rules broken: 0 ----' "$out/$c.log" || { echo "$c: platform rules broken"; failed=1; }
    [ "$c" = standard ] && continue
    if ! diff <(summary "$out/standard.log"; tail -1 "$out/standard.log" | sed 's/^standard//') \
              <(summary "$out/$c.log"; tail -1 "$out/$c.log" | sed "s/^$c//") >"$out/$c.diff"; then
        echo "$c: results differ from the standard controller:"
        cat "$out/$c.diff"
        failed=1
    fi
    for f in "$out"/standard/*.dump; do
        if ! cmp -s "$f" "$out/$c/$(basename "$f")"; then
            echo "$c: $(basename "$f") differs from the standard controller's"
            failed=1
        fi
    done
    echo "$c: same as the standard controller"
done
[ $failed = 0 ] && echo "roads: all the same" || echo "roads: DIFFERENT"
exit $failed
