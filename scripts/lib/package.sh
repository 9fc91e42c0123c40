# Shared by the checks that install the package (check-package, check-stations): one at a time
# on a machine, simulators that end with the check, and the machine left with the packages it
# had. Needs common.sh.
# shellcheck shell=bash

ORMELIN_FLASHCHECK=$ORMELIN_ROOT/scripts/lib/flashcheck.py

# Builds both packages from the dev build, only what they hold, and prints their paths,
# ormelin-flash's first. Older versions' packages are removed, so that
# build/package/ormelin-flash_*.deb and ormelin_*.deb name one file each.
ormelin_package() {
  # The changelog's and man pages' date is the last commit's, so that the same commit packs the
  # same files whenever it is built.
  if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    SOURCE_DATE_EPOCH=$(git -C "$ORMELIN_ROOT" log -1 --format=%ct 2>/dev/null || date +%s)
    export SOURCE_DATE_EPOCH
  fi
  ormelin_build dev package-contents >&2
  rm -f "$ORMELIN_ROOT"/build/package/ormelin_*.deb "$ORMELIN_ROOT"/build/package/ormelin-flash_*.deb
  (cd "$ORMELIN_ROOT" && cpack --preset deb >&2)
  ormelin_deb ormelin-flash
  ormelin_deb ormelin
}

# ormelin_deb NAME: the path of package NAME (ormelin-flash or ormelin) of the dev build.
ormelin_deb() {
  echo "$ORMELIN_ROOT/build/package/${1}_$(ormelin_built_version)_$(dpkg --print-architecture).deb"
}

# The version of the dev build, the one its programs print and its packages carry.
ormelin_built_version() {
  sed -n 's/^ORMELIN_VERSION_FULL:INTERNAL=//p' "$ORMELIN_ROOT/build/dev/CMakeCache.txt"
}

# The project's packages, the window's last so that it is removed first.
ORMELIN_OWN_PACKAGES=(ormelin-flash ormelin)

# Installing needs root, and two checks installing and removing the same packages at once would
# pull them from under each other: the second waits for the first.
ormelin_package_check_begin() {
  if [ "$(id -u)" -ne 0 ]; then
    echo "This check installs the packages with apt-get: run it as root." >&2
    exit 1
  fi
  mkdir -p /run/lock
  exec 9>/run/lock/ormelin-package-check.lock
  flock 9
  ORMELIN_PACKAGES_BEFORE=$(ormelin_installed_packages)
  ORMELIN_OWN_BEFORE=()
  local p
  for p in "${ORMELIN_OWN_PACKAGES[@]}"; do
    grep -qx "$p" <<<"$ORMELIN_PACKAGES_BEFORE" && ORMELIN_OWN_BEFORE+=("$p")
  done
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

# Packages installed as another's dependency that nothing needs any more.
ormelin_orphans() {
  apt-get --simulate autoremove 2>/dev/null | awk '$1 == "Remv" { print $2 }' | sort
}

ormelin_apt() {
  DEBIAN_FRONTEND=noninteractive apt-get -y -q -o DPkg::Lock::Timeout=300 "$@"
}

# ormelin_purge_own: the project's packages purged, and then what they pulled in: the packages
# installed since the check began that nothing needs any more. Not `apt-get purge --autoremove`:
# that would take every package nothing needs, also those left so before the check, and those
# that somebody else installed and removed again meanwhile.
ormelin_purge_own() {
  local own=() p pulled
  for p in "${ORMELIN_OWN_PACKAGES[@]}"; do
    ormelin_installed "$p" && own=("$p" "${own[@]}")
  done
  if [ ${#own[@]} -gt 0 ]; then
    ormelin_apt purge "${own[@]}" >/dev/null
  fi
  pulled=$(comm -12 <(ormelin_orphans) \
    <(comm -13 <(echo "$ORMELIN_PACKAGES_BEFORE") <(ormelin_installed_packages)))
  if [ -n "$pulled" ]; then
    echo "purging what the check pulled in:" $pulled
    # shellcheck disable=SC2086
    ormelin_apt purge $pulled >/dev/null
  fi
}

# Whatever happened: the simulators stopped, the project's packages and what they pulled in
# purged, and those of them installed before the check installed again, at the version just
# built. Packages that somebody else installed meanwhile stay; a package that was there before
# and is gone fails the check.
ormelin_package_check_end() {
  local status=$? pid p missing added
  for pid in "${ORMELIN_SIMS[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  ormelin_purge_own
  if [ ${#ORMELIN_OWN_BEFORE[@]} -gt 0 ]; then
    echo "${ORMELIN_OWN_BEFORE[*]} installed before the check: installed again as built"
    local debs=()
    for p in "${ORMELIN_OWN_BEFORE[@]}"; do
      debs+=("$(ormelin_deb "$p")")
    done
    ormelin_apt install "${debs[@]}" >/dev/null
  fi
  missing=$(comm -23 <(echo "$ORMELIN_PACKAGES_BEFORE") <(ormelin_installed_packages))
  if [ -n "$missing" ]; then
    echo "Packages installed before the check are gone:" $missing >&2
    status=1
  fi
  added=$(comm -13 <(echo "$ORMELIN_PACKAGES_BEFORE") <(ormelin_installed_packages))
  for p in "${ORMELIN_OWN_PACKAGES[@]}"; do
    if grep -qx "$p" <<<"$added"; then
      echo "The check left $p installed" >&2
      status=1
    fi
  done
  if [ -n "$added" ]; then
    echo "installed by others during the check, left as they are:" $added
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
