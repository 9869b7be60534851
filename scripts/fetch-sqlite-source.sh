#!/usr/bin/env bash
# Fetches Debian's own source package of the SQLite the machine has installed (the
# version of libsqlite3-0), applies our typed-affinity patch and writes the engine's
# single-file form into DEST: sqlite3.c, sqlite3.h and sqlite3ext.h. The package lists
# and the download live under DEST with a sources list of our own, so the machine's apt
# configuration is untouched. A DEST already built from the same version and patch is
# left as it is. On failure it says so in one line and exits 1.
#   scripts/fetch-sqlite-source.sh DEST PATCH
set -euo pipefail

dest=$1
patch_file=$2

fail() {
    echo "fetch-sqlite-source: $*" >&2
    exit 1
}

version=$(dpkg-query -W -f='${source:Version}' libsqlite3-0 2>/dev/null) ||
    fail "libsqlite3-0 is not installed (scripts/setup.sh installs it)"
stamp="$version $(sha256sum "$patch_file" | cut -d' ' -f1)"
if [ -f "$dest/stamp" ] && [ "$(cat "$dest/stamp")" = "$stamp" ] && [ -f "$dest/sqlite3.c" ]; then
    exit 0
fi

codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
[ -n "$codename" ] || fail "cannot tell the Debian release from /etc/os-release"
for tool in apt-get dpkg-source tclsh make cc patch; do
    command -v "$tool" >/dev/null || fail "$tool is missing (scripts/setup.sh installs it)"
done

work="$dest/fetch"
rm -rf "$work"
mkdir -p "$work/lists/partial" "$work/cache/archives/partial" "$work/src"
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
cat >"$work/sources.list" <<SOURCES
deb-src [signed-by=$keyring] http://deb.debian.org/debian $codename main
deb-src [signed-by=$keyring] http://deb.debian.org/debian $codename-updates main
deb-src [signed-by=$keyring] http://deb.debian.org/debian-security $codename-security main
SOURCES
apt_options=(-o "Dir::Etc::SourceList=$work/sources.list" -o Dir::Etc::SourceParts=/dev/null
    -o "Dir::State::Lists=$work/lists" -o "Dir::Cache=$work/cache" -o Debug::NoLocking=1
    -o APT::Sandbox::User=root)

log="$work/log"
apt-get "${apt_options[@]}" -qq update >"$log" 2>&1 ||
    fail "apt-get update of Debian's source lists failed (see $log)"
(cd "$work/src" && apt-get "${apt_options[@]}" -qq source --download-only "sqlite3=$version") >>"$log" 2>&1 ||
    fail "could not fetch Debian's source package sqlite3 $version (see $log)"
(cd "$work/src" && dpkg-source -x ./*.dsc tree) >>"$log" 2>&1 ||
    fail "could not unpack Debian's source package sqlite3 $version (see $log)"
(cd "$work/src/tree" && patch -p1 --quiet <"$patch_file") >>"$log" 2>&1 ||
    fail "our typed-affinity patch does not apply to sqlite3 $version (see $log)"
mkdir -p "$work/build"
(cd "$work/build" && ../src/tree/configure --disable-tcl && make sqlite3.c) >>"$log" 2>&1 ||
    fail "could not make the single-file engine of sqlite3 $version (see $log)"
cp "$work/build/sqlite3.c" "$work/build/sqlite3.h" "$work/src/tree/src/sqlite3ext.h" "$dest/"
rm -rf "$work"
echo "$stamp" >"$dest/stamp"
