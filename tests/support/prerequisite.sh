# Sourced by test scripts: vp_skip WHY ends a test whose prerequisite is missing. It skips
# (exit 77) on a developer's machine, and fails under CI=true, where everything a test needs
# is installed and built, so that a test cannot pass there by not running.
vp_skip() {
  if [[ "${CI:-}" == true ]]; then
    echo "FAIL: $* (CI=true: every prerequisite must be there)" >&2
    exit 1
  fi
  echo "SKIP: $*"
  exit 77
}
