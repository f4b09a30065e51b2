#!/usr/bin/env bash
# Installs everything Orbitra needs to build and test on Debian 12 (bookworm).
# Idempotent: a second run only checks what is already in place.
# Runs as root. Builds SDL3, SDL3_image and SDL3_ttf from newer Debian source
# packages into $ORBITRA_DEPS_PREFIX (default /opt/orbitra-deps) and keeps the
# Dear ImGui sources there as well.
set -euo pipefail

PREFIX="${ORBITRA_DEPS_PREFIX:-/opt/orbitra-deps}"
SRC_LIST=/etc/apt/sources.list.d/orbitra-deps.sources
STAMP="$PREFIX/.orbitra-deps-stamp"

# name=version wanted, suite, series prefix used when the exact version is gone
SOURCES=(
  "libsdl3 3.2.10+ds-1 trixie 3.2."
  "libsdl3-image 3.2.4+ds-1+deb13u1 trixie 3.2."
  "libsdl3-ttf 3.2.2+ds-1 trixie 3.2."
  "imgui 1.92.2b+ds-1 forky 1.92."
)
STAMP_WANTED="v3 ${SOURCES[*]}"

die() { echo "install-deps: ERROR: $*" >&2; exit 1; }
log() { echo "install-deps: $*"; }

[ "$(id -u)" = 0 ] || die "must run as root (try: sudo $0)"
[ -r /etc/debian_version ] || die "this script supports Debian 12 only"
case "$(cat /etc/debian_version)" in 12*) ;; *) log "warning: not Debian 12 ($(cat /etc/debian_version)); trying anyway" ;; esac

export DEBIAN_FRONTEND=noninteractive

