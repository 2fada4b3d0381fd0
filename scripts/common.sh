# Shared by run.sh and test.sh: the Debian packages the project needs, and a
# configured build tree.
PACKAGES=(cmake g++ make pkg-config libjpeg62-turbo-dev libpng-dev libtiff-dev zlib1g-dev
          libgtest-dev libbenchmark-dev libgif-dev libswscale-dev libexif-dev liblcms2-dev
          qt6-base-dev qt6-qpa-plugins fonts-dejavu-core clang libclang-rt-14-dev help2man dpkg-dev file
          libheif-dev libavif-dev libwebp-dev libjxl-dev libimagequant-dev
          libheif-examples webp libavif-bin libjxl-tools imagemagick python3-pil desktop-file-utils)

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
