"""Checks the bench's measures on small fixtures with known answers, and the
readers of what Chromium and Tesseract print. Runs in `make test`; the bench
itself does not."""

import os
import random
import struct
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import bench  # noqa: E402
import gtk_pages  # noqa: E402
import manual_pages  # noqa: E402
import pages  # noqa: E402
import text_sources  # noqa: E402
from scoring import (edit_distance, joined_words, non_words, normalise, reading_order, score_page,  # noqa: E402
                     score_units, script_errors, space_and_mark_errors, space_side)


def plain_edit_distance(a, b):
    row = list(range(len(b) + 1))
    for i, ca in enumerate(a, 1):
        previous, row[0] = row[0], i
        for j, cb in enumerate(b, 1):
            previous, row[j] = row[j], min(row[j] + 1, row[j - 1] + 1, previous + (ca != cb))
    return row[-1]


def line(text, box, column="page/main"):
    return {"text": text, "box": box, "column": column}


def output(text, box):
    return {"text": text, "box": box, "centre": ((box[0] + box[2]) / 2, (box[1] + box[3]) / 2)}


# A two-column page: a sidebar (region 0) of two items beside a content column
# (region 1) of two lines.
SIDEBAR = (0, 0, 200, 100)
CONTENT = (200, 0, 800, 100)
TWO_COLUMNS = [
    line("Network", (10, 10, 80, 30), "sidebar/side"),
    line("Sound", (10, 50, 60, 70), "sidebar/side"),
    line("Wi-Fi is on", (220, 10, 320, 30), "content/main"),
    line("音量已静音", (220, 50, 320, 70), "content/main"),
]


class ScriptErrorsTest(unittest.TestCase):
    SIMPLIFIED = {"刪": "删", "載": "载", "體": "体"}.get

    def errors(self, truth, output):
        found = script_errors(truth, output, lambda c: self.SIMPLIFIED(c, c))
        return {kind: n for kind, n in found.items() if n}

    def test_sorts_each_edit_of_a_traditional_line_by_kind(self):
        self.assertEqual(self.errors("刪除已下載的檔案", "删除下载的档案"),
                         {"simplified form": 2, "dropped": 1, "misread": 1})
        # A comma read with spaces around it; a full-width comma read as
        # ASCII, which the error rate does not count.
        self.assertEqual(self.errors("完成，好", "完成 , 好"), {"punctuation": 2, "punctuation form": 1})
        self.assertEqual(self.errors("硬體 (PIN)", "硬體 (PlN)"), {"other": 1})
        self.assertEqual(self.errors("硬體", "硬體"), {})


