# Shared by the checks that install the package (check-package, check-stations): one at a time
# on a machine, simulators that end with the check, and the machine left with the packages it
# had. Needs common.sh.
# shellcheck shell=bash

ORMELIN_FLASHCHECK=$ORMELIN_ROOT/scripts/lib/flashcheck.py

# Builds the package from the dev build, only what it holds, and prints its path. An older
# version's package is removed, so that build/package/ormelin_*.deb names one file.
ormelin_package() {
  # The changelog's and man pages' date is the last commit's, so that the same commit packs the
  # same files whenever it is built.
  if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    SOURCE_DATE_EPOCH=$(git -C "$ORMELIN_ROOT" log -1 --format=%ct 2>/dev/null || date +%s)
    export SOURCE_DATE_EPOCH
  fi
  ormelin_build dev package-contents >&2
  rm -f "$ORMELIN_ROOT"/build/package/ormelin_*.deb
  (cd "$ORMELIN_ROOT" && cpack --preset deb >&2)
  local version arch
  version=$(ormelin_built_version)
  arch=$(dpkg --print-architecture)
  echo "$ORMELIN_ROOT/build/package/ormelin_${version}_${arch}.deb"
}

# The version of the dev build, the one its programs print and its packages carry.
ormelin_built_version() {
  sed -n 's/^ORMELIN_VERSION_FULL:INTERNAL=//p' "$ORMELIN_ROOT/build/dev/CMakeCache.txt"
}

# Installing needs root, and two checks installing and removing the same package at once would
# pull it from under each other: the second waits for the first.
ormelin_package_check_begin() {
  if [ "$(id -u)" -ne 0 ]; then
    echo "This check installs the package with apt-get: run it as root." >&2
    exit 1
  fi
  mkdir -p /run/lock
  exec 9>/run/lock/ormelin-package-check.lock
  flock 9
  ORMELIN_PACKAGES_BEFORE=$(ormelin_installed_packages)
  ORMELIN_WAS_INSTALLED=no
  grep -qx ormelin <<<"$ORMELIN_PACKAGES_BEFORE" && ORMELIN_WAS_INSTALLED=yes
  ORMELIN_SIMS=()
  ORMELIN_CHECK_DIR=$(mktemp -d)
  trap ormelin_package_check_end EXIT
}

ormelin_installed() {
  [[ $(dpkg-query -W -f='${db:Status-Abbrev}' "$1" 2>/dev/null) == ii* ]]
}

ormelin_installed_packages() {
  dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' | awk '$1 == "ii" { print $2 }' | sort
}

ormelin_apt() {
  DEBIAN_FRONTEND=noninteractive apt-get -y -q -o DPkg::Lock::Timeout=300 "$@"
}

# Whatever happened: the simulators stopped, the package and anything installed for it purged,
# and a package that was installed before the check installed again, at the version just built.
ormelin_package_check_end() {
  local status=$? pid added
  for pid in "${ORMELIN_SIMS[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  if ormelin_installed ormelin; then
    ormelin_apt purge ormelin >/dev/null
  fi
  added=$(comm -13 <(echo "$ORMELIN_PACKAGES_BEFORE") <(ormelin_installed_packages))
  if [ -n "$added" ]; then
    # shellcheck disable=SC2086
    ormelin_apt purge $added >/dev/null
  fi
  if [ "$ORMELIN_WAS_INSTALLED" = yes ] && [ -n "${ORMELIN_DEB:-}" ]; then
    echo "ormelin was installed before the check: installed again from $ORMELIN_DEB"
    ormelin_apt install "$ORMELIN_DEB" >/dev/null
  fi
  if [ "$(ormelin_installed_packages)" != "$ORMELIN_PACKAGES_BEFORE" ]; then
    echo "The installed packages differ from those before the check:" >&2
    diff <(echo "$ORMELIN_PACKAGES_BEFORE") <(ormelin_installed_packages) >&2 || true
    status=1
  fi
  rm -rf "$ORMELIN_CHECK_DIR"
  exit "$status"
}

# ormelin_start_sim SIM DUMP [OPTION...]: starts SIM (a tarviks-sim) storing into DUMP, and
# sets ORMELIN_SIM_PORT to its port once it has one.
ormelin_start_sim() {
  local sim=$1 dump=$2 out
  shift 2
  out=$(mktemp -p "$ORMELIN_CHECK_DIR" sim.XXXXXX)
  "$sim" --dump "$dump" "$@" >"$out" &
  ORMELIN_SIMS+=($!)
  for _ in $(seq 100); do
    grep -q '^port: ' "$out" && break
    sleep 0.1
  done
  ORMELIN_SIM_PORT=$(sed -n 's/^port: //p' "$out")
  [ -n "$ORMELIN_SIM_PORT" ] || ormelin_fail "$sim did not start"
}

# ormelin_demo_files DIR: the demo's list and objects in DIR, the list naming them relative to
# DIR, as a list copied to another machine must.
# Called as $(...), where a failing step would not end the script: each step's failure ends the
# function with it, so the caller stops instead of running with no list.
ormelin_demo_files() {
  local dir=$1 list
  ormelin_build dev ormelin-demo-assets >&2 || return 1
  "$ORMELIN_ROOT/build/dev/tools/ormelin-demo-assets" "$dir" >/dev/null || return 1
  list=$(find "$dir" -maxdepth 1 -name '*.orm')
  [ -n "$list" ] || { echo "no demo list in $dir" >&2; return 1; }
  python3 "$ORMELIN_FLASHCHECK" relative "$list" "$list" || return 1
  rm -f "$dir/ormelin.ini"
  echo "$list"
}

ormelin_fail() {
  echo "FAILED: $*" >&2
  exit 1
}
