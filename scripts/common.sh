# Shared by run.sh, test.sh and the CI scripts: the Debian packages the
# project needs, and a configured build tree.

# Building the programs (imgconv, the dialog, the manual page). The README's
# Install section shows this list as it stands; scripts/check-packages.sh
# compares the two.
BUILD_PACKAGES=(cmake g++ make pkg-config
                libjpeg62-turbo-dev libpng-dev libtiff-dev zlib1g-dev libexif-dev liblcms2-dev
                libswscale-dev libheif-dev libavif-dev libwebp-dev libjxl-dev libimagequant-dev
                libraw-dev qt6-base-dev help2man)
# What the tests, benchmarks, fuzzers, the package check and CI's checks add:
# GoogleTest, Google Benchmark and giflib; Clang with its sanitizer runtimes,
# the lld linker, clang-format and clang-tidy; the offscreen Qt platform and a font for the
# dialog's tests; dpkg-dev and file for the package; the libraries' own tools,
# ImageMagick and Pillow, which make and read reference pictures; a camera's
# RAW file (rawtran-doc's CR2); the .desktop file's validator.
TEST_PACKAGES=(libgtest-dev libbenchmark-dev libgif-dev
               clang libclang-rt-14-dev lld clang-format clang-tidy
               qt6-qpa-plugins fonts-dejavu-core dpkg-dev file
               libheif-examples webp libavif-bin libjxl-tools libraw-bin imagemagick python3-pil
               rawtran-doc
               desktop-file-utils)
PACKAGES=("${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}")

ensure_packages() {
    local missing=()
    for pkg in "${PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' ||
            missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "Missing packages. Run:" >&2
        echo "  sudo apt-get update && sudo apt-get install -y --no-install-recommends ${missing[*]}" >&2
        exit 1
    fi
    echo "Installing: ${missing[*]}"
    apt-get update -q
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# configure_build DIR [cmake options...]
configure_build() {
    local dir=$1
    shift
    cmake -S . -B "$dir" -DIMGCONV_WERROR=ON "$@" >/dev/null
    cmake --build "$dir" -j "$(nproc)"
}
