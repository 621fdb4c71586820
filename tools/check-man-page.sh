#!/usr/bin/env bash
# Checks a manual page as man(1) shows it: it renders without a troff or tbl
# complaint (a line that cannot be adjusted to both margins is only looks),
# every section a reader looks for is there, and nothing of the template's
# markup or of a table's text blocks leaked into the text.
#   usage: tools/check-man-page.sh PAGE NAME
set -euo pipefail
page=$1
name=$2
errors=$(mktemp)
trap 'rm -f "$errors"' EXIT

text=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 "$page" 2>"$errors" |
  col -b)
failed=0
fail() {
  echo "$page: $*" >&2
  failed=1
}

if grep -v 'cannot adjust line' "$errors" | grep -q .; then
  fail "man reports:"
  grep -v 'cannot adjust line' "$errors" >&2
fi
for section in NAME SYNOPSIS DESCRIPTION "EXIT STATUS" EXAMPLES FILES "SEE ALSO"; do
  grep -qE "^[A-Z :]*${section}[A-Z :]*\$" <<<"$text" || fail "no section $section"
done
grep -q "^ *$name - " <<<"$text" || fail "the NAME section does not name $name"
grep -q "^ *$name " <<<"$text" || fail "the SYNOPSIS does not show $name"
for leak in 'T{' 'T}' '<!--' '-->' '@' '](' '```'; do
  if grep -qF -- "$leak" <<<"$text"; then fail "shows template markup: $leak"; fi
done
exit $failed
