// The web page (build/web/halvorp.html) in Debian's headless Chromium,
// driven by puppeteer-core: window.halvorp.root against the release
// program on the same fixtures and options (the same bytes, figures,
// notes, or the same message), the controls found by their accessible
// names, clicks on leaves and branches, the tree selector, the error's
// place, downloads, MAD's progress and cancel, a tree of 10^5 leaves, and
// no request beyond the page's own file.
//
// node --test tests/web/  (from the top; HALVORP_PAGE, HALVORP_PROGRAM and
// HALVORP_CHROMIUM name other files).  Skipped where Chromium, the page,
// the program or puppeteer-core is missing, except in a whole-suite run
// (CI, HALVORP_WHOLE_SUITE), where that fails.
import {test, before, after} from 'node:test';
import assert from 'node:assert/strict';
import {spawnSync} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import {fileURLToPath, pathToFileURL} from 'node:url';

const top = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const pagePath = process.env.HALVORP_PAGE || path.join(top, 'build/web/halvorp.html');
const program = process.env.HALVORP_PROGRAM || path.join(top, 'build/release/halvorp');
const fixtures = path.join(top, 'tests/e2e/fixtures');
const examples = path.join(top, 'examples');
const shots = path.join(path.dirname(pagePath), 'screenshots');
const whole = !!(process.env.CI || process.env.HALVORP_WHOLE_SUITE);

function which(name) {
  for (const d of (process.env.PATH || '').split(':')) {
    const p = path.join(d, name);
    try { fs.accessSync(p, fs.constants.X_OK); return p; } catch { /* next */ }
  }
  return null;
}
const chromium = process.env.HALVORP_CHROMIUM || which('chromium');

let puppeteer = null;
try {
  puppeteer = (await import('puppeteer-core')).default;
} catch { /* reported below */ }

const missing = [];
if (!chromium) missing.push('chromium (apt-get install chromium)');
if (!puppeteer) missing.push('puppeteer-core (npm ci)');
if (!fs.existsSync(pagePath)) missing.push(pagePath + ' (cmake --preset web && cmake --build --preset web)');
if (!fs.existsSync(program)) missing.push(program + ' (cmake --workflow --preset release)');
if (missing.length && whole) {
  test('the browser tests can run', () => assert.fail('missing: ' + missing.join(', ')));
}
const skip = missing.length ? 'missing: ' + missing.join(', ') : false;

let browser, page, work;
const pageURL = pathToFileURL(pagePath).href;
const offPage = [];   // requests for anything but the page, data: and blob:

async function freshPage() {
  const p = await browser.newPage();
  await p.setViewport({width: 1280, height: 900});
  await p.setRequestInterception(true);
  p.on('request', (r) => {
    const u = r.url();
    if (u === pageURL || u.startsWith('data:') || u.startsWith('blob:')) r.continue();
    else { offPage.push(u); r.abort(); }
  });
  p.on('pageerror', (e) => offPage.push('page error: ' + e.message));
  const cdp = await p.createCDPSession();
  await cdp.send('Browser.setDownloadBehavior', {behavior: 'allow', downloadPath: path.join(work, 'downloads')});
  await p.goto(pageURL);
  await p.evaluate(() => window.halvorp.ready);
  return p;
}

before(async () => {
  if (skip) return;
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'halvorp-web-'));
  fs.mkdirSync(path.join(work, 'downloads'));
  fs.mkdirSync(shots, {recursive: true});
  const args = ['--headless', '--disable-gpu', '--disable-background-networking',
                '--disable-component-update', '--disable-sync', '--no-first-run'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  browser = await puppeteer.launch({executablePath: chromium, headless: true,
                                    userDataDir: path.join(work, 'profile'), args});
  page = await freshPage();
});

after(async () => {
  if (browser) await browser.close();
  if (work) fs.rmSync(work, {recursive: true, force: true});
});

// ---- The command line, for comparison ----

