#!/usr/bin/env bash
# Takes docs/dialog.png: the dialog during a run, on a virtual X server,
# docs/dialog-more-options.png: the same with "More options" open, and
# docs/dialog-log.png: the run's log once the run has ended, and
# docs/dialog-preview.png: the preview of the first image. The run is
# held inside one job by a file lease on a broken image (its opening waits
# until the lease is given up), so the counters and the progress bar show a
# run under way. CI does not run this, so
# the tools it needs are installed here rather than listed in PACKAGES.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh
ensure_packages
PACKAGES=(xvfb xauth xdotool imagemagick)
ensure_packages

cmake -S . -B build -DIMGCONV_WERROR=ON >/dev/null
cmake --build build --target image-converter -j "$(nproc)" >/dev/null

work=$(mktemp -d /tmp/demo.XXXX)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

source_dir=$work/holiday-pictures
mkdir -p "$source_dir/beach" "$source_dir/mountains"
for i in 1 2 3 4 5 6; do
    convert -size 320x240 "plasma:fractal" -seed "$i" "BMP3:$source_dir/beach/img$i.bmp"
done
printf 'BM broken' >"$source_dir/beach/img7.bmp"
# For the log: a JPEG cut short, an LZW TIFF, and a HEIC passed over.
convert -size 320x240 "plasma:fractal" -seed 8 "$work/whole.jpg"
head -c "$(($(stat -c %s "$work/whole.jpg") / 2))" "$work/whole.jpg" >"$source_dir/beach/img8.jpg"
convert -size 320x240 "gradient:gold-navy" -compress LZW "$source_dir/beach/img9.tif"
printf 'not decoded' >"$source_dir/beach/phone.heic"
gate=$source_dir/mountains/img1.bmp
printf 'BM held' >"$gate"
for i in 2 3 4; do
    convert -size 320x240 "gradient:navy-gold" "BMP3:$source_dir/mountains/img$i.bmp"
done

display=:97
Xvfb "$display" -screen 0 1280x1600x24 -nolisten tcp &
pids+=($!)
export DISPLAY=$display
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

# Holds the worker's opening of the gate; says so in $work/held.
python3 - "$gate" "$work/held" <<'PY' &
import fcntl, os, sys, time
fd = os.open(sys.argv[1], os.O_RDONLY)
fcntl.fcntl(fd, fcntl.F_SETLEASE, fcntl.F_WRLCK)
fcntl.fcntl(fd, fcntl.F_SETOWN, 0)
while fcntl.fcntl(fd, fcntl.F_GETLEASE) == fcntl.F_WRLCK:
    time.sleep(0.05)
open(sys.argv[2], "w").close()
time.sleep(40)
PY
holder=$!
pids+=($holder)

QT_QPA_PLATFORM=xcb build/ui/image-converter &
pids+=($!)
window=$(xdotool search --sync --name '^Image converter$' | head -1)
xdotool windowfocus --sync "$window"

# Fill the dialog from the keyboard, in its tab order, and press Enter.
xdotool type --delay 2 "$source_dir"
xdotool key Tab Tab
xdotool type --delay 2 "$work/converted"
xdotool key Tab Tab space Tab
xdotool type 240
xdotool key Tab
xdotool type 320
xdotool key Tab space Tab Tab space Tab Down Return

# The worker waits inside the gate's job; the jobs before it are shown.
for _ in $(seq 200); do [ -e "$work/held" ] && break; sleep 0.1; done
sleep 1
import -window "$window" docs/dialog.png
echo "Wrote docs/dialog.png"

# Open the group from the keyboard: smooth resampling, photos upright,
# colours converted to sRGB, existing results left alone (its "Skipped"
# counter appears).
# A mnemonic clicks its button after a moment, so the keys are spaced out.
xdotool key --delay 400 alt+m alt+r Down alt+u alt+s alt+l
sleep 1
import -window "$window" docs/dialog-more-options.png
echo "Wrote docs/dialog-more-options.png"

# Close the group, let the run go on (the holder's end gives up the lease),
# dismiss the closing box, and show the log.
xdotool key --delay 400 alt+m
kill "$holder"
box=$(xdotool search --sync --name '^Image convertor$' | head -1)
xdotool windowfocus --sync "$box" key Return
xdotool windowfocus --sync "$window"
sleep 1
import -window "$window" docs/dialog-log.png
echo "Wrote docs/dialog-log.png"

# Open the group again and its preview of the first image.
xdotool key --delay 400 alt+m alt+v
preview=$(xdotool search --sync --name '^Preview$' | head -1)
sleep 2
import -window "$preview" docs/dialog-preview.png
echo "Wrote docs/dialog-preview.png"
