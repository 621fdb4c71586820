"""Measures of how well a recognizer read one benchmark page.

Text is compared after one normalisation, applied to truth and output alike:
Unicode NFKC (full-width Latin letters, digits and punctuation count as their
ASCII forms), every run of white space becomes one space, no space at the
ends, and no space between two CJK characters (Chinese has none; engines
insert them between characters they read as separate words). A space between
a Chinese and a Latin character stays: the page shows it.

Reading order follows the truth: truth lines are ordered by region (sidebar
before content, as a person reads), then in rows from the top, then from the
left; each output line takes the place of the truth line it overlaps most (or
the nearest one), so a different but valid line order costs nothing, while a
line merged across two columns costs the text it put in the wrong place.
"""

import re
import unicodedata

_CJK_RANGES = (
    (0x2E80, 0x2FDF), (0x3000, 0x303F), (0x3040, 0x30FF), (0x3100, 0x312F), (0x31A0, 0x31FF),
    (0x3400, 0x4DBF), (0x4E00, 0x9FFF), (0xF900, 0xFAFF), (0xFE30, 0xFE4F), (0xFF00, 0xFFEF),
    (0x20000, 0x3134F),
)


def is_cjk(c):
    code = ord(c)
    return any(lo <= code <= hi for lo, hi in _CJK_RANGES)


def normalise(text):
    text = " ".join(unicodedata.normalize("NFKC", text).split())
    out = []
    for i, c in enumerate(text):
        if c == " " and 0 < i < len(text) - 1 and is_cjk(text[i - 1]) and is_cjk(text[i + 1]):
            continue
        out.append(c)
    return "".join(out)


def edit_distance(a, b):
    """Levenshtein distance (insert, delete, substitute: 1 each), with the
    bit-parallel algorithm of Myers and Hyyro: one pass over b with a machine
    word per row of a, here one Python integer for all of a."""
    if len(a) < len(b):
        a, b = b, a
    if not b:
        return len(a)
    m = len(a)
    mask = (1 << m) - 1
    high = 1 << (m - 1)
    peq = {}
    for i, c in enumerate(a):
        peq[c] = peq.get(c, 0) | (1 << i)
    pv, mv, score = mask, 0, m
    for c in b:
        eq = peq.get(c, 0)
        xv = eq | mv
        xh = (((eq & pv) + pv) ^ pv) | eq
        ph = mv | (~(xh | pv) & mask)
        mh = pv & xh
        if ph & high:
            score += 1
        elif mh & high:
            score -= 1
        ph = ((ph << 1) | 1) & mask
        mh = (mh << 1) & mask
        pv = mh | (~(xv | ph) & mask)
        mv = ph & xv
    return score


# Boxes are (left, top, right, bottom) in image pixels.

def centre(box):
    return ((box[0] + box[2]) / 2, (box[1] + box[3]) / 2)


def contains(box, point):
    return box[0] <= point[0] <= box[2] and box[1] <= point[1] <= box[3]


def overlap(a, b):
    """Width and height of the intersection of two boxes (0 when apart)."""
    return (max(0.0, min(a[2], b[2]) - max(a[0], b[0])), max(0.0, min(a[3], b[3]) - max(a[1], b[1])))


def area(box):
    return max(0.0, box[2] - box[0]) * max(0.0, box[3] - box[1])


def distance(box, point):
    dx = max(box[0] - point[0], 0, point[0] - box[2])
    dy = max(box[1] - point[1], 0, point[1] - box[3])
    return (dx * dx + dy * dy) ** 0.5


def region_of(box, regions):
    """Index of the smallest region holding the box's centre, else the
    nearest; regions are boxes in reading order."""
    point = centre(box)
    holding = [i for i, r in enumerate(regions) if contains(r, point)]
    if holding:
        return min(holding, key=lambda i: (area(regions[i]), i))
    return min(range(len(regions)), key=lambda i: distance(regions[i], point)) if regions else 0


