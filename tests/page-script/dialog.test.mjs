// The update prompt as the user meets it: what the dialog shows, what each way of answering sends
// back, how it behaves while the answer is pending or has failed, and the 1000 ms guard.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import {
  CANCEL_BUTTON,
  CONFIRM,
  DOWNLOAD_URL,
  OK_BUTTON,
  calls,
  emit,
  openPage,
  waitForClosedDialog,
  waitForLine,
  waitForListener,
  usePageBrowser,
  waitForOpenDialog,
} from './harness.mjs';

const { browser, server } = usePageBrowser();

async function promptedPage(payload) {
  const opened = await openPage(browser(), server());
  await waitForListener(opened.page);
  await emit(opened.page, payload);
  await waitForOpenDialog(opened.page);
  return opened;
}

const dialogBackArgs = (buttonOk, enforced) =>
  JSON.stringify({ buttonOk, downloadUrl: DOWNLOAD_URL, enforced });

describe('what the dialog shows', () => {
  const cases = [
    { name: 'plain notes, optional update', notes: 'Faster order search', enforced: false },
    { name: 'mandatory update', notes: 'Security fix', enforced: true },
    { name: 'markup in notes is text', notes: '<b>bold</b><img src=x onerror="window.__xss=1">', enforced: false },
    { name: 'empty notes', notes: '', enforced: false },
  ];
  for (const { name, notes, enforced } of cases) {
    test(name, async () => {
      const { page, context } = await promptedPage({ downloadUrl: DOWNLOAD_URL, enforced, notes });
      const shown = await page.evaluate(
        ({ confirm, ok, cancel }) => {
          const dialog = document.querySelector(confirm);
          const content = dialog.querySelector('.ant-modal-confirm-content');
          return {
            title: dialog.querySelector('.ant-modal-confirm-title').textContent,
            content: content.textContent,
            contentElements: content.children.length,
            okText: dialog.querySelector(ok).textContent,
            cancelText: dialog.querySelector(cancel).textContent,
            cancelDisabled: dialog.querySelector(cancel).disabled,
            focused: document.activeElement === dialog.querySelector(ok),
            icon: Boolean(dialog.querySelector('.anticon-exclamation-circle svg')),
            zIndex: getComputedStyle(dialog.closest('.ant-modal-wrap')).zIndex,
            closeButton: Boolean(dialog.closest('.ant-modal-wrap').querySelector('.ant-modal-close')),
            injected: window.__xss === 1,
          };
        },
        { confirm: CONFIRM, ok: OK_BUTTON, cancel: CANCEL_BUTTON },
      );
      assert.deepEqual(shown, {
        title: '发现新版本',
        content: notes,
        contentElements: 0,
        okText: '立即更新',
        cancelText: '稍后再试',
        cancelDisabled: enforced,
        focused: true,
        icon: true,
        zIndex: '9999',
        closeButton: false,
        injected: false,
      });
      await context.close();
    });
  }

  test('a click on the mask leaves the dialog open', async () => {
    const { page, context } = await promptedPage({ downloadUrl: DOWNLOAD_URL, enforced: false, notes: 'n' });
    await page.mouse.click(5, 5);
    await page.waitForTimeout(400);
    assert.equal(await page.locator(CONFIRM).count(), 1);
    assert.deepEqual(await calls(page, 'dialog_back'), []);
    await context.close();
  });
});

