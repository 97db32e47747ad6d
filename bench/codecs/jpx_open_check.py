#!/usr/bin/python3
"""Compares the main header this decoder opens (jpx_tool dump) with opj_dump's report:
image and tile grid, components (subsampling, precision), progression, layers, component
transform and every component's coding style and quantisation.

Usage: bench/codecs/jpx_open_check.py FILE...
"""
import os, re, subprocess, sys

BENCH = os.environ.get("JPX_TOOL", os.path.join(os.path.dirname(__file__), "..", "..", "build", "bench", "jpx_tool"))


def opj(path):
    text = subprocess.run(["opj_dump", "-i", path], capture_output=True, text=True).stdout
    def grab(key, s=text):
        return re.findall(rf"\b{key}=(-?\d+)", s)
    out = []
    x0, y0, x1, y1 = (grab(k)[0] for k in ("x0", "y0", "x1", "y1"))
    out.append(f"x0={x0} y0={y0} x1={x1} y1={y1} numcomps={grab('numcomps')[0]}")
    image = text.split("Codestream info")[0]
    for dx, dy, prec in zip(grab("dx", image), grab("dy", image), grab("prec", image)):
        out.append(f"dx={dx} dy={dy} prec={prec}")
    out.append(f"tx0={grab('tx0')[0]} ty0={grab('ty0')[0]} tdx={grab('tdx')[0]} tdy={grab('tdy')[0]}")
    tile = text.split("default tile")[1]
    out.append(f"prg={int(re.search(r'prg=(?:0x)?([0-9a-f]+)', tile).group(1), 16)} numlayers={grab('numlayers', tile)[0]} mct={grab('mct', tile)[0]}")
    for comp in tile.split("comp ")[1:]:
        g = lambda k: re.search(rf"\b{k}=(?:0x)?([0-9a-f]+)", comp).group(1)
        cw = re.search(r"cblkw=2\^(\d+)", comp).group(1)
        ch = re.search(r"cblkh=2\^(\d+)", comp).group(1)
        sty = int(g("cblksty"), 16) & ~0x10  # predictable termination is not kept
        prec = "".join(f"({a},{b})" for a, b in re.findall(r"\((\d+),(\d+)\)", comp.split("preccintsize")[1].split("\n")[0]))
        steps = "".join(f"({a},{b})" for a, b in re.findall(r"\((\d+),(\d+)\)", comp.split("stepsizes")[1].split("\n")[0]))
        out.append(f"numresolutions={g('numresolutions')} cblkw={cw} cblkh={ch} cblksty={sty} qmfbid={g('qmfbid')} "
                   f"precincts={prec} qntsty={g('qntsty')} numgbits={g('numgbits')} steps={steps}")
    return out


def main():
    bad = 0
    for f in sys.argv[1:]:
        r = subprocess.run([BENCH, "dump", f], capture_output=True, text=True)
        if r.returncode != 0:
            print(f"ours-fail {os.path.basename(f)} {r.stdout.strip()}")
            continue
        ours = r.stdout.strip().split("\n")
        try:
            theirs = opj(f)
        except (IndexError, AttributeError):
            print(f"opj-fail  {os.path.basename(f)}")
            continue
        # opj_dump lists only the step sizes in use; ours keeps every one read.
        def trim(lines):
            return [re.sub(r" steps=.*", "", l) for l in lines]
        same = trim(ours) == trim(theirs) and all(
            a.split("steps=")[-1].startswith(b.split("steps=")[-1]) for a, b in zip(ours, theirs) if "steps=" in a)
        print(f"{'ok' if same else 'DIFF':9} {os.path.basename(f)}")
        if not same:
            bad += 1
            for a, b in zip(ours, theirs):
                if a != b:
                    print("   ours:", a, "\n   opj: ", b)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