def reading_order(boxes, regions):
    """Indices of boxes in reading order: region by region; within one, rows
    from the top (a box whose centre lies within the first box of the row
    joins it), each row from the left."""
    by_region = {}
    for i, box in enumerate(boxes):
        by_region.setdefault(region_of(box, regions), []).append(i)
    order = []
    for region in sorted(by_region):
        pending = sorted(by_region[region], key=lambda i: (centre(boxes[i])[1], boxes[i][0]))
        while pending:
            first = boxes[pending[0]]
            row = [i for i in pending if first[1] <= centre(boxes[i])[1] <= first[3]]
            row.sort(key=lambda i: boxes[i][0])
            order += row
            pending = [i for i in pending if i not in row]
    return order


def covers(output_box, truth_box):
    """Whether an output box takes in a truth line: most of its area, or at
    least one glyph's width over most of its height."""
    w, h = overlap(output_box, truth_box)
    truth_h = truth_box[3] - truth_box[1]
    if w * h >= 0.3 * area(truth_box):
        return True
    return h >= 0.5 * truth_h and w >= truth_h


def score_page(truth_lines, regions, output_lines, controls=()):
    """truth_lines: dicts with text, box, column (and lang); output_lines:
    dicts with text, box and centre (the point a host would click);
    controls: the boxes of switches, check boxes and the like. Returns
    the raw counts the group measures are summed from, and per truth line its
    language, its text and what was read on it (`pairs`)."""
    truth_boxes = [t["box"] for t in truth_lines]
    truth_rank = {index: rank for rank, index in enumerate(reading_order(truth_boxes, regions))}
    truth_text = [normalise(truth_lines[i]["text"]) for i in reading_order(truth_boxes, regions)]

    outputs = [o for o in output_lines if normalise(o["text"])]

    def place(o):
        best = max(range(len(truth_boxes)), key=lambda i: area_of_overlap(o["box"], truth_boxes[i]), default=None)
        if best is None:
            return (0, o["box"][0])
        if area_of_overlap(o["box"], truth_boxes[best]) == 0:
            best = min(range(len(truth_boxes)), key=lambda i: distance(truth_boxes[i], centre(o["box"])))
        return (truth_rank[best], o["box"][0])

    ordered = sorted(outputs, key=place)
    output_text = [normalise(o["text"]) for o in ordered]
    read_on = {}
    for o in ordered:
        read_on.setdefault(place(o)[0], []).append(o["text"])
    # A truth line read as two or more observations: cut inside the line
    # (unless the line itself has a wide gap: a terminal's columns).
    gapped = {truth_rank[i] for i, t in enumerate(truth_lines) if t.get("gapped")}
    cut_lines = sum(len(texts) >= 2 for rank, texts in read_on.items() if rank not in gapped)
    joined_truth = "\n".join(truth_text)
    joined_output = "\n".join(output_text)

    said = set(output_text)
    spanning = 0
    for o in outputs:
        columns = {t["column"] for t in truth_lines if covers(o["box"], t["box"])}
        spanning += len(columns) >= 2
    return {
        "edits": edit_distance(joined_truth, joined_output),
        "truth_chars": len(joined_truth),
        "truth_lines": len(truth_lines),
        "exact_lines": sum(t in said for t in truth_text),
        "output_lines": len(outputs),
        "centres_inside": sum(any(contains(b, o["centre"]) for b in truth_boxes) for o in outputs),
        "spanning": spanning,
        "cut_lines": cut_lines,
        **stray_hits(truth_boxes, controls, outputs),
        "pairs": [(truth_lines[i].get("lang", ""), truth_lines[i]["text"], " ".join(read_on.get(truth_rank[i], [])))
                  for i in range(len(truth_lines))],
    }


def area_of_overlap(a, b):
    w, h = overlap(a, b)
    return w * h


def stray_hits(text_boxes, control_boxes, outputs):
    """Readings that are no text: `control_hits`, output lines centred on a
    control (a switch read as 0, a check box as 口) that cover no line of
    text; `extra_hits`, output lines centred on no text at all, controls,
    icons and rules included."""
    controls = sum(any(contains(c, centre(o["box"])) for c in control_boxes)
                   and not any(covers(o["box"], b) for b in text_boxes) for o in outputs)
    extra = sum(not any(contains(b, o["centre"]) for b in text_boxes) for o in outputs)
    return {"control_hits": controls, "extra_hits": extra}


