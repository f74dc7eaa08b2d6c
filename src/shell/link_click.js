// Link clicks, taken in this one place: a left click without Meta or Alt on a link meant for a
// new window (target "_blank", or any link while Ctrl or Shift is held) whose scheme may leave
// the application opens with the system's handler instead of a web-view window. The shell puts
// it into every page of its own origin, with the placeholder of the set below replaced by the
// schemes of external_url_prefixes.json.
(() => {
  const external = new Set(__EXTERNAL_SCHEMES__);
  document.addEventListener('click', (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const path = typeof event.composedPath === 'function' ? event.composedPath() : [event.target];
    const link = path.find((node) => node instanceof HTMLAnchorElement || node instanceof SVGAElement);
    if (!link) return;
    const href = link instanceof SVGAElement ? link.href.baseVal : link.href;
    const target = link instanceof SVGAElement ? link.target.baseVal : link.target;
    if (!href || !(target === '_blank' || event.ctrlKey || event.shiftKey)) return;
    let url;
    try { url = new URL(href, document.baseURI); } catch { return; }
    if (!external.has(url.protocol)) return;
    event.preventDefault();
    window.__ZORAVIN__.openUrl(url.href).catch((err) => console.error(err));
  });
})();
