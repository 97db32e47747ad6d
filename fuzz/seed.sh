#!/usr/bin/env bash
# Gathers seeds for every target into <out>/<target>/ from the shared corpus,
# the tests' fixtures and Debian's font and CMap files (larger than what is
# committed under fuzz/corpus). Usage: fuzz/seed.sh <out> <build-fuzz dir>
set -euo pipefail
out=$1 build=$2
root=$(cd "$(dirname "$0")/.." && pwd)
corpus=${TARNWICK_CORPUS:-$root/../shared/corpus}
mkdir -p "$out"
for t in $(sed -n 's/^\([a-z0-9_]*\):.*/\1/p' "$root/fuzz/targets.txt"); do
  mkdir -p "$out/$t"
  [[ -d $root/fuzz/corpus/$t ]] && cp -n "$root/fuzz/corpus/$t"/* "$out/$t"/ 2>/dev/null || true
done
# Text CMaps serve the ToUnicode readers too.
for t in tounicode_read tounicode_conservative; do
  cp -n "$root/fuzz/corpus/cmap_text"/* "$out/$t"/ 2>/dev/null || true
done
fx=$root/libs/pdf-font/tests/fixtures
# Small corpus documents: the document, stream and table targets.
if [[ -d $corpus ]]; then
  (find "$corpus" -name '*.pdf' -size -64k -print0 || true) | sort -z | head -z -n 300 |
    while IFS= read -r -d '' f; do
      h=$(sha1sum "$f" | cut -c1-16)
      for t in pdf_open pdf_streams xref pages mardo_load mardo_roundtrip mardo_encrypt interpret_page render text \
               extract_page redact_areas redact_text edit_save merge_pdfs encrypt_redact redact_merge; do
        cp "$f" "$out/$t/$h.pdf"
      done
    done || true
  # The same documents encrypted with the security target's password "test"
  # in each revision, and their page content for the tokenizer.
  if command -v qpdf >/dev/null; then
    (ls "$out"/pdf_open/*.pdf || true) | head -30 | while read -r f; do
      b=$(basename "$f" .pdf)
      for r in "40 --" "128 --use-aes=n --" "128 --use-aes=y --" "256 --"; do
        qpdf --allow-weak-crypto --encrypt test owner $r "$f" "$out/security/$b-${r%% *}-${#r}.pdf" 2>/dev/null || true
      done
      # The editing target opens with the empty password or "test".
      cp "$out/security/$b"-*.pdf "$out/edit_save/" 2>/dev/null || true
      qpdf --encrypt "" owner 256 -- "$f" "$out/edit_save/$b-empty-user.pdf" 2>/dev/null || true
      qpdf --qdf --object-streams=disable "$f" - 2>/dev/null |
        awk '/^stream\r?$/{s=1;n++;next} /^endstream/{s=0} s{print > "'"$out"'/content/'"$b"'-" n}' || true
    done
  fi
fi
# Pairs of documents for the merge targets, split at their separator line.
prev=
(ls "$out"/pdf_open/*.pdf 2>/dev/null || true) | head -60 | while read -r f; do
  if [[ -n $prev ]]; then
    { cat "$prev"; printf '\n%%%%MERGE%%%%\n'; cat "$f"; } >"$out/merge_pdfs/pair-$(basename "$f")"
    cp "$out/merge_pdfs/pair-$(basename "$f")" "$out/redact_merge/"
  fi
  prev=$f
done
cp "$root"/libs/pdf-interpret/tests/fixtures/shading/*.pdf "$out/pages/" 2>/dev/null || true
# PDF/A test files (each breaks or keeps one requirement) for the validator.
pdfa=${TARNWICK_PDFA:-$root/../shared/pdfa}
if [[ -d $pdfa ]]; then
  (find "$pdfa" -name '*.pdf' -size -64k -print0 || true) | sort -z |
    while IFS= read -r -d '' f; do cp "$f" "$out/pdfa/$(sha1sum "$f" | cut -c1-16).pdf"; done || true
fi
# Forms: corpus documents tagged acroform or annots, under 256 KiB.
if [[ -f $corpus/index.tsv ]]; then
  awk -F'\t' '($4 ~ /acroform|annots/) && $4 !~ /encrypt/ && $2 < 262144 {print $1}' "$corpus/index.tsv" |
    while read -r f; do cp "$corpus/$f" "$out/acroform/$(echo "$f" | tr / _)"; done || true
fi
# Fonts and images out of corpus documents: embedded TrueType/OpenType programs,
# and font dictionaries and image XObjects (masked ones among them) laid out
# as object bodies with what they refer to.
if [[ -d $corpus ]] && command -v qpdf >/dev/null; then
  (find "$corpus" -name '*.pdf' -size -2M -print0 || true) | sort -z |
    xargs -0 -r python3 "$root/fuzz/tools/extract_seeds.py" "$out/font" "$out/image" 80 || true
fi
(ls "$fx"/cmap/*.cmap 2>/dev/null || true) | while read -r f; do
  # Each test CMap as the embedded encoding and ToUnicode of a Type 0 font.
  n=$(wc -c <"$f")
  { printf '<</Type/Font/Subtype/Type0/BaseFont/F/Encoding 4 0 R/ToUnicode 4 0 R/DescendantFonts[5 0 R]>>\nendobj\n'
    printf '<</Length %d>>stream\n' "$n"; cat "$f"; printf '\nendstream\nendobj\n'
    printf '<</Type/Font/Subtype/CIDFontType2/BaseFont/F/CIDSystemInfo<</Registry(Adobe)/Ordering(Identity)/Supplement 0>>/DW 600>>'
  } >"$out/font/cmap-$(basename "$f" .cmap).obj"
done
cp "$out"/content/* "$out/mardo_content/" 2>/dev/null || true
cp "$out"/content/* "$out/manip_content/" 2>/dev/null || true
# Codec streams: whole JBIG2 files under 40 KiB, JPEG 2000 codestreams and files
# under 256 KiB (the fuzzer's longest input).
codecs=${TARNWICK_CODECS:-$root/../shared/codecs}
(find "$codecs" \( -name '*.jb2' -o -name '*.jbig2' \) -size -40k 2>/dev/null || true) |
  xargs -r -I{} cp {} "$out/jbig2/"
(find "$codecs" \( -name '*.j2k' -o -name '*.jp2' -o -name '*.j2c' \) -size -256k 2>/dev/null || true) |
  xargs -r -I{} cp {} "$out/jpx/"
cp "$root"/libs/sokel-jpeg2000/tests/fixtures/*.j2k "$out/jpx/" 2>/dev/null || true
cp "$root"/libs/pdf-syntax/tests/fixtures/images/*.pdf "$out/pdf_streams/" 2>/dev/null || true
# Image fixtures (JPEG, JPEG 2000 with alpha) as image XObjects with an SMask.
for f in "$root"/libs/pdf-interpret/tests/fixtures/image/*.{jpg,jp2}; do
  [[ -f $f ]] || continue
  case $f in *.jpg) filter=DCTDecode ;; *) filter=JPXDecode ;; esac
  n=$(wc -c <"$f")
  { printf '<</Type/XObject/Subtype/Image/Width 8/Height 8/ColorSpace/DeviceRGB/BitsPerComponent 8/Filter/%s/SMask 4 0 R/Length %d>>stream\n' "$filter" "$n"
    cat "$f"; printf '\nendstream\nendobj\n'
    printf '<</Type/XObject/Subtype/Image/Width 2/Height 2/ColorSpace/DeviceGray/BitsPerComponent 8/Length 4>>stream\n\x00\x40\x80\xff\nendstream'
  } >"$out/image/fixture-$(basename "$f").obj"
done
cp "$root"/libs/pdf-syntax/tests/fixtures/images/*.jpg "$out/dct/"
cp "$fx"/cff/*.cff "$out/cff/"
find "$fx/type1" -name '*.t1' -o -name '*.pfb' -o -name '*.pfa' | xargs -I{} cp {} "$out/type1/"
(ls /usr/share/fonts/type1/urw-base35/*.t1 2>/dev/null || true) | head -4 | xargs -r -I{} cp {} "$out/type1/" || true
cp "$fx"/cmap/*.cmap "$out/cmap_text/"
(find /usr/share/poppler/cMap -type f -size -16k 2>/dev/null || true) | head -40 | xargs -r -I{} cp {} "$out/cmap_text/" || true
cp "$out"/cmap_text/* "$out/ps_scanner/"
cp "$fx"/type1/edge/*.pfa "$out/ps_scanner/"
"$build/fuzz/fuzz_dump_bcmaps" "$out/cmap_binary" 40
echo "seeds in $out: $(find "$out" -type f | wc -l) files"
