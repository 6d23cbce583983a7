#!/usr/bin/awk -f
# Holds the frame positions clients printed with --positions against each other: every relayed
# rider seen at a tick must be within 2 ft of where its own client had it at that tick. Files may
# include the server's output (its robots print as "own" too). Fails when too few ticks match to
# show anything.
# Only whole position lines count: a line cut short, or one another line was written into (a
# console line on standard error landing in a buffered one), could still have ten fields and
# would read as a position far off; such lines are counted and left out.
FNR == 1 { file++ }
$1 != "position" { next }
{
  whole = NF == 10 && ($2 == "own" || $2 == "seen") && $3 == "slot" && $4 ~ /^[0-9]+$/ && $5 == "tick" &&
          $6 ~ /^[0-9]+$/ && $7 == "at"
  for (i = 8; i <= 10 && whole; i++) whole = $i ~ /^-?[0-9]+\.[0-9][0-9][0-9]$/
  if (!whole) { broken++; next }
}
$2 == "own" { own[$4 " " $6] = $8 " " $9 " " $10 }
$2 == "seen" { seen[file " " $4 " " $6] = $8 " " $9 " " $10 }
END {
  pairs = 0
  worst = 0
  for (k in seen) {
    split(k, f, " ")
    key = f[2] " " f[3]
    if (!(key in own)) continue
    split(own[key], a, " ")
    split(seen[k], b, " ")
    d = sqrt((a[1] - b[1]) ^ 2 + (a[2] - b[2]) ^ 2 + (a[3] - b[3]) ^ 2)
    pairs++
    if (d > 2 && ++far <= 10) {
      printf "far: file %d slot %d tick %d seen at %s, its sender had it at %s\n", f[1], f[2], f[3], seen[k], own[key]
    }
    if (d > worst) { worst = d; where = k }
  }
  printf "%d relayed positions held against their senders', %d farther than 2 ft, farthest %.3f ft (file slot tick %s)", pairs, far, worst, where
  printf "; %d broken position lines left out\n", broken
  exit !(pairs >= 5 && worst <= 2)
}
