#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian packages from debian/ as a distribution would, and checks them: a clean
# copy of the tree (the files git tracks, as they stand), `dpkg-buildpackage -us -uc -b` in
# it, lintian --pedantic on the result (an error or a warning fails; the other tags are
# shown), the files and control fields of kqencode, libkqformat2 and libkqformat-dev
# (Multi-Arch, the definitions file a conffile in /etc/kqencode, the shared library's shlibs
# and the development package's dependency on it), hardened programs, and then the packages
# unpacked into a scratch root (dpkg -x): a round trip through the programs there with the
# root's definitions file, and examples/ built against the root (check_example.sh).
#
# Usage: scripts/check_debian.sh
# Needs dpkg-dev, debhelper, lintian, git, the Build-Depends of debian/control, pkgconf, make.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export LC_ALL=C

fail() {
    echo "check_debian.sh: $*" >&2
    exit 1
}
for tool in dpkg-buildpackage dpkg-checkbuilddeps lintian git; do
    command -v "$tool" > /dev/null || fail "$tool is needed (apt-get install dpkg-dev debhelper lintian git)"
done

# The clean copy: what git tracks, nothing built or left over.
mkdir "$work/src"
(cd "$top" && git ls-files -z | while IFS= read -r -d '' path; do [[ -e $path || -L $path ]] && printf '%s\0' "$path"; done |
    tar --null -T - -cf -) | tar -xf - -C "$work/src"
(cd "$work/src" && dpkg-checkbuilddeps) || fail "the Build-Depends of debian/control are not all installed"
(cd "$work/src" && dpkg-buildpackage -us -uc -b) > "$work/build.log" 2>&1 ||
    { tail -40 "$work/build.log" >&2; fail "dpkg-buildpackage failed (the whole log: run it in a copy by hand)"; }
changes=$(ls "$work"/kqencode_*.changes)
echo "ok: dpkg-buildpackage -us -uc -b in a clean copy: $(cd "$work" && echo *.deb)"

lint_status=0
lint=$(lintian --pedantic --display-info --fail-on error,warning "$changes" 2>&1) || lint_status=$?
grep -v '^running with root privileges' <<< "$lint" | sed 's/^/lintian: /' || true
((lint_status == 0)) || fail "lintian finds errors or warnings (status $lint_status)"
if grep -E -q 'hardening-no-(bindnow|relro|pie|fortify)' <<< "$lint"; then fail "lintian finds a program without its hardening"; fi
echo "ok: lintian --pedantic finds no error and no warning"

