#!/usr/bin/env bash
# Builds the Maven plugin with the packers and stubs it carries, and installs
# it into the local Maven repository (~/.m2/repository). The first run
# fetches the plugin's build dependencies from Maven Central; later runs, and
# the tests, work offline.
set -euo pipefail
cd "$(dirname "$0")/.."
bin=build/maven-binaries
rm -rf "$bin"
mkdir -p "$bin/linux-x64" "$bin/windows-x64" "$bin/stubs" "$bin/wasm"
cp out/veltrix "$bin/linux-x64/veltrix"
cp out/veltrix.exe "$bin/windows-x64/veltrix.exe"
# The WebAssembly packer: the plugin core compiles it to JVM bytecode.
cp build/wasm/veltrix.wasm "$bin/wasm/veltrix.wasm"
cp out/veltrix-x64.exe out/veltrix-x86.exe out/veltrix-x64-console.exe out/veltrix-x86-console.exe \
   out/veltrix-x64-runtime.exe out/veltrix-x86-runtime.exe \
   out/veltrix-x64-runtime-console.exe out/veltrix-x86-runtime-console.exe "$bin/stubs/"
# The names <keys> may use: the [Launcher] rows of the packer's key table.
out/veltrix keys --json | python3 -c '
import json, sys
print("\n".join(k["Name"] for k in json.load(sys.stdin) if k["Section"] == "Launcher"))' > "$bin/launcher-keys.txt"
# The digest of every binary it carries: the plugin compares what it finds
# under target/veltrix/bin with these before it runs or embeds any of it.
(cd "$bin" && sha256sum linux-x64/veltrix windows-x64/veltrix.exe stubs/*) > "$bin/binaries.sha256"
# Its unit tests run here too (and again in make test). Online, but Maven
# asks Central only for what the local repository lacks: after set-up,
# nothing.
mvn -B -q -f plugin-core/pom.xml -Dveltrix.binaries="$PWD/$bin" install
mvn -B -q -f maven/pom.xml -Dveltrix.binaries="$PWD/$bin" install
# The Gradle plugin, and the marker through which Gradle finds it by its id.
mvn -B -q -f gradle/pom.xml -Dveltrix.binaries="$PWD/$bin" install
mvn -B -q -f gradle/marker/pom.xml install
# Everything the sample Maven project needs (its build plugins and its
# dependency), fetched by building a copy of it once.
rm -rf build/maven-sample
cp -r sample/maven build/maven-sample
mvn -B -q -f build/maven-sample/pom.xml install
# And what the Spring Boot sample needs (Boot's parent, starters and
# spring-boot-maven-plugin with its own dependencies).
rm -rf build/maven-boot-sample
cp -r sample/spring-boot build/maven-boot-sample
mvn -B -q -f build/maven-boot-sample/pom.xml package
# jsign's own command-line jar, for the README's signing command lines.
mvn -B -q dependency:get -Dartifact=net.jsign:jsign:7.1 -Dtransitive=false
