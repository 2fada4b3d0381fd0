#!/usr/bin/env bash
# imgconv on a tree of real photographs, against the libraries alone
# (bench/yardstick.cpp) and against general image tools, with hyperfine; then
# imgconv's peak memory on 20-megapixel photos and its walk of a folder of
# 20,000 entries. bench/README.md says what each part measures.
#
#   bench/photo_bench.sh [BUILD_DIR]
#
# BENCH_DIR (default /tmp/imgconv-photo-bench) keeps the corpus and results
# between runs. RUNS (default 3) and WARMUP (default 1) set hyperfine's runs. PROFILE=1 also records
# imgconv --jobs=1 on the PNG workload with perf. Debian packages that are
# missing are installed (as root).
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
BENCH_DIR=${BENCH_DIR:-/tmp/imgconv-photo-bench}
RUNS=${RUNS:-3}
WARMUP=${WARMUP:-1}
PROFILE=${PROFILE:-0}
mkdir -p "$BENCH_DIR"
BENCH_DIR=$(cd "$BENCH_DIR" && pwd)
PHOTOS=$BENCH_DIR/photos
RESULTS=$BENCH_DIR/results
OUT=$BENCH_DIR/out

# Photograph packages: real camera pictures only (the artwork in the same
# packages is left out), 1.3 to 20 megapixels.
PHOTO_PACKAGES=(mate-backgrounds lomiri-wallpapers-16.04 lomiri-wallpapers-20.04)
PHOTO_FILES=(
    /usr/share/backgrounds/mate/nature/{Aqua,Blinds,Dune,FreshFlower,Garden,GreenMeadow}.jpg
    /usr/share/backgrounds/mate/nature/{LadyBird,RainDrops,Storm,TwoWings,Wood,YellowFlower}.jpg
    /usr/share/backgrounds/{Bridge_by_Sander_Klootwijk,Dragonfly_by_Bolly}.jpg
    /usr/share/backgrounds/{Kleiber_by_Lukas_Baubkus,Wine_by_Jakkub_Mede}.jpg
    /usr/share/backgrounds/Picture_{0B,1A}_by_freespace.jpg
    /usr/share/backgrounds/{aitzgorri,friends,life,picosdeeuropa,sunset}_by_Aitzol_Berasategi.jpg
    /usr/share/backgrounds/{analogpattern,free,greentock}_by_Peter_Nerlich.jpg
    /usr/share/backgrounds/seeding_by_Clements_Engelhardt.jpg
)
BIG_PHOTO=/usr/share/backgrounds/Kleiber_by_Lukas_Baubkus.jpg  # 6028 x 3391, 20.4 MP
CORPUS_FILES=60
SUBFOLDERS=(2021/spring 2021/summer/beach 2022 2022/mountains/day1)

# --- packages -----------------------------------------------------------------
TOOL_PACKAGES=(hyperfine time jq imagemagick graphicsmagick libvips-tools cmake g++ make
               libjpeg62-turbo-dev libpng-dev libtiff-dev zlib1g-dev libbenchmark-dev)
[ "$PROFILE" = 1 ] && TOOL_PACKAGES+=(linux-perf)
missing=()
for pkg in "${PHOTO_PACKAGES[@]}" "${TOOL_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' ||
        missing+=("$pkg")
