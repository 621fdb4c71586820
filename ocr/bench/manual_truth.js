// Runs at the end of an installed HTML manual the bench copied (its own HTML
// and stylesheet, the browser's own fonts): moves the page up so that the
// window starts at its first paragraph of prose, hides what it does not
// measure, and logs one record per visual line of text in the window, as
// truth.js does on the bench's own pages. The bench puts BENCH_SCREEN
// (the screenshot's width and height) before this script.
//
// The text is that of the document's own text nodes, grouped by the block
// that lays them out (a paragraph, a list item, a heading, a table cell, a
// pre block; inline code, links and emphasis stay in their block's lines).
// Lines are found the way truth.js finds them: from the boxes of the
// characters, a character that starts below the current line, or left of
// where it has reached, begins a new one. Each word carries the styles it is
// drawn in (m monospace, i italic, b bold), so the bench can tell which
// words a reading ran together.
//
// Nothing here changes a font, a size or a line's wrapping: what is not
// measured is made invisible (visibility, a clip of the body), which leaves
// the layout as it was. It runs once the page has loaded, images included
// (an image without a size moves the text below it when it arrives).
addEventListener("load", () => {
  const [W, H] = BENCH_SCREEN;
  const log = (kind, record) => console.log("BENCH-" + kind + " " + encodeURIComponent(JSON.stringify(record)));
  const isSpace = (c) => /\s/.test(c);
  // Paragraphs that open the window: prose, not a heading, a menu or code.
  const PROSE_MIN_CHARS = 150;
  // ... whose window holds at least this share of the most prose any
  // paragraph's window holds.
  const WINDOW_SHARE = 0.6;
  // Units farther than this outside the window are not measured at all.
  const SLACK = 64;
  // A blank this wide inside a line (columns in a pre block) may be read as
  // two observations, as on a terminal.
  const GAP_EMS = 1.5;

  const body = document.body;
  const styles = new Map();
  const styleOf = (el) => {
    let s = styles.get(el);
    if (!s) styles.set(el, (s = getComputedStyle(el)));
    return s;
  };

  // The block that lays a text node out: its nearest ancestor that is not
  // inline (an inline-block, like an inline code box, is part of its line).
  function blockOf(el) {
    for (let e = el; e && e !== document.documentElement; e = e.parentElement) {
      const display = styleOf(e).display;
      if (!display.startsWith("inline") && display !== "contents" && !display.startsWith("ruby")) return e;
    }
    return body;
  }

  function shown(el) {
    const s = styleOf(el);
    if (s.visibility !== "visible" || parseFloat(s.fontSize) === 0) return false;
    const alpha = s.color.match(/rgba\(.*,\s*([\d.]+)\)/);
    return !alpha || parseFloat(alpha[1]) > 0;
  }

  function flagsOf(el) {
    const s = styleOf(el);
    let flags = "";
    if (/mono|courier|consol|menlo|fixed/i.test(s.fontFamily)) flags += "m";
    if (s.fontStyle !== "normal") flags += "i";
    if (parseInt(s.fontWeight, 10) >= 600) flags += "b";
    return flags;
  }

  // The window opens a little above a paragraph of prose: the first one
  // whose window holds nearly as much prose as the best (a table of contents
  // or a code listing right below the first paragraph would fill it
  // otherwise), unless the document ends before a whole window below it.
  // Prose is paragraphs, list items and definitions without blocks inside.
  const PROSE = "p, li, dd, blockquote";
  const prose = [...document.querySelectorAll(PROSE)]
    .filter((e) => !e.querySelector("p, ul, ol, dl, pre, table") && !e.closest("pre, table, nav, header, footer") &&
      e.offsetParent !== null)
    .map((e) => ({ e, top: e.getBoundingClientRect().top, chars: e.textContent.replace(/\s+/g, " ").trim().length }))
    .filter((q) => q.chars >= 80);
  const held = (q) => prose.reduce((n, r) => n + (r.top >= q.top && r.top < q.top + H ? r.chars : 0), 0);
  const candidates = prose.filter((q) => q.e.tagName === "P" && q.chars >= PROSE_MIN_CHARS).map((q) => [q, held(q)]);
  const most = Math.max(0, ...candidates.map(([, n]) => n));
  const opening = candidates.find(([, n]) => n >= WINDOW_SHARE * most);
  const first = opening ? opening[0].e : null;
  const documentHeight = document.documentElement.scrollHeight;
  const start = first
    ? Math.max(0, Math.min(first.getBoundingClientRect().top - 12, documentHeight - H))
    : 0;
  body.style.transform = `translateY(${-start}px)`;

  // Text nodes by the block they belong to, in document order.
  const units = new Map();
  const walker = document.createTreeWalker(body, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const parent = node.parentElement;
    if (!parent || parent.closest("script, style, noscript, template, textarea, select")) continue;
    const unit = blockOf(parent);
    if (!units.has(unit)) units.set(unit, []);
    units.get(unit).push(node);
  }

  // A unit's visual lines, each with its words and their styles.
  function linesOf(nodes) {
    const lines = [];
    let line = null;
    const range = document.createRange();
    const endWord = () => {
      if (line && line.word) {
        line.words.push(line.word);
        line.word = null;
      }
    };
    for (const node of nodes) {
      const parent = node.parentElement;
      if (!shown(parent)) continue;
      const s = styleOf(parent);
      const flags = flagsOf(parent);
      const text = node.data;
      for (let i = 0; i < text.length; ) {
        const code = text.codePointAt(i);
        const size = code > 0xffff ? 2 : 1;
        let c = String.fromCodePoint(code);
        range.setStart(node, i);
        range.setEnd(node, i + size);
        i += size;
        if (isSpace(c)) {
          endWord();
          continue;
        }
        const r = [...range.getClientRects()].find((q) => q.width > 0 && q.height > 0);
        if (!r) continue;
        const height = line ? line.bottom - line.top : 0;
        const sameLine = line && r.top < line.bottom - height / 2 && r.left >= line.lastRight - 2;
        if (!sameLine) {
          endWord();
          line = { words: [], word: null, gapped: false, left: r.left, top: r.top, right: r.right, bottom: r.bottom,
            lastRight: r.right };
          lines.push(line);
        } else if (r.left - line.lastRight > GAP_EMS * parseFloat(s.fontSize)) {
          line.gapped = true;
        }
        if (s.textTransform === "uppercase") c = c.toUpperCase();
        else if (s.textTransform === "lowercase") c = c.toLowerCase();
        else if (s.textTransform === "capitalize" && !line.word) c = c.toUpperCase();
        if (!line.word) line.word = { text: "", flags: new Set(), letters: false };
        const letter = /[\p{L}\p{N}]/u.test(c);
        // A word's style is that of its letters (a full stop after inline
        // code is not code); a word without letters takes its marks'.
        if (letter && !line.word.letters) {
          line.word.flags.clear();
          line.word.letters = true;
        }
        if (letter || !line.word.letters) for (const f of flags) line.word.flags.add(f);
        line.word.text += c;
        line.left = Math.min(line.left, r.left);
        line.top = Math.min(line.top, r.top);
        line.right = Math.max(line.right, r.right);
        line.bottom = Math.max(line.bottom, r.bottom);
        line.lastRight = r.right;
      }
    }
    endWord();
    return lines.filter((l) => l.words.length);
  }

  // The box a unit's text may show in: the window's width, narrowed by
  // every ancestor that clips what overflows it.
  function clipOf(unit) {
    const clip = { left: 0, top: -Infinity, right: W, bottom: Infinity };
    for (let e = unit; e && e !== document.documentElement; e = e.parentElement) {
      const s = styleOf(e);
      if (s.overflowX === "visible" && s.overflowY === "visible") continue;
      const r = e.getBoundingClientRect();
      clip.left = Math.max(clip.left, r.left);
      clip.right = Math.min(clip.right, r.right);
      clip.top = Math.max(clip.top, r.top);
      clip.bottom = Math.min(clip.bottom, r.bottom);
    }
    return clip;
  }

  // Every unit with text to show is marked first (a unit inside one that is
  // hidden stays visible), then measured, then hidden where it must be.
  const shownUnits = [];
  for (const [unit, nodes] of units) {
    if (!nodes.some((n) => /\S/.test(n.data) && shown(n.parentElement))) continue;
    unit.setAttribute("data-bench-unit", "");
    shownUnits.push([unit, nodes]);
  }
  const measured = [];
  const hidden = [];
  for (const [unit, nodes] of shownUnits) {
    const box = unit.getBoundingClientRect();
    if (box.bottom < -SLACK || box.top > H + SLACK) continue;
    const lines = linesOf(nodes);
    if (!lines.length) continue;
    const clip = clipOf(unit);
    const smallCaps = nodes.some((n) => styleOf(n.parentElement).fontVariantCaps !== "normal");
    const cut = lines.some((l) => l.left < clip.left - 0.5 || l.right > clip.right + 0.5 ||
      (l.top < clip.top - 0.5 && l.bottom > clip.top) || (l.bottom > clip.bottom + 0.5 && l.top < clip.bottom));
    // A unit cut at a side, or drawn in small capitals (which its text
    // does not spell), is hidden as a whole.
    if (cut || smallCaps) {
      hidden.push(unit);
      continue;
    }
    const cell = unit.closest("td, th");
    measured.push({ unit, lines, column: cell ? "cell" + cell.cellIndex : "main", size: parseFloat(styleOf(unit).fontSize) });
  }
  for (const unit of hidden) unit.setAttribute("data-bench-hidden", "");

  // The lines at the top and bottom edges: the window keeps the band of
  // whole lines, and the body is clipped to it (a line partly in the
  // window is not shown at all).
  const all = measured.flatMap((m) => m.lines);
  let top = 0;
  let bottom = H;
  for (let moved = true; moved; ) {
    moved = false;
    for (const l of all) {
      if (l.top < top - 0.5 && l.bottom > top + 0.5) {
        top = l.bottom;
        moved = true;
      }
      if (l.bottom > bottom + 0.5 && l.top < bottom - 0.5) {
        bottom = l.top;
        moved = true;
      }
    }
  }
  const origin = body.getBoundingClientRect();
  const y0 = top - origin.top;
  const y1 = bottom - origin.top;
  body.style.clipPath = `polygon(-100000px ${y0}px, 100000px ${y0}px, 100000px ${y1}px, -100000px ${y1}px)`;

  log("REGION", { name: "content", order: 0, x: 0, y: 0, w: W, h: H });
  const kept = new Set();
  for (const m of measured) {
    for (const line of m.lines) {
      if (line.top < top - 0.5 || line.bottom > bottom + 0.5) continue;
      kept.add(m.unit);
      log("LINE", {
        text: line.words.map((w) => w.text).join(" "),
        words: line.words.map((w) => [...w.flags].sort().join("")),
        x: line.left, y: line.top, w: line.right - line.left, h: line.bottom - line.top,
        region: 0, column: "content/" + m.column, lang: "en", size: m.size, gapped: line.gapped,
      });
    }
  }
  // The face and size of the running text, from the paragraph the window
  // opens at.
  const p = first ? styleOf(first) : styleOf(body);
  const signature = () => JSON.stringify([...kept].map((u) => {
    const r = u.getBoundingClientRect();
    return [Math.round(r.left), Math.round(r.top), Math.round(r.width), Math.round(r.height)];
  }));
  const before = signature();
  log("DONE", { width: W, height: H, dropped: hidden.length, start, top, bottom, family: p.fontFamily, size: parseFloat(p.fontSize) });
  // Headless Chromium sets the window's height only for the screenshot:
  // the text must not move when it does.
  addEventListener("resize", () => log("RESIZED", { moved: signature() !== before, width: innerWidth, height: innerHeight }));
});
