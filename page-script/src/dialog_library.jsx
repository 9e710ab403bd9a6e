// React, react-dom and the dialog, bundled apart and evaluated only when the first "dialog-showed"
// arrives: this script runs again in every document, and almost no document shows the dialog.
import confirm, { withConfirm } from 'antd/es/modal/confirm';
import { ExclamationCircleFilled } from '@ant-design/icons';

// What Modal.confirm does, without pulling in the rest of Modal's static helpers.
export function openConfirm(props) {
  return confirm(withConfirm(props));
}

export function exclamationCircleIcon() {
  return <ExclamationCircleFilled />;
}
