// Per-document cost of the update prompt script in chromium: the script as built (React and the
// dialog evaluated only when "dialog-showed" arrives) against eager bundles of the same behaviour.
//
//   node bench/page_script_cost.mjs [runs]        (default 15 interleaved runs per variant)
//
// The script is run the way the shell runs it, wrapped in a function at document start. "start" is
// its evaluation at document start, in the first document of a fresh context and in the next one;
// "mount" is the first successful window.qv_dialog call (100 ms later); "event" is the synchronous
// part of delivering "dialog-showed" (where the built script evaluates React and the dialog). Needs Debian's chromium and `npm ci --prefix page-script`.
import { createRequire } from 'node:module';
import { createServer } from 'node:http';

const pageScriptDir = new URL('../page-script/', import.meta.url);
const require = createRequire(new URL('package.json', pageScriptDir));
const { chromium } = require('playwright-core');
const { buildVariants } = await import(new URL('page_script_variants.mjs', import.meta.url));

const runs = Number(process.argv[2] ?? 15);
if (!Number.isInteger(runs) || runs < 10) {
  console.error('usage: node bench/page_script_cost.mjs [runs >= 10]');
  process.exit(2);
}

const variants = (await buildVariants()).map((v) => ({
  ...v,
  source: new TextDecoder().decode(v.text),
  samples: [],
}));

const STAND_IN_BRIDGE = `(() => {
  let handler;
  const callbacks = [];
  window.__ZENTROVA_INTERNALS__ = {
    transformCallback(fn) { callbacks.push(fn); return callbacks.length - 1; },
    invoke(cmd, args) {
      if (cmd === 'plugin:event|listen') { handler = callbacks[args.handler]; return Promise.resolve(7); }
      if (cmd === 'jsReady') window.__ready = true;
      return Promise.resolve(null);
    },
  };
  window.__emit = (payload) => handler({ event: 'dialog-showed', id: 7, payload });
  window.__listening = () => handler !== undefined;
  let mount;
  Object.defineProperty(window, 'qv_dialog', {
    configurable: true,
    get: () => mount && (() => {
      const t = performance.now();
      mount();
      if (document.body && window.__mountMs === undefined) window.__mountMs = performance.now() - t;
    }),
    set: (fn) => { mount = fn; },
  });
})();`;

const server = createServer((req, res) => {
  res.setHeader('Content-Type', 'text/html; charset=utf-8');
  res.end('<!doctype html><html><head><title>bench</title></head><body><p>page</p></body></html>');
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const pageUrl = `http://127.0.0.1:${server.address().port}/`;

const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
         '--disable-component-update', '--no-first-run', '--disable-sync'],
});

// A page of its own for a variant, with the stand-in bridge and the script as document-start
// scripts: the script between two marks, so "start" covers parsing, compiling and running it.
async function variantPage(variant) {
  const context = await browser.newContext();
  const page = await context.newPage();
  const cdp = await context.newCDPSession(page);
  await cdp.send('Page.enable');
  for (const source of [
    STAND_IN_BRIDGE,
    'window.__t0 = performance.now();',
    '(function () { ' + variant.source + ' })();',
    'window.__t1 = performance.now();',
  ]) {
    await cdp.send('Page.addScriptToEvaluateOnNewDocument', { source });
  }
  return { page, close: () => context.close() };
}

async function measureDocument(page) {
  await page.goto(pageUrl);
  await page.waitForFunction(() => window.__ready && window.__listening());
  const sample = await page.evaluate(() => {
    const t = performance.now();
    window.__emit({ downloadUrl: 'https://example.invalid/setup.exe', enforced: false, notes: 'n' });
    return { start: window.__t1 - window.__t0, mount: window.__mountMs, event: performance.now() - t };
  });
  await page.waitForSelector('.ant-modal-confirm');
  return sample;
}

// "cold": the script's start in the first document of a new browser context. Everything else comes
// from the next navigation of that page, as the program's window goes from page to page.
async function measure(variant) {
  const { page, close } = await variantPage(variant);
  const cold = await measureDocument(page);
  const next = await measureDocument(page);
  await close();
  return { ...next, cold: cold.start };
}

// One discarded round warms the browser up; after that the variants take turns, in an order that
// alternates from round to round.
for (const v of variants) await measure(v);
for (let round = 0; round < runs; round += 1) {
  const order = round % 2 === 0 ? variants : [...variants].reverse();
  for (const v of order) v.samples.push(await measure(v));
}
await browser.close();
server.close();

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const mid = Math.floor(s.length / 2);
  return s.length % 2 ? s[mid] : (s[mid - 1] + s[mid]) / 2;
};
const cell = (xs) =>
  `${median(xs).toFixed(2)} (${Math.min(...xs).toFixed(2)}–${Math.max(...xs).toFixed(2)})`;

console.log(`Chromium ${browser.version()}, ${runs} interleaved runs per variant; ms, median (min–max)\n`);
console.log('| variant | bytes | start, cold | start, next document | mount | event |');
console.log('|---|---:|---:|---:|---:|---:|');
for (const v of variants) {
  const col = (key) => cell(v.samples.map((s) => s[key]));
  console.log(
    `| ${v.name} | ${v.text.length} | ${col('cold')} | ${col('start')} | ${col('mount')} | ${col('event')} |`,
  );
}