// The options as the command line's words.
function words(o) {
  const a = [];
  const og = o.outgroup || [];
  for (const n of og) if (typeof n !== 'number') a.push('--outgroup', n);
  // Leaf numbers after one -o: a second -o stands in the first's place.
  const numbers = og.filter((n) => typeof n === 'number');
  if (numbers.length) a.push('-o', ...numbers.map(String));
  if (o.method) a.push('--root', o.method);
  if (o.dates) a.push('--dates', o.datesFile);
  if (o.nonclade) a.push('--nonclade', o.nonclade);
  if (o.labels) a.push('--labels', o.labels);
  if (o.binaryRoot === false) a.push('--no-binary-root');
  if (o.keepGoing) a.push('--keep-going');
  if (o.markRooted) a.push('--mark-rooted');
  if (o.allowNegativeRate) a.push('--allow-negative-rate');
  if (o.inputFormat) a.push('--from', o.inputFormat);
  return a;
}

// The program on file (in dir) with the options: {status, out, err}.
function cli(dir, file, o, extra = []) {
  const r = spawnSync(program, [file, ...words(o), ...extra], {cwd: dir, encoding: 'utf8', maxBuffer: 1 << 30});
  return {status: r.status, out: r.stdout, err: r.stderr};
}

// A message without "halvorp: FILE: " (or "halvorp: FILE:" before a
// line and column, or "halvorp: ").
function bare(line, file) {
  let s = line.replace(/^halvorp: /, '');
  if (s.startsWith(file + ': ')) s = s.slice(file.length + 2);
  else if (s.startsWith(file + ':') && /^\d+:\d+: /.test(s.slice(file.length + 1))) s = s.slice(file.length + 1);
  return s;
}

const FIGURES = /^tree (\d+): (minvar|rtt|mad) (.*) branch=(.*) x=(\S+)$/;
// Each tree's figures line as {method, key: printed value, ..., branch, x}.
function figuresOf(err, file) {
  const got = {};
  for (const l of err.split('\n')) {
    const m = FIGURES.exec(bare(l, file));
    if (!m) continue;
    const f = {method: m[2]};
    for (const kv of m[3].split(' ')) {
      const [k, v] = kv.split('=');
      f[k] = v;
    }
    f.branch = m[4];
    f.x = m[5];
    got[m[1]] = f;
  }
  return got;
}

// The page's figures are the line's, unrounded: the same keys in the
// same order, and each number printed to the line's digits is the line's
// ("none" is null, a percentage is the number before its %).
function sameFigures(got, want, what) {
  if (!want) return assert.equal(got, null, what);
  assert.ok(got, `${what}: none`);
  assert.deepEqual(Object.keys(got), Object.keys(want), what);
  for (const [k, v] of Object.entries(want)) {
    if (k === 'method' || k === 'branch') { assert.equal(got[k], v, `${what}: ${k}`); continue; }
    if (v === 'none') { assert.equal(got[k], null, `${what}: ${k}`); continue; }
    const printed = v.replace(/%$/, '');
    const digits = printed.replace(/e.*$/i, '').replace(/[-+.]/g, '').replace(/^0+/, '').length || 1;
    assert.equal(typeof got[k], 'number', `${what}: ${k}`);
    assert.equal(parseFloat(got[k].toPrecision(digits)), parseFloat(printed), `${what}: ${k}=${got[k]}, printed ${v}`);
  }
}

// window.halvorp.root's outcome: {result} or {error: {message, tree, line, column}}.
async function pageRoot(p, text, o) {
  return p.evaluate(async (t, opts) => {
    try {
      return {result: await window.halvorp.root(t, opts)};
    } catch (e) {
      return {error: {message: e.message, tree: e.tree, line: e.line, column: e.column}};
    }
  }, text, o);
}

// The page's options for the test's: the dates file (datesFile, in dir)
// as its text.
function pageOptions(dir, file, o) {
  const po = {...o, fileName: file};
  delete po.datesFile;
  if (o.datesFile) po.dates = fs.readFileSync(path.join(dir, o.datesFile), 'utf8');
  if (o.datesFile) po.datesName = o.datesFile;
  return po;
}

