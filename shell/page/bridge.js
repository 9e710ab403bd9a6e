// The command bridge of a top-level document. It writes the bridge key, which
// the program requires on every message. Messages go to the program through the document's relay,
// which runs in a script world of the program's own (page scripts and frames cannot reach the
// program's message handler), as "zentrova-call" events on the document's font set with the text
// "<call id> <message>"; the relay answers each with a "zentrova-answer" event there,
// "<call id> <answer>". The font set, not the document: document.open() erases the page's
// listeners on the document and the window, and with them the way back for every call. Every
// script of the document can watch those events, so the key is no secret and guards nothing
// against page script.
(function () {
  var key = "@BRIDGE_KEY@";
  if (Object.prototype.hasOwnProperty.call(window, "__ZENTROVA_INTERNALS__")) return;
  // Taken now, before any page script runs, so a page that replaces these later cannot
  // see or change what the bridge sends.
  var channel = document.fonts;
  var dispatch = EventTarget.prototype.dispatchEvent.bind(channel);
  var listen = EventTarget.prototype.addEventListener.bind(channel);
  var EventCtor = CustomEvent;
  var detailOf = Object.getOwnPropertyDescriptor(CustomEvent.prototype, "detail").get;
  var apply = Reflect.apply;
  var indexOf = String.prototype.indexOf;
  var slice = String.prototype.slice;
  var pending = new Map();
  var pendingGet = Map.prototype.get.bind(pending);
  var pendingSet = Map.prototype.set.bind(pending);
  var pendingDelete = Map.prototype.delete.bind(pending);
  var nextCall = 1;
  var stringify = JSON.stringify;
  var parse = JSON.parse;
  var PromiseCtor = Promise;
  var createObject = Object.create;
  var randomValues = crypto.getRandomValues.bind(crypto);
  // Identifies this document to the program, which delivers events to the documents that
  // registered for them. A document restored from the page cache keeps its id, and its listeners.
  var words = randomValues(new Uint32Array(2));
  var documentId = words[0].toString(16) + "-" + words[1].toString(16);
  var callbacks = new Map();
  var mapGet = Map.prototype.get.bind(callbacks);
  var mapSet = Map.prototype.set.bind(callbacks);
  var mapDelete = Map.prototype.delete.bind(callbacks);
  var isView = ArrayBuffer.isView;
  var toBase64 = function (bytes) {
    var text = "";
    for (var i = 0; i < bytes.length; i += 0x8000) {
      text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return btoa(text);
  };

  listen("zentrova-answer", function (event) {
    var detail = apply(detailOf, event, []);
    if (typeof detail !== "string") return;
    var space = apply(indexOf, detail, [" "]);
    var id = apply(slice, detail, [0, space]);
    var settle = pendingGet(id);
    if (space < 1 || !settle) return;
    pendingDelete(id);
    settle(apply(slice, detail, [space + 1]));
  });

  // The answer text for `text`, through the relay.
  function post(text) {
    return new PromiseCtor(function (resolve) {
      var id = String(nextCall++);
      pendingSet(id, resolve);
      var init = createObject(null);
      init.detail = id + " " + text;
      dispatch(new EventCtor("zentrova-call", init));
    });
  }

  function transformCallback(callback, once) {
    var id = randomValues(new Uint32Array(1))[0];
    mapSet(id, function (data) {
      if (once) mapDelete(id);
      return callback && callback(data);
    });
    return id;
  }

  function runCallback(id, data, doc) {
    if (doc !== undefined && doc !== documentId) return;
    var callback = mapGet(id);
    if (callback) callback(data);
  }

  function invoke(cmd, args) {
    return new PromiseCtor(function (resolve, reject) {
      // No prototype: a setter or toJSON that a page puts on Object.prototype would otherwise
      // be called with this object and read the key.
      var message = createObject(null);
      message.key = key;
      message.cmd = cmd;
      message.doc = documentId;
      if (args === undefined) args = {};
      if (args instanceof ArrayBuffer) args = new Uint8Array(args);
      if (isView(args)) {
        message.bytes = toBase64(new Uint8Array(args.buffer, args.byteOffset, args.byteLength));
      } else {
        message.args = args;
      }
      var text;
      try {
        text = stringify(message);
      } catch (error) {
        reject(String(error));
        return;
      }
      post(text).then(
        function (answer) {
          var reply;
          try {
            reply = parse(answer);
          } catch (error) {
            reject("malformed answer from the program");
            return;
          }
          if (reply.ok) resolve(reply.value);
          else reject(reply.error);
        },
        function (error) {
          reject(error && error.message ? error.message : String(error));
        }
      );
    });
  }

  Object.defineProperty(window, "__ZENTROVA_INTERNALS__", {
    value: Object.freeze({ invoke: invoke, transformCallback: transformCallback, runCallback: runCallback }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
