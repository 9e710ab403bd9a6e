// How the script settles into a document: its start, the mount and its retries while there is no
// body, "jsReady", the one listener, and the console lines in order.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import {
  OK_BUTTON,
  calls,
  emit,
  mockBridgeSource,
  openPage,
  waitForClosedDialog,
  waitForLine,
  waitForListener,
  usePageBrowser,
  waitForOpenDialog,
} from './harness.mjs';

const PAYLOAD = { downloadUrl: 'https://vendor.zentrova.test/d/setup.exe', enforced: false, notes: '1.0.2' };

const { browser, server } = usePageBrowser();

// Runs just before the page script: notes when the script starts and every call of
// window.qv_dialog, with whether the document had a body at that moment.
const RECORD_MOUNTS = `(() => {
  window.__scriptStart = performance.now();
  const attempts = (window.__mountAttempts = []);
  let mount;
  Object.defineProperty(window, 'qv_dialog', {
    configurable: true,
    get: () => mount && (() => {
      attempts.push({ at: performance.now(), body: document.body !== null });
      return mount();
    }),
    set: (fn) => { mount = fn; },
  });
})();`;

test('a whole visit: start, mount, ready, listen, prompt, answer, in this order', async () => {
  const { page, context, consoleLines } = await openPage(browser(), server());
  await waitForListener(page);
  const mounted = await page.evaluate(() => {
    const div = document.body.lastElementChild;
    return {
      qvDialog: typeof window.qv_dialog,
      lastTime: window.lastTime,
      lastChild: div.tagName,
      attributes: div.getAttributeNames(),
    };
  });
  assert.deepEqual(mounted, { qvDialog: 'function', lastTime: 0, lastChild: 'DIV', attributes: [] });

  await emit(page, PAYLOAD);
  await waitForOpenDialog(page);
  await page.click(OK_BUTTON);
  await waitForClosedDialog(page);
  // One-shot: a later emission reaches no listener of this document.
  await emit(page, PAYLOAD);
  await page.waitForTimeout(300);

  const sent = await calls(page);
  const listen = JSON.parse(sent[1].args);
  assert.equal(typeof listen.handler, 'number');
  assert.deepEqual(
    sent.map((c) => [c.cmd, c.args]),
    [
      ['jsReady', '{}'],
      ['plugin:event|listen', JSON.stringify({ event: 'dialog-showed', target: { kind: 'Any' }, handler: listen.handler })],
      ['plugin:event|unlisten', JSON.stringify({ event: 'dialog-showed', eventId: 100 })],
      ['dialog_back', JSON.stringify({ buttonOk: 'ok', downloadUrl: PAYLOAD.downloadUrl, enforced: false })],
    ],
  );
  await waitForLine(consoleLines, '立即更新');
  assert.deepEqual(consoleLines, [
    '-----------js-init',
    'end-----------qv_dialog',
    '----加载App',
    `loaded: 1.0.2 bytes download_url: ${PAYLOAD.downloadUrl}`,
    '立即更新',
  ]);
  await context.close();
});

test('each mount registers exactly one listener', async () => {
  const { page, context } = await openPage(browser(), server());
  await waitForListener(page);
  await page.waitForTimeout(500);
  assert.equal((await calls(page, 'plugin:event|listen')).length, 1);

  await page.evaluate(() => window.qv_dialog());
  await page.waitForFunction(() => window.__listenerCount() === 2);
  await page.waitForTimeout(500);
  assert.equal((await calls(page, 'plugin:event|listen')).length, 2);
  assert.equal((await calls(page, 'jsReady')).length, 2);
  await context.close();
});

describe('mounting waits for the body', () => {
  const cases = [
    { name: 'body there at 100 ms', bodyAfterMs: 0, attemptsWithoutBody: 0 },
    // Attempts at 100, 1100 and 2100 ms find no body; the one at 3100 ms mounts.
    { name: 'body only after 2.5 s', bodyAfterMs: 2500, attemptsWithoutBody: 3 },
  ];
  for (const { name, bodyAfterMs, attemptsWithoutBody } of cases) {
    test(name, async () => {
      const { page, context, consoleLines } = await openPage(browser(), server(), {
        path: `/slow-body?ms=${bodyAfterMs}`,
        before: [RECORD_MOUNTS],
      });
      await page.waitForFunction(() => window.__calls.some((c) => c.cmd === 'jsReady'));
      await waitForListener(page);
      await page.waitForTimeout(300);
      const { start, attempts, readyAt } = await page.evaluate(() => ({
        start: window.__scriptStart,
        attempts: window.__mountAttempts,
        readyAt: window.__calls.filter((c) => c.cmd === 'jsReady').map((c) => c.at),
      }));
      // Every attempt but the last finds no body; the last one mounts.
      assert.deepEqual(attempts.map((a) => a.body), [...attempts.slice(1).map(() => false), true]);
      // Timers never fire early: 100 ms to the first attempt, 1000 ms between retries. On a busy
      // machine a late timer can reach the body one retry sooner, never later.
      attempts.forEach((a, i) => {
        const at = a.at - start;
        assert.ok(at >= 100 + 1000 * i - 2, `attempt ${i} at ${at}`);
        if (i > 0) assert.ok(a.at - attempts[i - 1].at >= 1000 - 2, `retry ${i} after ${a.at - attempts[i - 1].at}`);
        if (at < bodyAfterMs - 100) assert.equal(a.body, false, `attempt ${i} at ${at} found a body before it was sent`);
      });
      // With timers on time the count is exact.
      const punctual = attempts.every((a, i) => a.at - start <= 100 + 1000 * i + 300);
      if (punctual) assert.equal(attempts.length - 1, attemptsWithoutBody);
      assert.equal(readyAt.length, 1);
      assert.ok(readyAt[0] >= attempts.at(-1).at, '"jsReady" only from the mount that found the body');
      assert.deepEqual(consoleLines, ['-----------js-init', 'end-----------qv_dialog', '----加载App']);
      await context.close();
    });
  }
});

test('the bridge is looked up when it is called, not when the script starts', async () => {
  const { page, context } = await openPage(browser(), server(), { after: [mockBridgeSource('replaced')] });
  await waitForListener(page);
  const bridges = [...new Set((await calls(page)).map((c) => c.bridge))];
  assert.deepEqual(bridges, ['replaced']);
  await context.close();
});
