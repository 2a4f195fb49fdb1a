#!/usr/bin/env bash
# Fuzzes the reply check and the decoders, the Modbus TCP frame codec and
# the listening decoder, with clang's libFuzzer under AddressSanitizer and
# UndefinedBehaviorSanitizer. Two targets from fuzz/reply_fuzz.cpp: reply_fuzz
# takes the bytes as they come, reply_crc_fuzz first makes their CRCs right so
# that the search gets past the CRC test; codec_fuzz (fuzz/codec_fuzz.cpp)
# feeds what a gateway sends to the MBAP framing; monitor_fuzz
# (fuzz/monitor_fuzz.cpp) feeds the listening decoder, from fuzz/monitor-corpus
# (--merge leaves that one as it is).
#
#   scripts/fuzz.sh [SECONDS]   run each target for SECONDS (default 60),
#                               starting from fuzz/corpus; non-zero on a finding,
#                               whose input is left in build-fuzz/findings
#   scripts/fuzz.sh --merge     minimise fuzz/corpus together with what the
#                               runs found (build-fuzz/corpus-*) into fuzz/corpus
#
# Needs clang and its libFuzzer runtime from Debian; installs them when
# missing. The ordinary test suite replays fuzz/corpus with g++, so CI does not.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
out="$root/build-fuzz"

ensure_clang() { ./scripts/install-deps.sh clang libclang-rt-dev; }

flags=(-std=c++20 -g -O1 -fno-omit-frame-pointer -Wall -Wextra -Wpedantic -Werror
       -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all
       -I"$root/src" -I"$root/fuzz")
launcher=()
command -v ccache >/dev/null && launcher=(ccache) && export CCACHE_BASEDIR="$root"

# build NAME FIX SOURCE...: the Modbus core and the sources named.
build() {
  local name=$1 fix=$2 objs=()
  shift 2
  mkdir -p "$out/obj-$name"
  for src in src/modbus/*.cpp "$@"; do
    local obj="$out/obj-$name/$(basename "$src" .cpp).o"
    "${launcher[@]}" clang++ "${flags[@]}" -DTTR_FUZZ_FIX_CRC="$fix" -c "$src" -o "$obj"
    objs+=("$obj")
  done
  clang++ "${flags[@]}" "${objs[@]}" -o "$out/$name"
}

targets=(reply_fuzz reply_crc_fuzz codec_fuzz monitor_fuzz)
# The listening decoder's inputs are timed streams, with a corpus of their own.
corpus_of() { [ "$1" = monitor_fuzz ] && echo "$root/fuzz/monitor-corpus" || echo "$root/fuzz/corpus"; }

ensure_clang
build reply_fuzz 0 fuzz/reply_contract.cpp fuzz/reply_fuzz.cpp
build reply_crc_fuzz 1 fuzz/reply_contract.cpp fuzz/reply_fuzz.cpp
build codec_fuzz 0 src/link/frame_codec.cpp fuzz/codec_contract.cpp fuzz/codec_fuzz.cpp
build monitor_fuzz 0 src/device/monitor_frames.cpp fuzz/monitor_contract.cpp fuzz/monitor_fuzz.cpp

if [ "${1:-}" = "--merge" ]; then
  fresh="$out/corpus-merged"
  rm -rf "$fresh"
  mkdir -p "$fresh"
  for t in reply_fuzz reply_crc_fuzz codec_fuzz; do
    mkdir -p "$out/corpus-$t"
    "$out/$t" -merge=1 -use_counters=0 "$fresh" "$root/fuzz/corpus" "$out"/corpus-reply_fuzz "$out"/corpus-reply_crc_fuzz \
      "$out"/corpus-codec_fuzz \
      2>&1 | grep -E "MERGE-OUTER: [0-9]+ new files" || true
  done
  rm -rf "$root/fuzz/corpus"
  cp -r "$fresh" "$root/fuzz/corpus"
  echo "fuzz/corpus: $(ls "$root/fuzz/corpus" | wc -l) files"
  exit 0
fi

seconds=${1:-60}
rm -rf "$out/findings"
mkdir -p "$out/findings"
status=0
for t in "${targets[@]}"; do
  mkdir -p "$out/corpus-$t"
  echo "=== $t for ${seconds}s"
  # New inputs go to the working corpus under build-fuzz; fuzz/corpus stays as kept.
  if ! "$out/$t" -max_total_time="$seconds" -max_len=600 -timeout=10 -print_final_stats=1 \
       -artifact_prefix="$out/findings/$t-" "$out/corpus-$t" "$(corpus_of "$t")"; then
    echo "=== $t: FINDING (input in $out/findings)"
    status=1
  fi
done
[ "$status" -eq 0 ] && echo "fuzz: clean"
exit "$status"
