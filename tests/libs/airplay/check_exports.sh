#!/usr/bin/env bash
# The shared library exports its interface classes and nothing else of ours:
# the runtime and media framework compiled into it stay hidden, so the same
# sources built into the other receiver libraries never interpose.
set -euo pipefail
lib=$1
# Standard-library templates instantiated over the interface types (vectors
# and queues of frame-buffer pointers) are weak and the same in every module.
symbols=$(nm -DC --defined-only "$lib" | sed -E 's/^[0-9a-f]+ [A-Za-z] //' | grep 'orvanti::' \
  | grep -Ev '^(void )?std::' \
  | sed -E 's/^(typeinfo name for |typeinfo for |vtable for )//')
grep -q '^orvanti::pelorus::sdk::PelorusApi::Init(' <<<"$symbols" || { echo "PelorusApi::Init is not exported"; exit 1; }
stray=$(grep -Ev '^orvanti::pelorus::sdk::(PelorusApi|PelorusInterface|PelorusConnectionInterface|PelorusFrameBuffer|PelorusFrameCompletionInterface|CBVideoDataStruct_|PelorusVideoDecoder|PelorusVideoRenderer|PelorusAudioDecoder|PelorusAudioRenderer)(::|$)' <<<"$symbols" || true)
if [ -n "$stray" ]; then
  echo "exported but internal:"; echo "$stray"; exit 1
fi
echo "exports: ok"
