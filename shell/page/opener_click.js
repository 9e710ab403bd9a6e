// Links to other origins that would open a new window go to the system's default handler
// instead; everything else is left to the web view.
window.addEventListener("click", function (event) {
  if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
  var target = event.target;
  var anchor = target && target.closest ? target.closest("a") : null;
  if (!anchor || !anchor.href) return;
  // Browsing-context keywords are matched without regard to ASCII case: "_BLANK" opens a new
  // window just the same.
  var opensWindow = typeof anchor.target === "string" && anchor.target.toLowerCase() === "_blank";
  if (!(opensWindow || event.ctrlKey || event.shiftKey)) return;
  var url;
  try {
    url = new URL(anchor.href);
  } catch (error) {
    return;
  }
  if (url.origin === window.location.origin) return;
  if (["http:", "https:", "mailto:", "tel:"].indexOf(url.protocol) < 0) return;
  event.preventDefault();
  var internals = window.__ZENTROVA_INTERNALS__;
  if (internals) internals.invoke("plugin:opener|open_url", { url: url.href });
});
