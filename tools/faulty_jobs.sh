#!/usr/bin/env bash
# Faulty jobs through the runner on one controller: the socket lines, the
# result line and the exit status when the module stops the job (in the
# power-up and part-way through the program), when some sockets fail and
# when all fail; image.bin only after a read that ran to its end.
#
# usage: faulty_jobs.sh CONTROLLER WORK_DIR NANDJOB [EMULATOR ARGS...]
set -u
controller=$1 work=$2
shift 2
run=("$@")
rm -rf "$work"
mkdir -p "$work"
cd "$work" || exit 1
failed=0

# The erase is limited to the blocks the images can land on: the whole
# device takes minutes under the emulator.
head='[job]
name = "faulty"
window = 1
erase_blocks = [0, 15]'
all='sockets = [1, 2, 3, 4]'
settings='[settings]
"Bad block handling type" = 1'
pattern='[image]
pattern = "distinct"
blocks = 2'

# An image of two erased blocks whose block 1 page 0 carries a bad-block
# mark (spare word 0 = 0x0000): the module refuses it in its window.
block=$((64 * 2176))
head -c $((2 * block)) /dev/zero | tr '\0' '\377' >marked.bin
printf '\0\0' | dd of=marked.bin bs=1 seek=$((block + 2048)) conv=notrunc status=none

# job NAME 'JOB TEXT' EXIT 'EXPECTED LINES' (the socket and result lines,
# each an extended regex, one per line; the text goes through printf %b)
job() {
    local name=$1 text=$2 want_rc=$3 want=$4
    printf '%b' "$text" >"$name.toml"
    "${run[@]}" --timeout-ms 120000 --controller "$controller" -o "out-$name" "$name.toml" >"$name.log" 2>&1
    local rc=$?
    [ "$rc" = "$want_rc" ] || { echo "$name: exit status $rc, not $want_rc"; failed=1; }
    local got
    got=$(grep -E '^(Skt[1-4] \(DUT|result: )' "$name.log")
    local i=0 line
    while IFS= read -r line; do
        i=$((i + 1))
        local have
        have=$(sed -n "${i}p" <<<"$got")
        if ! grep -Eq -- "^$line\$" <<<"$have"; then
            echo "$name: line $i is '$have', expected '$line'"
            failed=1
        fi
    done <<<"$want"
    [ "$(wc -l <<<"$got")" = "$i" ] || { echo "$name: $(wc -l <<<"$got") socket and result lines, not $i"; failed=1; }
    grep -q '^---- platform rules broken: 0 ----' "$name.log" || { echo "$name: platform rules broken"; failed=1; }
}

job some-fail "${head/window = 1/window = 2}\n$all\noperations = [\"identify\", \"erase\", \"program\", \"verify\"]\n$settings\n$pattern\n[faults.skt1]\nprogram_fail = [[1, 3]]\n[faults.skt3]\nprogram_fail = [[0, 5]]\n" 1 \
'Skt4 \(DUT0\): pass
Skt3 \(DUT1\): FAIL in program at address 0x5 \(block 0, page 5\)
Skt2 \(DUT2\): pass
Skt1 \(DUT3\): FAIL in program at address 0x1003 \(block 1, page 3\)
result: FAILED: 2 of 4 sockets did not pass'
job all-fail "$head\n$all\noperations = [\"identify\", \"erase\", \"program\"]\n$settings\n$pattern\n[faults.skt1]\nerase_fail = [0]\n[faults.skt2]\nerase_fail = [0]\n[faults.skt3]\nerase_fail = [0]\n[faults.skt4]\nerase_fail = [0]\n" 1 \
'Skt4 \(DUT0\): FAIL in erase at address 0x0 \(block 0\)
Skt3 \(DUT1\): FAIL in erase at address 0x0 \(block 0\)
Skt2 \(DUT2\): FAIL in erase at address 0x0 \(block 0\)
Skt1 \(DUT3\): FAIL in erase at address 0x0 \(block 0\)
result: FAILED: 4 of 4 sockets did not pass'
job stop-power-up "$head\n$all\noperations = [\"identify\", \"program\"]\n$settings\n\"BB: max allowed\" = 4095\n$pattern\n" 1 \
'Skt4 \(DUT0\): not run \(error 41 during power-up\)
Skt3 \(DUT1\): not run \(error 41 during power-up\)
Skt2 \(DUT2\): not run \(error 41 during power-up\)
Skt1 \(DUT3\): not run \(error 41 during power-up\)
result: FAILED: the job stopped: error 41 during power-up .*'
# The streaming road does not look for marks in the image (the module says
# so in the event log): it programs the mark, and the power-down's re-scan
# finds the changed blocks on every socket.
if [ "$controller" = streaming ]; then
    stop_lines='Skt4 \(DUT0\): FAIL in read / ready wait / bad blocks at address 0x0
