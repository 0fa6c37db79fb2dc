#!/usr/bin/env bash
# The README's commands on a fresh machine: a minimal Debian root (debootstrap --variant=minbase
# of the release this machine runs, from this machine's apt source: no compiler, JDK or CMake),
# entered with chroot, where they run as a new user would run them:
#
#   1. as root, in root's clone: bash scripts/demo.sh (it installs its --build packages);
#   2. as the user mavu, in a clone of their own: the README's install: the products built
#      (MAVUKEY_DEPS=--build bash scripts/build.sh), cmake --install into $HOME/.local, and a
#      Java program outside the clone with only the installed jar on its class path;
#   3. the package: cpack first without the packaging group (it must stop and name it), then
#      bash scripts/deps.sh --package as root, (cd build && cpack -G DEB) as the user,
#      apt-get install ./build/packages/mavukey_..._amd64.deb as root (and its -dbgsym .ddeb,
#      then dpkg --verify of both), and mavukey and a Java program outside the clone with the
#      packaged jar. After each install the JUnit extension's files are checked beside the jar.
#
# Needs root (debootstrap, chroot, mounts) and the Debian package debootstrap. Works in
# FRESH_DIR (default build-fresh/): the root is made anew each run from a cached copy
# (cache/minbase-CODENAME.tar) and the packages it downloads are kept in cache/archives/, so a
# second run downloads nothing. Everything mounted is unmounted on exit, also on failure.
#
#   scripts/fresh-machine.sh
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD
fresh=$(realpath -m "${FRESH_DIR:-build-fresh}")
root=$fresh/root
cache=$fresh/cache
start=$SECONDS

step() {
    printf '\n== fresh machine: %s (%ds)\n' "$*" $((SECONDS - start))
}
fail() {
    echo "FAILED: fresh machine: $*" >&2
    exit 1
}
[ "$(id -u)" = 0 ] || fail "needs root (debootstrap, chroot and mounts)"
command -v debootstrap >/dev/null || fail "debootstrap is missing: bash scripts/deps.sh --fresh"

# The release this machine runs, and the archive its apt takes it from (the first source of
# type deb whose suites name the release and whose components hold main).
codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
[ -n "$codename" ] || fail "/etc/os-release names no VERSION_CODENAME"
mirror=
for list in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$list" ] || continue
    mirror=$(awk -v suite="$codename" '$1 == "deb" {
        i = 2; if ($2 ~ /^\[/) { while ($i !~ /\]$/) i++; i++ }
        if ($(i + 1) == suite) { print $i; exit } }' "$list")
    [ -z "$mirror" ] || break
done
if [ -z "$mirror" ]; then
    for list in /etc/apt/sources.list.d/*.sources; do
        [ -f "$list" ] || continue
        mirror=$(awk -v suite="$codename" '
            function flush() {
                if (types ~ /(^| )deb( |$)/ && (" " suites " ") ~ (" " suite " ") && components ~ /main/) {
                    split(uris, u, " "); print u[1]; found = 1; exit
                }
                types = uris = suites = components = ""
            }
            /^[ \t]*$/ { flush(); next }
            /^Types:/ { sub(/^Types:[ \t]*/, ""); types = $0 }
            /^URIs:/ { sub(/^URIs:[ \t]*/, ""); uris = $0 }
            /^Suites:/ { sub(/^Suites:[ \t]*/, ""); suites = $0 }
            /^Components:/ { sub(/^Components:[ \t]*/, ""); components = $0 }
            END { if (!found) flush() }' "$list")
        [ -z "$mirror" ] || break
    done
fi
[ -n "$mirror" ] || fail "no apt source of $codename main in /etc/apt/sources.list(.d)"

# Unmounts whatever is mounted below the root, deepest first.
unmount_all() {
    local mounts
    mounts=$(findmnt -rn -o TARGET | grep -F "$root/" | sort -r || true)
    [ -n "$mounts" ] || return 0
    while read -r target; do
        umount "$target" 2>/dev/null || umount -l "$target"
    done <<<"$mounts"
}
trap unmount_all EXIT

