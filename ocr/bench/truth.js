// Runs inside each benchmark page, after its content: first makes the page
// fit its window (drops filler items that would be cut off, hides background
// text under a dialog), then measures every visual line of text from the
// browser's own layout and logs one record per line to the console, where the
// bench reads them from Chromium's standard error. Layout is final here: the
// page uses only installed fonts, which load synchronously.
(function () {
  // The page has the screenshot's size in CSS pixels whatever the window is
  // while it loads (headless Chromium resizes it only for the screenshot), so
  // its layout does not depend on the window.
  const W = document.body.clientWidth;
  const H = document.body.clientHeight;
  const log = (kind, record) => console.log("BENCH-" + kind + " " + encodeURIComponent(JSON.stringify(record)));

  function clipOf(el) {
    const clip = el.parentElement && el.parentElement.closest("[data-clip]");
    const r = clip ? clip.getBoundingClientRect() : { left: 0, top: 0, right: W, bottom: H };
    return { left: Math.max(r.left, 0), top: Math.max(r.top, 0), right: Math.min(r.right, W), bottom: Math.min(r.bottom, H) };
  }

  function inside(r, clip) {
    return r.left >= clip.left - 0.5 && r.top >= clip.top - 0.5 && r.right <= clip.right + 0.5 && r.bottom <= clip.bottom + 0.5;
  }

  function intersects(a, b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
  }

  // Filler items (list rows, paragraphs, bubbles) that do not fit are removed,
  // so that no text is cut at an edge.
  for (const el of document.querySelectorAll("[data-fill]")) {
    if (!inside(el.getBoundingClientRect(), clipOf(el))) el.style.display = "none";
  }
  // Background text a dialog would partly cover is hidden, not cut.
  const covers = [...document.querySelectorAll("[data-cover]")].map((el) => el.getBoundingClientRect());
  for (const el of document.querySelectorAll("[data-under] [data-unit]")) {
    const r = el.getBoundingClientRect();
    if (covers.some((c) => intersects(r, c))) el.style.visibility = "hidden";
  }

  const isSpace = (c) => /\s/.test(c);

  // Splits the text of one element into its visual lines, from the boxes of
  // its characters: a character that starts below the current line, or left
  // of where the line has reached, begins a new line.
  function linesOf(unit) {
    const lines = [];
    let line = null;
    const walker = document.createTreeWalker(unit, NodeFilter.SHOW_TEXT);
    const range = document.createRange();
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const text = node.data;
      for (let i = 0; i < text.length; ) {
        const code = text.codePointAt(i);
        const size = code > 0xffff ? 2 : 1;
        const c = String.fromCodePoint(code);
        range.setStart(node, i);
        range.setEnd(node, i + size);
        i += size;
        if (isSpace(c)) {
          if (line) line.text += " ";
          continue;
        }
        const r = [...range.getClientRects()].find((q) => q.width > 0 && q.height > 0);
        if (!r) continue;
        const height = line ? line.bottom - line.top : 0;
        const sameLine = line && r.top < line.bottom - height / 2 && r.left >= line.lastRight - 2;
        if (!sameLine) {
          line = { text: "", left: r.left, top: r.top, right: r.right, bottom: r.bottom, lastRight: r.right };
          lines.push(line);
        }
        line.text += c;
        line.left = Math.min(line.left, r.left);
        line.top = Math.min(line.top, r.top);
        line.right = Math.max(line.right, r.right);
        line.bottom = Math.max(line.bottom, r.bottom);
        line.lastRight = r.right;
      }
    }
    return lines;
  }

  const regions = [...document.querySelectorAll("[data-region]")];
  regions.forEach((el, order) => {
    const r = el.getBoundingClientRect();
    log("REGION", { name: el.dataset.region, order, x: r.left, y: r.top, w: r.width, h: r.height });
  });

  // An element with a line outside its window or container is hidden as a
  // whole rather than half shown: the picture holds only lines the truth has.
  let dropped = 0;
  for (const unit of document.querySelectorAll("[data-unit]")) {
    const style = getComputedStyle(unit);
    if (style.visibility === "hidden" || unit.offsetParent === null) continue;
    const lines = linesOf(unit)
      .map((line) => Object.assign(line, { text: line.text.replace(/\s+/g, " ").trim() }))
      .filter((line) => line.text);
    const clip = clipOf(unit);
    if (!lines.every((line) => inside(line, clip))) {
      unit.style.visibility = "hidden";
      dropped++;
      continue;
    }
    const region = unit.closest("[data-region]");
    const column = unit.closest("[data-col]");
    const lang = unit.closest("[lang]");
    for (const line of lines) {
      log("LINE", {
        text: line.text,
        x: line.left, y: line.top, w: line.right - line.left, h: line.bottom - line.top,
        region: region ? regions.indexOf(region) : -1,
        column: (region ? region.dataset.region : "") + "/" + (column ? column.dataset.col : ""),
        lang: lang ? lang.getAttribute("lang") : "",
        size: parseFloat(style.fontSize),
      });
    }
  }
  // Controls (switches, check boxes, radio buttons, window buttons, icons)
  // are recorded by their boxes, as controls and never as text: a reading
  // centred on one is a hit that is no text. One cut at an edge or under a
  // dialog is hidden, as text is.
  for (const el of document.querySelectorAll("[data-control]")) {
    if (el.offsetParent === null || getComputedStyle(el).visibility === "hidden") continue;
    const r = el.getBoundingClientRect();
    if (r.width === 0 || r.height === 0) continue;
    const covered = el.closest("[data-under]") && covers.some((c) => intersects(r, c));
    if (covered || !inside(r, clipOf(el))) {
      el.style.visibility = "hidden";
      continue;
    }
    const region = el.closest("[data-region]");
    log("CONTROL", {
      type: "control", control: el.dataset.control,
      x: r.left, y: r.top, w: r.width, h: r.height,
      region: region ? regions.indexOf(region) : -1,
    });
  }
  log("DONE", { width: W, height: H, dropped });
})();
