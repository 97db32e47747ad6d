#!/bin/sh
# JPEG 2000 decode time and peak memory against opj_decompress, single-threaded.
#
# Both decoders run on the same files in the same run. Makes a 2480 x 3508 RGB image
# from the conformance file file1.jp2, encodes it 9-7 (-I -r 20) and lossless 5-3, then
# times our Image::decode (best of 3, in process) and the CPU time (user + sys) and peak
# RSS of our whole process (`jpx_tool time … 1`) and of opj_decompress -threads 1 writing
# raw output, at full size and reduced (-r 1 to 3). The two processes alternate RUNS
# times (default 7) and the medians are printed: CPU time, not wall time, as the machine
# may be shared.
set -e
here=$(cd "$(dirname "$0")" && pwd)
bench=${JPX_TOOL:-$here/../../build/bench/jpx_tool}
codecs=${CODECS:-$here/../../../shared/codecs/jpx}
runs=${RUNS:-7}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
opj_decompress -i "$codecs/file1.jp2" -o "$work/src.ppm" >/dev/null
/usr/bin/python3 -c "
from PIL import Image
Image.open('$work/src.ppm').resize((2480, 3508), Image.BICUBIC).save('$work/big.ppm')"
opj_compress -i "$work/big.ppm" -o "$work/rgb97.j2k" -I -r 20 >/dev/null
opj_compress -i "$work/big.ppm" -o "$work/rgb53.j2k" >/dev/null
# Median of a column of numbers.
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
printf '%-14s %10s %10s %10s %8s %10s %10s\n' case ours_ms ours_cpu_s opj_cpu_s ratio ours_MB \
  opj_MB
# CASES (one "image reduction" pair a word, comma between the two) picks cases.
for c in $(echo "${CASES:-rgb97,0 rgb53,0 rgb97,1 rgb97,2 rgb97,3 rgb53,2}"); do
  c=$(echo "$c" | tr , " ")
  set -- $c
  ours=$("$bench" time "$work/$1.j2k" "$2" 3)
  : >"$work/t_ours"
  : >"$work/t_opj"
  i=0
  while [ "$i" -lt "$runs" ]; do
    /usr/bin/time -f '%U %S %M' -a -o "$work/t_ours" "$bench" time "$work/$1.j2k" "$2" 1 \
      >/dev/null 2>&1
    /usr/bin/time -f '%U %S %M' -a -o "$work/t_opj" opj_decompress -i "$work/$1.j2k" \
      -o "$work/out.raw" -threads 1 -r "$2" >/dev/null 2>&1
    i=$((i + 1))
  done
  cpu_ours=$(awk '{ print $1 + $2 }' "$work/t_ours" | median)
  cpu_opj=$(awk '{ print $1 + $2 }' "$work/t_opj" | median)
  rss_ours=$(awk '{ print $3 / 1024 }' "$work/t_ours" | median)
  rss_opj=$(awk '{ print $3 / 1024 }' "$work/t_opj" | median)
  printf '%-14s %10s %10.2f %10.2f %8.2f %10.1f %10.1f\n' "$1 -r $2" "$ours" "$cpu_ours" \
    "$cpu_opj" "$(echo "$cpu_ours $cpu_opj" | awk '{ print $1 / $2 }')" "$rss_ours" "$rss_opj"
done
