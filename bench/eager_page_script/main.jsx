// The yardstick for the page script's per-document cost: the same behaviour written the direct
// way, with everything evaluated as the script starts and a React root made and rendered at every
// mount. page_script_variants.mjs bundles it with the page script's own build options.
import { createRoot } from 'react-dom/client';
import { invokeCommand } from '../../page-script/src/bridge.js';
import { App } from './App.jsx';

function qv_dialog() {
  const container = document.createElement('div');
  if (!document.body) {
    setTimeout(() => window.qv_dialog(), 1000);
    return;
  }
  document.body.appendChild(container);
  console.log('end-----------qv_dialog');
  window.lastTime = 0;
  createRoot(container).render(<App />);
  invokeCommand('jsReady');
}

console.log('-----------js-init');
window.qv_dialog = qv_dialog;
setTimeout(() => window.qv_dialog(), 100);
