import { invokeCommand } from './bridge.js';
import { loadDialogLibrary } from 'dialog-library';

const GUARD_MS = 1000;

export function showUpdatePrompt(eventData) {
  const now = Date.now();
  if (now - window.lastTime <= GUARD_MS) {
    return;
  }
  window.lastTime = now;
  const { notes, downloadUrl, enforced } = eventData.payload;
  const { openConfirm, exclamationCircleIcon } = loadDialogLibrary();
  openConfirm({
    title: '发现新版本',
    zIndex: 9999,
    icon: exclamationCircleIcon(),
    content: notes,
    okText: '立即更新',
    cancelText: '稍后再试',
    cancelButtonProps: { disabled: enforced },
    onOk: async () => {
      console.log('立即更新');
      await invokeCommand('dialog_back', { buttonOk: 'ok', downloadUrl, enforced });
    },
    onCancel: async () => {
      console.log('稍后再试');
      await invokeCommand('dialog_back', { buttonOk: 'cancel', downloadUrl, enforced });
    },
  });
}