class SpacesAndMarksTest(unittest.TestCase):
    """Spaces and marks as drawn, on the raw text: what a reading lost,
    added or read in the other width or quote."""

    def errors(self, truth, read):
        return {k: n for k, n in space_and_mark_errors(truth, read).items() if n and not k.startswith("sp truth")}

    def test_each_error_by_kind_and_by_what_stands_beside_the_space(self):
        cases = [
            ("請輸入 :w 存檔", "請輸入:w 存檔", {"sp lost han-mark": 1}),
            ("按下 x 键删除", "按下x 键删除", {"sp lost han-latin": 1}),
            ("RSA (又稱 X)", "RSA(又稱 X)", {"sp lost latin-mark": 1}),
            # The comma in its full width, and the space after it gone.
            ("Mon, 3 May 2004", "Mon，3 May 2004", {"wrong width": 1, "sp lost latin-mark": 1}),
            ("(UTC) (from", "(UTC）（from", {"wrong width": 2, "sp lost other": 1}),
            ("the “safe” mode", 'the "safe" mode', {"wrong quote": 2}),
            ('缺少"end"', "缺少“end”", {"wrong quote": 2}),
            ("選項 -v", "選項 - v", {"sp added latin-mark": 1}),
            # Runs of spaces and the ends do not count; Chinese read with
            # engines' spaces between its characters does.
            ('"      顯示說明\\n"', ' "  顯示說明\\n"  ', {}),
            ("顯示說明", "顯示 說明", {"sp added other": 1}),
            # A misread mark is no width or quote error.
            ("a, b", "a. b", {}),
        ]
        for truth, read, expected in cases:
            self.assertEqual(self.errors(truth, read), expected, (truth, read))

    def test_truth_spaces_by_side(self):
        counts = space_and_mark_errors("按 Esc (F1) 或 :help 查詢", "")
        self.assertEqual({k: n for k, n in counts.items() if k.startswith("sp truth") and n},
                         {"sp truth han-latin": 2, "sp truth han-mark": 2, "sp truth latin-mark": 1})
        for left, right, side in [("中", "a", "han-latin"), ("7", "中", "han-latin"), ("，", "中", "han-mark"),
                                  ("a", "(", "latin-mark"), (")", "(", "other"), ("a", "b", "other"),
                                  ("中", "文", "other")]:
            self.assertEqual(space_side(left, right), side, (left, right))

    def test_a_page_counts_lines_with_a_reading_and_rates_the_chinese_lines_with_latin(self):
        pairs = [("zh_TW", "請按 x 鍵", "請按x 鍵"), ("zh_TW", "按下 x 鍵", ""), ("en", "Mon, 3 May", "Mon，3 May"),
                 ("zh_TW", "顯示說明", "顯示說明")]
        counts = bench.mark_counts(pairs)
        # The unread line's spaces are not lost one by one; its text is in
        # the error rate of the Chinese lines with Latin text.
        self.assertEqual((counts["hl sp truth han-latin"], counts["hl sp lost han-latin"]), (2, 1))
        self.assertEqual((counts["all wrong width"], counts["hl wrong width"], counts["all sp lost latin-mark"]),
                         (1, 0, 1))
        self.assertEqual((counts["hl lines"], counts["hl raw edits"], counts["hl raw chars"]), (2, 7, 12))
        self.assertEqual(len(counts["mark_examples"]), 3)


class EditDistanceTest(unittest.TestCase):
    def test_agrees_with_the_textbook_algorithm(self):
        rng = random.Random(7)
        for _ in range(300):
            a = "".join(rng.choice("ab设置 ") for _ in range(rng.randint(0, 90)))
            b = "".join(rng.choice("ab设置 ") for _ in range(rng.randint(0, 90)))
            self.assertEqual(edit_distance(a, b), plain_edit_distance(a, b), (a, b))

    def test_known_distances(self):
        for a, b, d in [("", "", 0), ("kitten", "sitting", 3), ("系统设置", "系統設置", 2), ("abc", "", 3)]:
            self.assertEqual(edit_distance(a, b), d)
            self.assertEqual(edit_distance(b, a), d)


class NormaliseTest(unittest.TestCase):
    def test_white_space(self):
        cases = [
            ("  Open   file  ", "Open file"),
            ("系 统 设 置", "系统设置"),  # engines' spaces between Chinese characters
            ("使用 GTK 主题", "使用 GTK 主题"),  # the page's own spaces stay
            ("ＯＫ，１２", "OK,12"),  # full-width forms
            ("\t\n", ""),
        ]
        for text, expected in cases:
            self.assertEqual(normalise(text), expected, text)