Skt3 \(DUT1\): FAIL in read / ready wait / bad blocks at address 0x0
Skt2 \(DUT2\): FAIL in read / ready wait / bad blocks at address 0x0
Skt1 \(DUT3\): FAIL in read / ready wait / bad blocks at address 0x0
result: FAILED: 4 of 4 sockets did not pass'
else
    stop_lines='Skt4 \(DUT0\): stopped: error 553 during program blocks 1-1
Skt3 \(DUT1\): stopped: error 553 during program blocks 1-1
Skt2 \(DUT2\): stopped: error 553 during program blocks 1-1
Skt1 \(DUT3\): stopped: error 553 during program blocks 1-1
result: FAILED: the job stopped: error 553 during program blocks 1-1 .*'
fi
job stop-in-program "$head\n$all\noperations = [\"identify\", \"erase\", \"program\", \"verify\"]\n$settings\n[image]\nfile = \"marked.bin\"\n[faults.skt2]\nbad_blocks = [1]\n" 1 \
    "$stop_lines"
[ -e out-stop-in-program/skt4.dump ] || { echo "stop-in-program: no dumps of what the devices hold"; failed=1; }
job read-refused "$head\n$all\noperations = [\"identify\", \"read\"]\n$settings\n\"Verify Level\" = 30\n$pattern\n" 1 \
'Skt4 \(DUT0\): not run \(error 553 during power-up\)
Skt3 \(DUT1\): not run \(error 553 during power-up\)
Skt2 \(DUT2\): not run \(error 553 during power-up\)
Skt1 \(DUT3\): not run \(error 553 during power-up\)
result: FAILED: the job stopped: error 553 during power-up .*'
[ -e out-read-refused/image.bin ] && { echo "read-refused: image.bin written without a read"; failed=1; }
job read "$head\nsockets = [4]\noperations = [\"identify\", \"erase\", \"program\", \"read\"]\n$settings\n$pattern\n" 0 \
'Skt4 \(DUT0\): pass
result: ok'
[ -e out-read/image.bin ] || { echo "read: no image.bin after the read"; failed=1; }

# The cases below do not depend on the controller: the standard one runs them.
if [ "$controller" != standard ]; then
    [ $failed = 0 ] && echo "$controller: faulty jobs as expected" || echo "$controller: FAULTY JOBS NOT AS EXPECTED"
    exit $failed
fi

# The read-back rule: a page the scheme makes itself (0x0B's table in block 0
# page 0) is counted apart; a data page read wrong fails the master.
fs_job="$head\nsockets = [3, 4]\noperations = [\"identify\", \"erase\", \"program\", \"read\"]\n[settings]\n\"Bad block handling type\" = 0x0B\n[image]\npattern = \"distinct\"\nblocks = 4\n[faults.skt4]\nbad_blocks = [2]\n"
job read-scheme-page "$fs_job" 0 \
'Skt4 \(DUT0\): pass
Skt3 \(DUT1\): pass
result: ok'
grep -q '^read back: 4 blocks, the same as the image programmed but for 1 page the scheme makes itself$' \
    read-scheme-page.log || { echo "read-scheme-page: the scheme's own page is not counted apart"; failed=1; }
job read-wrong "$head\nsockets = [4]\noperations = [\"identify\", \"erase\", \"program\", \"read\"]\n$settings\n$pattern\n[faults.skt4]\nbit_flips = [[1, 3, 10, 0x1]]\n" 1 \
'Skt4 \(DUT0\): FAIL in read back at block 1 page 3 byte 21
result: FAILED: 1 of 1 sockets did not pass'
[ -e out-read-wrong/image.bin ] || { echo "read-wrong: no image.bin after the read"; failed=1; }

# A number given as text: the module asks for a number, the host answers
# that it has none, and the runner says so.
job text-number "$head\nsockets = [4]\noperations = [\"identify\"]\n$settings\n\"Verify Level\" = \"100\"\n" 0 \
'Skt4 \(DUT0\): pass
result: ok'
grep -q '^warning: setting "Verify Level" is given as text or bytes, but the module asks for a number' text-number.log ||
    { echo "text-number: no warning for the setting given as text"; failed=1; }

# Marks in spare words 0 and 2: the 0x4C scheme's descriptor reads both and
# sees the bad block; with the mark in word 0 only it would not.
job mark-words "$head\nsockets = [4]\noperations = [\"identify\"]\n[settings]\n\"Bad block handling type\" = 0x4C\n[faults.skt4]\nbad_blocks = [5]\nmark_words = [0, 2]\n" 0 \
'Skt4 \(DUT0\): pass
result: ok'
grep -q '^Skt4 bad blocks= < 1> 5,$' mark-words.log || { echo "mark-words: the scheme did not see block 5"; failed=1; }

[ $failed = 0 ] && echo "$controller: faulty jobs as expected" || echo "$controller: FAULTY JOBS NOT AS EXPECTED"
exit $failed
