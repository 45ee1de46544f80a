#!/usr/bin/env bash
# Checks that the source folders depend on each other in one direction only, and that CMakeLists.txt links
# each library to exactly the folders its files include. Prints every offending line as file:line and
# exits 1 when there is one; prints the folder table and exits 0 otherwise. Needs only bash, grep and sed.
set -euo pipefail
cd "$(dirname "$0")/.."

# The folders of src/ each folder may include; app (and main.cpp) may include them all.
declare -A allowed=(
  [host]=""
  [store]="host"
  [http]="host"
  [ws]="http host"
  [show]=""
  [live]="show ws store host"
  [manage]="show http ws store host"
  [standby]="http store host"
)

status=0
fail() {
  echo "$1" >&2
  status=1
}

ours() { [[ -d src/$1 ]]; }

declare -A used=()  # folder -> the folders its files include
for dir in src/*/; do
  folder=$(basename "$dir")
  used[$folder]=""
  if [[ $folder == app ]]; then
    allowed[app]=$(ls src | tr '\n' ' ')
  elif [[ ! -v allowed[$folder] ]]; then
    fail "src/$folder: a folder the layer table does not know: add it to scripts/check_layers.sh"
    continue
  fi
  # file:line:included folder, for every include of a path with a folder ("host/log.hpp").
  while IFS=: read -r file line target; do
    ours "$target" || continue
    [[ $target == "$folder" ]] && continue
    [[ " ${used[$folder]} " == *" $target "* ]] || used[$folder]+=" $target"
    [[ " ${allowed[$folder]} " == *" $target "* ]] ||
      fail "$file:$line: $folder must not include $target (it may include: ${allowed[$folder]:-nothing of ours})"
  done < <(grep -rnE '^\s*#\s*include\s*[<"][a-z_]+/' "$dir" --include='*.hpp' --include='*.cpp' --include='*.in' |
             sed -E 's/^([^:]+):([0-9]+):.*#\s*include\s*[<"]([a-z_]+)\/.*/\1:\2:\3/')
done

# CMakeLists.txt: grade_subsystem(<folder> DEPS ...), perhaps over several lines, names the grade_<folder>
# libraries it links.
while IFS=: read -r line folder call; do
  linked=$(grep -oE 'grade_[a-z_]+' <<<"$call" | grep -vx grade_subsystem | sed 's/^grade_//' | sort -u | tr '\n' ' ' || true)
  included=$(tr ' ' '\n' <<<"${used[$folder]:-}" | grep -v '^$' | sort -u | tr '\n' ' ' || true)
  [[ $linked == "$included" ]] ||
    fail "CMakeLists.txt:$line: grade_$folder links { ${linked}} but its files include { ${included}}"
done < <(awk '/^grade_subsystem\(/ { start = NR; call = ""; open = 1 }
              open { call = call " " $0; if (index($0, ")")) { open = 0; print start ":" call } }' CMakeLists.txt |
           sed -E 's/^([0-9]+): grade_subsystem\(([a-z_]+)/\1:\2:/')

if [[ $status == 0 ]]; then
  echo "layers: every include runs the allowed way; each library links what it includes"
  for folder in host store http ws show live manage app; do
    [[ -v used[$folder] ]] && printf '  %-7s -> %s\n' "$folder" "$(tr ' ' '\n' <<<"${used[$folder]}" | grep -v '^$' | sort | tr '\n' ' ')"
  done
fi
exit $status
