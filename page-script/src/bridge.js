// The shell's own page scripts put the command bridge on window before any plug-in script runs.
// It is looked up at every call rather than kept, so the script always talks to the bridge that is
// on the page at that moment.
function commandBridge() {
  return window.__ZENTROVA_INTERNALS__;
}

// Async so that a missing bridge shows up as a rejected call, like any other failure.
export async function invokeCommand(cmd, args = {}, options) {
  return commandBridge().invoke(cmd, args, options);
}

export function registerCallback(callback, once = false) {
  return commandBridge().transformCallback(callback, once);
}

export async function listenToEvent(event, handler) {
  const eventId = await invokeCommand('plugin:event|listen', {
    event,
    target: { kind: 'Any' },
    handler: registerCallback(handler),
  });
  return () => stopListening(event, eventId);
}

export async function stopListening(event, eventId) {
  await invokeCommand('plugin:event|unlisten', { event, eventId });
}

// Every delivery reaches the handler: one emitted before the removal has reached the shell is
// still delivered, and the 1000 ms guard of the prompt is what keeps it from opening a second dialog.
export function listenOnce(event, handler) {
  return listenToEvent(event, (eventData) => {
    stopListening(event, eventData.id);
    handler(eventData);
  });
}
