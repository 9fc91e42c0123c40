#!/bin/sh
# cmake/OrmelinVersion.cmake on trees of its own: the version alone without git, the commit count
# and hash in a git tree, and versions that dpkg orders as the commits are ordered.
set -eu
module=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

version_of() {
  cmake -DVERSION=1.2.3 -DDIR="$1" -P "$module" 2>&1
}

commit() {
  echo "$2" >>"$1/file"
  git -C "$1" add file
  git -C "$1" -c user.name=T -c user.email=t@example.invalid commit -q -m "$2"
}

# expect NAME GOT WANTED
expect() {
  [ "$2" = "$3" ] || fail "$1: '$2', not '$3'"
}

mkdir "$work/plain"
expect "a tree without git" "$(version_of "$work/plain")" "1.2.3"

git init -q "$work/repo"
commit "$work/repo" one
commit "$work/repo" two
hash2=$(git -C "$work/repo" rev-parse --short=7 HEAD)
v2=$(version_of "$work/repo")
expect "a tree of two commits" "$v2" "1.2.3+git2.$hash2"

commit "$work/repo" three
hash3=$(git -C "$work/repo" rev-parse --short=7 HEAD)
v3=$(version_of "$work/repo")
expect "after a third commit" "$v3" "1.2.3+git3.$hash3"
dpkg --compare-versions "$v3" gt "$v2" || fail "dpkg does not take $v3 for later than $v2"
dpkg --compare-versions "$v2" gt "1.2.3" || fail "dpkg does not take $v2 for later than 1.2.3"

# A commit's hash never decides the order: ten commits sort above nine whatever the hashes.
dpkg --compare-versions "1.2.3+git10.0000000" gt "1.2.3+git9.fffffff" ||
  fail "dpkg orders by hash, not by count"

mkdir "$work/repo/sub"
expect "a folder inside another repository" "$(version_of "$work/repo/sub")" "1.2.3"

# A checkout of an older commit goes back to its version.
git -C "$work/repo" checkout -q HEAD~1
expect "an older commit checked out" "$(version_of "$work/repo")" "$v2"

if [ "$failures" -gt 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "version: all cases pass"
