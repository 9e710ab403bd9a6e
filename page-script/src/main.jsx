import { App } from './App.jsx';
import { invokeCommand } from './bridge.js';

const START_DELAY_MS = 100;
const NO_BODY_RETRY_MS = 1000;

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
  // react-dom is initialised here rather than when the script starts, off the document's start.
  const { createRoot } = require('react-dom/client');
  createRoot(container).render(<App />);
  invokeCommand('jsReady');
}

console.log('-----------js-init');
window.qv_dialog = qv_dialog;
setTimeout(() => window.qv_dialog(), START_DELAY_MS);