def union(boxes):
    return (min(b[0] for b in boxes), min(b[1] for b in boxes), max(b[2] for b in boxes), max(b[3] for b in boxes))


def score_units(units, regions, output_lines, controls=()):
    """The counts of score_page for truth whose pieces may wrap: units are
    dicts with text, column and boxes, one box per visual line the text
    takes (a GTK label wraps where the toolkit decides, so the text of each
    visual line is not known, only where it is). Each output line goes to
    the unit whose boxes it overlaps most (or the nearest); the lines a unit
    gets are read in their own order and joined with a space, so a wrapped
    text read line by line costs nothing, and the units' readings are
    compared with their texts in the units' reading order. controls are
    the boxes of the window's check boxes and icons."""
    outputs = [o for o in output_lines if normalise(o["text"])]
    order = reading_order([union(u["boxes"]) for u in units], regions)

    def place(o):
        overlaps = [sum(area_of_overlap(o["box"], b) for b in u["boxes"]) for u in units]
        best = max(range(len(units)), key=lambda i: overlaps[i])
        if overlaps[best] == 0:
            point = centre(o["box"])
            best = min(range(len(units)), key=lambda i: min(distance(b, point) for b in units[i]["boxes"]))
        return best

    read = {}
    if units:
        for o in outputs:
            read.setdefault(place(o), []).append(o)
    readings = {}
    for i, got in read.items():
        in_order = reading_order([o["box"] for o in got], [])
        readings[i] = normalise(" ".join(got[k]["text"] for k in in_order))
    truth_text = [normalise(units[i]["text"]) for i in order]
    output_text = [readings[i] for i in order if i in readings]
    joined_truth = "\n".join(truth_text)
    boxes = [b for u in units for b in u["boxes"]]
    spanning = 0
    for o in outputs:
        columns = {u["column"] for u in units if any(covers(o["box"], b) for b in u["boxes"])}
        spanning += len(columns) >= 2
    return {
        "edits": edit_distance(joined_truth, "\n".join(output_text)),
        "truth_chars": len(joined_truth),
        "truth_lines": len(units),
        "exact_lines": sum(readings.get(i) == normalise(units[i]["text"]) for i in range(len(units))),
        "output_lines": len(outputs),
        "centres_inside": sum(any(contains(b, o["centre"]) for b in boxes) for o in outputs),
        "spanning": spanning,
        "cut_lines": 0,  # a wrapped text's lines are not known one by one
        **stray_hits(boxes, controls, outputs),
        "pairs": [(units[i].get("lang", ""), units[i]["text"],
                   " ".join(read[i][k]["text"] for k in reading_order([o["box"] for o in read[i]], []))
                   if i in read else "") for i in range(len(units))],
    }


# What went wrong in the lines of one Chinese script: each edit between a
# truth line and what was read on it, by kind. A traditional line read with a
# character's simplified form is the failure a mostly-simplified recognizer
# makes; a dropped or misread character is one it lacks or confuses;
# punctuation covers marks and the spaces around them; `punctuation form`
# counts marks read as the other width (，for , or ( for （), which NFKC hides
# from the error rate.
ERROR_KINDS = ("simplified form", "misread", "dropped", "punctuation", "punctuation form", "other")


def is_han(c):
    code = ord(c)
    return 0x3400 <= code <= 0x9FFF or 0xF900 <= code <= 0xFAFF or 0x20000 <= code <= 0x3134F


def _is_mark(c):
    return c == " " or unicodedata.category(c)[0] in "PS"


