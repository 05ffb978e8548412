# The deb-src entries the machine's apt lacks, derived from its own deb entries for its Debian release: the same
# mirrors, keys and options, so no package host is named here. Sourced by scripts/bootstrap and its test.

# deb_src_entries APT_DIR CODENAME SKIP: prints deb822 stanzas (Types: deb-src) for every deb entry of
# APT_DIR/sources.list and APT_DIR/sources.list.d/*.{list,sources} whose suite is CODENAME or CODENAME-*, keeping
# its URIs, components, Signed-By and other options; entries whose URI and suite already have a deb-src entry are
# left out, as are disabled stanzas, other releases (third-party repositories) and the file SKIP (the output's own).
deb_src_entries() {
  local apt_dir=$1 codename=$2 skip=$3 files=() file
  for file in "$apt_dir/sources.list" "$apt_dir"/sources.list.d/*.list "$apt_dir"/sources.list.d/*.sources; do
    [ -f "$file" ] && [ "$file" != "$skip" ] && files+=("$file")
  done
  [ "${#files[@]}" -gt 0 ] || return 0
  awk -v codename="$codename" '
    function release_suite(s) { return s == codename || index(s, codename "-") == 1 }
    function words(text, out) { gsub(/^[ \t]+|[ \t]+$/, "", text); return split(text, out, /[ \t]+/) }
    # One stanza of a .sources file, held in fields[] (name -> raw value with continuation lines) and order[].
    function end_stanza(   t, n, i, has_deb, has_src, u, s, nu, ns, key) {
      if (nfields == 0) return
      has_deb = has_src = 0
      n = words(fields["types"], t)
      for (i = 1; i <= n; i++) { if (t[i] == "deb") has_deb = 1; if (t[i] == "deb-src") has_src = 1 }
      nu = words(fields["uris"], u)
      ns = words(fields["suites"], s)
      if (has_src) for (i = 1; i <= nu; i++) for (key = 1; key <= ns; key++) have_src[u[i] "|" s[key]] = 1
      if (has_deb && tolower(fields["enabled"]) !~ /^[ \t]*no[ \t]*$/) {
        entries++
        entry_text[entries] = ""
        for (i = 1; i <= nfields; i++) {
          key = order[i]
          if (key == "types" || key == "suites" || key == "enabled") continue
          entry_text[entries] = entry_text[entries] names[key] ":" fields[key] "\n"
        }
        entry_uris[entries] = fields["uris"]
        entry_suites[entries] = fields["suites"]
      }
      nfields = 0
      delete fields
    }
    # A one-line entry: deb [ options ] uri suite components...
    function one_line(line,   opts, rest, n, w, i, o, kv, name, text) {
      opts = ""
      if (match(line, /\[[^]]*\]/)) {
        opts = substr(line, RSTART + 1, RLENGTH - 2)
        line = substr(line, 1, RSTART - 1) " " substr(line, RSTART + RLENGTH)
      }
      n = words(line, w)
      if (n < 3) return
      if (w[1] == "deb-src") { have_src[w[2] "|" w[3]] = 1; return }
      if (w[1] != "deb") return
      text = ""
      o = words(opts, kv)
      for (i = 1; i <= o; i++) {
        if (split(kv[i], pair, "=") != 2 || pair[1] ~ /[+-]$/) continue
        name = pair[1] == "arch" ? "Architectures" : pair[1] == "lang" ? "Languages" : \
               pair[1] == "target" ? "Targets" : pair[1]
        gsub(",", " ", pair[2])
        text = text name ": " pair[2] "\n"
      }
      rest = ""
      for (i = 4; i <= n; i++) rest = rest (i > 4 ? " " : "") w[i]
      entries++
      entry_text[entries] = "URIs: " w[2] "\n" (rest == "" ? "" : "Components: " rest "\n") text
      entry_uris[entries] = w[2]
      entry_suites[entries] = w[3]
    }
    FNR == 1 { end_stanza(); deb822 = FILENAME ~ /\.sources$/ }
    deb822 && /^#/ { next }
    deb822 && /^[ \t]*$/ { end_stanza(); next }
    deb822 && /^[ \t]/ { fields[last] = fields[last] "\n" $0; next }
    deb822 {
      last = tolower(substr($0, 1, index($0, ":") - 1))
      names[last] = substr($0, 1, index($0, ":") - 1)
      if (!(last in fields)) order[++nfields] = last
      fields[last] = substr($0, index($0, ":") + 1)
      next
    }
    { sub(/#.*/, ""); one_line($0) }
    END {
      end_stanza()
      for (e = 1; e <= entries; e++) {
        nu = words(entry_uris[e], u)
        ns = words(entry_suites[e], s)
        kept = ""
        for (j = 1; j <= ns; j++) {
          if (!release_suite(s[j])) continue
          missing = 0
          for (i = 1; i <= nu; i++) if (!((u[i] "|" s[j]) in have_src)) missing = 1
          if (missing) kept = kept (kept == "" ? "" : " ") s[j]
        }
        if (kept == "") continue
        printf "%sTypes: deb-src\nSuites: %s\n%s", (printed++ ? "\n" : ""), kept, entry_text[e]
      }
    }
  ' "${files[@]}"
}
