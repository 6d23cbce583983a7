#!/usr/bin/awk -f
# Holds the frame positions clients printed with --positions against each other: every relayed
# rider seen at a tick must be within 2 ft of where its own client had it at that tick. Files may
# include the server's output (its robots print as "own" too). Fails when too few ticks match to
# show anything.
FNR == 1 { file++ }
NF != 10 { next }  # a line cut short by a file still being written
$1 == "position" && $2 == "own" { own[$4 " " $6] = $8 " " $9 " " $10 }
$1 == "position" && $2 == "seen" { seen[file " " $4 " " $6] = $8 " " $9 " " $10 }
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
    if (d > 2) far++
    if (d > worst) { worst = d; where = k }
  }
  printf "%d relayed positions held against their senders', %d farther than 2 ft, farthest %.3f ft (file slot tick %s)\n", pairs, far, worst, where
  exit !(pairs >= 5 && worst <= 2)
}
