// Keeps the page's files, so that it works offline once loaded: each request
// is answered from the network when it can be, else from what was kept.
const CACHE = "tessel-v3";
const FILES = ["./", "index.html", "style.css", "app.js", "worker.js", "tessel.wasm", "check.wasm",
  "examples.json", "hints.json", "reference.html", "firmware.json", "firmware.bin", "firmware.hex", "firmware.elf",
  "manifest.json"];

self.addEventListener("install", (e) => {
  e.waitUntil(caches.open(CACHE).then((c) => Promise.allSettled(FILES.map((f) => c.add(f)))));
});

self.addEventListener("fetch", (e) => {
  if (e.request.method !== "GET") return;
  e.respondWith(
    fetch(e.request)
      .then((r) => {
        const copy = r.clone();
        caches.open(CACHE).then((c) => c.put(e.request, copy));
        return r;
      })
      .catch(() => caches.match(e.request, { ignoreSearch: true })),
  );
});
