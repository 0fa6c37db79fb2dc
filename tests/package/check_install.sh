#!/usr/bin/env bash
# Installs the build and uses what was installed, as a user outside the clone would.
#
#   check_install.sh prefix    BUILD WORK JAVA SOURCE LIBDIR  cmake --install into WORK/prefix
#   check_install.sh build-deb BUILD WORK JAVA SOURCE DEB     CPack builds DEB
#   check_install.sh deb       BUILD WORK JAVA SOURCE DEB     DEB unpacked into WORK/root
#
# JAVA is the java launcher ("" in a build without Java: the Java checks are left out). Every
# file is written below WORK. Each check that fails says what it expected.
set -euo pipefail
mode=$1 build=$2 work=$3 java=$4 source=$5 arg=$6
version=$(sed -n 's/^project(mavukey VERSION \([0-9.]*\).*/\1/p' "$source/CMakeLists.txt")

fail() {
    echo "FAILED: $*" >&2
    exit 1
}
check_file() {
    [ -f "$1" ] || fail "$2: no file $1"
}
# An ELF file without debug sections whose .gnu_debuglink names a file that holds them.
check_stripped() {
    local file=$1 debug=$2
    check_file "$file" "the stripped product"
    check_file "$debug" "its separate debug information"
    if readelf -S "$file" | grep -q '\.debug_info'; then
        fail "$file still carries debug information"
    fi
    readelf -p .gnu_debuglink "$file" | grep -q "$(basename "$debug")" ||
        fail "$file has no .gnu_debuglink to $(basename "$debug")"
    # (A build without -g, such as Release, has none to keep.)
    if [ "${MAVUKEY_DEBUG_INFO:-1}" = 1 ]; then
        readelf -S "$debug" | grep -q '\.debug_info' || fail "$debug holds no debug information"
    fi
}
# The glibc and libstdc++ symbol versions a binary imports are at most those README.md states.
check_minimum() {
    local file=$1 stated found kind
    for kind in GLIBC GLIBCXX; do
        case $kind in
        GLIBC) stated=$(sed -n 's/.*\*\*glibc \([0-9.]*\)\*\*.*/\1/p' "$source/README.md" | head -n 1) ;;
        GLIBCXX) stated=$(grep -o 'GLIBCXX_[0-9.]*[0-9]' "$source/README.md" | head -n 1 | sed 's/GLIBCXX_//') ;;
        esac
        [ -n "$stated" ] || fail "README.md states no $kind minimum"
        found=$(objdump -T "$file" | grep -o "${kind}_[0-9.]*[0-9]" | sed "s/${kind}_//" | sort -V |
            tail -n 1)
        [ "$(printf '%s\n%s\n' "$found" "$stated" | sort -V | tail -n 1)" = "$stated" ] ||
            fail "$file needs ${kind}_$found, README.md states $stated"
        echo "$(basename "$file"): highest ${kind}_$found (README: $stated)"
    done
}
# The jar: under 1.5 MB, Maven metadata, manifest, the stripped Linux native inside.
check_jar() {
    local jar=$1 size
    check_file "$jar" "the jar"
    size=$(stat -c %s "$jar")
    [ "$size" -lt 1572864 ] || fail "$jar is $size bytes, not under 1.5 MB"
    local list
    list=$(mktemp -d "$work/jar.XXXXXX")
    (cd "$list" && unzip -q "$jar")
    for entry in META-INF/maven/com.mavu/mavukey/pom.xml META-INF/maven/com.mavu/mavukey/pom.properties \
        META-INF/LICENSE native/linux-x86_64/libmavuKJni64.so; do
        check_file "$list/$entry" "the jar's entry $entry"
    done
    grep -q "^version=$version\$" "$list/META-INF/maven/com.mavu/mavukey/pom.properties" ||
        fail "pom.properties does not give version $version"
    grep -q "<version>$version</version>" "$list/META-INF/maven/com.mavu/mavukey/pom.xml" ||
        fail "pom.xml does not give version $version"
    for header in "Main-Class: com.mavu.MavuKey" "Automatic-Module-Name: com.mavu"; do
        tr -d '\r' <"$list/META-INF/MANIFEST.MF" | grep -qx "$header" ||
            fail "the manifest has no line \"$header\""
    done
    if readelf -S "$list/native/linux-x86_64/libmavuKJni64.so" | grep -q '\.debug_info'; then
        fail "the jar's native carries debug information"
    fi
    # The Windows DLL, exactly when the build was given one (MAVUKEY_WINDOWS_DLL).
    local dll=$list/native/windows-x86_64/mavuKJni64.dll
    if [ -n "${MAVUKEY_WINDOWS_DLL:-}" ]; then
        cmp -s "$dll" "$MAVUKEY_WINDOWS_DLL" ||
            fail "the jar's native/windows-x86_64/mavuKJni64.dll is not $MAVUKEY_WINDOWS_DLL"
    elif [ -e "$dll" ]; then
        fail "the jar carries a Windows DLL though the build was given none"
    fi
    echo "jar: $size bytes, native $(stat -c %s "$list/native/linux-x86_64/libmavuKJni64.so") bytes"
    rm -rf "$list"
}
# Runs the installed tool: --version, then the boxes of the runtime (the simulator here).
check_tool() {
    local tool=$1 out
    out=$("$tool" --version) || fail "$tool --version failed"
    [[ $out == *"$version"* ]] || fail "$tool --version says \"$out\", not $version"
    if "$tool" --help 2>&1 | grep -qE '^ +boxes'; then
        out=$(MAVUKEY_RUNTIME=simulator "$tool" boxes) || fail "$tool boxes failed"
    else
        echo "note: this mavukey has no boxes command; sim show instead"
        out=$("$tool" sim show) || fail "$tool sim show failed"
    fi
    [[ $out == *1234567* ]] || fail "$tool lists no default box 1234567: $out"
}
# A Java program outside the clone with only the installed jar on its class path, against the
# simulator; and the installed library loaded by its path.
check_java() {
    local jar=$1 library=$2 run out
    [ -n "$java" ] || return 0
    run=$work/run
    mkdir -p "$run/tmp" "$run/empty"
    cp "$source/java/examples/PrintVersion.java" "$source/java/examples/BoxTour.java" "$run/"
    out=$(cd "$run" && "$java" -Xcheck:jni -Djava.library.path="$run/empty" \
        -Dcom.mavu.tmpdir="$run/tmp" -cp "$jar" PrintVersion.java) || fail "PrintVersion: $out"
    [ "$out" = "Version 6.50b of January 30, 2019 (33 bytes)" ] || fail "PrintVersion printed: $out"
    out=$(cd "$run" && "$java" -Xcheck:jni -Djava.library.path="$run/empty" \
        -Dcom.mavu.tmpdir="$run/tmp" -Dcom.mavu.runtime=simulator -cp "$jar" BoxTour.java) ||
        fail "BoxTour: $out"
    [[ $out == *'decrypts it to "sixteen bytes..."'* ]] || fail "BoxTour printed: $out"
    out=$(cd "$run" && "$java" -Xcheck:jni -Dcom.mavu.library="$library" \
        -Dcom.mavu.runtime=simulator -jar "$jar") || fail "java -jar $jar: $out"
    [[ $out == *"available: yes"*"library: $library"* ]] ||
        fail "java -jar with the installed library printed: $out"
    # The packed copy is kept in one private cache folder, used again by the next start.
    cached=$(cd "$run/tmp" && ls -d native-*/libmavuKJni64.so) ||
        fail "the packed library is not in the cache $run/tmp: $(ls -A "$run/tmp")"
    [ "$(ls -A "$run/tmp" | wc -l)" = 1 ] || fail "more than one cache folder: $(ls -A "$run/tmp")"
    [ "$(stat -c %a "$run/tmp/${cached%/*}")" = 700 ] || fail "cache folder not private: $cached"
}

case $mode in
prefix)
    libdir=$arg
    prefix=$work
    rm -rf "$prefix"
    mkdir -p "$prefix"
    cmake --install "$build" --prefix "$prefix" >"$prefix.log" || {
        cat "$prefix.log" >&2
        fail "cmake --install into $prefix"
    }
    # Nothing outside the prefix.
    while read -r file; do
        [[ $file == "$prefix"/* ]] || fail "installed outside the prefix: $file"
    done <"$build/install_manifest.txt"
    check_stripped "$prefix/$libdir/libmavuKJni64.so" "$prefix/$libdir/.debug/libmavuKJni64.so.debug"
    check_stripped "$prefix/bin/mavukey" "$prefix/bin/.debug/mavukey.debug"
    check_minimum "$prefix/$libdir/libmavuKJni64.so"
    check_minimum "$prefix/bin/mavukey"
    for doc in README.md LICENSE copyright docs/simulator.md docs/java.md examples/BoxTour.java; do
        check_file "$prefix/share/doc/mavukey/$doc" "the docs"
    done
    if grep -q 'man1/mavukey.1' "$build/install_manifest.txt"; then
        check_file "$prefix/share/man/man1/mavukey.1" "the man page"
    else
        echo "note: this build installs no man page"
    fi
    check_tool "$prefix/bin/mavukey"
    if [ -n "$java" ]; then
        check_jar "$prefix/share/java/mavukey.jar"
        check_java "$prefix/share/java/mavukey.jar" "$prefix/$libdir/libmavuKJni64.so"
    fi
    echo "installed into $prefix: $(wc -l <"$build/install_manifest.txt") files"
    ;;
build-deb)
    deb=$arg
    command -v dpkg-shlibdeps >/dev/null ||
        fail "dpkg-shlibdeps is missing (Debian package dpkg-dev: bash scripts/deps.sh --tests)"
    rm -f "$deb"
    mkdir -p "$work"
    (cd "$build" && cpack -G DEB --config CPackConfig.cmake) >"$work/cpack.log" 2>&1 || {
        cat "$work/cpack.log" >&2
        fail "cpack -G DEB"
    }
    check_file "$deb" "the package"
    [ "$(basename "$deb")" = "mavukey_${version}_amd64.deb" ] || fail "package name $deb"
    depends=$(dpkg-deb -f "$deb" Depends)
    for package in libc6 libstdc++6; do
        [[ $depends == *"$package "* || $depends == *"$package," || $depends == *"$package" ]] ||
            fail "the package's Depends ($depends) lacks $package"
    done
    while read -r path; do
        [[ $path == ./usr/* || $path == ./ || $path == ./usr/ ]] || fail "package file outside /usr: $path"
    done < <(dpkg-deb -c "$deb" | awk '{print $6}')
    echo "$(basename "$deb"): $(stat -c %s "$deb") bytes, Depends: $depends"
    ;;
deb)
    deb=$arg
    root=$work/root
    rm -rf "$root" "$work/run"
    mkdir -p "$root"
    dpkg-deb -x "$deb" "$root"
    libdir=$(cd "$root/usr" && dirname "$(find . -name libmavuKJni64.so -not -path '*/.debug/*' | head -n 1)")
    [ "$libdir" != "." ] || fail "no libmavuKJni64.so in $deb"
    check_stripped "$root/usr/$libdir/libmavuKJni64.so" "$root/usr/$libdir/.debug/libmavuKJni64.so.debug"
    check_tool "$root/usr/bin/mavukey"
    if [ -n "$java" ]; then
        check_jar "$root/usr/share/java/mavukey.jar"
        check_java "$root/usr/share/java/mavukey.jar" "$root/usr/$libdir/libmavuKJni64.so"
    fi
    echo "unpacked $(basename "$deb") into $root and used it"
    ;;
*)
    fail "unknown mode $mode"
    ;;
esac