step "minimal root of $codename"
mkdir -p "$cache/archives"
unmount_all
rm -rf --one-file-system "$root"
if [ ! -f "$cache/minbase-$codename.tar" ]; then
    debootstrap --variant=minbase "$codename" "$root.new" "$mirror" >"$fresh/debootstrap.log" 2>&1 || {
        tail -n 30 "$fresh/debootstrap.log" >&2
        fail "debootstrap (log: $fresh/debootstrap.log)"
    }
    tar -C "$root.new" -cf "$cache/minbase-$codename.tar.tmp" .
    mv "$cache/minbase-$codename.tar.tmp" "$cache/minbase-$codename.tar"
    rm -rf --one-file-system "$root.new"
fi
mkdir -p "$root"
tar -C "$root" -xf "$cache/minbase-$codename.tar"
# What the new machine is given: this machine's apt sources (so that it sees the same package
# versions) and name resolution; downloaded packages are kept for the next run.
rm -f "$root/etc/apt/sources.list"
for list in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    [ -f "$list" ] || continue
    mkdir -p "$root$(dirname "$list")"
    cp "$list" "$root$list"
done
cp /etc/resolv.conf "$root/etc/resolv.conf"
mount -t proc proc "$root/proc"
mount --bind /dev "$root/dev"
mount --bind /dev/pts "$root/dev/pts"
mount --bind "$cache/archives" "$root/var/cache/apt/archives"
for tool in cmake javac g++ mvn file dpkg-shlibdeps; do
    if chroot "$root" sh -c "command -v $tool" >/dev/null 2>&1; then
        fail "the minimal root already has $tool"
    fi
done

# Runs a command line in the root: as root (as_root) or as the user mavu (as_user), in a login
# environment of that user's own.
as_root() {
    chroot "$root" env -i HOME=/root USER=root LANG=C.UTF-8 TERM=dumb \
        PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        bash -c "set -euo pipefail; $1"
}
as_user() {
    chroot --userspec=mavu:mavu "$root" env -i HOME=/home/mavu USER=mavu LANG=C.UTF-8 TERM=dumb \
        PATH=/home/mavu/.local/bin:/usr/local/bin:/usr/bin:/bin \
        bash -c "set -euo pipefail; cd /home/mavu; $1"
}
as_root "useradd --create-home --shell /bin/bash mavu"
# The clones: the files of this working tree that git tracks or would track (a tracked file
# deleted in the working tree is left out).
clone() {
    mkdir -p "$1"
    git -C "$source_dir" ls-files -z --cached --others --exclude-standard |
        tar -C "$source_dir" --null -T - --ignore-failed-read -cf - 2>/dev/null | tar -C "$1" -xf -
}
clone "$root/root/mavukey"
clone "$root/home/mavu/mavukey"
as_root "chown -R mavu:mavu /home/mavu/mavukey"

step "Quick start, as root: bash scripts/demo.sh"
as_root "cd /root/mavukey && bash scripts/demo.sh" >"$fresh/demo.log" 2>&1 || {
    tail -n 40 "$fresh/demo.log" >&2
    fail "bash scripts/demo.sh (log: $fresh/demo.log)"
}
grep -q '1234567' "$fresh/demo.log" || fail "the demo shows no box (log: $fresh/demo.log)"
tail -n 5 "$fresh/demo.log"