# ---------------------------------------------------------------- apt sources
mirror_uri() {
  local uri=""
  if [ -r /etc/apt/sources.list.d/debian.sources ]; then
    uri=$(awk '
      /^URIs:/ { u=$2 }
      /^Suites:/ { for (i=2;i<=NF;i++) if ($i=="bookworm") { print u; exit } }
      /^$/ { u="" }' /etc/apt/sources.list.d/debian.sources)
  fi
  if [ -z "$uri" ] && [ -r /etc/apt/sources.list ]; then
    uri=$(awk '$1=="deb" && $3=="bookworm" { for (i=2;i<=NF;i++) if ($i ~ /^[a-z]+:\/\//) { print $i; exit } }' /etc/apt/sources.list)
  fi
  [ -n "$uri" ] || die "cannot find the Debian mirror in /etc/apt/sources.list(.d)"
  echo "$uri"
}

need_update=0
if [ ! -f "$SRC_LIST" ]; then
  uri=$(mirror_uri)
  log "adding $SRC_LIST (mirror $uri)"
  cat >"$SRC_LIST" <<SRC
# Orbitra build dependencies: newer sources to build from, and bookworm-backports.
Types: deb-src
URIs: $uri
Suites: trixie forky
Components: main
Check-Valid-Until: no
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb
URIs: $uri
Suites: bookworm-backports
Components: main
Check-Valid-Until: no
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
  need_update=1
fi

PKGS=(
  build-essential g++ cmake ninja-build pkgconf dpkg-dev git
  libx11-dev libxext-dev libxrandr-dev libxcursor-dev libxfixes-dev libxi-dev
  libxss-dev libxtst-dev libxkbcommon-dev libwayland-dev wayland-protocols
  libegl-dev libgl-dev libgles-dev libdrm-dev libgbm-dev libasound2-dev
  libpulse-dev libpipewire-0.3-dev libdbus-1-dev libudev-dev
  libfreetype-dev libharfbuzz-dev libpng-dev libjpeg-dev zlib1g-dev
  libssl-dev libvorbis-dev libmpg123-dev fonts-dejavu-core libtomlplusplus-dev libspeechd-dev libfontconfig-dev fonts-noto-cjk
  googletest libgtest-dev libgmock-dev libbenchmark-dev libpcre2-dev liblua5.4-dev
  ccache xvfb xdotool x11-apps imagemagick openssl clang libclang-rt-14-dev lld clang-format strace
  libatk1.0-dev libatk-bridge2.0-dev at-spi2-core dbus python3-pyatspi
)
BACKPORTS=(libboost1.83-dev libboost-serialization1.83-dev)

missing=()
for p in "${PKGS[@]}" "${BACKPORTS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ] || [ $need_update = 1 ]; then
  log "apt-get update"
  apt-get update -o Acquire::Check-Valid-Until=false -qq || die "apt-get update failed"
fi
if [ ${#missing[@]} -gt 0 ]; then
  log "installing: ${missing[*]}"
  base=() bp=()
  for p in "${missing[@]}"; do
    case " ${BACKPORTS[*]} " in *" $p "*) bp+=("$p") ;; *) base+=("$p") ;; esac
  done
  [ ${#base[@]} -eq 0 ] || apt-get install -y -qq --no-install-recommends "${base[@]}" || die "apt-get install failed"
  [ ${#bp[@]} -eq 0 ] || apt-get install -y -qq --no-install-recommends -t bookworm-backports "${bp[@]}" ||
    die "installing Boost 1.83 from bookworm-backports failed"
fi

# ---------------------------------------------------------- source-built libs
if [ -f "$STAMP" ] && [ "$(cat "$STAMP")" = "$STAMP_WANTED" ]; then
  log "source-built dependencies already in $PREFIX"
  exit 0
fi

work=$(mktemp -d /tmp/orbitra-deps.XXXXXX)
chmod 755 "$work"
trap 'rm -rf "$work"' EXIT
mkdir -p "$PREFIX"

# fetch <package> <version> <suite> <series>: prints the unpacked folder
fetch() {
  local pkg=$1 ver=$2 suite=$3 series=$4 avail
  avail=$(cd "$work" && apt-cache showsrc "$pkg" 2>/dev/null | awk '/^Version:/ {print $2}' | sort -uV)
  if ! grep -qxF "$ver" <<<"$avail"; then
    local alt
    alt=$(grep -E "^${series//./\\.}" <<<"$avail" | tail -n1 || true)
    [ -n "$alt" ] || die "no source of $pkg in the $series series (have: $(echo $avail))"
    echo "install-deps: WARNING: $pkg $ver is not available; using $alt" >&2
    ver=$alt
  fi
  (cd "$work" && apt-get source -qq --download-only "$pkg=$ver" >/dev/null) || die "apt-get source $pkg=$ver failed"
  local dsc
  dsc=$(ls "$work"/"${pkg}"_*.dsc | head -n1)
  (cd "$work" && dpkg-source --no-check -x "$dsc" "$work/$pkg-src" >/dev/null) || die "unpacking $pkg failed"
  echo "$work/$pkg-src"
}

build() {
  local src=$1; shift
  log "building $(basename "$src")"
  cmake -S "$src" -B "$src/_build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$PREFIX" -DCMAKE_PREFIX_PATH="$PREFIX" "$@" >"$src/_build.log" 2>&1 ||
    { tail -n 40 "$src/_build.log" >&2; die "configuring $(basename "$src") failed"; }
  cmake --build "$src/_build" >>"$src/_build.log" 2>&1 || { tail -n 40 "$src/_build.log" >&2; die "building $(basename "$src") failed"; }
  cmake --install "$src/_build" >>"$src/_build.log" 2>&1 || die "installing $(basename "$src") failed"
}

read -r p v s r <<<"${SOURCES[0]}"
build "$(fetch "$p" "$v" "$s" "$r")" -DSDL_TESTS=OFF -DSDL_EXAMPLES=OFF -DSDL_SHARED=ON -DSDL_STATIC=OFF
read -r p v s r <<<"${SOURCES[1]}"
build "$(fetch "$p" "$v" "$s" "$r")" -DSDLIMAGE_VENDORED=OFF -DSDLIMAGE_AVIF=OFF -DSDLIMAGE_JXL=OFF \
  -DSDLIMAGE_TIF=OFF -DSDLIMAGE_WEBP=OFF -DSDLIMAGE_SAMPLES=OFF -DSDLIMAGE_TESTS=OFF
read -r p v s r <<<"${SOURCES[2]}"
build "$(fetch "$p" "$v" "$s" "$r")" -DSDLTTF_VENDORED=OFF -DSDLTTF_SAMPLES=OFF -DSDLTTF_TESTS=OFF
read -r p v s r <<<"${SOURCES[3]}"
imgui_src=$(fetch "$p" "$v" "$s" "$r")
rm -rf "$PREFIX/imgui"
mkdir -p "$PREFIX/imgui/backends"
cp "$imgui_src"/*.h "$imgui_src"/*.cpp "$PREFIX/imgui/"
cp "$imgui_src"/backends/imgui_impl_sdl3.* "$imgui_src"/backends/imgui_impl_sdlrenderer3.* "$PREFIX/imgui/backends/"
cp "$imgui_src"/LICENSE.txt "$PREFIX/imgui/" 2>/dev/null || true

echo "$STAMP_WANTED" >"$STAMP"
log "done: $PREFIX"
