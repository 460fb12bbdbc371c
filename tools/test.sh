#!/usr/bin/env bash
# Builds and runs the whole test suite twice, and the fuzz corpus once:
#   1. natively, with AddressSanitizer and UndefinedBehaviorSanitizer (build/native);
#   2. cross-compiled for 32-bit big-endian PowerPC and run under qemu-ppc
#      (build/ppc), which shows that no code depends on the host's byte order
#      or on `long` being 64 bits;
#   3. the fuzz targets built with clang's libFuzzer (build/fuzz), each run
#      over its corpus.
# Installs what is missing first (Debian packages, with apt-get). Re-running
# reuses the build directories. Exits non-zero when a build or a test fails;
# the last line is "N passed, M failed", summed over the runs (a run whose
# build or configuration failed counts as one failure).
#
# Environment: NANDALG_ONLY=native|ppc|fuzz runs one of the three only;
# NANDALG_TEST_TIMEOUT is ctest's per-test limit in seconds (default 600);
# NANDALG_JOBS caps the parallel build and test jobs (default: all cores).
set -uo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.." || exit 2
ROOT=$(pwd)
JOBS=${NANDALG_JOBS:-$(nproc 2>/dev/null || echo 4)}
ONLY=${NANDALG_ONLY:-}
TEST_TIMEOUT=${NANDALG_TEST_TIMEOUT:-600}
PPC_SYSROOT=/usr/powerpc-linux-gnu

log() { printf '== %s\n' "$*"; }
now() { date +%s; }

# --- set-up -----------------------------------------------------------------

# shellcheck source=tools/packages.sh
. "$ROOT/tools/packages.sh"

t0=$(now)
if ! ensure_packages cmake make g++ googletest g++-powerpc-linux-gnu qemu-user \
        libtomlplusplus-dev libcli11-dev clang libclang-rt-14-dev libfec-dev mtd-utils zlib1g-dev; then
    echo "error: could not install the build prerequisites" >&2
    echo "0 passed, 1 failed"
    exit 1
fi
log "set-up: $(( $(now) - t0 )) s"

# --- one run: configure, build, ctest ---------------------------------------

TOTAL_PASSED=0
TOTAL_FAILED=0
STATUS=0
SUMMARY=()

# run_suite NAME BUILD_DIR [cmake arguments...]
run_suite() {
    local name=$1 dir=$2
    shift 2
    local start=$(now) phase
    log "$name: configure ($dir)"
    if ! cmake -S "$ROOT" -B "$dir" "$@"; then
        phase="configure failed"
    else
        log "$name: build"
        # shellcheck disable=SC2086 # SUITE_TARGET may name several targets
        if ! cmake --build "$dir" -j"$JOBS" ${SUITE_TARGET:+--target $SUITE_TARGET}; then
            phase="build failed"
        fi
    fi
    local built=$(now)
    if [ -n "${phase:-}" ]; then
        SUMMARY+=("$name: $phase after $(( built - start )) s")
        TOTAL_FAILED=$(( TOTAL_FAILED + 1 ))
        STATUS=1
        return
    fi
    log "$name: ctest"
    local out="$dir/ctest-output.log" rc
    ctest --test-dir "$dir" -j"$JOBS" --output-on-failure --timeout "$TEST_TIMEOUT" \
        ${SUITE_FILTER:+-R "$SUITE_FILTER"} 2>&1 | tee "$out"
    rc=${PIPESTATUS[0]}
    local done_=$(now)
    # ctest closes with "NN% tests passed, X tests failed out of Y".
    local line failed total
    line=$(grep -E '[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$out" | tail -n 1)
    if [ -n "$line" ]; then
        failed=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")
        total=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\2/' <<<"$line")
        TOTAL_PASSED=$(( TOTAL_PASSED + total - failed ))
        TOTAL_FAILED=$(( TOTAL_FAILED + failed ))
        SUMMARY+=("$name: $(( total - failed )) passed, $failed failed (build $(( built - start )) s, tests $(( done_ - built )) s)")
        if [ "$rc" -ne 0 ] || [ "$failed" -ne 0 ]; then STATUS=1; fi
        if [ "$total" -eq 0 ]; then STATUS=1; fi
    else
        # No summary: no tests found, or ctest itself failed.
        SUMMARY+=("$name: ctest ran no tests (exit $rc)")
        TOTAL_FAILED=$(( TOTAL_FAILED + 1 ))
        STATUS=1
    fi
}

# The cross run is worth something only if the emulator really runs a
# big-endian 32-bit program: a tiny one says what it runs on.
check_ppc_target() {
    local dir=$1
    mkdir -p "$dir"
    cat >"$dir/byte-order-check.cpp" <<'CPP'
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
int main() {
    const uint32_t v = 0x01020304u;
    unsigned char b[4];
    std::memcpy(b, &v, sizeof b);
    std::printf("%s long=%d ptr=%d\n", b[0] == 1 ? "big-endian" : "little-endian",
                int(sizeof(long) * CHAR_BIT), int(sizeof(void*) * CHAR_BIT));
    return 0;
}
CPP
    powerpc-linux-gnu-g++ -O1 -o "$dir/byte-order-check" "$dir/byte-order-check.cpp" || return 1
    local got
    got=$(qemu-ppc -L "$PPC_SYSROOT" "$dir/byte-order-check") || return 1
    log "ppc: target reports: $got"
    [ "$got" = "big-endian long=32 ptr=32" ]
}

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

if [ -z "$ONLY" ] || [ "$ONLY" = native ]; then
    run_suite native "$ROOT/build/native" \
        -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
        -DNANDALG_SANITIZE=ON -DNANDALG_TOOLS=ON
fi

if [ -z "$ONLY" ] || [ "$ONLY" = ppc ]; then
    if check_ppc_target "$ROOT/build/ppc-check"; then
        # The job runner is built here too: toml++ and CLI11 are header-only.
        run_suite ppc "$ROOT/build/ppc" \
            -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/powerpc-linux-gnu.cmake" \
            -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O2 -g" \
            -DNANDALG_SANITIZE=OFF -DNANDALG_TOOLS=ON
    else
        SUMMARY+=("ppc: the emulator does not run a big-endian 32-bit PowerPC program")
        TOTAL_FAILED=$(( TOTAL_FAILED + 1 ))
        STATUS=1
    fi
fi

if [ -z "$ONLY" ] || [ "$ONLY" = fuzz ]; then
    # The fuzz targets (clang's libFuzzer, ASan, UBSan) run their corpus once;
    # longer fuzzing is by hand (README).
    # The job file's target lives with the runner (tools/), which needs
    # toml++: the tools are configured, only the fuzz targets built.
    SUITE_TARGET="fuzz_all fuzz_jobfile" SUITE_FILTER='^fuzz\.' run_suite fuzz "$ROOT/build/fuzz" \
        -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DNANDALG_SANITIZE=ON -DNANDALG_FUZZ=ON -DNANDALG_TOOLS=ON
fi

echo
for s in "${SUMMARY[@]}"; do log "$s"; done
log "total time: $(( $(now) - t0 )) s"
echo "$TOTAL_PASSED passed, $TOTAL_FAILED failed"
exit "$STATUS"
