#!/usr/bin/env bash
# imgconv on a tree of real photographs, against the libraries alone
# (bench/yardstick.cpp) and against general image tools, with hyperfine; the
# web exports (JPEG, WebP, AVIF at 1600 px, and HEIC photos to JPEG) against
# vipsthumbnail and ImageMagick; then imgconv's peak memory on 20-megapixel
# photos and its walk of a folder of 20,000 entries. bench/README.md says what
# each part measures.
#
#   bench/photo_bench.sh [BUILD_DIR]
#
# BENCH_DIR (default /tmp/imgconv-photo-bench) keeps the corpus and results
# between runs. RUNS (default 3) and WARMUP (default 1) set hyperfine's runs.
# PARTS (default all: png jpeg-padded bmp web heic memory walk) picks the
# parts to run. PROFILE=1 also records imgconv --jobs=1 on the PNG workload
# and on the web exports with perf. Debian packages that are missing are
# installed (as root).
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
BENCH_DIR=${BENCH_DIR:-/tmp/imgconv-photo-bench}
RUNS=${RUNS:-3}
WARMUP=${WARMUP:-1}
PROFILE=${PROFILE:-0}
PARTS=${PARTS:-png jpeg-padded bmp web heic memory walk}
mkdir -p "$BENCH_DIR"
BENCH_DIR=$(cd "$BENCH_DIR" && pwd)
PHOTOS=$BENCH_DIR/photos
RESULTS=$BENCH_DIR/results
HEIC=$BENCH_DIR/heic
HEIC_ENCODED=$BENCH_DIR/heic-encoded  # one file per distinct photo, outside the corpus
OUT=$BENCH_DIR/out
wanted() { [[ " $PARTS " == *" $1 "* ]]; }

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
# The project's own packages (scripts/common.sh), the photographs, and the
# tools only the benchmark uses.
source scripts/common.sh
PACKAGES+=("${PHOTO_PACKAGES[@]}" hyperfine time jq graphicsmagick libvips-tools)
[ "$PROFILE" = 1 ] && PACKAGES+=(linux-perf)
ensure_packages

# --- build --------------------------------------------------------------------
cmake -S . -B "$build" -DIMGCONV_WERROR=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target imgconv yardstick heif_floor >/dev/null
IMGCONV=$(cd "$build" && pwd)/cli/imgconv
YARDSTICK=$(cd "$build" && pwd)/bench/yardstick
HEIF_FLOOR=$(cd "$build" && pwd)/bench/heif_floor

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

# The same photos as HEIC, as a phone stores them, in the same folders: each
# distinct photo encoded once by heif-enc (x265, quality 75), two at a time.
if wanted heic || wanted memory; then
    if [ ! -f "$HEIC/.done" ]; then
        rm -rf "$HEIC" "$HEIC_ENCODED"
        mkdir -p "$HEIC" "$HEIC_ENCODED"
        while read -r f; do
            sum=$(cksum <"$PHOTOS/$f" | cut -d' ' -f1)
            echo "$sum $f"
        done <"$PHOTOS/.files" >"$HEIC/.sums"
        sort -u -k1,1 "$HEIC/.sums" | while read -r sum f; do
            printf '%s\0%s\0' "$PHOTOS/$f" "$HEIC_ENCODED/$sum.heic"
        done | xargs -0 -n2 -P2 sh -c 'heif-enc -q 75 -o "$1" "$0" >/dev/null'
        while read -r sum f; do
            mkdir -p "$HEIC/$(dirname "$f")"
            cp "$HEIC_ENCODED/$sum.heic" "$HEIC/${f%.jpg}.heic"
        done <"$HEIC/.sums"
        cp "$PHOTOS/.dirs" "$HEIC/.dirs"
        touch "$HEIC/.done"
    fi
    echo "HEIC corpus: $(find "$HEIC" -name '*.heic' | wc -l) files, $(du -sm "$HEIC" | cut -f1) MB"
