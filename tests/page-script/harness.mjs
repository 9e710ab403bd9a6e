// Runs the built update prompt script in Debian's chromium against a stand-in for the shell's
// command bridge, the way the shell runs it: wrapped in a function, at the start of every
// top-level document.
import { createRequire } from 'node:module';
import { readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { after, before } from 'node:test';

const require = createRequire(new URL('../../page-script/package.json', import.meta.url));
const { chromium } = require('playwright-core');

export const CHROMIUM_ARGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-background-networking',
  '--disable-component-update',
  '--no-first-run',
  '--disable-sync',
];

export function launchChromium() {
  return chromium.launch({ executablePath: '/usr/bin/chromium', args: CHROMIUM_ARGS });
}

export function pageScriptText() {
  const file = process.env.ZENTROVA_PAGE_SCRIPT;
  if (!file) {
    throw new Error('ZENTROVA_PAGE_SCRIPT must name the built update prompt script');
  }
  return readFileSync(file, 'utf8');
}

export function wrapLikeTheShell(script) {
  return '(function () { ' + script + ' })();';
}

// Installed before the page script. Records every call with its arguments as JSON text (key order
// included) and the time since the document started; answers like the shell does. "dialog_back"
// answers according to window.__dialogBack[buttonOk]: "resolve", "reject" or "pending". A removed
// listener goes away one task after the unlisten call, as it does across the shell's round trip, so
// two emissions in one task both reach it.
export function mockBridgeSource(tag = 'bridge') {
  return `(() => {
    const calls = (window.__calls = window.__calls || []);
    const callbacks = new Map();
    const listeners = new Map();
    let nextCallback = 1;
    let nextListener = 100;
    window.__dialogBack = { ok: 'resolve', cancel: 'resolve' };
    window.__ZENTROVA_INTERNALS__ = {
      transformCallback(fn, once = false) {
        const id = nextCallback++;
        callbacks.set(id, { fn, once });
        return id;
      },
      invoke(cmd, args = {}, options = {}) {
        calls.push({ bridge: ${JSON.stringify(tag)}, cmd, args: JSON.stringify(args),
                     at: performance.now() });
        switch (cmd) {
          case 'plugin:event|listen': {
            const id = nextListener++;
            listeners.set(id, { event: args.event, handler: args.handler });
            return Promise.resolve(id);
          }
          case 'plugin:event|unlisten':
            setTimeout(() => listeners.delete(args.eventId), 0);
            return Promise.resolve(null);
          case 'dialog_back': {
            const mode = window.__dialogBack[args.buttonOk];
            if (mode === 'pending') return new Promise(() => {});
            if (mode === 'reject') return Promise.reject('open failed');
            return Promise.resolve(null);
          }
          default:
            return Promise.resolve(null);
        }
      },
    };
    // What the shell's emission does: call every listener of the event with the event object.
    window.__emit = (event, payload) => {
      for (const [id, listener] of [...listeners]) {
        if (listener.event === event) {
          callbacks.get(listener.handler).fn({ event, id, payload });
        }
      }
    };
    window.__listenerCount = () => listeners.size;
  })();`;
}

// Serves the test pages on loopback. "/slow-body" sends its head at once and its body only after
// the delay given in ?ms=; "/strict-csp" forbids every script but the site's own files, eval
// included, as a careful site does.
export async function startPageServer() {
  const server = createServer((req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    res.setHeader('Content-Type', 'text/html; charset=utf-8');
    if (url.pathname === '/slow-body') {
      res.write('<!doctype html><html><head><title>slow</title></head>');
      const timer = setTimeout(
        () => res.end('<body><p>vendor page</p></body></html>'),
        Number(url.searchParams.get('ms')),
      );
      res.on('close', () => clearTimeout(timer));
      return;
    }
    if (url.pathname === '/strict-csp') {
      res.setHeader('Content-Security-Policy', "script-src 'self'");
    }
    res.end('<!doctype html><html><head><title>page</title></head><body><p>vendor page</p></body></html>');
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  return {
    url: (path = '/') => `http://127.0.0.1:${port}${path}`,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

// A fresh page with the bridge and the wrapped script as document-start scripts, and the console
// lines collected in order.
export async function openPage(browser, server, { path = '/', before = [], after = [] } = {}) {
  const context = await browser.newContext();
  const page = await context.newPage();
  const consoleLines = [];
  page.on('console', (message) => consoleLines.push(message.text()));
  await page.addInitScript({ content: mockBridgeSource() });
  for (const content of before) await page.addInitScript({ content });
  await page.addInitScript({ content: wrapLikeTheShell(pageScriptText()) });
  for (const content of after) await page.addInitScript({ content });
  await page.goto(server.url(path));
  return { page, context, consoleLines };
}

export const calls = (page, cmd) =>
  page.evaluate((name) => window.__calls.filter((c) => !name || c.cmd === name), cmd);

export async function waitForListener(page) {
  await page.waitForFunction(() => window.__listenerCount() === 1);
}

// Console messages reach the test after the page has moved on; wait for the one that is due.
export async function waitForLine(consoleLines, line, timeoutMs = 5000) {
  const deadline = Date.now() + timeoutMs;
  while (!consoleLines.includes(line)) {
    if (Date.now() > deadline) {
      throw new Error(`no console line ${JSON.stringify(line)}; got ${JSON.stringify(consoleLines)}`);
    }
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

export const emit = (page, payload) =>
  page.evaluate((p) => window.__emit('dialog-showed', p), payload);

export const CONFIRM = '.ant-modal-confirm';
export const OK_BUTTON = '.ant-modal-confirm-btns .ant-btn-primary';
export const CANCEL_BUTTON = '.ant-modal-confirm-btns .ant-btn:not(.ant-btn-primary)';

// Open once the update button has the focus, which the dialog gives it when its opening is done.
export async function waitForOpenDialog(page) {
  await page.waitForSelector(CONFIRM);
  await page.waitForFunction(() => document.activeElement?.textContent === '立即更新');
}

export async function waitForClosedDialog(page) {
  await page.waitForFunction((sel) => document.querySelectorAll(sel).length === 0, CONFIRM);
}

// One chromium and one page server for a test file, started before its first test and stopped
// after its last; the accessors hand them to the tests.
export function usePageBrowser() {
  let browser;
  let server;
  before(async () => {
    browser = await launchChromium();
    server = await startPageServer();
  });
  after(async () => {
    await browser?.close();
    await server?.close();
  });
  return { browser: () => browser, server: () => server };
}

// The installer address the prompts in these tests announce.
export const DOWNLOAD_URL = 'https://vendor.zentrova.test/download/zentrova_1.0.2_x64-setup.exe';
