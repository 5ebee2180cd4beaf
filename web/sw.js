// Keeps the page's files, so that it works offline once loaded. A request
// is answered at once from what is kept, and the copy refreshed in the
// background; only one not kept waits for the network. Only a good answer
// is kept, never an error over a good copy.
//
// The page's build writes the two lists below: the files the page and its
// first run need, kept on install, and the cache's name, which changes with
// them. Whatever else the page asks for (the firmware images and the
// module that bakes them, the module of a failure's report and Format, the
// search chunk, the hover texts, the reference) is kept when first asked
// for.
const CACHE = "tessel-@CACHE@";
const FILES = ["./", "@FILES@"];

self.addEventListener("install", (e) => {
  // The page has just loaded these: the browser's own cache has them. A
  // name with its content's hash is taken from there as it is; the page and
  // its lists are revalidated (an answer of no bytes where they are the
  // same), so that an update never keeps an old page over new files.
  const request = (f) => new Request(f, { cache: /\.[0-9a-f]{12}\./.test(f) ? "force-cache" : "no-cache" });
  e.waitUntil(
    caches.open(CACHE).then((c) =>
      Promise.allSettled(FILES.map((f) => fetch(request(f)).then((r) => (good(r) ? c.put(f, r) : undefined)))),
    ),
  );
});

// It takes the page of the first visit at once, so that what that visit
// fetches later (a failure's report, the hover texts) is kept too; its
// files carry their content's hash, so none of them changes under it.
self.addEventListener("activate", (e) => {
  e.waitUntil(
    caches
      .keys()
      .then((names) => Promise.all(names.filter((n) => n !== CACHE).map((n) => caches.delete(n))))
      .then(() => self.clients.claim()),
  );
});

const good = (r) => r.ok && r.status === 200 && r.type === "basic";

// The network's answer, kept as key when good.
function refresh(request, key) {
  return fetch(request).then((r) => {
    if (good(r)) {
      const copy = r.clone();
      caches.open(CACHE).then((c) => c.put(key, copy));
    }
    return r;
  });
}

self.addEventListener("fetch", (e) => {
  const url = new URL(e.request.url);
  if (e.request.method !== "GET" || url.origin !== self.location.origin) return;
  // The page itself, with whatever query its address has (a share link's
  // fragment is never sent), is kept as "./".
  const page = new URL("./", self.location.href);
  const key = url.pathname === page.pathname ? page.href : e.request;
  e.respondWith(
    caches.match(key, { ignoreSearch: true }).then((kept) => {
      const fresh = refresh(e.request, key);
      if (kept) {
        fresh.catch(() => undefined);
        e.waitUntil(fresh.then(() => undefined, () => undefined));
        return kept;
      }
      return fresh;
    }),
  );
});