fi

# Other work on the machine slows the runs and hides what a second core gives.
read -r load _ </proc/loadavg
echo "Load average before the runs: $load on $(nproc) cores"

# --- hyperfine, one run per workload ----------------------------------------------
mkdir -p "$RESULTS"
cores=$(nproc)

# Each peer command mirrors the sub-folders into $OUT, as imgconv does.
# SOURCE and EXTENSION default to the JPEG corpus.
vips_fit() {  # SIZE FORMAT [SOURCE EXTENSION]: vipsthumbnail, one call per folder
    local source=${3:-$PHOTOS} extension=${4:-jpg}
    echo "while read -r d; do mkdir -p '$OUT'/\$d; vipsthumbnail '$source'/\$d/*.$extension -s '$1' -o \"$OUT/\$d/%s.$2\"; done <'$source/.dirs'"
}
gm_mogrify() {
    echo "cd '$PHOTOS' && gm mogrify -output-directory '$OUT' -create-directories $1 \$(cat .files)"
}
im_mogrify() {  # OPTIONS [SOURCE EXTENSION]: one call per folder, -path does not mirror sub-folders
    local source=${2:-$PHOTOS} extension=${3:-jpg}
    echo "while read -r d; do mkdir -p '$OUT'/\$d; mogrify -path '$OUT'/\$d $1 '$source'/\$d/*.$extension; done <'$source/.dirs'"
}

# hyperfine_run NAME -n NAME COMMAND...: one hyperfine comparison, its table
# of medians and the size of each command's results.
hyperfine_run() {
    local name=$1
    shift
    echo
    echo "=== $name"
    rm -f "$RESULTS/$name.kb"
    hyperfine --shell=bash --warmup "$WARMUP" --runs "$RUNS" --prepare "rm -rf '$OUT'" \
        --cleanup "du -sk '$OUT' | cut -f1 >>'$RESULTS/$name.kb'" \
        --export-json "$RESULTS/$name.json" --export-markdown "$RESULTS/$name.md" \
        "$@" >"$RESULTS/$name.log" 2>&1 || {
        cat "$RESULTS/$name.log"
        return 1
    }
    # Median wall time of the runs and mean CPU time (user + system): the CPU
    # time moves less when other work shares the machine.
    jq -r --rawfile kb "$RESULTS/$name.kb" 'def s: . * 100 | round / 100;
        ($kb | split("\n")) as $kb
        | "| command | median s | min s | max s | CPU s | results MB |", "|---|--:|--:|--:|--:|--:|",
        (.results | to_entries[] | .key as $i | .value
         | "| \(.command) | \(.median | s) | \(.min | s) | \(.max | s) | \(.user + .system | s) | \($kb[$i] | tonumber / 1024 | s) |")' \
        "$RESULTS/$name.json" | tee "$RESULTS/$name.median.md"
    rm -rf "$OUT"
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
    hyperfine_run "$name" "${commands[@]}"
}

if wanted png; then
    run_workload png "-s 800x600 -t png" png \
        "$(vips_fit 800x600 png)" \
        "$(gm_mogrify '-sample 800x600 -format png')" \
        "$(im_mogrify '-sample 800x600 -format png')"
fi
# vipsthumbnail cannot pad: it only fits, which is less work.
if wanted jpeg-padded; then
    run_workload jpeg-padded "-s 1024x1024 -f -t jpeg" jpeg \
        "$(vips_fit 1024x1024 'jpg[Q=75]')" \
        "$(gm_mogrify '-sample 1024x1024 -background white -gravity center -extent 1024x1024 -quality 75')" \
        "$(im_mogrify '-sample 1024x1024 -background white -gravity center -extent 1024x1024 -quality 75')"
fi
# vipsthumbnail keeps the size when told to shrink only, into a box larger
# than any photo.
if wanted bmp; then
    run_workload bmp "-t bmp" bmp \
        "$(vips_fit '100000x100000>' bmp)" \
        "$(gm_mogrify '-format bmp')" \
        "$(im_mogrify '-format bmp -define bmp:format=bmp3')"
