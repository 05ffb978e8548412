#!/usr/bin/env bash
# Runs a test on the client side of a namespace pair of its own (scripts/netns), removed again when it ends. The test
# finds the pair's names and addresses in the NETNS_* variables and drives the link with scripts/netns.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
name="zt$$"
"$root/scripts/netns" up "$name" >/dev/null
trap '"$root/scripts/netns" down "$name"' EXIT
set -a
# shellcheck disable=SC1090
. <("$root/scripts/netns" env "$name")
set +a
export ZELVARO_NETNS_TOOL="$root/scripts/netns"
ip netns exec "$NETNS_CLI" "$@"
