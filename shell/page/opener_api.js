(function () {
  var g = window.__ZENTROVA__;
  if (!g) return;
  var invoke = g.core.invoke;
  g.opener = {
    openUrl: function (url, openWith) {
      return invoke("plugin:opener|open_url", { url: url, with: openWith });
    },
    openPath: function (path, openWith) {
      return invoke("plugin:opener|open_path", { path: path, with: openWith });
    },
    revealItemInDir: function (path) {
      return invoke("plugin:opener|reveal_item_in_dir", { path: path });
    },
  };
})();
