#!/bin/sh
# JPEG 2000 decode speed against opj_decompress, single-threaded, on the same files in the
# same run. Makes a 2480 x 3508 RGB image from the conformance file file1.jp2, encodes it
# 9-7 (-I -r 20) and lossless 5-3, then times: our Image::decode (best of 3, in process)
# and the wall time and peak RSS of our whole process and of opj_decompress -threads 1 (file
# output included; best of three), at full size and at -r 2.
set -e
here=$(cd "$(dirname "$0")" && pwd)
bench=${BENCH_JPX:-$here/../build/bench/bench_jpx}
codecs=${CODECS:-$here/../../shared/codecs/jpx}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
opj_decompress -i "$codecs/file1.jp2" -o "$work/src.ppm" >/dev/null
/usr/bin/python3 -c "
from PIL import Image
Image.open('$work/src.ppm').resize((2480, 3508), Image.BICUBIC).save('$work/big.ppm')"
opj_compress -i "$work/big.ppm" -o "$work/rgb97.j2k" -I -r 20 >/dev/null
opj_compress -i "$work/big.ppm" -o "$work/rgb53.j2k" >/dev/null
# Best of three wall times (the machine may be shared), with that run's peak RSS in MB.
wall() {
  for _ in 1 2 3; do /usr/bin/time -f '%e %M' "$@" 2>&1 >/dev/null | tail -1; done |
    sort -n | head -1 | awk '{ printf "%s %.1f", $1, $2 / 1024 }'
}
printf '%-22s %12s %12s %12s %12s %12s\n' case ours_decode_ms ours_wall_s opj_wall_s ours_rss_MB \
  opj_rss_MB
for c in "rgb97 0" "rgb53 0" "rgb97 2"; do
  set -- $c
  ours=$("$bench" time "$work/$1.j2k" "$2" 3)
  set -- "$1" "$2" $(wall "$bench" time "$work/$1.j2k" "$2" 1) \
    $(wall opj_decompress -i "$work/$1.j2k" -o "$work/out.raw" -threads 1 -r "$2")
  printf '%-22s %12s %12s %12s %12s %12s\n' "$1 -r $2" "$ours" "$3" "$5" "$4" "$6"
done