// The page and the program on one fixture and options agree: the same
// text, figures and notes, or the same message.
async function same(dir, file, o) {
  const text = fs.readFileSync(path.join(dir, file), 'utf8');
  const got = await pageRoot(page, text, pageOptions(dir, file, o));
  const want = cli(dir, file, {...o, dates: !!o.datesFile});
  const what = `${file} ${words({...o, dates: !!o.datesFile}).join(' ')}`;
  const lines = want.err.split('\n').filter((l) => l);
  const summary = lines.some((l) => / trees? left out: /.test(l));
  if (want.status !== 0 && !summary) {
    // A topology file's run says why on standard output.
    const last = lines.length ? lines.at(-1) : want.out.trim().split('\n').at(-1);
    assert.ok(got.error, `${what}: the page rooted what the program refused (${last})`);
    assert.equal(got.error.message, bare(last, file), what);
    const pos = /^halvorp: [^\n]*?:(\d+):(\d+): /.exec(last);
    if (pos && last.startsWith(`halvorp: ${file}:`)) {
      assert.equal(got.error.line, +pos[1], what);
      assert.equal(got.error.column, +pos[2], what);
    }
    return 'error';
  }
  assert.ok(got.result, `${what}: the page refused: ${got.error && got.error.message}`);
  assert.equal(got.result.text, want.out, what);
  const figs = figuresOf(want.err, file);
  for (const t of got.result.trees)
    sameFigures(t.figures, figs[t.number], `${what}: tree ${t.number}'s figures`);
  const notes = lines.filter((l) => !FIGURES.test(bare(l, file))).map((l) => bare(l, file));
  assert.deepEqual(got.result.notes, notes, `${what}: notes`);
  return 'rooted';
}

const newick = fs.readdirSync(fixtures).filter((f) => /\.nwk$/.test(f));
const nexus = fs.readdirSync(fixtures).filter((f) => /^nexus-/.test(f));
const topology = ['abcd.txt', 'abcd-bootstrap.txt', 'seven-animals.txt', 'six-ladder.txt', 'midpoint-worked.txt'];

test('root() gives the command line\'s bytes, figures and notes on every Newick and Nexus fixture and method',
     {skip}, async () => {
  const ways = [{}, {method: 'minvar'}, {method: 'mad'}, {outgroup: [1]}, {outgroup: [2, 3]},
                {binaryRoot: false}, {markRooted: true}, {labels: 'names'}, {outgroup: [1], nonclade: 'closest'}];
  const counts = {rooted: 0, error: 0};
  for (const f of [...newick, ...nexus])
    for (const o of ways) counts[await same(fixtures, f, o)]++;
  // Both outcomes were met, so that neither side is only ever compared
  // with itself failing.
  assert.ok(counts.rooted > 100 && counts.error > 0, JSON.stringify(counts));
});

test('root() by rtt with a dates file, a table and names dated by an object', {skip}, async () => {
  assert.equal(await same(fixtures, 'criteria-t2-five.nwk', {method: 'rtt', datesFile: 'criteria-t2-dates.txt'}), 'rooted');
  assert.equal(await same(fixtures, 'criteria-t4-six.nwk', {method: 'rtt', datesFile: 'criteria-t4-dates.txt'}), 'rooted');
  await same(fixtures, 'criteria-t2-five.nwk', {method: 'rtt', datesFile: 'criteria-t2-dates.txt',
                                                allowNegativeRate: true});
  // Dates as name -> date: the same as the file of those lines.
  const text = fs.readFileSync(path.join(fixtures, 'criteria-t2-five.nwk'), 'utf8');
  const dates = {};
  for (const l of fs.readFileSync(path.join(fixtures, 'criteria-t2-dates.txt'), 'utf8').split('\n')) {
    const w = l.trim().split(/\s+/);
    if (w.length === 2 && !w[0].startsWith('#')) dates[w[0]] = w[1];
  }
  const got = await pageRoot(page, text, {method: 'rtt', dates, fileName: 'criteria-t2-five.nwk'});
  const want = cli(fixtures, 'criteria-t2-five.nwk', {method: 'rtt', dates: true, datesFile: 'criteria-t2-dates.txt'});
  assert.equal(got.result.text, want.out);
});