describe('answering the dialog', () => {
  const cases = [
    { name: 'Enter on the focused update button', enforced: false, act: (p) => p.keyboard.press('Enter'), buttonOk: 'ok', line: '立即更新' },
    { name: 'click on the update button, mandatory', enforced: true, act: (p) => p.click(OK_BUTTON), buttonOk: 'ok', line: '立即更新' },
    { name: 'click on the cancel button', enforced: false, act: (p) => p.click(CANCEL_BUTTON), buttonOk: 'cancel', line: '稍后再试' },
    { name: 'Escape', enforced: false, act: (p) => p.keyboard.press('Escape'), buttonOk: 'cancel', line: '稍后再试' },
    { name: 'Escape with the cancel button disabled', enforced: true, act: (p) => p.keyboard.press('Escape'), buttonOk: 'cancel', line: '稍后再试' },
  ];
  for (const { name, enforced, act, buttonOk, line } of cases) {
    test(name, async () => {
      const { page, context, consoleLines } = await promptedPage({ downloadUrl: DOWNLOAD_URL, enforced, notes: 'n' });
      await act(page);
      await waitForClosedDialog(page);
      const sent = (await calls(page, 'dialog_back')).map((c) => c.args);
      assert.deepEqual(sent, [dialogBackArgs(buttonOk, enforced)]);
      await waitForLine(consoleLines, line);
      assert.equal(consoleLines.at(-1), line);
      await context.close();
    });
  }

  test('a pending update answer keeps the button loading; cancel still answers', async () => {
    const { page, context } = await promptedPage({ downloadUrl: DOWNLOAD_URL, enforced: false, notes: 'n' });
    await page.evaluate(() => { window.__dialogBack.ok = 'pending'; });
    await page.click(OK_BUTTON);
    await page.waitForSelector(`${OK_BUTTON}.ant-btn-loading`);
    await page.click(OK_BUTTON, { force: true });
    await page.waitForTimeout(300);
    assert.equal(await page.locator(CONFIRM).count(), 1);
    assert.deepEqual((await calls(page, 'dialog_back')).map((c) => c.args), [dialogBackArgs('ok', false)]);

    await page.click(CANCEL_BUTTON);
    await waitForClosedDialog(page);
    assert.deepEqual((await calls(page, 'dialog_back')).map((c) => c.args), [
      dialogBackArgs('ok', false),
      dialogBackArgs('cancel', false),
    ]);
    await context.close();
  });

  test('a failed update answer leaves the dialog open and the button usable', async () => {
    const { page, context } = await promptedPage({ downloadUrl: DOWNLOAD_URL, enforced: true, notes: 'n' });
    await page.evaluate(() => { window.__dialogBack.ok = 'reject'; });
    await page.click(OK_BUTTON);
    await page.waitForFunction(() => window.__calls.some((c) => c.cmd === 'dialog_back'));
    await page.waitForTimeout(300);
    assert.equal(await page.locator(CONFIRM).count(), 1);
    assert.equal(await page.locator(`${OK_BUTTON}.ant-btn-loading`).count(), 0);

    await page.evaluate(() => { window.__dialogBack.ok = 'resolve'; });
    await page.click(OK_BUTTON);
    await waitForClosedDialog(page);
    assert.deepEqual((await calls(page, 'dialog_back')).map((c) => c.args), [
      dialogBackArgs('ok', true),
      dialogBackArgs('ok', true),
    ]);
    await context.close();
  });
});

describe('the 1000 ms guard', () => {
  const NOW = Date.parse('2026-03-01T08:00:00Z');
  const cases = [
    { sinceLastShown: 1000, opens: false },
    { sinceLastShown: 1001, opens: true },
  ];
  for (const { sinceLastShown, opens } of cases) {
    test(`${sinceLastShown} ms after the last dialog ${opens ? 'opens one' : 'opens nothing'}`, async () => {
      const { page, context, consoleLines } = await openPage(browser(), server());
      await waitForListener(page);
      await page.clock.setFixedTime(NOW);
      await page.evaluate((t) => { window.lastTime = t; }, NOW - sinceLastShown);
      await emit(page, { downloadUrl: DOWNLOAD_URL, enforced: false, notes: 'n' });
      await waitForLine(consoleLines, `loaded: n bytes download_url: ${DOWNLOAD_URL}`);
      if (opens) {
        await waitForOpenDialog(page);
      } else {
        await page.waitForTimeout(500);
      }
      assert.equal(await page.locator(CONFIRM).count(), opens ? 1 : 0);
      assert.equal(await page.evaluate(() => window.lastTime), opens ? NOW : NOW - sinceLastShown);
      await context.close();
    });
  }

  test('two deliveries in one task: the first opens, the second only logs', async () => {
    const { page, context, consoleLines } = await openPage(browser(), server());
    await waitForListener(page);
    await page.evaluate((url) => {
      window.__emit('dialog-showed', { downloadUrl: url, enforced: false, notes: 'first' });
      window.__emit('dialog-showed', { downloadUrl: url, enforced: false, notes: 'second' });
    }, DOWNLOAD_URL);
    await waitForOpenDialog(page);
    await waitForLine(consoleLines, `loaded: second bytes download_url: ${DOWNLOAD_URL}`);
    await page.waitForTimeout(300);
    assert.equal(await page.locator(CONFIRM).count(), 1);
    assert.equal(await page.locator('.ant-modal-confirm-content').textContent(), 'first');
    assert.deepEqual(consoleLines.filter((l) => l.startsWith('loaded: ')), [
      `loaded: first bytes download_url: ${DOWNLOAD_URL}`,
      `loaded: second bytes download_url: ${DOWNLOAD_URL}`,
    ]);
    await context.close();
  });
});
