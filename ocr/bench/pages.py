"""The benchmark's screenshots: interface pages built from real text, drawn by
headless Chromium, with each visual line's text and box measured by the page
itself (truth.js) as ground truth.

Every page is fixed by its name: the same seed picks the same text from the
same files and the same colours, so every run draws the same pictures.
"""

import concurrent.futures
import hashlib
import html
import json
import os
import random
import re
import shutil
import subprocess
import tempfile
import urllib.parse

from text_sources import TextPools, visible_length

HERE = os.path.dirname(os.path.abspath(__file__))

LAYOUTS = ("settings", "form", "table", "chat", "article", "dialog", "cards")
LANGUAGES = ("en", "zh_CN", "zh_TW", "mixed")
SIZES = (12, 14, 16, 20, 24, 28)
SCREENS = ((1280, 800), (1920, 1080))
ACCENTS = ("#1a73e8", "#188038", "#8430ce", "#c5221f", "#00796b")

HTML_LANG = {"en": "en", "zh_CN": "zh-CN", "zh_TW": "zh-TW"}


def size_bucket(size):
    if size <= 13:
        return "12-13px"
    if size <= 16:
        return "14-16px"
    if size <= 22:
        return "18-22px"
    return "24-28px"


def page_plan():
    """One page per layout and language. Theme, text size and screen vary so
    that each layout and each language meets light and dark, every size
    bucket and both screens."""
    plan = []
    for li, layout in enumerate(LAYOUTS):
        for gi, lang in enumerate(LANGUAGES):
            plan.append({
                "name": f"{layout}-{lang}",
                "layout": layout,
                "lang": lang,
                "theme": "dark" if (li + gi) % 2 else "light",
                "size": SIZES[(li + 5 * gi) % len(SIZES)],
                "screen": SCREENS[(li + gi // 2) % 2],
            })
    return plan


# The third, small kind of page: one line of text, as a host sends when the
# user selects a bit of the screen to read.
LINE_SCREENS = ((400, 60), (320, 48), (480, 64), (560, 72))
LINE_SIZES = (16, 13, 18, 20)
LINES_PER_LANGUAGE = 4


def line_plan():
    plan = []
    for li, lang in enumerate(LANGUAGES):
        for i in range(LINES_PER_LANGUAGE):
            k = (i + li) % len(LINE_SCREENS)
            plan.append({"name": f"line-{lang}-{i + 1}", "layout": "line", "lang": lang,
                         "theme": "dark" if (i + li) % 2 else "light", "size": LINE_SIZES[k],
                         "screen": LINE_SCREENS[k]})
    return plan


# The fourth kind: running text, paragraphs wrapped as a browser wraps them,
# in serif and sans faces at body sizes, with inline monospace words, links
# and italics, as documentation, mail and articles set them.
TEXT_STYLES = ("docs", "mail", "article", "notes")
TEXT_FACES = (("serif", "'DejaVu Serif', serif"), ("sans", "'DejaVu Sans', sans-serif"),
              ("serif", "'Nimbus Roman', serif"), ("sans", "'Nimbus Sans', sans-serif"),
              ("serif", "'P052', serif"))
TEXT_SIZES = (13, 14, 15, 16, 17, 18)
TEXT_PAGES = 10


def text_plan():
    plan = []
    for i in range(TEXT_PAGES):
        face, family = TEXT_FACES[i % len(TEXT_FACES)]
        size = TEXT_SIZES[i % len(TEXT_SIZES)]
        plan.append({"name": f"text-{TEXT_STYLES[i % len(TEXT_STYLES)]}-{i + 1}", "layout": "prose", "lang": "en",
                     "style": TEXT_STYLES[i % len(TEXT_STYLES)], "face": face, "family": family,
                     "theme": "dark" if i % 3 == 2 else "light", "size": size, "screen": SCREENS[i % 2]})
    return plan


def selected_text(only=None):
    return matching(text_plan(), only)


def matching(plan, only):
    """The entries of a plan whose name holds `only` (a layout, a language),
    or whose theme it is; all of them without it."""
    return [p for p in plan if not only or only in p["name"] or only == p["theme"]]


def selected_pages(only=None):
    return matching(page_plan(), only)


def selected_lines(only=None):
    return matching(line_plan(), only)


class Page:
    """Builds one page's HTML from the text pools with the page's own seed."""

    def __init__(self, entry, pools):
        self.entry = entry
        self.pools = pools
        self.rng = random.Random("tarnwick-ocr-bench/1/" + entry["name"])
        self.used = set()
        # Controls (switches, check boxes, radio buttons, window buttons)
        # and the texts that come with them draw from a stream of their
        # own, so that the page's other texts stay those it always had.
        self.extra = random.Random("tarnwick-ocr-bench/controls/1/" + entry["name"])
        self.extra_used = set()

    # Text -----------------------------------------------------------------

    def lang(self):
        if self.entry["lang"] == "mixed":
            return self.rng.choice(("en", "zh_CN", "zh_TW"))
        return self.entry["lang"]

    def _fresh(self, pool):
        for _ in range(50):
            text = self.rng.choice(pool)
            if text not in self.used:
                self.used.add(text)
                return text
        return text

    def label(self, lang=None, longest=None):
        lang = lang or self.lang()
        pool = self.pools.labels[lang]
        if longest:
            pool = [t for t in pool if len(t) <= longest] or pool
        return lang, self._fresh(pool)

    def sentence(self, lang=None):
        lang = lang or self.lang()
        return lang, self._fresh(self.pools.sentences[lang])

    def paragraph(self, lang=None):
        lang = lang or self.lang()
        return lang, self.pools.paragraph(self.rng, lang)

    def extra_lang(self):
        if self.entry["lang"] == "mixed":
            return self.extra.choice(("en", "zh_CN", "zh_TW"))
        return self.entry["lang"]

    def extra_label(self, longest=24):
        """A label beside a control (a radio option, a check box), from
        the controls' own stream; it avoids the page's other texts without
        changing them."""
        lang = self.extra_lang()
        pool = [t for t in self.pools.labels[lang] if len(t) <= longest] or self.pools.labels[lang]
        for _ in range(50):
            text = self.extra.choice(pool)
            if text not in self.used and text not in self.extra_used:
                break
        self.extra_used.add(text)
        return lang, text

    def count(self):
        """A count as lists and tables show them: 0 often, 10 now and then."""
        roll = self.extra.random()
        return "en", "0" if roll < 0.35 else "10" if roll < 0.45 else str(self.extra.randint(1, 480))

    def single_character(self, characters="口回"):
        """A Chinese word of one character, in the page's Chinese script (on
        mixed pages either); None on English pages."""
        lang = self.entry["lang"] if self.entry["lang"] != "mixed" else self.extra.choice(("zh_CN", "zh_TW"))
        return (lang, self.extra.choice(characters)) if lang != "en" else None

    # Markup ---------------------------------------------------------------

    @staticmethod
    def unit(tag, lang_text, cls="", col=None, fill=False):
        """An element whose text becomes ground truth lines."""
        lang, text = lang_text
        attrs = f' lang="{HTML_LANG[lang]}" data-unit'
        if cls:
            attrs += f' class="{cls}"'
        if col:
            attrs += f' data-col="{col}"'
        if fill:
            attrs += " data-fill"
        return f"<{tag}{attrs}>{html.escape(text)}</{tag}>"

    @staticmethod
    def control(kind, cls):
        """A control drawn by CSS alone; truth.js records its box as a
        control, never as text."""
        return f'<i class="{cls}" data-control="{kind}"></i>'

    def switch(self, on=None):
        on = self.extra.random() < 0.5 if on is None else on
        return self.control("switch", f"switch {self.switch_style}" + (" on" if on else ""))

    def check_box(self, ticked=None):
        ticked = self.extra.random() < 0.5 if ticked is None else ticked
        return self.control("check", "box on" if ticked else "box")

    def radio_group(self, options, across=False, column=None):
        """Radio buttons, each before its label, the first-but-one or so
        chosen; side by side (across) each label is a column of its own."""
        chosen = self.extra.randrange(options)
        items = []
        for k in range(options):
            dot = self.control("radio", "radio on" if k == chosen else "radio")
            label = self.unit("span", self.extra_label(), col=f"{column}{k}" if across else column)
            items.append(f'<div class="opt">{dot}{label}</div>')
        return f'<div class="radios{" across" if across else ""}">{"".join(items)}</div>'

    def window_buttons(self):
        """About half the title bars have window buttons, as desktop themes
        draw them: flat glyphs (a bar, a square or two, a cross), the same in grey
        circles, or three coloured circles on the left; the others none."""
        style = self.extra.choice(("flat", "round", "lights", None, None, None))
        if style is None:
            return "", ""
        # A maximised window's flat buttons show restore (two squares).
        middle = self.extra.choice(("max", "restore")) if style == "flat" else "max"
        kinds = ("close", "min", "max") if style == "lights" else ("min", middle, "close")
        buttons = "".join(self.control("window-button", f"wb {k}") for k in kinds)
        group = f'<div class="winbtns {style}">{buttons}</div>'
        return (group, "") if style == "lights" else ("", group)

    def titlebar(self):
        coloured = self.rng.random() < 0.5
        cls = "titlebar accent" if coloured else "titlebar"
        left, right = self.window_buttons()
        return (f'<header class="{cls}" data-region="title">'
                f'{left}{self.unit("span", self.label(), col="title")}{right}</header>')

    def nav(self, count, selected):
        items = []
        for i in range(count):
            cls = "nav-item selected" if i == selected else "nav-item"
            label = self.unit("span", self.label(longest=22))
            # Some items show a count beside their label (unread, new), 0
            # often: a digit that is text.
            badge = self.unit("span", self.count(), "badge") if self.extra.random() < 0.25 else ""
            items.append(f'<div class="{cls}" data-fill>{self.control("icon", "icon")}{label}{badge}</div>')
        word = self.single_character()
        if word:  # a one-character label, 口 or 回, that is text, not a box
            items.insert(self.extra.randint(2, 7),
                         f'<div class="nav-item" data-fill>{self.control("icon", "icon")}{self.unit("span", word)}</div>')
        return f'<nav class="sidebar" data-region="sidebar" data-col="side" data-clip>{"".join(items)}</nav>'

    def buttons(self, count, prefix="b"):
        out = []
        for i in range(count):
            cls = "btn primary" if i == count - 1 else "btn"
            out.append(self.unit("span", self.label(longest=16), cls, col=f"{prefix}{i}"))
        return f'<div class="buttons">{"".join(out)}</div>'

    # Layouts --------------------------------------------------------------

    def settings(self):
        rows = []
        self.switch_style = self.extra.choice(("inset", "outlined", "bordered"))
        for i in range(30):
            value = self.unit("div", self.label(longest=14), "rowvalue", col="value")
            label = self.unit("div", self.label(), "rowlabel", col="main")
            text = label + self.unit("div", self.sentence(), "muted", col="main")
            # A row's control, as web settings pages set them: a switch at
            # its end, a check box before its label, or a radio group under
            # its description.
            control = self.extra.choices(("none", "switch", "check", "radio"), (3, 4, 2, 1))[0]
            if control == "switch":
                value += self.switch()
            elif control == "check":
                text = f'<div class="rowlead">{self.check_box()}<div>{text}</div></div>'
            elif control == "radio":
                text += self.radio_group(self.extra.randint(2, 3), column="main")
            rows.append(f'<div class="row" data-fill><div class="rowtext">{text}</div>{value}</div>')
        content = (f'<main class="content" data-region="content" data-clip>'
                   f'{self.unit("h1", self.label(), col="main")}{"".join(rows)}</main>')
        return self.titlebar() + f'<div class="body">{self.nav(24, self.rng.randint(1, 5))}{content}</div>'

    def form(self):
        rows = []
        for i in range(16):
            field_text = self.label() if i % 3 else self.sentence()
            rows.append(f'<div class="frow" data-fill>{self.unit("div", self.label(longest=20), "flabel", col="label")}'
                        f'<div class="field">{self.unit("span", field_text, col="field")}</div></div>')
        check = (f'<div class="frow" data-fill><div class="flabel"></div><div class="check">{self.check_box(False)}'
                 f'{self.unit("span", self.label(), col="field")}</div></div>')
        rows.insert(len(rows) // 2, check)
        # More check boxes, ticked and not, and a radio group in a row of
        # its own with its label in the label column.
        for ticked in (True, False, True):
            rows.insert(self.extra.randint(0, 5), f'<div class="frow" data-fill><div class="flabel"></div>'
                        f'<div class="check">{self.check_box(ticked)}'
                        f'{self.unit("span", self.extra_label(), col="field")}</div></div>')
        radios = self.radio_group(self.extra.randint(2, 3), across=True, column="option")
        rows.insert(self.extra.randint(0, 4), f'<div class="frow" data-fill>'
                    f'{self.unit("div", self.extra_label(20), "flabel", col="label")}{radios}</div>')
        form = (f'<main class="form" data-region="form" data-clip>{self.unit("h1", self.label(), col="main")}'
                f'{self.unit("p", self.sentence(), "muted", col="main")}'
                f'<div class="fgrid" data-clip>{"".join(rows)}</div>{self.buttons(2)}</main>')
        return self.titlebar() + form

    def table(self):
        columns = 4 if self.entry["screen"][0] > 1500 else 3
        tools = [self.unit("span", self.label(longest=14), "btn flat", col=f"t{i}") for i in range(4)]
        search = f'<div class="search">{self.unit("span", self.label(), "muted", col="search")}</div>'
        toolbar = f'<div class="toolbar" data-region="toolbar">{"".join(tools)}{search}</div>'
        head = "".join(self.unit("th", self.label(longest=18), col=f"c{j}") for j in range(columns))
        # A last, narrow column of counts, some of them 0.
        head += self.unit("th", self.extra_label(10), "num", col="count")
        selected = self.rng.randint(2, 5)
        rows = []
        for i in range(40):
            cells = [self.unit("td", self.label(), col=f"c{j}") for j in range(columns)]
            cells.append(self.unit("td", self.count(), "num", col="count"))
            cls = "selected" if i == selected else ("stripe" if i % 2 else "")
            rows.append(f'<tr class="{cls}" data-fill>{"".join(cells)}</tr>')
        word = self.single_character()
        if word:  # a row whose first cell is one Chinese character, 口 or 回
            cells = [self.unit("td", word, col="c0")] + [self.unit("td", self.extra_label(), col=f"c{j}")
                                                          for j in range(1, columns)]
            rows.insert(self.extra.randint(3, 8), f'<tr data-fill>{"".join(cells)}'
                        f'{self.unit("td", self.count(), "num", col="count")}</tr>')
        table = (f'<main class="tablewrap" data-region="table" data-clip><table><thead><tr>{head}</tr></thead>'
                 f'<tbody>{"".join(rows)}</tbody></table></main>')
        status = f'<footer class="status" data-region="status">{self.unit("span", self.sentence(), "muted", col="status")}</footer>'
        return self.titlebar() + toolbar + table + status

    def chat(self):
        people = [self.label(longest=12) for _ in range(2)]
        contacts = []
        for i in range(14):
            cls = "contact selected" if i == 1 else "contact"
            contacts.append(f'<div class="{cls}" data-fill>{self.unit("div", self.label(longest=16), "strong")}'
                            f'{self.unit("div", self.label(), "muted")}</div>')
        sidebar = f'<nav class="sidebar wide" data-region="contacts" data-col="side" data-clip>{"".join(contacts)}</nav>'
        messages = []
        previous = None
        for i in range(24):
            side = "right" if self.rng.random() < 0.45 else "left"
            # The sender's name shows above the first of their messages in a row.
            who = self.unit("div", people[side == "right"], "who muted", col=side) if side != previous else ""
            previous = side
            text = self.sentence() if self.rng.random() < 0.7 else self.label()
            messages.append(f'<div class="msg {side}" data-fill>{who}{self.unit("div", text, "bubble", col=side)}</div>')
        header = (f'<div class="chathead">{self.unit("div", people[0], "strong", col="head")}'
                  f'{self.unit("div", self.label(), "muted", col="head")}</div>')
        composer = (f'<div class="composer"><div class="search grow">{self.unit("span", self.label(), "muted", col="input")}</div>'
                    f'{self.unit("span", self.label(longest=10), "btn primary", col="send")}</div>')
        main = (f'<main class="chat" data-region="chat">{header}<div class="messages" data-clip>{"".join(messages)}</div>'
                f'{composer}</main>')
        return self.titlebar() + f'<div class="body">{sidebar}{main}</div>'

    def article(self):
        lang = self.lang() if self.entry["lang"] != "mixed" else None
        toc = []
        for i in range(20):
            cls = "nav-item selected" if i == 0 else "nav-item"
            toc.append(f'<div class="{cls}" data-fill>{self.unit("span", self.label(lang))}</div>')
        sidebar = f'<nav class="sidebar" data-region="contents" data-col="side" data-clip>{"".join(toc)}</nav>'
        body = [self.unit("h1", self.label(lang), col="main")]
        for i in range(14):
            if i % 3 == 2:
                body.append(self.unit("h2", self.label(lang), col="main", fill=True))
            body.append(self.unit("p", self.paragraph(lang), col="main", fill=True))
        content = f'<main class="content article" data-region="content" data-clip>{"".join(body)}</main>'
        return self.titlebar() + f'<div class="body">{sidebar}{content}</div>'

    def dialog(self):
        background = self.settings()
        message = "".join(self.unit("p", self.sentence(), col="dlg") for _ in range(self.rng.randint(1, 2)))
        dialog = (f'<div class="dialog" data-region="dialog" data-cover>'
                  f'<div class="dlgtitle">{self.unit("span", self.label(), "strong", col="dlg")}</div>'
                  f'<div class="dlgbody">{self.control("icon", "bigicon")}<div>{message}'
                  f'<div class="check">{self.check_box()}{self.unit("span", self.label(), col="dlg")}</div></div></div>'
                  f'{self.buttons(3)}</div>')
        # A desktop dialog leaves the window behind it as it is; a web page's
        # modal dims it, still readable.
        dim = self.rng.choice((0.0, 0.3))
        return (f'<div class="under" data-under>{background}</div>'
                f'<div class="overlay" style="background: rgba(0, 0, 0, {dim})"></div>{dialog}')

    def cards(self):
        columns = 4 if self.entry["screen"][0] > 1500 else 3
        cards = []
        for i in range(columns * 4):
            k = i % columns
            cards.append(f'<div class="card" data-fill>{self.unit("div", self.label(), "strong", col=f"k{k}")}'
                         f'{self.unit("div", self.sentence(), "muted", col=f"k{k}")}'
                         f'{self.unit("span", self.label(longest=14), "btn" + (" primary" if i % 3 == 0 else ""), col=f"k{k}")}</div>')
        main = (f'<main class="content" data-region="cards" data-clip>{self.unit("h1", self.label(), col="main")}'
                f'<div class="grid" style="grid-template-columns: repeat({columns}, 1fr)">{"".join(cards)}</div></main>')
        return self.titlebar() + main

    def rich(self, text):
        """A paragraph's HTML with a few of its words set as inline code,
        links or italics, the way documentation and articles mark them."""
        out = []
        for word in re.split(r"(\s+)", text):
            core = re.fullmatch(r"([A-Za-z][A-Za-z_-]+[A-Za-z])([,.;:]?)", word)
            roll = self.rng.random()
            if word.isspace() or not core or roll > 0.12:
                out.append(html.escape(word))
                continue
            tag = ("code", "a", "em")[int(roll / 0.04)]
            out.append(f"<{tag}>{html.escape(core.group(1))}</{tag}>{html.escape(core.group(2))}")
        return "".join(out)

    def prose(self):
        """A column of running text: a heading, then paragraphs wrapped by
        the browser (documentation, mail and articles keep their lines about
        65 to 90 characters long)."""
        width = {"docs": 44, "mail": 52, "article": 38, "notes": 60}[self.entry["style"]]
        body = [self.unit("h1", self.label("en"), col="main")]
        for _ in range(12):
            text = self.pools.paragraph(self.rng, "en")
            body.append(f'<p lang="en" data-unit data-col="main" data-fill>{self.rich(text)}</p>')
        return (f'<main class="content prose" data-region="content" data-clip '
                f'style="font-family: {self.entry["family"]}"><div style="max-width: {width}em">'
                f'{"".join(body)}</div></main>')

    def line(self):
        """One line that fits the picture: a label or a short message; on a
        mixed page a Chinese one that holds Latin words."""
        fits = int((self.entry["screen"][0] - 40) / (0.62 * self.entry["size"]))
        if self.entry["lang"] == "mixed":
            langs = ("zh_CN", "zh_TW")
            wanted = lambda t: re.search(r"[A-Za-z]{2,}", t)  # noqa: E731
        else:
            langs = (self.entry["lang"],)
            wanted = lambda t: True  # noqa: E731
        candidates = [(lang, t) for lang in langs for pool in (self.pools.labels, self.pools.sentences)
                      for t in pool[lang] if visible_length(t) <= fits and wanted(t)]
        text = self.rng.choice(candidates)
        return (f'<main class="oneline" data-region="line" data-clip><div data-fill>'
                f'{self.unit("span", text, col="line")}</div></main>')

    # Page -----------------------------------------------------------------

    def html(self, script):
        body = getattr(self, self.entry["layout"])()
        width, height = self.entry["screen"]
        accent = self.rng.choice(ACCENTS)
        return PAGE_TEMPLATE.format(
            theme=self.entry["theme"], size=self.entry["size"], accent=accent,
            heading=min(28, round(self.entry["size"] * 1.4)), small=max(12, self.entry["size"] - 2),
            width=width, height=height, body=body, script=script)


PAGE_TEMPLATE = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><style>
:root {{ --accent: {accent}; --on-accent: #ffffff; }}
.light {{ --bg: #ffffff; --panel: #f1f3f4; --text: #202124; --muted: #5f6368; --border: #dadce0;
  --select: #d3e3fd; --on-select: #0b1f44; --bubble: #e9eaee; --bar: #e8eaed;
  --track: #c4c7cc; --knob: #ffffff; }}
.dark {{ --bg: #1e1f22; --panel: #2b2d31; --text: #e3e3e3; --muted: #9aa0a6; --border: #44474c;
  --select: #264f78; --on-select: #ffffff; --bubble: #383a40; --bar: #111214;
  --track: #5f6368; --knob: #e3e3e3; }}
* {{ box-sizing: border-box; }}
html, body {{ margin: 0; width: {width}px; height: {height}px; overflow: hidden; position: relative; }}
body {{ background: var(--bg); color: var(--text); font: {size}px/1.45 "DejaVu Sans", sans-serif;
  display: flex; flex-direction: column; }}
:lang(zh-CN) {{ font-family: "Noto Sans CJK SC", sans-serif; }}
:lang(zh-TW) {{ font-family: "Noto Sans CJK TC", sans-serif; }}
h1 {{ font-size: {heading}px; margin: 0 0 0.6em; font-weight: bold; }}
h2 {{ font-size: {heading}px; margin: 0.8em 0 0.3em; font-weight: bold; }}
p {{ margin: 0 0 0.7em; }}
.muted {{ color: var(--muted); }}
.strong {{ font-weight: bold; }}
.titlebar {{ display: flex; align-items: center; padding: 0.55em 1em; background: var(--bar); font-weight: bold; flex: none; }}
.titlebar.accent {{ background: var(--accent); color: var(--on-accent); }}
.titlebar span {{ flex: 1; }}
.winbtns {{ display: flex; align-items: center; gap: 0.3em; flex: none; margin-left: 0.8em; }}
.winbtns.lights {{ margin: 0 1em 0 0; gap: 0.5em; }}
.wb {{ position: relative; width: 1.9em; height: 1.45em; flex: none; }}
.wb::before, .wb::after {{ content: ""; position: absolute; left: 50%; top: 50%; }}
.flat .wb.min::before {{ width: 0.75em; border-top: 1px solid currentColor; transform: translate(-50%, 0.25em); }}
.flat .wb.max::before {{ width: 0.62em; height: 0.62em; border: 1px solid currentColor; transform: translate(-50%, -50%); }}
.flat .wb.close::before, .flat .wb.close::after {{ width: 0.9em; border-top: 1px solid currentColor;
  transform: translate(-50%, -50%) rotate(45deg); }}
.flat .wb.close::after {{ transform: translate(-50%, -50%) rotate(-45deg); }}
.flat .wb.restore::before, .flat .wb.restore::after {{ width: 0.5em; height: 0.5em; border: 1px solid currentColor; }}
.flat .wb.restore::before {{ transform: translate(-30%, -70%); }}
.flat .wb.restore::after {{ transform: translate(-70%, -30%); background: var(--bar); }}
.accent .flat .wb.restore::after {{ background: var(--accent); }}
.round .wb {{ width: 1.45em; border-radius: 50%; background: rgba(128, 128, 128, 0.25); }}
.round .wb.min::before {{ width: 0.55em; border-top: 2px solid currentColor; transform: translate(-50%, 0.15em); }}
.round .wb.max::before {{ width: 0.5em; height: 0.5em; border: 2px solid currentColor; border-radius: 1px;
  transform: translate(-50%, -50%); }}
.round .wb.close::before, .round .wb.close::after {{ width: 0.62em; border-top: 2px solid currentColor;
  transform: translate(-50%, -50%) rotate(45deg); }}
.round .wb.close::after {{ transform: translate(-50%, -50%) rotate(-45deg); }}
.lights .wb {{ width: 0.85em; height: 0.85em; border-radius: 50%; }}
.lights .wb.close {{ background: #ff5f57; }}
.lights .wb.min {{ background: #febc2e; }}
.lights .wb.max {{ background: #28c840; }}
.body {{ display: flex; flex: 1; min-height: 0; }}
.under {{ display: flex; flex-direction: column; width: 100%; height: 100%; }}
.sidebar {{ width: max(190px, 13em); flex: none; background: var(--panel); padding: 0.6em 0; overflow: hidden;
  border-right: 1px solid var(--border); }}
.sidebar.wide {{ width: max(240px, 16em); }}
.nav-item {{ display: flex; align-items: center; padding: 0.4em 1em; }}
.nav-item.selected, .contact.selected {{ background: var(--accent); color: var(--on-accent); }}
.contact.selected .muted {{ color: var(--on-accent); }}
.icon {{ width: 0.9em; height: 0.9em; border-radius: 0.2em; border: 2px solid currentColor; margin-right: 0.7em; flex: none; opacity: 0.6; }}
.content {{ flex: 1; padding: 1.2em 2em; overflow: hidden; min-width: 0; }}
.article p {{ max-width: 46em; }}
.row {{ display: flex; align-items: center; padding: 0.55em 0; border-bottom: 1px solid var(--border); gap: 3em; }}
.rowtext {{ flex: 1; min-width: 0; }}
.rowlabel {{ font-weight: bold; }}
.rowvalue {{ flex: none; max-width: 30%; color: var(--accent); }}
.dark .rowvalue {{ color: #8ab4f8; }}
.form {{ flex: 1; min-height: 0; padding: 1.2em 2em; overflow: hidden; max-width: 64em; width: 100%; margin: 0 auto;
  display: flex; flex-direction: column; }}
.fgrid {{ flex: 1; min-height: 0; overflow: hidden; }}
.frow {{ display: flex; align-items: center; margin-bottom: 0.55em; }}
.flabel {{ width: 14em; flex: none; text-align: right; padding-right: 1.5em; }}
.field {{ flex: 1; border: 1px solid var(--border); border-radius: 0.3em; padding: 0.3em 0.6em; background: var(--bg); }}
.dark .field, .dark .search {{ background: #16171a; }}
.check {{ display: flex; align-items: center; }}
.box {{ position: relative; width: 1em; height: 1em; border: 2px solid var(--accent); border-radius: 0.2em; margin-right: 0.6em; flex: none; }}
.box.on {{ background: var(--accent); }}
.box.on::after {{ content: ""; position: absolute; left: 0.22em; top: 0.02em; width: 0.25em; height: 0.5em;
  border: solid var(--on-accent); border-width: 0 0.13em 0.13em 0; transform: rotate(45deg); }}
.radios {{ display: flex; flex-direction: column; gap: 0.3em; margin-top: 0.4em; }}
.radios.across {{ flex-direction: row; gap: 2em; margin: 0; }}
.opt {{ display: flex; align-items: center; }}
.radio {{ position: relative; width: 1.05em; height: 1.05em; border: 2px solid var(--muted); border-radius: 50%;
  margin-right: 0.6em; flex: none; }}
.radio.on {{ border-color: var(--accent); }}
.radio.on::after {{ content: ""; position: absolute; inset: 0.16em; border-radius: 50%; background: var(--accent); }}
.switch {{ position: relative; width: 2.5em; height: 1.4em; border-radius: 0.7em; background: var(--track); flex: none;
  margin-left: -1.8em; }}
.switch::after {{ content: ""; position: absolute; top: 0.2em; left: 0.2em; width: 1em; height: 1em; border-radius: 50%;
  background: var(--knob); box-shadow: 0 1px 2px rgba(0, 0, 0, 0.35); }}
.switch.on {{ background: var(--accent); }}
.switch.on::after {{ left: 1.3em; background: #ffffff; }}
.switch.outlined {{ border: 2px solid var(--muted); background: transparent; }}
.switch.outlined::after {{ top: 0.23em; left: 0.25em; width: 0.7em; height: 0.7em; background: var(--muted); box-shadow: none; }}
.switch.outlined.on {{ border-color: var(--accent); background: var(--accent); }}
.switch.outlined.on::after {{ top: 0.08em; left: 1.08em; width: 1em; height: 1em; background: #ffffff; }}
.switch.bordered {{ width: 2.1em; height: 1.15em; border: 1px solid var(--muted); background: var(--bg); }}
.switch.bordered::after {{ top: 0.12em; left: 0.15em; width: 0.8em; height: 0.8em; background: var(--muted); box-shadow: none; }}
.switch.bordered.on {{ border-color: var(--accent); background: var(--accent); }}
.switch.bordered.on::after {{ left: 1.1em; background: #ffffff; }}
.rowlead {{ display: flex; align-items: flex-start; }}
.rowlead .box {{ margin: 0.25em 0.8em 0 0; }}
.badge {{ margin-left: auto; padding-left: 0.8em; color: var(--muted); }}
.nav-item.selected .badge {{ color: var(--on-accent); }}
th.num, td.num {{ width: 7em; text-align: right; }}
.buttons {{ display: flex; justify-content: flex-end; gap: 0.8em; padding-top: 0.8em; flex: none; }}
.btn {{ display: inline-block; padding: 0.35em 1.1em; border: 1px solid var(--border); border-radius: 0.3em;
  background: var(--panel); white-space: nowrap; }}
.btn.primary {{ background: var(--accent); color: var(--on-accent); border-color: var(--accent); }}
.btn.flat {{ background: transparent; }}
.toolbar {{ display: flex; align-items: center; gap: 0.6em; padding: 0.5em 1em; border-bottom: 1px solid var(--border); flex: none; }}
.search {{ margin-left: auto; width: 18em; border: 1px solid var(--border); border-radius: 1em; padding: 0.25em 0.9em; }}
.search.grow {{ flex: 1; width: auto; margin-left: 0; }}
.tablewrap {{ flex: 1; min-height: 0; overflow: hidden; padding: 0 1em; }}
table {{ border-collapse: collapse; width: 100%; table-layout: fixed; }}
th {{ text-align: left; background: var(--panel); font-weight: bold; }}
th, td {{ padding: 0.4em 0.8em; border-bottom: 1px solid var(--border); vertical-align: top; }}
tr.stripe td {{ background: var(--panel); }}
tr.selected td {{ background: var(--select); color: var(--on-select); }}
.status {{ padding: 0.3em 1em; border-top: 1px solid var(--border); background: var(--panel); flex: none; font-size: {small}px; }}
.contact {{ padding: 0.45em 1em; }}
.chat {{ flex: 1; display: flex; flex-direction: column; min-width: 0; }}
.chathead {{ padding: 0.6em 1.5em; border-bottom: 1px solid var(--border); flex: none; }}
.messages {{ flex: 1; min-height: 0; overflow: hidden; padding: 0.8em 1.5em; }}
.msg {{ display: flex; flex-direction: column; margin-bottom: 0.5em; }}
.msg.right {{ align-items: flex-end; }}
.msg.left {{ align-items: flex-start; }}
.who {{ font-size: {small}px; margin: 0 0.6em 0.15em; }}
.bubble {{ max-width: 62%; padding: 0.45em 0.9em; border-radius: 0.9em; background: var(--bubble); }}
.msg.right .bubble {{ background: var(--accent); color: var(--on-accent); }}
.composer {{ display: flex; gap: 0.8em; align-items: center; padding: 0.6em 1.5em; border-top: 1px solid var(--border); flex: none; }}
.overlay {{ position: absolute; inset: 0; }}
.dialog {{ position: absolute; left: 50%; top: 45%; transform: translate(-50%, -50%); width: min(36em, 80%);
  background: var(--bg); border-radius: 0.6em; box-shadow: 0 0.5em 2em rgba(0, 0, 0, 0.5); overflow: hidden;
  padding-bottom: 1em; }}
.dlgtitle {{ padding: 0.7em 1.2em; background: var(--panel); border-bottom: 1px solid var(--border); }}
.dlgbody {{ display: flex; gap: 1em; padding: 1em 1.2em 0; }}
.dialog .buttons {{ padding: 1em 1.2em 0; }}
.bigicon {{ width: 2.2em; height: 2.2em; border-radius: 50%; background: var(--accent); flex: none; }}
.grid {{ display: grid; gap: 1.2em; }}
.card {{ border: 1px solid var(--border); border-radius: 0.6em; padding: 0.9em 1.1em; background: var(--panel); }}
.card .muted {{ margin: 0.4em 0 0.8em; }}
.prose p {{ line-height: 1.5; }}
.prose code {{ font-family: "DejaVu Sans Mono", monospace; font-size: 0.9em; background: var(--panel);
  padding: 0 0.2em; border-radius: 0.2em; }}
.prose a {{ color: var(--accent); text-decoration: underline; }}
.dark .prose a {{ color: #8ab4f8; }}
.oneline {{ flex: 1; display: flex; align-items: center; padding: 0 16px; white-space: nowrap; overflow: hidden; }}
</style></head>
<body class="{theme}">
{body}
<script>
{script}
</script>
</body></html>
"""


def chromium_command(html_path, png_path, screen, profile):
    width, height = screen
    command = [
        "chromium", "--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
        "--disable-component-update", "--disable-sync", "--hide-scrollbars", "--force-device-scale-factor=1",
        "--enable-logging=stderr", "--v=0", f"--user-data-dir={profile}",
        f"--window-size={width},{height}", f"--screenshot={png_path}", "file://" + html_path,
    ]
    if os.geteuid() == 0:  # Chromium's sandbox refuses to start as root
        command.insert(1, "--no-sandbox")
    return command


_CONSOLE = re.compile(r'"BENCH-(LINE|REGION|CONTROL|DONE) ([^"\s]*)"')


def parse_console(stderr):
    """Collects the records truth.js logged, in order (controls apart:
    parse_controls)."""
    lines, regions, done = [], [], None
    for kind, payload in _CONSOLE.findall(stderr):
        record = json.loads(urllib.parse.unquote(payload))
        if kind == "LINE":
            lines.append(record)
        elif kind == "REGION":
            regions.append(record)
        elif kind == "DONE":
            done = record
    return lines, regions, done


def parse_controls(stderr):
    """The boxes of the controls truth.js measured (records of type
    control), in order."""
    return [json.loads(urllib.parse.unquote(payload)) for kind, payload in _CONSOLE.findall(stderr)
            if kind == "CONTROL"]


def generator_digest():
    """Identifies the code that draws the pages, so that pages drawn by an
    older version are drawn again rather than reused."""
    digest = hashlib.sha256()
    for name in ("pages.py", "truth.js", "text_sources.py"):
        with open(os.path.join(HERE, name), "rb") as f:
            digest.update(f.read())
    return digest.hexdigest()[:16]


def render(entry, html_text, out_dir):
    """Draws one page and returns its truth; raises if Chromium gave none."""
    name = entry["name"]
    html_path = os.path.join(out_dir, name + ".html")
    png_path = os.path.join(out_dir, name + ".png")
    with open(html_path, "w", encoding="utf-8") as f:
        f.write(html_text)
    profile = tempfile.mkdtemp(prefix="ocr-bench-chromium-")
    try:
        result = subprocess.run(chromium_command(html_path, png_path, entry["screen"], profile),
                                capture_output=True, text=True, errors="replace", timeout=120)
    finally:
        shutil.rmtree(profile, ignore_errors=True)
    lines, regions, done = parse_console(result.stderr)
    if done is None or not os.path.exists(png_path):
        raise RuntimeError(f"chromium did not render {name} (exit status {result.returncode})")
    if (done["width"], done["height"]) != tuple(entry["screen"]):
        raise RuntimeError(f"{name}: window is {done['width']}x{done['height']}, not {entry['screen']}")
    truth = dict(entry, screen=list(entry["screen"]), lines=lines, regions=regions,
                 controls=parse_controls(result.stderr), hidden_units=done["dropped"], generator=generator_digest())
    with open(os.path.join(out_dir, name + ".json"), "w", encoding="utf-8") as f:
        json.dump(truth, f, ensure_ascii=False, indent=1)
    return truth


def generate(out_dir, only=None, jobs=4, plan=None):
    """Writes NAME.html, NAME.png and NAME.json for every planned page (of
    `plan`, by default the interface pages) into out_dir and returns the
    truths in plan order."""
    if shutil.which("chromium") is None:
        raise RuntimeError("chromium is not installed (tools/install-deps.sh bench installs it)")
    pools = TextPools()
    pools.check()
    with open(os.path.join(HERE, "truth.js"), encoding="utf-8") as f:
        script = f.read()
    plan = matching(plan or page_plan(), only)
    os.makedirs(out_dir, exist_ok=True)
    pages = [(entry, Page(entry, pools).html(script)) for entry in plan]
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        return list(pool.map(lambda p: render(p[0], p[1], out_dir), pages))


if __name__ == "__main__":
    import sys
    target = sys.argv[1] if len(sys.argv) > 1 else "ocr-bench-pages"
    only = sys.argv[2] if len(sys.argv) > 2 else None
    for t in generate(os.path.abspath(target), only, plan=page_plan() + line_plan() + text_plan()):
        print(f'{t["name"]:20} {t["theme"]:5} {t["size"]:3}px {t["screen"][0]}x{t["screen"][1]} '
              f'{len(t["lines"]):4} lines, {t["hidden_units"]} hidden')