test('root() on topology files gives the program\'s output, and each tree as strict Newick', {skip}, async () => {
  for (const f of topology) {
    await same(fixtures, f, {outgroup: [1]});
    await same(fixtures, f, {});
    const got = await pageRoot(page, fs.readFileSync(path.join(fixtures, f), 'utf8'), {outgroup: [1], fileName: f});
    const strict = cli(fixtures, f, {outgroup: [1]}, ['--newick']).out.trim();
    assert.equal(got.result.trees[0].newick, strict, f);
  }
  // The options a topology file takes, and those it refuses in the
  // command line's words.
  const ways = [{outgroup: [1, 2]}, {outgroup: ['A']}, {outgroup: ['A', 'B']}, {markRooted: true}, {outgroup: [9]},
                {outgroup: ['Z']}, {method: 'minvar'}, {binaryRoot: false}, {keepGoing: true}, {labels: 'names'},
                {nonclade: 'closest'}, {inputFormat: 'newick'}];
  const counts = {rooted: 0, error: 0};
  for (const o of ways) counts[await same(fixtures, 'abcd.txt', o)]++;
  assert.ok(counts.rooted >= 4 && counts.error >= 6, JSON.stringify(counts));
});

test('errors reject with the command line\'s message, tree, line and column', {skip}, async () => {
  fs.writeFileSync(path.join(work, 'bad.nwk'), '(A:1,(B:2,C:3):1,D:2);\n(A:1,(B:2,C:3):1,D:x);\n');
  fs.writeFileSync(path.join(work, 'bad.nex'), '#NEXUS\nbegin trees;\n  tree one = (A:1,(B:2,C:3):1,D:x);\nend;\n');
  const cases = [
    [fixtures, 'newick-primates.nwk', {outgroup: ['Z']}, 'tree 1: unknown outgroup name Z', 1, null],
    [work, 'bad.nwk', {}, null, 2, 2],
    [work, 'bad.nex', {}, null, 1, 3],
    [fixtures, 'newick-primates.nwk', {method: 'rtt'}, '--root rtt needs --dates FILE', null, null],
    [fixtures, 'newick-primates.nwk', {outgroup: ['human'], method: 'mad'}, null, null, null],
    [fixtures, 'newick-bootstrap-20.nwk', {outgroup: ['A', 'C']}, null, 1, null],
    [fixtures, 'newick-primates.nwk', {inputFormat: 'nexus'},
     'this is a Newick file, not Nexus (it does not start with #NEXUS): leave out --from nexus, or give --from newick',
     null, null],
    // The options refused before a tree is read, as the command line refuses them.
    [fixtures, 'newick-primates.nwk', {method: 'bogus'}, 'unknown rooting bogus: midpoint, minvar, rtt or mad', null, null],
    [fixtures, 'newick-primates.nwk', {outgroup: ['human', 2]}, '-o and --outgroup cannot be used together', null, null],
    [fixtures, 'newick-primates.nwk', {outgroup: [2, 2]}, 'leaf 2 is given twice in -o', null, null],
    [fixtures, 'criteria-t2-five.nwk', {method: 'minvar', datesFile: 'criteria-t2-dates.txt'},
     '--dates is for --root rtt', null, null],
    [fixtures, 'newick-primates.nwk', {allowNegativeRate: true}, '--allow-negative-rate is for --root rtt', null, null],
    [fixtures, 'newick-primates.nwk', {nonclade: 'near'}, '--nonclade takes closest or fail, not near', null, null],
    [fixtures, 'newick-primates.nwk', {labels: 'nodes'}, '--labels takes names or support, not nodes', null, null],
    [fixtures, 'newick-primates.nwk', {inputFormat: 'phylip'}, 'unknown input format phylip', null, null],
    [fixtures, 'nexus-paup.tre', {inputFormat: 'newick'}, null, null, null],
    [work, 'bad-dates.nwk', {method: 'rtt', datesFile: 'bad-dates.txt'}, null, null, null],
  ];
  fs.writeFileSync(path.join(work, 'bad-dates.nwk'), '((A:1,B:2):1,C:3,D:4);\n');
  fs.writeFileSync(path.join(work, 'bad-dates.txt'), 'A 2001\nB 2002\nC x\n');
  for (const [dir, f, o, message, tree, line] of cases) {
    assert.equal(await same(dir, f, o), 'error', `${f} ${JSON.stringify(o)}`);
    const got = await pageRoot(page, fs.readFileSync(path.join(dir, f), 'utf8'), pageOptions(dir, f, o));
    if (message) assert.equal(got.error.message, message);
    assert.equal(got.error.tree, tree, `${f}: tree`);
    assert.equal(got.error.line, line, `${f}: line`);
  }
  // A compressed file, its bytes given as they are, with or without a format.
  const gz = path.join(work, 'packed.nwk.gz');
  fs.writeFileSync(gz, zlib.gzipSync('(A:1,B:2,C:3);\n'));
  for (const o of [{}, {inputFormat: 'newick'}]) {
    const said = await page.evaluate((b, opts) => window.halvorp.root(new Uint8Array(b), opts).then(() => 'rooted', (e) => e.message),
                                     [...fs.readFileSync(gz)], {...o, fileName: 'packed.nwk.gz'});
    assert.equal(said, bare(cli(work, 'packed.nwk.gz', o).err.trim(), 'packed.nwk.gz'), JSON.stringify(o));
  }
  // keep going: the tree left out is a tree of the result.
  const got = await pageRoot(page, fs.readFileSync(path.join(examples, 'replicates.nwk'), 'utf8'),
                             {outgroup: ['human', 'chimp'], keepGoing: true});
  assert.deepEqual(got.result.trees.map((t) => t.leftOut), [null, null, 'outgroup is not a clade', null, null]);
  assert.equal(got.result.trees[2].newick, null);
  // An unknown option is the caller's mistake, not the program's.
  const typo = await page.evaluate(() => window.halvorp.root('(A,B,C);', {outgrup: 'A'}).catch((e) => e.message));
  assert.match(typo, /unknown option outgrup/);
});

