// Required only when the first "dialog-showed" arrives: this script runs again in every document,
// and evaluating the dialog library there would cost each page load for a dialog that almost no
// page shows.
import confirm, { withConfirm } from 'antd/es/modal/confirm';
import { ExclamationCircleFilled } from '@ant-design/icons';

// What Modal.confirm does, without pulling in the rest of Modal's static helpers.
export function openConfirm(props) {
  return confirm(withConfirm(props));
}

export { ExclamationCircleFilled };
