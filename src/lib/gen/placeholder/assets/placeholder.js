// Stand-in page, embedded only while the web interface has not been built.
document.getElementById('root').textContent = 'Tessary';
window.__tessaryReady = true;
