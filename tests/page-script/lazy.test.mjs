// Where the dialog's code comes from: evaluated only when the first "dialog-showed" arrives, once
// per document, and without eval, which a site's content security policy may forbid.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import {
  DOWNLOAD_URL,
  OK_BUTTON,
  calls,
  emit,
  openPage,
  waitForClosedDialog,
  waitForListener,
  usePageBrowser,
  waitForOpenDialog,
} from './harness.mjs';

const { browser, server } = usePageBrowser();

// react-dom announces itself to React's developer tools hook when it is evaluated: a stand-in hook
// counts the evaluations.
const COUNT_REACT_DOM = `(() => {
  window.__reactDomEvaluations = 0;
  window.__REACT_DEVTOOLS_GLOBAL_HOOK__ = {
    supportsFiber: true,
    inject() { window.__reactDomEvaluations += 1; return 1; },
    onCommitFiberRoot() {},
    onCommitFiberUnmount() {},
  };
})();`;

describe("the dialog's code", () => {
  test('is evaluated at the first event, not at the mount, and once per document', async () => {
    const { page, context } = await openPage(browser(), server(), { before: [COUNT_REACT_DOM] });
    const evaluations = () => page.evaluate(() => window.__reactDomEvaluations);
    await waitForListener(page);
    await page.waitForTimeout(300);
    assert.equal(await evaluations(), 0, 'a mount needs no React');

    await emit(page, { downloadUrl: DOWNLOAD_URL, enforced: false, notes: 'first' });
    await waitForOpenDialog(page);
    assert.equal(await evaluations(), 1);
    await page.click(OK_BUTTON);
    await waitForClosedDialog(page);

    // A second mount in the same document listens again and may show the dialog again.
    await page.evaluate(() => window.qv_dialog());
    await page.waitForFunction(() => window.__listenerCount() === 1);
    await emit(page, { downloadUrl: DOWNLOAD_URL, enforced: false, notes: 'second' });
    await waitForOpenDialog(page);
    assert.equal(await page.locator('.ant-modal-confirm-content').textContent(), 'second');
    assert.equal(await evaluations(), 1);
    await context.close();
  });

  test('needs no eval: the dialog opens on a page whose policy forbids it', async () => {
    // Asked from the page's own scripts, as the page script would.
    const probe = `setTimeout(() => {
      try { eval('1'); window.__eval = 'allowed'; } catch { window.__eval = 'refused'; }
    }, 0);`;
    const { page, context, consoleLines } = await openPage(browser(), server(), {
      path: '/strict-csp',
      before: [probe],
    });
    await page.waitForFunction(() => window.__eval !== undefined);
    assert.equal(await page.evaluate(() => window.__eval), 'refused');
    await waitForListener(page);
    await emit(page, { downloadUrl: DOWNLOAD_URL, enforced: false, notes: 'n' });
    await waitForOpenDialog(page);
    await page.click(OK_BUTTON);
    await waitForClosedDialog(page);
    assert.deepEqual((await calls(page, 'dialog_back')).map((c) => c.args), [JSON.stringify({ buttonOk: 'ok', downloadUrl: DOWNLOAD_URL, enforced: false })]);
    assert.ok(consoleLines.includes('立即更新'));
    await context.close();
  });
});
