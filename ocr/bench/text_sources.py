"""Real interface and documentation text found on this machine.

The benchmark pages show text that people meet in real programs: the message
catalogs installed under /usr/share/locale (their English originals and the
zh_CN and zh_TW translations) and the HTML manuals under /usr/share/doc. Only
a fixed list of files is read, in a fixed order, so the same machine always
yields the same pools of text.
"""

import html.parser
import os
import re
import struct

LOCALE_DIR = "/usr/share/locale"
DOC_DIR = "/usr/share/doc"

# Catalogs of programs with a user interface or readable messages; most belong
# to packages every Debian system has or that the benchmark's own dependencies
# (chromium, pulseaudio) pull in.
CATALOGS = [
    "gtk30", "glib20", "shared-mime-info", "gsettings-desktop-schemas",
    "pulseaudio", "coreutils", "tar", "dpkg", "apt", "grep", "sed",
    "diffutils", "findutils", "make", "libc", "bash", "gnupg2", "wget",
]

# Manuals with plain English prose paragraphs.
DOCUMENTS = [
    "base-passwd/users-and-groups.html",
    "time/time.html",
    "fontconfig/fontconfig-user.html",
    "libleptonica-dev/README.html",
    "bzip2/manual.html",
]

LANGUAGES = ("en", "zh_CN", "zh_TW")

# Characters that mark a string as markup, a format or code rather than text
# a person reads on screen.
_NOT_PROSE = re.compile(r"[%{}<>\\\t$`@|=\[\]#*^~]|--|\.\.\.\.|^\W|https?:|\.[a-z]{1,4}\b")
_MNEMONIC_SUFFIX = re.compile(r"\s*[(（]_?[A-Za-z][)）]")
_HAN = re.compile(r"[\u3400-\u9fff]")
_LATIN_WORD = re.compile(r"[A-Za-z]{2,}")


def read_catalog(path):
    """Returns the (original, translation) pairs of a compiled gettext catalog."""
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < 20:
        return []
    order = "<" if struct.unpack("<I", data[:4])[0] == 0x950412DE else ">"
    _, count, originals, translations = struct.unpack(order + "4I", data[4:20])

    def string_at(table, index):
        length, offset = struct.unpack(order + "2I", data[table + 8 * index:table + 8 * index + 8])
        return data[offset:offset + length].decode("utf-8", "replace")

    pairs = []
    for i in range(count):
        original, translation = string_at(originals, i), string_at(translations, i)
        original = original.split("\x04")[-1].split("\x00")[0]  # drop context, plural forms
        translation = translation.split("\x00")[0]
        if original:
            pairs.append((original, translation))
    return pairs


def clean_interface_string(text):
    """Removes keyboard mnemonics and surrounding space from a catalog string,
    or returns None if it is not something shown as plain text."""
    if "\n" in text or "\r" in text:
        return None
    text = _MNEMONIC_SUFFIX.sub("", text)
    text = text.replace("_", "").replace("&", "")
    text = re.sub(r"\s+", " ", text).strip()
    text = text.rstrip(":：").strip()
    if not text or _NOT_PROSE.search(text) or "\ufffd" in text:
        return None
    return text


def visible_length(text):
    """Length as a reader sees it: a Chinese character counts as two."""
    return sum(2 if _HAN.match(c) else 1 for c in text)


class _ParagraphCollector(html.parser.HTMLParser):
    """Collects the text of <p> elements that hold prose, not code."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.paragraphs = []
        self._depth = 0
        self._code = 0
        self._parts = []
        self._code_heavy = False

    def handle_starttag(self, tag, attrs):
        if tag == "p":
            self._depth += 1
            self._parts = []
        elif tag in ("code", "pre", "tt", "kbd", "samp") and self._depth:
            self._code += 1

    def handle_endtag(self, tag):
        if tag in ("code", "pre", "tt", "kbd", "samp") and self._code:
            self._code -= 1
        elif tag == "p" and self._depth:
            self._depth -= 1
            text = re.sub(r"\s+", " ", "".join(self._parts)).strip()
            if not self._code_heavy:
                self.paragraphs.append(text)
            self._code_heavy = False

    def handle_data(self, data):
        if self._depth:
            if self._code:
                self._code_heavy = True
            self._parts.append(data)


def read_paragraphs(path):
    collector = _ParagraphCollector()
    with open(path, encoding="utf-8", errors="replace") as f:
        collector.feed(f.read())
    return [p for p in collector.paragraphs if 80 <= len(p) and not re.search(r"[<>{}\\$|`]", p)]


def _sentences(paragraph):
    return [s.strip() for s in re.split(r"(?<=[.!?])\s+", paragraph) if s.strip()]


class TextPools:
    """Short labels, sentences and paragraphs per language, deduplicated and
    sorted so that a seeded choice picks the same text every run."""

    def __init__(self, locale_dir=LOCALE_DIR, doc_dir=DOC_DIR):
        labels = {lang: set() for lang in LANGUAGES}
        sentences = {lang: set() for lang in LANGUAGES}
        self.sources = []
        for name in CATALOGS:
            for lang in ("zh_CN", "zh_TW"):
                path = os.path.join(locale_dir, lang, "LC_MESSAGES", name + ".mo")
                if not os.path.exists(path):
                    continue
                self.sources.append(path)
                for original, translation in read_catalog(path):
                    self._add(labels, sentences, "en", clean_interface_string(original))
                    translated = clean_interface_string(translation)
                    if translated and _HAN.search(translated):
                        self._add(labels, sentences, lang, translated)
        paragraphs = []
        for name in DOCUMENTS:
            path = os.path.join(doc_dir, name)
            if os.path.isfile(path):
                self.sources.append(path)
                paragraphs += read_paragraphs(path)
        self.labels = {lang: sorted(v) for lang, v in labels.items()}
        self.sentences = {lang: sorted(v) for lang, v in sentences.items()}
        self.english_paragraphs = sorted(set(paragraphs))

    @staticmethod
    def _add(labels, sentences, lang, text):
        if not text:
            return
        length = visible_length(text)
        if 3 <= length <= 26 and (lang == "en" or len(_HAN.findall(text)) >= 2):
            labels[lang].add(text)
        elif 30 <= length <= 130 and text[-1] not in ",;:，；":
            sentences[lang].add(text)

    def check(self, minimum=200):
        """Raises if a pool is too small to fill the pages without repeats."""
        for lang in LANGUAGES:
            if len(self.labels[lang]) < minimum or len(self.sentences[lang]) < minimum // 2:
                raise RuntimeError(
                    f"too little {lang} text in {LOCALE_DIR} ({len(self.labels[lang])} labels, "
                    f"{len(self.sentences[lang])} sentences): install the packages in "
                    "tools/install-deps.sh bench, with their translations")

    def paragraph(self, rng, lang):
        """A paragraph of 2-4 sentences: English prose from the manuals when
        there is any, otherwise translated messages in a row."""
        if lang == "en" and self.english_paragraphs:
            return rng.choice(self.english_paragraphs)
        parts = [rng.choice(self.sentences[lang]) for _ in range(rng.randint(2, 4))]
        if lang == "en":
            return " ".join(p if p[-1] in ".!?" else p + "." for p in parts)
        return "".join(p if p[-1] in "。！？" else p + "。" for p in parts)

    def has_latin(self, text):
        return bool(_LATIN_WORD.search(text))
