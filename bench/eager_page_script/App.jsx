import { useEffect } from 'react';
import { listenOnce } from '../../page-script/src/bridge.js';
import { showUpdatePrompt } from '../../page-script/src/prompt.js';

export function App() {
  console.log('----加载App');
  useEffect(() => {
    listenOnce('dialog-showed', (eventData) => {
      showUpdatePrompt(eventData);
      console.log(
        'loaded: ' + eventData.payload.notes + ' bytes download_url: ' + eventData.payload.downloadUrl,
      );
    });
  }, []);
  return <></>;
}