test('draw() and svg() give the program\'s --draw text and --svg picture', {skip}, async () => {
  const text = fs.readFileSync(path.join(examples, 'primates.nwk'), 'utf8');
  const drawn = await page.evaluate((t) => window.halvorp.draw(t, {outgroup: ['macaque'], width: 60, ascii: true}), text);
  assert.equal(drawn, cli(examples, 'primates.nwk', {outgroup: ['macaque']}, ['--draw=ascii', '--width', '60']).out);
  const pic = await page.evaluate((t) => window.halvorp.svg(t, {outgroup: ['macaque']}), text);
  cli(examples, 'primates.nwk', {outgroup: ['macaque']}, ['--svg', path.join(work, 'p.svg')]);
  assert.equal(pic, fs.readFileSync(path.join(work, 'p.svg'), 'utf8'));
});

// ---- The page as a person uses it ----

// The element whose accessible name (and role, if given) is name, as a
// screen reader finds it (Chromium's query by name misses file inputs).
async function byName(p, name, role) {
  const snap = await p.accessibility.snapshot({interestingOnly: true});
  const stack = [snap];
  while (stack.length) {
    const n = stack.pop();
    if (n.name === name && (!role || n.role === role) && n.role !== 'StaticText') return n.elementHandle();
    stack.push(...(n.children || []));
  }
  return null;
}

async function rootedText(p) {
  return p.$eval('aria/Rooted tree', (e) => e.value);
}

async function waitRooted(p, want) {
  await p.waitForFunction((w) => document.getElementById('rooted').value === w, {timeout: 20000}, want);
}

