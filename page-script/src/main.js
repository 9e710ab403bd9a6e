import { invokeCommand, listenOnce } from './bridge.js';
import { showUpdatePrompt } from './prompt.js';

const START_DELAY_MS = 100;
const NO_BODY_RETRY_MS = 1000;

// The view that waits for the prompt: no React root, since it renders nothing; the dialog brings
// React along when it is first needed.
function startApp() {
  console.log('----加载App');
  listenOnce('dialog-showed', (eventData) => {
    showUpdatePrompt(eventData);
    console.log(
      'loaded: ' +
        eventData.payload.notes +
        ' bytes download_url: ' +
        eventData.payload.downloadUrl,
    );
  });
}

function qv_dialog() {
  const container = document.createElement('div');
  // The shell runs this script as the document starts to load, often before the parser has made
  // the body.
  if (!document.body) {
    setTimeout(() => window.qv_dialog(), NO_BODY_RETRY_MS);
    return;
  }
  document.body.appendChild(container);
  console.log('end-----------qv_dialog');
  window.lastTime = 0;
  // "jsReady" leaves before the listener is asked for.
  invokeCommand('jsReady');
  startApp();
}

console.log('-----------js-init');
window.qv_dialog = qv_dialog;
setTimeout(() => window.qv_dialog(), START_DELAY_MS);
