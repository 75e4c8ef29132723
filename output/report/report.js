'use strict';
(async function () {
  const timings = { scriptStart: performance.now() };
  const $ = (id) => document.getElementById(id);
  const ESC = '\uE001';
  const ROW = 22;
  // Browsers cap an element's height; past this the scroll bar stands for the rows in scale.
  const MAX_HEIGHT = 8000000;

  // The text of a data block, which is then taken out of the document.
  function take(id) {
    const el = $(id);
    const text = el ? el.textContent : '';
    if (el) el.remove();
    return text;
  }

  const UNESCAPE = { a: '<', b: '\r', c: '\0', e: ESC, s: '/' };
  const unescape = (s) => (s.indexOf(ESC) < 0 ? s : s.replace(/\uE001(.)/g, (m, c) => UNESCAPE[c] || ''));
  const escape = (s) => s.replace(/[<\r\0\uE001]/g, (c) => ESC + ({ '<': 'a', '\r': 'b', '\0': 'c' }[c] || 'e'));
  // Where each name of a "/"-joined block starts; the last item is the block's end.
  function offsets(block, count) {
    const out = new Int32Array(count + 1);
    let at = 0;
    for (let i = 0; i < count; i++) {
      out[i] = at;
      const slash = block.indexOf('/', at);
      at = slash < 0 ? block.length + 1 : slash + 1;
    }
    out[count] = at;
    return out;
  }
  // A name's first character may be U+FEFF: it is kept.
  const utf8 = new TextDecoder('utf-8', { ignoreBOM: true });

  // ---- the data ----
  const meta = JSON.parse(take('vm-meta') || '{}');
  const F = meta.folders | 0, N = meta.files | 0;
  // The columns, unpacked while the page was read (vellomarData, before the data).
  const [table, folderBytes, names, sizes, times, kinds] = await Promise.all(
    ['vm-folders', 'vm-folder-names', 'vm-names', 'vm-sizes', 'vm-times', 'vm-kinds'].map((id) =>
      vellomarData.column(id)));
  timings.unpacked = performance.now();
  const parent = new Int32Array(F), ownFiles = new Int32Array(F), firstFile = new Int32Array(F + 1);
  for (let i = 0; i < F; i++) {
    const d = table[2 * i];
    parent[i] = d > 0 ? i - d : -1;
    ownFiles[i] = table[2 * i + 1];
    firstFile[i + 1] = firstFile[i] + ownFiles[i];
  }
  const folderBlock = utf8.decode(folderBytes);
  const folderAt = offsets(folderBlock, F);
  let folderOfFile = null, sortNames = null;
  // Names stay UTF-8 bytes, searched as they are; one is made a string when it is shown.
  const nameBytes = names.bytes, nameAt = () => names.starts;
  let nameText = null, charAt = null;
  // All names as one string, for what reads every one: sorting by name, a CSV of many rows, a
  // search with letters whose case only Unicode's rules know.
  function allNames() {
    if (nameText === null) {
      nameText = utf8.decode(nameBytes);
      charAt = offsets(nameText, N);
    }
    return nameText;
  }
  const folderName = (f) => unescape(folderBlock.slice(folderAt[f], folderAt[f + 1] - 1));
  function fileName(i) {
    if (nameText !== null) return unescape(nameText.slice(charAt[i], charAt[i + 1] - 1));
    const at = nameAt();
    return unescape(utf8.decode(nameBytes.subarray(at[i], at[i + 1] - 1)));
  }
  function folderOf() {
    if (!folderOfFile) {
      folderOfFile = new Int32Array(N);
      for (let f = 0; f < F; f++) folderOfFile.fill(f, firstFile[f], firstFile[f + 1]);
    }
    return folderOfFile;
  }
  const paths = new Array(F);
  function folderPath(f) {
    if (paths[f] === undefined) {
      const p = parent[f];
      if (p < 0) paths[f] = folderName(f);
      else {
        const above = folderPath(p);
        paths[f] = (above.endsWith('/') ? above : above + '/') + folderName(f);
      }
    }
    return paths[f];
  }

  // Counts and bytes of each folder with everything below it (a parent always comes first).
  const totalFiles = new Float64Array(F), totalBytes = new Float64Array(F);
  for (let f = 0; f < F; f++) {
    totalFiles[f] = ownFiles[f];
    let b = 0;
    for (let i = firstFile[f]; i < firstFile[f + 1]; i++) b += sizes[i];
    totalBytes[f] = b;
  }
  for (let f = F - 1; f > 0; f--) {
    const p = parent[f];
    if (p >= 0) {
      totalFiles[p] += totalFiles[f];
      totalBytes[p] += totalBytes[f];
    }
  }
  const childCount = new Int32Array(F + 1);
  for (let f = 0; f < F; f++) if (parent[f] >= 0) childCount[parent[f] + 1]++;
  for (let f = 0; f < F; f++) childCount[f + 1] += childCount[f];
  const childStart = childCount, children = new Int32Array(Math.max(F, 1));
  {
    const fill = childStart.slice(0, F);
    for (let f = 0; f < F; f++) if (parent[f] >= 0) children[fill[parent[f]]++] = f;
  }
  timings.totals = performance.now();
  const roots = [];
  for (let f = 0; f < F; f++) if (parent[f] < 0) roots.push(f);

  // ---- how values read ----
  const pad = (n, w) => String(n).padStart(w || 2, '0');
  function isoTime(t) {
    const d = new Date(t * 1000);
    if (isNaN(d.getTime())) return '';
    const off = -d.getTimezoneOffset(), a = Math.abs(off);
    return pad(d.getFullYear(), 4) + '-' + pad(d.getMonth() + 1) + '-' + pad(d.getDate()) + 'T' + pad(d.getHours()) +
      ':' + pad(d.getMinutes()) + ':' + pad(d.getSeconds()) + (off < 0 ? '-' : '+') + pad(Math.floor(a / 60)) +
      ':' + pad(a % 60);
  }
  const grouped = (n) => String(n).replace(/\B(?=(\d{3})+(?!\d))/g, ',');
  function human(n) {
    const units = ['字节', 'KB', 'MB', 'GB', 'TB', 'PB'];
    let u = 0;
    while (n >= 1024 && u < units.length - 1) { n /= 1024; u++; }
    return (u ? n.toFixed(1) : String(n)) + ' ' + units[u];
  }
  function fileNumber(i) {
    if (meta.numbering === 'continuous') return String(i + 1);
    if (meta.numbering === 'per-folder') {
      const f = folderOf()[i];
      return f + '．' + (i - firstFile[f] + 1);
    }
    return '';
  }
  const kindWords = (i) => (meta.kinds || [])[kinds[i]] || '';

  // ---- a list that draws only the rows in sight ----
  function VirtualList(el, draw) {
    const spacer = document.createElement('div'), layer = document.createElement('div');
    spacer.className = 'spacer';
    layer.className = 'layer';
    el.append(spacer, layer);
    const pool = [];
    let count = 0, pending = false;
    const geometry = () => {
      const view = el.clientHeight || 400, total = count * ROW;
      return { view, total, height: Math.min(total, MAX_HEIGHT) };
    };
    function top(g) {
      if (g.total <= MAX_HEIGHT) return el.scrollTop;
      return (el.scrollTop / Math.max(1, g.height - g.view)) * (g.total - g.view);
    }
    function paint() {
      pending = false;
      const g = geometry();
      spacer.style.height = g.height + 'px';
      const virtualTop = Math.max(0, top(g));
      const first = Math.min(Math.floor(virtualTop / ROW), Math.max(0, count - 1));
      const shown = Math.min(Math.ceil(g.view / ROW) + 2, count - first);
      layer.style.transform = 'translateY(' + (el.scrollTop + first * ROW - virtualTop) + 'px)';
      while (pool.length < shown) {
        const row = document.createElement('div');
        layer.append(row);
        pool.push(row);
      }
      for (let k = 0; k < pool.length; k++) {
        const row = pool[k];
        if (k < shown) {
          row.hidden = false;
          draw(row, first + k);
        } else row.hidden = true;
      }
    }
    el.addEventListener('scroll', () => {
      if (!pending) { pending = true; requestAnimationFrame(paint); }
    });
    window.addEventListener('resize', () => {
      paint();
      alignHead();
    });
    return {
      set(n) { count = n; paint(); },
      paint,
      get count() { return count; },
      rowAt(y) {
        const g = geometry();
        return Math.floor((top(g) + y - el.getBoundingClientRect().top) / ROW);
      },
      reveal(i) {
        const g = geometry(), want = i * ROW;
        const now = top(g);
        if (want >= now && want + ROW <= now + g.view) return;
        const target = Math.max(0, want - g.view / 2);
        el.scrollTop = g.total <= MAX_HEIGHT ? target : (target / Math.max(1, g.total - g.view)) * (g.height - g.view);
        paint();
      },
    };
  }

  // ---- the folder tree ----
  const expanded = new Uint8Array(F);
  let shownFolders = new Int32Array(0), shownDepth = new Int32Array(0), selected = F ? 0 : -1;
  function flatten() {
    const order = [], depth = [];
    const stack = [];
    for (let r = roots.length - 1; r >= 0; r--) stack.push(roots[r], 0);
    while (stack.length) {
      const d = stack.pop(), f = stack.pop();
      order.push(f);
      depth.push(d);
      if (expanded[f]) for (let c = childStart[f + 1] - 1; c >= childStart[f]; c--) stack.push(children[c], d + 1);
    }
    shownFolders = Int32Array.from(order);
    shownDepth = Int32Array.from(depth);
    tree.set(order.length);
  }
  const tree = VirtualList($('tree'), (row, k) => {
    const f = shownFolders[k], open = childStart[f + 1] > childStart[f];
    row.className = 'row t' + (f === selected ? ' sel' : '');
    row.dataset.folder = f;
    row.style.paddingLeft = shownDepth[k] * 14 + 'px';
    row.textContent = '';
    const tg = document.createElement('span'), n = document.createElement('span'), m = document.createElement('span');
    tg.className = 'tg';
    tg.textContent = open ? (expanded[f] ? '▾' : '▸') : ' ';
    n.className = 'n';
    n.textContent = folderName(f);
    m.className = 'm';
    m.textContent = totalFiles[f] + ' 个文件 · ' + human(totalBytes[f]);
    row.title = folderPath(f) + '\n本目录 ' + ownFiles[f] + ' 个文件，含子目录共 ' + totalFiles[f] + ' 个，' +
      grouped(totalBytes[f]) + ' 字节';
    row.append(tg, n, m);
  });
  function toggle(f) {
    expanded[f] = expanded[f] ? 0 : 1;
    flatten();
  }
  $('tree').addEventListener('click', (e) => {
    const row = e.target.closest('.row');
    if (!row) return;
    const f = +row.dataset.folder;
    if (e.target.classList.contains('tg')) toggle(f);
    else showFolder(f);
  });
  $('tree').addEventListener('dblclick', (e) => {
    const row = e.target.closest('.row');
    if (row && !e.target.classList.contains('tg')) toggle(+row.dataset.folder);
  });

  // ---- the file list ----
  const COLUMNS = [
    { key: 'number', title: '编号', width: '6em', right: true },
    { key: 'name', title: '名称', width: 'minmax(12em,3fr)' },
    { key: 'folder', title: '目录', width: 'minmax(10em,2fr)', searchOnly: true },
    { key: 'size', title: '大小', width: '9em', right: true },
    { key: 'time', title: '修改时间', width: '17em' },
    { key: 'kinds', title: '属性', width: '8em' },
  ];
  const view = { mode: 'folder', folder: selected, rows: new Int32Array(0), base: new Int32Array(0), sort: null, dir: 1, hit: -1 };
  const columns = () => COLUMNS.filter((c) => !c.searchOnly || view.mode === 'search');
  function drawHead() {
    const head = $('head');
    head.textContent = '';
    const cols = columns();
    for (const el of [head, $('list')]) el.style.setProperty('--cols', cols.map((c) => c.width).join(' '));
    for (const c of cols) {
      const s = document.createElement('span');
      s.textContent = c.title;
      s.dataset.key = c.key;
      if (c.right) s.className = 'r';
      if (view.sort === c.key) s.dataset.dir = view.dir;
      head.append(s);
    }
  }
  function cell(row, i, key) {
    switch (key) {
      case 'number': return fileNumber(i);
      case 'name': return fileName(i);
      case 'folder': return folderPath(folderOf()[i]);
      case 'size': return row ? grouped(sizes[i]) : String(sizes[i]);
      case 'time': return isoTime(times[i]);
      case 'kinds': return kindWords(i);
    }
    return '';
  }
  const list = VirtualList($('list'), (row, k) => {
    const i = view.rows[k];
    row.className = 'row f' + (i === view.hit ? ' hit' : '');
    row.dataset.file = i;
    row.textContent = '';
    for (const c of columns()) {
      const s = document.createElement('span');
      s.textContent = cell(true, i, c.key);
      if (c.right) s.className = 'r';
      if (c.key === 'folder') {
        s.className = 'd';
        s.title = '在目录树中打开';
      } else if (c.key === 'name') s.title = s.textContent;
      row.append(s);
    }
  });
  function sortedRows() {
    const rows = view.base;
    if (!view.sort || view.sort === 'number') return view.dir < 0 ? rows.slice().reverse() : rows;
    const dir = view.dir, out = rows.slice();
    let keyOf;
    if (view.sort === 'size') keyOf = sizes;
    else if (view.sort === 'time') keyOf = times;
    if (keyOf) {
      out.sort((a, b) => (keyOf[a] - keyOf[b]) * dir || a - b);
      return out;
    }
    let text;
    if (view.sort === 'name') {
      if (!sortNames) {
        allNames();
        sortNames = new Array(N);
        for (let i = 0; i < N; i++) sortNames[i] = fileName(i);
      }
      text = (i) => sortNames[i];
    } else if (view.sort === 'folder') text = (i) => folderPath(folderOf()[i]);
    else text = kindWords;
    out.sort((a, b) => {
      const x = text(a), y = text(b);
      return (x < y ? -dir : x > y ? dir : 0) || a - b;
    });
    return out;
  }
  // The titles stand over their columns: as wide as the list without its scroll bar.
  function alignHead() {
    const list = $('list');
    $('head').style.paddingRight = list.offsetWidth - list.clientWidth + 'px';
  }
  function showRows() {
    // Results are sorted once complete: sorting each slice of a long search would stall it.
    view.rows = search.running ? view.base : sortedRows();
    drawHead();
    list.set(view.rows.length);
    alignHead();
  }
  function setCaption() {
    const where = $('where');
    if (view.mode === 'search') {
      where.textContent = (search.running ? '正在搜索，已找到 ' : '找到 ') + view.base.length + ' 个文件';
      $('back').hidden = true;
    } else {
      const f = view.folder;
      where.textContent = f >= 0 ? folderPath(f) + '（' + ownFiles[f] + ' 个文件）' : '';
      $('back').hidden = !search.text;
    }
  }
  function showFolder(f, file) {
    view.mode = 'folder';
    view.folder = f;
    selected = f;
    const rows = new Int32Array(ownFiles[f]);
    for (let k = 0; k < rows.length; k++) rows[k] = firstFile[f] + k;
    view.base = rows;
    view.hit = file === undefined ? -1 : file;
    showRows();
    tree.paint();
    setCaption();
    if (file !== undefined) {
      const k = view.rows.indexOf(file);
      if (k >= 0) list.reveal(k);
    } else $('list').scrollTop = 0;
  }
  // Shows `f` in the tree, its folders above opened, and its files, `file` among them marked.
  function openInTree(f, file) {
    for (let p = parent[f]; p >= 0; p = parent[p]) expanded[p] = 1;
    flatten();
    const k = shownFolders.indexOf(f);
    if (k >= 0) tree.reveal(k);
    showFolder(f, file);
  }
  // The column titles follow the list when it is scrolled sideways.
  $('list').addEventListener('scroll', () => {
    $('head').scrollLeft = $('list').scrollLeft;
  });
  $('head').addEventListener('click', (e) => {
    const key = e.target.dataset && e.target.dataset.key;
    if (!key) return;
    view.dir = view.sort === key ? -view.dir : 1;
    view.sort = key;
    showRows();
  });
  $('list').addEventListener('click', (e) => {
    const row = e.target.closest('.row');
    if (row && e.target.classList.contains('d')) {
      const i = +row.dataset.file;
      openInTree(folderOf()[i], i);
    }
  });
  $('list').addEventListener('dblclick', (e) => {
    const row = e.target.closest('.row');
    if (row && view.mode === 'search') {
      const i = +row.dataset.file;
      openInTree(folderOf()[i], i);
    }
  });
  $('back').addEventListener('click', () => runSearch(search.text, search.scope));

  // ---- search ----
  // Case is ignored. ASCII letters are folded in a copy of the bytes; a text with other letters
  // that have case is looked for in the names as a string, lower-cased where that keeps every
  // name's length (so positions still match).
  let foldedBytes = null, lowerNames = null, folding = false;
  function byteHaystack(fold) {
    if (!fold) return nameBytes;
    if (foldedBytes === null) {
      foldedBytes = nameBytes.slice();
      for (let i = 0; i < foldedBytes.length; i++) {
        const c = foldedBytes[i];
        if (c >= 65 && c <= 90) foldedBytes[i] = c + 32;
      }
    }
    return foldedBytes;
  }
  function stringHaystack() {
    if (lowerNames === null) {
      const text = allNames(), lower = text.toLowerCase();
      folding = lower.length === text.length;
      lowerNames = folding ? lower : text;
    }
    return lowerNames;
  }
  const hasUnicodeCase = (text) => {
    for (const c of text) if (c > '\x7f' && (c.toLowerCase() !== c || c.toUpperCase() !== c)) return true;
    return false;
  };
  // Where `needle` is in `hay` (bytes) from `from` on, -1 if nowhere.
  function findBytes(hay, needle, from) {
    const first = needle[0], n = needle.length, last = hay.length - n;
    for (let p = from; p <= last; p++) {
      if (hay[p] !== first) continue;
      let k = 1;
      while (k < n && hay[p + k] === needle[k]) k++;
      if (k === n) return p;
    }
    return -1;
  }
  const search = { text: '', scope: 'name', runs: 0, running: false, job: 0, started: 0, firstMs: -1, doneMs: -1 };
  function runSearch(text, scope) {
    search.runs++;
    search.text = text;
    search.scope = scope;
    const job = ++search.job;
    if (!text) {
      search.running = false;
      showFolder(view.folder >= 0 ? view.folder : selected);
      return;
    }
    const inBytes = !hasUnicodeCase(text);
    let hay, needle, at;
    if (inBytes) {
      needle = text.toLowerCase();
      hay = byteHaystack(/[a-z]/.test(needle));
      at = nameAt();
    } else {
      hay = stringHaystack();
      needle = folding ? text.toLowerCase() : text;
      at = charAt;
    }
    const encoded = escape(needle);
    const needleBytes = new TextEncoder().encode(encoded);
    const find = inBytes ? (from) => findBytes(hay, needleBytes, from) : (from) => hay.indexOf(encoded, from);
    const slash = needle.lastIndexOf('/');
    const head = needle.slice(0, slash + 1), tail = needle.slice(slash + 1);
    const byPath = scope === 'path';
    const fold = (s) => (inBytes || folding ? s.toLowerCase() : s);
    const found = new Int32Array(N);
    let count = 0, f = 0, painted = 0, slices = 0;
    search.running = true;
    search.started = performance.now();
    search.firstMs = search.doneMs = -1;
    view.mode = 'search';
    view.hit = -1;
    view.base = found.subarray(0, 0);
    // A match right after an odd run of escape characters is inside an escaped character
    // (U+E001, in UTF-8 the bytes EE 80 81).
    const escaped = (pos) => {
      let n = 0;
      if (inBytes) {
        for (let p = pos; p >= 3 && hay[p - 3] === 0xee && hay[p - 2] === 0x80 && hay[p - 1] === 0x81; p -= 3) n++;
      } else {
        while (pos - n - 1 >= 0 && hay.charCodeAt(pos - n - 1) === 0xe001) n++;
      }
      return n % 2 === 1;
    };
    // The next place the needle is at, from `from` on; looked up again only once passed, so a
    // search reads the names once however many folders they are split into.
    let hit = -2;
    function nextHit(from) {
      if (hit === -2 || (hit >= 0 && hit < from)) hit = find(from);
      return hit;
    }
    function namesIn(from, to) {
      if (encoded.includes('/')) return;  // no name holds one
      const end = at[to];
      for (let i = from; i < to;) {
        const pos = nextHit(at[i]);
        if (pos < 0 || pos >= end) return;
        if (escaped(pos)) {
          hit = find(pos + 1);
          continue;
        }
        while (at[i + 1] <= pos) i++;
        found[count++] = i++;
      }
    }
    function step() {
      if (job !== search.job) return;
      // The first slice is short: its results are drawn at once.
      const until = performance.now() + (slices++ ? 40 : 10);
      while (f < F && performance.now() < until) {
        // A slice of folders, or of one large folder's names, between two looks at the clock.
        for (let stop = Math.min(F, f + 256); f < stop; f++) {
          const from = firstFile[f], to = firstFile[f + 1];
          if (from === to) continue;
          if (byPath) {
            const p = fold(folderPath(f));
            const withSlash = p.endsWith('/') ? p : p + '/';
            if (withSlash.includes(needle)) {
              for (let i = from; i < to; i++) found[count++] = i;
              continue;
            }
            if (slash >= 0) {
              if (withSlash.endsWith(head)) for (let i = from; i < to; i++) if (fold(fileName(i)).startsWith(tail)) found[count++] = i;
              continue;
            }
          }
          namesIn(from, to);
        }
      }
      search.running = f < F;
      view.base = found.subarray(0, count);
      if (count > painted || !search.running) {
        painted = count;
        if (search.firstMs < 0 && count > 0) search.firstMs = performance.now() - search.started;
        showRows();
      }
      setCaption();
      if (search.running) setTimeout(step, 0);
      else {
        search.doneMs = performance.now() - search.started;
        status();
      }
    }
    $('list').scrollTop = 0;
    step();
  }

  // The search in the address: "#search=TEXT", after "scope=path&" when whole paths are searched.
  // TEXT is everything after "search=", percent-decoded where that is valid.
  function decodeLenient(s) {
    return s.replace(/(%[0-9A-Fa-f]{2})+/g, (m) => {
      try { return decodeURIComponent(m); } catch (e) { return m; }
    });
  }
  function fromAddress() {
    let h = location.hash.slice(1), scope = 'name';
    if (h.startsWith('scope=path&')) { scope = 'path'; h = h.slice(11); }
    const text = h.startsWith('search=') ? decodeLenient(h.slice(7)) : '';
    $('q').value = text;
    $('scope').value = scope;
    runSearch(text, scope);
  }
  function toAddress() {
    const text = $('q').value, scope = $('scope').value;
    let h = '';
    if (text) {
      try { h = (scope === 'path' ? 'scope=path&' : '') + 'search=' + encodeURIComponent(text); } catch (e) { h = ''; }
    }
    history.replaceState(null, '', h ? '#' + h : location.pathname + location.search);
  }
  let typing = 0;
  function onQuery() {
    clearTimeout(typing);
    typing = setTimeout(() => {
      toAddress();
      runSearch($('q').value, $('scope').value);
    }, 60);
  }
  $('q').addEventListener('input', onQuery);
  $('scope').addEventListener('change', onQuery);
  window.addEventListener('hashchange', fromAddress);

  // ---- CSV of what the list shows, in its order ----
  function csvField(s) {
    return /[",\r\n]/.test(s) ? '"' + s.replace(/"/g, '""') + '"' : s;
  }
  function csvParts() {
    if (view.rows.length > 1000) allNames();
    const keys = ['number', 'name', 'folder', 'size', 'time', 'kinds'];
    const parts = ['\uFEFF编号,名称,目录,大小,修改时间,属性\r\n'];
    const rows = view.rows;
    for (let k = 0; k < rows.length; k += 20000) {
      const lines = [];
      for (let j = k; j < Math.min(rows.length, k + 20000); j++) {
        lines.push(keys.map((key) => csvField(cell(false, rows[j], key))).join(',') + '\r\n');
      }
      parts.push(lines.join(''));
    }
    return parts;
  }
  $('csv').addEventListener('click', () => {
    const blob = new Blob(csvParts(), { type: 'text/csv;charset=utf-8' });
    const a = document.createElement('a');
    a.href = URL.createObjectURL(blob);
    a.download = (view.mode === 'search' ? '搜索结果' : folderName(view.folder) || '索引') + '.csv';
    document.body.append(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(a.href), 60000);
  });

  function status() {
    $('status').textContent = F + ' 个目录，' + N + ' 个文件' +
      (search.doneMs >= 0 && view.mode === 'search' ? '；搜索用时 ' + Math.round(search.doneMs) + ' 毫秒' : '');
  }

  // ---- start ----
  $('summary').textContent = meta.summary || '';
  document.title = (meta.summary || '索引报告').slice(0, 120);
  for (const r of roots) expanded[r] = 1;
  flatten();
  timings.tree = performance.now();
  if (F) showFolder(0);
  else { drawHead(); setCaption(); }
  timings.list = performance.now();
  status();
  // What the page's tests and the benchmark read.
  window.vellomarReport = {
    search,
    view,
    csv: () => csvParts().join(''),
    shownFolders: () => Array.from(shownFolders),
    readyMs: performance.now(),
    timings,
  };
  if (location.hash) fromAddress();
  // What the first search needs, made while the reader looks at the tree.
  setTimeout(() => byteHaystack(true), 0);
})().catch((e) => {
  document.getElementById('status').textContent = '此页的数据无法读出：' + e;
});