fi

# Web exports: fitted into 1600x1600 with the smooth filter, quality 75 on
# each format's own scale, both cores.
WEB="-s 1600x1600 --filter=smooth"
if wanted web; then
    hyperfine_run web \
        -n "imgconv jpeg" "'$IMGCONV' -q $WEB -t jpeg '$PHOTOS' '$OUT'" \
        -n "imgconv webp" "'$IMGCONV' -q $WEB -t webp '$PHOTOS' '$OUT'" \
        -n "imgconv avif" "'$IMGCONV' -q $WEB -t avif '$PHOTOS' '$OUT'" \
        -n "vips jpeg" "$(vips_fit 1600x1600 'jpg[Q=75]')" \
        -n "vips webp" "$(vips_fit 1600x1600 'webp[Q=75]')" \
        -n "vips avif" "$(vips_fit 1600x1600 'avif[Q=75]')"
fi
# HEIC photos to a JPEG web export.
if wanted heic; then
    hyperfine_run heic \
        -n "imgconv -j1" "'$IMGCONV' -q -j1 -a $WEB -t jpeg '$HEIC' '$OUT'" \
        -n "imgconv (-j$cores)" "'$IMGCONV' -q -a $WEB -t jpeg '$HEIC' '$OUT'" \
        -n "vips" "$(vips_fit 1600x1600 'jpg[Q=75]' "$HEIC" heic)" \
        -n "mogrify (ImageMagick)" "$(im_mogrify '-resize 1600x1600 -quality 75 -format jpg' "$HEIC" heic)"
fi

# --- ratios ---------------------------------------------------------------------
echo
echo "=== ratios of medians (above 1: the first is slower)"
for name in png jpeg-padded bmp; do
    wanted "$name" || continue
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
if wanted web; then
    jq -r '(.results | map({(.command): .median}) | add) as $m
        | def r(a; b): "web: \(a) / \(b) = \($m[a] / $m[b] * 100 | round / 100)";
        r("imgconv avif"; "imgconv jpeg"), r("imgconv webp"; "imgconv jpeg"),
        r("vips jpeg"; "imgconv jpeg"), r("vips webp"; "imgconv webp"), r("vips avif"; "imgconv avif")' \
        "$RESULTS/web.json" | tee -a "$RESULTS/ratios.txt"
fi
if wanted heic; then
    jq -r '(.results | map({(.command): .median}) | add) as $m
        | ($m | to_entries | map(select(.key | startswith("imgconv ("))) | .[0].value) as $all
        | (.results[] | select(.command | test("^(vips|mogrify)"))
           | "heic: \(.command) / imgconv default = \(.median / $all * 100 | round / 100)")' \
        "$RESULTS/heic.json" | tee -a "$RESULTS/ratios.txt"
fi

