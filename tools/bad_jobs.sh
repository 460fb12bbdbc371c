#!/usr/bin/env bash
# Bad jobs through the runner: each must be refused with exit status 2 and
# one line on stderr naming the file (and line:column where the fault has a
# place), both with --check and in a run, and nothing may be written to the
# output folder.
#
# usage: bad_jobs.sh WORK_DIR NANDJOB [EMULATOR ARGS...]
set -u
work=$1
shift
run=("$@")
rm -rf "$work"
mkdir -p "$work"
cd "$work" || exit 1
failed=0

head='[job]
name = "bad"
sockets = [1, 2, 3, 4]'
ops='operations = ["identify", "program"]'
pattern='[image]
pattern = "distinct"
blocks = 2'

# A directory, an empty file and a (sparse) file larger than the device.
mkdir -p a-directory.toml image-dir
: >empty.bin
truncate -s 600000000 huge.bin
echo "not a folder" >a-file

# case NAME 'JOB TEXT' 'MESSAGE (extended regex)' [runner options...]
# The job text goes through printf %b (\n, \xNN).
check() {
    local name=$1 text=$2 want=$3
    shift 3
    local job="$name.toml"
    [ -n "$text" ] && printf '%b' "$text" >"$job"
    [ "$name" = directory ] && job=a-directory.toml
    local mode
    for mode in check run; do
        local out="$work/out-$name-$mode" args=()
        [ "$mode" = check ] && args=(--check)
        # A case with its own -o gives it instead.
        [ $# -eq 0 ] && args+=(-o "$out")
        local rc
        "${run[@]}" "${args[@]}" "$@" "$job" >"$name-$mode.stdout" 2>"$name-$mode.stderr"
        rc=$?
        local lines
        lines=$(wc -l <"$name-$mode.stderr")
        if [ "$rc" != 2 ]; then
            echo "$name ($mode): exit status $rc, not 2"; failed=1
        elif [ "$lines" != 1 ]; then
            echo "$name ($mode): $lines lines on stderr, not one:"; cat "$name-$mode.stderr"; failed=1
        elif ! grep -Eq -- "$want" "$name-$mode.stderr"; then
            echo "$name ($mode): message does not match '$want':"; cat "$name-$mode.stderr"; failed=1
        fi
        if [ -e "$out" ] && [ "$name" != out-is-a-file ]; then
            echo "$name ($mode): the output folder was written"; failed=1
        fi
    done
}

check unknown-op "$head\noperations = [\"identify\", \"progam\"]\n" \
    '^unknown-op\.toml:4:[0-9]+: error: unknown operation "progam" \(known: identify, erase, blank, program, verify, read\)$'
check op-case "$head\noperations = [\"Program\"]\n" '^op-case\.toml:4:15: error: unknown operation "Program"'
check op-empty "$head\noperations = [\"\"]\n" '^op-empty\.toml:4:15: error: unknown operation ""'
check directory "" '^a-directory\.toml: error: the job file is a directory$'
check no-job-file "" '^no-job-file\.toml: error: no such job file$'
check image-dir "$head\n$ops\n[image]\nfile = \"image-dir\"\n" \
    "^image-dir\.toml:6:8: error: the image 'image-dir' is a directory$"
check image-empty "$head\n$ops\n[image]\nfile = \"empty.bin\"\n" \
    "^image-empty\.toml:6:8: error: the image 'empty.bin' is empty$"
check image-missing "$head\n$ops\n[image]\nfile = \"no-such.bin\"\n" \
    "^image-missing\.toml:6:8: error: the image 'no-such.bin' does not exist$"
check image-huge "$head\n$ops\n[image]\nfile = \"huge.bin\"\n" \
    "^image-huge\.toml:6:8: error: the image 'huge.bin' \(600000000 bytes\) is larger than the device"
check size-huge "$head\n$ops\n[image]\nsize = 999999999999\n" \
    '^size-huge\.toml:6:8: error: image.size 999999999999 is larger than the device'
check out-is-a-file "$head\n$ops\n$pattern\n" '^a-file: error: the output folder exists and is not a directory$' -o a-file
check out-empty "$head\n$ops\n$pattern\n" '^nandjob: error: the output folder \(-o\) is an empty name$' -o ""
check non-ascii-key "$head\n[settings]\ns\xc3\xa4 = 1\n" \
    '^non-ascii-key\.toml:5:2: error: a byte beyond ASCII outside a comment'
check header-no-key "[?job]\nname = \"x\"\n" '^header-no-key\.toml:1:2: error: a table header must start with a key'
check header-newline "[\njob]\n" '^header-newline\.toml:1:2: error: a table header must start with a key'
check array-newline "$head\n[settings]\nx = [t\n]\n" \
    "^array-newline\.toml:5:6: error: 't' is no job value"
check control-char "$head\noperations = [\"read\\\\u0001\"]\n" '^control-char\.toml:4:15: error: unknown operation "read\\x01"'
check faults-unpopulated "[job]\nname = \"f\"\nsockets = [1, 2]\n[faults.skt3]\nbad_blocks = [4]\n" \
    '^faults-unpopulated\.toml:4:9: error: faults for socket 3, which the job does not populate$'
check blocks-no-pattern "$head\n[image]\nblocks = 4\n" \
    "^blocks-no-pattern\.toml:5:10: error: 'image.blocks' without 'image.pattern' makes no image$"
check program-no-image "$head\n$ops\n" '^program-no-image\.toml: error: operation "program" needs an \[image\]$'
check socket-5 "[job]\nname = \"s\"\nsockets = [1, 5]\n" '^socket-5\.toml:3:[0-9]+: error: socket 5 is not 1-4$'
check controller "$head\ncontroller = \"turbo\"\n" "^controller\.toml:4:[0-9]+: error: unknown controller 'turbo'"
check float-setting "$head\n[settings]\n\"x\" = 1.5\n" "^float-setting\.toml:5:7: error: '1.5' is no job value"
check mark-word "$head\n[faults.skt1]\nmark_words = [64]\n" "^mark-word\.toml:5:14: error: 'faults.skt1.mark_words': spare word 64"

[ $failed = 0 ] && echo "bad jobs: all refused" || echo "bad jobs: NOT ALL REFUSED AS THEY SHOULD BE"
exit $failed
