// Reports whether the update-prompt page script ran in this document: it publishes
// window.qv_dialog as it starts and window.lastTime once it has mounted. Sent after the load
// event plus the script's first mount delay, to /script-seen?page=...&frame=0|1&qv_dialog=...
(function () {
  window.addEventListener("load", function () {
    setTimeout(function () {
      var query = "page=" + encodeURIComponent(document.documentElement.getAttribute("data-page")) +
        "&frame=" + (window.top === window ? "0" : "1") +
        "&qv_dialog=" + typeof window.qv_dialog + "&lastTime=" + typeof window.lastTime;
      fetch("/script-seen?" + query, { cache: "no-store" }).catch(function () {});
    }, 500);
  });
})();
