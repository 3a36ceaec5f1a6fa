// halvorp's web page: the controls, the engine in a Web Worker, and the
// drawing of the rooted tree.  The engine's result is what the command
// line writes; the drawing is made here from each rooted tree's Newick:
// one pass to read it, one down and one up to lay it out, so linear in
// the tree; above LABELLED leaves only the rows in view get labels.
(function () {
  'use strict';

  var LABELLED = 3000;  // leaves drawn with every label and per-leaf controls
  var SHOWN = 200000;   // characters of the rooted text shown in its field

  // ---- The engine, in a worker made from the page's own text ----

  function Engine() {
    this.pending = {};
    this.next = 1;
    this.start();
  }
  Engine.prototype.start = function () {
    var self = this;
    var src = document.getElementById('halvorp-worker').textContent;
    var url = URL.createObjectURL(new Blob([src], {type: 'text/javascript'}));
    this.worker = new Worker(url);
    URL.revokeObjectURL(url);
    this.ready = new Promise(function (resolve, reject) {
      self.started = {resolve: resolve, reject: reject};
    });
    this.worker.onmessage = function (ev) {
      var m = ev.data;
      if (m.ready !== undefined) {
        if (m.ready) self.started.resolve();
        else self.started.reject(new Error(m.error.message));
        return;
      }
      var p = self.pending[m.id];
      if (!p) return;
      if (m.progress) {
        if (p.progress) p.progress(m.progress);
        return;
      }
      delete self.pending[m.id];
      if (m.error) p.reject(engineError(m.error));
      else p.resolve(m.result);
      if (m.fatal) self.fail(new Error('the engine failed, and was started again'));
    };
    this.worker.onerror = function (ev) {
      ev.preventDefault();
      self.fail(new Error('the engine failed: ' + (ev.message || 'unknown error')));
    };
  };
  Engine.prototype.call = function (op, text, options, progress) {
    var self = this;
    return new Promise(function (resolve, reject) {
      var id = self.next++;
      self.pending[id] = {resolve: resolve, reject: reject, progress: progress};
      var payload = text;
      if (payload instanceof Uint8Array) payload = payload.slice().buffer;
      else if (payload instanceof ArrayBuffer) payload = payload.slice(0);
      else if (typeof payload !== 'string') payload = String(payload);
      self.worker.postMessage({id: id, op: op, text: payload, options: options || {}},
                              typeof payload === 'string' ? [] : [payload]);
    });
  };
  // Every request still out ends with err, and a new engine starts.
  Engine.prototype.fail = function (err) {
    var p = this.pending;
    this.pending = {};
    this.worker.terminate();
    for (var id in p) p[id].reject(err);
    this.start();
  };
  Engine.prototype.cancel = function () {
    var e = new Error('cancelled');
    e.cancelled = true;
    this.fail(e);
  };

  function engineError(e) {
    var err = new Error(e.message);
    err.tree = e.tree == null ? null : e.tree;
    err.line = e.line == null ? null : e.line;
    err.column = e.column == null ? null : e.column;
    return err;
  }

  var engine = new Engine();

  // ---- The scripting interface ----

  var KEYS = ['outgroup', 'method', 'dates', 'nonclade', 'labels', 'binaryRoot', 'keepGoing',
              'allowNegativeRate', 'inputFormat', 'markRooted', 'fileName', 'datesName'];
  function engineOptions(options, extra) {
    var o = {};
    options = options || {};
    for (var k in options) {
      if (KEYS.indexOf(k) < 0 && !(extra && extra.indexOf(k) >= 0))
        throw new TypeError('halvorp: unknown option ' + k);
      if (options[k] !== undefined && options[k] !== null) o[k] = options[k];
    }
    return o;
  }
  function publicResult(r) {
    return {
      text: r.text,
      trees: r.trees.map(function (t) {
        return {number: t.number, name: t.name, newick: t.newick, figures: t.figures, leftOut: t.leftOut};
      }),
      notes: r.notes.slice()
    };
  }
  window.halvorp = {
    get ready() { return engine.ready; },
    root: function (text, options) {
      var o;
      try { o = engineOptions(options); } catch (e) { return Promise.reject(e); }
      return engine.ready.then(function () { return engine.call('root', text, o); }).then(publicResult);
    },
    draw: function (text, options) {
      var o;
      try { o = engineOptions(options, ['width', 'ascii']); } catch (e) { return Promise.reject(e); }
      return engine.ready.then(function () { return engine.call('draw', text, o); })
        .then(function (r) { return r.text; });
    },
    svg: function (text, options) {
      var o;
      try { o = engineOptions(options, ['tree']); } catch (e) { return Promise.reject(e); }
      return engine.ready.then(function () { return engine.call('svg', text, o); })
        .then(function (r) { return r.text; });
    }
  };

  // ---- Newick, read for the drawing ----

  // The quoted word at s[i] (a quote; '' within stands for one) and the
  // index just past its closing quote, or s's end.
  function quoted(s, i) {
    var w = '', n = s.length;
    for (i++; i < n; i++) {
      if (s[i] === "'") {
        if (s[i + 1] === "'") { w += "'"; i++; continue; }
        i++;
        break;
      }
      w += s[i];
    }
    return {word: w, end: i};
  }

  // The index just past the comment at s[i] ('['), nested ones and all,
  // or s's end.
  function pastComment(s, i) {
    for (var depth = 0, n = s.length; i < n; i++) {
      if (s[i] === '[') depth++;
      else if (s[i] === ']' && --depth === 0) return i + 1;
    }
    return i;
  }

  // The tree of one Newick text: per node its parent, children, label
  // and length (NaN where none).  No recursion: a ladder of any depth.
  function readNewick(s) {
    var parent = [-1], kids = [[]], label = [''], len = [NaN];
    var node = 0, i = 0, n = s.length;
    function make(p) {
      parent.push(p); kids.push([]); label.push(''); len.push(NaN);
      kids[p].push(parent.length - 1);
      return parent.length - 1;
    }
    while (i < n) {
      var c = s[i];
      if (c === '(') { node = make(node); i++; }
      else if (c === ',') { node = make(parent[node] < 0 ? 0 : parent[node]); i++; }
      else if (c === ')') { node = parent[node] < 0 ? 0 : parent[node]; i++; }
      else if (c === ';') break;
      else if (c === '[') i = pastComment(s, i);
      else if (c === ':') {
        var j = ++i;
        while (i < n && !/[,();\[\s]/.test(s[i])) i++;
        len[node] = parseFloat(s.slice(j, i));
      } else if (c <= ' ') i++;
      else if (c === "'") {
        var q = quoted(s, i);
        label[node] = q.word;
        i = q.end;
      } else {
        var k = i;
        while (i < n && !/[,():;\[\s]/.test(s[i])) i++;
        label[node] = s.slice(k, i);
      }
    }
    return {parent: parent, kids: kids, label: label, len: len};
  }

  // Each tree statement's TRANSLATE table (token -> name, or null) in a
  // Nexus text, in the statements' order: one pass over the text.
  function nexusTables(s) {
    var got = [], table = null, i = 0, n = s.length, intrees = false;
    function blank() {
      for (;;) {
        while (i < n && s.charCodeAt(i) <= 32) i++;
        if (i >= n || s[i] !== '[') return;
        i = pastComment(s, i);
      }
    }
    // A word: quoted ('' a quote), one of ;,= or up to a blank, '[' or those.
    function token() {
      blank();
      if (s[i] === "'") {
        var q = quoted(s, i);
        i = q.end;
        return q.word;
      }
      if (i < n && ';,='.indexOf(s[i]) >= 0) return s[i++];
      var k = i;
      while (i < n && s.charCodeAt(i) > 32 && ';,=['.indexOf(s[i]) < 0) i++;
      return s.slice(k, i);
    }
    // To the command's ';', past quotes and comments.
    function skip() {
      while (i < n) {
        var w = token();
        if (w === ';') return;
        if (!w && i < n) i++;
      }
    }
    while (i < n) {
      var w = token().toLowerCase();
      if (!w) { i++; continue; }
      if (w === 'begin') { intrees = token().toLowerCase() === 'trees'; table = null; skip(); }
      else if (w === 'end' || w === 'endblock') { intrees = false; skip(); }
      else if (intrees && w === 'translate') {
        table = {};
        for (;;) {
          var key = token(), name = token();
          if (!key && i >= n) break;
          table[key] = name;
          if (token() !== ',') break;
        }
      } else if (intrees && (w === 'tree' || w === 'utree')) { skip(); got.push(table); }
      else if (w !== ';' && w !== '#nexus') skip();
    }
    return got;
  }

  // Positions: x the distance from the root (lengths missing: 1 each
  // when none has one, else 0), y the leaf's row or the middle of the
  // children's; the leaves in text order, each node's leaves a run.
  function layout(t, translate) {
    var n = t.parent.length;
    var order = [], stack = [0];
    while (stack.length) {
      var v = stack.pop();
      order.push(v);
      for (var k = t.kids[v].length - 1; k >= 0; k--) stack.push(t.kids[v][k]);
    }
    var anyLength = false;
    for (var i = 1; i < n; i++) if (!isNaN(t.len[i])) { anyLength = true; break; }
    var x = new Float64Array(n), y = new Float64Array(n);
    var lo = new Int32Array(n), hi = new Int32Array(n);
    var leaves = [], maxX = 0;
    for (i = 0; i < order.length; i++) {
      v = order[i];
      if (v !== 0) {
        var l = t.len[v];
        x[v] = x[t.parent[v]] + (isNaN(l) ? (anyLength ? 0 : 1) : Math.max(l, 0));
      }
      if (x[v] > maxX) maxX = x[v];
      if (!t.kids[v].length) {
        lo[v] = hi[v] = leaves.length;
        y[v] = leaves.length;
        leaves.push(v);
      }
    }
    for (i = order.length - 1; i >= 0; i--) {
      v = order[i];
      var ks = t.kids[v];
      if (ks.length) {
        y[v] = (y[ks[0]] + y[ks[ks.length - 1]]) / 2;
        lo[v] = lo[ks[0]];
        hi[v] = hi[ks[ks.length - 1]];
      }
    }
    var names = leaves.map(function (v) {
      var lab = t.label[v];
      return translate && Object.prototype.hasOwnProperty.call(translate, lab) ? translate[lab] : lab;
    });
    return {tree: t, x: x, y: y, lo: lo, hi: hi, leaves: leaves, names: names, maxX: maxX || 1,
            order: order, scaled: anyLength};
  }

  // ---- The page ----

  function $(id) { return document.getElementById(id); }
  var ui = {
    file: $('file'), text: $('text'), excerpt: $('excerpt'), outgroup: $('outgroup'),
    leaves: $('leaves'), method: $('method'), dates: $('dates'), nonclade: $('nonclade'),
    labels: $('labels'), keepgoing: $('keepgoing'), binaryroot: $('binaryroot'), go: $('go'),
    status: $('status'), running: $('running'), progress: $('progress'), cancel: $('cancel'),
    error: $('error'), tree: $('tree'), treelabel: $('treelabel'), drawing: $('drawing'),
    figures: $('figures'), rtt: $('rtt'), notes: $('notes'), rooted: $('rooted'),
    savetree: $('savetree'), savesvg: $('savesvg'), zoomin: $('zoomin'), zoomout: $('zoomout')
  };
  var state = {
    input: null,        // {name, bytes or text}
    dates: null,        // {name, text}
    result: null,       // the engine's last result
    shown: null,        // {number, layout}
    zoom: 1,
    run: 0              // the number of the latest request
  };

  function setStatus(s) { ui.status.textContent = s; }

  engine.ready.then(function () {
    ui.go.disabled = false;
    setStatus('Ready.');
  }, function (e) {
    setStatus('The engine did not start: ' + e.message);
  });

  function outgroupNames() {
    return ui.outgroup.value.split(',').map(function (s) { return s.trim(); })
      .filter(function (s) { return s.length; });
  }
  function setOutgroup(names) {
    ui.outgroup.value = names.join(', ');
    syncMethod();
  }
  // With an outgroup the method does not apply.
  function syncMethod() {
    ui.method.disabled = outgroupNames().length > 0;
  }

  function options() {
    var o = {};
    var og = outgroupNames();
    if (og.length) o.outgroup = og;
    else if (ui.method.value !== 'midpoint') o.method = ui.method.value;
    if (state.dates && ui.method.value === 'rtt' && !og.length) {
      o.dates = state.dates.text;
      o.datesName = state.dates.name;
      o.rttPlot = true;
    }
    if (ui.nonclade.value !== 'fail') o.nonclade = ui.nonclade.value;
    if (ui.labels.value !== 'support') o.labels = ui.labels.value;
    if (ui.keepgoing.checked) o.keepGoing = true;
    if (!ui.binaryroot.checked) o.binaryRoot = false;
    if (state.input) o.fileName = state.input.name;
    return o;
  }

  function inputPayload() {
    if (!state.input) return null;
    return state.input.bytes || state.input.text;
  }

  function isNexusText(s) { return /^(\uFEFF)?\s*#nexus/i.test(s); }

  var timer = 0;
  function rootSoon() {
    clearTimeout(timer);
    timer = setTimeout(rootNow, 250);
  }

  function rootNow() {
    clearTimeout(timer);
    var payload = inputPayload();
    if (!payload || !payload.length) return;
    var run = ++state.run;
    var opts = options();
    var started = performance.now();
    var showRun = setTimeout(function () {
      if (run !== state.run) return;
      ui.running.hidden = false;
      ui.progress.removeAttribute('value');
    }, 150);
    ui.drawing.classList.add('stale');
    setStatus(opts.method === 'mad' ? 'Rooting by MAD…' : 'Rooting…');
    engine.ready.then(function () {
      return engine.call('root', payload, opts, function (p) {
        if (run !== state.run) return;
        ui.running.hidden = false;
        ui.progress.max = 1;
        ui.progress.value = p.share;
        setStatus('MAD: ' + Math.round(p.share * 100) + '% done' + (p.left == null ? '' : ', ' + p.left + ' s left'));
      });
    }).then(function (r) {
      if (run !== state.run) return;
      clearTimeout(showRun);
      ui.running.hidden = true;
      showResult(r, opts);
      var ms = performance.now() - started;
      setStatus('Rooted in ' + (ms < 1000 ? Math.round(ms) + ' ms' : (ms / 1000).toFixed(1) + ' s') + '.');
    }, function (e) {
      if (run !== state.run) return;
      clearTimeout(showRun);
      ui.running.hidden = true;
      ui.drawing.classList.remove('stale');
      if (e.cancelled) { setStatus('Cancelled.'); return; }
      showError(e);
      setStatus('Not rooted.');
    });
  }

  function clearError() {
    ui.error.hidden = true;
    ui.error.textContent = '';
    ui.excerpt.hidden = true;
    ui.excerpt.textContent = '';
    ui.text.removeAttribute('aria-invalid');
  }

  // The message, and where it has a place, that place shown in the text.
  function showError(e) {
    ui.error.hidden = false;
    ui.error.textContent = e.message;
    ui.excerpt.hidden = true;
    if (!e.line || !e.column) return;
    var inp = state.input || {};
    var text = inp.bytes ? new TextDecoder().decode(inp.bytes) : ui.text.value;
    var inField = !inp.bytes || inp.shown;
    var lines = text.split('\n');
    var line = lines[e.line - 1];
    if (line === undefined) return;
    // Columns count bytes, as the command line's do.
    var bytes = new TextEncoder().encode(line);
    var before = new TextDecoder().decode(bytes.slice(0, e.column - 1));
    var col = before.length;
    var from = Math.max(0, col - 40), to = Math.min(line.length, col + 40);
    ui.excerpt.textContent = '';
    ui.excerpt.append('line ' + e.line + ', column ' + e.column + ':\n' +
                      (from > 0 ? '…' : '') + line.slice(from, col));
    var mark = document.createElement('mark');
    mark.textContent = line.slice(col, col + 1) || ' ';
    ui.excerpt.append(mark, line.slice(col + 1, to) + (to < line.length ? '…' : ''));
    ui.excerpt.hidden = false;
    if (!inField) return;
    ui.text.setAttribute('aria-invalid', 'true');
    var at = 0;
    for (var k = 0; k < e.line - 1; k++) at += lines[k].length + 1;
    at += col;
    ui.text.setSelectionRange(at, Math.min(at + 1, text.length));
  }

  function showResult(r, opts) {
    clearError();
    state.result = r;
    state.result.options = opts;
    var nexus = isNexusText(r.text);
    // The leaves' names of a Nexus tree through its TRANSLATE table: the
    // trees written are the text's statements.
    if (nexus) {
      var tables = nexusTables(r.text), w = 0;
      r.trees.forEach(function (t) { if (t.newick) t.translate = tables[w++] || null; });
    }
    ui.savetree.textContent = nexus ? 'Download Nexus' : 'Download Newick';
    ui.savetree.disabled = false;
    ui.savesvg.disabled = false;
    // A long text is shown in part (a field of megabytes slows every
    // screen reader's pass over the page); the download has all of it.
    ui.rooted.value = r.text.length > SHOWN ? r.text.slice(0, SHOWN) + '\n… (' +
      (r.text.length / 1e6).toFixed(1) + ' MB in all: ' + ui.savetree.textContent + ')' : r.text;
    ui.notes.textContent = '';
    r.notes.forEach(function (s) {
      var li = document.createElement('li');
      li.textContent = s;
      ui.notes.append(li);
    });
    ui.notes.hidden = !r.notes.length;
    var keep = state.shown ? state.shown.number : 0;
    ui.tree.textContent = '';
    r.trees.forEach(function (t) {
      var o = document.createElement('option');
      o.value = t.number;
      o.textContent = 'tree ' + t.number + (t.name ? ': ' + t.name : '') +
        (t.leftOut ? ' (left out: ' + t.leftOut + ')' : '');
      ui.tree.append(o);
    });
    var many = r.trees.length > 1;
    ui.tree.hidden = ui.treelabel.hidden = !many;
    var pick = r.trees.filter(function (t) { return t.number === keep && t.newick; })[0] ||
      r.trees.filter(function (t) { return t.newick; })[0] || r.trees[0];
    if (pick) ui.tree.value = pick.number;
    showTree(pick);
  }

  function currentTree() {
    if (!state.result) return null;
    var k = +ui.tree.value;
    return state.result.trees.filter(function (t) { return t.number === k; })[0] || null;
  }

  function showTree(t) {
    ui.drawing.classList.remove('stale');
    ui.figures.hidden = true;
    ui.rtt.hidden = true;
    if (!t) { ui.drawing.innerHTML = '<p class="hint">No tree was written.</p>'; return; }
    if (!t.newick) {
      ui.drawing.innerHTML = '';
      var p = document.createElement('p');
      p.className = 'hint';
      p.textContent = 'Tree ' + t.number + ' was left out: ' + t.leftOut + '.';
      ui.drawing.append(p);
      state.shown = {number: t.number, layout: null};
      return;
    }
    var lay = layout(readNewick(t.newick), t.translate);
    state.shown = {number: t.number, layout: lay};
    state.zoom = 1;
    render();
    updateLeafList(lay);
    showFigures(t);
    if (t.rttPlot) showRtt(t);
  }

  // A figure as the figures line prints it (x its last "x=", the others
  // their first), else to six digits.
  function printed(line, key, v) {
    var at = line ? (key === 'x' ? line.lastIndexOf(' x=') : line.indexOf(' ' + key + '=')) : -1;
    if (at < 0) return String(+v.toPrecision(6));
    var from = at + key.length + 2, to = line.indexOf(' ', from);
    return line.slice(from, to < 0 ? line.length : to);
  }

  function showFigures(t) {
    var f = t.figures;
    ui.figures.textContent = '';
    if (!f) return;
    var dl = document.createElement('dl');
    Object.keys(f).forEach(function (k) {
      var div = document.createElement('div');
      var dt = document.createElement('dt');
      dt.textContent = k;
      var dd = document.createElement('dd');
      var v = f[k];
      dd.textContent = v === null ? 'none' : typeof v === 'number' ? printed(t.figuresLine, k, v) : String(v);
      div.append(dt, dd);
      dl.append(div);
    });
    ui.figures.append(dl);
    ui.figures.hidden = false;
  }

  // The outgroup's completion: the leaves' names after what is typed.
  function updateLeafList(lay) {
    var typed = ui.outgroup.value;
    var cut = typed.lastIndexOf(',');
    var head = cut < 0 ? '' : typed.slice(0, cut + 1) + ' ';
    var part = (cut < 0 ? typed : typed.slice(cut + 1)).trim().toLowerCase();
    var chosen = {};
    outgroupNames().forEach(function (s) { chosen[s] = true; });
    ui.leaves.textContent = '';
    var got = 0;
    var names = lay ? lay.names : [];
    for (var i = 0; i < names.length && got < 200; i++) {
      var s = names[i];
      if (!s || chosen[s] || (part && s.toLowerCase().indexOf(part) < 0)) continue;
      var o = document.createElement('option');
      o.value = head + s;
      ui.leaves.append(o);
      got++;
    }
  }

  // ---- The drawing ----

  var SVGNS = 'http://www.w3.org/2000/svg';
  function esc(s) {
    return String(s).replace(/[&<>"]/g, function (c) {
      return {'&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;'}[c];
    });
  }
  function fmt(v) { return Math.round(v * 10) / 10; }

  // The geometry of the drawing at the current zoom.
  function geometry(lay) {
    var n = lay.leaves.length;
    var width = Math.max(ui.drawing.clientWidth - 2, 320);
    var longest = 0;
    if (n <= LABELLED) {
      for (var i = 0; i < n; i++) longest = Math.max(longest, lay.names[i].length);
    } else {
      longest = 12;
    }
    var labelRoom = Math.min(longest * 7.2 + 12, width * 0.45);
    var left = 14, top = 14;
    // Above LABELLED leaves the whole tree fits the view at first.
    var row = n <= LABELLED ? 20 : Math.max(ui.drawing.clientHeight - 80, 400) / n;
    row *= state.zoom;
    var scale = (width - left - labelRoom - 10) / lay.maxX;
    return {n: n, width: width, left: left, top: top, row: row, scale: scale,
            height: top * 2 + Math.max(n - 1, 0) * row + 40, labels: row >= 11};
  }

  // Whether node v lies on the outgroup's side (the root's first child's
  // subtree, when an outgroup was given).
  function outgroupSide(lay) {
    var t = lay.tree, og = state.result && state.result.options && state.result.options.outgroup;
    var r = og && t.kids[0].length ? t.kids[0][0] : -1;
    return function (v) { return r >= 0 && v !== 0 && lay.lo[v] >= lay.lo[r] && lay.hi[v] <= lay.hi[r]; };
  }

  function render() {
    var lay = state.shown && state.shown.layout;
    if (!lay) return;
    var g = geometry(lay);
    state.geometry = g;
    var t = lay.tree, X = function (v) { return g.left + lay.x[v] * g.scale; };
    var Y = function (v) { return g.top + lay.y[v] * g.row; };
    var og = state.result && state.result.options && state.result.options.outgroup;
    var inOg = outgroupSide(lay);
    var big = g.n > LABELLED;
    var out = ['<svg xmlns="' + SVGNS + '" width="' + fmt(g.width) + '" height="' + fmt(g.height) +
               '" role="group" aria-label="The rooted tree: click a leaf to add it to the outgroup or take it out, or a branch to root on it">'];
    if (!big) {
      var d = [], dOg = [];
      for (var i = 0; i < lay.order.length; i++) {
        var v = lay.order[i];
        var to = inOg(v) ? dOg : d;
        var p = t.parent[v];
        to.push('M' + fmt(p < 0 ? g.left - 8 : X(p)) + ' ' + fmt(Y(v)) + 'H' + fmt(X(v)));
        var ks = t.kids[v];
        if (ks.length > 1)
          d.push('M' + fmt(X(v)) + ' ' + fmt(Y(ks[0])) + 'V' + fmt(Y(ks[ks.length - 1])));
      }
      out.push('<path class="branches" d="' + d.join('') + '"/>');
      if (dOg.length) out.push('<path class="branches og" d="' + dOg.join('') + '"/>');
    }
    out.push('<path class="hover" d=""/>');
    var chosen = {};
    (og || []).forEach(function (s) { chosen[s] = true; });
    if (g.labels && !big) {
      out.push('<g class="labels">');
      for (i = 0; i < lay.leaves.length; i++) out.push(leafLabel(lay, g, i, chosen));
      out.push('</g>');
      // Internal labels (support values), where there is room.
      if (g.row >= 14) {
        out.push('<g>');
        for (i = 0; i < lay.order.length; i++) {
          v = lay.order[i];
          if (!t.kids[v].length || !t.label[v] || v === 0) continue;
          out.push('<text class="label" x="' + fmt(X(v) - 3) + '" y="' + fmt(Y(v) - 3) +
                   '" text-anchor="end">' + esc(t.label[v]) + '</text>');
        }
        out.push('</g>');
      }
    } else {
      out.push('<g class="labels"></g>');
    }
    if (!big) out.push(scaleBar(lay, g));
    out.push('</svg>');
    var note = '';
    if (!g.labels) note = '<p class="note">' + g.n.toLocaleString('en') +
      ' leaves: the names are left out at this size; zoom in (+) to see them.</p>';
    // A large tree is painted on a canvas the size of the view, the rows
    // in view only, under the labels' layer.
    ui.drawing.innerHTML = big
      ? '<div class="big" style="position:relative;width:' + fmt(g.width) + 'px;height:' + fmt(g.height) +
        'px"><canvas></canvas>' + out.join('') + '</div>' + note
      : out.join('') + note;
    ui.zoomin.disabled = !big && state.zoom >= 4;
    ui.zoomout.disabled = state.zoom <= 1;
    if (big) {
      paint();
      visibleLabels();
    }
  }

  function paint() {
    var lay = state.shown && state.shown.layout, g = state.geometry;
    var canvas = ui.drawing.querySelector('.big canvas');
    if (!lay || !g || !canvas) return;
    var top = ui.drawing.scrollTop, h = Math.min(ui.drawing.clientHeight, g.height), ratio = window.devicePixelRatio || 1;
    canvas.style.cssText = 'position:absolute;left:0;top:' + top + 'px;width:' + g.width + 'px;height:' + h + 'px';
    canvas.width = Math.round(g.width * ratio);
    canvas.height = Math.round(h * ratio);
    var c = canvas.getContext('2d');
    c.setTransform(ratio, 0, 0, ratio, 0, -top * ratio);
    c.lineWidth = g.row < 2 ? 0.6 : 1.2;
    var t = lay.tree, inOg = outgroupSide(lay), lo = top - 2, hi = top + h + 2;
    [false, true].forEach(function (side) {
      c.beginPath();
      for (var v = 0; v < t.parent.length; v++) {
        var y = g.top + lay.y[v] * g.row;
        var x = g.left + lay.x[v] * g.scale, p = t.parent[v];
        if (inOg(v) === side && y >= lo && y <= hi) {
          c.moveTo(p < 0 ? g.left - 8 : g.left + lay.x[p] * g.scale, y);
          c.lineTo(x, y);
        }
        var ks = t.kids[v];
        if (!side && ks.length > 1) {
          var y0 = g.top + lay.y[ks[0]] * g.row, y1 = g.top + lay.y[ks[ks.length - 1]] * g.row;
          if (y1 >= lo && y0 <= hi) {
            c.moveTo(x, Math.max(y0, lo));
            c.lineTo(x, Math.min(y1, hi));
          }
        }
      }
      c.strokeStyle = side ? '#c0392b' : '#222';
      c.stroke();
    });
  }

  function leafLabel(lay, g, i, chosen) {
    var v = lay.leaves[i], name = lay.names[i];
    var x = g.left + lay.x[v] * g.scale + 5, y = g.top + lay.y[v] * g.row + 4;
    var pressed = chosen[name] ? 'true' : 'false';
    return '<text class="leaf" x="' + fmt(x) + '" y="' + fmt(y) + '" data-leaf="' + esc(name) +
      '" tabindex="0" role="button" aria-pressed="' + pressed + '">' + esc(name || '(no name)') + '</text>';
  }

  // Above LABELLED leaves, the labels of the rows in view only.
  function visibleLabels() {
    var lay = state.shown && state.shown.layout, g = state.geometry;
    if (!lay || !g || !g.labels || g.n <= LABELLED) return;
    var svg = ui.drawing.querySelector('svg');
    var gl = svg && svg.querySelector('g.labels');
    if (!gl) return;
    var top = ui.drawing.scrollTop, h = ui.drawing.clientHeight;
    var first = Math.max(0, Math.floor((top - g.top) / g.row) - 2);
    var last = Math.min(g.n - 1, Math.ceil((top + h - g.top) / g.row) + 2);
    var chosen = {};
    (state.result.options.outgroup || []).forEach(function (s) { chosen[s] = true; });
    var parts = [];
    for (var i = first; i <= last && parts.length < 400; i++) parts.push(leafLabel(lay, g, i, chosen));
    gl.innerHTML = parts.join('');
  }

  function scaleBar(lay, g) {
    if (!lay.scaled) return '';
    var target = lay.maxX / 5, p = Math.pow(10, Math.floor(Math.log10(target)));
    var step = [1, 2, 5, 10].map(function (m) { return m * p; }).filter(function (s) { return s <= target; }).pop() || p;
    var y = g.height - 22, x0 = g.left, x1 = g.left + step * g.scale;
    return '<path class="branches" style="stroke:#555" d="M' + fmt(x0) + ' ' + y + 'H' + fmt(x1) +
      'M' + fmt(x0) + ' ' + (y - 4) + 'V' + (y + 4) + 'M' + fmt(x1) + ' ' + (y - 4) + 'V' + (y + 4) + '"/>' +
      '<text class="scale" x="' + fmt(x1 + 6) + '" y="' + (y + 4) + '">' + esc(+step.toPrecision(6)) + '</text>';
  }

  // The branch under a point of the drawing: the node whose horizontal
  // line passes within 5 pixels, or -1.
  function branchAt(px, py) {
    var lay = state.shown && state.shown.layout, g = state.geometry;
    if (!lay || !g) return -1;
    var t = lay.tree, best = -1, bestD = 5;
    for (var v = 1; v < t.parent.length; v++) {
      var dy = Math.abs(g.top + lay.y[v] * g.row - py);
      if (dy > bestD) continue;
      var x0 = g.left + lay.x[t.parent[v]] * g.scale, x1 = g.left + lay.x[v] * g.scale;
      if (px < x0 - 2 || px > x1 + 2) continue;
      best = v;
      bestD = dy;
    }
    return best;
  }

  // Rooting on the branch above v: the outgroup is the smaller of its two
  // sides, named.
  function rootOnBranch(v) {
    var lay = state.shown.layout;
    var inside = [], outside = [];
    for (var i = 0; i < lay.names.length; i++)
      (i >= lay.lo[v] && i <= lay.hi[v] ? inside : outside).push(lay.names[i]);
    var side = inside.length <= outside.length ? inside : outside;
    if (side.some(function (s) { return !s; })) side = side === inside ? outside : inside;
    if (!side.length || side.some(function (s) { return !s; })) {
      showError(new Error('the leaves on either side of that branch are not all named'));
      return;
    }
    setOutgroup(side);
    rootNow();
  }

  function toggleLeaf(name) {
    if (!name) return;
    var names = outgroupNames();
    var at = names.indexOf(name);
    if (at >= 0) names.splice(at, 1);
    else names.push(name);
    setOutgroup(names);
    rootNow();
  }

  function pointIn(ev) {
    var svg = ui.drawing.querySelector('svg');
    var r = svg.getBoundingClientRect();
    return {x: ev.clientX - r.left, y: ev.clientY - r.top};
  }

  ui.drawing.addEventListener('click', function (ev) {
    var leaf = ev.target.closest && ev.target.closest('[data-leaf]');
    if (leaf) { toggleLeaf(leaf.getAttribute('data-leaf')); return; }
    if (!ui.drawing.querySelector('svg')) return;
    var p = pointIn(ev);
    var v = branchAt(p.x, p.y);
    if (v > 0) rootOnBranch(v);
  });
  ui.drawing.addEventListener('keydown', function (ev) {
    var leaf = ev.target.closest && ev.target.closest('[data-leaf]');
    if (leaf && (ev.key === 'Enter' || ev.key === ' ')) {
      ev.preventDefault();
      var name = leaf.getAttribute('data-leaf');
      toggleLeaf(name);
    }
  });
  var hoverFrame = 0;
  ui.drawing.addEventListener('mousemove', function (ev) {
    if (hoverFrame) return;
    hoverFrame = requestAnimationFrame(function () {
      hoverFrame = 0;
      var svg = ui.drawing.querySelector('svg'), h = svg && svg.querySelector('.hover');
      if (!h) return;
      var p = pointIn(ev), v = branchAt(p.x, p.y), g = state.geometry, lay = state.shown.layout;
      if (v <= 0) { h.setAttribute('d', ''); svg.style.cursor = ''; return; }
      var y = g.top + lay.y[v] * g.row;
      h.setAttribute('d', 'M' + fmt(g.left + lay.x[lay.tree.parent[v]] * g.scale) + ' ' + fmt(y) +
                     'H' + fmt(g.left + lay.x[v] * g.scale));
      svg.style.cursor = 'pointer';
    });
  });
  var scrollFrame = 0;
  ui.drawing.addEventListener('scroll', function () {
    if (!state.geometry || state.geometry.n <= LABELLED || scrollFrame) return;
    scrollFrame = requestAnimationFrame(function () {
      scrollFrame = 0;
      paint();
      visibleLabels();
    });
  });
  ui.zoomin.addEventListener('click', function () {
    var g = state.geometry;
    if (!g) return;
    var centre = (ui.drawing.scrollTop + ui.drawing.clientHeight / 2) / g.height;
    state.zoom *= g.n > LABELLED ? 8 : 2;
    render();
    ui.drawing.scrollTop = centre * state.geometry.height - ui.drawing.clientHeight / 2;
    if (state.geometry.n > LABELLED) {
      paint();
      visibleLabels();
    }
  });
  ui.zoomout.addEventListener('click', function () {
    state.zoom = Math.max(1, state.zoom / (state.geometry && state.geometry.n > LABELLED ? 8 : 2));
    render();
  });
  var resizeTimer = 0;
  window.addEventListener('resize', function () {
    clearTimeout(resizeTimer);
    resizeTimer = setTimeout(render, 150);
  });

  // ---- rtt: the program's root-to-tip plot and residuals ----

  // The residuals' rows of tree k (the table has a tree column when the
  // input has several trees), largest residual first.
  function residualsOf(tsv, k) {
    var lines = tsv.split('\n').filter(function (l) { return l.length; });
    if (!lines.length) return [];
    var head = lines[0].split('\t');
    var col = function (n) { return head.indexOf(n); };
    var rows = lines.slice(1).map(function (l) { return l.split('\t'); });
    if (col('tree') >= 0) rows = rows.filter(function (r) { return +r[col('tree')] === k; });
    rows = rows.map(function (r) {
      return {name: r[col('name')], date: r[col('date')], distance: r[col('distance')],
              fitted: r[col('fitted')], residual: r[col('residual')]};
    });
    rows.sort(function (a, b) {
      var x = Math.abs(parseFloat(a.residual)), y = Math.abs(parseFloat(b.residual));
      return (isNaN(y) ? -1 : y) - (isNaN(x) ? -1 : x);
    });
    return rows;
  }

  function short(v) {
    var x = parseFloat(v);
    return isNaN(x) ? v : String(+x.toPrecision(6));
  }

  function showRtt(t) {
    var rows = residualsOf(state.result.residuals || '', t.number);
    var cells = rows.slice(0, 200).map(function (r) {
      return '<tr><td>' + esc(r.name) + '</td><td>' + esc(r.date) + '</td><td>' + esc(short(r.distance)) +
        '</td><td>' + esc(short(r.fitted)) + '</td><td>' + esc(short(r.residual)) + '</td></tr>';
    });
    // The picture is the program's SVG, its text escaped there.
    var pic = t.rttPlot.replace(/^<\?xml[^>]*>\s*/, '');
    ui.rtt.innerHTML = '<div class="plot" role="img" aria-label="Root-to-tip distance against date">' + pic +
      '</div><div class="residuals"><table><caption>Residuals' +
      (rows.length > 200 ? ' (the 200 largest of ' + rows.length + ')' : '') +
      '</caption><thead><tr><th>leaf</th><th>date</th><th>distance</th><th>fitted</th><th>residual</th></tr></thead><tbody>' +
      cells.join('') + '</tbody></table></div>';
    ui.rtt.hidden = false;
  }

  // ---- Input ----

  function setInput(name, bytes) {
    var text = new TextDecoder().decode(bytes);
    state.input = {name: name, bytes: bytes, shown: text.length <= SHOWN};
    // A long file is not put in the field (see SHOWN).
    ui.text.value = state.input.shown ? text : '';
    ui.text.placeholder = state.input.shown ? '' : name + ': ' + (bytes.length / 1e6).toFixed(1) +
      ' MB, not shown here';
    state.shown = null;
    rootNow();
  }

  function readFile(f) {
    return new Promise(function (resolve, reject) {
      var r = new FileReader();
      r.onload = function () { resolve(new Uint8Array(r.result)); };
      r.onerror = function () { reject(r.error); };
      r.readAsArrayBuffer(f);
    });
  }

  ui.file.addEventListener('change', function () {
    var f = ui.file.files[0];
    if (f) readFile(f).then(function (b) { setInput(f.name, b); });
  });
  ui.dates.addEventListener('change', function () {
    var f = ui.dates.files[0];
    if (!f) { state.dates = null; rootSoon(); return; }
    readFile(f).then(function (b) {
      state.dates = {name: f.name, text: new TextDecoder().decode(b)};
      if (ui.method.value !== 'rtt') ui.method.value = 'rtt';
      rootSoon();
    });
  });
  ui.text.addEventListener('input', function () {
    state.input = {name: (state.input && state.input.name) || 'pasted', text: ui.text.value, shown: true};
    state.shown = null;
    rootSoon();
  });
  ui.outgroup.addEventListener('input', function () {
    syncMethod();
    updateLeafList(state.shown && state.shown.layout);
    rootSoon();
  });
  [ui.method, ui.nonclade, ui.labels, ui.keepgoing, ui.binaryroot].forEach(function (c) {
    c.addEventListener('change', rootNow);
  });
  ui.tree.addEventListener('change', function () { showTree(currentTree()); });
  $('controls').addEventListener('submit', function (ev) { ev.preventDefault(); rootNow(); });
  ui.cancel.addEventListener('click', function () { engine.cancel(); });

  // A file dropped anywhere on the page.
  var depth = 0;
  document.addEventListener('dragenter', function (ev) {
    ev.preventDefault();
    if (depth++ === 0) document.body.classList.add('dragging');
  });
  document.addEventListener('dragleave', function () {
    if (--depth <= 0) { depth = 0; document.body.classList.remove('dragging'); }
  });
  document.addEventListener('dragover', function (ev) { ev.preventDefault(); });
  document.addEventListener('drop', function (ev) {
    ev.preventDefault();
    depth = 0;
    document.body.classList.remove('dragging');
    var f = ev.dataTransfer && ev.dataTransfer.files[0];
    if (f) readFile(f).then(function (b) { setInput(f.name, b); });
  });

  // ---- Downloads ----

  function save(name, type, data) {
    var a = document.createElement('a');
    a.href = URL.createObjectURL(new Blob([data], {type: type}));
    a.download = name;
    document.body.append(a);
    a.click();
    a.remove();
    setTimeout(function () { URL.revokeObjectURL(a.href); }, 1000);
  }
  function baseName() {
    var n = (state.input && state.input.name) || 'tree';
    return n.replace(/\.[^.]*$/, '') || 'tree';
  }
  ui.savetree.addEventListener('click', function () {
    var r = state.result;
    if (!r) return;
    var nexus = isNexusText(r.text);
    save(baseName() + '.rooted.' + (nexus ? 'nex' : 'nwk'), 'text/plain', r.bytes || r.text);
  });
  ui.savesvg.addEventListener('click', function () {
    var r = state.result, t = currentTree();
    if (!r || !t || !t.newick) return;
    var o = Object.assign({}, r.options, {tree: t.number});
    engine.call('svg', inputPayload(), o).then(function (s) {
      save(baseName() + (r.trees.length > 1 ? '.tree' + t.number : '') + '.svg', 'image/svg+xml', s.text);
    }, showError);
  });
})();
