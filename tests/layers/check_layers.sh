#!/usr/bin/env bash
# Every project include, in quotes or in angle brackets, must point down the
# layer table: a folder may include its own headers and those of the layers
# it is allowed to use, nothing above.
# Prints each offending line as FILE:LINE: include and fails when there is one.
set -euo pipefail
cd "${1:-$(dirname "$0")/../..}"

declare -A allowed=(
  [text]="text"
  [card]="card"
  [net]="net"
  [task]="task text"
  [services]="services task text net card"
  [update]="update services task text net card"
  [ui]="ui update services task text net card"
  [console]="console update services task text net card"
  [app]="app ui console update services task text net card"
)

status=0
for layer in "${!allowed[@]}"; do
  [[ -d $layer ]] || continue
  while IFS=: read -r file line text; do
    target=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]([^">]*)[">].*/\1/' <<<"$text")
    folder=${target%%/*}
    # A relative path climbs out of the layer whatever it names.
    if [[ $target == ../* || $target == */../* ]]; then
      echo "$file:$line: $text (relative include leaves the layer)"
      status=1
    elif [[ $target == */* && -n ${allowed[$folder]+set} && " ${allowed[$layer]} " != *" $folder "* ]]; then
      echo "$file:$line: $text ($layer may not use $folder)"
      status=1
    fi
  done < <(grep -rn --include='*.h' --include='*.cpp' -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]' "$layer" || true)
done
exit "$status"
