# Qt and libjpeg-turbo for Windows, built once from Debian's own sources of the versions the
# Linux build uses, and kept in a cache outside the checkout keyed by those versions.
# shellcheck shell=bash

ORMELIN_WIN_CACHE=${ORMELIN_WIN_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/ormelin}
ORMELIN_WIN_TOOLCHAIN="$ORMELIN_ROOT/cmake/windows/mingw-w64-x86_64.cmake"

# The source version Debian built the host's package from, so that the host's moc, rcc and uic
# match the cross-built libraries exactly.
ormelin_win_source_version() {
  dpkg-query -W -f='${source:Version}' "$1"
}

# deb-src lines for the archives the machine already installs from; apt-get source needs them.
ormelin_win_enable_sources() {
  local list=/etc/apt/sources.list.d/ormelin-src.sources
  if apt-get source --print-uris qt6-base >/dev/null 2>&1; then return 0; fi
  if [ "$(id -u)" -ne 0 ]; then
    echo "Debian's source archive is not configured. Run as root: scripts/windows" >&2
    exit 1
  fi
  local codename
  codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
  cat >"$list" <<SOURCES
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: $codename $codename-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: $codename-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
  apt-get update -qq
}

# ormelin_win_unpack <source package> <version> <dir>: Debian's source with Debian's patches.
ormelin_win_unpack() {
  local pkg=$1 version=$2 dir=$3 work
  work=$(mktemp -d)
  (cd "$work" && apt-get source -qq --download-only "$pkg=$version" >/dev/null)
  local dsc
  dsc=$(ls "$work"/*.dsc)
  dpkg-source --no-check -x "$dsc" "$dir" >/dev/null
  rm -rf "$work"
}

# Qt's Core, Gui, Widgets and Test, the windows platform plugin and the windowsvista style.
# The host's Qt tools generate code for the cross build. Tablet input needs a wintab.h that
# Debian strips from the tarball; the program takes no tablet input. OpenGL stays as Qt picks
# it: 6.4's windows platform plugin does not build without it.
ormelin_win_build_qt() {
  local version prefix
  version=$(ormelin_win_source_version qt6-base-dev)
  prefix="$ORMELIN_WIN_CACHE/qt-$version"
  if [ -f "$prefix/.complete" ]; then
    echo "$prefix"
    return 0
  fi
  echo "== Building Qt $version for Windows into $prefix (once; about half an hour)" >&2
  local work="$ORMELIN_WIN_CACHE/work/qt-$version" start=$SECONDS
  rm -rf "$work" "$prefix"
  mkdir -p "$work"
  ormelin_win_unpack qt6-base "$version" "$work/src"
  cmake -S "$work/src" -B "$work/build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$ORMELIN_WIN_TOOLCHAIN" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DBUILD_SHARED_LIBS=ON -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF \
    -DFEATURE_network=OFF -DFEATURE_dbus=OFF -DFEATURE_sql=OFF -DFEATURE_xml=OFF \
    -DFEATURE_concurrent=OFF -DFEATURE_printsupport=OFF -DFEATURE_opengl_widgets=OFF \
    -DFEATURE_tabletevent=OFF -DFEATURE_sql_sqlite=OFF \
    -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_png=OFF \
    -DFEATURE_system_jpeg=OFF -DFEATURE_system_freetype=OFF -DFEATURE_system_harfbuzz=OFF \
    >"$work/configure.log" 2>&1 || { tail -40 "$work/configure.log" >&2; return 1; }
  cmake --build "$work/build" -j "$(nproc)" >"$work/build.log" 2>&1 ||
    { grep -m5 -B2 -A10 'error' "$work/build.log" >&2; tail -20 "$work/build.log" >&2; return 1; }
  cmake --install "$work/build" >"$work/install.log" 2>&1 || { tail -20 "$work/install.log" >&2; return 1; }
  echo "Qt $version for Windows built in $((SECONDS - start)) s" >"$prefix/.complete"
  cat "$prefix/.complete" >&2
  rm -rf "$work"
  echo "$prefix"
}

# libjpeg-turbo as a DLL, from Debian's source of the version the Linux build links.
ormelin_win_build_jpeg() {
  local version prefix
  version=$(ormelin_win_source_version libjpeg62-turbo-dev)
  prefix="$ORMELIN_WIN_CACHE/libjpeg-turbo-${version//:/_}"
  if [ -f "$prefix/.complete" ]; then
    echo "$prefix"
    return 0
  fi
  echo "== Building libjpeg-turbo $version for Windows into $prefix" >&2
  local work="$ORMELIN_WIN_CACHE/work/libjpeg-turbo-${version//:/_}" start=$SECONDS
  rm -rf "$work" "$prefix"
  mkdir -p "$work"
  ormelin_win_unpack libjpeg-turbo "$version" "$work/src"
  # No SIMD: it needs nasm, and the program only reads JPEG headers.
  cmake -S "$work/src" -B "$work/build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$ORMELIN_WIN_TOOLCHAIN" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DENABLE_SHARED=ON -DENABLE_STATIC=OFF -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF \
    >"$work/configure.log" 2>&1 || { tail -40 "$work/configure.log" >&2; return 1; }
  cmake --build "$work/build" -j "$(nproc)" >"$work/build.log" 2>&1 ||
    { tail -40 "$work/build.log" >&2; return 1; }
  cmake --install "$work/build" >"$work/install.log" 2>&1 || { tail -20 "$work/install.log" >&2; return 1; }
  echo "libjpeg-turbo $version for Windows built in $((SECONDS - start)) s" >"$prefix/.complete"
  rm -rf "$work"
  echo "$prefix"
}
