// The program's end of a top-level document's command bridge. It runs in a script world of the
// program's own: no page script reaches this world, the message handler that lives only here, or
// what this script reads. It carries each text the bridge hands it to the program together with
// what the program judges the call by: the document's own address and origin, and the name the
// program gave the document when its load committed (a document that has been replaced, or that
// is none of the program's, never holds the current name).
(function () {
  // WebKit runs the page scripts again when a page rewrites its document (document.open()); the
  // first relay still listens, and a second one would send every call twice.
  if (Object.prototype.hasOwnProperty.call(window, "__zentrovaRelay")) return;
  Object.defineProperty(window, "__zentrovaRelay", { value: true });
  var handler = window.webkit.messageHandlers.zentrova;
  var post = handler.postMessage.bind(handler);
  var stringify = JSON.stringify;
  // The bridge's channel (see the bridge): the document's font set.
  var channel = document.fonts;
  var dispatch = EventTarget.prototype.dispatchEvent.bind(channel);
  var listen = EventTarget.prototype.addEventListener.bind(channel);
  var EventCtor = CustomEvent;

  function answer(id, text) {
    dispatch(new EventCtor("zentrova-answer", { detail: id + " " + text }));
  }

  // One text, as the program reads it: the name, the address and the origin, each ended by a line
  // break (none of them can hold one), then the call's text. The name is the one the program
  // wrote here last, none before the first. A call sent just before the document's new name came
  // is handed back with "send again" once it has come, and goes again under that name.
  function send(id, text) {
    var name = typeof window.__zentrovaName === "string" ? window.__zentrovaName : "";
    post(name + "\n" + location.href + "\n" + self.origin + "\n" + text).then(
      function (reply) {
        reply = String(reply);
        if (reply === "send again") send(id, text);
        else answer(id, reply);
      },
      function (error) {
        answer(id, stringify({ ok: false, error: error && error.message ? error.message : String(error) }));
      }
    );
  }

  listen("zentrova-call", function (event) {
    var detail = event.detail;
    if (typeof detail !== "string") return;
    var space = detail.indexOf(" ");
    if (space < 1) return;
    send(detail.slice(0, space), detail.slice(space + 1));
  });
})();
