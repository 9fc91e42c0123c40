#!/usr/bin/env python3
"""The dpkg status of a minimal Debian system, made from this machine's.

  basestatus.py STATUS OUT

writes OUT with the packages of STATUS (a dpkg status file) that a minimal system has: the
essential and required ones, and every installed package they depend on. With it,
`apt-get --simulate -o Dir::State::status=OUT install ...` shows what an installation would pull
onto a machine that has none of what was installed for building, Qt's GUI libraries among them.
"""
import re
import sys


def paragraphs(text):
    for block in text.split("\n\n"):
        if block.strip():
            yield block.strip("\n")


def field(block, name):
    """A field's value, continuation lines joined."""
    m = re.search(rf"^{name}:(.*(?:\n[ \t].*)*)", block, re.M)
    return re.sub(r"\s+", " ", m.group(1)).strip() if m else ""


def names(relations):
    """Each relation's alternatives, as lists of bare package names (architecture and version
    constraints dropped)."""
    out = []
    for relation in filter(None, (r.strip() for r in relations.split(","))):
        out.append([re.split(r"[\s:(]", alt.strip())[0] for alt in relation.split("|")])
    return out


def main(status_path, out_path):
    with open(status_path, encoding="utf-8") as f:
        installed = {}
        for block in paragraphs(f.read()):
            if re.search(r"^Status: .* installed$", block, re.M):
                installed[field(block, "Package")] = block
    provided = {}
    for name, block in installed.items():
        for (virtual, *_rest) in names(field(block, "Provides")):
            provided.setdefault(virtual, name)

    def resolve(alternatives):
        for alt in alternatives:
            if alt in installed:
                return alt
            if alt in provided:
                return provided[alt]
        return None

    queue = [name for name, block in installed.items()
             if field(block, "Essential") == "yes" or field(block, "Priority") == "required"]
    kept = set()
    while queue:
        name = queue.pop()
        if name in kept:
            continue
        kept.add(name)
        block = installed[name]
        for relations in (field(block, "Pre-Depends"), field(block, "Depends")):
            for alternatives in names(relations):
                found = resolve(alternatives)
                if found and found not in kept:
                    queue.append(found)
    with open(out_path, "w", encoding="utf-8") as f:
        f.write("\n\n".join(installed[n] for n in sorted(kept)) + "\n")
    print(f"{len(kept)} of the {len(installed)} installed packages", file=sys.stderr)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2])
