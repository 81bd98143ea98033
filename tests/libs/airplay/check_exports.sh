#!/usr/bin/env bash
# The shared library exports its interface classes and nothing else of ours:
# the runtime and media framework compiled into it stay hidden, so the same
# sources built into the other receiver libraries never interpose.
set -euo pipefail
lib=$1
# Weak instantiations of std containers over exported types are not ours.
symbols=$(nm -DC --defined-only "$lib" | sed -E 's/^[0-9a-f]+ [A-Za-z] //' | grep 'orvanti::' \
  | sed -E 's/^(typeinfo name for |typeinfo for |vtable for )//' \
  | grep -Ev '^(void )?std::' || true)
grep -q '^orvanti::pelorus::sdk::PelorusApi::Init(' <<<"$symbols" || { echo "PelorusApi::Init is not exported"; exit 1; }
stray=$(grep -Ev '^orvanti::pelorus::sdk::(PelorusApi|PelorusInterface|PelorusConnectionInterface|PelorusFrameBuffer|PelorusFrameCompletionInterface|CBVideoDataStruct_|PelorusAudioDecoder|PelorusAudioRenderer)(::|$)' <<<"$symbols" || true)
if [ -n "$stray" ]; then
  echo "exported but internal:"; echo "$stray"; exit 1
fi
echo "exports: ok"
