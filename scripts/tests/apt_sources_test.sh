#!/usr/bin/env bash
# deb_src_entries against small apt folders: each case writes its files, then compares the derived stanzas.
set -euo pipefail
# shellcheck source=scaffold.sh
. "$(dirname "$0")/scaffold.sh"
# shellcheck source=../lib/apt-sources.sh
. "$root/scripts/lib/apt-sources.sh"

# check NAME EXPECTED: derives from $work/NAME (the case's files) and compares.
check() {
  local got
  got=$(deb_src_entries "$work/$1" bookworm "$work/$1/sources.list.d/zelvaro-debian-src.sources")
  if [ "$got" != "$2" ]; then
    printf 'FAIL %s\n--- expected\n%s\n--- got\n%s\n' "$1" "$2" "$got"
    failures=$((failures + 1))
  else
    echo "ok   $1"
  fi
}
# put NAME FILE TEXT: one file of a case's apt folder.
put() {
  mkdir -p "$work/$1/sources.list.d"
  printf '%s\n' "$3" >"$work/$1/$2"
}

# deb822 with comments and two archives; a third-party repository of no release and a disabled file are left out.
put deb822 sources.list.d/debian.sources 'Types: deb
# http://snapshot.example/archive/debian/20250520T000000Z
URIs: http://mirror.example/debian
Suites: bookworm bookworm-updates
Components: main contrib
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb
URIs: http://mirror.example/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg'
put deb822 sources.list.d/nodesource.sources 'Types: deb
URIs: https://third.example/node_20.x
Suites: nodistro
Components: main
Signed-By: /usr/share/keyrings/nodesource.gpg'
put deb822 sources.list.d/other.list.disabled 'deb http://disabled.example/debian bookworm main'
check deb822 'Types: deb-src
Suites: bookworm bookworm-updates
URIs: http://mirror.example/debian
Components: main contrib
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
Suites: bookworm-security
URIs: http://mirror.example/debian-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg'

# A key embedded in Signed-By keeps its continuation lines; Enabled: no and an other release are left out.
put embedded sources.list.d/debian.sources 'Types: deb
URIs: http://mirror.example/debian
Suites: bookworm trixie
Components: main
Signed-By:
 -----BEGIN PGP PUBLIC KEY BLOCK-----
 .
 mQINBGPL0BUBEADmW5NdOOHwPIJlgPu6JDcKw/NZJPR8lsD3K87ZM18gzyQZJD+w
 -----END PGP PUBLIC KEY BLOCK-----

Types: deb
URIs: http://off.example/debian
Suites: bookworm
Components: main
Enabled: no'
check embedded 'Types: deb-src
Suites: bookworm
URIs: http://mirror.example/debian
Components: main
Signed-By:
 -----BEGIN PGP PUBLIC KEY BLOCK-----
 .
 mQINBGPL0BUBEADmW5NdOOHwPIJlgPu6JDcKw/NZJPR8lsD3K87ZM18gzyQZJD+w
 -----END PGP PUBLIC KEY BLOCK-----'

# One-line entries: options become fields; a suite that already has its deb-src (in either format) is left out.
put one_line sources.list '# the main archive
deb [arch=amd64,i386 signed-by=/etc/apt/keyrings/debian.gpg] http://mirror.example/debian bookworm main non-free
deb http://mirror.example/debian bookworm-updates main # point updates
deb-src http://mirror.example/debian bookworm-updates main
deb http://mirror.example/debian-security bookworm-security main'
put one_line sources.list.d/security.sources 'Types: deb deb-src
URIs: http://mirror.example/debian-security
Suites: bookworm-security
Components: main'
check one_line 'Types: deb-src
Suites: bookworm
URIs: http://mirror.example/debian
Components: main non-free
Architectures: amd64 i386
signed-by: /etc/apt/keyrings/debian.gpg'

# The output file itself is not an input: a second run derives the same entries.
put idempotent sources.list 'deb http://mirror.example/debian bookworm main'
put idempotent sources.list.d/zelvaro-debian-src.sources 'Types: deb-src
Suites: bookworm
URIs: http://mirror.example/debian
Components: main'
check idempotent 'Types: deb-src
Suites: bookworm
URIs: http://mirror.example/debian
Components: main'

# Nothing to derive: no apt sources at all.
mkdir -p "$work/empty"
check empty ''

[ "$failures" -eq 0 ]