test('the controls, found by their names, root a file', {skip}, async () => {
  const p = await freshPage();
  for (const name of ['Tree file', 'Tree text', 'Outgroup', 'Method', 'Dates file', 'Rooted tree',
                      'Download Newick', 'Download SVG', 'Root', 'Drawing'])
    assert.ok(await byName(p, name), `no control named ${name}`);
  const file = await byName(p, 'Tree file');
  await file.uploadFile(path.join(fixtures, 'newick-primates.nwk'));
  await waitRooted(p, cli(fixtures, 'newick-primates.nwk', {}).out);
  // The figures shown as the command line prints them.
  for (const method of ['mad', 'minvar']) {
    await p.select('#method', method);
    const want = cli(fixtures, 'newick-primates.nwk', {method});
    await waitRooted(p, want.out);
    const shown = await p.$$eval('#figures dl > div', (d) => d.map((x) => [x.firstChild.textContent, x.lastChild.textContent]));
    assert.deepEqual(Object.fromEntries(shown), figuresOf(want.err, 'newick-primates.nwk')['1'], method);
  }
  // The outgroup typed, completed from the leaves.
  const og = await p.$('aria/Outgroup');
  await og.type('mac');
  const offered = await p.$$eval('#leaves option', (o) => o.map((x) => x.value));
  assert.deepEqual(offered, ['macaque']);
  await og.type('aque');
  await waitRooted(p, cli(fixtures, 'newick-primates.nwk', {outgroup: ['macaque']}).out);
  await p.screenshot({path: path.join(shots, 'page.png'), clip: {x: 0, y: 0, width: 1280, height: 530}});
  // The disclosure's options.
  await p.click('#more summary');
  await p.click('aria/Binary root');
  await waitRooted(p, cli(fixtures, 'newick-primates.nwk', {outgroup: ['macaque'], binaryRoot: false}).out);
  // The rooted text downloaded is the program's bytes.
  await p.click('aria/Download Newick');
  const saved = path.join(work, 'downloads', 'newick-primates.rooted.nwk');
  for (let i = 0; i < 100 && !fs.existsSync(saved); i++) await new Promise((r) => setTimeout(r, 50));
  assert.equal(fs.readFileSync(saved, 'utf8'),
               cli(fixtures, 'newick-primates.nwk', {outgroup: ['macaque'], binaryRoot: false}).out);
  // The picture downloaded is the program's --svg.
  await p.click('aria/Download SVG');
  const pic = path.join(work, 'downloads', 'newick-primates.svg');
  for (let i = 0; i < 100 && !fs.existsSync(pic); i++) await new Promise((r) => setTimeout(r, 50));
  cli(fixtures, 'newick-primates.nwk', {outgroup: ['macaque'], binaryRoot: false}, ['--svg', path.join(work, 'cli.svg')]);
  assert.equal(fs.readFileSync(pic, 'utf8'), fs.readFileSync(path.join(work, 'cli.svg'), 'utf8'));
  await p.close();
});

test('rtt with a dates file: the figures, the root-to-tip plot and the residuals', {skip}, async () => {
  const p = await freshPage();
  await (await byName(p, 'Dates file')).uploadFile(path.join(fixtures, 'criteria-t4-dates.txt'));
  await (await byName(p, 'Tree file')).uploadFile(path.join(fixtures, 'criteria-t4-six.nwk'));
  const want = cli(fixtures, 'criteria-t4-six.nwk', {method: 'rtt', dates: true, datesFile: 'criteria-t4-dates.txt'});
  await waitRooted(p, want.out);
  assert.equal(await p.$eval('#method', (e) => e.value), 'rtt');
  const figures = await p.$eval('#figures', (e) => e.textContent);
  assert.match(figures, /rate/);
  // The program's picture (--rtt-plot) and residuals (--residuals).
  cli(fixtures, 'criteria-t4-six.nwk', {method: 'rtt', dates: true, datesFile: 'criteria-t4-dates.txt'},
      ['--rtt-plot', path.join(work, 'plot.svg'), '--residuals', path.join(work, 'res.tsv')]);
  const pic = fs.readFileSync(path.join(work, 'plot.svg'), 'utf8').replace(/^<\?xml[^>]*>\s*/, '');
  const shown = await p.$eval('#rtt .plot', (e) => e.innerHTML);
  const norm = (svg) => p.evaluate((t) => {
    const d = new DOMParser().parseFromString(t, 'image/svg+xml');
    return new XMLSerializer().serializeToString(d.documentElement);
  }, svg);
  assert.equal(await norm(shown), await norm(pic));
  const rows = fs.readFileSync(path.join(work, 'res.tsv'), 'utf8').trim().split('\n').slice(1)
    .map((l) => l.split('\t')[0]).sort();
  assert.deepEqual((await p.$$eval('#rtt tbody tr td:first-child', (c) => c.map((x) => x.textContent))).sort(), rows);
  await p.screenshot({path: path.join(shots, 'rtt.png')});
  await p.close();
});