done
if [ ${#missing[@]} -gt 0 ]; then
    if [ "$(id -u)" -ne 0 ]; then
        echo "Missing packages; as root: apt-get install ${missing[*]}" >&2
        exit 1
    fi
    echo "Installing: ${missing[*]}"
    apt-get update -q >/dev/null
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
        "${missing[@]}" >/dev/null
fi

# --- build --------------------------------------------------------------------
cmake -S . -B "$build" -DIMGCONV_WERROR=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target imgconv yardstick >/dev/null
IMGCONV=$(cd "$build" && pwd)/cli/imgconv
YARDSTICK=$(cd "$build" && pwd)/bench/yardstick

# --- corpus -------------------------------------------------------------------
megapixels() { identify -ping -format '%w %h' "$1" 2>/dev/null | awk '{ print $1 * $2 / 1e6 }'; }

if [ ! -f "$PHOTOS/.done" ]; then
    rm -rf "$PHOTOS"
    # Every photo once, then the ones under 4 MP again in turn until there are
    # CORPUS_FILES: about 240 megapixels in all.
    list=()
    repeat=()
    for f in "${PHOTO_FILES[@]}"; do
        [ -f "$f" ] || { echo "missing photo: $f" >&2; continue; }
        list+=("$f")
        awk -v mp="$(megapixels "$f")" 'BEGIN { exit !(mp < 4) }' && repeat+=("$f")
    done
    for ((i = 0; ${#list[@]} < CORPUS_FILES; i++)); do
        list+=("${repeat[i % ${#repeat[@]}]}")
    done
    for i in "${!list[@]}"; do
        dir=$PHOTOS/${SUBFOLDERS[i % ${#SUBFOLDERS[@]}]}
        mkdir -p "$dir"
        cp "${list[i]}" "$dir/$(printf 'IMG_%04d.jpg' $((i + 1)))"
    done
    (cd "$PHOTOS" && find . -name '*.jpg' | sed 's|^\./||' | sort >.files &&
        sed 's|/[^/]*$||' .files | sort -u >.dirs)
    touch "$PHOTOS/.done"
fi
total_mp=$(while read -r f; do megapixels "$PHOTOS/$f"; done <"$PHOTOS/.files" |
    awk '{ t += $1 } END { printf "%.0f", t }')
echo "Corpus: $(wc -l <"$PHOTOS/.files") JPEG photos, ${total_mp} megapixels," \
    "$(du -sm --exclude=.files --exclude=.dirs "$PHOTOS" | cut -f1) MB, in $(wc -l <"$PHOTOS/.dirs") folders"

# Other work on the machine slows the runs and hides what a second core gives.
read -r load _ </proc/loadavg
echo "Load average before the runs: $load on $(nproc) cores"

# --- hyperfine, one run per workload ----------------------------------------------
mkdir -p "$RESULTS"
cores=$(nproc)

# Each peer command mirrors the sub-folders into $OUT, as imgconv does.
vips_fit() {  # SIZE FORMAT: vipsthumbnail, one call per folder
    echo "while read -r d; do mkdir -p '$OUT'/\$d; vipsthumbnail '$PHOTOS'/\$d/*.jpg -s '$1' -o \"$OUT/\$d/%s.$2\"; done <'$PHOTOS/.dirs'"
}
gm_mogrify() {
    echo "cd '$PHOTOS' && gm mogrify -output-directory '$OUT' -create-directories $1 \$(cat .files)"
}
im_mogrify() {  # one call per folder: mogrify -path does not mirror sub-folders
    echo "while read -r d; do mkdir -p '$OUT'/\$d; mogrify -path '$OUT'/\$d $1 '$PHOTOS'/\$d/*.jpg; done <'$PHOTOS/.dirs'"
}

# run_workload NAME IMGCONV_OPTIONS YARDSTICK_TARGET VIPS GM IM
run_workload() {
    local name=$1 options=$2 target=$3 vips=$4 gm=$5 im=$6
    local commands=(
        -n "imgconv -j1" "'$IMGCONV' -q -j1 $options '$PHOTOS' '$OUT'"
        -n "imgconv (-j$cores)" "'$IMGCONV' -q $options '$PHOTOS' '$OUT'"
        -n "yardstick 1 at a time" "'$YARDSTICK' --to=$target --jobs=1 '$PHOTOS' '$OUT'"
        -n "yardstick 2 at a time" "'$YARDSTICK' --to=$target --jobs=2 '$PHOTOS' '$OUT'"
    )
    command -v vipsthumbnail >/dev/null && commands+=(-n "vips" "$vips")
    command -v gm >/dev/null && commands+=(-n "gm mogrify" "$gm")
    command -v mogrify >/dev/null && commands+=(-n "mogrify (ImageMagick)" "$im")
    echo
    echo "=== $name"
    hyperfine --shell=bash --warmup "$WARMUP" --runs "$RUNS" --prepare "rm -rf '$OUT'" \
        --export-json "$RESULTS/$name.json" --export-markdown "$RESULTS/$name.md" \
        "${commands[@]}" >"$RESULTS/$name.log" 2>&1 || {
        cat "$RESULTS/$name.log"
        return 1
    }
    # Median of the runs, the table the README quotes.
    # Median wall time of the runs and mean CPU time (user + system): the CPU
    # time moves less when other work shares the machine.
    jq -r 'def s: . * 100 | round / 100;
        "| command | median s | min s | max s | CPU s |", "|---|--:|--:|--:|--:|",
        (.results[] | "| \(.command) | \(.median | s) | \(.min | s) | \(.max | s) | \(.user + .system | s) |")' \
        "$RESULTS/$name.json" | tee "$RESULTS/$name.median.md"
    rm -rf "$OUT"
}

run_workload png "-s 800x600 -t png" png \
    "$(vips_fit 800x600 png)" \
    "$(gm_mogrify '-sample 800x600 -format png')" \
    "$(im_mogrify '-sample 800x600 -format png')"
# vipsthumbnail cannot pad: it only fits, which is less work.
run_workload jpeg-padded "-s 1024x1024 -f -t jpeg" jpeg \
    "$(vips_fit 1024x1024 'jpg[Q=75]')" \
    "$(gm_mogrify '-sample 1024x1024 -background white -gravity center -extent 1024x1024 -quality 75')" \
    "$(im_mogrify '-sample 1024x1024 -background white -gravity center -extent 1024x1024 -quality 75')"
# vipsthumbnail keeps the size when told to shrink only, into a box larger
# than any photo.
run_workload bmp "-t bmp" bmp \
    "$(vips_fit '100000x100000>' bmp)" \
    "$(gm_mogrify '-format bmp')" \
    "$(im_mogrify '-format bmp -define bmp:format=bmp3')"

# --- ratios ---------------------------------------------------------------------
echo
echo "=== ratios of medians (above 1: the first is slower)"
for name in png jpeg-padded bmp; do
    jq -r --arg name "$name" '
        (.results | map({(.command): .median}) | add) as $m
        | ($m | to_entries | map(select(.key | startswith("imgconv ("))) | .[0].value) as $all
        | (.results | map({(.command): (.user + .system)}) | add) as $cpu
        | "\($name): imgconv -j1 / yardstick 1 at a time = \($m["imgconv -j1"] / $m["yardstick 1 at a time"] * 100 | round / 100)",
          "\($name): CPU time, imgconv -j1 / yardstick 1 at a time = \($cpu["imgconv -j1"] / $cpu["yardstick 1 at a time"] * 100 | round / 100)",
          "\($name): imgconv default / yardstick 2 at a time = \($all / $m["yardstick 2 at a time"] * 100 | round / 100)",
          (.results[] | select(.command | test("^(vips|gm|mogrify)"))
           | "\($name): \(.command) / imgconv default = \(.median / $all * 100 | round / 100)")' \
        "$RESULTS/$name.json"
done | tee "$RESULTS/ratios.txt"

# --- peak memory ------------------------------------------------------------------
echo
echo "=== peak memory, -s 800x600 -t png on $(basename "$BIG_PHOTO") ($(megapixels "$BIG_PHOTO") MP)"
mkdir -p "$BENCH_DIR/mem-one" "$BENCH_DIR/mem-two"
cp "$BIG_PHOTO" "$BENCH_DIR/mem-one/a.jpg"
cp "$BIG_PHOTO" "$BENCH_DIR/mem-two/a.jpg"
cp "$BIG_PHOTO" "$BENCH_DIR/mem-two/b.jpg"
peak_kb() {  # the peak resident set of imgconv with these arguments, in KB
    rm -rf "$OUT"
    /usr/bin/time -v "$IMGCONV" -q "$@" "$OUT" 2>&1 >/dev/null |
        awk -F': ' '/Maximum resident set size/ { print $2 }'
}
one=$(peak_kb -j1 -s 800x600 -t png "$BENCH_DIR/mem-one")
two=$(peak_kb -j2 -s 800x600 -t png "$BENCH_DIR/mem-two")
rm -rf "$OUT"
decoded=$(identify -ping -format '%[fx:w*h*3/1024]' "$BIG_PHOTO")
{
    echo "one photo,  -j1: peak $((one / 1024)) MB"
    echo "two photos, -j2: peak $((two / 1024)) MB ($(awk -v a="$two" -v b="$one" 'BEGIN { printf "%.2f", a / b }') x)"
    echo "one decoded photo (24-bit): $(awk -v d="$decoded" 'BEGIN { printf "%.0f", d / 1024 }') MB"
} | tee "$RESULTS/memory.txt"

# --- a folder of 20,000 entries ---------------------------------------------------------
WALK=$BENCH_DIR/walk
if [ ! -f "$WALK/.done" ]; then
    rm -rf "$WALK"
    mkdir -p "$WALK/folder"
    # 19,800 small non-images and 200 BMP files of 1 x 1 white pixel.
    bmp='BM\x3a\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0\x01\0\0\0\x01\0\0\0\x01\0\x18\0\0\0\0\0\x04\0\0\0\x13\x0b\0\0\x13\x0b\0\0\0\0\0\0\0\0\0\0\xff\xff\xff\0'
    for ((i = 0; i < 20000; i++)); do
        if ((i % 100 == 0)); then
            printf "$bmp" >"$WALK/folder/pixel_$i.bmp"
        else
            echo "entry $i" >"$WALK/folder/note_$i.txt"
        fi
    done
    touch "$WALK/.done"
fi
echo
echo "=== walk: $(find "$WALK/folder" -type f | wc -l) entries, of which $(find "$WALK/folder" -name '*.bmp' | wc -l) BMP; imgconv -t png"
hyperfine --warmup "$WARMUP" --runs "$RUNS" --prepare "rm -rf '$OUT'" \
    --export-json "$RESULTS/walk.json" -n "imgconv walk" \
    "'$IMGCONV' -q -t png '$WALK/folder' '$OUT'" >"$RESULTS/walk.log" 2>&1 || {
    cat "$RESULTS/walk.log"
    exit 1
}
rm -rf "$OUT"
jq -r '.results[0] | "wall time, median of \(.times | length): \(.median * 1000 | round) ms (min \(.min * 1000 | round), max \(.max * 1000 | round))"' \
    "$RESULTS/walk.json" | tee "$RESULTS/walk.txt"

# --- profile --------------------------------------------------------------------
if [ "$PROFILE" = 1 ]; then
    echo
    echo "=== perf: imgconv -j1 -s 800x600 -t png"
    rm -rf "$OUT"
    perf record -q -g -o "$RESULTS/perf.data" "$IMGCONV" -q -j1 -s 800x600 -t png "$PHOTOS" "$OUT" \
        >/dev/null 2>&1
    rm -rf "$OUT"
    perf report -i "$RESULTS/perf.data" --no-children --sort dso,symbol --percent-limit 1.5 \
        --stdio -g none 2>/dev/null | grep -v '^#' | grep -v '^$' | tee "$RESULTS/perf.txt"
fi
echo
echo "Results in $RESULTS"
