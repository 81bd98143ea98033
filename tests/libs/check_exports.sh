#!/usr/bin/env bash
# A receiver library exports its interface classes and nothing else of ours:
# the runtime and media framework compiled into it stay hidden, so the same
# sources built into the other receiver libraries never interpose.
# Usage: check_exports.sh <library> <namespace> <entry class> [<class>...]
set -euo pipefail
lib=$1
namespace=$2
shift 2
entry=$1
classes=$(IFS='|'; echo "$*")
# Standard-library templates instantiated over the interface types (vectors
# and queues of frame-buffer pointers) are weak and the same in every module,
# and so is the type information of function types (_ZTIF, _ZTSF) that clang's
# function sanitizer emits.
symbols=$(nm -D --defined-only "$lib" | awk '{print $3}' | grep -Ev '^_ZT[IS]F' | c++filt | grep 'orvanti::' \
  | grep -Ev '^(void )?std::' \
  | sed -E 's/^(typeinfo name for |typeinfo for |vtable for )//')
grep -q "^$namespace::$entry::Init(" <<<"$symbols" || { echo "$entry::Init is not exported"; exit 1; }
stray=$(grep -Ev "^$namespace::($classes)(::|\$)" <<<"$symbols" || true)
if [ -n "$stray" ]; then
  echo "exported but internal:"; echo "$stray"; exit 1
fi
echo "exports: ok"