step "Installing, as the user: build the products, cmake --install into \$HOME/.local"
as_user "cd mavukey && MAVUKEY_DEPS=--build bash scripts/build.sh && cmake --install build --prefix \$HOME/.local" \
    >"$fresh/install.log" 2>&1 || {
    tail -n 40 "$fresh/install.log" >&2
    fail "the user's build and cmake --install (log: $fresh/install.log)"
}
# A Java program outside the clone with only the installed jar (the example of the docs).
run_java() {
    local who=$1 jar=$2 out
    out=$($who "mkdir -p \$HOME/app-$3 && cd \$HOME/app-$3 &&
        cp /home/mavu/mavukey/java/examples/BoxTour.java . &&
        java -cp $jar -Dcom.mavu.runtime=simulator BoxTour.java" 2>&1) ||
        fail "BoxTour.java with $jar: $out"
    [[ $out == *'decrypts it to "sixteen bytes..."'* ]] || fail "BoxTour.java with $jar printed: $out"
    echo "BoxTour.java with only $jar: ok"
}
# The JUnit extension beside the jar, as the README's install table lists it.
check_junit_files() {
    local share=$1 version
    version=$(sed -n 's/^project(mavukey VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")
    for file in java/mavukey-junit-$version.jar java/mavukey-junit.jar \
        maven-repo/com/mavu/mavukey-junit/$version/mavukey-junit-$version.pom \
        maven-repo/com/mavu/mavukey-junit/$version/mavukey-junit-$version.jar \
        maven-repo/com/mavu/mavukey-junit/$version/mavukey-junit-$version-sources.jar \
        maven-repo/com/mavu/mavukey-junit/$version/mavukey-junit-$version-javadoc.jar; do
        [ -e "$share/$file" ] || fail "no $share/$file"
    done
    echo "mavukey-junit in $share: jar, link, Maven layout"
}
run_java as_user '$HOME/.local/share/java/mavukey.jar' prefix
check_junit_files "$root/home/mavu/.local/share"
out=$(as_user "MAVUKEY_RUNTIME=simulator mavukey boxes") || fail "\$HOME/.local/bin/mavukey boxes: $out"
[[ $out == *1234567* ]] || fail "mavukey boxes lists no box 1234567: $out"

step "the package without the packaging group: cpack must stop and say what is missing"
status=0
out=$(as_user "cd mavukey/build && cpack -G DEB" 2>&1) || status=$?
[ "$status" != 0 ] || fail "cpack built a package without dpkg-shlibdeps and file: $out"
[[ $out == *"scripts/deps.sh --package"* ]] || fail "cpack failed without naming the packaging group: $out"
echo "cpack without dpkg-dev: refused ($status), names scripts/deps.sh --package"

step "the package: deps.sh --package (root), cpack (user), apt-get install (root)"
as_root "cd /root/mavukey && bash scripts/deps.sh --package" >"$fresh/package.log" 2>&1 || {
    tail -n 20 "$fresh/package.log" >&2
    fail "bash scripts/deps.sh --package"
}
as_user "cd mavukey && (cd build && cpack -G DEB)" >>"$fresh/package.log" 2>&1 || {
    tail -n 20 "$fresh/package.log" >&2
    fail "(cd build && cpack -G DEB) (log: $fresh/package.log)"
}
deb=$(cd "$root/home/mavu/mavukey" && ls build/packages/mavukey_*_amd64.deb)
[ -n "$deb" ] || fail "cpack left no build/packages/mavukey_*_amd64.deb"
as_root "cd /home/mavu/mavukey && DEBIAN_FRONTEND=noninteractive apt-get install -y -q ./$deb" \
    >>"$fresh/package.log" 2>&1 || {
    tail -n 20 "$fresh/package.log" >&2
    fail "apt-get install ./$deb (log: $fresh/package.log)"
}
echo "installed $deb: Depends $(dpkg-deb -f "$root/home/mavu/mavukey/$deb" Depends)"
# Its debug symbols beside it; then every installed file matches its package's md5sums.
dbgsym=${deb/\/mavukey_/\/mavukey-dbgsym_}
dbgsym=${dbgsym%.deb}.ddeb
as_root "cd /home/mavu/mavukey && DEBIAN_FRONTEND=noninteractive apt-get install -y -q ./$dbgsym" \
    >>"$fresh/package.log" 2>&1 || {
    tail -n 20 "$fresh/package.log" >&2
    fail "apt-get install ./$dbgsym (log: $fresh/package.log)"
}
out=$(as_root "dpkg --verify mavukey mavukey-dbgsym" 2>&1) || fail "dpkg --verify: $out"
[ -z "$out" ] || fail "dpkg --verify of the installed packages reports: $out"
echo "installed $dbgsym; dpkg --verify mavukey mavukey-dbgsym: no differences"
out=$(as_user "/usr/bin/mavukey --version") || fail "/usr/bin/mavukey --version: $out"
echo "/usr/bin/mavukey --version: $out"
run_java as_user /usr/share/java/mavukey.jar package
check_junit_files "$root/usr/share"

step "done"
echo "-- fresh-machine stage: $((SECONDS - start))s"
