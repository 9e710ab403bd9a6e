// The program's end of a top-level document's command bridge. It runs in a script world of the
// program's own: no page script reaches this world, the message handler that lives only here, or
// what this script reads. It carries each text the bridge hands it to the program together with
// what the program judges the call by: the document's own address and origin, and the name the
// program gave the document when its load committed (a document that has been replaced, or that
// is none of the program's, never holds the current name).
(function () {
  var handler = window.webkit.messageHandlers.zentrova;
  var post = handler.postMessage.bind(handler);
  var stringify = JSON.stringify;
  var dispatch = document.dispatchEvent.bind(document);
  var EventCtor = CustomEvent;
  var name = null;
  var waiting = [];

  function answer(id, text) {
    dispatch(new EventCtor("zentrova-answer", { detail: id + " " + text }));
  }

  // One text, as the program reads it: the name, the address and the origin, each ended by a line
  // break (none of them can hold one), then the call's text.
  function send(id, text) {
    post((name === null ? "" : name) + "\n" + location.href + "\n" + self.origin + "\n" + text).then(
      function (reply) {
        answer(id, String(reply));
      },
      function (error) {
        answer(id, stringify({ ok: false, error: error && error.message ? error.message : String(error) }));
      }
    );
  }

  // Called by the program; calls made before it are held until then.
  window.__zentrovaNamed = function (given) {
    name = String(given);
    var held = waiting;
    waiting = [];
    for (var i = 0; i < held.length; i++) send(held[i][0], held[i][1]);
  };
  if (typeof window.__zentrovaName === "string") window.__zentrovaNamed(window.__zentrovaName);

  document.addEventListener("zentrova-call", function (event) {
    var detail = event.detail;
    if (typeof detail !== "string") return;
    var space = detail.indexOf(" ");
    if (space < 1) return;
    var id = detail.slice(0, space);
    var text = detail.slice(space + 1);
    // The program names its web documents once their load commits; anything else (the blank
    // window a page opens) is never named and is refused at once.
    if (name === null && /^https?:$/.test(location.protocol)) waiting.push([id, text]);
    else send(id, text);
  });
})();
