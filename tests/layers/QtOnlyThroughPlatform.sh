#!/usr/bin/env bash
# Drimble's controls reach Qt only through platform/: no source file in the
# folders named includes a Qt header itself (<QImage>, <QtGui/QPainter>,
# <qglobal.h>, ...). Every file of the folder is read, so a control added
# later is held to the same rule without an edit here.
#   QtOnlyThroughPlatform.sh <source root> <folder>...
set -euo pipefail
root=$1
shift
qt_include='^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]((Qt[A-Za-z]*/)?Q[A-Za-z]|q[a-z0-9_]+\.h[>"])'
count=0
found=
for folder in "$@"; do
  while IFS= read -r -d '' f; do
    count=$((count + 1))
    hits=$(grep -nE "$qt_include" "$f" || true)
    [[ -n "$hits" ]] && found+=$(sed "s|^|  ${f#"$root"/}:|" <<<"$hits")$'\n'
  done < <(find "$root/$folder" -maxdepth 1 -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.inc' \) -print0)
done
if [[ -n "$found" ]]; then
  echo "layers: these include Qt directly; reach it through a platform/ header instead:"
  printf '%s' "$found"
  exit 1
fi
echo "layers: $count files in $*, none includes a Qt header"