class ScorePageTest(unittest.TestCase):
    def test_perfect_reading_in_another_order_scores_full_marks(self):
        outputs = [output(t["text"], t["box"]) for t in reversed(TWO_COLUMNS)]
        score = score_page(TWO_COLUMNS, [SIDEBAR, CONTENT], outputs)
        self.assertEqual(score["edits"], 0)
        self.assertEqual(score["exact_lines"], 4)
        self.assertEqual(score["centres_inside"], 4)
        self.assertEqual(score["spanning"], 0)

    def test_columns_merged_into_one_line(self):
        outputs = [
            output("Network          Wi-Fi is on", (10, 10, 320, 30)),
            output("Sound", (10, 50, 60, 70)),
            output("音 量 已 静 音", (220, 50, 320, 70)),
        ]
        score = score_page(TWO_COLUMNS, [SIDEBAR, CONTENT], outputs)
        # Truth in reading order: "Network\nSound\nWi-Fi is on\n音量已静音" (31
        # characters). The merged line stands where the content line it
        # covers most stands, giving "Sound\nNetwork Wi-Fi is on\n音量已静音":
        # 13 edits from the truth.
        self.assertEqual(score["truth_chars"], 31)
        self.assertEqual(score["edits"], 13)
        self.assertEqual(score["exact_lines"], 2)
        self.assertEqual(score["output_lines"], 3)
        self.assertEqual(score["centres_inside"], 2)  # the merged centre is in the gap
        self.assertEqual(score["spanning"], 1)

    def test_misread_characters_count_each(self):
        outputs = [output(t["text"], t["box"]) for t in TWO_COLUMNS]
        outputs[3] = output("音量己静音", TWO_COLUMNS[3]["box"])
        score = score_page(TWO_COLUMNS, [SIDEBAR, CONTENT], outputs)
        self.assertEqual((score["edits"], score["exact_lines"]), (1, 3))

    def test_nothing_read(self):
        score = score_page(TWO_COLUMNS, [SIDEBAR, CONTENT], [])
        self.assertEqual((score["edits"], score["output_lines"]), (31, 0))

    def test_readings_of_controls_and_of_nothing(self):
        switch, check = (700, 12, 740, 28), (200, 45, 216, 75)
        outputs = [output(t["text"], t["box"]) for t in TWO_COLUMNS] + [
            output("0", (704, 12, 736, 28)),  # the switch read as a digit
            output("—", (400, 90, 410, 96)),  # a rule read as a dash: on no text, on no control
        ]
        score = score_page(TWO_COLUMNS, [SIDEBAR, CONTENT], outputs, [switch, check])
        self.assertEqual((score["control_hits"], score["extra_hits"]), (1, 2))
        # The check box read with its label: a line that covers text is no
        # control hit, and its centre stands on the text.
        outputs[3] = output("口 音量已静音", (200, 50, 262, 70))
        score = score_page(TWO_COLUMNS, [SIDEBAR, CONTENT], outputs[:4], [switch, check])
        self.assertEqual((score["control_hits"], score["extra_hits"]), (0, 0))
        # Without the controls' boxes the switch is still a reading of no text.
        score = score_page(TWO_COLUMNS, [SIDEBAR, CONTENT], outputs[:3] + [output("0", (704, 12, 736, 28))])
        self.assertEqual((score["control_hits"], score["extra_hits"]), (0, 1))

    def test_reading_order_is_region_then_row_then_left(self):
        boxes = [(220, 10, 320, 30), (10, 50, 60, 70), (400, 12, 500, 28), (10, 10, 80, 30)]
        self.assertEqual(reading_order(boxes, [SIDEBAR, CONTENT]), [3, 1, 0, 2])

    def test_a_dialog_is_read_after_the_window_it_covers(self):
        window, dialog = (0, 0, 800, 600), (200, 200, 600, 400)
        boxes = [(250, 250, 400, 270), (10, 500, 100, 520), (10, 10, 100, 30)]
        self.assertEqual(reading_order(boxes, [window, dialog]), [2, 1, 0])


# A GTK list row of two narrow columns above a message wrapped over two
# visual lines (where it wraps is the toolkit's choice: only the lines'
# boxes are known) and a button.
WINDOW = [
    {"text": "Invalid compressed data", "column": "c0", "boxes": [(10, 10, 140, 24)]},
    {"text": "Default keyring", "column": "c1", "boxes": [(150, 10, 280, 24)]},
    {"text": "Could not read the file you asked for", "column": "main",
     "boxes": [(10, 40, 280, 54), (10, 60, 90, 74)]},
    {"text": "关闭", "column": "b0", "boxes": [(240, 90, 270, 104)]},
]
WHOLE = [(0, 0, 300, 120)]


