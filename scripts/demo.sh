#!/usr/bin/env bash
# Installs what is missing, builds tokenprompt and runs a demo interaction with a middleware peer
# (tokenprompt-peer): verify and change PIN, a notice box, and the three status views.
# With a desktop ($DISPLAY set) you answer the windows yourself; without one the demo runs on a private
# Xvfb, types for you with xdotool and saves a screenshot of every window in build/demo/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

demo="$PWD/build/demo"
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
cmake -S . -B "$demo" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF \
    -DTOKENPROMPT_KEY_FILE="$demo/pin.key" -DTOKENPROMPT_CATALOGUE_DIR="$demo/lang" >/dev/null
cmake --build "$demo" -j2
peer="$demo/bin/tokenprompt-peer"

# A fresh random key, shared by the program and the peer as it would be with the real middleware.
if [ ! -f "$demo/pin.key" ]; then
    (umask 077 && od -An -tx1 -N24 /dev/urandom | tr -d ' \n' >"$demo/pin.key")
fi

if [ -n "${DISPLAY:-}" ] && [ "${1:-}" != --headless ]; then
    echo "== Verify PIN: type a PIN of 6 to 20 characters and press OK (or Cancel)."
    "$peer" verify || true
    echo "== Change PIN: old PIN, then a new PIN twice (try a weak one such as 123456 first)."
    "$peer" change || true
    echo "== A notice: two tries left. Press OK."
    "$peer" notice 2 || true
    echo "== The transaction to confirm on the token; it closes itself after 5 seconds."
    "$peer" confirm --close-after 5 "Payee:Li Na" "Account:6222 0000 1234 5678" "Amount:1,250.00black" || true
    echo "== Press OK on the token (closes after 3 seconds), then the key-generation wait (3 seconds)."
    "$peer" prompt --close-after 3 || true
    "$peer" wait --close-after 3 || true
    exit 0
fi

if [ "${1:-}" != --headless ]; then
    echo "No desktop found: running the demo on a private X server; screenshots go to $demo/."
    exec xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" "$0" --headless
fi

# Waits for the window of the newest tokenprompt, saves a screenshot, then sends the given keystrokes.
answer() {
    local name=$1 window=""
    shift
    for _ in $(seq 100); do
        window=$(xdotool search --onlyvisible --pid "$(pgrep -n -x tokenprompt || echo 0)" 2>/dev/null | tail -1) && [ -n "$window" ] && break
        sleep 0.1
    done
    sleep 0.5
    import -window root "$demo/$name.png" 2>/dev/null || true
    xdotool windowfocus --sync "$window" 2>/dev/null || true
    for keys in "$@"; do
        case "$keys" in
            type:*) xdotool type --delay 40 "${keys#type:}" ;;
            *) xdotool key --delay 40 "$keys" ;;
        esac
    done
}

echo "== Verify PIN: the peer creates the reply FIFO and starts the dialog; we type 482916 and press Return."
answer verify "type:482916" Return &
"$peer" verify
wait

echo "== Change PIN: old PIN, new PIN twice; the answer is old+new, enciphered."
answer change "type:482916" Tab "type:Blue7Sky" Tab "type:Blue7Sky" Return &
"$peer" change
wait

echo "== A notice box, mode 2: two tries left."
answer notice Return &
"$peer" notice 2
wait

echo "== The transaction view; the peer writes \"close\" to the close channel after 2 seconds."
answer confirm &
"$peer" confirm --close-after 2 "Payee:Li Na" "Account:6222 0000 1234 5678" "Amount:1,250.00black"
wait

echo "== The press-OK prompt and the key-generation wait view, each closed after 2 seconds."
answer prompt &
"$peer" prompt --close-after 2
wait
answer wait &
"$peer" wait --close-after 2
wait

echo "Screenshots:" "$demo"/*.png
