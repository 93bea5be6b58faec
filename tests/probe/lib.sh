# Shared by the probe scripts: the probe executables (one per build), a fresh Wine environment,
# the case files, and the comparison of each build's outcomes with the cases.
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib.sh"

# vp_probe_begin EXE...: the executables as absolute paths in probe_exes, a prepared Wine
# environment that is stopped on exit, and a work folder probe_work inside it.
vp_probe_begin() {
  probe_exes=()
  local exe
  for exe in "$@"; do probe_exes+=("$(realpath "$exe")"); done
  trap vp_wine_stop EXIT
  vp_wine_setup
  probe_work=$VP_WINE_DIR/probe
  mkdir -p "$probe_work"
}

# vp_probe_cases FILE KIND: the fields after KIND of every KIND line of a case file, separated by
# the unit separator (0x1F) so that empty fields stay, for `IFS=$'\x1f' read -r ...`.
vp_probe_cases() {
  awk -F'\t' -v kind="$2" 'BEGIN { OFS = "\037" } $1 == kind { $1 = ""; print substr($0, 2) }' "$1"
}

# vp_probe_compare WHAT EXE INPUTS EXPECTED ACTUAL: compares one build's outcomes with the
# expected ones, line by line beside their inputs; exits 1 on any difference.
vp_probe_compare() {
  local what=$1 exe=$2 inputs=$3 expected=$4 actual=$5
  if ! diff -u <(paste "$inputs" "$expected") <(paste "$inputs" "$actual"); then
    echo "$what probe ($exe): the real system and the in-memory one disagree" >&2
    exit 1
  fi
  echo "$what probe ($(basename "$(dirname "$(dirname "$(dirname "$exe")")")")): $(wc -l <"$expected") cases agree"
}