class ScoreUnitsTest(unittest.TestCase):
    def test_a_wrapped_text_read_line_by_line_costs_nothing(self):
        outputs = [output("Invalid compressed data", (10, 10, 140, 24)), output("Default keyring", (150, 10, 280, 24)),
                   output("asked for", (10, 60, 90, 74)), output("Could not read the file you", (10, 40, 280, 54)),
                   output("关 闭", (240, 90, 270, 104))]
        score = score_units(WINDOW, WHOLE, outputs)
        self.assertEqual((score["edits"], score["exact_lines"], score["centres_inside"], score["spanning"]), (0, 4, 5, 0))

    def test_narrow_columns_read_as_one_line(self):
        outputs = [output("Invalid compressed data Default keyring", (10, 10, 280, 24)),
                   output("Could not read the file you", (10, 40, 280, 54)), output("asked for", (10, 60, 90, 74)),
                   output("关闭", (240, 90, 270, 104))]
        score = score_units(WINDOW, WHOLE, outputs)
        # The joined line goes to the wider first cell, and the row's text
        # keeps its order: one edit (a space for the line break). What
        # counts against it is the spanning observation.
        self.assertEqual(score["edits"], 1)
        self.assertEqual((score["exact_lines"], score["spanning"]), (2, 1))
        self.assertEqual(score["centres_inside"], 3)  # the joined line's centre falls in the gap

    def test_a_check_box_read_as_a_character(self):
        # Check boxes before the row's first cell, one read as 口, one as
        # 回 with the cell beside it.
        boxes = [(0, 10, 8, 24), (0, 40, 8, 54)]
        outputs = [output("口", (0, 10, 8, 24)), output("回 Invalid compressed data", (0, 10, 140, 24))]
        score = score_units(WINDOW, WHOLE, outputs, boxes)
        self.assertEqual((score["control_hits"], score["extra_hits"]), (1, 1))

    def test_a_line_outside_every_box_goes_to_the_nearest_text(self):
        outputs = [output("关闭", (250, 108, 290, 118))]
        score = score_units(WINDOW, WHOLE, outputs)
        self.assertEqual((score["exact_lines"], score["centres_inside"], score["output_lines"]), (1, 0, 1))

    def test_nothing_read(self):
        score = score_units(WINDOW, WHOLE, [])
        self.assertEqual((score["edits"], score["truth_chars"], score["truth_lines"]), (80, 80, 4))


class GtkTruthTest(unittest.TestCase):
    """Which text owns a pixel, from drawings of one window with texts
    hidden in turn, and the visual lines of a text from its pixels."""

    def test_pixels_go_to_the_text_whose_drawings_they_follow(self):
        # Four pixels, grey (blank) unless a text draws there: pixel 0 is
        # text 1's, pixel 1 text 2's, pixel 2 text 3's, pixel 3 changes in
        # a way neither drawing explains (a layout still moving).
        ink, blank = b"\x00\x00\x00", b"\x80\x80\x80"
        shown = ink * 4
        hidden = blank * 4
        bit0 = ink + blank + ink + b"\x10\x10\x10"  # texts 1 and 3 shown
        bit1 = blank + ink + ink + ink  # texts 2 and 3 shown
        pixels, drawn, stray = gtk_pages.owners([shown, hidden, bit0, bit1], 3, 2)
        self.assertEqual((pixels, drawn, stray), ({1: [0], 2: [1], 3: [2]}, 4, 1))

    def test_a_wrapped_text_has_one_box_per_line_and_dots_join_their_line(self):
        width = 20
        rows = {1: range(2, 5), 3: range(2, 15), 4: range(2, 15), 5: range(2, 15), 6: range(2, 15),
                9: range(2, 8), 10: range(2, 8), 11: range(2, 8), 12: range(2, 8)}
        indices = [y * width + x for y, xs in rows.items() for x in xs]
        self.assertEqual(gtk_pages.line_boxes(indices, width), [[2, 1, 15, 7], [2, 9, 8, 13]])

    def test_control_boxes_from_a_drawing_without_the_controls(self):
        # A 10 x 6 window: a box of 2 x 2 pixels with a tick one pixel
        # apart (one control), a second box of 3 x 2 further down, and a
        # lone changed pixel (anti-aliasing), which is no control.
        width, changed = 10, {(1, 1), (2, 1), (1, 2), (2, 2), (4, 2), (7, 4), (8, 4), (9, 4), (7, 5), (8, 5), (9, 5),
                              (9, 0)}
        bare = b"\xff" * 3 * width * 6
        shown = bytearray(bare)
        for x, y in changed - {(9, 0)}:
            shown[3 * (y * width + x)] = 0
        self.assertEqual(gtk_pages.control_boxes(bytes(shown), bare, width), [[1, 1, 5, 3], [7, 4, 10, 6]])
        shown[3 * 9] = 0
        self.assertEqual(gtk_pages.control_boxes(bytes(shown), bare, width), [[1, 1, 5, 3], [7, 4, 10, 6]])

    def test_enough_drawings_to_tell_the_texts_apart(self):
        for count, bits in [(1, 2), (2, 2), (3, 3), (6, 3), (7, 4), (62, 6), (63, 7)]:
            self.assertEqual(gtk_pages.bits_for(count), bits, count)


