# Shared by the scripts' tests (sourced): `root`, a scratch folder `work` removed on exit, the `failures` count and
# `expect NAME COMMAND`, which evaluates COMMAND and counts it as a failure when it fails. A test ends with
# `[ "$failures" -eq 0 ]`.
root=$(cd "$(dirname "${BASH_SOURCE[1]}")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
expect() {
  if eval "$2"; then echo "ok   $1"; else
    echo "FAIL $1: $2"
    failures=$((failures + 1))
  fi
}
