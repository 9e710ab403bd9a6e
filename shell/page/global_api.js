// The shell's global page API. Plug-in page API scripts add their members to it.
(function () {
  var internals = window.__ZENTROVA_INTERNALS__;
  if (!internals || window.__ZENTROVA__) return;
  function listen(event, handler) {
    return internals
      .invoke("plugin:event|listen", {
        event: event,
        target: { kind: "Any" },
        handler: internals.transformCallback(handler),
      })
      .then(function (id) {
        return function () {
          return internals.invoke("plugin:event|unlisten", { event: event, eventId: id });
        };
      });
  }
  window.__ZENTROVA__ = {
    core: { invoke: internals.invoke, transformCallback: internals.transformCallback },
    event: {
      listen: listen,
      emit: function (event, payload) {
        return internals.invoke("plugin:event|emit", { event: event, payload: payload });
      },
      emitTo: function (target, event, payload) {
        if (typeof target === "string") target = { kind: "AnyLabel", label: target };
        return internals.invoke("plugin:event|emit_to", { target: target, event: event, payload: payload });
      },
    },
  };
})();
