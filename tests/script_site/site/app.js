// Builds the navigation and the text from JSON, and loads [data-src] images once they show.
function lazyImages() {
  const observer = new IntersectionObserver((entries) => {
    for (const entry of entries) {
      if (!entry.isIntersecting) continue;
      entry.target.src = entry.target.dataset.src;
      observer.unobserve(entry.target);
    }
  });
  for (const image of document.querySelectorAll('img[data-src]')) observer.observe(image);
}
document.addEventListener('DOMContentLoaded', async () => {
  const nav = document.getElementById('nav');
  if (nav) {
    const pages = await (await fetch('api/nav.json')).json();
    nav.innerHTML = pages.map((page) => `<a href="${page.href}">${page.title}</a>`).join(' | ');
  }
  const main = document.getElementById('main');
  if (main && main.dataset.from) {
    const content = await (await fetch(main.dataset.from)).json();
    main.textContent = content.text;
  }
  const gallery = document.getElementById('gallery');
  if (gallery) {
    const images = await (await fetch('api/gallery.json')).json();
    gallery.innerHTML = images.map((src) =>
        `<div style="height: 900px"><img data-src="${src}" alt="${src}" width="16" height="16"></div>`).join('');
  }
  lazyImages();
});
