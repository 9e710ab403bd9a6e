// Links to other origins that would open a new window go to the system's default handler
// instead; everything else is left to the web view. The shell runs this inside a function of its
// own, so its names stay off the page.

// An SVG link keeps its address and target as animated values, not as text.
function attributeText(value) {
  return value && typeof value === "object" ? value.baseVal : value;
}

window.addEventListener("click", function (event) {
  if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
  var target = event.target;
  var anchor = target && target.closest ? target.closest("a") : null;
  var href = anchor ? attributeText(anchor.href) : "";
  if (!href) return;
  // Browsing-context keywords are matched without regard to ASCII case: "_BLANK" opens a new
  // window just the same.
  var targetName = attributeText(anchor.target);
  var opensWindow = typeof targetName === "string" && targetName.toLowerCase() === "_blank";
  if (!(opensWindow || event.ctrlKey || event.shiftKey)) return;
  var url;
  try {
    url = new URL(href, document.baseURI);
  } catch (error) {
    return;
  }
  if (url.origin === window.location.origin) return;
  if (["http:", "https:", "mailto:", "tel:"].indexOf(url.protocol) < 0) return;
  event.preventDefault();
  var internals = window.__ZENTROVA_INTERNALS__;
  if (internals) internals.invoke("plugin:opener|open_url", { url: url.href });
});