deb_of() { ls "$work/$1"_*.deb; }
# The package's files, links with their targets, in the order of the paths; directories left out.
listing_of() {
    dpkg-deb -c "$1" | awk '$1 !~ /^d/ {
        path = $6; sub(/^\.\//, "", path); line = path; if (substr($1, 1, 1) == "l") line = line " -> " $8; print line }' | sort
}
arch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
diff <(sort <<EOF_FILES
etc/kqencode/KQENCODE.CFG
usr/bin/kqdecode
usr/bin/kqencode
usr/share/doc/kqencode/changelog.Debian.gz
usr/share/doc/kqencode/copyright
usr/share/lintian/overrides/kqencode
usr/share/man/man1/kqdecode.1.gz
usr/share/man/man1/kqencode.1.gz
EOF_FILES
) <(listing_of "$(deb_of kqencode)") || fail "the files of kqencode are not the expected ones"
diff <(sort <<EOF_FILES
usr/lib/$arch/libkqformat.so.2 -> libkqformat.so.2.0.0
usr/lib/$arch/libkqformat.so.2.0.0
usr/share/doc/libkqformat2/changelog.Debian.gz
usr/share/doc/libkqformat2/copyright
usr/share/lintian/overrides/libkqformat2
EOF_FILES
) <(listing_of "$(deb_of libkqformat2)") || fail "the files of libkqformat2 are not the expected ones"
# Its headers apart: check_installed_headers.sh checks them below.
diff <(sort <<EOF_FILES
usr/lib/$arch/cmake/kqformat/kqformatConfig.cmake
usr/lib/$arch/cmake/kqformat/kqformatConfigVersion.cmake
usr/lib/$arch/cmake/kqformat/kqformatTargets-none.cmake
usr/lib/$arch/cmake/kqformat/kqformatTargets.cmake
usr/lib/$arch/libkqformat.a
usr/lib/$arch/libkqformat.so -> libkqformat.so.2
usr/lib/$arch/pkgconfig/kqformat.pc
usr/share/doc/libkqformat-dev/changelog.Debian.gz
usr/share/doc/libkqformat-dev/copyright
usr/share/lintian/overrides/libkqformat-dev
EOF_FILES
) <(listing_of "$(deb_of libkqformat-dev)" | grep -v '^usr/include/') || fail "the files of libkqformat-dev are not the expected ones"
# package field value
while read -r package field value; do
    [[ $(dpkg-deb -f "$(deb_of "$package")" "$field") == "$value" ]] || fail "$package: $field is not $value"
done <<'EOF_FIELDS'
kqencode Multi-Arch foreign
kqencode Section utils
libkqformat2 Multi-Arch same
libkqformat2 Section libs
libkqformat2 Source kqencode
libkqformat-dev Multi-Arch same
libkqformat-dev Section libdevel
libkqformat-dev Source kqencode
EOF_FIELDS
for package in kqencode libkqformat2 libkqformat-dev; do
    for field in Version Maintainer Homepage Description; do
        [[ -n $(dpkg-deb -f "$(deb_of "$package")" "$field") ]] || fail "$package has no $field field"
    done
done
[[ $(dpkg-deb -f "$(deb_of kqencode)" Version) == *-* ]] || fail "kqencode has no Debian revision"
[[ $(dpkg-deb -f "$(deb_of kqencode)" Depends) == *libgmime* ]] || fail "kqencode does not depend on GMime"
# The programs carry the static library: they need no libkqformat2.
[[ $(dpkg-deb -f "$(deb_of kqencode)" Depends) != *libkqformat* ]] || fail "kqencode depends on the shared library"
[[ $(dpkg-deb -I "$(deb_of kqencode)" conffiles) == /etc/kqencode/KQENCODE.CFG ]] ||
    fail "/etc/kqencode/KQENCODE.CFG is not the conffile of kqencode"
# The shared library: programs built on it depend on the version they were built with; the
# development files go with the library of their own version.
version=$(dpkg-deb -f "$(deb_of libkqformat2)" Version)
[[ $(dpkg-deb -I "$(deb_of libkqformat2)" shlibs) == "libkqformat 2 libkqformat2 (>= ${version%-*})" ]] ||
    fail "the shlibs file of libkqformat2 is not 'libkqformat 2 libkqformat2 (>= ${version%-*})'"
[[ $(dpkg-deb -f "$(deb_of libkqformat-dev)" Depends) == *"libkqformat2 (= $version)"* ]] ||
    fail "libkqformat-dev does not depend on libkqformat2 (= $version)"
echo "ok: files and control fields of the three packages; /etc/kqencode/KQENCODE.CFG a conffile; libkqformat2's shlibs"

root=$work/root
for package in kqencode libkqformat2 libkqformat-dev; do dpkg -x "$(deb_of "$package")" "$root"; done
bash "$top/scripts/check_installed_headers.sh" "$root/usr/include" | sed 's/^/package: /'
for program in "$root/usr/bin/kqencode" "$root/usr/bin/kqdecode"; do
    grep -q '__[a-z]*_chk@' <<< "$(nm -D "$program")" || fail "$program calls none of glibc's checked functions (_FORTIFY_SOURCE)"
done
# The unpacked kqencode reads the root's /etc/kqencode as the user's place: the system's own
# /etc is not this package's.
export XDG_CONFIG_HOME=$root/etc
grep -q "^The file read: $root/etc/kqencode/KQENCODE.CFG$" <<< "$("$root/usr/bin/kqencode" --help)" ||
    fail "kqencode --help does not name the package's definitions file"
mkdir "$work/trip" "$work/trip/rebuilt"
head -c 70000 /dev/urandom > "$work/trip/sample.bin"
for mode in default base85; do
    (cd "$work/trip" && rm -f SAMPLE.* rebuilt/* && "$root/usr/bin/kqencode" -c "$mode" -s 200 sample.bin > /dev/null &&
        cd rebuilt && "$root/usr/bin/kqdecode" -q ../SAMPLE.* > /dev/null) || fail "the round trip in $mode failed"
    cmp -s "$work/trip/sample.bin" "$work/trip/rebuilt/sample.bin" || fail "the file rebuilt in $mode differs"
done
echo "ok: the unpacked programs carry a file through default and base85 and back"
bash "$top/scripts/check_example.sh" --prefix "$root/usr" | sed 's/^/package: /'
echo "ok: $(cd "$work" && echo *.deb): lintian, files, control fields, round trips, example"
