#!/usr/bin/env bash
# Builds the fuzz targets (tests/fuzz) with clang's libFuzzer, AddressSanitizer
# and UndefinedBehaviorSanitizer, and runs each for a fixed time on its seeds:
# the PE and resource reader and writer, the config reader, the container
# reader and the jar reader. Any crash, leak or undefined behaviour fails the run and leaves
# the input that caused it in build/fuzz.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$root/build/fuzz
seconds=${VELTRIX_FUZZ_SECONDS:-20}
if ! command -v clang++ >/dev/null; then
  echo "fuzz: clang++ is missing (scripts/install-deps.sh installs it)" >&2
  exit 1
fi
mkdir -p "$out"
# The targets and the libraries they test are built by CMake from the same
# source lists as the packer, with clang and the sanitizers.
cmake -S "$root" -B "$out/build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DVELTRIX_FUZZ=ON >/dev/null
cmake --build "$out/build" -j "$(nproc)" --target fuzz_pe fuzz_ini fuzz_container fuzz_jar >/dev/null

# Seeds: small launchers and configs made now, and the ones kept in the tree.
seeds=$out/seeds
rm -rf "$seeds" && mkdir -p "$seeds/pe" "$seeds/ini" "$seeds/container" "$seeds/jar"
cp "$root/out/sample/probe.jar" "$root/out/sample/sample.jar" "$seeds/jar/"
cp "$root"/tests/fuzz/corpus/ini/* "$seeds/ini/"
cp "$root"/tests/fuzz/corpus/container/* "$seeds/container/"
printf '[Launcher]\nMainClass = a.B\n[Package]\nSplash =\n' > "$seeds/seed.ini"
"$root/out/veltrix" pack -c "$seeds/seed.ini" -o "$seeds/pe/plain.exe" --arch x64 >/dev/null
"$root/out/veltrix" pack -c "$seeds/seed.ini" -o "$seeds/pe/plain32.exe" --arch x86 >/dev/null
# A signed launcher, and its certificate table alone (the target reads any
# input as one too, so that small inputs reach the signature reader).
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$seeds/key.pem" -out "$seeds/cert.pem" -days 2 \
  -subj "/O=Fuzz/CN=Fuzz Signer" 2>/dev/null
osslsigncode sign -certs "$seeds/cert.pem" -key "$seeds/key.pem" -in "$seeds/pe/plain.exe" \
  -out "$seeds/pe/signed.exe" >/dev/null
python3 - "$seeds/pe/signed.exe" "$seeds/pe/signed.table" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
pe = struct.unpack_from("<I", data, 0x3C)[0]
magic = struct.unpack_from("<H", data, pe + 24)[0]
entry = pe + 24 + (144 if magic == 0x20B else 128)  # the security directory
offset, size = struct.unpack_from("<II", data, entry)
open(sys.argv[2], "wb").write(data[offset:offset + size])
PY

for target in pe ini container jar; do
  cp "$out/build/fuzz_$target" "$out/fuzz_$target"
  mkdir -p "$out/corpus-$target"
  echo "fuzz: $target for ${seconds}s"
  (cd "$out" && "./fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=0 \
     "corpus-$target" "$seeds/$target" 2>"$out/$target.log") || {
    echo "fuzz: $target failed; the end of its log:" >&2
    tail -40 "$out/$target.log" >&2
    exit 1
  }
  grep -E "^#[0-9]+.*DONE" "$out/$target.log" | tail -1 || true
done