# --- peak memory ------------------------------------------------------------------
peak_kb() {  # the peak resident set of imgconv with these arguments, in KB
    rm -rf "$OUT"
    /usr/bin/time -v "$IMGCONV" -q "$@" "$OUT" 2>&1 >/dev/null |
        awk -F': ' '/Maximum resident set size/ { print $2 }'
}
if wanted memory; then
    echo
    echo "=== peak memory on $(basename "$BIG_PHOTO") ($(megapixels "$BIG_PHOTO") MP)"
    mkdir -p "$BENCH_DIR/mem-one" "$BENCH_DIR/mem-two" "$BENCH_DIR/mem-heic"
    cp "$BIG_PHOTO" "$BENCH_DIR/mem-one/a.jpg"
    cp "$BIG_PHOTO" "$BENCH_DIR/mem-two/a.jpg"
    cp "$BIG_PHOTO" "$BENCH_DIR/mem-two/b.jpg"
    cp "$HEIC_ENCODED/$(cksum <"$BIG_PHOTO" | cut -d' ' -f1).heic" "$BENCH_DIR/mem-heic/a.heic"
    # Phones store a photo as a grid of 512 x 512 tiles, each coded alone.
    mkdir -p "$BENCH_DIR/mem-grid"
    [ -f "$BENCH_DIR/mem-grid/a.heic" ] || bench/make_grid_heic.py "$BIG_PHOTO" "$BENCH_DIR/mem-grid/a.heic" 75
    one=$(peak_kb -j1 -s 800x600 -t png "$BENCH_DIR/mem-one")
    two=$(peak_kb -j2 -s 800x600 -t png "$BENCH_DIR/mem-two")
    decoded=$(identify -ping -format '%[fx:w*h*3/1024]' "$BIG_PHOTO")
    {
        echo "-s 800x600 -t png, one photo,  -j1: peak $((one / 1024)) MB"
        echo "-s 800x600 -t png, two photos, -j2: peak $((two / 1024)) MB ($(awk -v a="$two" -v b="$one" 'BEGIN { printf "%.2f", a / b }') x)"
        # The web exports, one file each.
        for type in jpeg webp avif; do
            echo "$WEB -t $type, JPEG photo: peak $(($(peak_kb -j1 $WEB -t "$type" "$BENCH_DIR/mem-one") / 1024)) MB"
        done
        for layout in heic grid; do
            echo "$WEB -t jpeg, $layout photo: peak $(($(peak_kb -j1 -a $WEB -t jpeg "$BENCH_DIR/mem-$layout") / 1024)) MB"
            echo "-s 1600x1600 -t jpeg (nearest), $layout photo: peak $(($(peak_kb -j1 -a -s 1600x1600 -t jpeg "$BENCH_DIR/mem-$layout") / 1024)) MB"
            # The floor under these: libheif and libde265 decoding the file, alone.
            echo "libheif's decode of the $layout photo to its planes, alone: peak $("$HEIF_FLOOR" "$BENCH_DIR/mem-$layout/a.heic") MB"
            floor=$(/usr/bin/time -v heif-convert "$BENCH_DIR/mem-$layout/a.heic" "$BENCH_DIR/mem-floor.png" 2>&1 >/dev/null |
                awk -F': ' '/Maximum resident set size/ { print $2 }')
            rm -f "$BENCH_DIR/mem-floor.png"
            echo "heif-convert of the $layout photo to PNG: peak $((floor / 1024)) MB"
        done
        echo "one decoded photo (24-bit): $(awk -v d="$decoded" 'BEGIN { printf "%.0f", d / 1024 }') MB"
    } | tee "$RESULTS/memory.txt"
    rm -rf "$OUT"
fi

# --- a folder of 20,000 entries ---------------------------------------------------------
if wanted walk; then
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
fi

# --- profile --------------------------------------------------------------------
profile() {  # NAME IMGCONV_OPTIONS...: perf record of imgconv -j1 and a report by library and symbol
    local name=$1
    shift
    echo
    echo "=== perf ($name): imgconv -j1 $*"
    rm -rf "$OUT"
    perf record -q -g -o "$RESULTS/perf-$name.data" "$IMGCONV" -q -j1 "$@" "$OUT" >/dev/null 2>&1
    rm -rf "$OUT"
    perf report -i "$RESULTS/perf-$name.data" --no-children --sort dso,symbol --percent-limit 1.5 \
        --stdio -g none 2>/dev/null | grep -v '^#' | grep -v '^$' | tee "$RESULTS/perf-$name.txt"
}
if [ "$PROFILE" = 1 ]; then
    wanted png && profile png -s 800x600 -t png "$PHOTOS"
    if wanted web; then
        for type in jpeg webp avif; do
            profile "web-$type" $WEB -t "$type" "$PHOTOS"
        done
    fi
    wanted heic && profile heic -a $WEB -t jpeg "$HEIC"
fi
echo
echo "Results in $RESULTS"