test('a click on a leaf adds it to the outgroup or takes it out, a click on a branch roots there, and Tab reaches the leaves',
     {skip}, async () => {
  const p = await freshPage();
  const text = fs.readFileSync(path.join(fixtures, 'newick-primates.nwk'), 'utf8');
  await p.$eval('aria/Tree text', (e, t) => { e.value = t; e.dispatchEvent(new Event('input')); }, text);
  await waitRooted(p, cli(fixtures, 'newick-primates.nwk', {}).out);
  await p.click('[data-leaf="macaque"]');
  await waitRooted(p, cli(fixtures, 'newick-primates.nwk', {outgroup: ['macaque']}).out);
  assert.equal(await p.$eval('aria/Outgroup', (e) => e.value), 'macaque');
  assert.equal(await p.$eval('[data-leaf="macaque"]', (e) => e.getAttribute('aria-pressed')), 'true');
  await p.click('[data-leaf="macaque"]');
  await waitRooted(p, cli(fixtures, 'newick-primates.nwk', {}).out);
  assert.equal(await p.$eval('aria/Outgroup', (e) => e.value), '');
  // The branch above "gorilla": a point on its line, left of the name.
  const at = await p.$eval('[data-leaf="gorilla"]', (e) => {
    const r = e.getBoundingClientRect();
    return {x: r.left - 12, y: r.top + r.height / 2 - 0.5};
  });
  await p.mouse.click(at.x, at.y);
  await waitRooted(p, cli(fixtures, 'newick-primates.nwk', {outgroup: ['gorilla']}).out);
  await p.screenshot({path: path.join(shots, 'clicked.png')});
  // Keyboard: Tab from the last control before the drawing reaches a
  // leaf, and Enter toggles it.
  await p.focus('#savesvg');
  await p.keyboard.press('Tab');
  await p.keyboard.press('Tab');
  const focused = await p.evaluate(() => document.activeElement.getAttribute('data-leaf'));
  assert.ok(focused && focused !== 'gorilla', 'Tab after the buttons reaches no second leaf');
  await p.keyboard.press('Enter');
  await p.waitForFunction(() => !document.querySelector('#drawing.stale'));
  assert.equal(await p.$eval('aria/Outgroup', (e) => e.value), 'gorilla, ' + focused);
  await p.close();
});

test('a multi-tree file dropped on the page gives a tree selector; a Nexus file downloads as Nexus', {skip}, async () => {
  const p = await freshPage();
  // Dropped on the page, away from the file control.
  await p.evaluate((t) => {
    const dt = new DataTransfer();
    dt.items.add(new File([t], 'nexus-mrbayes.t'));
    document.querySelector('#results').dispatchEvent(
      new DragEvent('drop', {dataTransfer: dt, bubbles: true, cancelable: true}));
  }, fs.readFileSync(path.join(fixtures, 'nexus-mrbayes.t'), 'utf8'));
  const want = cli(fixtures, 'nexus-mrbayes.t', {});
  await waitRooted(p, want.out);
  assert.equal(await p.$eval('aria/Tree[role="combobox"]', (e) => e.id), 'tree');
  const trees = await p.$$eval('#tree option', (o) => o.map((x) => x.textContent));
  assert.ok(trees.length > 1, 'no tree selector');
  assert.equal(await p.$eval('#savetree', (e) => e.textContent), 'Download Nexus');
  const first = await p.$eval('#drawing svg', (e) => e.outerHTML);
  await p.select('#tree', '2');
  const second = await p.$eval('#drawing svg', (e) => e.outerHTML);
  assert.notEqual(first, second);
  // Names through the TRANSLATE table.
  const leaves = await p.$$eval('[data-leaf]', (l) => l.map((x) => x.getAttribute('data-leaf')));
  assert.ok(leaves.every((n) => !/^\d+$/.test(n)), leaves.join(','));
  await p.screenshot({path: path.join(shots, 'nexus.png')});
  await p.close();
});

test('an error shows the message and marks its place in the tree text', {skip}, async () => {
  const p = await freshPage();
  await p.$eval('aria/Tree text', (e) => {
    e.value = '((A:1,B:2):1,\n (C:3,D:y));';
    e.dispatchEvent(new Event('input'));
  });
  await p.waitForSelector('#error:not([hidden])');
  fs.writeFileSync(path.join(work, 'pasted'), '((A:1,B:2):1,\n (C:3,D:y));');
  const want = bare(cli(work, 'pasted', {}).err.trim().split('\n').at(-1), 'pasted');
  assert.equal(await p.$eval('#error', (e) => e.textContent), want);
  assert.equal(await p.$eval('#excerpt mark', (e) => e.textContent), 'y');
  const sel = await p.$eval('#text', (e) => e.value.slice(e.selectionStart, e.selectionEnd));
  assert.equal(sel, 'y');
  await p.screenshot({path: path.join(shots, 'error.png')});
  await p.close();
});

