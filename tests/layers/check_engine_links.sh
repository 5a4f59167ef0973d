#!/usr/bin/env bash
# No engine or lower library links Qt Widgets: the build names no widget
# library for them, and none of their objects needs a widget symbol.
# Arguments: the source tree, then the engine and lower libraries (.a).
set -euo pipefail
source_dir=$1
shift

status=0
# The layers below the front ends, as the top CMakeLists declares them.
if grep -nE '^qtr_add_layer\(qtr5800_(update|services|task|text|net|card)\b.*(Widgets|Gui)' "$source_dir/CMakeLists.txt"; then
  echo "an engine or lower layer links Qt Widgets or Gui"
  status=1
fi
for library in "$@"; do
  if nm -C --undefined-only "$library" | grep -E 'QWidget|QApplication|QDialog|QMessageBox|QAbstractButton'; then
    echo "$library needs Qt Widgets"
    status=1
  fi
done
exit "$status"