def alignment(a, b):
    """The edits turning a into b, as (op, char of a, char of b) with op
    one of same, sub, del, ins: a textbook edit-distance table walked back."""
    rows = [list(range(len(b) + 1))]
    for i, ca in enumerate(a, 1):
        row = [i]
        for j, cb in enumerate(b, 1):
            row.append(min(rows[-1][j] + 1, row[j - 1] + 1, rows[-1][j - 1] + (ca != cb)))
        rows.append(row)
    ops, i, j = [], len(a), len(b)
    while i or j:
        if i and j and rows[i][j] == rows[i - 1][j - 1] + (a[i - 1] != b[j - 1]):
            ops.append(("same" if a[i - 1] == b[j - 1] else "sub", a[i - 1], b[j - 1]))
            i, j = i - 1, j - 1
        elif i and rows[i][j] == rows[i - 1][j] + 1:
            ops.append(("del", a[i - 1], ""))
            i -= 1
        else:
            ops.append(("ins", "", b[j - 1]))
            j -= 1
    return ops[::-1]


def script_errors(truth, output, to_simplified):
    """The edits of one line by kind (a dict over ERROR_KINDS);
    to_simplified(c) is the simplified form of a traditional character."""
    counts = dict.fromkeys(ERROR_KINDS, 0)
    for op, t, o in alignment(normalise(truth), normalise(output)):
        if op == "same":
            continue
        if t and is_han(t):
            kind = "dropped" if op == "del" else "simplified form" if to_simplified(t) == o else "misread"
        elif (t and _is_mark(t)) or (o and _is_mark(o)):
            kind = "punctuation"
        else:
            kind = "other"
        counts[kind] += 1
    # The marks as read, without NFKC, spaces left out.
    for op, t, o in alignment("".join(truth.split()), "".join(output.split())):
        if op == "sub" and unicodedata.normalize("NFKC", t) == unicodedata.normalize("NFKC", o):
            counts["punctuation form"] += 1
    return counts


def lost_spaces(truth, output):
    """Word spaces of the truth line that the reading dropped (two words
    read as one), and the line's words."""
    lost = sum(op == "del" and t == " " for op, t, _ in alignment(normalise(truth), normalise(output)))
    return lost, len(normalise(truth).split())


def joined_words(truth, output):
    """The word spaces of a truth line that the reading dropped, each as the
    index of the word before it: [1] for "to the end" read as "to theend"."""
    joined, word = [], 0
    for op, t, _ in alignment(normalise(truth), normalise(output)):
        if t == " ":
            if op == "del":
                joined.append(word)
            word += 1
    return joined


_END_MARKS = re.compile(r"^[\W_]+|[\W_]+$")


def non_words(truth_texts, output_texts):
    """Output tokens (split at spaces, stripped of the marks at their ends)
    of letters only that are no token of the truth: words run together
    (`youhave`) or misread (`tbe`); a token with a digit or a mark inside
    (`ffi_cif`, `10-50`) is not counted."""
    known = {_END_MARKS.sub("", token) for text in truth_texts for token in normalise(text).split()}
    read = (_END_MARKS.sub("", token) for text in output_texts for token in normalise(text).split())
    return sum(core.isalpha() and core not in known for core in read)


# Spaces and marks as drawn. normalise() hides the width of a mark (NFKC
# makes `，` a `,`) and the spaces between Chinese characters, so these
# measures compare the raw text instead, with only runs of white space
# squeezed to one and the line's ends trimmed: per truth space whether the
# reading kept it, per reading space whether the truth has it, each by what
# stands beside it, and the marks read in their other width (`，` for `,`)
# or their other form of quote (`"` for `“`).
SPACE_SIDES = ("han-latin", "han-mark", "latin-mark", "other")
MARK_ERRORS = ("wrong width", "wrong quote")
STRAIGHT_QUOTES = "\"'＂＇"
CURLY_QUOTES = "“”‘’„‟‚‛"


def raw_form(text):
    return " ".join(text.split())


def char_class(c):
    """han (any CJK character but its marks), latin (a letter or digit of
    any other script, full-width ones too), mark (punctuation and symbols,
    full-width or not) or other."""
    if unicodedata.category(c)[0] in "PS":
        return "mark"
    if is_cjk(c) and c.isalpha() and unicodedata.east_asian_width(c) == "W":
        return "han"
    if c.isalnum():
        return "latin"
    return "other"


