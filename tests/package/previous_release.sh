#!/usr/bin/env bash
# previous_release.sh OUT_DIR: the release before the Debian source package, rebuilt as it shipped: the CPack
# packages of the commit before debian/ came, made from that commit's own tree (in OUT_DIR-build) into OUT_DIR,
# with a Packages index beside them, so that apt in a test root can install them by name.
set -euo pipefail
out=$1
cd "$(dirname "$0")/../.."
first=$(git log --diff-filter=A --format=%H -- debian/control | tail -n1)
[ -n "$first" ] || { echo "previous release: no commit adds debian/control (not a git clone?)" >&2; exit 1; }
previous=$(git rev-parse "$first^")
build=$out-build
rm -rf "$out" "$build"
mkdir -p "$out" "$build/tree"
git archive "$previous" | tar -x -C "$build/tree"
{
  cmake -S "$build/tree" -B "$build/build" -DCMAKE_BUILD_TYPE= -DWIRETALLY_TESTS=OFF -DWIRETALLY_BENCH=OFF &&
    cmake --build "$build/build" -j"$(nproc)" &&
    (cd "$build/build" && cpack -G DEB)
} >"$build/build.log" 2>&1 || { tail -n 30 "$build/build.log" >&2; exit 1; }
mv "$build"/build/*.deb "$out/"
(cd "$out" && dpkg-scanpackages --multiversion . >Packages 2>/dev/null)
echo "previous release: $(git log -1 --format='%h %s' "$previous" | cut -c1-60)...: $(cd "$out" && ls *.deb | tr '\n' ' ')"
