// Tells the stand-in site that a document has loaded: GET /beacon?page=...&frame=0|1&href=...
// with the viewport's size (vw, vh), from which a test finds where the page sits in its window.
// Pages call zentrovaBeacon(page, values) to report more.
(function () {
  function zentrovaBeacon(page, values) {
    var query = "page=" + encodeURIComponent(page) +
      "&frame=" + (window.top === window ? "0" : "1") +
      "&href=" + encodeURIComponent(location.href) +
      "&vw=" + window.innerWidth + "&vh=" + window.innerHeight + "&n=" + Date.now();
    for (var name in values || {}) {
      query += "&" + encodeURIComponent(name) + "=" + encodeURIComponent(values[name]);
    }
    fetch("/beacon?" + query, { cache: "no-store" }).catch(function () {});
  }
  window.zentrovaBeacon = zentrovaBeacon;
  window.addEventListener("load", function () {
    if (document.documentElement.hasAttribute("data-manual-beacon")) return;
    zentrovaBeacon(document.documentElement.getAttribute("data-page") || location.pathname);
  });
})();