def space_side(left, right):
    """What a space stands between, as one of SPACE_SIDES."""
    sides = {char_class(left), char_class(right)}
    for name in SPACE_SIDES[:3]:
        if set(name.split("-")) == sides:
            return name
    return "other"


def mark_error(a, b):
    """wrong width when b is a in its other width (`，` and `,`, `（` and
    `(`), wrong quote when one is a straight quote and the other curly;
    None otherwise."""
    if a == b:
        return None
    if a in STRAIGHT_QUOTES and b in CURLY_QUOTES or a in CURLY_QUOTES and b in STRAIGHT_QUOTES:
        return "wrong quote"
    if (unicodedata.category(a)[0] in "PS" and unicodedata.normalize("NFKC", a) == unicodedata.normalize("NFKC", b)):
        return "wrong width"
    return None


def mark_alignment(a, b):
    """The edits turning a into b, as (op, index in a, index in b), op one of
    same, sub, del, ins (the index of the side it lacks is None). A mark read
    in its other width or quote costs half a substitution, and a space is
    never taken for a substitution of another character, so that `, 3` read
    as `，3` is a comma in its other width and a space lost, not a comma lost
    and a space read as `，`."""
    def cost(x, y):
        if x == y:
            return 0
        if (x == " ") != (y == " "):
            return 4  # a deletion and an insertion
        return 1 if mark_error(x, y) else 2

    rows = [[2 * j for j in range(len(b) + 1)]]
    for i, x in enumerate(a, 1):
        row = [2 * i]
        for j, y in enumerate(b, 1):
            row.append(min(rows[-1][j] + 2, row[j - 1] + 2, rows[-1][j - 1] + cost(x, y)))
        rows.append(row)
    ops, i, j = [], len(a), len(b)
    while i or j:
        if i and rows[i][j] == rows[i - 1][j] + 2:
            ops.append(("del", i - 1, None))
            i -= 1
        elif j and rows[i][j] == rows[i][j - 1] + 2:
            ops.append(("ins", None, j - 1))
            j -= 1
        else:
            ops.append(("same" if a[i - 1] == b[j - 1] else "sub", i - 1, j - 1))
            i, j = i - 1, j - 1
    return ops[::-1]


def mark_counts_template():
    keys = [f"sp {what} {side}" for what in ("truth", "lost", "added") for side in SPACE_SIDES]
    return dict.fromkeys(keys + list(MARK_ERRORS), 0)


def space_and_mark_errors(truth, read, examples=None):
    """The counts of one truth line against its reading, on the raw text:
    `sp truth SIDE` (the truth's spaces), `sp lost SIDE` (those the reading
    dropped), `sp added SIDE` (reading spaces the truth lacks, by the
    reading's neighbours), and `wrong width`, `wrong quote`. With a list as
    `examples`, each error goes into it as (what, the truth around it, the
    reading around it)."""
    counts = mark_counts_template()
    t, r = raw_form(truth), raw_form(read)
    for k, c in enumerate(t):
        if c == " ":
            counts[f"sp truth {space_side(t[k - 1], t[k + 1])}"] += 1
    at_t = at_r = 0  # where the alignment stands in either text
    for op, i, j in mark_alignment(t, r):
        at_t, at_r = (i if i is not None else at_t), (j if j is not None else at_r)
        if op == "del" and t[i] == " ":
            what = f"sp lost {space_side(t[i - 1], t[i + 1])}"
        elif op == "ins" and r[j] == " " and 0 < j < len(r) - 1:
            what = f"sp added {space_side(r[j - 1], r[j + 1])}"
        elif op == "sub" and mark_error(t[i], r[j]):
            what = mark_error(t[i], r[j])
        else:
            continue
        counts[what] += 1
        if examples is not None:
            examples.append((what, t[max(0, at_t - 6):at_t + 7], r[max(0, at_r - 6):at_r + 7]))
    return counts


def is_han_latin_line(text):
    """A Chinese line with Latin text in it: a Han character and a Latin
    letter."""
    return any(is_han(c) for c in text) and re.search(r"[A-Za-z]", text) is not None
