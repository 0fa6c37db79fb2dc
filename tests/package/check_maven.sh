#!/usr/bin/env bash
# A Maven project outside the clone, built offline against the installed jar: the jar, its pom
# and its sources and javadoc jars go into a local repository of the project's own (WORK/m2) as
# README.md says, the project's pom depends on com.mavu:mavukey, mvn -o compiles it, and the
# compiled program runs with the jar from that repository against the simulator. When the build
# made the JUnit extension, mavukey-junit goes into the repository the same way and the
# project's tests, which use it, are compiled too (mvn -o test-compile).
#
#   check_maven.sh PREFIX WORK JAVA SOURCE
#
# PREFIX is a cmake --install prefix (package.CmakeInstallIntoAPrefix). The local repository
# starts as a copy (of links) of the machine's Debian Maven repository, which holds Maven's
# plugins (Debian packages libmaven-*-plugin-java); nothing is fetched.
set -euo pipefail
prefix=$1 work=$2 java=$3 source=$4
version=$(sed -n 's/^project(mavukey VERSION \([0-9.]*\).*/\1/p' "$source/CMakeLists.txt")
repo=$prefix/share/maven-repo/com/mavu/mavukey/$version
base=mavukey-$version

fail() {
    echo "FAILED: $*" >&2
    exit 1
}
command -v mvn >/dev/null || fail "mvn is missing (Debian package maven: bash scripts/deps.sh --tests)"
[ -d /usr/share/maven-repo/org/apache/maven/plugins/maven-install-plugin ] ||
    fail "no Maven install plugin in /usr/share/maven-repo (bash scripts/deps.sh --tests)"
rm -rf "$work"
mkdir -p "$work/project/src/main/java/app"
cp -rs /usr/share/maven-repo "$work/m2"
export JAVA_HOME=${JAVA_HOME:-$(dirname "$(dirname "$(realpath "$java")")")}
mvn=(mvn -o -B -q -Dmaven.repo.local="$work/m2")
# README.md's command.
(cd "$work" && "${mvn[@]}" install:install-file \
    -Dfile="$repo/$base.jar" -DpomFile="$repo/$base.pom" \
    -Dsources="$repo/$base-sources.jar" -Djavadoc="$repo/$base-javadoc.jar") >"$work/install.log" 2>&1 || {
    cat "$work/install.log" >&2
    fail "mvn install:install-file of $repo/$base.jar"
}
installed=$work/m2/com/mavu/mavukey/$version
for file in "$base.jar" "$base.pom" "$base-sources.jar" "$base-javadoc.jar"; do
    [ -f "$installed/$file" ] || fail "the local repository has no $file"
done
cmp -s "$installed/$base.jar" "$prefix/share/java/$base.jar" || fail "the repository's jar is not the installed one"
# The JUnit extension the same way, when the build made it.
junit_repo=$prefix/share/maven-repo/com/mavu/mavukey-junit/$version
junit_base=mavukey-junit-$version
junit=
if [ -d "$junit_repo" ]; then
    junit=1
    (cd "$work" && "${mvn[@]}" install:install-file \
        -Dfile="$junit_repo/$junit_base.jar" -DpomFile="$junit_repo/$junit_base.pom" \
        -Dsources="$junit_repo/$junit_base-sources.jar" -Djavadoc="$junit_repo/$junit_base-javadoc.jar") \
        >"$work/install-junit.log" 2>&1 || {
        cat "$work/install-junit.log" >&2
        fail "mvn install:install-file of $junit_repo/$junit_base.jar"
    }
fi

cat >"$work/project/pom.xml" <<POM
<?xml version="1.0" encoding="UTF-8"?>
<project xmlns="http://maven.apache.org/POM/4.0.0">
  <modelVersion>4.0.0</modelVersion>
  <groupId>app</groupId>
  <artifactId>app</artifactId>
  <version>1</version>
  <properties>
    <maven.compiler.release>17</maven.compiler.release>
    <project.build.sourceEncoding>UTF-8</project.build.sourceEncoding>
  </properties>
  <dependencies>
    <dependency>
      <groupId>com.mavu</groupId>
      <artifactId>mavukey</artifactId>
      <version>$version</version>
    </dependency>
$([ -z "$junit" ] || cat <<JUNIT
    <dependency>
      <groupId>com.mavu</groupId>
      <artifactId>mavukey-junit</artifactId>
      <version>$version</version>
      <scope>test</scope>
    </dependency>
    <dependency>
      <groupId>org.junit.jupiter</groupId>
      <artifactId>junit-jupiter-api</artifactId>
      <version>$(basename "$(ls -d /usr/share/maven-repo/org/junit/jupiter/junit-jupiter-api/[0-9]* | sort -V | tail -n 1)")</version>
      <scope>test</scope>
    </dependency>
JUNIT
)
  </dependencies>
</project>
POM
cat >"$work/project/src/main/java/app/App.java" <<'JAVA'
package app;

import com.mavu.MavuKey;
import com.mavu.ZyJavaApi;

public final class App {
    public static void main(String[] args) {
        StringBuffer text = new StringBuffer();
        int length = ZyJavaApi.MavuKJniGetVersionString(text);
        System.out.println(text + " (" + length + " bytes), available: " + MavuKey.isAvailable());
    }
}
JAVA
if [ -n "$junit" ]; then
    mkdir -p "$work/project/src/test/java/app"
    cat >"$work/project/src/test/java/app/AppTest.java" <<'JAVA'
package app;

import static org.junit.jupiter.api.Assertions.assertEquals;

import com.mavu.junit.SimFixture;
import com.mavu.junit.SimulatedBoxes;
import com.mavu.junit.SimulatorState;
import org.junit.jupiter.api.Test;

class AppTest {
    @Test
    @SimulatedBoxes
    void seesItsBoxes(SimulatorState state) {
        state.load(new SimFixture().port("USB", 1).box(1234567, 4).done());
        assertEquals(1, state.boxes().size());
    }
}
JAVA
fi
# The project, and with the extension its tests too.
goal=compile
[ -z "$junit" ] || goal=test-compile
(cd "$work/project" && "${mvn[@]}" $goal) >"$work/compile.log" 2>&1 || {
    cat "$work/compile.log" >&2
    fail "mvn -o $goal of a project that depends on com.mavu:mavukey:$version"
}
[ -f "$work/project/target/classes/app/App.class" ] || fail "mvn compile left no App.class"
[ -z "$junit" ] || [ -f "$work/project/target/test-classes/app/AppTest.class" ] ||
    fail "mvn test-compile left no AppTest.class"
out=$(cd "$work/project" && "$java" -Dcom.mavu.runtime=simulator -Dcom.mavu.tmpdir="$work" \
    -cp "target/classes:$installed/$base.jar" app.App) || fail "the compiled program: $out"
[[ $out == "Version "*" bytes), available: true" ]] || fail "the compiled program printed: $out"
echo "Maven project built offline against $base.jar${junit:+ (its tests against $junit_base.jar)}: $out"
