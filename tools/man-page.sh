#!/usr/bin/env bash
# Assembles a manual page from its template in docs/man/ and the sections of
# the docs it names, renders it with go-md2man and compresses it the way
# Debian installs manual pages. Every fact stays written once, in docs/.
#
# In the template a line
#   <!-- include FILE "HEADING" -->
# becomes the body of FILE's section HEADING (its sub-headings one level up,
# so that a "##" section's "###" parts become the page's sub-sections), and
#   <!-- include FILE -->
# the text between FILE's title and its first section. FILE is relative to
# TEMPLATE_DIR, the template's folder in the sources (the build may hand over
# a configured copy). Links become their text: a manual page cannot follow them.
#   usage: tools/man-page.sh TEMPLATE TEMPLATE_DIR TITLE_LINE OUTPUT.gz
set -euo pipefail
template=$1
includes=$2
title=$3
output=$4

assemble() {
  awk -v base="$includes" '
    function fail(message) {
      print "man-page: " message > "/dev/stderr"
      failed = 1
      exit 1
    }
    # Prints the wanted part of one file; "" wants the text before the first section.
    function include(file, heading,    line, fenced, inside, found, level, depth) {
      file = base "/" file
      inside = (heading == "")
      found = inside
      while ((status = getline line < file) > 0) {
        if (line ~ /^```/) fenced = !fenced
        if (!fenced && match(line, /^#+ /)) {
          depth = RLENGTH - 1
          if (heading == "") {
            if (depth == 1) continue
            break
          }
          if (inside) {
            if (depth <= level) break
            print substr(line, 2)
            continue
          }
          if (substr(line, RLENGTH + 1) == heading) {
            inside = found = 1
            level = depth
            continue
          }
        }
        if (inside) print line
      }
      if (status < 0) fail("cannot read " file)
      close(file)
      if (!found) fail("no section \"" heading "\" in " file)
    }
    # Other comments are notes for whoever edits the template.
    comment { if (/-->/) comment = 0; next }
    /^<!--/ && !/^<!-- include / { comment = !/-->/; next }
    /^<!-- include [^ ]+( "[^"]+")? -->$/ {
      file = $3
      heading = ""
      if (match($0, /"[^"]+"/)) heading = substr($0, RSTART + 1, RLENGTH - 2)
      include(file, heading)
      next
    }
    { print }
    END { if (failed) exit 1 }
  ' "$template" | sed -E 's/\[([^]]+)\]\([^)]+\)/\1/g'
}

# go-md2man 2.0 writes table rows that tbl misreads: a cell with emphasis is
# never made a text block (so the table outgrows the page), and a text block
# in the first column ends with "T}" on a line of its own, which ends the row.
# This rejoins each row and makes every long cell a text block.
fix_tables() {
  awk '
    function flush(    cells, n, i, out) {
      if (row == "") return
      n = split(row, cells, "\t")
      out = ""
      for (i = 1; i <= n; i++) {
        if (i > 1) out = out "\t"
        out = out (length(cells[i]) > 24 ? "T{\n" cells[i] "\nT}" : cells[i])
      }
      print out
      row = ""
    }
    /^\.TS$/ { table = 1; format = 1; print; next }
    !table { print; next }
    format { print; if (/\.$/) format = 0; next }
    /^\.TE$/ { flush(); table = 0; print; next }
    {
      line = $0
      if (block) {
        if (line !~ /^T\}/) {
          text = (text == "" ? "" : text " ") line
          next
        }
        block = 0
        row = row text
        line = substr(line, 3)
      } else if (line !~ /^\t/) {
        flush()  # a line that does not start with a tab starts a row
      }
      if (line ~ /T\{$/) {
        row = row substr(line, 1, length(line) - 2)
        block = 1
        text = ""
        next
      }
      row = row line
    }
  '
}

page=$(assemble)
{
  echo "'\\\" t"  # tells man(1) to run the tables through tbl
  printf '%s\n\n%s\n' "$title" "$page" | go-md2man | fix_tables
} | gzip -9n >"$output.tmp"
mv "$output.tmp" "$output"
