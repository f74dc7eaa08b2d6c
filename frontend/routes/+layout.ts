// One page, prerendered into index.html; the shell serves it for every path.
export const prerender = true;
export const ssr = true;
export const trailingSlash = 'ignore';