class ReadersTest(unittest.TestCase):
    def test_tesseract_tsv_lines(self):
        header = "level\tpage_num\tblock_num\tpar_num\tline_num\tword_num\tleft\ttop\twidth\theight\tconf\ttext"
        rows = [
            "4\t1\t1\t1\t1\t0\t10\t20\t100\t16\t-1\t",
            "5\t1\t1\t1\t1\t1\t10\t20\t40\t16\t95.1\tOpen",
            "5\t1\t1\t1\t1\t2\t60\t20\t50\t16\t93.0\tfile",
            "4\t1\t1\t1\t2\t0\t10\t50\t5\t5\t-1\t",
            "5\t1\t1\t1\t2\t1\t10\t50\t5\t5\t10.0\t ",
        ]
        lines = bench.tsv_lines("\n".join([header] + rows))
        self.assertEqual(lines, [{"text": "Open file", "box": (10, 20, 110, 36), "centre": (60.0, 28.0)}])

    def test_chromium_console_records(self):
        stderr = ('[1:1:1219/032048.68:INFO:CONSOLE:4] "BENCH-LINE %7B%22text%22%3A%22%E8%AE%BE%22%7D", source: x (4)\n'
                  '[1:1:1219/032048.68:INFO:CONSOLE:9] "BENCH-DONE %7B%22dropped%22%3A0%7D", source: x (9)\n')
        lines, regions, done = pages.parse_console(stderr)
        self.assertEqual((lines, regions, done), ([{"text": "设"}], [], {"dropped": 0}))
        control = '[1:1:1219/032048.68:INFO:CONSOLE:7] "BENCH-CONTROL %7B%22control%22%3A%22switch%22%7D", source: x (7)\n'
        self.assertEqual(pages.parse_console(control + stderr), (lines, regions, done))
        self.assertEqual(pages.parse_controls(control + stderr), [{"control": "switch"}])

    def test_gettext_catalog(self):
        pairs = [("Open", "打开"), ("ctx\x04Save", "保存"), ("file\x00files", "文件\x00")]
        with tempfile.NamedTemporaryFile(suffix=".mo", delete=False) as f:
            f.write(compiled_catalog(pairs))
        try:
            self.assertEqual(text_sources.read_catalog(f.name), [("Open", "打开"), ("Save", "保存"), ("file", "文件")])
        finally:
            os.unlink(f.name)

    def test_interface_strings(self):
        cases = [("_Open", "Open"), ("打开(_O)", "打开"), ("Name:", "Name"), ("%s failed", None),
                 ("two\nlines", None), ("<b>bold</b>", None)]
        for text, expected in cases:
            self.assertEqual(text_sources.clean_interface_string(text), expected, text)


def compiled_catalog(pairs):
    """A little-endian .mo file holding the pairs."""
    originals = [o.encode() for o, _ in pairs]
    translations = [t.encode() for _, t in pairs]
    count = len(pairs)
    table = 28
    data_start = table + 16 * count
    blob, entries = b"", []
    for s in originals + translations:
        entries.append((len(s), data_start + len(blob)))
        blob += s + b"\0"
    header = struct.pack("<7I", 0x950412DE, 0, count, table, table + 8 * count, 0, 0)
    return header + b"".join(struct.pack("<2I", *e) for e in entries) + blob


