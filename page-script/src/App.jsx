import { useEffect } from 'react';
import { invokeCommand, listenOnce } from './bridge.js';

const GUARD_MS = 1000;

export function App() {
  function showUpdatePrompt(eventData) {
    const now = Date.now();
    if (now - window.lastTime <= GUARD_MS) {
      return;
    }
    window.lastTime = now;
    const { notes, downloadUrl, enforced } = eventData.payload;
    const { openConfirm, ExclamationCircleFilled } = require('./dialog_library.js');
    openConfirm({
      title: '发现新版本',
      zIndex: 9999,
      icon: <ExclamationCircleFilled />,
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

  console.log('----加载App');
  // After the first commit, so a render that React repeats cannot register a second listener.
  useEffect(() => {
    listenOnce('dialog-showed', (eventData) => {
      showUpdatePrompt(eventData);
      console.log(
        'loaded: ' +
          eventData.payload.notes +
          ' bytes download_url: ' +
          eventData.payload.downloadUrl,
      );
    });
  }, []);
  return <></>;
}
