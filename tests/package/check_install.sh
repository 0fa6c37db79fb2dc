#!/usr/bin/env bash
# Installs the build and uses what was installed, as a user outside the clone would.
#
#   check_install.sh prefix    BUILD WORK JAVA SOURCE JNIDIR  cmake --install into WORK/prefix
#   check_install.sh build-deb BUILD WORK JAVA SOURCE DEB     CPack builds DEB and its -dbgsym
#   check_install.sh lintian   BUILD WORK JAVA SOURCE DEB     lintian on DEB and its -dbgsym
#   check_install.sh deb       BUILD WORK JAVA SOURCE DEB     both unpacked into WORK/root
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
# The package's form of the same: the debug information in the -dbgsym package's root under
# usr/lib/debug/.build-id/XX/REST.debug, named by the stripped file's build id.
check_build_id_debug() {
    local file=$1 root=$2 id debug
    id=$(readelf -n "$file" | sed -n 's/^ *Build ID: \([0-9a-f]*\)$/\1/p')
    [ -n "$id" ] || fail "$file has no build id"
    debug=$root/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug
    check_stripped "$file" "$debug"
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
# The jar: under 2 MB, Maven metadata, manifest, the stripped Linux native inside. With all
# three natives (Linux x86_64 and aarch64, and the Windows DLL, which carries the C++ runtime
# linked in) it is 1.58 MB.
check_jar() {
    local jar=$1 size
    check_file "$jar" "the jar"
    size=$(stat -c %s "$jar")
    [ "$size" -lt 2097152 ] || fail "$jar is $size bytes, not under 2 MB"
    local list
    list=$(mktemp -d "$work/jar.XXXXXX")
    (cd "$list" && unzip -q "$jar")
    for entry in META-INF/maven/com.mavu/mavukey/pom.xml META-INF/maven/com.mavu/mavukey/pom.properties \
        META-INF/LICENSE native/linux-x86_64/libmavuKJni64.so module-info.class; do
        check_file "$list/$entry" "the jar's entry $entry"
    done
    grep -q "^version=$version\$" "$list/META-INF/maven/com.mavu/mavukey/pom.properties" ||
        fail "pom.properties does not give version $version"
    grep -q "<version>$version</version>" "$list/META-INF/maven/com.mavu/mavukey/pom.xml" ||
        fail "pom.xml does not give version $version"
    for header in "Main-Class: com.mavu.MavuKey" "Enable-Native-Access: ALL-UNNAMED"; do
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
    # The aarch64 library likewise (MAVUKEY_AARCH64_LIBRARY), stripped as the others.
    local arm64=$list/native/linux-aarch64/libmavuKJni64.so
    if [ -n "${MAVUKEY_AARCH64_LIBRARY:-}" ]; then
        cmp -s "$arm64" "$MAVUKEY_AARCH64_LIBRARY" ||
            fail "the jar's native/linux-aarch64/libmavuKJni64.so is not $MAVUKEY_AARCH64_LIBRARY"
        readelf -h "$arm64" | grep -q 'Machine: *AArch64' || fail "$arm64 is no AArch64 ELF file"
        if readelf -S "$arm64" | grep -q '\.debug_info'; then
            fail "the jar's aarch64 native carries debug information"
        fi
    elif [ -e "$arm64" ]; then
        fail "the jar carries an aarch64 library though the build was given none"
    fi
    echo "jar: $size bytes, native $(stat -c %s "$list/native/linux-x86_64/libmavuKJni64.so") bytes"
    rm -rf "$list"
}
# The Java files under the prefix PREFIX/share: the versioned jar, the mavukey.jar link to it,
# and the Maven layout: the jar (a link to the same file), the pom, the sources and javadoc
# jars, and the same under Debian's version "debian".
check_java_layout() {
    local share=$1 maven=$1/maven-repo/com/mavu/mavukey base=mavukey-$version
    check_jar "$share/java/$base.jar"
    [ "$(readlink "$share/java/mavukey.jar")" = "$base.jar" ] ||
        fail "$share/java/mavukey.jar is not a link to $base.jar"
    for link in "$version/$base.jar" debian/mavukey-debian.jar; do
        [ -L "$maven/$link" ] && [ "$(realpath "$maven/$link")" = "$(realpath "$share/java/$base.jar")" ] ||
            fail "$maven/$link is not a link to $share/java/$base.jar"
    done
    check_file "$maven/$version/$base.pom" "the pom"
    grep -q "<version>$version</version>" "$maven/$version/$base.pom" ||
        fail "$base.pom does not give version $version"
    grep -q "<version>debian</version>" "$maven/debian/mavukey-debian.pom" ||
        fail "mavukey-debian.pom does not give version debian"
    for element in url scm licenses developers; do
        grep -q "<$element>" "$maven/$version/$base.pom" || fail "$base.pom has no <$element>"
    done
    local list sources
    list=$(mktemp -d "$work/maven.XXXXXX")
    # Every class of the jar has its source in the sources jar and its page in the javadoc jar
    # (public classes; nested ones have the page of their outer class).
    unzip -q -d "$list/classes" "$share/java/$base.jar" '*.class'
    unzip -q -d "$list/sources" "$maven/$version/$base-sources.jar"
    unzip -q -d "$list/javadoc" "$maven/$version/$base-javadoc.jar"
    check_file "$list/javadoc/index.html" "the javadoc's index"
    while read -r class; do
        sources=${class%%\$*}
        sources=${sources%.class}.java
        check_file "$list/sources/$sources" "the source of $class"
    done < <(cd "$list/classes" && find . -name '*.class' | sed 's|^\./||')
    for class in ZyJavaApi ZyExtended ZyJavaRmtPgm MavuKey; do
        check_file "$list/javadoc/com/mavu/$class.html" "the javadoc of com.mavu.$class"
    done
    echo "maven layout: $base.jar, $base.pom, $base-sources.jar ($(find "$list/sources" -name '*.java' | wc -l) sources), $base-javadoc.jar"
    rm -rf "$list"
    check_junit_layout "$share"
}
# The JUnit extension under PREFIX/share, laid out as mavukey.jar is: the versioned jar with its
# Maven metadata, the mavukey-junit.jar link, the Maven layout (the jar as a link, a pom that
# depends on mavukey and, as provided, on JUnit Jupiter's API, the sources and javadoc jars),
# and the same under Debian's version "debian" with Debian's versions of its dependencies.
check_junit_layout() {
    local share=$1 maven=$1/maven-repo/com/mavu/mavukey-junit base=mavukey-junit-$version list
    check_file "$share/java/$base.jar" "the JUnit extension's jar"
    [ "$(readlink "$share/java/mavukey-junit.jar")" = "$base.jar" ] ||
        fail "$share/java/mavukey-junit.jar is not a link to $base.jar"
    for link in "$version/$base.jar" debian/mavukey-junit-debian.jar; do
        [ -L "$maven/$link" ] && [ "$(realpath "$maven/$link")" = "$(realpath "$share/java/$base.jar")" ] ||
            fail "$maven/$link is not a link to $share/java/$base.jar"
    done
    list=$(mktemp -d "$work/junit.XXXXXX")
    unzip -q -d "$list/jar" "$share/java/$base.jar"
    for entry in META-INF/maven/com.mavu/mavukey-junit/pom.xml META-INF/maven/com.mavu/mavukey-junit/pom.properties \
        META-INF/LICENSE com/mavu/junit/SimulatorExtension.class; do
        check_file "$list/jar/$entry" "the JUnit extension jar's entry $entry"
    done
    tr -d '\r' <"$list/jar/META-INF/MANIFEST.MF" | grep -qx "Automatic-Module-Name: com.mavu.junit" ||
        fail "$base.jar's manifest names no module com.mavu.junit"
    cmp -s "$list/jar/META-INF/maven/com.mavu/mavukey-junit/pom.xml" "$maven/$version/$base.pom" ||
        fail "$base.pom is not the pom inside $base.jar"
    # The dependencies, each with its version and scope (the pom's lines in order).
    local pom deps
    for pom in "$maven/$version/$base.pom:$version:[0-9.]*" "$maven/debian/mavukey-junit-debian.pom:debian:debian"; do
        IFS=: read -r file own junit <<<"$pom"
        check_file "$file" "the JUnit extension's pom"
        grep -q "<artifactId>mavukey-junit</artifactId>" "$file" || fail "$file is not mavukey-junit's"
        grep -q "^  <version>$own</version>" "$file" || fail "$file does not give version $own"
        deps=$(sed -n '/<dependencies>/,/<\/dependencies>/p' "$file" | grep -Eo '<(groupId|artifactId|version|scope)>[^<]*' | tr '\n' ' ')
        [[ $deps =~ ^"<groupId>com.mavu <artifactId>mavukey <version>$own <groupId>org.junit.jupiter <artifactId>junit-jupiter-api <version>"$junit" <scope>provided "$ ]] ||
            fail "$file's dependencies: $deps"
    done
    for element in url scm licenses developers; do
        grep -q "<$element>" "$maven/$version/$base.pom" || fail "$base.pom has no <$element>"
    done
    unzip -q -d "$list/sources" "$maven/$version/$base-sources.jar"
    unzip -q -d "$list/javadoc" "$maven/$version/$base-javadoc.jar"
    check_file "$list/javadoc/index.html" "the JUnit extension's javadoc index"
    while read -r class; do
        sources=${class%%\$*}
        sources=${sources%.class}.java
        check_file "$list/sources/$sources" "the source of $class"
    done < <(cd "$list/jar" && find . -name '*.class' | sed 's|^\./||')
    for class in SimulatedBoxes SimulatorExtension SimulatorState SimFixture; do
        check_file "$list/javadoc/com/mavu/junit/$class.html" "the javadoc of com.mavu.junit.$class"
    done
    echo "maven layout: $base.jar, $base.pom, $base-sources.jar, $base-javadoc.jar"
    rm -rf "$list"
}
# The documents and the manual page under PREFIX/share.
check_docs() {
    local share=$1
    for doc in README.md copyright changelog.Debian.gz docs/simulator.md docs/java.md examples/BoxTour.java; do
        check_file "$share/doc/mavukey/$doc" "the docs"
    done
    grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/$' \
        "$share/doc/mavukey/copyright" || fail "the copyright file is not in the machine-readable format"
    # The licence text of the copyright is LICENSE's, line by line.
    diff <(awk '/^License: Expat$/ { n = NR } { line[NR] = $0 } END { for (i = n + 1; i <= NR; i++) print line[i] }' \
        "$share/doc/mavukey/copyright" | sed 's/^ \.$//; s/^ //') \
        <(sed -n '/^Copyright (c)/,$p' "$source/LICENSE" | tail -n +3) >/dev/null ||
        fail "the copyright's licence text is not LICENSE's"
    gzip -t "$share/doc/mavukey/changelog.Debian.gz" || fail "changelog.Debian.gz is not gzip"
    zcat "$share/doc/mavukey/changelog.Debian.gz" | head -n 1 | grep -q "^mavukey ($version-[0-9]*) " ||
        fail "changelog.Debian.gz does not start with version $version"
    zcat "$share/doc/mavukey/changelog.Debian.gz" | grep -Eq '^ -- .+ <[^>]+@[^>]+>  ' ||
        fail "changelog.Debian.gz names no maintainer with an e-mail"
    check_file "$share/man/man1/mavukey.1.gz" "the man page"
    zcat "$share/man/man1/mavukey.1.gz" | grep -q '^\.TH' || fail "mavukey.1.gz is no manual page"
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
    check_junit_use "$(dirname "$jar")"
}
# A JUnit 5 test outside the clone on the installed mavukey.jar and mavukey-junit.jar (and
# Debian's JUnit): boxes loaded in the test, seen through SimulatorState.
check_junit_use() {
    local share_java=$1 console=/usr/share/java/junit-platform-console-standalone.jar test out
    [ -f "$console" ] || {
        echo "note: no JUnit console launcher ($console): the installed extension is not run"
        return 0
    }
    test=$work/run/junit
    mkdir -p "$test/src" "$test/classes"
    cat >"$test/src/InstalledExtensionTest.java" <<'JAVA'
import static org.junit.jupiter.api.Assertions.assertEquals;

import com.mavu.junit.SimFixture;
import com.mavu.junit.SimulatedBoxes;
import com.mavu.junit.SimulatorState;
import com.mavu.key.BoxId;
import java.util.OptionalInt;
import org.junit.jupiter.api.Test;

class InstalledExtensionTest {
    @Test
    @SimulatedBoxes
    void seesTheBoxesItLoaded(SimulatorState state) {
        state.load(new SimFixture().port("USB", 1).box(7654321, 4).limitCounter(1, 10, 2, 7).done());
        assertEquals(OptionalInt.of(7), state.box(BoxId.parse("USB:4-7654321")).entry(10, 2)
                .orElseThrow().limitCounter());
    }
}
JAVA
    local javac
    javac=$(dirname "$(realpath "$java")")/javac
    [ -x "$javac" ] || javac=javac
    local cp=$share_java/mavukey.jar:$share_java/mavukey-junit.jar
    "$javac" -d "$test/classes" -cp "$cp:$console" "$test/src/InstalledExtensionTest.java" ||
        fail "a test against the installed $share_java/mavukey-junit.jar does not compile"
    out=$(cd "$test" && "$java" -Xcheck:jni -Djava.library.path="$work/run/empty" \
        -Dcom.mavu.tmpdir="$work/run/tmp" -jar "$console" --disable-banner --disable-ansi-colors \
        --fail-if-no-tests -cp "$cp:$test/classes" --select-class InstalledExtensionTest 2>&1) ||
        fail "the test on the installed mavukey-junit.jar: $out"
    [[ $out == *"1 tests successful"* ]] || fail "the test on the installed mavukey-junit.jar printed: $out"
    echo "a JUnit test on the installed mavukey-junit.jar: passed"
}

case $mode in
prefix)
    jnidir=$arg
    prefix=$work
    rm -rf "$prefix"
    mkdir -p "$prefix"
    cmake --install "$build" --prefix "$prefix" >"$prefix.log" || {
        cat "$prefix.log" >&2
        fail "cmake --install into $prefix"
    }
    # Nothing outside the prefix, and every file installed is in the manifest.
    while read -r file; do
        [[ $file == "$prefix"/* ]] || fail "installed outside the prefix: $file"
    done <"$build/install_manifest.txt"
    while read -r file; do
        grep -qxF "$file" "$build/install_manifest.txt" || fail "installed but not in the manifest: $file"
    done < <(find "$prefix" -type f -o -type l)
    check_stripped "$prefix/$jnidir/libmavuKJni64.so" "$prefix/$jnidir/.debug/libmavuKJni64.so.debug"
    check_stripped "$prefix/bin/mavukey" "$prefix/bin/.debug/mavukey.debug"
    check_minimum "$prefix/$jnidir/libmavuKJni64.so"
    check_minimum "$prefix/bin/mavukey"
    check_docs "$prefix/share"
    check_tool "$prefix/bin/mavukey"
    # A second install over the first keeps the debug information.
    cmake --install "$build" --prefix "$prefix" >"$prefix.log" || fail "second cmake --install"
    check_stripped "$prefix/$jnidir/libmavuKJni64.so" "$prefix/$jnidir/.debug/libmavuKJni64.so.debug"
    # One component alone: the runtime component is the library and nothing else.
    rm -rf "$prefix.runtime"
    cmake --install "$build" --prefix "$prefix.runtime" --component runtime >"$prefix.log" ||
        fail "cmake --install --component runtime"
    [ "$(cd "$prefix.runtime" && find . -type f)" = "./$jnidir/libmavuKJni64.so" ] ||
        fail "the runtime component installs $(cd "$prefix.runtime" && find . -type f | tr '\n' ' ')"
    rm -rf "$prefix.runtime"
    if [ -n "$java" ]; then
        check_java_layout "$prefix/share"
        check_java "$prefix/share/java/mavukey.jar" "$prefix/$jnidir/libmavuKJni64.so"
    fi
    echo "installed into $prefix: $(wc -l <"$build/install_manifest.txt") files"
    ;;
build-deb)
    deb=$arg
    dbgsym=${deb/\/mavukey_/\/mavukey-dbgsym_}
    dbgsym=${dbgsym%.deb}.ddeb
    rm -f "$deb" "$dbgsym"
    mkdir -p "$work"
    (cd "$build" && cpack -G DEB --config CPackConfig.cmake) >"$work/cpack.log" 2>&1 || {
        cat "$work/cpack.log" >&2
        fail "cpack -G DEB"
    }
    check_file "$deb" "the package"
    # (A build without -g, such as Release, has no debug information to put into one.)
    if [ "${MAVUKEY_DEBUG_INFO:-1}" = 1 ]; then
        check_file "$dbgsym" "the debug symbols package"
    elif [ -e "$dbgsym" ]; then
        fail "a build without debug information made $dbgsym"
    fi
    # The architecture the package names is that of the library it carries.
    arch=$(dpkg-deb -f "$deb" Architecture)
    [[ $(basename "$deb") == mavukey_${version}-[0-9]*_${arch}.deb ]] || fail "package name $deb ($arch)"
    unpacked=$work/unpacked
    rm -rf "$unpacked"
    dpkg-deb -x "$deb" "$unpacked"
    library=$(find "$unpacked" -name libmavuKJni64.so -not -path '*/.debug/*')
    machine=$(readelf -h "$library" | sed -n 's/^ *Machine: *//p')
    case $arch:$machine in
    amd64:*X86-64* | arm64:AArch64) ;;
    *) fail "the $arch package carries a library for $machine" ;;
    esac
    # (What a cross build's Depends writes out holds only while these stay within README's.)
    check_minimum "$library"
    check_minimum "$unpacked/usr/bin/mavukey"
    rm -rf "$unpacked"
    depends=$(dpkg-deb -f "$deb" Depends)
    for package in libc6 libstdc++6; do
        [[ $depends == *"$package "* || $depends == *"$package," || $depends == *"$package" ]] ||
            fail "the package's Depends ($depends) lacks $package"
    done
    [[ $(dpkg-deb -f "$deb" Maintainer) =~ ^[^\<]+\ \<[^\>]+@[^\>]+\>$ ]] ||
        fail "the maintainer \"$(dpkg-deb -f "$deb" Maintainer)\" has no e-mail"
    if [ -e "$dbgsym" ]; then
        [ "$(dpkg-deb -f "$dbgsym" Depends)" = "mavukey (= $(dpkg-deb -f "$deb" Version))" ] ||
            fail "the -dbgsym package depends on \"$(dpkg-deb -f "$dbgsym" Depends)\""
    fi
    while read -r path; do
        [[ $path == ./usr/* || $path == ./ || $path == ./usr/ ]] || fail "package file outside /usr: $path"
        [[ $path != */.debug/* && $path != ./usr/lib/debug/* ]] || fail "debug file in the package: $path"
    done < <(dpkg-deb -c "$deb" | awk '{print $6}')
    while read -r path; do
        [[ $path == ./usr/lib/debug/.build-id/* || $path == ./usr/share/doc/* || $path == ./ ||
            $path =~ ^\./usr/(lib/(debug/)?|share/)?$ ]] || fail "-dbgsym file outside usr/lib/debug/.build-id: $path"
    done < <([ ! -e "$dbgsym" ] || dpkg-deb -c "$dbgsym" | awk '{print $6}')
    # md5sums of both name the files by their path in the package.
    packages=("$deb")
    if [ -e "$dbgsym" ]; then
        packages+=("$dbgsym")
    fi
    for package in "${packages[@]}"; do
        dpkg-deb --ctrl-tarfile "$package" | tar -xO ./md5sums | awk '{print $2}' | while read -r path; do
            dpkg-deb -c "$package" | awk '{print $6}' | grep -qxF "./$path" ||
                fail "md5sums of $(basename "$package") lists $path, which it does not hold"
        done
    done
    echo "$(basename "$deb"): $(stat -c %s "$deb") bytes, Depends: $depends;" \
        "$(basename "$dbgsym"): $([ -e "$dbgsym" ] && stat -c %s "$dbgsym" || echo none) bytes"
    ;;
lintian)
    deb=$arg
    dbgsym=${deb/\/mavukey_/\/mavukey-dbgsym_}
    dbgsym=${dbgsym%.deb}.ddeb
    mkdir -p "$work"
    # Errors and warnings fail; what the package overrides carries its reason there.
    status=0
    packages=("$deb")
    if [ "${MAVUKEY_DEBUG_INFO:-1}" = 1 ]; then
        packages+=("$dbgsym")
    fi
    lintian --fail-on error,warning "${packages[@]}" >"$work/lintian.log" 2>&1 || status=$?
    grep -v '^running with root privileges' "$work/lintian.log" || true
    [ "$status" = 0 ] || fail "lintian on $(basename "$deb") and its -dbgsym package: exit $status"
    echo "lintian: no errors or warnings in ${packages[*]##*/}" \
        "($(grep -c '^[IPN]:' "$work/lintian.log" || true) notes)"
    ;;
deb)
    deb=$arg
    dbgsym=${deb/\/mavukey_/\/mavukey-dbgsym_}
    dbgsym=${dbgsym%.deb}.ddeb
    root=$work/root
    rm -rf "$root" "$work/run"
    mkdir -p "$root"
    dpkg-deb -x "$deb" "$root"
    library=$root/usr/lib/x86_64-linux-gnu/jni/libmavuKJni64.so
    if [ "${MAVUKEY_DEBUG_INFO:-1}" = 1 ]; then
        dpkg-deb -x "$dbgsym" "$root"
        check_build_id_debug "$library" "$root"
        check_build_id_debug "$root/usr/bin/mavukey" "$root"
    else
        for file in "$library" "$root/usr/bin/mavukey"; do
            ! readelf -S "$file" | grep -Eq '\.(debug_info|symtab) ' || fail "$file is not stripped"
        done
    fi
    check_docs "$root/usr/share"
    check_tool "$root/usr/bin/mavukey"
    if [ -n "$java" ]; then
        check_java_layout "$root/usr/share"
        check_java "$root/usr/share/java/mavukey.jar" "$library"
    fi
    echo "unpacked $(basename "$deb") (and its debug symbols when the build has them) into $root and used them"
    ;;
*)
    fail "unknown mode $mode"
    ;;
esac