class RunningTextTest(unittest.TestCase):
    """Words a reading ran together, tokens that are no word of the page,
    and the styles a joined pair is counted under."""

    def test_joined_words_are_the_dropped_spaces(self):
        cases = [
            ("to the end", "to theend", [1]),
            ("a b c d", "ab cd", [0, 2]),
            ("to the end", "to th end", []),  # a letter lost, not a space
            ("to the end", "to the.end", []),  # a space read as a mark
            ("to the end", "", [0, 1]),
        ]
        for truth, read, expected in cases:
            self.assertEqual(joined_words(truth, read), expected, (truth, read))

    def test_non_words_are_letter_tokens_the_page_does_not_hold(self):
        truth = ["If you have the ffi_cif object.", "Call it (twice)."]
        read = ["If youhave tbe ffi_clf object.", "Call it twice 10-50 (have)"]
        # youhave and tbe; ffi_clf and 10-50 are not letters only, and the
        # marks around (have) and twice do not count.
        self.assertEqual(non_words(truth, read), 2)

    def test_a_joined_pair_counts_under_the_styles_of_its_words(self):
        words = ["an", "ABORT", "instruction", "here"]
        cases = [
            (["", "m", "", ""], 1, ["monospace"]),
            (["", "m", "", ""], 0, ["monospace"]),
            (["", "", "bi", ""], 1, ["italic", "bold"]),
            (["", "", "", ""], 2, ["plain"]),
            (None, 2, ["unrecorded"]),
        ]
        for flags, k, counted in cases:
            pair = bench.joined_pair(words, flags, k)
            self.assertEqual((pair["text"], pair["counted"]), (words[k] + words[k + 1], counted), (flags, k))


class ManualPagesTest(unittest.TestCase):
    """Which manual pages are prose, and what the bench adds to one."""

    def test_a_page_of_prose_qualifies_and_one_of_code_or_tables_does_not(self):
        paragraph = "<p>" + "Words of running prose, as a manual writes them. " * 80 + "</p>"
        listing = "<pre>" + "int main(void) { return 0; }\n" * 200 + "</pre>"
        table = "<table>" + "<tr><td>cell of a table</td></tr>" * 300 + "</table>"
        cases = [
            (paragraph, True),
            (paragraph + listing, False),
            (paragraph + table, False),
            (paragraph + '<div class="literallayout"><p>' + "a README line<br>" * 400 + "</p></div>", False),
            (paragraph + '<img src="a.png">' * 3, False),
            ('<table class="nav"><tr><td><img src="prev.png"><img src="up.png"><img src="next.png"></td></tr></table>'
             + paragraph, True),
            ("<p>Too short to fill a window.</p>", False),
        ]
        for text, expected in cases:
            self.assertEqual(manual_pages.is_prose(*manual_pages.composition(text)), expected, text[:60])

    def test_the_additions_go_inside_the_head_and_at_the_end_of_the_body(self):
        page = manual_pages.page_html(b"<!DOCTYPE html><html><HEAD><title>t</title></HEAD><body><p>x</p></BODY></html>",
                                      "/usr/share/doc/a b", "run();")
        self.assertTrue(page.startswith(b'<!DOCTYPE html><html><HEAD><base href="file:///usr/share/doc/a%20b/"><style>'))
        self.assertTrue(page.endswith(b"<p>x</p><script>run();</script></BODY></html>"))
        # A fragment without head or body gets them at its ends.
        bare = manual_pages.page_html(b"<p>x</p>", "/d", "run();")
        self.assertTrue(bare.startswith(b'<base href="file:///d/">') and bare.endswith(b"<p>x</p><script>run();</script>"))

    def test_faces(self):
        for family, face in [('"Times New Roman"', "serif"), ("Arial, Geneva, Helvetica, sans-serif", "sans"),
                             ("sans-serif", "sans"), ("monospace", "mono"), ("Georgia, serif", "serif")]:
            self.assertEqual(manual_pages.face_of(family), face, family)


if __name__ == "__main__":
    unittest.main()