// A random binary tree of n leaves, the same on every run.
function randomTree(n, seed) {
  let s = seed;
  const rnd = () => ((s = (s * 1103515245 + 12345) % 2147483648) / 2147483648);
  const parts = [];
  for (let i = 0; i < n; i++) parts.push(`t${i}:${(0.001 + rnd()).toFixed(4)}`);
  while (parts.length > 3) {
    const i = Math.floor(rnd() * (parts.length - 1));
    const j = parts.length - 1;
    const a = parts[i], b = parts[j];
    parts[i] = `(${a},${b}):${(0.001 + rnd()).toFixed(4)}`;
    parts.pop();
  }
  return `(${parts.join(',')});\n`;
}

test('MAD shows its progress and is cancelled; the engine roots again after', {skip}, async () => {
  const p = await freshPage();
  // Large enough that the run is still going when Cancel is clicked.
  fs.writeFileSync(path.join(work, 'mad.nwk'), randomTree(30000, 7));
  await p.select('#method', 'mad');
  await (await byName(p, 'Tree file')).uploadFile(path.join(work, 'mad.nwk'));
  await p.waitForFunction(() => {
    const e = document.getElementById('progress');
    return !document.getElementById('running').hidden && e.value > 0;
  }, {timeout: 60000});
  await p.screenshot({path: path.join(shots, 'mad-progress.png')});
  await p.click('aria/Cancel');
  await p.waitForFunction(() => document.getElementById('status').textContent === 'Cancelled.');
  const text = fs.readFileSync(path.join(fixtures, 'newick-primates.nwk'), 'utf8');
  const got = await pageRoot(p, text, {method: 'mad', fileName: 'newick-primates.nwk'});
  assert.equal(got.result.text, cli(fixtures, 'newick-primates.nwk', {method: 'mad'}).out);
  await p.close();
});

test('a tree of 10^5 leaves roots by minvar in the page and draws', {skip}, async () => {
  const p = await freshPage();
  fs.writeFileSync(path.join(work, 'big.nwk'), randomTree(100000, 11));
  const want = cli(work, 'big.nwk', {method: 'minvar'}).out;
  await p.select('#method', 'minvar');
  const t0 = Date.now();
  await (await byName(p, 'Tree file')).uploadFile(path.join(work, 'big.nwk'));
  await p.waitForFunction(() => /^Rooted in/.test(document.getElementById('status').textContent),
                          {timeout: 60000});
  const ms = Date.now() - t0;
  const status = await p.$eval('#status', (e) => e.textContent);
  // The time is measured in bench/README.md; here it is only said.
  console.log(`# 10^5 leaves by minvar: ${ms} ms from the file's choice to the drawing (${status})`);
  const shown = await rootedText(p);
  assert.ok(want.startsWith(shown.slice(0, 200000)) && shown.length < want.length, 'the rooted text shown');
  await p.click('aria/Download Newick');
  const saved = path.join(work, 'downloads', 'big.rooted.nwk');
  for (let i = 0; i < 200 && !fs.existsSync(saved); i++) await new Promise((r) => setTimeout(r, 50));
  const got = fs.readFileSync(saved, 'utf8');
  assert.ok(got === want, `the page's rooted text (${got.length} bytes) is not the program's (${want.length})`);
  // Painted: dark pixels on the canvas.
  const ink = await p.$eval('#drawing canvas', (c) => {
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    let k = 0;
    for (let i = 3; i < d.length; i += 4) if (d[i] > 128) k++;
    return k;
  });
  assert.ok(ink > 10000, `${ink} pixels painted`);
  const t2 = Date.now();
  await p.screenshot({path: path.join(shots, 'big.png')});
  console.log(`# screenshot: ${Date.now() - t2} ms`);
  const t1 = Date.now();
  for (let i = 0; i < 4; i++) await p.click('aria/Zoom in');
  console.log(`# four zooms: ${Date.now() - t1} ms`);
  const labels = await p.$$eval('[data-leaf]', (l) => l.length);
  assert.ok(labels > 10 && labels <= 400, `${labels} labels after zooming in`);
  await p.close();
});

test('no request leaves the page', {skip}, async () => {
  const p = await freshPage();
  await p.close();
  assert.deepEqual(offPage, []);
});
