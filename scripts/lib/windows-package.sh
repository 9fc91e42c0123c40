# The Windows programs as operators get them: a folder with the two programs and every DLL and
# Qt plugin they load, and nothing else, made into a portable zip and an NSIS installer.
# shellcheck shell=bash

# DLLs that Windows itself provides: whatever a program imports that none of our folders holds.
ormelin_win_imports() {
  x86_64-w64-mingw32-objdump -p "$1" | sed -n 's/^\s*DLL Name: //p'
}

# ormelin_win_stage <build dir> <stage dir> <qt prefix> <DLL folders...>: the programs and what
# they need.
ormelin_win_stage() {
  local build=$1 stage=$2 qt=$3; shift 3
  local folders=("$@")
  rm -rf "$stage"
  mkdir -p "$stage/platforms" "$stage/styles" "$stage/imageformats"
  local exe found=0
  for exe in app/ormelin.exe flash/ormelin-flash.exe; do
    if [ -f "$build/$exe" ]; then
      cp "$build/$exe" "$stage/"
      found=$((found + 1))
    fi
  done
  [ "$found" -gt 0 ] || { echo "no Windows program built in $build" >&2; return 1; }
  # The window's platform and style, and the JPEG reader of its picture preview.
  cp "$qt/plugins/platforms/qwindows.dll" "$stage/platforms/"
  cp "$qt/plugins/styles/qwindowsvistastyle.dll" "$stage/styles/"
  cp "$qt/plugins/imageformats/qjpeg.dll" "$stage/imageformats/"
  # Every DLL imported by what is staged, found in our folders, until nothing new is imported.
  local changed=1 file dll dir
  while [ $changed -eq 1 ]; do
    changed=0
    while IFS= read -r -d '' file; do
      while IFS= read -r dll; do
        [ -f "$stage/$dll" ] && continue
        for dir in "${folders[@]}"; do
          if [ -f "$dir/$dll" ]; then
            cp "$dir/$dll" "$stage/"
            changed=1
            break
          fi
        done
      done < <(ormelin_win_imports "$file")
    done < <(find "$stage" -name '*.exe' -print0 -o -name '*.dll' -print0)
  done
}

# ormelin_win_file_lists <stage> <base>: <base>.install.nsh puts every staged file in place,
# <base>.uninstall.nsh removes exactly those, and then their folders, deepest first.
ormelin_win_file_lists() {
  local stage=$1 base=$2 rel dir
  : >"$base.install.nsh"
  : >"$base.uninstall.nsh"
  while IFS= read -r dir; do
    [ "$dir" = . ] && continue
    printf 'CreateDirectory "$INSTDIR\\%s"\n' "${dir#./}" >>"$base.install.nsh"
  done < <(cd "$stage" && find . -type d | sort)
  while IFS= read -r rel; do
    rel=${rel#./}
    dir=$(dirname "$rel")
    local win=${rel//\//\\}
    local windir=${dir//\//\\}
    if [ "$dir" = . ]; then
      printf 'SetOutPath "$INSTDIR"\n' >>"$base.install.nsh"
    else
      printf 'SetOutPath "$INSTDIR\\%s"\n' "$windir" >>"$base.install.nsh"
    fi
    printf 'File "%s/%s"\n' "$stage" "$rel" >>"$base.install.nsh"
    printf 'Delete "$INSTDIR\\%s"\n' "$win" >>"$base.uninstall.nsh"
  done < <(cd "$stage" && find . -type f | sort)
  printf 'SetOutPath "$INSTDIR"\n' >>"$base.install.nsh"
  while IFS= read -r dir; do
    [ "$dir" = . ] && continue
    dir=${dir#./}
    printf 'RMDir "$INSTDIR\\%s"\n' "${dir//\//\\}" >>"$base.uninstall.nsh"
  done < <(cd "$stage" && find . -mindepth 1 -type d | sort -r)
}

# ormelin_win_package <build dir> <qt prefix> <jpeg prefix> <out dir>: the zip and the installer.
ormelin_win_package() {
  local build=$1 qt=$2 jpeg=$3 out=$4
  local version gcc_dir pthread_dir
  version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
  gcc_dir=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libstdc++-6.dll)")
  pthread_dir=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libwinpthread-1.dll)")
  local name="ormelin-$version-windows-x64"
  mkdir -p "$out"
  out=$(cd "$out" && pwd)
  ormelin_win_stage "$build" "$out/$name" "$qt" "$qt/bin" "$jpeg/bin" "$gcc_dir" "$pthread_dir"
  rm -f "$out/$name.zip"
  (cd "$out" && TZ=UTC zip -q -r -X "$name.zip" "$name")
  ormelin_win_file_lists "$out/$name" "$out/$name-files"
  makensis -V2 -DVERSION="$version" -DSTAGE="$out/$name" -DSTAGE_FILES="$out/$name-files" \
    -DOUTFILE="$out/$name-setup.exe" "$ORMELIN_ROOT/cmake/windows/ormelin.nsi" >&2
  echo "$out/$name.zip"
  echo "$out/$name-setup.exe"
}

# ormelin_win_check_installer <setup.exe> <stage dir> <wine prefix>: installs silently into a
# folder of the tests' Wine prefix, checks that every staged file, the Start-menu entry and the
# list file type are there, uninstalls silently and checks that nothing of it is left.
ormelin_win_check_installer() {
  local setup=$1 stage=$2 prefix=$3
  local winerun=("$ORMELIN_ROOT/tests/wine/winerun.py" --prefix "$prefix")
  local dir='C:\OrmelinInstallCheck' folder="$prefix/drive_c/OrmelinInstallCheck"
  local menu="$prefix/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Ормелин"
  (
    export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml=;winemenubuilder.exe=d'
    python3 "${winerun[@]}" --prepare
    trap 'python3 "${winerun[@]}" --finish' EXIT
    rm -rf "$folder"
    # A path with no blank: the installer takes /D= only unquoted, and last.
    wine "$setup" /S "/D=$dir"
    local missing
    missing=$(cd "$stage" && find . -type f | while IFS= read -r f; do
      [ -f "$folder/$f" ] || echo "$f"
    done)
    [ -z "$missing" ] || { echo "not installed: $missing" >&2; exit 1; }
    [ -f "$folder/uninstall.exe" ] && [ -f "$menu/Ормелин.lnk" ] ||
      { echo "no uninstaller or no Start-menu entry" >&2; exit 1; }
    wine reg query 'HKLM\Software\Classes\.orm' 2>/dev/null | grep -q Ormelin.List ||
      { echo "list files are not the window's" >&2; exit 1; }
    # The uninstaller runs from a copy of itself, so that it can remove its own file too.
    wine "$folder/uninstall.exe" /S
    local i
    for i in $(seq 150); do
      [ -e "$folder" ] || break
      sleep 0.2
    done
    if [ -e "$folder" ] || [ -e "$menu" ]; then
      echo "left behind by the uninstaller:" >&2
      find "$folder" "$menu" >&2 2>/dev/null
      exit 1
    fi
    if wine reg query 'HKLM\Software\Classes\.orm' >/dev/null 2>&1; then
      echo "the list file type is left behind" >&2
      exit 1
    fi
    echo "installed and uninstalled silently, nothing left"
  )
}
