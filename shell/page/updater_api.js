(function () {
  var g = window.__ZENTROVA__;
  if (!g) return;
  var core = g.core;

  function headerList(headers) {
    if (!headers) return [];
    if (Array.isArray(headers)) return headers;
    var list = [];
    if (typeof Headers !== "undefined" && headers instanceof Headers) {
      headers.forEach(function (value, name) {
        list.push([name, value]);
      });
      return list;
    }
    Object.keys(headers).forEach(function (name) {
      list.push([name, String(headers[name])]);
    });
    return list;
  }

  function withHeaders(options) {
    var copy = {};
    options = options || {};
    Object.keys(options).forEach(function (name) {
      copy[name] = options[name];
    });
    copy.headers = headerList(options.headers);
    return copy;
  }

  function transferArgs(update, onEvent, options) {
    var args = withHeaders(options);
    args.rid = update.rid;
    args.onEvent = core.transformCallback(onEvent);
    return args;
  }

  function Update(metadata) {
    this.rid = metadata.rid;
    this.available = true;
    this.currentVersion = metadata.currentVersion;
    this.version = metadata.version;
    this.date = metadata.date;
    this.body = metadata.body;
    this.rawJson = metadata.rawJson;
    this.downloadedBytes = undefined;
  }

  Update.prototype.download = function (onEvent, options) {
    var self = this;
    return core
      .invoke("plugin:updater|download", transferArgs(this, onEvent, options))
      .then(function (rid) {
        self.downloadedBytes = rid;
      });
  };

  Update.prototype.install = function () {
    if (this.downloadedBytes === undefined) {
      return Promise.reject(new Error("Update.install called before Update.download"));
    }
    var bytes = this.downloadedBytes;
    this.downloadedBytes = undefined;
    return core.invoke("plugin:updater|install", { updateRid: this.rid, bytesRid: bytes });
  };

  Update.prototype.downloadAndInstall = function (onEvent, options) {
    return core.invoke("plugin:updater|download_and_install", transferArgs(this, onEvent, options));
  };

  Update.prototype.close = function () {
    var closing = [core.invoke("plugin:resources|close", { rid: this.rid })];
    if (this.downloadedBytes !== undefined) {
      closing.push(core.invoke("plugin:resources|close", { rid: this.downloadedBytes }));
      this.downloadedBytes = undefined;
    }
    return Promise.all(closing).then(function () {});
  };

  g.updater = {
    check: function (options) {
      return core.invoke("plugin:updater|check", withHeaders(options)).then(function (metadata) {
        return metadata ? new Update(metadata) : null;
      });
    },
  };
})();
