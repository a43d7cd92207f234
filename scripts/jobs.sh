#!/usr/bin/env bash
# Prints how many build or test jobs this machine takes at once: one a core (nproc, which honours the
# CPU affinity, so `taskset -c 0,1` gives 2), but no more than one per 2 GiB of memory, as a link with
# the sanitizers takes over 1 GiB. TOKENPROMPT_JOBS, when set, is taken as it is.
#   scripts/jobs.sh
set -euo pipefail
if [ -n "${TOKENPROMPT_JOBS:-}" ]; then
    if ! [[ "$TOKENPROMPT_JOBS" =~ ^[1-9][0-9]*$ ]]; then
        echo "jobs: TOKENPROMPT_JOBS must be a positive number, not '$TOKENPROMPT_JOBS'" >&2
        exit 2
    fi
    echo "$TOKENPROMPT_JOBS"
    exit 0
fi
cores=$(nproc)
memory_gib=$(awk '/^MemTotal:/ { print int($2 / 1048576) }' /proc/meminfo)
jobs=$((memory_gib / 2))
((jobs < cores)) || jobs=$cores
((jobs >= 1)) || jobs=1
echo "$jobs"
