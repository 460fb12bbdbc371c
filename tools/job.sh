#!/usr/bin/env bash
# Runs a job on the simulated programmer:
#   bash tools/job.sh [job.toml] [nandjob options]
# Without a job file it runs jobs/main.toml. Installs what is missing
# first (Debian packages, with apt-get), builds the job runner natively in
# build/job (optimised, no sanitizers) and runs it; its exit status is the
# runner's (0 every populated socket passed, 1 a socket failed or the job
# stopped, 2 a bad job file or command line).
set -uo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.." || exit 2
ROOT=$(pwd)
JOBS=$(nproc 2>/dev/null || echo 4)
DEFAULT_JOB=jobs/main.toml

# shellcheck source=tools/packages.sh
. "$ROOT/tools/packages.sh"

ensure_packages cmake make g++ googletest libtomlplusplus-dev libcli11-dev || {
    echo "error: could not install the build prerequisites" >&2; exit 2; }

BUILD="$ROOT/build/job"
LOG="$BUILD/build.log"
mkdir -p "$BUILD"
# The build is quiet unless it fails.
if ! { cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNANDALG_SANITIZE=OFF \
            -DNANDALG_TOOLS=ON &&
       cmake --build "$BUILD" -j"$JOBS" --target nandjob; } >"$LOG" 2>&1; then
    cat "$LOG"
    echo "error: building the job runner failed (log: $LOG)" >&2
    exit 2
fi

ARGS=("$@")
if [ ${#ARGS[@]} -eq 0 ] || [[ "${ARGS[0]}" == -* ]]; then
    ARGS=("$DEFAULT_JOB" "${ARGS[@]}")
fi
exec "$BUILD/tools/nandjob" "${ARGS[@]}"
