#!/usr/bin/env bash
# Builds the Debian packages into dist/: `deb.sh` for the machine's own architecture, `deb.sh arm64`
# cross-built for 64-bit Arm. The source is copied out of the work tree first, so build folders and
# the packages' own by-products stay out of it; lintian then checks what was built.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
arch=${1:-$(dpkg --print-architecture)}
native=$(dpkg --print-architecture)
dist=$here/dist
say() { echo "deb: $*" >&2; }

bash "$here/scripts/package/install-deps.sh"
build_args=(-b -us -uc)
if [[ $arch != "$native" ]]; then
    overlay=$(bash "$here/scripts/install-deps-arm64.sh" | tail -1)
    export OSTREL_AARCH64_OVERLAY=$overlay
    # -d: umockdev's arm64 development files come from the unpacked overlay, which dpkg does not know.
    # The GStreamer element and the Python package need the target's GStreamer and interpreter, which
    # the cross build does not install: those two packages are built for the machine's own architecture.
    build_args=(-B -us -uc -a "$arch" -d -P nogst,nopython)
fi

# The packages' version is the project's: a changelog that disagrees would ship a wrong version.
project_version=$(sed -n 's/^project(ostrel VERSION \([0-9.]*\).*/\1/p' "$here/CMakeLists.txt")
changelog_version=$(dpkg-parsechangelog -l "$here/debian/changelog" -S Version)
if [[ $project_version != "$changelog_version" ]]; then
    say "debian/changelog is at $changelog_version but the project is at $project_version;" \
        "add a changelog entry for $project_version"
    exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/ostrel-deb.XXXXXX")
trap 'rm -rf "$work"' EXIT
src=$work/ostrel-$project_version
mkdir "$src"
# Only what the project tracks or is about to commit: no build trees, no dist/.
git -C "$here" ls-files -z --cached --others --exclude-standard |
    (cd "$here" && xargs -0 cp --parents -t "$src" 2>/dev/null) || true
say "building for $arch in $src"
(cd "$src" && DEB_BUILD_OPTIONS="nocheck parallel=$(nproc)" dpkg-buildpackage "${build_args[@]}" >"$work/build.log" 2>&1) || {
    tail -60 "$work/build.log" >&2
    say "dpkg-buildpackage failed; the full log was $work/build.log"
    exit 1
}

mkdir -p "$dist"
shopt -s nullglob
debs=()
for deb in "$work"/*_"$arch".deb "$work"/*_all.deb; do
    # Debug symbols stay out of the release folder.
    [[ $deb == *-dbgsym_* ]] && continue
    debs+=("$deb")
    cp "$deb" "$dist/"
    echo "$dist/$(basename "$deb")"
done

# lintian's errors fail the build; its warnings are printed for the record (the README says which are
# left and why).
# lintian warns when run as root, which building here always is.
lintian_out=$(lintian --fail-on error --suppress-tags-from-file "$here/debian/lintian-accepted" \
    "${debs[@]}" 2>&1 | grep -v '^running with root privileges') || true
if grep -q '^E: ' <<<"$lintian_out"; then echo "$lintian_out" >&2; say "lintian reports errors"; exit 1; fi
[[ -z $lintian_out ]] || echo "$lintian_out" >&2
